#!/usr/bin/env bash
# Writes the server seed corpus: what a client sends on one connection, for every request
# code and the usual ways a request goes wrong. The password and the accounts are those that
# fuzz/server_fuzz.cpp sets up (administrator "fuzz-admin-pw"; u1 with placeholder
# PlaceholderU1-16, and a CP932 user ID). Findings of fuzz runs are added next to these by hand.
set -euo pipefail
cd "$(dirname "$0")"
out=corpus/server
mkdir -p "$out"

i32() { # little-endian int32
  local v=$(($1 & 0xFFFFFFFF))
  printf "\\x$(printf %02x $((v & 255)))\\x$(printf %02x $(((v >> 8) & 255)))"
  printf "\\x$(printf %02x $(((v >> 16) & 255)))\\x$(printf %02x $(((v >> 24) & 255)))"
}
line() { printf '%s\r\n' "$1"; }
login() { line admin; line fuzz-admin-pw; }
account() { line "$1"; line "$2"; line "$3"; i32 "$4"; }
seed() { local name=$1; shift; "$@" >"$out/$name"; }

sjis_id=$'\x83\x86\x81\x5b'
sjis_name=$'\x8e\x52\x93\x63'

seed login-only          login
seed login-refused       eval 'line admin; line wrong-pw'
seed login-other-account eval 'line root; line fuzz-admin-pw'
seed login-cut-short     eval 'line admin; printf fuzz-adm'
seed list                eval 'login; i32 11'
seed add                 eval 'login; i32 8; account u3 pw3 "Suzuki" 1'
seed add-taken           eval 'login; i32 8; account u1 pw "n" 0'
seed add-admin           eval 'login; i32 8; account admin pw "n" 0'
seed add-sjis            eval 'login; i32 8; account "$sjis_id"x pw "$sjis_name" 2'
seed add-nul-in-name     eval 'login; i32 8; line u4; line pw; printf "a\0b\r\n"; i32 0'
seed add-lone-cr         eval 'login; i32 8; line u4; line pw; printf "a\rb\r\n"; i32 0'
seed add-cut-short       eval 'login; i32 8; line u5; line pw'
seed modify-keep         eval 'login; i32 10; account u1 PlaceholderU1-16 "Tanaka" 0'
seed modify-password     eval 'login; i32 10; account u1 new-pw "Yamada" 1'
seed modify-sjis         eval 'login; i32 10; account "$sjis_id" PlaceholderU2-16 "$sjis_name" -1'
seed modify-missing      eval 'login; i32 10; account u9 pw "n" 0'
seed delete              eval 'login; i32 9; line u1'
seed delete-missing      eval 'login; i32 9; line u9'
seed delete-empty-id     eval 'login; i32 9; line ""'
seed admin-password      eval 'login; i32 7; line second-admin-pw'
seed admin-password-nul  eval 'login; i32 7; printf "x\0y\r\n"'
seed unknown-code        eval 'login; i32 12'
seed unknown-negative    eval 'login; i32 -2147483648'
seed code-cut-short      eval 'login; printf "\x0b\x00"'
seed two-requests        eval 'login; i32 11; i32 9; line u1'
seed line-too-long       eval 'login; i32 8; line u6; head -c 65537 /dev/zero | tr "\0" x; printf "\r\n"'
