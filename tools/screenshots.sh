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
# "OK" stands at 56,88 (75 x 25) in the settings window.
eval "$(xwininfo -id "$settings" | awk '/Absolute upper-left X/ {print "sx=" $4} /Absolute upper-left Y/ {print "sy=" $4}')"
xdotool mousemove $((sx + 93)) $((sy + 100)) sleep 0.2 click 1
sleep 0.3

# A short conversation through the companion server on 127.0.0.1:777, if it can be had.
if [ -x build/klient-server ] && [ -z "$(ss -Hltn 'sport = :777' 2>/dev/null)" ]; then
  build/klient-server >/dev/null 2>&1 &
  server=$!
  sleep 0.5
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
  kill "$server"
  echo "docs/conversation.png"
fi
kill "$pid"
echo "docs/client-window.png docs/settings-window.png"
