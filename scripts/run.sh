#!/usr/bin/env bash
# Builds the release preset, starts tavrel-server on a throw-away database with a few sample
# accounts, and runs TavrelAdmin against it; prints a tavrelctl line for the same server.
# The server stops and its files go when TavrelAdmin ends.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display: neither DISPLAY nor WAYLAND_DISPLAY is set, and TavrelAdmin is a" \
       "window program. Run this from a desktop session." >&2
  exit 1
fi

scripts/deps.sh
cmake --preset default
cmake --build --preset default

server_bin=build/bin/tavrel-server
app_bin=build/bin/TavrelAdmin
if [ ! -x "$server_bin" ]; then
  echo "run: $server_bin was not built" >&2
  exit 1
fi
if [ ! -x "$app_bin" ]; then
  echo "run: $app_bin was not built" >&2
  exit 1
fi

# Alphanumeric random text of the given length.
random_alnum() {
  local out=""
  while [ "${#out}" -lt "$1" ]; do
    out+=$(head -c 64 /dev/urandom | LC_ALL=C tr -dc 'A-Za-z0-9')
  done
  printf '%s' "${out:0:$1}"
}

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tavrel-run.XXXXXX")
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Sample accounts: user_id TAB password TAB user_name TAB shared, names in code page 932.
{
  printf '%s\t%s\t%s\t%s\n' yamada "$(random_alnum 12)" "山田 太郎" 0
  printf '%s\t%s\t%s\t%s\n' sato "$(random_alnum 12)" "佐藤 花子" 0
  printf '%s\t%s\t%s\t%s\n' kyoyu "$(random_alnum 12)" "共有端末 受付" 1
  printf '%s\t%s\t%s\t%s\n' guest "$(random_alnum 12)" "Guest" 0
} | iconv -f UTF-8 -t CP932 >"$tmp/samples.tsv"

admin_password=$(random_alnum 16)
mkfifo "$tmp/ready"
TAVREL_ADMIN_PASSWORD="$admin_password" "$server_bin" \
  --db "$tmp/accounts.db" --listen 127.0.0.1 --port 0 --import "$tmp/samples.tsv" \
  >"$tmp/ready" &
server_pid=$!

ready_line=""
if ! read -r -t 60 ready_line <"$tmp/ready"; then
  echo "run: tavrel-server did not start (see its messages above)" >&2
  exit 1
fi
port=${ready_line##*:}
case "$ready_line:$port" in
  "listening on "*:[0-9]*) ;;
  *)
    echo "run: unexpected first line from tavrel-server: $ready_line" >&2
    exit 1
    ;;
esac
rm -f "$tmp/samples.tsv"
# tavrelctl reads the administrator password from a file (the folder is the user's alone).
printf '%s\n' "$admin_password" >"$tmp/admin-password"
chmod 600 "$tmp/admin-password"
ctl_line=$(printf 'TAVREL_ADMIN_PASSWORD_FILE=%q %q --server 127.0.0.1 --port %s list' \
  "$tmp/admin-password" "$PWD/build/bin/tavrelctl" "$port")

cat <<INFO

tavrel-server is running for this session. Enter in TavrelAdmin's connection dialog:
  server:   127.0.0.1
  port:     $port
  password: $admin_password

Or from a shell while TavrelAdmin runs (tavrelctl --help tells more):
  $ctl_line

INFO

# Qt wants a private runtime folder, which a root shell without a login session lacks (it
# would say "XDG_RUNTIME_DIR not set"); the program keeps nothing there.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR="$tmp/runtime"
  mkdir -m 0700 "$XDG_RUNTIME_DIR"
fi

status=0
"$app_bin" || status=$?
exit "$status"
