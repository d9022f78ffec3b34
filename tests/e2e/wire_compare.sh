#!/bin/sh
# One administrator session run twice against a fresh tavrel-server each time, through a
# recording proxy: by the Linux program (wire_scenario_test) and by TavrelAdmin.exe under
# Wine (driven by e2e_driver.exe); the two recordings must be the same byte for byte.
#   wire_compare.sh <tavrel-server> <linux scenario> <wine-run.sh> <wine prefix> <e2e_driver.exe>
#                   <TavrelAdmin.exe> <work dir>
set -eu
server_bin=$1 linux_scenario=$2 wine_run=$3 prefix=$4 driver=$5 exe=$6 work=$7
here=$(cd "$(dirname "$0")" && pwd)
password="first admin pw"
rm -rf "$work" && mkdir -p "$work"
pids=""
trap 'for p in $pids; do kill $p 2>/dev/null || true; done' EXIT INT TERM

# Starts `$@` in the background with its output in file $out; waits for its ready line.
start() {
    out=$1; shift
    # The file exists before the background start opens it, so the first look never races it.
    : >"$out"
    "$@" >"$out" 2>"$out.err" &
    pids="$pids $!"
    last=$!
    for _ in $(seq 1 300); do
        port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$out")
        [ -n "$port" ] && return 0
        kill -0 $last 2>/dev/null || break
        sleep 0.1
    done
    echo "no ready line from $*" >&2; cat "$out.err" >&2; exit 1
}

record() {
    name=$1; shift
    TAVREL_ADMIN_PASSWORD=$password start "$work/$name.server" \
        "$server_bin" --db "$work/$name.db" --port 0 --hash-cost min --login-delay-ms 0
    server_pid=$last server_port=$port
    start "$work/$name.proxy" python3 "$here/wire_proxy.py" --target "$server_port" --out "$work/$name.jsonl"
    proxy_pid=$last proxy_port=$port
    "$@" "$proxy_port"
    sleep 0.5  # the proxy writes a connection once both ends have closed
    kill $proxy_pid; wait $proxy_pid 2>/dev/null || true
    kill $server_pid; wait $server_pid 2>/dev/null || true
}

linux() {
    TAVREL_WIRE_PORT=$1 TAVREL_WIRE_ADMIN_PASSWORD=$password QT_QPA_PLATFORM=offscreen \
        "$linux_scenario" --gtest_brief=1
}
windows() {
    "$wine_run" "$prefix" "$driver" "Z:$exe" "$1" "$password"
}

record linux linux
record windows windows
python3 "$here/wire_compare.py" "$work/linux.jsonl" "$work/windows.jsonl"
