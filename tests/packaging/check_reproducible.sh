#!/usr/bin/env bash
# packaging.reproducible: the packages built a second time from the same sources, copied to
# another folder (other path, other file times) and built in another tree, are the same
# .deb files byte for byte as packaging.build's. The sources are the checkout's files as
# they are (committed or not), with the same SOURCE_DATE_EPOCH as the first build.
source "$(dirname "$0")/lib.sh"
for tool in git tar cmp dpkg-deb; do need_tool "$tool"; done
unset ASAN_OPTIONS UBSAN_OPTIONS

epoch="${SOURCE_DATE_EPOCH:-$(git -C "$src_dir" log -1 --format=%ct 2>/dev/null || true)}"
if [ -z "$epoch" ]; then
  echo "SKIPPED: not a git checkout and no SOURCE_DATE_EPOCH: the first build's time is unknown"
  exit 77
fi

again="$work/again"
copy="$again/a-copy-of-the-sources"
rm -rf "$again"
mkdir -p "$copy"
# Tracked and untracked files that are not ignored, as they are now; their times are new.
(cd "$src_dir" && git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' f; do [ -f "$f" ] && printf '%s\0' "$f"; done |
  tar --null -T - -cf -) | tar -C "$copy" -xmf -

if ! SOURCE_DATE_EPOCH="$epoch" "$copy/packaging/build-debs.sh" --no-deps "$again/build-tree" \
    >"$again/build.log" 2>&1; then
  tail -n 40 "$again/build.log" >&2
  fail "the second build failed (log: $again/build.log)"
  finish
fi

for pkg in tavreladmin tavrel-server; do
  first="$(deb_of "$pkg")"
  second="$(ls "$again/build-tree/packages/${pkg}_${version}-1_"*.deb 2>/dev/null)"
  if [ -z "$second" ]; then
    fail "the second build made no $pkg package"
    continue
  fi
  if cmp -s "$first" "$second"; then
    pass "$pkg: both builds give the same .deb ($(sha256sum "$first" | cut -c1-16)…)"
    continue
  fi
  fail "$pkg: the two builds differ"
  # Where: the members of the two archives, then the files that differ.
  for n in 1 2; do
    d="$again/unpacked-$n"
    mkdir -p "$d"
    deb="$first"; [ "$n" = 2 ] && deb="$second"
    dpkg-deb -R "$deb" "$d/$pkg"
    dpkg-deb --fsys-tarfile "$deb" | tar -tv --full-time >"$d/$pkg.list"
  done
  diff "$again/unpacked-1/$pkg.list" "$again/unpacked-2/$pkg.list" | head -n 20 >&2
  diff -rq "$again/unpacked-1/$pkg" "$again/unpacked-2/$pkg" | head -n 20 >&2
done
# The second tree is only for this comparison.
if [ "$failures" -eq 0 ]; then rm -rf "$again"; fi
finish
