#!/usr/bin/env bash
# Runs the README's commands as a newcomer types them, on a fresh clone of SOURCE_DIR (its
# tracked and new files as they are in the working tree), in the order the README shows them,
# inside a network namespace of its own (only loopback; the ports the README names are free
# there), with a home folder and a private X server of its own. How each block is run is said on
# the line above it (tools/readme-blocks.sh): "run" blocks must succeed; "x11 N" blocks must
# open N "Клиент" windows, which are closed with "Выход", and end well; "serve PORT" blocks must
# listen on PORT. Blocks run elsewhere ("ci", "test") or not at all ("skip") are listed with the
# reason. Before any of that: every block says how it is run, and the README names every package
# a script installs and every folder of the tree.
# Exits 77 (skipped) where no network namespace can be made or SOURCE_DIR is no git work tree.
# Usage: tests/tools/readme-commands.sh SOURCE_DIR
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 SOURCE_DIR" >&2; exit 2; }
source_dir=$(cd "$1" && pwd)
git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1 ||
  { echo "SKIP: $source_dir is not a git work tree"; exit 77; }

. "$(dirname "$0")/network-namespace.sh"
in_network_namespace "$0" "$source_dir"

work=$(mktemp -d)
source "$source_dir/tools/xvfb.sh"
# A block that runs in the background runs in a session of its own, stopped whole however the
# test ends.
block_group=""
trap '[ -z "$block_group" ] || kill -KILL -- "-$block_group" 2>/dev/null || true; stop_started; rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# --- the fresh clone ------------------------------------------------------------------------

clone=$work/klient
git clone --quiet --no-hardlinks "$source_dir" "$clone"
# The working tree's own state of every file that is tracked or new (and not ignored).
while IFS= read -r -d '' path; do
  if [ -e "$source_dir/$path" ]; then
    mkdir -p "$clone/$(dirname "$path")"
    cp -p "$source_dir/$path" "$clone/$path"
  else
    rm -f "$clone/$path"
  fi
done < <(git -C "$source_dir" ls-files -z --cached --others --exclude-standard)
cd "$clone"
source tools/readme-blocks.sh
readme_blocks README.md
echo "README.md: ${#readme_line[@]} command blocks, run in $clone"

# --- what the README must say -----------------------------------------------------------------

