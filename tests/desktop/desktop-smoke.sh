#!/usr/bin/env bash
# The real program on a private X server of 1280 x 1024, twice:
# - bare (no window manager): exactly one window maps, "Клиент", of the size app/Unit1.ui
#   gives it (519 x 322), at the centre of the screen; a click on "Выход" ends the program with exit code 0;
# - under Openbox: its class is "klient" and it has the icon; a taskbar lists one entry whatever
#   is open; outer frames stand centred; Enter on the focused "Настройка" opens the settings
#   window, owned, of fixed size, with its title; minimising the client window takes it along;
#   a minimised settings window comes back, active; the box of a refused port (owned by the
#   settings window) and those of a refused connection (owned by the client window) are
#   centred and closed with Enter; Enter on "Выход" ends the program with exit code 0.
# Usage: desktop-smoke.sh path/to/klient
set -euo pipefail
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND" >&2' ERR
klient=$1
source "$(dirname "$0")/../../tools/xvfb.sh"
source "$(dirname "$0")/wm-checks.sh"
# What the program says on standard error (a sanitizer's report, say), shown when a check fails.
errors=$(mktemp)
trap 'stop_started; remove_wm_homes; rm -f "$errors"' EXIT
screen_width=1280
screen_height=1024
# The client window's size as the program's definition gives it (its first geometry).
read -r designed_width designed_height < <(sed -n 's|.*<width>\([0-9]*\)</width><height>\([0-9]*\)</height>.*|\1 \2|p' \
  "$(dirname "$0")/../../app/Unit1.ui" | head -1)
designed="${designed_width}x${designed_height}"
xvfb_start ${screen_width}x${screen_height}

# --- bare X server -------------------------------------------------------------------------

top_level_viewable() {
  xwininfo -root -children | grep -oE '^ +0x[0-9a-f]+' | while read -r id; do
    if viewable "$id"; then xwininfo -id "$id" | sed -n 2p; fi
  done
}
some_window_shown() { [ -n "$(top_level_viewable)" ]; }

"$klient" >/dev/null 2>>"$errors" &
pid=$!
started $pid
poll 10 some_window_shown || fail "no window mapped"
shown=$(top_level_viewable)
count=$(printf '%s\n' "$shown" | grep -c 'Window id' || true)
echo "viewable windows: $count"
printf '%s\n' "$shown"
[ "$count" -eq 1 ] || fail "expected exactly one viewable window"
printf '%s' "$shown" | grep -q '"Клиент"' || fail "the window is not \"Клиент\""
id=$(printf '%s' "$shown" | grep -oE '0x[0-9a-f]+' | head -1)
read -r left top width height <<<"$(geometry "$id")"
echo "geometry: ${width}x${height}+${left}+${top}"
[ "${width}x${height}" = "$designed" ] || fail "expected $designed"
# No window manager, no frame: the client area itself stands centred.
[ "$left" = $(((screen_width - designed_width) / 2)) ] &&
  [ "$top" = $(((screen_height - designed_height) / 2)) ] || fail "not centred"

# "Выход" stands at 368,104 (145 x 25) in the client area. A click that lands before the
# window takes input is lost, so it is repeated until the program ends.
for _ in $(seq 10); do
  xdotool mousemove $((left + 440)) $((top + 116)) click 1
  poll 1 ended "$pid" && break
done
expect_exit_zero "$pid" "a click on \"Выход\""

# --- under Openbox ---------------------------------------------------------------------------

start_wm openbox

both_iconic() { iconic "$1" && iconic "$2"; }
hidden_for() { hidden "$1" && is_active "$2"; } # $1 gone, $2 active again
shown_with() { shown_active "$1" && viewable "$2"; }
owned_by_client() {
  [ "$(xprop -id "$1" WM_TRANSIENT_FOR | ids | head -1)" = "$client" ] ||
    fail "$2 is not owned by the client window"
}

"$klient" >/dev/null 2>>"$errors" &
pid=$!
started $pid
poll 10 named_shown_active 'Клиент' || fail "\"Клиент\" is not shown active"
client=$(named 'Клиент')
xprop -id "$client" WM_CLASS | grep -qF '= "klient", "klient"' ||
  fail "WM_CLASS is $(xprop -id "$client" WM_CLASS)"
