#!/usr/bin/env bash
# Checks what klient installs and packages: installs BUILD_DIR into a temporary prefix, validates
# the desktop entry and the AppStream metainfo there, then makes the Debian package and checks
# what it holds and what it depends on.
# Usage: packaging/check-package.sh BUILD_DIR
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

programs=(klient)
[ -x "$build/klient-server" ] && programs+=(klient-server)
files=(share/applications/klient.desktop
       share/icons/hicolor/scalable/apps/klient.svg
       share/metainfo/io.github.klient.metainfo.xml)
for size in 16 24 32 48 64 128 256; do
  files+=("share/icons/hicolor/${size}x${size}/apps/klient.png")
done

echo "== cmake --install into $work/prefix"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
for p in "${programs[@]}"; do
  [ -x "$work/prefix/bin/$p" ] || fail "bin/$p not installed"
  ! readelf -d "$work/prefix/bin/$p" | grep -q RUNPATH || fail "bin/$p has a run path"
done
for f in "${files[@]}"; do
  [ -s "$work/prefix/$f" ] || fail "$f not installed"
done
for size in 16 24 32 48 64 128 256; do
  file "$work/prefix/share/icons/hicolor/${size}x${size}/apps/klient.png" |
    grep -q "PNG image data, $size x $size" || fail "the ${size}x${size} icon is not $size px"
done
desktop-file-validate "$work/prefix/share/applications/klient.desktop"
appstreamcli validate --no-net "$work/prefix/share/metainfo/io.github.klient.metainfo.xml"

echo "== cpack -G DEB"
if ! (cd "$build" && cpack -G DEB -B "$work/deb" >"$work/cpack.log" 2>&1); then
  cat "$work/cpack.log"
  fail "cpack"
fi
debs=("$work"/deb/klient_*.deb)
[ -f "${debs[0]}" ] || fail "no klient_*.deb made"
deb=${debs[0]}
echo "made $(basename "$deb")"

contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for f in "${programs[@]/#/bin/}" "${files[@]}"; do
  grep -qx "./usr/$f" <<<"$contents" || fail "the package lacks ./usr/$f"
done

[ "$(dpkg-deb -f "$deb" Package)" = klient ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Section)" = net ] || fail "section"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for d in libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libxcb1 fonts-liberation2 \
  fonts-symbola qt6-translations-l10n; do
  grep -Eq "(^|, )$d( |,|$)" <<<"$depends" || fail "Depends lacks $d"
done
echo "package contents OK"
