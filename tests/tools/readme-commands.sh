#!/usr/bin/env bash
# Runs the commands of README.md and of its docs/ pages as a newcomer types them, on a fresh
# clone of SOURCE_DIR (its tracked and new files as they are in the working tree), page after page
# in the order README.md links them and each page's blocks in order, inside a network namespace
# of its own (only loopback; the ports the pages name are free there), with a home folder and a
# private X server of its own. How each block is run is said on the line above it
# (tools/readme-blocks.sh): "run" blocks must succeed; "x11 N" blocks must open N "Клиент"
# windows, which are closed with "Выход", and end well; "serve PORT" blocks must listen on PORT.
# Blocks run elsewhere ("ci", "test") or not at all ("skip") are listed with the reason. Before
# any of that, readme-checks.sh checks what the pages must say on the clone.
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
readme_blocks $(readme_pages)
echo "$(readme_pages | paste -sd ' '): ${#readme_line[@]} command blocks, run in $clone"

# --- what the pages must say (readme-checks.sh) ----------------------------------------------

bash tests/tools/readme-checks.sh . || exit 1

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

run_block() { # run_block PAGE:LINE MODE... ; the block's text in $text
  local line=$1 kind=$2 arg=${3:-} pid status=0 since="" start=$SECONDS
  shift
  echo "== $line ($*)"
  printf '%s' "$text" | sed 's/^/   $ /'
  case $kind in
  run)
    timeout 1500 bash -euo pipefail -c "$text" </dev/null || status=$?
    [ "$status" -eq 0 ] || fail "$line: the block ended with $status"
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
      fail "$line: $(count) \"Клиент\" windows showed, not $arg"
    else
      echo "   $arg \"Клиент\" window(s) shown after $((SECONDS - start)) s; closing them with \"Выход\""
    fi
    for _ in $(seq 10); do
      id=$(klient_windows | head -1)
      [ -n "$id" ] || break
      close_window "$id" || { fail "$line: \"Выход\" did not close a window and end its program"; break; }
    done
    poll 60 ended "$pid" || fail "$line: the block did not end once its windows were closed"
    wait "$pid" || status=$?
    [ "$status" -eq 0 ] || fail "$line: the block ended with $status"
    stop_group "$pid"
    ;;
  serve)
    setsid bash -euo pipefail -c "$text" </dev/null &
    pid=$! block_group=$!
    if poll 30 bash -c "[ -n \"\$(ss -Hltn 'sport = :$arg')\" ]"; then
      echo "   listening on port $arg"
    else
      fail "$line: nothing listens on port $arg"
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
  run_block "${readme_file[i]}:${readme_line[i]}" "${mode[@]}"
  [ $((SECONDS - began)) -eq 0 ] || echo "   took $((SECONDS - began)) s"
done
[ "$failures" -eq 0 ] || { echo "$failures block(s) failed" >&2; exit 1; }
echo "the pages' commands work as written"
