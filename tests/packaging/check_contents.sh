#!/usr/bin/env bash
# packaging.contents: what each package holds and says about itself: the file list, the
# control fields with the computed library dependencies, stripped and hardened programs,
# the desktop entry, the icons, the manual pages, tavrelctl's completion, the copyright and
# changelog.
source "$(dirname "$0")/lib.sh"
port="$(service_port)"
for tool in dpkg-deb desktop-file-validate appstreamcli readelf man gzip od; do need_tool "$tool"; done

# The exact file list of each package: nothing missing, nothing stray.
expect_files() {
  local dir="$1"
  shift
  local want got
  want="$(printf '%s\n' "$@" | sort)"
  got="$(cd "$dir" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort)"
  if [ "$want" = "$got" ]; then
    pass "${dir##*/} holds exactly the expected files"
  else
    fail "${dir##*/} file list differs (- expected, + found):"
    diff <(echo "$want") <(echo "$got") | grep '^[<>]' | sed 's/^</   -/; s/^>/   +/' >&2
  fi
}
expect_files "$client_root" \
  usr/bin/TavrelAdmin \
  usr/bin/tavrelctl \
  usr/share/bash-completion/completions/tavrelctl \
  usr/share/zsh/vendor-completions/_tavrelctl \
  usr/share/fish/vendor_completions.d/tavrelctl.fish \
  usr/share/man/man1/tavrelctl.1.gz \
  usr/share/applications/tavreladmin.desktop \
  usr/share/metainfo/tavreladmin.metainfo.xml \
  usr/share/icons/hicolor/16x16/apps/tavreladmin.png \
  usr/share/icons/hicolor/24x24/apps/tavreladmin.png \
  usr/share/icons/hicolor/32x32/apps/tavreladmin.png \
  usr/share/icons/hicolor/48x48/apps/tavreladmin.png \
  usr/share/icons/hicolor/256x256/apps/tavreladmin.png \
  usr/share/icons/hicolor/scalable/apps/tavreladmin.svg \
  usr/share/man/man1/TavrelAdmin.1.gz \
  usr/share/doc/tavreladmin/changelog.Debian.gz \
  usr/share/doc/tavreladmin/copyright \
  usr/share/lintian/overrides/tavreladmin
expect_files "$server_root" \
  usr/bin/tavrel-server \
  usr/lib/systemd/system/tavrel-server.service \
  usr/share/man/man1/tavrel-server.1.gz \
  usr/share/doc/tavrel-server/changelog.Debian.gz \
  usr/share/doc/tavrel-server/copyright \
  usr/share/lintian/overrides/tavrel-server

# docs/install.md's table "Where the files go" names exactly the packages' files, each in
# its package ({a,b} in a row stands for each of a and b).
doc_files="$(sed -n '/^## Where the files go/,/^## /p' "$src_dir/docs/install.md" |
  sed -n 's/^| `\(\/[^`]*\)` | \([a-z-]*\) |$/\2 \1/p' |
  while read -r pkg pattern; do
    case "$pattern" in *[!A-Za-z0-9/._{},+-]*) echo "? $pattern"; continue ;; esac
    for f in $(eval "echo $pattern"); do echo "$pkg ${f#/}"; done
  done | sort)"
package_files="$(for pkg in tavreladmin tavrel-server; do
    (cd "$root/$pkg" && find . \( -type f -o -type l \) | sed "s|^\./|$pkg |")
  done | sort)"
if [ -n "$doc_files" ] && [ "$doc_files" = "$package_files" ]; then
  pass "docs/install.md lists exactly the packages' files"
else
  fail "docs/install.md's file table differs from the packages (- the table, + the packages):"
  diff <(echo "$doc_files") <(echo "$package_files") | grep '^[<>]' | sed 's/^</   -/; s/^>/   +/' >&2
fi

# Control fields.
field() { dpkg-deb -f "$(deb_of "$1")" "$2"; }
arch="$(dpkg --print-architecture)"
for pkg in tavreladmin tavrel-server; do
  check "$pkg: Package" test "$(field "$pkg" Package)" = "$pkg"
  check "$pkg: Version $version-1" test "$(field "$pkg" Version)" = "$version-1"
  check "$pkg: Architecture $arch" test "$(field "$pkg" Architecture)" = "$arch"
  check "$pkg: Maintainer" grep -q '^TavrelAdmin developers <.*@.*>$' <<<"$(field "$pkg" Maintainer)"
  check "$pkg: Priority optional" test "$(field "$pkg" Priority)" = optional
  check "$pkg: Section" test -n "$(field "$pkg" Section)"
  # A synopsis line and an extended description of its own.
  description="$(field "$pkg" Description)"
  check "$pkg: Description has a synopsis and a long part" \
    test "$(wc -l <<<"$description")" -ge 3
done
check "the two descriptions differ" \
  test "$(field tavreladmin Description)" != "$(field tavrel-server Description)"
