#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, when missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  # clang: the server's thread-safety analysis (preset tsa) and the fuzz targets.
  clang
  # libxkbcommon-dev: Qt's CMake files look for it at every configure.
  qt6-base-dev libgl-dev libxkbcommon-dev
  libsqlite3-dev libsodium-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-ipafont-gothic xvfb
  dpkg-dev lintian desktop-file-utils appstream man-db systemd git
  # The Windows build: MinGW-w64 cross compiler, GoogleTest's sources, Wine headless, wixl.
  g++-mingw-w64-x86-64-posix mingw-w64-tools googletest
  wine wine64 xvfb wixl msitools
  # The MSIs' finishing touches through libmsi from the system's Python; Authenticode
  # signatures and the throw-away certificate of their test.
  python3-gi gir1.2-libmsi-1.0 osslsigncode openssl
  # The accessibility bus test: a D-Bus session, the accessibility bus and its registry,
  # read as a screen reader reads them (tests/gui/a11y_bus).
  dbus dbus-daemon at-spi2-core python3-dbus python3-pyatspi gir1.2-atspi-2.0
  # The wire recording and comparison of the Windows end-to-end run (tests/e2e/wire_*.py).
  python3
  # tavrelctl's completion scripts, tried in the shells they are for.
  bash-completion zsh fish
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "deps: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo_cmd=(sudo)
fi
echo "deps: installing ${missing[*]}"
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
