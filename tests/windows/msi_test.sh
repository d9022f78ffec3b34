#!/bin/sh
# The MSI under Wine as an administrator uses it: install, start the installed program from
# where the shortcut points and close its window, install a later version over it (it must
# replace the first), uninstall; files, shortcut and registration appear and vanish.
#   msi_test.sh WINE_RUN PREFIX MSI STAGE_DIR START_AND_CLOSE_EXE
set -eu
wine_run=$1 prefix=$2 msi=$3 stage=$4 helper=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run() { "$wine_run" "$prefix" "$@"; }
fail() { echo "FAIL: $*" >&2; exit 1; }

# The wine command's prefix (wine-run.sh makes it on first use).
run cmd /c exit 0 >/dev/null 2>&1
drive_c=$prefix/wine/drive_c
exe="$drive_c/Program Files/TavrelAdmin/TavrelAdmin.exe"
# The all-users Start menu, or the user's where Wine's msiexec puts per-machine shortcuts.
shortcut() {
    for dir in "$drive_c/ProgramData/Microsoft/Windows" "$drive_c"/users/*/AppData/Roaming/Microsoft/Windows; do
        [ -f "$dir/Start Menu/Programs/TavrelAdmin.lnk" ] && echo "$dir/Start Menu/Programs/TavrelAdmin.lnk"
    done
    return 0
}
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
versions() {  # the installed TavrelAdmin versions, one a line
    run reg query "$uninstall_key" /s 2>/dev/null | tr -d '\r' |
        awk '/DisplayName/ && /TavrelAdmin/ {n=1; next} n && /DisplayVersion/ {print $NF; n=0}' |
        sort
}

# A later version of the same package: only the version differs.
cp -r "$stage" "$work/v2"
(cd "$work/v2" && wixl -a x64 -D Version=1.0.1.1 -o "$work/later.msi" TavrelAdmin.wxs)
cp "$msi" "$work/first.msi"

# A run cut short earlier may have left one installed.
run msiexec /x "$(run winepath -w "$work/later.msi" 2>/dev/null)" /qn >/dev/null 2>&1 || true
run msiexec /x "$(run winepath -w "$work/first.msi" 2>/dev/null)" /qn >/dev/null 2>&1 || true
[ ! -e "$exe" ] || fail "a TavrelAdmin is installed before the test"

run msiexec /i "$(run winepath -w "$work/first.msi" 2>/dev/null)" /qn ||
    fail "msiexec /i exits with $?"
[ -f "$exe" ] || fail "no $exe after the install"
cmp -s "$exe" "$stage/TavrelAdmin.exe" || fail "the installed program is not the one built"
lnk=$(shortcut)
[ -n "$lnk" ] && [ -f "$lnk" ] || fail "no Start-menu shortcut after the install"
[ "$(versions)" = 1.0.0.1 ] || fail "installed versions: $(versions)"
# The shortcut starts the installed program: its target is in the .lnk.
grep -aq 'TavrelAdmin.exe' "$lnk" || fail "the shortcut does not name TavrelAdmin.exe"

out=$(run "$helper" 'C:\Program Files\TavrelAdmin\TavrelAdmin.exe' 2>&1) ||
    fail "the installed program did not start and close: $out"
echo "$out"
echo "$out" | grep -q 'window: サーバー接続' || fail "the first window is not the connection dialog"

run msiexec /i "$(run winepath -w "$work/later.msi" 2>/dev/null)" /qn ||
    fail "msiexec /i of the later version exits with $?"
[ "$(versions)" = 1.0.1.1 ] || fail "after the upgrade the installed versions are: $(versions)"
[ -f "$exe" ] && [ -n "$(shortcut)" ] || fail "program or shortcut missing after the upgrade"

run msiexec /x "$(run winepath -w "$work/later.msi" 2>/dev/null)" /qn ||
    fail "msiexec /x exits with $?"
[ ! -e "$exe" ] || fail "$exe is left after the uninstall"
[ ! -e "$drive_c/Program Files/TavrelAdmin" ] || fail "the program folder is left"
[ -z "$(shortcut)" ] || fail "the shortcut is left after the uninstall: $(shortcut)"
[ -z "$(versions)" ] || fail "still registered: $(versions)"
if run reg query 'HKLM\Software\TavrelAdmin' >/dev/null 2>&1; then
    fail "HKLM\\Software\\TavrelAdmin is left after the uninstall"
fi
echo "MSI installs, starts, upgrades and uninstalls"