# dpkg-shlibdeps computed the library dependencies; the run-time plugins are added by hand.
depends_on() { field "$1" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -qxF -- "$2"; }
for dep in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 qt6-qpa-plugins; do
  check "tavreladmin depends on $dep" depends_on tavreladmin "$dep"
done
for dep in libc6 libstdc++6 libsodium23 libsqlite3-0; do
  check "tavrel-server depends on $dep" depends_on tavrel-server "$dep"
done
check "tavrel-server does not depend on Qt" bash -c "! grep -q libqt6 <<<'$(field tavrel-server Depends)'"
for script in postinst prerm postrm; do
  f="$root/tavrel-server.control/$script"
  check "tavrel-server $script is an executable sh script" \
    bash -c "[ -x '$f' ] && head -n1 '$f' | grep -qx '#!/bin/sh' && sh -n '$f'"
done

# Programs: stripped, position independent, full RELRO, and every library found.
for prog in "$client_root/usr/bin/TavrelAdmin" "$client_root/usr/bin/tavrelctl" \
            "$server_root/usr/bin/tavrel-server"; do
  name="${prog##*/}"
  check "$name is executable" test -x "$prog"
  check "$name is stripped" bash -c "! readelf -S '$prog' | grep -q '\.symtab'"
  check "$name has no .comment section" bash -c "! readelf -S '$prog' | grep -q '\\.comment'"
  check "$name is position independent" bash -c "readelf -h '$prog' | grep -q 'Type:.*DYN'"
  check "$name has RELRO and BIND_NOW" \
    bash -c "readelf -l '$prog' | grep -q GNU_RELRO && readelf -d '$prog' | grep -q 'BIND_NOW\|FLAGS.*NOW'"
  check "$name finds all its libraries" bash -c "! ldd '$prog' | grep -q 'not found'"
done

# Desktop entry.
desktop="$client_root/usr/share/applications/tavreladmin.desktop"
check "desktop-file-validate accepts the desktop entry" desktop-file-validate "$desktop"
entry() { sed -n "s/^$1=//p" "$desktop"; }
check "desktop entry runs the packaged program" test -x "$client_root/usr/bin/$(entry Exec)"
check "desktop entry names the installed icon" test "$(entry Icon)" = tavreladmin
check "desktop entry is an application, not in a terminal" \
  test "$(entry Type) $(entry Terminal)" = "Application false"

# The AppStream metainfo: valid (its one note is the reserved .invalid domain of its id),
# launching the packaged desktop entry; its screenshots are pictures the tests take.
metainfo="$client_root/usr/share/metainfo/tavreladmin.metainfo.xml"
report="$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1)"
status=$?
notes="$(grep -E '^[EWIP]: ' <<<"$report" | grep -v ': cid-maybe-not-rdns ')"
check "appstreamcli validate accepts the metainfo (status $status)${notes:+: $notes}" \
  test "$status" -eq 0 -a -z "$notes"
check "the metainfo launches the packaged desktop entry" \
  test -f "$client_root/usr/share/applications/$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$metainfo")"
shots="$(dirname "$work")/screenshots"
for shot in $(grep -o 'screenshots/[a-z_]*\.png' "$metainfo" | sed 's|.*/||'); do
  if [ -d "$shots" ]; then
    check "the metainfo's screenshot $shot is one the tests take" test -f "$shots/$shot"
  fi
done

# Icons: PNG files of the size their folder names, 8-bit RGBA (colour type 6), and the SVG.
for size in 16 24 32 48 256; do
  png="$client_root/usr/share/icons/hicolor/${size}x${size}/apps/tavreladmin.png"
  sig="$(od -An -tx1 -N8 "$png" | tr -d ' \n')"
  dims="$(od -An -tu1 -j16 -N10 "$png" | awk '{print $3*256+$4, $7*256+$8, $9, $10}')"
  check "icon ${size}x${size} is an RGBA PNG of ${size}x${size} pixels" \
    test "$sig $dims" = "89504e470d0a1a0a $size $size 8 6"
done
svg="$client_root/usr/share/icons/hicolor/scalable/apps/tavreladmin.svg"
check "the scalable icon is an SVG" grep -q '<svg xmlns="http://www.w3.org/2000/svg"' "$svg"

# Manual pages: gzip -9n (no name, no time stamp), render without a warning, and document
# every option the server's own help lists.
for page in "$client_root/usr/share/man/man1/TavrelAdmin.1.gz" \
            "$client_root/usr/share/man/man1/tavrelctl.1.gz" \
            "$server_root/usr/share/man/man1/tavrel-server.1.gz"; do
  name="${page##*/}"
  check "$name is valid gzip" gzip -t "$page"
  header="$(od -An -tu1 -N8 "$page" | awk '{print $4, $5 + $6 + $7 + $8}')"
  check "$name has no file name or time stamp in its gzip header" test "$header" = "0 0"
  warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)"
  check "$name renders without warnings${warnings:+: $warnings}" test -z "$warnings"
