#!/usr/bin/env bash
# Runs the server's reliability checks at full size and prints their figures:
#   - the server fuzz corpus replayed, then the server fuzz target for FUZZ_SECONDS (default 600;
#     0 skips it) through fuzz/run.sh, with FUZZ_TARGETS (default "server");
#   - load: 32 clients x 300 operations; crashes: 200 kills and restarts; 400 slow clients
#     against 64 slots; 6 writes while another program holds the lock; guesses per second in
#     every state of the credential cache, from one origin and from many; the administrator
#     under a flood from its own origin and from another; a million-account list to a reader
#     taking 512 KiB/s; login delays, secrets and malformed requests as in the test suite.
# The tests are built with ASan and UBSan in $BUILD_DIR (default build-reliability). The counts
# can be changed through the environment (see the variables below). The figures are also written
# to $BUILD_DIR/reliability-figures.txt.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build-reliability}
fuzz_seconds=${FUZZ_SECONDS:-600}
fuzz_targets=${FUZZ_TARGETS:-server}
jobs=${JOBS:-$(nproc)}
[ "$jobs" -gt 16 ] && jobs=16

export TAVREL_LOAD_CLIENTS=${TAVREL_LOAD_CLIENTS:-32}
export TAVREL_LOAD_OPERATIONS=${TAVREL_LOAD_OPERATIONS:-300}
export TAVREL_CRASH_ITERATIONS=${TAVREL_CRASH_ITERATIONS:-200}
export TAVREL_SLOW_CLIENTS=${TAVREL_SLOW_CLIENTS:-400}
export TAVREL_SLOW_CAP=${TAVREL_SLOW_CAP:-64}
export TAVREL_SLOW_GRACE_MS=${TAVREL_SLOW_GRACE_MS:-1000}
export TAVREL_SLOW_TIMEOUT_MS=${TAVREL_SLOW_TIMEOUT_MS:-10000}
export TAVREL_FLOOD_WORKERS=${TAVREL_FLOOD_WORKERS:-80}
export TAVREL_FLOOD_ADMIN_RUNS=${TAVREL_FLOOD_ADMIN_RUNS:-100}
export TAVREL_ATTACK_HASH_COST=${TAVREL_ATTACK_HASH_COST:-interactive}
export TAVREL_GUESS_WORKERS=${TAVREL_GUESS_WORKERS:-80}
export TAVREL_GUESS_SECONDS=${TAVREL_GUESS_SECONDS:-20}
export TAVREL_GUESS_DELAY_MS=${TAVREL_GUESS_DELAY_MS:-1000}
export TAVREL_SLOW_LIST_RECORDS=${TAVREL_SLOW_LIST_RECORDS:-1000000}
export TAVREL_SLOW_LIST_FLOOR_KIBS=${TAVREL_SLOW_LIST_FLOOR_KIBS:-512}
export TAVREL_LOCK_WRITES=${TAVREL_LOCK_WRITES:-6}
export TAVREL_GUESS_STATE_SECONDS=${TAVREL_GUESS_STATE_SECONDS:-10}
export TAVREL_SLOW_READER_ACCOUNTS=${TAVREL_SLOW_READER_ACCOUNTS:-1000000}
export TAVREL_SLOW_READER_KIBS=${TAVREL_SLOW_READER_KIBS:-512}
export TAVREL_SLOW_READER_TIMEOUT_MS=${TAVREL_SLOW_READER_TIMEOUT_MS:-10000}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

scripts/deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVREL_WERROR=ON \
  -DTAVREL_SANITIZE=ON -DTAVREL_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j "$jobs" --target reliability_tests server_fuzz_replay tavrel-server \
  protocol_tests gui_admin_tests ctl_tests

figures="$build/reliability-figures.txt"
: >"$figures"
started=$(date +%s)

echo "== server fuzz corpus, replayed"
"$build/bin/server_fuzz_replay" fuzz/corpus/server | tee -a "$figures"

echo "== reliability tests at full size"
set +e
"$build/bin/reliability_tests" --gtest_brief=1 | tee "$build/reliability-tests.log"
tests_rc=${PIPESTATUS[0]}
set -e
grep '^figure: ' "$build/reliability-tests.log" | sed 's/^figure: //' >>"$figures" || true

echo "== the client: a long list over a slow link"
set +e
QT_QPA_PLATFORM=offscreen "$build/bin/protocol_tests" --gtest_brief=1 \
  --gtest_filter='ReplyDeadlines.*' | tee "$build/client-tests.log"
client_rc=${PIPESTATUS[0]}
echo "== the clients against a list that never ends, at their full bound"
TAVREL_ENDLESS_LIST_FULL=1 QT_QPA_PLATFORM=offscreen "$build/bin/gui_admin_tests" \
  --gtest_brief=1 --gtest_filter='*EndlessList*' | tee -a "$build/client-tests.log"
[ "${PIPESTATUS[0]}" -eq 0 ] || client_rc=1
"$build/bin/ctl_tests" --gtest_brief=1 --gtest_filter='*EndlessList*' |
  tee -a "$build/client-tests.log"
[ "${PIPESTATUS[0]}" -eq 0 ] || client_rc=1
set -e
[ "$client_rc" -eq 0 ] || tests_rc=$client_rc
grep '^figure: ' "$build/client-tests.log" | sed 's/^figure: //' >>"$figures" || true

fuzz_rc=0
if [ "$fuzz_seconds" -gt 0 ]; then
  echo "== fuzzing ${fuzz_targets} for ${fuzz_seconds} s each"
  # shellcheck disable=SC2086 # the targets are words
  fuzz/run.sh "$fuzz_seconds" $fuzz_targets | tee "$build/fuzz.txt" || fuzz_rc=$?
  awk 'NR > 1 { printf "fuzz target=%s executions=%s crashes=%s peak_mb=%s seconds=%s\n", $1, $2, $3, $4, $5 }' \
    "$build/fuzz.txt" >>"$figures"
  if awk 'NR > 1 && $3 != 0 { bad = 1 } END { exit !bad }' "$build/fuzz.txt"; then
    fuzz_rc=1
  fi
fi

echo
echo "== figures ($(uname -n), $(nproc) cores, $(( $(date +%s) - started )) s)"
cat "$figures"
if [ "$tests_rc" -ne 0 ] || [ "$fuzz_rc" -ne 0 ]; then
  echo "reliability: FAILED (tests exit $tests_rc, fuzz exit $fuzz_rc)" >&2
  exit 1
fi
echo "reliability: all passed"
