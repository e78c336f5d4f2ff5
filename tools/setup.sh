#!/usr/bin/env bash
# Installs what klient needs on Debian 12, then configures and builds it in build/.
# Usage: tools/setup.sh [extra packages...]
set -euo pipefail
cd "$(dirname "$0")/.."

# Liberation Sans fits the captions as designed; Symbola draws the control symbols (␀ ␍ ␊)
# the list shows for control bytes. mingw-w64's x86-64 compiler (POSIX threads) cross-builds the
# Windows program (cmake/mingw-w64.cmake).
packages=(build-essential cmake ninja-build qt6-base-dev qt6-base-dev-tools fonts-liberation2
  fonts-symbola g++-mingw-w64-x86-64-posix "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --parallel
