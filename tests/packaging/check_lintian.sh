#!/usr/bin/env bash
# packaging.lintian: lintian --pedantic, with info tags, finds nothing in either package but
# what the package's own overrides explain (packaging/debian/PACKAGE/lintian-overrides);
# an override that no longer matches is a finding too, except a spelling one: those explain
# pieces of machine code that lintian takes for words, which come and go with the code.
source "$(dirname "$0")/lib.sh"
need_tool lintian
for pkg in tavreladmin tavrel-server; do
  deb="$(deb_of "$pkg")"
  echo "--- lintian $pkg"
  # Run as root in CI: its note about that is not a finding.
  report="$(lintian --pedantic --display-info --show-overrides --fail-on error "$deb" 2>&1)"
  status=$?
  report="$(grep -v 'running with root privileges is not recommended' <<<"$report")"
  echo "$report"
  check "lintian: no error in $pkg (status $status)" test "$status" -eq 0
  findings="$(grep -E '^[EWIPX]: ' <<<"$report" |
              grep -vE '^[WI]: [^ ]+ (mismatched|unused)-override spelling-error-in-binary ')"
  check "lintian --pedantic: nothing left in $pkg${findings:+: $findings}" test -z "$findings"
  check "lintian: the overrides of $pkg are in use" grep -q '^O: ' <<<"$report"
done
finish
