#!/usr/bin/env bash
# Checks what klient installs and packages: installs BUILD_DIR into a temporary prefix, validates
# the desktop entry and the AppStream metainfo there, then makes the Debian package and checks
# what it holds, what it depends on, its control fields, the hardening of its programs, its
# systemd units, and that lintian finds no error and no warning in it.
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

# Debian's own files, the manual pages, the relay's units.
for f in ./usr/share/doc/klient/copyright ./usr/share/doc/klient/changelog.gz \
  ./usr/share/man/man1/klient.1.gz ./usr/share/man/man1/klient-server.1.gz \
  ./lib/systemd/system/klient-server.socket ./lib/systemd/system/klient-server.service; do
  grep -qx "$f" <<<"$contents" || fail "the package lacks $f"
done

maintainer=$(dpkg-deb -f "$deb" Maintainer)
echo "Maintainer: $maintainer"
grep -Eq '^[^<>]+ <[^@<> ]+@[^@<> ]+\.[a-z]+>$' <<<"$maintainer" || fail "Maintainer is not 'Name <address>'"
grep -Eqi 'seed|example|placeholder|todo' <<<"$maintainer" && fail "Maintainer is a placeholder"
[ -n "$(dpkg-deb -f "$deb" Homepage)" ] || fail "no Homepage"

# One version everywhere: the package, its changelog's latest entry, the metainfo's release.
version=$(dpkg-deb -f "$deb" Version)
unpacked="$work/unpacked"
dpkg-deb -x "$deb" "$unpacked"
changelog_version=$(zcat "$unpacked/usr/share/doc/klient/changelog.gz" | sed -n '1s/^klient (\([^)]*\)).*/\1/p')
[ "$changelog_version" = "$version" ] || fail "changelog is at '$changelog_version', the package at $version"
grep -q "<release version=\"$version\"" "$unpacked/usr/share/metainfo/io.github.klient.metainfo.xml" ||
  fail "the metainfo has no release $version"

# Hardening: position-independent, relocations read-only and bound at start, stack protector.
# (Each listing is taken whole before it is searched: grep -q stopping early would break the pipe.)
for p in "${programs[@]}"; do
  binary="$unpacked/usr/bin/$p"
  header=$(readelf -hW "$binary") segments=$(readelf -lW "$binary")
  dynamic=$(readelf -dW "$binary") symbols=$(readelf -sW --dyn-syms "$binary")
  grep -q 'Type: *DYN' <<<"$header" || fail "$p is not position-independent"
  grep -q GNU_RELRO <<<"$segments" || fail "$p has no RELRO segment"
  grep -Eq 'BIND_NOW|FLAGS.*NOW' <<<"$dynamic" || fail "$p is not linked with -z now"
  grep -q __stack_chk_fail <<<"$symbols" || fail "$p has no stack protector"
done

# The units as systemd reads them; copies aimed at the unpacked program and manual page, since
# the package is not installed here.
if command -v systemd-analyze >/dev/null; then
  mkdir "$work/units"
  for unit in klient-server.socket klient-server.service; do
    sed "s|^ExecStart=/usr/bin/|ExecStart=$unpacked/usr/bin/|" \
      "$unpacked/lib/systemd/system/$unit" >"$work/units/$unit"
  done
  # It only warns of unknown settings: any word from it is a failure.
  verify=$(MANPATH="$unpacked/usr/share/man" systemd-analyze verify \
    "$work"/units/klient-server.{socket,service} 2>&1) || true
  [ -z "$verify" ] || { echo "$verify"; fail "systemd-analyze verify"; }
fi

# What a Debian maintainer would see: no E: and no W: line.
if command -v lintian >/dev/null; then
  lintian_log="$work/lintian.log"
  lintian --no-tag-display-limit "$deb" >"$lintian_log" 2>&1 || true
  grep -E '^[EW]: ' "$lintian_log" && fail "lintian"
  echo "lintian: no errors, no warnings ($(grep -c '^[IPN]: ' "$lintian_log" || true) notes)"
else
  fail "lintian is not installed"
fi
echo "package contents OK"