done
server_page="$(MANWIDTH=200 man -l "$server_root/usr/share/man/man1/tavrel-server.1.gz" 2>/dev/null | sed 's/.\x08//g')"
help_text="$("$server_root/usr/bin/tavrel-server" --help)"
for option in $(grep -oE -- '--[a-z][a-z-]+' <<<"$help_text" | sort -u); do
  check "tavrel-server(1) documents $option" grep -qF -- "$option" <<<"$server_page"
done
check "tavrel-server(1) documents the exit status" grep -q '^EXIT STATUS' <<<"$server_page"
check "tavrel-server(1) names the service port $port" grep -q "port $port" <<<"$server_page"

# tavrelctl: its manual page and docs/tavrelctl.md document every command and option its
# help lists, and every exit status; the completion offers the commands and each command's
# options.
ctl="$client_root/usr/bin/tavrelctl"
ctl_page="$(MANWIDTH=200 man -l "$client_root/usr/share/man/man1/tavrelctl.1.gz" 2>/dev/null | sed 's/.\x08//g')"
ctl_doc="$(cat "$src_dir/docs/tavrelctl.md")"
ctl_help="$("$ctl" --help)"
for command in list add modify delete passwd export import completion; do
  check "tavrelctl --help names $command" grep -qE "^  $command " <<<"$ctl_help"
  check "tavrelctl(1) documents the command $command" grep -qE -- "^ {7}$command( |$)" <<<"$ctl_page"
  check "docs/tavrelctl.md names the command $command" grep -qF -- "\`$command\`" <<<"$ctl_doc"
  command_help="$("$ctl" "$command" --help)"
  check "tavrelctl $command --help exits 0" "$ctl" "$command" --help
  for option in $(grep -oE -- '--[a-z][a-z-]+' <<<"$command_help" | sort -u); do
    check "tavrelctl(1) documents $option ($command)" grep -qF -- "$option" <<<"$ctl_page"
    check "docs/tavrelctl.md documents $option ($command)" grep -qF -- "$option" <<<"$ctl_doc"
  done
done
for code in 0 1 2 3; do
  check "tavrelctl(1) documents exit status $code" \
    bash -c "sed -n '/^EXIT STATUS/,/^[A-Z]/p' <<<\"\$1\" | grep -qE '^ +$code '" _ "$ctl_page"
done
check "tavrelctl(1) documents TAVREL_ADMIN_PASSWORD_FILE" grep -q TAVREL_ADMIN_PASSWORD_FILE <<<"$ctl_page"
check "tavrelctl --version names the package version" \
  test "$("$ctl" --version)" = "tavrelctl $version"
completion="$client_root/usr/share/bash-completion/completions/tavrelctl"
check "tavrelctl completion is valid bash" bash -n "$completion"
check "the packaged completion is what tavrelctl completion bash prints" \
  cmp -s "$completion" <("$ctl" completion bash)
check "the packaged zsh completion is what tavrelctl completion zsh prints" \
  cmp -s "$client_root/usr/share/zsh/vendor-completions/_tavrelctl" <("$ctl" completion zsh)
check "the packaged fish completion is what tavrelctl completion fish prints" \
  cmp -s "$client_root/usr/share/fish/vendor_completions.d/tavrelctl.fish" <("$ctl" completion fish)
# Completes as bash-completion would call it; _init_completion is bash-completion's own, so a
# stand-in sets the same variables.
complete_line() {
  bash -c '
    _init_completion() { words=("${COMP_WORDS[@]}"); cword=$COMP_CWORD; cur=${words[cword]}; prev=${words[cword-1]}; }
    _filedir() { :; }
    _known_hosts_real() { :; }
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    _tavrelctl
    printf "%s
" "${COMPREPLY[@]}" | sort | tr "
" " "' _ "$completion" "$@"
}
check "completion: the commands" test "$(complete_line tavrelctl '')" = \
  "add completion delete export help import list modify passwd "
check "completion: list's options after the connection options" \
  test "$(complete_line tavrelctl --port 4180 list --s)" = "--server --shared --sort "
check "completion: --format's values" test "$(complete_line tavrelctl list --format '')" = \
  "csv json table tsv "
check "completion: import's options" test "$(complete_line tavrelctl import f.csv --d)" = \
  "--delete-missing --dry-run "

# Copyright (machine-readable) and changelog of each package.
for pkg in tavreladmin tavrel-server; do
  base="$root/$pkg/usr/share/doc/$pkg"
  check "$pkg copyright is in the machine-readable format" \
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$base/copyright"
  check "$pkg copyright has Files, Copyright and License" \
    bash -c "grep -q '^Files: ' '$base/copyright' && grep -q '^Copyright: ' '$base/copyright' && grep -q '^License: ' '$base/copyright'"
  check "$pkg changelog.Debian.gz opens with version $version-1" \
    bash -c "gzip -dc '$base/changelog.Debian.gz' | head -n1 | grep -q '^tavreladmin ($version-1) '"
done
finish
