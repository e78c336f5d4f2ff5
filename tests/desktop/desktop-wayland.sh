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
scratch=$(mktemp -d)
trap 'stop_started; rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
export XDG_RUNTIME_DIR=$scratch/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset DISPLAY
session_bus_start "$scratch" || fail "no session bus"
a11y_bus_start
weston --backend=headless-backend.so --socket=wayland-klient --idle-time=0 --width=1280 \
  --height=1024 >"$scratch/weston.log" 2>&1 &
started $!
poll 10 test -S "$XDG_RUNTIME_DIR/wayland-klient" || fail "weston did not start: $(cat "$scratch/weston.log")"
a11y_address() {
  gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.a11y.Bus.GetAddress 2>/dev/null | grep -oE "'[^']+'" | tr -d "'"
}
poll 10 a11y_address >/dev/null || fail "no accessibility bus"
a11y=$(a11y_address)

QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=wayland-klient QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
  "$klient" >"$scratch/klient.log" 2>&1 &
started $!

at() { # at SERVICE PATH INTERFACE.METHOD ARGS...: one call on the accessibility bus
  local service=$1 path=$2 method=$3
  shift 3
  gdbus call --address "$a11y" --dest "$service" --object-path "$path" --method "$method" "$@"
}
children() {
  at "$1" "$2" org.a11y.atspi.Accessible.GetChildren |
    grep -oE "\('[^']+', (objectpath )?'[^']+'\)" | sed -E "s/\('([^']+)', (objectpath )?'([^']+)'\)/\1 \3/"
}
name() {
  at "$1" "$2" org.freedesktop.DBus.Properties.Get org.a11y.atspi.Accessible Name |
    sed -E "s/^\(<'(.*)'>,\)$/\1/"
}
role() { at "$1" "$2" org.a11y.atspi.Accessible.GetRole | grep -oE '[0-9]+,' | tr -d ,; }
# The first object below "$1" (SERVICE PATH; its children only when $4 is "children") of role
# $2 named $3, breadth first, as "SERVICE PATH".
matching() {
  [ -n "$1" ] || return 1
  local queue=("$1") item service path
  while [ ${#queue[@]} -gt 0 ]; do
    item=${queue[0]}
    queue=("${queue[@]:1}")
    while read -r service path; do
      [ -n "$service" ] || continue
      [ "${4:-}" = children ] || queue+=("$service $path")
      if [ "$(role "$service" "$path")" = "$2" ] && [ "$(name "$service" "$path")" = "$3" ]; then
        echo "$service $path"
        return 0
      fi
    done < <(children $item 2>/dev/null)
  done
  return 1
}
# The program's application object, once it has joined the bus.
app() { children org.a11y.atspi.Registry /org/a11y/atspi/accessible/root 2>/dev/null | head -1 | grep .; }
# A window of the program: role 23 (frame) for a form, 2 (alert) for a box.
window() { matching "$(app)" "$1" "$2" children; }
showing() { # the form captioned $1 is shown: its state has SHOWING (bit 25) and VISIBLE (bit 30)
  local object state
  object=$(window 23 "$1") || return 1
  state=$(at $object org.a11y.atspi.Accessible.GetState | grep -oE 'uint32 [0-9]+' | head -1 | cut -d' ' -f2)
  (((state >> 25) & 1 && (state >> 30) & 1))
}
press() { # presses the button named $1 of the window $2 (role) captioned $3
  local object
  object=$(matching "$(window "$2" "$3")" 43 "$1") || fail "no button \"$1\" in \"$3\""
  at $object org.a11y.atspi.Action.DoAction 0 >/dev/null
}
# Each check over the bus takes a while: waits are bounded by time, not by a number of tries.
wait_for() {
  local until=$((SECONDS + $1))
  shift
  until "$@"; do
    [ $SECONDS -lt $until ] || return 1
    sleep 0.1
  done
}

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
