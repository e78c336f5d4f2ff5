#!/usr/bin/env bash
# Checks what README.md and its docs/ pages must say, against the tree of SOURCE_DIR (its tracked
# and new files): every docs/ page is linked from README.md and every link of a page leads to a
# file; every command block says how it is run (tools/readme-blocks.sh), and a block run
# elsewhere names a phase tools/run-tests.sh runs or a test that reads the pages; the one package
# table names every package a script installs, with exactly the scripts that install it; the one
# folder map names every folder of the tree down to three levels, and no folder that is not there.
# Exits 77 (skipped) where SOURCE_DIR is no git work tree.
# Usage: tests/tools/readme-checks.sh SOURCE_DIR
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 SOURCE_DIR" >&2; exit 2; }
cd "$1"
git rev-parse --is-inside-work-tree >/dev/null 2>&1 || { echo "SKIP: $1 is not a git work tree"; exit 77; }
source tools/readme-blocks.sh
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
files() { git ls-files --cached --others --exclude-standard "$@" | while IFS= read -r f; do [ ! -e "$f" ] || echo "$f"; done; }

# --- the pages and their links ------------------------------------------------------------------

mapfile -t pages < <(readme_pages)
for page in $(files 'docs/*.md'); do
  printf '%s\n' "${pages[@]}" | grep -qxF "$page" || fail "README.md links no $page"
done
for page in "${pages[@]}"; do
  # A link's target, without a fragment; addresses of other sites are not followed.
  while IFS= read -r target; do
    [ -e "$(dirname "$page")/$target" ] || fail "$page links $target, which is not there"
  done < <(grep -oE '\]\([^)[:space:]]+\)' "$page" | sed -E 's/^\]\(//; s/\)$//; s/#.*$//' |
    { grep -vE '^([a-z]+:|$)' || true; } | sort -u)
done
echo "pages: ${pages[*]}"

# --- the command blocks -------------------------------------------------------------------------

readme_blocks "${pages[@]}"
for i in "${!readme_line[@]}"; do
  where=${readme_file[i]}:${readme_line[i]}
  read -r -a mode <<<"${readme_mode[i]}"
  case ${mode[0]:-} in
  run) ;;
  x11 | serve) [[ ${mode[1]:-} =~ ^[0-9]+$ ]] || fail "$where: '${mode[0]}' needs a number" ;;
  ci) grep -qF "\${ci[${mode[1]:-?}]}" tools/run-tests.sh ||
    fail "$where: tools/run-tests.sh runs no phase '${mode[1]:-}'" ;;
  test) [ -f "${mode[1]:-?}" ] && grep -q 'readme_blocks \$(readme_pages)' "${mode[1]}" ||
    fail "$where: ${mode[1]:-?} does not read the pages' blocks" ;;
  skip) [ ${#mode[@]} -gt 1 ] || fail "$where: 'skip' without a reason" ;;
  *) fail "$where: the block does not say how it is run (<!-- commands: ... -->)" ;;
  esac
done
echo "command blocks: ${#readme_line[@]}"

# --- the package table --------------------------------------------------------------------------

# What each script installs, as "script package" lines: an array "packages=(...)" or the words
# after "tools/setup.sh".
installs=$(files '*.sh' | xargs awk '
  FNR == 1 { joined = ""; array = 0 }
  { sub(/(^|[ \t])#.*$/, "") }
  sub(/\\$/, "") { joined = joined $0 " "; next }
  { $0 = joined $0; joined = "" }
  array { if (sub(/\).*$/, "")) array = 0; words(); next }
  /packages=\(/ { sub(/.*packages=\(/, ""); if (!sub(/\).*$/, "")) array = 1; words(); next }
  /tools\/setup\.sh/ { sub(/.*tools\/setup\.sh"?/, ""); sub(/[>|&;].*$/, ""); words() }
  function words(  n, w, i) {
    n = split($0, w, /[ \t]+/)
    for (i = 1; i <= n; i++) if (w[i] ~ /^[a-z0-9][a-z0-9.+-]+$/) print FILENAME, w[i]
  }' | sort -u)
[ -n "$installs" ] || fail "found no packages in the scripts"
# The table "| Package | What for | Installed by |", as "script package" lines from its rows.
header='| Package | What for | Installed by |'
table_pages=$(grep -lxF "$header" "${pages[@]}" || true)
if [ "$(wc -w <<<"$table_pages")" -ne 1 ]; then
  fail "not one page holds the package table ('$header'): $(echo ${table_pages:-none})"
else
  table=$(awk -v header="$header" -F'|' '
    $0 == header { on = 1; getline; next }
    on && !/^\|/ { exit }
    on {
      package = $2; gsub(/[ `]/, "", package)
      n = split($4, by, /,/)
      for (i = 1; i <= n; i++) { gsub(/[ `]/, "", by[i]); print by[i], package }
    }' "$table_pages" | sort -u)
  while read -r script package; do
    grep -qxF "$script $package" <<<"$table" ||
      fail "$table_pages: the package table does not say that $script installs $package"
  done <<<"$installs"
  while read -r script package; do
    grep -qxF "$script $package" <<<"$installs" ||
      fail "$table_pages: the package table says $script installs $package; it does not"
  done <<<"$table"
  echo "packages named in $table_pages: $(cut -d' ' -f2 <<<"$installs" | sort -u | wc -l)"
fi

# --- the folder map -----------------------------------------------------------------------------

# Every folder of the tree down to three levels (the seed folders of tests/fuzz/corpus/, one per
# fuzz target, are the fourth), each with a line in the folder map, the block after the one
# heading "Folder map", where a line names a folder inside the one above it by its indentation
# (two spaces a level).
map_pages=$(grep -lE '^#+ Folder map$' "${pages[@]}" || true)
if [ "$(wc -w <<<"$map_pages")" -ne 1 ]; then
  fail "not one page holds a heading 'Folder map': $(echo ${map_pages:-none})"
else
  folder_map=""
  path=()
  while IFS= read -r line; do
    [[ $line =~ ^(\ *)([A-Za-z0-9._-]+/)(\ |$) ]] && [ ${#BASH_REMATCH[1]} -lt 20 ] || continue
    level=$((${#BASH_REMATCH[1]} / 2))
    path=("${path[@]:0:level}" "${BASH_REMATCH[2]}")
    folder_map+=$(printf '%s' "${path[@]}")$'\n'
  done < <(awk '/^#+ Folder map$/ { on = 1 } on && /^```/ { if (inside) exit; inside = 1; next } inside' "$map_pages")
  all_folders=$(files | awk -F/ '{ p = ""; for (i = 1; i < NF; i++) { p = p $i "/"; print p } }' | sort -u)
  folders=$(awk -F/ 'NF <= 4' <<<"$all_folders")
  for folder in $folders; do
    grep -qxF "$folder" <<<"$folder_map" || fail "$map_pages: the folder map does not name $folder"
  done
  for folder in $folder_map; do
    grep -qxF "$folder" <<<"$all_folders" || fail "$map_pages: the folder map names $folder, which is not there"
  done
  echo "folders named in $map_pages: $(wc -w <<<"$folders")"
fi
[ "$failures" -eq 0 ] || { echo "$failures fault(s) in what the pages say" >&2; exit 1; }
echo "the pages say what they must"
