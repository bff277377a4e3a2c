#!/bin/sh
# Runs window tests on a display and accessibility bus of their own, as a
# desktop session has them:
#
#     atspi_session.sh BINARY FILTER
#
# starts Xvfb on a free display and, inside a private D-Bus session (whose
# accessibility bus at-spi2-core starts on demand), runs BINARY with
# --gtest_filter=FILTER on Qt's X11 platform with the AT-SPI bridge on,
# and with CORVANE_ATSPI_FLOW=1, which the flows run under. With
# CORVANE_ATSPI_KEYRING=1 the session has its own unlocked gnome-keyring
# too (in a home folder of its own), and CORVANE_TEST_SECRET_SERVICE=1 is
# set there. Its exit status is the binary's.
set -eu
binary=$1
filter=$2
work=$(mktemp -d)
xvfb=
cleanup() {
    if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT INT TERM
# Xvfb picks a free display and writes its number when it is ready.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
tries=0
while [ ! -s "$work/display" ]; do
    if ! kill -0 "$xvfb" 2>/dev/null || [ "$tries" -ge 600 ]; then
        echo "atspi_session: Xvfb did not start" >&2
        cat "$work/xvfb.log" >&2
        exit 1
    fi
    tries=$((tries + 1))
    sleep 0.05
done
DISPLAY=":$(cat "$work/display")"
export DISPLAY
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
export CORVANE_TEST_QPA=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 NO_AT_BRIDGE=0 CORVANE_ATSPI_FLOW=1
status=0
if [ "${CORVANE_ATSPI_KEYRING:-}" = 1 ]; then
    CORVANE_TEST_KEYRING_HOME="$work/home"
    export CORVANE_TEST_KEYRING_HOME
    dbus-run-session -- sh -c '
        export HOME="$CORVANE_TEST_KEYRING_HOME" XDG_DATA_HOME="$CORVANE_TEST_KEYRING_HOME/data" XDG_RUNTIME_DIR="$CORVANE_TEST_KEYRING_HOME/run"
        mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"; chmod 700 "$XDG_RUNTIME_DIR"
        printf "test-keyring-password" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
        export CORVANE_TEST_SECRET_SERVICE=1
        exec "$0" --gtest_filter="$1"' "$binary" "$filter" || status=$?
else
    dbus-run-session -- "$binary" --gtest_filter="$filter" || status=$?
fi
exit "$status"
