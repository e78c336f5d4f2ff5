#!/usr/bin/env bash
# Remakes the README's screenshots of both windows on a private, bare X server.
# Needs xvfb, xdotool, x11-utils and imagemagick. Usage: tools/screenshots.sh [build/klient]
set -euo pipefail
cd "$(dirname "$0")/.."
klient=${1:-build/klient}
display=":$((RANDOM % 400 + 500))"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
export DISPLAY=$display
unset QT_QPA_PLATFORM
for _ in $(seq 50); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done

window() { xwininfo -root -tree | grep -F "\"$1\"" | grep -oE '0x[0-9a-f]+' | head -1; }
"$klient" >/dev/null 2>&1 &
pid=$!
for _ in $(seq 100); do [ -n "$(window 'Клиент')" ] && break; sleep 0.1; done
client=$(window 'Клиент')
sleep 0.5
import -window "$client" docs/client-window.png

# "Настройка" stands at 368,72 (145 x 25) in the client window.
eval "$(xwininfo -id "$client" | awk '/Absolute upper-left X/ {print "x=" $4} /Absolute upper-left Y/ {print "y=" $4}')"
for _ in 1 2 3; do
  xdotool mousemove $((x + 440)) $((y + 84)) sleep 0.2 click 1
  sleep 0.5
  settings=$(window 'Настройка')
  [ -n "$settings" ] && xwininfo -id "$settings" | grep -q IsViewable && break
done
import -window "$settings" docs/settings-window.png
kill "$pid"
echo "docs/client-window.png docs/settings-window.png"
