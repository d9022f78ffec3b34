#!/usr/bin/env bash
# Builds the optimised benchmarks and prints their ratio tables: the component benchmarks
# (Google Benchmark, Release build), then the real program end to end (bench/app_bench.cpp)
# in the Release build and in the build that ships (RelWithDebInfo).
#   bench/run.sh                      everything
#   bench/run.sh --benchmark_filter=X  only the component benchmarks matching X
#   APP_BENCH=0 bench/run.sh           without the end-to-end run
# The end-to-end run takes TAVREL_APP_BENCH_ROWS (1000000), TAVREL_APP_BENCH_SERVER_ROWS
# (100000), TAVREL_APP_BENCH_REPS (5), TAVREL_APP_BENCH_IMPORT (64) and
# TAVREL_APP_BENCH_IDLE_SIZES (10000,100000,200000,1000000) from the environment.
#   SCALE_BENCH=0 bench/run.sh        without tavrel-server and tavrelctl at scale
# The scale run (bench/scale_bench.cpp) takes TAVREL_SCALE_REPS (5), TAVREL_SCALE_SIZES,
# TAVREL_SCALE_ADDS (60), TAVREL_SCALE_IMPORT (2000) and TAVREL_SCALE_OUTPUT (100000).
# The import at full size (100,000 new accounts at the default cost: 16+ minutes of every
# core, so not part of this run; the 2,000 here are measured against the floor at 2,000):
#   TAVREL_SCALE_REPS=1 TAVREL_SCALE_IMPORT=100000 build-bench/bin/tavrel_scale_bench ctl
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)" --target tavrel_bench tavrel_app_bench tavrel-server \
  tavrel_scale_bench tavrelctl
build-bench/bin/tavrel_bench "$@"
if [ $# -gt 0 ]; then
  exit 0
fi
if [ "${SCALE_BENCH:-1}" != 0 ]; then
  echo
  echo "== tavrel-server and tavrelctl at scale, Release"
  build-bench/bin/tavrel_scale_bench
fi
if [ "${APP_BENCH:-1}" = 0 ]; then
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
