#!/usr/bin/env bash
# The real program, build-bench/klient, measured from outside as a user meets it, on a private
# bare X server (no window manager), each figure against its baseline in the same run, the
# contenders alternating, medians with their spread:
# - a flood from a loopback server, the memory idle 8 s before each run ("cold"): the server's
#   accept to the client's close, against nc receiving to /dev/null; the port is set in
#   "Настройка" and the connection made with "Подключиться к серверу", by pointer and keyboard;
#   every byte is then read back from the list through the accessibility bus, as a screen reader
#   would, after the timing (the bus is not there while the flood runs, so the program keeps its
#   accessibility off);
# - start-up, exec to the window mapped and to its first pixels, and the resident memory once
#   settled, against a bare Qt window with the same widgets (bench-startup-bare --stay);
# - with a long line pasted into the input line (xclip, Ctrl+V), a click on "Настройка" to that
#   window mapped, against the same click with the line empty.
# Prints one table; figures are reported, not judged: the exit code is non-zero only if
# something did not run or bytes were lost.
# Usage: bench/outside/run-outside.sh [--short]   (--short: small sizes, one run, no idle waits)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${KLIENT_BENCH_BUILD:-$root/build-bench}"
short=0
for arg in "$@"; do
  case "$arg" in
    --short) short=1 ;;
    *) echo "usage: $0 [--short]" >&2; exit 2 ;;
  esac
done
if [ $short -eq 1 ]; then
  runs=1 startup_runs=1 flood=$((64 << 20)) line=$((1 << 20)) idle_s=0 settle_ms=300
else
  runs=5 startup_runs=10 flood=$((1 << 30)) line=$((8 << 20)) idle_s=8 settle_ms=1000
fi

# The X server and its tools, XTest for the probe's clicks, a session bus and the accessibility
# bus launcher for reading the list back, nc for the baseline.
bash "$root/tools/setup.sh" xvfb xauth xdotool x11-utils xclip libxcb-xtest0-dev dbus-daemon \
  dbus-bin at-spi2-core netcat-openbsd >&2
