#!/usr/bin/env bash
# The real program on a private X server of 1280 x 1024, twice:
# - bare (no window manager): exactly one window maps, "Клиент", 519 x 322 at the centre of the
#   screen; a click on "Выход" ends the program with exit code 0;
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
screen_width=1280
screen_height=1024
xvfb_start ${screen_width}x${screen_height}

# What the program says on standard error (a sanitizer's report, say), shown when a check fails.
errors=$(mktemp)
trap 'stop_started; rm -f "$errors"' EXIT
fail() {
  echo "FAIL: $*" >&2
  if [ -s "$errors" ]; then
    echo "the program's standard error:" >&2
    cat "$errors" >&2
  fi
  exit 1
}


viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
geometry() { # left top width height of the client area
  xwininfo -id "$1" | awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}'
}
ids() { { grep -oE '0x[0-9a-f]+' || true; } | while read -r id; do printf '%d\n' "$id"; done; }
ended() { ! kill -0 "$1" 2>/dev/null; }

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
[ "$width" = 519 ] && [ "$height" = 322 ] || fail "expected 519x322"
# No window manager, no frame: the client area itself stands centred, (1280-519)/2, (1024-322)/2.
[ "$left" = 380 ] && [ "$top" = 351 ] || fail "not centred"

# "Выход" stands at 368,104 (145 x 25) in the client area. A click that lands before the
# window takes input is lost, so it is repeated until the program ends.
for _ in $(seq 10); do
  xdotool mousemove $((left + 440)) $((top + 116)) click 1
  poll 1 ended "$pid" && break
done
set +e
wait "$pid"
rc=$?
set -e
echo "exit code: $rc"
[ "$rc" -eq 0 ] || fail "expected exit code 0"

# --- under Openbox ---------------------------------------------------------------------------

openbox >/dev/null 2>&1 &
started $!
wm_runs() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
poll 10 wm_runs || fail "Openbox did not start"

managed() { xprop -root _NET_CLIENT_LIST 2>/dev/null | ids; }
# The managed window captioned $1, if there is one.
named() {
  local id
  for id in $(managed); do
    xprop -id "$id" WM_NAME | grep -qF "= \"$1\"" && echo "$id" && return 0
  done
  return 1
}
active() { xprop -root _NET_ACTIVE_WINDOW | ids; }
is_active() { [ "$(active)" = "$1" ]; }
state() { xprop -id "$1" WM_STATE | awk '/window state:/ {print $3}'; }
shown_active() { viewable "$1" && [ "$(state "$1")" = Normal ] && is_active "$1"; }
named_shown_active() {
  local id
  id=$(named "$1") && shown_active "$id"
}
iconic() { [ "$(state "$1")" = Iconic ]; }
both_iconic() { iconic "$1" && iconic "$2"; }
hidden() { ! viewable "$1"; }
hidden_for() { hidden "$1" && is_active "$2"; } # $1 gone, $2 active again
shown_with() { shown_active "$1" && viewable "$2"; }
# What a taskbar lists: managed windows that neither skip the taskbar nor are owned by another
# managed window.
taskbar_entries() {
  local all id owner count=0
  all=" $(managed | tr '\n' ' ') "
  for id in $(managed); do
    if xprop -id "$id" _NET_WM_STATE | grep -q _NET_WM_STATE_SKIP_TASKBAR; then continue; fi
    owner=$(xprop -id "$id" WM_TRANSIENT_FOR | ids | head -1)
    if [ -n "$owner" ] && [[ $all == *" $owner "* ]]; then continue; fi
    count=$((count + 1))
  done
  echo "$count"
}
expect_one_entry() {
  local entries
  entries=$(taskbar_entries)
  echo "taskbar entries with $1: $entries"
  [ "$entries" -eq 1 ] || fail "expected one taskbar entry with $1"
}
# The outer frame (the client area and the frame the window manager reports) stands centred
# on the screen, within 2 px.
expect_centred() {
  local id=$1 what=$2 l r t b x y w h outer_w outer_h dx dy
  read -r l r t b <<<"$(xprop -id "$id" _NET_FRAME_EXTENTS | grep -oE '[0-9]+' | tr '\n' ' ')"
  [ -n "$b" ] || fail "$what has no _NET_FRAME_EXTENTS"
  read -r x y w h <<<"$(geometry "$id")"
  outer_w=$((w + l + r))
  outer_h=$((h + t + b))
  dx=$((x - l - (screen_width - outer_w) / 2))
  dy=$((y - t - (screen_height - outer_h) / 2))
  echo "$what: frame ${outer_w}x${outer_h}+$((x - l))+$((y - t)), off centre by $dx,$dy"
  [ "${dx#-}" -le 2 ] && [ "${dy#-}" -le 2 ] || fail "$what is not centred by its frame"
}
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
[ "$width" = 519 ] && [ "$height" = 322 ] || fail "expected 519x322 under Openbox"
expect_centred "$client" "the client window"
expect_one_entry "the client window"

# The focus starts on the list; five Tabs bring it to "Настройка" (tab order 5).
xdotool key --delay 20 Tab Tab Tab Tab Tab Return
poll 5 named_shown_active 'Настройка' ||
  fail "Enter on \"Настройка\" did not open the settings window"
settings=$(named 'Настройка')
owned_by_client "$settings" "the settings window"
expect_centred "$settings" "the settings window"
expect_one_entry "the settings window open"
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
  expect_one_entry "$what open"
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
poll 5 ended "$pid" || fail "Enter on \"Выход\" did not end the program"
set +e
wait "$pid"
rc=$?
set -e
echo "exit code under Openbox: $rc"
[ "$rc" -eq 0 ] || fail "expected exit code 0"
