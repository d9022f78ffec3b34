#!/usr/bin/env bash
# Writes the seed corpora: valid exchanges of every request code, as the server sends them.
set -euo pipefail
cd "$(dirname "$0")"
i32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))\\x$(printf %02x $((($1 >> 16) & 255)))\\x$(printf %02x $((($1 >> 24) & 255)))"; }
clock() { printf '\x00\x00\x00\x00\x00\x00\x00\x00'; i32 0; }
rec() { printf '%s\r\n%s\r\n%s\r\n' "$1" "$2" "$3"; i32 "$4"; }
seed() { local name=$1; shift; { "$@"; } > "corpus/client/$name"; }

mkdir -p corpus/client
op() { printf "\\x$(printf %02x "$1")"; }
seed login-accepted   bash -c "$(declare -f i32 clock op); op 0; i32 0; clock"
seed login-refused    bash -c "$(declare -f i32 clock op); op 0; i32 -1; clock"
seed list-two         bash -c "$(declare -f i32 rec op); op 1; i32 2; rec u1 AbCdEfGh12345678 'Yamada' 1; rec u2 ZyXwVuTs98765432 '' 0"
seed list-empty       bash -c "$(declare -f i32 op); op 1; i32 0"
seed list-sjis        bash -c "$(declare -f i32 rec op); op 1; i32 1; rec \$'\\x83\\x86\\x81\\x5b' p \$'\\x8e\\x52\\x93\\x63' 2"
seed add-accepted     bash -c "$(declare -f i32 op); op 2; i32 0"
seed add-duplicate    bash -c "$(declare -f i32 op); op 2; i32 -3"
seed modify-accepted  bash -c "$(declare -f i32 op); op 3; i32 1"
seed delete-accepted  bash -c "$(declare -f i32 op); op 4; i32 1"
seed delete-refused   bash -c "$(declare -f i32 op); op 4; i32 0"
seed password-changed bash -c "$(declare -f i32 op); op 5; i32 1"
