# Runs the packaged tavrel-server for the packaging tests.
unset TAVREL_ADMIN_PASSWORD
server_bin="$server_root/usr/bin/tavrel-server"
scratch="$(mktemp -d "$work/run.XXXXXX")"
server_pid=""
trap '[ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null; rm -rf "$scratch"' EXIT

# run_server OUT ERR ARGS...: runs it to its end; prints the exit status.
run_server() {
  local out="$1" err="$2"
  shift 2
  local status=0
  "$server_bin" "$@" >"$out" 2>"$err" </dev/null || status=$?
  echo "$status"
}

# start_server ARGS...: starts it in the background and waits for its "listening on" line;
# sets server_pid and server_endpoint (ADDR:PORT), or fails with its messages.
start_server() {
  local fifo="$scratch/stdout.$$.$RANDOM"
  mkfifo "$fifo"
  "$server_bin" "$@" >"$fifo" 2>"$scratch/start.err" </dev/null &
  server_pid=$!
  exec {server_out}<"$fifo"
  rm -f "$fifo"
  local line=""
  if ! read -r -t 60 -u "$server_out" line || [[ "$line" != "listening on "* ]]; then
    echo "server did not report listening; said: '$line'; stderr:" >&2
    cat "$scratch/start.err" >&2
    kill "$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
    server_pid=""
    return 1
  fi
  server_endpoint="${line#listening on }"
}

# stop_server SIGNAL: sends the signal, waits for the end; sets stop_status.
stop_server() {
  stop_status=0
  kill -s "$1" "$server_pid"
  wait "$server_pid" || stop_status=$?
  server_pid=""
  exec {server_out}<&-
}
