#!/bin/sh
# tavrelctl.exe finds its configuration file in %APPDATA%\tavrelctl\config: the named servers
# of a file written into the Wine prefix's roaming folder are what it offers.
#   wine_config_test.sh WINE_RUN PREFIX TAVRELCTL_EXE
set -eu
run="$1"
prefix="$2"
exe="$3"
"$run" "$prefix" "$exe" --version >/dev/null  # makes the prefix on first use
roaming=""
for d in "$prefix"/wine/drive_c/users/*/AppData/Roaming; do
  case "$d" in */Public/*) ;; *) roaming="$d" ;; esac
done
[ -n "$roaming" ] || { echo "FAIL: no roaming folder in $prefix" >&2; exit 1; }
mkdir -p "$roaming/tavrelctl"
trap 'rm -rf "$roaming/tavrelctl"' EXIT
printf '[alpha]\nserver = 127.0.0.1\n\n[beta]\nserver = 127.0.0.2\nport = 4181\n' >"$roaming/tavrelctl/config"
got="$("$run" "$prefix" "$exe" __complete servers | tr -d '\r' | tr '\n' ' ')"
if [ "$got" != "alpha beta " ]; then
  echo "FAIL: the configured servers are '$got', not 'alpha beta '" >&2
  exit 1
fi
echo "ok: %APPDATA%\\tavrelctl\\config names alpha and beta"
