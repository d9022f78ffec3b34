#!/usr/bin/env bash
# packaging.server_cli: the packaged tavrel-server as a service manager and an administrator
# meet it: --help and --version, errors that name the bad setting, and the exit statuses
# 0 (clean stop), 1 (run-time failure) and 2 (usage error).
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/server_lib.sh"
out="$scratch/out"
err="$scratch/err"
db="$scratch/accounts.db"

status="$(run_server "$out" "$err" --help)"
check "--help exits 0" test "$status" = 0
check "--help prints the usage on standard output" grep -q '^Usage: tavrel-server --db PATH' "$out"
check "--help prints nothing on standard error" test ! -s "$err"
status="$(run_server "$out" "$err" --version)"
check "--version exits 0" test "$status" = 0
check "--version prints 'tavrel-server $version'" test "$(cat "$out")" = "tavrel-server $version"

# Usage errors: status 2, and the message names the setting. Case: expected|arguments...
usage_cases=(
  "--db|"
  "--db|--port 4180"
  "--db|--db"
  "--port|--db $db --port abc"
  "--port|--db $db --port 65536"
  "--port|--db $db --port=-1"
  "--listen|--db $db --listen="
  "--max-connections|--db $db --max-connections 0"
  "--connection-timeout-ms|--db $db --connection-timeout-ms 0"
  "--hash-cost|--db $db --hash-cost strongest"
  "--no-such-option|--db $db --no-such-option"
  "stray|--db $db stray"
)
for case in "${usage_cases[@]}"; do
  name="${case%%|*}"
  read -r -a args <<<"${case#*|}"
  status="$(run_server "$out" "$err" "${args[@]}")"
  check "usage error [${args[*]}] exits 2 (got $status)" test "$status" = 2
  check "usage error [${args[*]}] names $name" grep -qF -- "$name" "$err"
  check "usage error [${args[*]}] creates no database" test ! -e "$db"
done

# Run-time failures: status 1, and the message names what could not be used.
printf 'pw\n' >"$scratch/pw"
runtime_cases=(
  "TAVREL_ADMIN_PASSWORD|--db $db --port 0"
  "$scratch/no/such/dir|--db $scratch/no/such/dir/accounts.db --port 0 --admin-password-file $scratch/pw"
)
for case in "${runtime_cases[@]}"; do
  name="${case%%|*}"
  read -r -a args <<<"${case#*|}"
  status="$(run_server "$out" "$err" "${args[@]}" --hash-cost min)"
  check "failure [${args[*]}] exits 1 (got $status)" test "$status" = 1
  check "failure [${args[*]}] names $name" grep -qF -- "$name" "$err"
  rm -f "$db"
done
# A file argument that cannot be used: status 2 (it would fail again), naming the file.
file_cases=(
  "$scratch/missing|--db $db --port 0 --admin-password-file $scratch/missing"
  "$scratch/missing|--db $db --port 0 --admin-password-file $scratch/pw --import $scratch/missing"
  "$scratch: is a folder|--db $db --port 0 --admin-password-file $scratch"
)
for case in "${file_cases[@]}"; do
  name="${case%%|*}"
  read -r -a args <<<"${case#*|}"
  status="$(run_server "$out" "$err" "${args[@]}" --hash-cost min)"
  check "file [${args[*]}] exits 2 (got $status)" test "$status" = 2
  check "file [${args[*]}] names $name" grep -qF -- "$name" "$err"
  rm -f "$db"
done
status="$(TAVREL_ADMIN_PASSWORD=pw run_server "$out" "$err" --db "$db" --port 0 \
  --admin-password-file "$scratch/pw")"
check "both password sources given: exits 1" test "$status" = 1
check "both password sources given: names both" \
  bash -c "grep -qF -- --admin-password-file '$err' && grep -qF TAVREL_ADMIN_PASSWORD '$err'"
rm -f "$db"

# Clean stops, and a port that is taken.
for signal in TERM INT HUP; do
  if TAVREL_ADMIN_PASSWORD=pw start_server --db "$db" --port 0 --hash-cost min; then
    taken="${server_endpoint##*:}"
    status="$(run_server "$out" "$err" --db "$db" --port "$taken")"
    check "port $taken taken: exits 1 (got $status)" test "$status" = 1
    check "port $taken taken: names --port" grep -qF -- "--port $taken" "$err"
    stop_server "$signal"
    check "SIG$signal: exits 0 (got $stop_status)" test "$stop_status" = 0
  else
    fail "the server starts with TAVREL_ADMIN_PASSWORD"
  fi
done
# --help, the manual page and docs/server.md list the same options.
run_server "$out" "$err" --help >/dev/null
help_options="$(grep -oE -- '--[a-z][a-z-]+' "$out" | sort -u)"
man_options="$(sed -n '/^\.SH OPTIONS/,/^\.SH ENVIRONMENT/p' "$src_dir/packaging/man/tavrel-server.1" |
  awk '/^\.TP/ { getline; print }' | sed 's/\\//g' | grep -oE -- '--[a-z][a-z-]+' | sort -u)"
doc_options="$(grep -E '^\| `--' "$src_dir/docs/server.md" | grep -oE -- '`--[a-z][a-z-]+' |
  tr -d '`' | sort -u)"
check "the manual page lists the options of --help: $(diff <(echo "$help_options") <(echo "$man_options") | tr '\n' ' ')" \
  test "$help_options" = "$man_options"
check "docs/server.md lists the options of --help: $(diff <(echo "$help_options") <(echo "$doc_options") | tr '\n' ' ')" \
  test "$help_options" = "$doc_options"

finish
