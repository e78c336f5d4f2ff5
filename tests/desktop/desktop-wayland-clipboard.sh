#!/usr/bin/env bash
# The list's copy on Wayland, read back by another client of the compositor (wl-paste): weston
# on its X11 backend, on a private Xvfb, as the headless compositor has no seat and so no
# clipboard. A peer sends "Привет, мир\r\n", then, once the client has said a byte, "a\0b\tc":
# - Home and Ctrl+C leave exactly "Привет, мир\r\n", Down and Ctrl+C "a␀b\tc";
# - the menu key opens the menu, whose "Копировать всё" leaves "Привет, мир\r\na␀b\tc".
# Keys come from the X server (xdotool), through weston, as a keyboard's; the windows are
# driven over the accessibility bus (AT-SPI) as in desktop-wayland.sh.
# Usage: desktop-wayland-clipboard.sh path/to/klient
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
  cat "$scratch/klient.log" >&2
  exit 1
}
export XDG_RUNTIME_DIR=$scratch/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
xvfb_start 1280x1024
atspi_start
weston --backend=x11-backend.so --socket=wayland-klient --idle-time=0 --width=1024 \
  --height=768 --logger-scopes=log,proto >"$scratch/weston.log" 2>&1 &
started $!
poll 10 test -S "$XDG_RUNTIME_DIR/wayland-klient" || fail "weston did not start: $(cat "$scratch/weston.log")"
export WAYLAND_DISPLAY=wayland-klient

# The peer: the first reply, a byte from the client, the second reply.
cat >"$scratch/peer.sh" <<'PEER'
printf '\317\360\350\342\345\362, \354\350\360\r\n'
head -c 1 >/dev/null
printf 'a\0b\tc'
sleep 60
PEER
port=
for candidate in $(seq $((20000 + $$ % 20000)) $((20100 + $$ % 20000))); do
  socat TCP-LISTEN:$candidate,bind=127.0.0.1,reuseaddr EXEC:"bash $scratch/peer.sh" 2>/dev/null &
  pid=$!
  if poll 2 bash -c "ss -ltn | grep -q '127.0.0.1:$candidate '"; then
    started $pid
    port=$candidate
    break
  fi
  wait $pid 2>/dev/null || true
done
[ -n "$port" ] || fail "no free port for the peer"

QT_QPA_PLATFORM=wayland QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$klient" >"$scratch/klient.log" 2>&1 &
started $!
wait_for 20 showing 'Клиент' || fail "\"Клиент\" did not show: $(cat "$scratch/klient.log")"

press 'Настройка' 23 'Клиент'
wait_for 5 showing 'Настройка' || fail "\"Настройка\" did not open the settings window"
field=$(matching "$(window 23 'Настройка')" 61 'Порт:') || fail "no port field"
at $field org.a11y.atspi.EditableText.SetTextContents "$port" >/dev/null
press OK 23 'Настройка'
press 'Подключиться к серверу' 23 'Клиент'
list=$(matching "$(window 23 'Клиент')" 31 'Полученные сообщения') || fail "no list"
items() {
  at $list org.freedesktop.DBus.Properties.Get org.a11y.atspi.Accessible ChildCount |
    grep -oE '[0-9]+'
}
has_items() { [ "$(items)" = "$1" ]; }
wait_for 10 has_items 1 || fail "the first reply did not arrive"
line=$(matching "$(window 23 'Клиент')" 61 'Сообщение') || fail "no input line"
at $line org.a11y.atspi.EditableText.SetTextContents 1 >/dev/null
press 'Послать сообщение' 23 'Клиент'
wait_for 10 has_items 2 || fail "the second reply did not arrive"
echo "two replies, two items"

# The keyboard reaches the list, which has the focus in the client window, once that window is
# active again: the settings window had it, and so has wl-paste a moment, as a Wayland client
# may read the clipboard only with the keyboard.
xdotool windowfocus --sync "$(xdotool search --class weston | head -1)"
active() { # the client window has the keyboard: its state has ACTIVE (bit 1)
  local state
  state=$(state_of $(window 23 'Клиент'))
  ((state >> 1 & 1))
}
keys() {
  wait_for 20 active || fail "the client window did not get the keyboard back"
  xdotool key "$@"
}
pasted_is() { # the clipboard as wl-paste reads it is exactly printf's $1
  cmp -s <(wl-paste --no-newline 2>/dev/null) <(printf "$1")
}
keys Home ctrl+c
wait_for 5 pasted_is 'Привет, мир\r\n' || fail "Home, Ctrl+C: \"$(wl-paste --no-newline | od -c)\""
echo "Home, Ctrl+C: the first item"
keys Down ctrl+c
wait_for 5 pasted_is 'a␀b\tc' || fail "Down, Ctrl+C: \"$(wl-paste --no-newline | od -c)\""
echo "Down, Ctrl+C: the second item, the zero byte as its symbol"

# The menu key opens the menu (the compositor's log of the protocol, --logger-scopes=proto, tells
# when it has configured the popup); Up reaches its last entry, "Копировать всё", from wherever
# the menu starts, and Return runs it. (A screen reader reads the menu's entries from the events
# it is sent, which the accessibility tests check inside the program.)
popups() { grep -c 'ev xdg_popup@[0-9]*\.configure' "$scratch/weston.log" || true; }
before=$(popups)
keys Menu
popup_shown() { [ "$(popups)" -gt "$before" ]; }
wait_for 5 popup_shown || fail "the menu key opened no menu"
xdotool key Up Return
wait_for 5 pasted_is 'Привет, мир\r\na␀b\tc' || fail "the menu key, \"Копировать всё\": \"$(wl-paste --no-newline | od -c)\""
echo "the menu key, \"Копировать всё\": the stream as it arrived"
