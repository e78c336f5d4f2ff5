#!/usr/bin/env bash
# Start-up of the real program under xfwm4, which answers a request for a window's frame at
# once, against fluxbox, which lists the request but never answers it: each on a private X
# server, the runs alternating, exec to the client window managed and shown. Prints both medians
# and their ratio; fails only when fluxbox takes more than twice as long (a program that waits
# for the answer took four times as long), a bound loose enough for a busy machine.
# Usage: desktop-startup.sh path/to/klient [RUNS]
set -euo pipefail
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND" >&2' ERR
klient=$1
runs=${2:-7}
here=$(dirname "$0")
source "$here/../../tools/xvfb.sh"
source "$here/wm-checks.sh"
trap 'stop_started; remove_wm_homes' EXIT
declare -A display
for wm in xfwm4 fluxbox; do
  xvfb_start 1280x1024
  start_wm "$wm"
  display[$wm]=$DISPLAY
done

# Milliseconds from exec to the client window managed by the window manager and shown.
startup_ms() {
  local start pid id=""
  start=$(date +%s%N)
  "$klient" >/dev/null 2>&1 &
  pid=$!
  started $pid
  # The window the window manager lists last is the newest; it must be this program's.
  for _ in $(seq 20000); do
    id=$(xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -oE '0x[0-9a-f]+' | tail -1) || true
    [ -n "$id" ] && viewable "$id" &&
      [ "$(xprop -id "$id" _NET_WM_PID 2>/dev/null | grep -oE '[0-9]+$')" = "$pid" ] && break
    id=""
  done
  [ -n "$id" ] || fail "no window under $wm"
  echo $((($(date +%s%N) - start) / 1000000))
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}
median() { tr ' ' '\n' | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

declare -A times
for run in $(seq "$runs"); do
  for wm in xfwm4 fluxbox; do
    DISPLAY=${display[$wm]} times[$wm]+="$(DISPLAY=${display[$wm]} startup_ms) "
  done
done
xfwm4=$(median <<<"${times[xfwm4]}")
fluxbox=$(median <<<"${times[fluxbox]}")
echo "start-up, median of $runs runs: xfwm4 $xfwm4 ms (${times[xfwm4]% }), fluxbox $fluxbox ms (${times[fluxbox]% })"
echo "fluxbox / xfwm4: $(awk -v f="$fluxbox" -v x="$xfwm4" 'BEGIN {printf "%.2f", f / x}')"
[ "$fluxbox" -le $((2 * xfwm4)) ] || fail "start-up under fluxbox is more than twice that under xfwm4"