icons=$(xprop -id "$client" -len 100000000 _NET_WM_ICON | grep -oE 'Icon \([0-9]+ x [0-9]+\)' | tr '\n' ' ')
echo "icons: $icons"
[[ $icons == *"(16 x 16)"* && $icons == *"(64 x 64)"* ]] || fail "the window lacks its icon"
read -r _ _ width height <<<"$(geometry "$client")"
[ "${width}x${height}" = "$designed" ] || fail "expected $designed under Openbox"
expect_centred "$client" "the client window"
expect_one_entry $pid "the client window"

# The focus starts on the list; five Tabs bring it to "Настройка" (tab order 5).
xdotool key --delay 20 Tab Tab Tab Tab Tab Return
poll 5 named_shown_active 'Настройка' ||
  fail "Enter on \"Настройка\" did not open the settings window"
settings=$(named 'Настройка')
owned_by_client "$settings" "the settings window"
expect_centred "$settings" "the settings window"
expect_one_entry $pid "the settings window open"
# Owned, it keeps its fixed size and its title bar.
hints=$(xprop -id "$settings" WM_NORMAL_HINTS)
grep -q 'minimum size: 195 by 119' <<<"$hints" && grep -q 'maximum size: 195 by 119' <<<"$hints" ||
  fail "the settings window is not of fixed size: $hints"
read -r _ _ frame_top frame_bottom <<<"$(xprop -id "$settings" _NET_FRAME_EXTENTS |
  grep -oE '[0-9]+' | tr '\n' ' ')"
[ "$frame_top" -gt "$frame_bottom" ] || fail "the settings window has no title bar"

# Minimising the client window takes the settings window along; both come back together.
xdotool windowminimize "$client"
poll 5 both_iconic "$client" "$settings" ||
  fail "minimising the client window did not take the settings window along"
xdotool windowactivate "$client"
poll 5 shown_with "$client" "$settings" ||
  fail "the client window did not come back with the settings window"

# Minimised, the settings window (Openbox takes the client window along) comes back active
# through "Настройка", which still has the focus in the client window.
xdotool windowminimize "$settings"
poll 5 iconic "$settings" || fail "could not minimise"
if [ "$(state "$client")" = Iconic ]; then
  xdotool windowactivate "$client"
  poll 5 shown_active "$client" || fail "the client window did not come back"
fi
echo "settings window after the client window came back: $(state "$settings")"
xdotool key Return
poll 5 shown_active "$settings" ||
  fail "\"Настройка\" did not bring the minimised settings window back active"
echo "settings window restored and active"

# A box (captioned "klient") shows active, owned by window $2, centred, with one taskbar entry,
# and Enter closes it.
expect_box() {
  local what=$1 owner=$2 id
  poll 10 named_shown_active klient || fail "$what did not show"
  id=$(named klient)
  [ "$(xprop -id "$id" WM_TRANSIENT_FOR | ids | head -1)" = "$owner" ] ||
    fail "$what does not belong to the window it was opened from"
  expect_centred "$id" "$what"
  expect_one_entry $pid "$what open"
  xdotool key Return
  poll 5 hidden "$id" || fail "Enter did not close $what"
}

# A port the conversion refuses ("OK" is three Tabs from the port field): the error box belongs
# to the settings window, which stays open.
xdotool key ctrl+a type x
xdotool key --delay 20 Tab Tab Tab Return
expect_box "the port's error box" "$settings"
poll 5 shown_active "$settings" || fail "the settings window did not stay open"

# Port 1 on the loopback, where nothing listens: "OK" applies it (the focus is on "OK" again),
# and "Подключиться к серверу" (two Shift+Tabs back from "Настройка") is refused.
xdotool key --delay 20 shift+Tab shift+Tab shift+Tab ctrl+a type 1
xdotool key --delay 20 Tab Tab Tab Return
poll 5 hidden_for "$settings" "$client" ||
  fail "\"OK\" did not hide the settings window"
xdotool key --delay 20 shift+Tab shift+Tab Return
expect_box "the message box" "$client"
expect_box "the error box" "$client"

# "Выход" is one Shift+Tab back from "Подключиться к серверу".
poll 5 is_active "$client" || fail "the client window is not active again"
xdotool key shift+Tab Return
expect_exit_zero "$pid" "Enter on \"Выход\" under Openbox"
