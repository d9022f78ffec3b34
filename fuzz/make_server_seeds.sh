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
  printf '%b' "\\x$(printf %02x $((v & 255)))\\x$(printf %02x $(((v >> 8) & 255)))"
  printf '%b' "\\x$(printf %02x $(((v >> 16) & 255)))\\x$(printf %02x $(((v >> 24) & 255)))"
}
line() { printf '%s\r\n' "$1"; }
login() { line admin; line fuzz-admin-pw; }
account() { line "$1"; line "$2"; line "$3"; i32 "$4"; }

sjis_id=$'\x83\x86\x81\x5b'
sjis_name=$'\x8e\x52\x93\x63'

{ login; } >"$out/login-only"
{ line admin; line wrong-pw; } >"$out/login-refused"
{ line root; line fuzz-admin-pw; } >"$out/login-other-account"
{ line admin; printf fuzz-adm; } >"$out/login-cut-short"
{ login; i32 11; } >"$out/list"
{ login; i32 8; account u3 pw3 "Suzuki" 1; } >"$out/add"
{ login; i32 8; account u1 pw "n" 0; } >"$out/add-taken"
{ login; i32 8; account admin pw "n" 0; } >"$out/add-admin"
{ login; i32 8; account "$sjis_id"x pw "$sjis_name" 2; } >"$out/add-sjis"
{ login; i32 8; line u4; line pw; printf "a\0b\r\n"; i32 0; } >"$out/add-nul-in-name"
{ login; i32 8; line u4; line pw; printf "a\rb\r\n"; i32 0; } >"$out/add-lone-cr"
{ login; i32 8; line u5; line pw; } >"$out/add-cut-short"
{ login; i32 10; account u1 PlaceholderU1-16 "Tanaka" 0; } >"$out/modify-keep"
{ login; i32 10; account u1 new-pw "Yamada" 1; } >"$out/modify-password"
{ login; i32 10; account "$sjis_id" PlaceholderU2-16 "$sjis_name" -1; } >"$out/modify-sjis"
{ login; i32 10; account u9 pw "n" 0; } >"$out/modify-missing"
{ login; i32 9; line u1; } >"$out/delete"
{ login; i32 9; line u9; } >"$out/delete-missing"
{ login; i32 9; line ""; } >"$out/delete-empty-id"
{ login; i32 7; line second-admin-pw; } >"$out/admin-password"
{ login; i32 7; printf "x\0y\r\n"; } >"$out/admin-password-nul"
{ login; i32 12; } >"$out/unknown-code"
{ login; i32 -2147483648; } >"$out/unknown-negative"
{ login; printf "\x0b\x00"; } >"$out/code-cut-short"
{ login; i32 11; i32 9; line u1; } >"$out/two-requests"
{ login; i32 8; line u6; head -c 65537 /dev/zero | tr "\0" x; printf "\r\n"; } >"$out/line-too-long"
