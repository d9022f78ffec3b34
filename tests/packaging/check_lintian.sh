#!/usr/bin/env bash
# packaging.lintian: lintian finds no error in either package; its warnings are shown.
source "$(dirname "$0")/lib.sh"
need_tool lintian
for pkg in tavreladmin tavrel-server; do
  deb="$(deb_of "$pkg")"
  echo "--- lintian $pkg"
  # Run as root in CI: its note about that is not a finding.
  report="$(lintian --fail-on error --display-info "$deb" 2>&1)"
  status=$?
  grep -v 'running with root privileges is not recommended' <<<"$report"
  check "lintian: no error in $pkg (status $status)" test "$status" -eq 0
  check "lintian: no E: tag in $pkg" test -z "$(grep '^E: ' <<<"$report")"
done
finish
