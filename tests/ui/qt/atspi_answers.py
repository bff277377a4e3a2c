#!/usr/bin/python3
"""Asks an application over AT-SPI, again and again, where its window is,
and times each answer, as a screen reader finds out whether it still
answers.

    atspi_answers.py PID

Finds the application of process PID on the accessibility bus of the
current D-Bus session and prints "ready" once it has. Then it asks the
extents of the application's first window (a call that no cache answers)
over and over; the answers are timed from the line "go" on standard input
until standard input closes, and then printed as one JSON line: the
number of answers, each one's time in milliseconds and the number of calls
that failed. Exit status 1 when no application of that process is on the
bus.
"""

import json
import select
import sys
import time

import pyatspi
from gi.repository import Atspi


def find_app(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for candidate in desktop:
        if candidate is not None and candidate.get_process_id() == pid:
            return candidate
    return None


def main():
    pid = int(sys.argv[1])
    # A call waits for its answer however long it takes: a window that
    # does not answer shows in the time, not as a failure.
    Atspi.set_timeout(120000, 120000)
    app = None
    deadline = time.monotonic() + 60
    while app is None and time.monotonic() < deadline:
        app = find_app(pid)
        if app is None or app.childCount == 0:
            app = None
            time.sleep(0.2)
    if app is None:
        print(json.dumps({"error": f"no application of process {pid} on the accessibility bus"}), flush=True)
        return 1
    window = app[0]
    print("ready", flush=True)

    recording = False
    times = []
    failures = 0
    while True:
        readable, _, _ = select.select([sys.stdin], [], [], 0)
        if readable:
            line = sys.stdin.readline()
            if not line:
                break
            if line.strip() == "go":
                recording = True
        start = time.monotonic()
        try:
            window.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            ok = True
        except Exception:  # a call the window did not answer
            ok = False
        took = (time.monotonic() - start) * 1000
        if recording:
            times.append(round(took, 1))
            if not ok:
                failures += 1
        time.sleep(0.02)
    print(json.dumps({"answers": len(times), "times_ms": times, "failures": failures}), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
