#!/usr/bin/env bash
# packaging.build: builds both packages in a Release tree of its own (reused between runs)
# and unpacks each into a scratch folder of its own for the other packaging tests.
source "$(dirname "$0")/lib.sh"
for tool in cmake cpack dpkg-deb dpkg-shlibdeps dpkg-buildflags; do need_tool "$tool"; done

mkdir -p "$work"
# The test run's sanitizer settings are not the Release tree's business.
unset ASAN_OPTIONS UBSAN_OPTIONS
if ! "$src_dir/packaging/build-debs.sh" --no-deps "$build" >"$work/build.log" 2>&1; then
  tail -n 60 "$work/build.log" >&2
  echo "FAIL: packaging/build-debs.sh failed (log: $work/build.log)" >&2
  exit 1
fi

mapfile -t debs < <(ls "$build"/packages/*.deb)
check "two packages were built (${debs[*]##*/})" test "${#debs[@]}" -eq 2
rm -rf "$root"
for pkg in tavreladmin tavrel-server; do
  deb="$(deb_of "$pkg")"
  if [ -z "$deb" ]; then
    fail "no ${pkg}_${version}-1_*.deb in $build/packages"
    continue
  fi
  mkdir -p "$root/$pkg"
  check "$pkg unpacks" dpkg-deb -x "$deb" "$root/$pkg"
  dpkg-deb -e "$deb" "$root/$pkg.control"
done
finish