# KLIENT_BENCH_BUILD: a configured tree to reuse, as for bench/run-benchmarks.sh, its cache left
# as it is.
if [ -z "${KLIENT_BENCH_BUILD:-}" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKLIENT_BENCH=ON >/dev/null
fi
cmake --build "$build" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" \
  --target klient bench-startup-bare bench-outside-probe >/dev/null
klient="$build/klient"
bare="$build/bench/bench-startup-bare"
probe="$build/bench/bench-outside-probe"

note() { echo "$*" >&2; }
failed=0
scratch=$(mktemp -d)
# The programs' own messages, kept for a look after the run.
logs="$build/outside-logs"
rm -rf "$logs"
mkdir -p "$logs"
source "$root/tools/xvfb.sh"
source "$root/tools/session-bus.sh"
trap 'stop_started; rm -rf "$scratch"' EXIT
export XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
xvfb_start 1280x1024
# A session bus of our own: the program looks there for an accessibility bus.
session_bus_start "$scratch"

# --- helpers ------------------------------------------------------------------------------

value() { sed -n "s/^$1=//p" "$2" | tail -1; } # value KEY FILE
rss() { awk '/^VmRSS:/ {print $2 * 1024}' "/proc/$1/status"; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# Waits until the process has used no CPU for 300 ms (at most 30 s).
quiet() {
  local before after
  before=$(cpu_ticks "$1")
  for _ in $(seq 100); do
    sleep 0.3
    after=$(cpu_ticks "$1")
    [ "$after" = "$before" ] && return 0
    before=$after
  done
  return 1
}
ended() { ! kill -0 "$1" 2>/dev/null; }
grown() { [ $(($(rss "$1") - $2)) -ge "$3" ]; } # grown PID RSS-BEFORE BYTES
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
hidden() { ! viewable "$1"; }
# The client area's left and top of window $1.
origin() { xwininfo -id "$1" | awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4} END {print x, y}'; }
shown() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1; }
click() { xdotool mousemove "$1" "$2" click 1; }
median() { sort -g | awk '{v[NR]=$1} END {if (NR) print (NR % 2 ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2)}'; }
spread() { sort -g | awk 'NR==1 {lo=$1} {hi=$1} END {if (NR) printf "%g..%g over %d runs", lo, hi, NR}'; }
idle() { [ "$idle_s" -eq 0 ] || sleep "$idle_s"; }

# Starts the client, waits for its window and leaves its pid in $kpid and the window's
# client-area origin in $kx $ky (no window manager: the client area is the window).
start_klient() {
  "$klient" >/dev/null 2>>"$logs/klient.log" &
  kpid=$!
  started "$kpid"
  poll 10 shown 'Клиент' >/dev/null || { note "the client window did not show"; return 1; }
  read -r kx ky <<<"$(origin "$(shown 'Клиент')")"
}
# "Выход" ends it; a click before the window takes input is lost, so it is repeated.
quit_klient() {
  for _ in $(seq 10); do
    click $((kx + 440)) $((ky + 116))
    poll 1 ended "$kpid" && break
  done
  if ! ended "$kpid"; then
    note "  \"Выход\" did not end the client"
    kill "$kpid"
    return 1
  fi
  wait "$kpid" 2>/dev/null || { note "  the client ended with an error"; return 1; }
}
# "Настройка", its port field, the port typed over what it held, "OK".
set_port() {
  local settings sx sy
  for _ in 1 2 3 4 5; do # the first click may come before the window takes input
    click $((kx + 440)) $((ky + 84))
    poll 2 shown 'Настройка' >/dev/null && break
  done
  shown 'Настройка' >/dev/null || { note "  \"Настройка\" did not open"; return 1; }
  settings=$(shown 'Настройка')
  read -r sx sy <<<"$(origin "$settings")"
  click $((sx + 116)) $((sy + 18))
  xdotool key ctrl+a
  xdotool type "$1"
  click $((sx + 93)) $((sy + 100))
  poll 5 hidden "$settings" || { note "  \"OK\" did not close \"Настройка\""; return 1; }
}
# The accessibility bus appears: the program's bridge joins it and the probe reads through it.
# It goes again (with the registry it started) before the next program starts, so that one
# runs with accessibility off as a user's would without a screen reader.
a11y_on() { a11y_bus_start; }
a11y_off() { # a11y_off REGISTRY_PID
  kill "$a11y_pid" 2>/dev/null || true
  wait "$a11y_pid" 2>/dev/null || true
  [ -z "${1:-}" ] || [ "$1" -le 0 ] || kill "$1" 2>/dev/null || true
}
# What a run that went wrong left behind goes before the next run starts.
clean_up() {
  local pid
  for pid in "${kpid:-}" "${serve_pid:-}" "${a11y_pid:-}"; do
    if [ -z "$pid" ] || ended "$pid"; then continue; fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  kpid="" serve_pid="" a11y_pid=""
}
# The flood server, serving one client; leaves its output file in $served and its port in $port.
serve() {
  served="$scratch/served"
  "$probe" serve --bytes "$flood" >"$served" 2>>"$logs/probe.log" &
  serve_pid=$!
  started "$serve_pid"
  poll 5 grep -q '^port=' "$served" || { note "  the flood server did not start"; return 1; }
  port=$(value port "$served")
}
server_done() {
  wait "$serve_pid" 2>/dev/null && [ "$(value orderly "$served")" = 1 ] &&
    [ "$(value sent "$served")" = "$flood" ]
}

# --- the flood ------------------------------------------------------------------------------

memory=$([ "$idle_s" -gt 0 ] && echo cold || echo warm)
size=$([ "$flood" -ge $((1 << 30)) ] && echo "$((flood >> 30)) GiB" || echo "$((flood >> 20)) MiB")
note "klient from outside: $runs run(s), flood $size ($memory: memory idle ${idle_s} s before each)"
flood_klient() {
  local before after code
  serve || return 1
  start_klient || return 1
  set_port "$port" || return 1
  idle
  before=$(rss "$kpid")
  click $((kx + 440)) $((ky + 20))
  # The server times it; the client closes once it has read the server's close.
  if ! server_done; then
    note "  flood run $1, klient: the server saw no orderly close after all bytes"
    return 1
  fi
  quiet "$kpid" || true
  after=$(rss "$kpid")
  k_s+=("$(value seconds "$served")")
  k_pb+=("$(awk -v a="$after" -v b="$before" -v n="$flood" 'BEGIN {print (a - b) / n}')")
  a11y_on
  code=0
  "$probe" list --bus "$DBUS_SESSION_BUS_ADDRESS" --bytes "$flood" >"$scratch/list" \
    2>>"$logs/probe.log" || code=$?
  a11y_off "$(value registry_pid "$scratch/list")"
  note "  flood run $1 ($memory), klient: $(value seconds "$served") s, resident $before -> $after B" \
    "($(awk -v a="$after" -v b="$before" -v n="$flood" 'BEGIN {printf "%.3f", (a - b) / n}') B/B);" \
    "read back: $(value items "$scratch/list") items, $(value chars "$scratch/list") characters," \
    "$(value distinct_bytes "$scratch/list") byte values, verified=$(value verified "$scratch/list")" \
    "($(value read_s "$scratch/list") s)"
  if [ "$code" -ne 0 ]; then
    note "  flood run $1, klient: the list does not hold the bytes sent (see $logs/probe.log)"
    lost=1
  fi
  quit_klient
}
flood_nc() {
  serve || return 1
  idle
  nc 127.0.0.1 "$port" </dev/null >/dev/null
  if ! server_done; then
    note "  flood run $1, nc: the server saw no orderly close after all bytes"
    return 1
  fi
  n_s+=("$(value seconds "$served")")
  note "  flood run $1 ($memory), nc: $(value seconds "$served") s"
}
k_s=() k_pb=() n_s=() lost=0
for ((run = 1; run <= runs; run++)); do
  for contender in $([ $((run % 2)) = 1 ] && echo "klient nc" || echo "nc klient"); do
    "flood_$contender" "$run" || failed=1
    clean_up
  done
done
[ "$lost" -eq 0 ] || failed=1

# --- start-up -------------------------------------------------------------------------------

start_up() { # start_up OUTPUT PROGRAM [ARG...]
  local out=$1
  shift
  "$probe" start --title 'Клиент' --settle-ms "$settle_ms" -- "$@" >"$out" 2>>"$logs/probe.log"
}
k_map=() k_pix=() k_rss=() b_map=() b_pix=() b_rss=()
# One unmeasured start each first, so neither pays alone for a cold file cache.
start_up "$scratch/start" "$klient" || failed=1
start_up "$scratch/start" "$bare" --stay || failed=1
for ((run = 1; run <= startup_runs; run++)); do
  for contender in $([ $((run % 2)) = 1 ] && echo "klient bare" || echo "bare klient"); do
    if [ "$contender" = klient ]; then
      start_up "$scratch/start" "$klient" || { failed=1; continue; }
      k_map+=("$(value mapped_ms "$scratch/start")") k_pix+=("$(value painted_ms "$scratch/start")")
      k_rss+=("$(value idle_rss "$scratch/start")")
    else
      start_up "$scratch/start" "$bare" --stay || { failed=1; continue; }
      b_map+=("$(value mapped_ms "$scratch/start")") b_pix+=("$(value painted_ms "$scratch/start")")
      b_rss+=("$(value idle_rss "$scratch/start")")
    fi
    note "  start-up run $run, $contender: mapped $(value mapped_ms "$scratch/start") ms," \
      "first pixels $(value painted_ms "$scratch/start") ms, idle $(value idle_rss "$scratch/start") B"
  done
done

# --- "Настройка" with a long line -----------------------------------------------------------

text="$scratch/line"
yes 'abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ' | tr -d '\n' |
  head -c "$line" >"$text" || true
settings_run() { # settings_run RUN pasted|empty
  local grown="" chars="" code=0 registry
  start_klient || return 1
  if [ "$2" = pasted ]; then
    local before xclip
    before=$(rss "$kpid")
    # xclip serves the clipboard in the foreground until it is ended; the program asks for the
    # text once it owns the selection.
    xclip -quiet -selection clipboard -i "$text" >/dev/null 2>&1 &
    xclip=$!
    started "$xclip"
    poll 10 xclip -o -selection clipboard -t TARGETS >/dev/null 2>&1 ||
      { note "  xclip did not take the clipboard"; return 1; }
    # A click before the window takes input is lost (and Ctrl+V with it, in the list): the
    # text is in once the program holds its two bytes a character more.
    for _ in 1 2 3; do
      click $((kx + 184)) $((ky + 306))
      xdotool key ctrl+v
      poll 10 grown "$kpid" "$before" $((2 * line)) && break
    done
    quiet "$kpid" || true
    kill "$xclip" 2>/dev/null || true
    wait "$xclip" 2>/dev/null || true
    grown=$(($(rss "$kpid") - before))
  else
    click $((kx + 184)) $((ky + 306))
    quiet "$kpid" || true
  fi
  "$probe" click --x $((kx + 440)) --y $((ky + 84)) --title 'Настройка' >"$scratch/click" \
    2>>"$logs/probe.log" || code=$?
  if [ "$2" = pasted ]; then
    # What the line holds, read after the timing through the accessibility bus.
    a11y_on
    "$probe" text --bus "$DBUS_SESSION_BUS_ADDRESS" >"$scratch/text" 2>>"$logs/probe.log" ||
      code=1
    registry=$(value registry_pid "$scratch/text")
    a11y_off "$registry"
    chars=$(value chars "$scratch/text")
    [ "$chars" = "$line" ] || { note "  the input line holds ${chars:-?} characters, not $line"; code=1; }
  fi
  quit_klient || code=1
  [ "$code" -eq 0 ] || return 1
  if [ "$2" = pasted ]; then
    s_pasted+=("$(value mapped_ms "$scratch/click")")
  else
    s_empty+=("$(value mapped_ms "$scratch/click")")
  fi
  note "  \"Настройка\" run $1, line $2: click -> mapped $(value mapped_ms "$scratch/click") ms" \
    "${chars:+(the line: $chars characters, resident +$grown B)}"
}
s_pasted=() s_empty=()
for ((run = 1; run <= runs; run++)); do
  for contender in $([ $((run % 2)) = 1 ] && echo "pasted empty" || echo "empty pasted"); do
    settings_run "$run" "$contender" || failed=1
    clean_up
  done
done

# --- the table --------------------------------------------------------------------------------

rows=()
# row METRIC KLIENT BASELINE RATIO GOAL MET
row() {
  local IFS='|'
  rows+=("$*")
}
# compare METRIC UNIT KLIENT-VALUES BASELINE-VALUES BASELINE-NAME GOAL-RATIO, over arrays named
compare() {
  local metric=$1 unit=$2 name=$5 goal=$6 k b ratio met
  local -n kv=$3 bv=$4
  if [ ${#kv[@]} -eq 0 ] || [ ${#bv[@]} -eq 0 ]; then
    row "$metric" n/a n/a n/a "<= $goal" n/a
    return
  fi
  k=$(printf '%s\n' "${kv[@]}" | median)
  b=$(printf '%s\n' "${bv[@]}" | median)
  ratio=$(awk -v k="$k" -v b="$b" 'BEGIN {printf "%.2f", k / b}')
  met=$(awk -v r="$ratio" -v g="$goal" 'BEGIN {print (r <= g ? "yes" : "NO")}')
  note "  $metric: klient $(printf '%s\n' "${kv[@]}" | spread), $name $(printf '%s\n' "${bv[@]}" | spread)"
  row "$metric" "$(printf "%.${unit}f" "$k")" "$name $(printf "%.${unit}f" "$b")" "$ratio" "<= $goal" "$met"
}
k_mib=() b_mib=()
for v in "${k_rss[@]}"; do k_mib+=("$(awk -v v="$v" 'BEGIN {print v / 1048576}')"); done
for v in "${b_rss[@]}"; do b_mib+=("$(awk -v v="$v" 'BEGIN {print v / 1048576}')"); done

# No slower than nc, which keeps nothing.
compare "flood $size, $memory, accept -> close (s)" 3 k_s n_s "nc" 1.00
if [ ${#k_pb[@]} -gt 0 ]; then
  pb=$(printf '%s\n' "${k_pb[@]}" | median)
  note "  resident bytes per received byte: $(printf '%s\n' "${k_pb[@]}" | spread)"
  row "flood ($memory): resident bytes per received byte" "$(printf %.3f "$pb")" "1.000 (the bytes)" \
    "$(printf %.2f "$pb")" "<= 1.10" "$(awk -v v="$pb" 'BEGIN {print (v <= 1.1 ? "yes" : "NO")}')"
fi
compare "start-up: exec -> window mapped (ms)" 1 k_map b_map "bare Qt" 1.20
compare "start-up: exec -> first pixels (ms)" 1 k_pix b_pix "bare Qt" 1.20
compare "idle resident memory (MiB)" 1 k_mib b_mib "bare Qt" 1.05
if [ ${#s_pasted[@]} -gt 0 ]; then
  p=$(printf '%s\n' "${s_pasted[@]}" | median)
  e=$(printf '%s\n' "${s_empty[@]:-0}" | median)
  note "  \"Настройка\": pasted $(printf '%s\n' "${s_pasted[@]}" | spread), empty $(printf '%s\n' "${s_empty[@]:-0}" | spread)"
  row "\"Настройка\" opens, $((line >> 20)) MiB line pasted: click -> mapped (ms)" "$(printf %.1f "$p")" \
    "empty line $(printf %.1f "$e")" "$(awk -v p="$p" -v e="$e" 'BEGIN {printf "%.2f", p / e}')" "<= 500 ms" \
    "$(awk -v v="$p" 'BEGIN {print (v <= 500 ? "yes" : "NO")}')"
fi

# Columns padded by characters, not bytes.
export LC_ALL=C.UTF-8
widths=(0 0 0 0 0 0)
header="metric|klient|baseline|ratio|goal|met"
for r in "$header" "${rows[@]}"; do
  IFS='|' read -r -a cells <<<"$r"
  for i in 0 1 2 3 4 5; do
    [ ${#cells[i]} -le "${widths[i]}" ] || widths[i]=${#cells[i]}
  done
done
print_row() {
  local line="" i cell
  IFS='|' read -r -a cells <<<"$1"
  for i in 0 1 2 3 4 5; do
    cell=${cells[i]}
    [ "$i" -eq 0 ] || line+=" | "
    line+="$cell$(printf '%*s' $((widths[i] - ${#cell})) '')"
  done
  echo "${line%"${line##*[! ]}"}"
}
print_row "$header"
rule=""
for i in 0 1 2 3 4 5; do
  [ "$i" -eq 0 ] || rule+="-+-"
  rule+=$(printf '%*s' "${widths[i]}" '' | tr ' ' -)
done
echo "$rule"
for r in "${rows[@]}"; do print_row "$r"; done
[ "$failed" -eq 0 ] || note "something did not run, or bytes were lost (logs: see above)"
exit "$failed"
