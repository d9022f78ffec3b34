#!/bin/sh
# Runs a command where a screen reader would see it: a private Xvfb with Qt's X11 platform,
# a D-Bus session of its own with accessibility switched on, so the bus launcher starts the
# accessibility bus and its registry. Everything started here ends with the command.
#   run.sh XVFB COMMAND...
set -eu
xvfb=$1
shift
dir=$(mktemp -d)
server=
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 129' HUP INT TERM
mkfifo "$dir/display"
"$xvfb" -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$dir/display" 2>/dev/null &
server=$!
read -r display <"$dir/display"
mkdir -m 0700 "$dir/runtime"
# The launcher and its registry write below XDG_RUNTIME_DIR and read settings: both private.
export DISPLAY=":$display" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$dir/runtime" \
    GSETTINGS_BACKEND=memory NO_AT_BRIDGE=0 QT_ACCESSIBILITY=1
status=0
dbus-run-session -- sh -c '
    set -eu
    # What a screen reader does when it starts: switch accessibility on.
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
        org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled \
        variant:boolean:true >/dev/null
    launcher=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus \
        /org/freedesktop/DBus org.freedesktop.DBus.GetConnectionUnixProcessID \
        string:org.a11y.Bus | awk "/uint32/ {print \$2}")
    status=0
    "$@" || status=$?
    # The launcher ends its accessibility bus, and the registry with it.
    kill "$launcher" 2>/dev/null || true
    while kill -0 "$launcher" 2>/dev/null; do sleep 0.05; done
    exit $status
' sh "$@" || status=$?
exit $status
