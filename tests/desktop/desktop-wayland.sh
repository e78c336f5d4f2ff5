#!/usr/bin/env bash
# The real program on Wayland, under a headless weston, read and driven through the
# accessibility bus as a screen reader does (AT-SPI over a private session bus, with gdbus):
# - the client window "Клиент" shows;
# - "Настройка" pressed twice leaves the settings window shown;
# - a port the conversion refuses, applied with "OK", shows the error box; its "OK" closes it
#   and the settings window stays shown.
# The headless compositor has no seat, so no window is ever active there.
# Usage: desktop-wayland.sh path/to/klient
set -euo pipefail
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND" >&2' ERR
klient=$1
source "$(dirname "$0")/../../tools/xvfb.sh"
source "$(dirname "$0")/../../tools/session-bus.sh"
source "$(dirname "$0")/atspi.sh"
scratch=$(mktemp -d)
trap 'stop_started; rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
export XDG_RUNTIME_DIR=$scratch/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset DISPLAY
atspi_start
weston --backend=headless-backend.so --socket=wayland-klient --idle-time=0 --width=1280 \
  --height=1024 >"$scratch/weston.log" 2>&1 &
started $!
poll 10 test -S "$XDG_RUNTIME_DIR/wayland-klient" || fail "weston did not start: $(cat "$scratch/weston.log")"
QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=wayland-klient QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
  "$klient" >"$scratch/klient.log" 2>&1 &
started $!

wait_for 20 showing 'Клиент' || fail "\"Клиент\" did not show: $(cat "$scratch/klient.log")"
echo "the client window shows"
press 'Настройка' 23 'Клиент'
wait_for 5 showing 'Настройка' || fail "\"Настройка\" did not open the settings window"
press 'Настройка' 23 'Клиент'
wait_for 5 showing 'Настройка' || fail "a second \"Настройка\" left the settings window hidden"
sleep 0.5
showing 'Настройка' || fail "after a second \"Настройка\" the settings window went"
echo "the settings window after \"Настройка\" twice: shown"

# A port the conversion refuses: its box ("klient", the program's title) shows; its "OK"
# closes it, and the settings window stays.
port=$(matching "$(window 23 'Настройка')" 61 'Порт:') || fail "no port field"
at $port org.a11y.atspi.EditableText.SetTextContents x >/dev/null
press OK 23 'Настройка'
box_shows() { window 2 klient >/dev/null; }
box_gone() { ! box_shows; }
wait_for 5 box_shows || fail "the port's error box did not show"
echo "the port's error box shows"
press OK 2 klient
wait_for 5 box_gone || fail "\"OK\" did not close the error box"
showing 'Настройка' || fail "the settings window did not stay"
echo "the error box closed, the settings window still shown"
