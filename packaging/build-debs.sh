#!/usr/bin/env bash
# Builds the Debian packages tavreladmin and tavrel-server:
#   packaging/build-debs.sh [--no-deps] [BUILD_DIR]   (default: build-deb in the source tree)
# installs the build's Debian packages first (scripts/deps.sh) unless --no-deps, configures a
# Release tree installing under /usr with Debian's hardening flags, builds it and runs CPack;
# the .deb files land in BUILD_DIR/packages.
# Reproducible: the same sources give the same .deb files byte for byte, wherever they and the
# build tree lie. SOURCE_DATE_EPOCH (the time the packages' files carry) is the last commit's
# time unless set; the compiler writes paths relative to the trees.
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
deps=1
if [ "${1:-}" = --no-deps ]; then
  deps=0
  shift
fi
build="${1:-$src/build-deb}"
[ "$deps" = 0 ] || "$src/scripts/deps.sh"
mkdir -p "$build"
build="$(cd "$build" && pwd)"

# Outside a git checkout (a source archive), the changelog's date, as dpkg-buildpackage does.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH="$(git -C "$src" log -1 --format=%ct 2>/dev/null || true)"
fi
if [ -z "$SOURCE_DATE_EPOCH" ]; then
  SOURCE_DATE_EPOCH="$(date -d "$(sed -n 's/^ -- .*>  //p' "$src/packaging/debian/changelog.in" | head -n1)" +%s)"
fi
export SOURCE_DATE_EPOCH

# Debian's compiler and linker flags (stack protector, fortify, relro, bindnow, PIE);
# no -g, since the packaged programs are stripped.
flags() { (cd "$src" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"); }
cxxflags="$(flags CPPFLAGS) $(flags CXXFLAGS)"
cxxflags="${cxxflags//-g /}"
# No build paths in the programs (assertion texts, debug paths): sources as ./, the build
# tree's generated files as build/ (the last map that matches wins: the build tree may lie
# in the sources).
cxxflags="$cxxflags -ffile-prefix-map=$src=. -ffile-prefix-map=$build=build"
ldflags="$(flags LDFLAGS)"

generator=()
if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null; then
  generator=(-G Ninja)
fi
cmake -S "$src" -B "$build" "${generator[@]}" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX=/usr \
  -DTAVREL_BUILD_TESTS=OFF -DTAVREL_BUILD_BENCH=OFF -DTAVREL_FUZZ=OFF \
  -DTAVREL_SANITIZE=OFF -DTAVREL_WERROR=OFF \
  -DCMAKE_CXX_FLAGS="$cxxflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON
cmake --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
rm -f "$build"/packages/*.deb
(cd "$build" && cpack -G DEB)
ls "$build"/packages/*.deb
