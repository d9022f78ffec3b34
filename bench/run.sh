#!/usr/bin/env bash
# Builds the optimised benchmarks and prints their ratio tables: the component benchmarks
# (Google Benchmark, Release build), then the real program end to end (bench/app_bench.cpp)
# in the Release build and in the build that ships (RelWithDebInfo).
#   bench/run.sh                      everything
#   bench/run.sh --benchmark_filter=X  only the component benchmarks matching X
#   APP_BENCH=0 bench/run.sh           without the end-to-end run
# The end-to-end run takes TAVREL_APP_BENCH_ROWS (1000000), TAVREL_APP_BENCH_SERVER_ROWS
# (100000), TAVREL_APP_BENCH_REPS (5) and TAVREL_APP_BENCH_IMPORT (64) from the environment.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)" --target tavrel_bench tavrel_app_bench tavrel-server
build-bench/bin/tavrel_bench "$@"
if [ "${APP_BENCH:-1}" = 0 ] || [ $# -gt 0 ]; then
  exit 0
fi
cmake --preset bench-shipped >/dev/null
cmake --build --preset bench-shipped -j "$(nproc)" --target tavrel_app_bench tavrel-server
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
echo
echo "== end to end, Release"
build-bench/bin/tavrel_app_bench
echo
echo "== end to end, RelWithDebInfo (the build that ships)"
build-bench-shipped/bin/tavrel_app_bench
