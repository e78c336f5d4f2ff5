#!/usr/bin/env bash
# Remakes the README's screenshots of both windows on a private, bare X server: installs what it
# needs (Xvfb, xdotool, x11-utils, ImageMagick's import, ss) and builds first.
# Usage: tools/screenshots.sh [build/klient]
set -euo pipefail
cd "$(dirname "$0")/.."
klient=${1:-build/klient}
bash tools/setup.sh xvfb xauth xdotool x11-utils imagemagick iproute2 >/dev/null
source tools/xvfb.sh
xvfb_start 1024x768

window() { xwininfo -root -tree | grep -F "\"$1\"" | grep -oE '0x[0-9a-f]+' | head -1 || true; }
viewable() { [ -n "$1" ] && xwininfo -id "$1" | grep -q IsViewable; }
shown() { viewable "$(window "$1")"; }
# The absolute left and top of a window's client area.
corner() { xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}'; }

"$klient" >/dev/null 2>&1 &
started $!
poll 10 shown 'Клиент' || { echo "the client window did not show" >&2; exit 1; }
client=$(window 'Клиент')
sleep 0.5 # the first paint
import -window "$client" docs/client-window.png

# "Настройка" stands at 368,72 (145 x 25) in the client window.
read -r x y <<<"$(corner "$client")"
for _ in 1 2 3; do
  xdotool mousemove $((x + 440)) $((y + 84)) click 1
  poll 2 shown 'Настройка' && break
done
settings=$(window 'Настройка')
sleep 0.3 # the first paint
import -window "$settings" docs/settings-window.png
# "OK" stands at 56,88 (75 x 25) in the settings window.
read -r sx sy <<<"$(corner "$settings")"
xdotool mousemove $((sx + 93)) $((sy + 100)) click 1
poll 5 bash -c "! xwininfo -id $settings | grep -q IsViewable"

# A short conversation through the companion server on 127.0.0.1:777, if it can be had.
if [ -x build/klient-server ] && [ -z "$(ss -Hltn 'sport = :777' 2>/dev/null)" ]; then
  relay_log=$(mktemp)
  build/klient-server >"$relay_log" 2>/dev/null &
  started $!
  listening() { grep -q listening "$relay_log"; }
  poll 5 listening || { echo "the relay did not start" >&2; rm -f "$relay_log"; exit 1; }
  rm -f "$relay_log"
  # "Подключиться к серверу" at 368,8; the input line at 8,296; "Послать сообщение" at 368,40.
  xdotool mousemove $((x + 440)) $((y + 20)) click 1
  sleep 0.3
  for line in "Привет!" "Это klient: всё, что приходит от сервера, появляется здесь." "a<b>c</b>"; do
    xdotool mousemove $((x + 180)) $((y + 306)) click 1 type --delay 60 "$line"
    xdotool mousemove $((x + 440)) $((y + 52)) click 1
    sleep 0.3
  done
  xdotool mousemove $((x + 180)) $((y + 306)) click 1 type --delay 60 "Пока"
  sleep 0.3
  import -window "$client" docs/conversation.png
  echo "docs/conversation.png"
fi
echo "docs/client-window.png docs/settings-window.png"
