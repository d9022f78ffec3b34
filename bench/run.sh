#!/usr/bin/env bash
# Builds the optimised benchmarks and prints the ratio table.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)" --target tavrel_bench tavrel-server
exec build-bench/bin/tavrel_bench "$@"
