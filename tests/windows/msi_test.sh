#!/bin/sh
# The MSIs under Wine as an administrator uses them. Per machine: install; the program starts
# from where the shortcut points; tavrelctl runs from PATH; the same version rebuilt, a
# higher fourth version part and a higher third part each replace what is installed (one
# entry); a lower version is refused; uninstall leaves nothing, PATH included. Per user: the
# same in the user's folders, hive and PATH. The packages' tables: code page, language, file
# versions, the Japanese texts. The oldest Windows: refused on XP, installed and run on 7.
#   msi_test.sh WINE_RUN PREFIX MSI USER_MSI STAGE_DIR BUILD_MSI START_AND_CLOSE_EXE
set -eu
wine_run=$1 prefix=$2 msi=$3 user_msi=$4 stage=$5 build_msi=$6 helper=$7
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run() { "$wine_run" "$prefix" "$@"; }
fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }
# Unsigned rebuilds: the test's packages need no certificate.
unset TAVREL_SIGN_PKCS12 TAVREL_SIGN_PASSWORD_FILE TAVREL_SIGN_TIMESTAMP_URL
version=$(basename "$msi" | sed -n 's/^TavrelAdmin-\([0-9.]*\)-x64\.msi$/\1/p')
[ -n "$version" ] || fail "no version in the MSI's name $(basename "$msi")"
next_fourth=$(echo "$version" | awk -F. '{print $1"."$2"."$3"."$4+1}')
next_third=$(echo "$version" | awk -F. '{print $1"."$2"."$3+1"."$4}')

