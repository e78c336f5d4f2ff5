#!/usr/bin/env bash
# The real program under one window manager on a private X server of 1280 x 1024, at one scale
# (QT_SCALE_FACTOR, as a desktop set to 200 % sets it), driven as a user drives it (XTest clicks
# and keys, the window manager's own minimise, activate and close requests, as a taskbar sends
# them):
# - the client window's outer frame stands centred within 1 px, and the program has one taskbar
#   entry; the focus starts on the list (five Tabs and Enter open the settings window);
# - a click on "Настройка" with the settings window open leaves it shown and active (a window
#   manager may take the hide and show in a row as a toggle); minimised, it comes back shown and
#   active with "Настройка" (where the window manager minimises windows: i3 does not);
# - with the settings window open, and with the error box of a refused port open, the program
#   still has one taskbar entry, and each stands centred; at scale 2 the error box's icon is
#   drawn at that scale, not scaled up (a screenshot, through imagemagick); a minimised box
#   comes back when the client window is activated through its taskbar entry;
# - after the two boxes of a refused connection, the client window's close box ends the program
#   with exit code 0.
# It runs in a network namespace of its own (only loopback up), on an X server of its own.
# Usage: desktop-wm.sh WINDOW_MANAGER SCALE path/to/klient
set -euo pipefail
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND" >&2' ERR
# In a network namespace of its own, with only loopback up.
. "$(dirname "$0")/../tools/network-namespace.sh"
in_network_namespace "$0" "$@"
wm=$1
scale=$2
klient=$3
here=$(dirname "$0")
source "$here/../../tools/xvfb.sh"
source "$here/wm-checks.sh"
# What the program says on standard error, shown when a check fails.
errors=$(mktemp)
trap 'stop_started; remove_wm_homes; rm -f "$errors"' EXIT
screen_width=1280
screen_height=1024
xvfb_start ${screen_width}x${screen_height}
start_wm "$wm"
echo "window manager: $wm, scale $scale"

QT_SCALE_FACTOR=$scale "$klient" >/dev/null 2>>"$errors" &
pid=$!
started $pid
poll 10 named_shown_active 'Клиент' ||
  fail "\"Клиент\" is not shown active: managed $(managed | tr '\n' ' '), active $(active)," \
    "$(for w in $(managed); do xprop -id "$w" WM_NAME WM_CLASS _NET_WM_PID; done | tr '\n' ' ')"
client=$(named 'Клиент')
expect_centred "$client" "the client window"
expect_one_entry $pid "the client window"

# A click on "Настройка" (368, 72, 145 x 25 in the client area, in the form's own pixels).
press_settings() {
  local x y
  read -r x y _ <<<"$(geometry "$client")"
  xdotool mousemove "$(awk -v o="$x" -v s="$scale" 'BEGIN {printf "%d", o + 440 * s}')" \
    "$(awk -v o="$y" -v s="$scale" 'BEGIN {printf "%d", o + 84 * s}')" click 1
}
# The focus starts on the list; five Tabs bring it to "Настройка" (tab order 5).
xdotool key --delay 20 Tab Tab Tab Tab Tab Return
poll 5 named_shown_active 'Настройка' ||
  fail "five Tabs and Enter did not open the settings window: the focus did not start on the list"
settings=$(named 'Настройка')
expect_centred "$settings" "the settings window"
expect_one_entry $pid "the settings window open"

press_settings
poll 5 shown_active "$settings" || fail "a second \"Настройка\" left the settings window $(state "$settings"), not shown and active"
stays shown_active "$settings" || fail "after a second \"Настройка\" the settings window went: $(state "$settings")"
echo "settings window after a second \"Настройка\": shown and active"
expect_one_entry $pid "the settings window open again"

