#!/usr/bin/env bash
# Builds the test preset (warnings as errors, ASan, UBSan) and runs every test headless.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
unset QT_QPA_PLATFORMTHEME
export QT_QPA_PLATFORM=offscreen
cmake --preset test
cmake --build --preset test -j "$(nproc)"
ctest --preset test -j "$(nproc)"