# The wine command's prefix (wine-run.sh makes it on first use).
run cmd /c exit 0 >/dev/null 2>&1
drive_c=$prefix/wine/drive_c
machine_dir="$drive_c/Program Files/TavrelAdmin"
user_dir=$(echo "$drive_c"/users/*/AppData/Local)/Programs/TavrelAdmin
system_env='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'

winpath() { run winepath -w "$1" 2>/dev/null; }
msiexec() {  # msiexec /i|/x PACKAGE: its exit status (1603 arrives as 67)
    run msiexec "$1" "$(winpath "$2")" /qn >/dev/null 2>&1
}
# The entries of the installed-programs list named TavrelAdmin, as "version location" lines.
# Wine keeps a per-user product's entry under HKLM too; Windows under HKCU.
entries() {
    for hive in HKLM HKCU; do
        run reg query "$hive\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall" /s 2>/dev/null
    done | tr -d '\r' | awk '
        /^HKEY/ { if (name == "TavrelAdmin") print ver, loc; name = ver = loc = "" }
        $1 == "DisplayName" { name = $3 }
        $1 == "DisplayVersion" { ver = $3 }
        $1 == "InstallLocation" { sub(/^ *InstallLocation *REG_SZ */, ""); loc = $0 }
        END { if (name == "TavrelAdmin") print ver, loc }' | sort
}
# The entry's value NAME (the first TavrelAdmin entry).
entry_value() {
    run reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null |
        tr -d '\r' | awk -v want="$1" '
        /^HKEY/ { if (name == "TavrelAdmin" && found != "") { print found; exit } name = found = "" }
        $1 == "DisplayName" { name = $3 }
        $1 == want { found = $3 }
        END { if (name == "TavrelAdmin" && found != "") print found }'
}
path_of() {  # the PATH value in registry key $1
    run reg query "$1" /v PATH 2>/dev/null | tr -d '\r' | sed -n 's/^ *PATH *REG[A-Z_]* *//p'
}
# tavrelctl as a new command prompt finds it on PATH; empty when it is not found.
ctl_from_path() { run cmd /c "tavrelctl --version" 2>/dev/null | tr -d '\r' || true; }
# Whether it runs from PATH as the version built. Under load a first prompt right after
# msiexec may not see the new PATH yet (seen once under Wine): a few tries.
ctl_on_path() {
    for _ in 1 2 3 4 5; do
        ctl_from_path | grep -qxF "tavrelctl $version" && return 0
        sleep 1
    done
    return 1
}
shortcut() {  # the Start-menu shortcut, in the all-users or the user's menu
    for dir in "$drive_c/ProgramData/Microsoft/Windows" "$drive_c"/users/*/AppData/Roaming/Microsoft/Windows; do
        [ -f "$dir/Start Menu/Programs/TavrelAdmin.lnk" ] && echo "$dir/Start Menu/Programs/TavrelAdmin.lnk"
    done
    return 0
}
nothing_left() {  # SCOPE-DIR HIVE
    [ ! -e "$1" ] || fail "$1 is left after the uninstall"
    [ -z "$(shortcut)" ] || fail "the shortcut is left after the uninstall: $(shortcut)"
    [ -z "$(entries)" ] || fail "still registered: $(entries)"
    ! run reg query "$2\\Software\\TavrelAdmin" >/dev/null 2>&1 || fail "$2\\Software\\TavrelAdmin is left"
    case "$(path_of "$system_env");$(path_of 'HKCU\Environment')" in
        *TavrelAdmin*) fail "PATH still names TavrelAdmin's folder" ;;
    esac
    ! ctl_from_path | grep -qF "tavrelctl $version" || fail "tavrelctl still runs from PATH after the uninstall"
}

# --- The packages' tables.
/usr/bin/python3 - "$msi" "$user_msi" <<'EOF' || fail "the packages' tables"
import sys
import gi
gi.require_version("Libmsi", "1.0")
from gi.repository import Libmsi

def rows(db, sql):
    q = Libmsi.Query.new(db, sql)
    q.execute(None)
    out = []
    while True:
        try:
            r = q.fetch()
        except Exception:
            break
        if r is None:
            break
        out.append([r.get_string(i) for i in range(1, r.get_field_count() + 1)])
    return out

bad = []
for path, per_user in ((sys.argv[1], False), (sys.argv[2], True)):
    db = Libmsi.Database.new(path, Libmsi.DbFlags.READONLY, None)
    s = Libmsi.SummaryInfo.new(db, 0)
    name = path.rsplit("/", 1)[-1]
    def expect(what, got, want):
        if got != want:
            bad.append(f"{name}: {what} is {got!r}, not {want!r}")
    expect("the summary's code page", s.get_int(Libmsi.Property.CODEPAGE), 932)
    expect("the summary's template", s.get_string(Libmsi.Property.TEMPLATE), "x64;1041")
    # Word count 2: compressed; 8: installs without elevation.
    expect("the word count", s.get_int(Libmsi.Property.SOURCE), 10 if per_user else 2)
    props = dict(rows(db, "SELECT `Property`, `Value` FROM `Property`"))
    expect("ALLUSERS", props.get("ALLUSERS"), None if per_user else "1")
    expect("ProductLanguage", props.get("ProductLanguage"), "1041")
    if not props.get("ARPSIZE", "").isdigit():
        bad.append(f"{name}: no ARPSIZE")
    files = {r[0]: r[1:] for r in rows(db, "SELECT `File`, `Version`, `Language` FROM `File`")}
    for exe in ("TavrelAdmin.exe", "tavrelctl.exe"):
        expect(f"{exe}'s version and language", files.get(exe), [props["ProductVersion"], "1041"])
    expect("the files", sorted(files), ["TavrelAdmin.exe", "tavrelctl.exe", "tavrelctl.txt"])
    desc = rows(db, "SELECT `Description` FROM `Shortcut`")
    expect("the shortcut's description", desc, [["Tavrel サーバーのユーザアカウントを管理します"]])
    messages = [r[0] for r in rows(db, "SELECT `Description` FROM `LaunchCondition`")]
    if not any("より新しいバージョン" in m for m in messages) or not any("Windows 7 SP1" in m for m in messages):
        bad.append(f"{name}: launch condition messages {messages}")
    env = rows(db, "SELECT `Name`, `Value`, `Component_` FROM `Environment`")
    expect("the Environment table", env,
           [["=-PATH" if per_user else "=-*PATH", "[~];[INSTALLDIR]", "CommandLine"]])
for b in bad:
    print("FAIL:", b, file=sys.stderr)
sys.exit(1 if bad else 0)
EOF
echo "ok: code page 932, language 1041, file versions, Japanese texts, PATH entries"

# --- The packages to install over each other: rebuilt from the same stage.
cp "$msi" "$work/built.msi"
"$build_msi" "$stage" "$work/rebuilt.msi" machine "$version" >/dev/null
"$build_msi" "$stage" "$work/fourth.msi" machine "$next_fourth" >/dev/null
"$build_msi" "$stage" "$work/third.msi" machine "$next_third" >/dev/null
cp "$user_msi" "$work/user.msi"
"$build_msi" "$stage" "$work/user-rebuilt.msi" user "$version" >/dev/null

# A run cut short earlier may have left one installed.
for p in third fourth rebuilt built user-rebuilt user; do msiexec /x "$work/$p.msi" || true; done
[ -z "$(entries)" ] || fail "a TavrelAdmin is installed before the test: $(entries)"
# Wine's RemoveEnvironmentStrings keeps the separator of what it takes out, and its command
# prompt stops searching PATH at an empty entry: what earlier runs left goes first.
clean_path() {
    clean=$(path_of "$system_env" | tr ';' '\n' | grep -v '^$' | paste -sd';')
    run reg add "$system_env" /v PATH /t REG_EXPAND_SZ /d "$clean" /f >/dev/null 2>&1
}
clean_path

# --- The oldest Windows: told to be Windows XP, Wine is refused the package (VersionNT 502);
# told to be Windows 7 (601), it installs it, and the program runs there.
wine_version() {
    if [ -n "$1" ]; then
        run reg add 'HKCU\Software\Wine' /v Version /d "$1" /f
    else
        run reg delete 'HKCU\Software\Wine' /v Version /f
    fi >/dev/null 2>&1 || true
}
# A failed run puts the Windows version back and uninstalls what it installed.
trap 'status=$?; wine_version ""; if [ $status != 0 ]; then for p in third fourth rebuilt built user-rebuilt user; do
    msiexec /x "$work/$p.msi" || true; done; fi; rm -rf "$work"' EXIT
wine_version winxp64
status=0
msiexec /i "$work/built.msi" || status=$?
[ "$status" != 0 ] && [ -z "$(entries)" ] && [ ! -e "$machine_dir" ] ||
    fail "the package installs on Windows XP"
wine_version win7

# --- Per machine.
msiexec /i "$work/built.msi" || fail "msiexec /i exits with $?"
for f in TavrelAdmin.exe tavrelctl.exe tavrelctl.txt; do
    cmp -s "$machine_dir/$f" "$stage/$f" || fail "the installed $f is not the one built"
done
lnk=$(shortcut)
[ -n "$lnk" ] && [ -f "$lnk" ] || fail "no Start-menu shortcut after the install"
grep -aq 'TavrelAdmin.exe' "$lnk" || fail "the shortcut does not name TavrelAdmin.exe"
description=$(printf 'Tavrel サーバーのユーザアカウントを管理します' | iconv -f UTF-8 -t UTF-16LE | od -An -tx1 | tr -d ' \n')
od -An -tx1 "$lnk" | tr -d ' \n' | grep -q "$description" || fail "the shortcut has not its Japanese description"
[ "$(entries)" = "$version C:\\Program Files\\TavrelAdmin\\" ] || fail "installed: $(entries)"
size=$(entry_value Size)
[ -n "$size" ] && [ "$size" -gt 0 ] || fail "the entry has no size ($size)"
printf '%s\n' "ok: installed per machine: $(entries), $size KiB"

out=$(run "$helper" 'C:\Program Files\TavrelAdmin\TavrelAdmin.exe' 2>&1) ||
    fail "the installed program did not start and close: $out"
echo "$out" | grep -q 'window: サーバー接続' || fail "the first window is not the connection dialog"
wine_version ""
echo "ok: refused on Windows XP; installed, started and closed on Windows 7"
case "$(path_of "$system_env")" in
    *'C:\Program Files\TavrelAdmin\'*) ;;
    *) fail "the system PATH does not name the program folder: $(path_of "$system_env")" ;;
esac
ctl_on_path || fail "tavrelctl from PATH says: $(ctl_from_path | od -c | head -5)"
echo "ok: the program starts; tavrelctl runs from PATH"

msiexec /i "$work/rebuilt.msi" || fail "the same version rebuilt: msiexec exits with $?"
[ "$(entries | wc -l)" = 1 ] && [ "$(entries | cut -d' ' -f1)" = "$version" ] ||
    fail "after the same version rebuilt: $(entries)"
msiexec /i "$work/fourth.msi" || fail "$next_fourth: msiexec exits with $?"
[ "$(entries | cut -d' ' -f1)" = "$next_fourth" ] || fail "after $next_fourth: $(entries)"
# Lower in the fourth part only: Windows Installer alone would take it for the same version.
status=0
msiexec /i "$work/rebuilt.msi" || status=$?
[ "$status" != 0 ] || fail "$version installed over $next_fourth"
[ "$(entries | cut -d' ' -f1)" = "$next_fourth" ] || fail "after the refused downgrade: $(entries)"
msiexec /i "$work/third.msi" || fail "$next_third: msiexec exits with $?"
[ "$(entries | cut -d' ' -f1)" = "$next_third" ] || fail "after $next_third: $(entries)"
status=0
msiexec /i "$work/fourth.msi" || status=$?
[ "$status" != 0 ] || fail "$next_fourth installed over $next_third"
[ "$(path_of "$system_env" | grep -o 'TavrelAdmin' | wc -l)" = 1 ] ||
    fail "PATH names the folder more than once: $(path_of "$system_env")"
echo "ok: rebuilt $version, $next_fourth and $next_third each replace; lower versions are refused"

msiexec /x "$work/third.msi" || fail "msiexec /x exits with $?"
nothing_left "$machine_dir" HKLM
echo "ok: uninstalled per machine, nothing left"

# --- Per user.
clean_path
msiexec /i "$work/user.msi" || fail "the per-user MSI: msiexec exits with $?"
for f in TavrelAdmin.exe tavrelctl.exe tavrelctl.txt; do
    cmp -s "$user_dir/$f" "$stage/$f" || fail "the per-user $f is not the one built"
done
[ ! -e "$machine_dir" ] || fail "the per-user MSI wrote into Program Files"
run reg query 'HKCU\Software\TavrelAdmin' >/dev/null 2>&1 || fail "no HKCU\\Software\\TavrelAdmin"
! run reg query 'HKLM\Software\TavrelAdmin' >/dev/null 2>&1 || fail "the per-user MSI wrote into HKLM"
case "$(path_of 'HKCU\Environment')" in
    *'\AppData\Local\Programs\TavrelAdmin\'*) ;;
    *) fail "the user's PATH does not name the program folder: $(path_of 'HKCU\Environment')" ;;
esac
ctl_on_path || fail "per user, tavrelctl from PATH says: $(ctl_from_path | od -c | head -5)"
[ -n "$(shortcut)" ] || fail "no shortcut per user"
msiexec /i "$work/user-rebuilt.msi" || fail "per user, the same version rebuilt: msiexec exits with $?"
[ "$(entries | wc -l)" = 1 ] || fail "per user, after the same version rebuilt: $(entries)"
printf '%s\n' "ok: installed per user: $(entries)"
msiexec /x "$work/user-rebuilt.msi" || fail "per user, msiexec /x exits with $?"
nothing_left "$user_dir" HKCU
echo "MSIs install, start, replace, refuse downgrades and uninstall, per machine and per user"
