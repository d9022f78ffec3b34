#!/usr/bin/env bash
# Fuzzes each target for SECONDS (default 600) and prints executions, crashes and peak
# memory. Findings land in fuzz/findings/TARGET; add them to fuzz/corpus/TARGET.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(client server)
scripts/deps.sh
command -v clang++ >/dev/null || { echo "fuzz: needs clang (apt-get install clang libclang-rt-dev)" >&2; exit 1; }
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" >/dev/null
printf '%-8s %12s %8s %10s %8s\n' target executions crashes peak_mb seconds
for t in "${targets[@]}"; do
  bin=build-fuzz/bin/${t}_fuzz
  [ -x "$bin" ] || { echo "fuzz: no target $t" >&2; continue; }
  work=build-fuzz/corpus-$t findings=fuzz/findings/$t
  mkdir -p "$work" "$findings"
  log=build-fuzz/fuzz-$t.log
  set +e
  "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
    -artifact_prefix="$findings/" -print_final_stats=1 "$work" "fuzz/corpus/$t" >"$log" 2>&1
  set -e
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
  peak=$(grep -o 'stat::peak_rss_mb: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
  crashes=$(find "$findings" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'oom-*' -o -name 'timeout-*' \) | wc -l)
  printf '%-8s %12s %8s %10s %8s\n' "$t" "$execs" "$crashes" "$peak" "$seconds"
done
