#!/bin/sh
# Signs a Windows executable or MSI in place with Authenticode (osslsigncode), when a
# certificate is given; without one it leaves the file as it is.
#   sign.sh FILE...
# TAVREL_SIGN_PKCS12         the certificate and its private key, a PKCS#12 file
# TAVREL_SIGN_PASSWORD_FILE  a file whose first line is that file's password
# TAVREL_SIGN_TIMESTAMP_URL  optional: an RFC 3161 time-stamp server, so that the
#                            signature outlives the certificate
# The password is read from its file by osslsigncode, never passed on a command line.
set -eu
if [ -z "${TAVREL_SIGN_PKCS12:-}" ]; then
    exit 0
fi
[ -r "$TAVREL_SIGN_PKCS12" ] || { echo "sign: cannot read TAVREL_SIGN_PKCS12 ($TAVREL_SIGN_PKCS12)" >&2; exit 1; }
[ -r "${TAVREL_SIGN_PASSWORD_FILE:-}" ] ||
    { echo "sign: TAVREL_SIGN_PASSWORD_FILE names no readable file" >&2; exit 1; }
command -v osslsigncode >/dev/null || { echo "sign: osslsigncode is missing (scripts/deps.sh)" >&2; exit 1; }

for file in "$@"; do
    set -- -pkcs12 "$TAVREL_SIGN_PKCS12" -readpass "$TAVREL_SIGN_PASSWORD_FILE" -h sha256 \
        -n TavrelAdmin
    if [ -n "${TAVREL_SIGN_TIMESTAMP_URL:-}" ]; then
        set -- "$@" -ts "$TAVREL_SIGN_TIMESTAMP_URL"
    fi
    osslsigncode sign "$@" -in "$file" -out "$file.signed" >/dev/null ||
        { rm -f "$file.signed"; echo "sign: osslsigncode could not sign $file" >&2; exit 1; }
    mv "$file.signed" "$file"
    echo "signed $file"
done
