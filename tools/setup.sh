#!/usr/bin/env bash
# Installs what klient needs on Debian 12, then configures and builds it in build/.
# Usage: tools/setup.sh [extra packages...]
set -euo pipefail
cd "$(dirname "$0")/.."

# Liberation Sans fits the captions as designed; Symbola draws the control symbols (␀ ␍ ␊)
# the list shows for control bytes; Qt's Russian catalogue gives the toolkit's own texts;
# rsvg-convert draws the icon's PNG sizes and icotool (icoutils) gathers them into the Windows
# .ico; libxcb asks the window manager for window frames;
# mingw-w64's x86-64 compiler (POSIX threads) cross-builds the Windows program
# (cmake/mingw-w64.cmake).
packages=(build-essential cmake ninja-build qt6-base-dev qt6-base-dev-tools libxcb1-dev
  librsvg2-bin fonts-liberation2 fonts-symbola qt6-translations-l10n g++-mingw-w64-x86-64-posix
  icoutils "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  mkdir -p build
  echo "Installing: ${missing[*]} (log: build/apt.log)"
  if ! { $sudo apt-get update && DEBIAN_FRONTEND=noninteractive \
    $sudo apt-get install -y --no-install-recommends "${missing[@]}"; } >build/apt.log 2>&1; then
    tail -n 30 build/apt.log
    exit 1
  fi
fi

# The plain commands of the README: CMake's default generator for a new build/ (Make, or what
# CMAKE_GENERATOR names), the generator an existing one was made with, the default build type
# (RelWithDebInfo). Short output: the configure log only when it fails, the build's warnings and
# errors only (no progress lines, whichever the generator).
echo "Building in build/ (configure log: build/configure.log)"
mkdir -p build
if ! cmake -S . -B build >build/configure.log 2>&1; then
  cat build/configure.log
  exit 1
fi
cmake --build build --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" 2>&1 |
  { grep --line-buffered -Ev '^\[ *[0-9]+%\] |^\[[0-9]+/[0-9]+\] ' || true; }
