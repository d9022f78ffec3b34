#!/usr/bin/env bash
# packaging.unit: the systemd unit of tavrel-server: its hardening, the password from a
# credential (never in the unit), systemd's own verdict, and its ExecStart line run as the
# service would run it.
source "$(dirname "$0")/lib.sh"
port="$(service_port)"
source "$(dirname "$0")/server_lib.sh"

unit="$server_root/usr/lib/systemd/system/tavrel-server.service"
check "the unit is installed" test -f "$unit"
value() { sed -n "s/^$1=//p" "$unit"; }
has() { grep -qx "$1" "$unit"; }
for setting in DynamicUser=yes StateDirectory=tavrel-server ProtectSystem=strict \
    ProtectHome=yes PrivateTmp=yes NoNewPrivileges=yes PrivateDevices=yes \
    CapabilityBoundingSet= RestrictSUIDSGID=yes ProtectKernelTunables=yes \
    ProtectControlGroups=yes RestrictNamespaces=yes SystemCallFilter=@system-service \
    LoadCredential=admin-password:/etc/tavrel-server/admin-password \
    Type=exec Restart=on-failure RestartPreventExitStatus=2 WantedBy=multi-user.target; do
  check "unit sets $setting" has "$setting"
done
check "unit has one ExecStart" test "$(grep -c '^ExecStart=' "$unit")" -eq 1
exec_start="$(value ExecStart)"
read -r -a argv <<<"$exec_start"
check "ExecStart runs /usr/bin/tavrel-server, which the package holds" \
  bash -c "[ '${argv[0]}' = /usr/bin/tavrel-server ] && [ -x '$server_root${argv[0]}' ]"
for want in '--db ${STATE_DIRECTORY}/accounts.db' '--listen 127.0.0.1' "--port $port" \
    '--admin-password-file ${CREDENTIALS_DIRECTORY}/admin-password'; do
  check "ExecStart passes $want" grep -qF -- " $want" <<<"$exec_start "
done
# The unit carries no secret: no environment of its own and no inline credential.
check "unit holds no password" \
  bash -c "! grep -Eiq '^(Environment|SetCredential|SetCredentialEncrypted)=|TAVREL_ADMIN_PASSWORD|password=' '$unit'"

if command -v systemd-analyze >/dev/null; then
  # verify wants the program at its path: point a copy at the unpacked one.
  copy="$scratch/tavrel-server.service"
  sed "s|^ExecStart=/usr/bin/|ExecStart=$server_root/usr/bin/|" "$unit" >"$copy"
  verdict="$(systemd-analyze verify --man=no "$copy" 2>&1)"
  check "systemd-analyze verify finds nothing${verdict:+: $verdict}" test -z "$verdict"
  exposure="$(systemd-analyze security --offline=yes "$copy" 2>/dev/null |
    sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')"
  echo "systemd-analyze security: exposure $exposure (0 safest, 10 unsafe)"
  check "exposure level $exposure is at most 2.0" awk -v e="$exposure" 'BEGIN { exit !(e != "" && e <= 2.0) }'
else
  echo "NOTE: systemd-analyze is missing; the unit was not verified by systemd"
fi

# ExecStart as systemd runs it: the state and credentials directories filled in, port 0 so
# that the test can run next to anything else.
state="$scratch/state"
creds="$scratch/credentials"
mkdir -p "$state" "$creds"
(umask 077 && printf 'first-password\n' >"$creds/admin-password")
args=()
for a in "${argv[@]:1}"; do
  a="${a//\$\{STATE_DIRECTORY\}/$state}"
  a="${a//\$\{CREDENTIALS_DIRECTORY\}/$creds}"
  args+=("$a")
done
for i in "${!args[@]}"; do
  [ "${args[$i]}" = --port ] && args[$((i + 1))]=0
done
if start_server "${args[@]}" --hash-cost min; then
  pass "the service's command line starts the server"
  check "it listens on 127.0.0.1 only" grep -q '^127\.0\.0\.1:[0-9]*$' <<<"$server_endpoint"
  stop_server TERM
  check "SIGTERM (systemctl stop) ends it with status 0" test "$stop_status" = 0
  check "it created the database in the state directory" test -s "$state/accounts.db"
else
  fail "the service's command line starts the server"
fi
# The next start finds the database and keeps its administrator.
if start_server "${args[@]}" --hash-cost min; then
  pass "a second start uses the existing database"
  stop_server TERM
  check "and stops with status 0" test "$stop_status" = 0
else
  fail "a second start uses the existing database"
fi
finish
