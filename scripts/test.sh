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
# The Linux summary is repeated at the end, after the Windows one.
mkdir -p build-test/Testing
linux_log=build-test/Testing/linux-summary.log
ctest --preset test -j "$(nproc)" | tee build-test/Testing/linux-ctest.log
sed -n '/tests passed/,$p' build-test/Testing/linux-ctest.log >"$linux_log"
# The server once more, compiled by clang with its thread-safety analysis (nothing to run).
cmake --preset tsa
cmake --build --preset tsa -j "$(nproc)"

cmake --preset windows
cmake --build --preset windows -j "$(nproc)"
# The prefix's Wine server and X server end with the tests, whatever their outcome.
trap 'cmake/wine-run.sh build-windows/wine --stop' EXIT
ctest --preset windows -j "$(nproc)"
echo
echo "Linux tests (build-test/Testing/linux-ctest.log):"
cat "$linux_log"
