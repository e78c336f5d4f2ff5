#!/usr/bin/env bash
# Checks the Windows build: klient.exe is a GUI-subsystem program that imports only DLLs that
# Windows ships and carries the program's icon at every size, and the zip that CPack makes holds it
# with the licence and the README, and every file the README and its pages link to.
# Usage: check-package.sh BUILD_DIR OBJDUMP ZIP_NAME
set -euo pipefail
build=$1
objdump=$2
zip=$3
fail() { echo "FAIL: $*" >&2; exit 1; }

headers=$("$objdump" -p "$build/klient.exe")
grep -q "^Subsystem.*(Windows GUI)" <<<"$headers" || fail "klient.exe is not a GUI program"
# The system's own DLLs; msvcrt.dll is the C run-time that every Windows ships.
allowed='^(kernel32|user32|gdi32|ws2_32|wsock32|comctl32|advapi32|shell32|ole32|msvcrt)\.dll$'
imports=$(sed -n 's/^\s*DLL Name: //p' <<<"$headers" | tr 'A-Z' 'a-z')
[ -n "$imports" ] || fail "no imports found"
while read -r dll; do
  grep -Eq "$allowed" <<<"$dll" || fail "klient.exe imports $dll, which Windows does not ship"
done <<<"$imports"
echo "imports: $(tr '\n' ' ' <<<"$imports")"

# The icon the forms' window class loads: MAINICON, with every size drawn from the SVG.
rm -f "$build/icons/MAINICON.ico"
wrestool -x --type=14 --name=MAINICON -o "$build/icons/MAINICON.ico" "$build/klient.exe"
[ -s "$build/icons/MAINICON.ico" ] || fail "klient.exe has no icon MAINICON"
sizes=$(icotool -l "$build/icons/MAINICON.ico" |
  sed -n 's/.*--width=\([0-9]*\).*/\1/p' | tr '\n' ' ')
[ "$sizes" = "16 24 32 48 64 128 256 " ] || fail "MAINICON holds the sizes: $sizes"
echo "MAINICON: $sizes"

cd "$build"
rm -f "$zip"
cpack -G ZIP >/dev/null
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
(cd "$unpacked" && cmake -E tar xf "$build/$zip")
for file in klient.exe LICENSE README.md; do
  [ -f "$unpacked/$file" ] || fail "the zip has no $file"
done
# Every relative link of every page in the zip, an image's included, names a file in the zip.
links=0
while IFS= read -r page; do
  dir=$(dirname "$page")
  while IFS= read -r target; do
    [ -f "$unpacked/$dir/$target" ] || fail "$page links to $target, which the zip lacks"
    links=$((links + 1))
  done < <(grep -o '](\([^)#]*\))' "$unpacked/$page" | sed 's/^](//; s/)$//' | grep -v '://' | sort -u)
done < <(cd "$unpacked" && find . -name '*.md' | sed 's|^\./||')
[ "$links" -gt 0 ] || fail "no links found in the zip's pages"
echo "$zip: $(cd "$unpacked" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ')($links links)"
