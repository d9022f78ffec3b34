#!/bin/sh
# Builds one MSI of TavrelAdmin from a stage folder (TavrelAdmin.wxs, TavrelAdmin.exe,
# tavrelctl.exe, tavrelctl.txt, TavrelAdmin.ico): wixl, then finish_msi.py, then the
# signature when a certificate is given (sign.sh).
#   build_msi.sh STAGE OUT.msi machine|user VERSION
# VERSION has four parts (1.0.0.1). The build runs it; the MSI test runs it for the versions
# that it installs over each other.
set -eu
stage=$1 out=$2 scope=$3 version=$4
here=$(cd "$(dirname "$0")" && pwd)
# The oldest Windows the program runs on (its imports: docs/install-windows in the README).
minimum_nt=601 minimum_name="Windows 7 SP1"

case $version in
    *[!0-9.]* | *..* | .* | *.) echo "build_msi: bad version '$version'" >&2; exit 2 ;;
esac
IFS=. read -r v1 v2 v3 v4 <<EOF
$version
EOF
[ -n "${v4:-}" ] || { echo "build_msi: '$version' has not four parts" >&2; exit 2; }
# Five digits a part, so that the text order of two versions is their number order.
version_key=$(printf '%05d.%05d.%05d.%05d' "$v1" "$v2" "$v3" "$v4")

# Each scope's own upgrade code and component codes; none of them ever changes.
case $scope in
    machine)
        set -- -D Scope=perMachine -D Root=HKLM \
            -D ProgramsRoot=ProgramFiles64Folder -D ProgramsSubdir=. \
            -D UpgradeCode=E0962B9F-C5ED-4930-ABE9-4D72035F2285 \
            -D ProgramGuid=FB24DF9D-B462-482D-9538-4A65EEA44B4F \
            -D CommandLineGuid=5D827AF8-6475-4C35-B56D-E1D3A161FAF9 \
            -D ShortcutGuid=79C7A244-7392-4F19-8A38-863BD421A37A ;;
    user)
        set -- -D Scope=perUser -D Root=HKCU \
            -D ProgramsRoot=LocalAppDataFolder -D ProgramsSubdir=Programs \
            -D UpgradeCode=453192A8-B2A6-42E1-8F98-8B813549BFA7 \
            -D ProgramGuid=9E4C5B87-74D5-4521-9447-BC2763AD3D75 \
            -D CommandLineGuid=C7D12C14-14E5-4E10-A0A7-5377DFA83E2B \
            -D ShortcutGuid=1F3D86EE-6605-43A9-A449-2034D595030F ;;
    *) echo "build_msi: scope is machine or user, not '$scope'" >&2; exit 2 ;;
esac

out=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")
rm -f "$out"
(cd "$stage" && wixl -a x64 -D Version="$version" -D VersionKey="$version_key" \
    -D MinimumVersionNT="$minimum_nt" "$@" -o "$out" TavrelAdmin.wxs)
/usr/bin/python3 "$here/finish_msi.py" "$out" "$stage" --scope "$scope" --windows "$minimum_name"
"$here/sign.sh" "$out"
