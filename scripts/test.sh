#!/usr/bin/env bash
# Builds the test preset (warnings as errors, ASan, UBSan) and runs every test headless, then
# the Windows cross build and its tests under Wine (in a Wine prefix of the build's own).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
unset QT_QPA_PLATFORMTHEME
export QT_QPA_PLATFORM=offscreen
cmake --preset test
cmake --build --preset test -j "$(nproc)"
ctest --preset test -j "$(nproc)"
# The server once more, compiled by clang with its thread-safety analysis (nothing to run).
cmake --preset tsa
cmake --build --preset tsa -j "$(nproc)"

cmake --preset windows
cmake --build --preset windows -j "$(nproc)"
# The prefix's Wine server and X server end with the tests, whatever their outcome.
trap 'cmake/wine-run.sh build-windows/wine --stop' EXIT
ctest --preset windows -j "$(nproc)"
