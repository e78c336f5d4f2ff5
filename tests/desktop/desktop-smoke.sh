#!/usr/bin/env bash
# Starts klient on a bare X server (no window manager), checks that it maps exactly one window,
# "Клиент", of 519 x 322 at the centre of the screen, then clicks "Выход" and expects exit code 0.
# Usage: desktop-smoke.sh path/to/klient [screenshot.png]
set -euo pipefail
klient=$1
shot=${2:-}
display=":$((RANDOM % 400 + 100))"
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
export DISPLAY=$display
unset QT_QPA_PLATFORM
for _ in $(seq 50); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done

"$klient" >/dev/null 2>&1 &
pid=$!
viewable=""
for _ in $(seq 100); do
  viewable=$(xwininfo -root -tree | grep -oE '^ +0x[0-9a-f]+' | while read -r id; do
    xwininfo -id "$id" | grep -q 'IsViewable' && xwininfo -id "$id" | head -2 | tail -1
  done || true)
  [ -n "$viewable" ] && break
  sleep 0.1
done
count=$(printf '%s\n' "$viewable" | grep -c 'Window id' || true)
echo "viewable windows: $count"
printf '%s\n' "$viewable"
[ "$count" -eq 1 ] || { echo "expected exactly one viewable window"; exit 1; }
printf '%s' "$viewable" | grep -q '"Клиент"' || { echo "the window is not \"Клиент\""; exit 1; }

id=$(printf '%s' "$viewable" | grep -oE '0x[0-9a-f]+' | head -1)
geometry=$(xwininfo -id "$id")
width=$(awk '/Width:/ {print $2}' <<<"$geometry")
height=$(awk '/Height:/ {print $2}' <<<"$geometry")
left=$(awk '/Absolute upper-left X:/ {print $4}' <<<"$geometry")
top=$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$geometry")
echo "geometry: ${width}x${height}+${left}+${top}"
[ "$width" = 519 ] && [ "$height" = 322 ] || { echo "expected 519x322"; exit 1; }
[ "$left" = $(((1280 - 519) / 2)) ] && [ "$top" = $(((1024 - 322) / 2)) ] || { echo "not centred"; exit 1; }

sleep 0.3 # let the first paint land
if [ -n "$shot" ]; then
  import -window "$id" "$shot"
  echo "screenshot: $shot"
fi

# "Выход" stands at 368,104 (145 x 25) in the client area.
for _ in 1 2 3; do
  xdotool mousemove $((left + 440)) $((top + 116)) sleep 0.2 click 1
  for _ in $(seq 20); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null || break
done
set +e
wait "$pid"
rc=$?
set -e
echo "exit code: $rc"
[ "$rc" -eq 0 ]