for i in "${!readme_line[@]}"; do
  read -r -a mode <<<"${readme_mode[i]}"
  case ${mode[0]:-} in
  run) ;;
  x11 | serve) [[ ${mode[1]:-} =~ ^[0-9]+$ ]] || fail "README.md:${readme_line[i]}: '${mode[0]}' needs a number" ;;
  ci) grep -Eq "(readme|readme_ci) ${mode[1]:-?}(\)|$)" tools/run-tests.sh ||
    fail "README.md:${readme_line[i]}: tools/run-tests.sh runs no phase '${mode[1]:-}'" ;;
  test) [ -f "${mode[1]:-?}" ] && grep -q README "${mode[1]}" ||
    fail "README.md:${readme_line[i]}: ${mode[1]:-?} does not read the README" ;;
  skip) [ ${#mode[@]} -gt 1 ] || fail "README.md:${readme_line[i]}: 'skip' without a reason" ;;
  *) fail "README.md:${readme_line[i]}: the block does not say how it is run (<!-- commands: ... -->)" ;;
  esac
done

# Packages: those of every script's set-up (an array "packages=(...)" or the words after
# "tools/setup.sh"), each named in backquotes in the README.
packages=$(git ls-files '*.sh' | xargs awk '
  { sub(/(^|[ \t])#.*$/, "") }
  sub(/\\$/, "") { joined = joined $0 " "; next }
  { $0 = joined $0; joined = "" }
  array { if (sub(/\).*$/, "")) array = 0; print; next }
  /packages=\(/ { sub(/.*packages=\(/, ""); if (!sub(/\).*$/, "")) array = 1; print; next }
  /tools\/setup\.sh/ { sub(/.*tools\/setup\.sh"?/, ""); sub(/[>|&;].*$/, ""); print }' |
  tr -s ' \t' '\n' | grep -E '^[a-z0-9][a-z0-9.+-]+$' | sort -u)
[ -n "$packages" ] || fail "found no packages in the scripts"
for package in $packages; do
  grep -qF "\`$package\`" README.md || fail "README.md does not name the package $package"
done
echo "packages named: $(wc -w <<<"$packages")"

# Folders: every folder of the tree down to three levels (the seed folders of tests/fuzz/corpus/,
# one per fuzz target, are the fourth), each with a line in the folder map, where a line names a
# folder inside the one above it by its indentation (two spaces a level).
folder_map=""
path=()
while IFS= read -r line; do
  [[ $line =~ ^(\ *)([A-Za-z0-9._-]+/)(\ |$) ]] && [ ${#BASH_REMATCH[1]} -lt 20 ] || continue
  level=$((${#BASH_REMATCH[1]} / 2))
  path=("${path[@]:0:level}" "${BASH_REMATCH[2]}")
  folder_map+=$(printf '%s' "${path[@]}")$'\n'
done < <(awk '/^## Folder map/ { on = 1 } on && /^```/ { if (inside) exit; inside = 1; next } inside' README.md)
folders=$(git ls-files | awk -F/ '{ p = ""; for (i = 1; i < NF && i <= 3; i++) { p = p $i "/"; print p } }' |
  sort -u)
for folder in $folders; do
  grep -qxF "$folder" <<<"$folder_map" || fail "the README's folder map does not name $folder"
done
echo "folders named: $(wc -w <<<"$folders")"
[ "$failures" -eq 0 ] || exit 1

# --- the blocks, in order --------------------------------------------------------------------

export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime
# A desktop's UTF-8 locale, whatever the caller's: the windows are found by their Russian titles.
export LC_ALL=C.UTF-8
unset LANGUAGE
mkdir -p "$HOME" -m 700 "$XDG_RUNTIME_DIR"
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
xvfb_start 1280x1024 # as a desktop would be; every block sees it

klient_windows() { timeout 10 xdotool search --onlyvisible --name '^Клиент$' 2>/dev/null || true; }
count() { klient_windows | grep -c . || true; }
ended() { ! kill -0 "$1" 2>/dev/null; }
# "Выход" stands at 368,104 (145 x 25) in the client area; a click before the window takes input
# is lost, so it is repeated. The window goes, and the program that showed it ends.
close_window() {
  local id=$1 pid x y
  pid=$(timeout 10 xdotool getwindowpid "$id" 2>/dev/null || true)
  for _ in $(seq 10); do
    read -r x y <<<"$(xwininfo -id "$id" 2>/dev/null |
      awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4} END {print x, y}')"
    [ -n "$x" ] || break
    xdotool mousemove $((x + 440)) $((y + 116)) click 1
    poll 1 bash -c "! xwininfo -id $id 2>/dev/null | grep -q IsViewable" && break
  done
  ! xwininfo -id "$id" 2>/dev/null | grep -q IsViewable || return 1
  [ -z "$pid" ] || poll 10 ended "$pid"
}
# The block's own process group: what it left running is stopped, and named.
stop_group() {
  local group=$1 left
  left=$(ps -o comm= -s "$group" 2>/dev/null | sort -u | tr '\n' ' ' || true)
  [ -z "$left" ] || echo "   still running, now stopped: $left"
  kill -TERM -- "-$group" 2>/dev/null || true
  poll 5 bash -c "! ps -s $group >/dev/null 2>&1" || kill -KILL -- "-$group" 2>/dev/null || true
  block_group=""
}

run_block() { # run_block LINE MODE... ; the block's text in $text
  local line=$1 kind=$2 arg=${3:-} pid status=0 since="" start=$SECONDS
  shift
  echo "== README.md:$line ($*)"
  printf '%s' "$text" | sed 's/^/   $ /'
  case $kind in
  run)
    timeout 1500 bash -euo pipefail -c "$text" </dev/null || status=$?
    [ "$status" -eq 0 ] || fail "README.md:$line: the block ended with $status"
    ;;
  x11)
    setsid bash -euo pipefail -c "$text" </dev/null &
    pid=$! block_group=$!
    # Until the windows show: a block that builds first takes minutes.
    for _ in $(seq 7500); do
      [ "$(count)" -ge "$arg" ] && break
      if ended "$pid"; then
        since=${since:-$SECONDS}
        [ $((SECONDS - since)) -lt 20 ] || break
      fi
      sleep 0.2
    done
    if [ "$(count)" -lt "$arg" ]; then
      fail "README.md:$line: $(count) \"Клиент\" windows showed, not $arg"
    else
      echo "   $arg \"Клиент\" window(s) shown after $((SECONDS - start)) s; closing them with \"Выход\""
    fi
    for _ in $(seq 10); do
      id=$(klient_windows | head -1)
      [ -n "$id" ] || break
      close_window "$id" || { fail "README.md:$line: \"Выход\" did not close a window and end its program"; break; }
    done
    poll 60 ended "$pid" || fail "README.md:$line: the block did not end once its windows were closed"
    wait "$pid" || status=$?
    [ "$status" -eq 0 ] || fail "README.md:$line: the block ended with $status"
    stop_group "$pid"
    ;;
  serve)
    setsid bash -euo pipefail -c "$text" </dev/null &
    pid=$! block_group=$!
    if poll 30 bash -c "[ -n \"\$(ss -Hltn 'sport = :$arg')\" ]"; then
      echo "   listening on port $arg"
    else
      fail "README.md:$line: nothing listens on port $arg"
    fi
    stop_group "$pid"
    wait "$pid" 2>/dev/null || true
    ;;
  ci) echo "   run by tools/run-tests.sh, phase $arg" ;;
  test) echo "   run by $arg" ;;
  skip) echo "   not run: ${*:2}" ;;
  esac
}

for i in "${!readme_line[@]}"; do
  text=${readme_text[i]}
  read -r -a mode <<<"${readme_mode[i]}"
  began=$SECONDS
  run_block "${readme_line[i]}" "${mode[@]}"
  [ $((SECONDS - began)) -eq 0 ] || echo "   took $((SECONDS - began)) s"
done
[ "$failures" -eq 0 ] || { echo "$failures block(s) failed" >&2; exit 1; }
echo "the README's commands work as written"
