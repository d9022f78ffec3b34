#!/usr/bin/env bash
# The Windows program's figures under Wine beside the Linux program's, in one run: builds the
# Windows bench (bench/win32_app_bench.cpp) and the Linux end-to-end bench, then prints the
# Windows table (first rows against a raw Winsock client, navigation keys at 10 000 and
# 1 000 000 rows, the add dialog) and the Linux one (first rows against a raw client, the
# add dialog).
#   bench/wine.sh            both
#   LINUX=0 bench/wine.sh    the Windows table alone
# TAVREL_WINE_BENCH_ROWS sets the larger size (1000000).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset windows >/dev/null
cmake --build --preset windows -j "${JOBS:-6}" --target tavrel_win32_bench
trap 'cmake/wine-run.sh build-windows/wine --stop' EXIT
# Wine draws the frames itself (no window manager runs beside Xvfb), and the windows are not
# handed to one: Wine would wait 2 s for a window manager each time a dialog closes.
key='HKCU\Software\Wine\AppDefaults\tavrel_win32_bench.exe\X11 Driver'
cmake/wine-run.sh build-windows/wine reg add "$key" /v Decorated /d N /f >/dev/null
cmake/wine-run.sh build-windows/wine reg add "$key" /v Managed /d N /f >/dev/null
echo "== Windows build under Wine ($(wine --version 2>/dev/null || echo wine))"
cmake/wine-run.sh build-windows/wine build-windows/bin/tavrel_win32_bench.exe
if [ "${LINUX:-1}" = 0 ]; then
  exit 0
fi
cmake --preset bench >/dev/null
cmake --build --preset bench -j "${JOBS:-6}" --target tavrel_app_bench tavrel-server
echo
echo "== Linux build (Release), the same run"
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} build-bench/bin/tavrel_app_bench
