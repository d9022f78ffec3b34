#!/bin/sh
# Runs a command against a private Xvfb server with Qt's X11 platform: for the GUI tests
# whose subject is what a real window system does (exposures).
set -eu
xvfb=$1
shift
fifo_dir=$(mktemp -d)
trap 'kill "$server" 2>/dev/null || true; rm -rf "$fifo_dir"' EXIT
mkfifo "$fifo_dir/display"
"$xvfb" -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo_dir/display" 2>/dev/null &
server=$!
read -r display <"$fifo_dir/display"
DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$@"
