# Shared by the packaging tests: arguments, the scratch layout and the checks' reporting.
#   SCRIPT SRC_DIR WORK_DIR VERSION HAVE_CLIENT
set -uo pipefail
src_dir="$1"
work="$2"
version="$3"
have_client="$4"
case "$work" in /?*) ;; *) echo "FAIL: the work folder must be an absolute path, not '$work'" >&2; exit 1 ;; esac

build="$work/build"      # the Release tree the packages are built from
root="$work/root"        # each package unpacked into root/PACKAGE
client_root="$root/tavreladmin"
server_root="$root/tavrel-server"

if [ "$have_client" != 1 ]; then
  echo "SKIPPED: this tree has no TavrelAdmin target, so there is no tavreladmin package to build"
  exit 77
fi

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
pass() { echo "ok: $*"; }
# check DESCRIPTION COMMAND...: passes when the command succeeds.
check() {
  local what="$1"
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed"
  exit 0
}
need_tool() {
  command -v "$1" >/dev/null || { echo "FAIL: $1 is missing (scripts/deps.sh installs it)" >&2; exit 1; }
}
# The service port the packages were configured with.
service_port() { sed -n 's/^TAVREL_SERVICE_PORT:[A-Z]*=//p' "$build/CMakeCache.txt"; }
deb_of() { ls "$build"/packages/"$1"_"$version"-1_*.deb 2>/dev/null; }
