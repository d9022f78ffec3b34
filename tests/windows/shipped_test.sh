#!/bin/sh
# What the Windows packages ship: stripped programs whose debug information sits beside the
# build's own (named by .gnu_debuglink), the zip's contents, and Authenticode signatures made
# by packaging/windows/sign.sh with a throw-away certificate that osslsigncode verify accepts.
#   shipped_test.sh WINE_RUN PREFIX STAGE_DIR BIN_DIR MSI ZIP SIGN_SH
set -eu
wine_run=$1 prefix=$2 stage=$3 bin=$4 msi=$5 zip=$6 sign=$7
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
objdump=x86_64-w64-mingw32-objdump
for tool in $objdump openssl osslsigncode unzip; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/deps.sh installs it)"
done

# --- Stripped, with the debug information kept in the build folder.
for program in TavrelAdmin tavrelctl; do
    exe=$stage/$program.exe
    sections=$($objdump -h "$exe" | awk '$1 ~ /^[0-9]+$/ {print $2}')
    if echo "$sections" | grep -q '^\.debug'; then
        fail "$program.exe ships debug sections: $(echo "$sections" | grep '^\.debug' | tr '\n' ' ')"
    fi
    [ -z "$($objdump -t "$exe" | sed -n '/SYMBOL TABLE/,$p' | grep '^\[')" ] ||
        fail "$program.exe ships a symbol table"
    link=$($objdump -s -j .gnu_debuglink "$exe" | awk 'NR > 4 {print $NF}' | tr -d '\n' | sed 's/\..*//')
    [ "$link" = "$program" ] || fail "$program.exe names no debug file of its own ($link)"
    [ -f "$bin/$program.debug" ] || fail "no $bin/$program.debug"
    $objdump -h "$bin/$program.debug" | grep -q '\.debug_info' ||
        fail "$bin/$program.debug holds no debug information"
done
echo "ok: the shipped programs carry no debug sections or symbols; bin/*.debug hold them"

# --- The zip: the two programs as shipped and tavrelctl's help.
mkdir "$work/zip"
(cd "$work/zip" && unzip -q "$zip")
[ "$(cd "$work/zip" && ls | sort | tr '\n' ' ')" = "TavrelAdmin.exe tavrelctl.exe tavrelctl.txt " ] ||
    fail "the zip holds $(cd "$work/zip" && ls | tr '\n' ' ')"
for f in TavrelAdmin.exe tavrelctl.exe tavrelctl.txt; do
    cmp -s "$work/zip/$f" "$stage/$f" || fail "the zip's $f is not the staged one"
done
help=$work/zip/tavrelctl.txt
grep -q "^Usage: tavrelctl \[--server " "$help" || fail "tavrelctl.txt has not the program's help"
for command in list add modify delete passwd export import; do
    grep -q "^Usage: tavrelctl $command " "$help" || fail "tavrelctl.txt has not the help of $command"
done
[ "$(grep -c "$(printf '\r')\$" "$help")" = "$(wc -l <"$help")" ] || fail "tavrelctl.txt has not CR LF line ends"
echo "ok: the zip holds the programs and tavrelctl's help"

# --- Signatures with a throw-away certificate: a CA of its own and a code-signing
# certificate it issued, in a PKCS#12 file whose password is in a file.
cd "$work"
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 \
    -subj "/CN=TavrelAdmin test CA" -addext basicConstraints=critical,CA:TRUE \
    -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr \
    -subj "/CN=TavrelAdmin test signer" 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >ext.cnf
openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
    -extfile ext.cnf -out signer.pem 2>/dev/null
umask 077
printf 'test password %s\n' "$$" >password
openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile ca.pem -out signer.p12 \
    -passout file:password
umask 022
cp "$stage/TavrelAdmin.exe" "$stage/tavrelctl.exe" "$msi" .
files="TavrelAdmin.exe tavrelctl.exe $(basename "$msi")"
for f in $files; do
    ! osslsigncode verify -CAfile ca.pem -in "$f" >/dev/null 2>&1 || fail "$f verifies before it is signed"
done
# Without a certificate sign.sh leaves the files alone.
before=$(cat $files | cksum)
(unset TAVREL_SIGN_PKCS12; "$sign" $files) >/dev/null
[ "$(cat $files | cksum)" = "$before" ] || fail "sign.sh changed files without a certificate"
# A wrong password fails, and leaves the files alone.
echo wrong >wrong
if TAVREL_SIGN_PKCS12=signer.p12 TAVREL_SIGN_PASSWORD_FILE=wrong "$sign" $files >/dev/null 2>&1; then
    fail "sign.sh signed with a wrong password"
fi
[ "$(cat $files | cksum)" = "$before" ] || fail "a failed signing changed the files"
TAVREL_SIGN_PKCS12=signer.p12 TAVREL_SIGN_PASSWORD_FILE=password "$sign" $files >/dev/null
for f in $files; do
    out=$(osslsigncode verify -CAfile ca.pem -in "$f" 2>&1) || fail "osslsigncode verify refuses $f: $out"
    echo "$out" | grep -q 'Signature verification: ok' || fail "$f: $out"
    echo "$out" | grep -q 'TavrelAdmin test signer' || fail "$f is not signed by the test signer"
done
echo "ok: sign.sh signs the programs and the MSI; osslsigncode verify accepts them"
# Signed, the programs still run.
out=$("$wine_run" "$prefix" "$work/tavrelctl.exe" --version 2>&1) || fail "the signed tavrelctl.exe: $out"
[ "$(echo "$out" | tr -d '\r')" = "tavrelctl $(basename "$msi" | sed 's/^TavrelAdmin-\(.*\)-x64\.msi$/\1/')" ] ||
    fail "the signed tavrelctl.exe says $out"
echo "ok: the signed tavrelctl.exe runs"
