#!/usr/bin/env bash
# The real program under one window manager on a private X server of 1280 x 1024, at one scale
# (QT_SCALE_FACTOR, as a desktop set to 200 % sets it), clicked as a user clicks (XTest):
# - the client window's outer frame stands centred within 1 px, and the program has one taskbar
#   entry;
# - a click on "Настройка" opens the settings window, a second click leaves it shown and active
#   (a window manager may take the hide and show in a row as a toggle);
# - with the settings window open, and with the error box of a refused port open, the program
#   still has one taskbar entry, and each stands centred; at scale 2 the error box's icon is
#   drawn at that scale, not scaled up (a screenshot, through imagemagick).
# Usage: desktop-wm.sh WINDOW_MANAGER SCALE path/to/klient
set -euo pipefail
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND" >&2' ERR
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

# A click on "Настройка" (368, 72, 145 x 25 in the client area, in the form's own pixels). One
# that lands before the window takes input is lost: the first is repeated until the window shows.
press_settings() {
  local x y
  read -r x y _ <<<"$(geometry "$client")"
  xdotool mousemove "$(awk -v o="$x" -v s="$scale" 'BEGIN {printf "%d", o + 440 * s}')" \
    "$(awk -v o="$y" -v s="$scale" 'BEGIN {printf "%d", o + 84 * s}')" click 1
}
for _ in $(seq 10); do
  press_settings
  poll 1 named_shown_active 'Настройка' && break
done
poll 5 named_shown_active 'Настройка' || fail "a click on \"Настройка\" did not open the settings window"
settings=$(named 'Настройка')
expect_centred "$settings" "the settings window"
expect_one_entry $pid "the settings window open"

press_settings
poll 5 shown_active "$settings" || fail "a second click on \"Настройка\" left the settings window $(state "$settings"), not shown and active"
stays shown_active "$settings" || fail "after a second click on \"Настройка\" the settings window went: $(state "$settings")"
echo "settings window after a second click on \"Настройка\": shown and active"
expect_one_entry $pid "the settings window open again"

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
xdotool key Return
poll 5 hidden "$box" || fail "Enter did not close the error box"
# Which window the window manager activates then is its own choice (xfwm4 takes the client
# window); the settings window stays shown.
poll 5 shown "$settings" || fail "the settings window did not stay open: $(state "$settings")"
