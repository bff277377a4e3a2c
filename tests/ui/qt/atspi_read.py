#!/usr/bin/python3
"""Reads an application over AT-SPI, as a screen reader does.

    atspi_read.py PID

Finds the application of process PID on the accessibility bus of the
current D-Bus session and prints one JSON line: every popup menu showing
in it (its name and its entries, each with its name, role and whether it
has the keyboard focus) and the number of objects it lists. Exit status 1
when no application of that process is on the bus.
"""

import json
import sys

import pyatspi

ENTRY_ROLES = (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_CHECK_MENU_ITEM)


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def entries_of(menu):
    found = []

    def walk(node, depth):
        for child in node:
            if child is None or depth > 20 or not showing(child):
                continue
            if child.getRole() in ENTRY_ROLES:
                found.append({
                    "name": child.name,
                    "role": child.getRoleName(),
                    "focused": child.getState().contains(pyatspi.STATE_FOCUSED),
                })
            else:
                walk(child, depth + 1)

    walk(menu, 0)
    return found


def main():
    pid = int(sys.argv[1])
    desktop = pyatspi.Registry.getDesktop(0)
    app = None
    for candidate in desktop:
        if candidate is not None and candidate.get_process_id() == pid:
            app = candidate
    if app is None:
        print(json.dumps({"error": f"no application of process {pid} on the accessibility bus"}))
        return 1
    menus = []
    count = 0

    def walk(node, depth):
        nonlocal count
        for child in node:
            if child is None or depth > 80 or not showing(child):
                continue
            count += 1
            if child.getRole() == pyatspi.ROLE_POPUP_MENU:
                menus.append({"name": child.name, "entries": entries_of(child)})
            walk(child, depth + 1)

    walk(app, 0)
    print(json.dumps({"menus": menus, "objects": count}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
