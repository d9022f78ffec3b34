#!/bin/sh
# TavrelAdmin started where no display can be reached: a message on standard error and
# exit status 1, never an abort in Qt's platform plugin.
# Usage: no_display_test.sh TAVRELADMIN
set -u
program=$1
err=$(mktemp)
trap 'rm -f "$err"' EXIT
fail=0
# Qt's own choice, then the two window systems named explicitly.
for platform in "" xcb wayland; do
    if [ -n "$platform" ]; then
        env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORMTHEME QT_QPA_PLATFORM="$platform" \
            XDG_RUNTIME_DIR="${TMPDIR:-/tmp}" timeout 30 "$program" 2>"$err" </dev/null
    else
        env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u QT_QPA_PLATFORMTHEME \
            XDG_RUNTIME_DIR="${TMPDIR:-/tmp}" timeout 30 "$program" 2>"$err" </dev/null
    fi
    rc=$?
    if [ "$rc" -ne 1 ]; then
        echo "platform '${platform}': exit status $rc, expected 1" >&2
        cat "$err" >&2
        fail=1
    elif ! grep -q "cannot open a window: no display could be reached" "$err"; then
        echo "platform '${platform}': no message saying why:" >&2
        cat "$err" >&2
        fail=1
    fi
done
exit $fail