# Minimised (as its title bar's button asks, where the window manager offers one), the settings
# window comes back shown and active with "Настройка".
if minimises "$settings" settings; then
  bring_back_client
  # The click lands once the client window takes input: it is active again.
  poll 5 shown_active "$client" || activate_from_taskbar "$client"
  poll 5 shown_active "$client" || fail "the client window is not active with the settings window minimised"
  press_settings
  poll 5 shown_active "$settings" ||
    fail "\"Настройка\" did not bring the minimised settings window back: $(state "$settings")"
  echo "the minimised settings window: back and active with \"Настройка\""
fi

# A port the conversion refuses ("OK" is three Tabs from the port field, which has the focus).
xdotool key ctrl+a type x
xdotool key --delay 20 Tab Tab Tab Return
poll 10 named_shown_active klient || fail "the port's error box did not show"
box=$(named klient)
expect_centred "$box" "the error box"
expect_one_entry $pid "the error box open"
if [ "$scale" = 2 ]; then
  # Drawn at twice the size, the icon's red disc loses detail when halved and doubled again; a
  # picture of the 100 % size scaled up has little to lose (0.055 for Qt's own error icon,
  # against 0.088 for one drawn at 64 px).
  shot=$(mktemp -d)
  poll 2 sh -c "import -window $box '$shot/box.png' 2>/dev/null"
  disc=$(convert "$shot/box.png" -fx 'r > 0.55 && g < 0.35 && b < 0.35' -format '%@' info:)
  convert "$shot/box.png" -crop "$disc" +repage "$shot/disc.png"
  convert "$shot/disc.png" -filter Triangle -resize 50% -resize 200% "$shot/again.png"
  # compare's exit code says whether the pictures differ; they do.
  loss=$({ compare -metric RMSE "$shot/disc.png" "$shot/again.png" null: 2>&1 || true; } |
    grep -oE '\([0-9.]+\)' | tr -d '()')
  rm -rf "$shot"
  echo "the error box's icon: red disc $disc, detail lost when halved and doubled: $loss"
  awk -v l="$loss" 'BEGIN {exit !(l > 0.075)}' || fail "the error box's icon is a blurry upscale"
fi
# Minimised, the box (modal, no taskbar entry of its own) comes back when the user activates
# the client window through its taskbar entry.
if minimises "$box" box; then
  activate_from_taskbar "$client"
  poll 5 shown_active "$box" || fail "activating the client window did not bring the minimised box back: $(state "$box")"
  echo "the minimised box: back and active when the client window is activated"
fi
xdotool key Return
poll 5 hidden "$box" || fail "Enter did not close the error box"
# Which window the window manager activates then is its own choice (xfwm4 takes the client
# window); the settings window stays shown.
poll 5 shown "$settings" || fail "the settings window did not stay open: $(state "$settings")"

# Port 1 on the loopback, where nothing listens: "OK" applies it, and "Подключиться к серверу"
# (two Shift+Tabs back from "Настройка", which keeps the focus) is refused with two boxes.
activate_from_taskbar "$settings"
poll 5 shown_active "$settings" || fail "the settings window is not active again"
xdotool key --delay 20 shift+Tab shift+Tab shift+Tab ctrl+a type 1
xdotool key --delay 20 Tab Tab Tab Return
poll 5 hidden "$settings" || fail "\"OK\" did not hide the settings window"
poll 5 shown_active "$client" || fail "the client window is not active after \"OK\""
xdotool key --delay 20 shift+Tab shift+Tab Return
for what in "the message box" "the error box"; do
  poll 10 named_shown_active klient || fail "$what of the refused connection did not show"
  box=$(named klient)
  expect_one_entry $pid "$what open"
  xdotool key Return
  poll 5 hidden "$box" || fail "Enter did not close $what"
done

# The close box of the client window, as the window manager's close request: the program ends
# with exit code 0.
poll 5 shown_active "$client" || fail "the client window is not active after the boxes"
wmctrl -i -c "$client"
expect_exit_zero "$pid" "the close box"
