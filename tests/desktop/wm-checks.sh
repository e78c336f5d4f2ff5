# What a desktop shows of klient's windows, read from outside through the X server (xprop,
# xwininfo), for the desktop tests. Source it from bash after tools/xvfb.sh, with `screen_width`
# and `screen_height` set to the screen's size in device pixels.

# A script that sets `errors` to a file holding the program's standard error has it shown.
fail() {
  echo "FAIL: $*" >&2
  if [ -n "${errors:-}" ] && [ -s "$errors" ]; then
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
# The program, process $1, ends within a few seconds with exit code 0; $2 says what ended it.
expect_exit_zero() {
  local rc=0
  poll 5 ended "$1" || fail "$2 did not end the program"
  wait "$1" || rc=$?
  echo "exit code after $2: $rc"
  [ "$rc" -eq 0 ] || fail "expected exit code 0 after $2"
}

wm_runs() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
wm_announces() { xprop -root _NET_SUPPORTED 2>/dev/null | grep -qE "[ ,]$1(,|$)"; }
managed() { xprop -root _NET_CLIENT_LIST 2>/dev/null | ids; }
# The managed window captioned $1, if there is one.
named() {
  local id
  for id in $(managed); do
    xprop -id "$id" WM_NAME 2>/dev/null | grep -qF "= \"$1\"" && echo "$id" && return 0
  done
  return 1
}
active() { xprop -root _NET_ACTIVE_WINDOW | ids | head -1; }
is_active() { [ "$(active)" = "$1" ]; }
state() { xprop -id "$1" WM_STATE 2>/dev/null | awk '/window state:/ {print $3}'; }
shown() { viewable "$1" && [ "$(state "$1")" = Normal ]; }
shown_active() { viewable "$1" && [ "$(state "$1")" = Normal ] && is_active "$1"; }
named_shown_active() {
  local id
  id=$(named "$1") && shown_active "$id"
}
iconic() { [ "$(state "$1")" = Iconic ]; }
hidden() { ! viewable "$1"; }
# $1 stays true for a while (20 checks in a row, a second or so): a window manager that acts
# late on a request has acted by then.
stays() {
  local i
  for i in $(seq 20); do
    "$@" || return 1
    sleep 0.05
  done
}

# Minimises window $1, the settings window or a box ($2: settings, box), as its title bar's
# button does (WM_CHANGE_STATE), and returns once the window manager has; fails, saying so,
# where the window manager keeps such a window from being minimised: i3 has no minimised
# windows, IceWM minimises no window that belongs to another, xfwm4 no modal one.
minimises() {
  case "$wm:$2" in
    i3:* | icewm:* | xfwm4:box)
      echo "$wm does not minimise the $2 window: the check of it minimised is left out"
      return 1
      ;;
  esac
  xdotool windowminimize "$1"
  poll 5 iconic "$1" || fail "$wm did not minimise the $2 window: $(state "$1")"
}
# Activates window $1 as a taskbar does when its entry is clicked (_NET_ACTIVE_WINDOW from a
# pager, which the window manager heeds however the focus stands).
activate_from_taskbar() { xdotool windowactivate "$1" 2>/dev/null || true; }
# The client window shown again if the window manager minimised it along with another.
bring_back_client() {
  if iconic "$client"; then
    activate_from_taskbar "$client"
    poll 5 shown_active "$client" || fail "the client window did not come back"
  fi
}

# What a taskbar lists, of the program with process id $1: its managed windows that are mapped
# (shown or minimised) and do not ask to skip the taskbar. Being owned by another window
# (WM_TRANSIENT_FOR) keeps no entry away: IceWM and fluxbox list owned windows too.
taskbar_entries() {
  local pid=$1 id count=0
  for id in $(managed); do
    [ "$(xprop -id "$id" _NET_WM_PID 2>/dev/null | grep -oE '[0-9]+$')" = "$pid" ] || continue
    case "$(state "$id")" in Normal | Iconic) ;; *) continue ;; esac
    if xprop -id "$id" _NET_WM_STATE | grep -q _NET_WM_STATE_SKIP_TASKBAR; then continue; fi
    count=$((count + 1))
  done
  echo "$count"
}
expect_one_entry() {
  local entries
  entries=$(taskbar_entries "$1")
  echo "taskbar entries with $2: $entries"
  [ "$entries" -eq 1 ] || fail "expected one taskbar entry with $2"
}
# The frame window $1 stands in, measured: its outermost ancestor below the root against the
# window itself, as "LEFT RIGHT TOP BOTTOM"; none while the window is not reparented.
measured_frame() {
  local root outer parent x y w h fx fy fw fh
  root=$(xwininfo -root | awk '/Window id:/ {print $4}')
  outer=$(printf '0x%x' "$1")
  parent=$(xwininfo -id "$outer" -tree | awk '/Parent window id:/ {print $4}')
  [ "$parent" != "$root" ] || return 1
  while [ "$parent" != "$root" ]; do
    outer=$parent
    parent=$(xwininfo -id "$outer" -tree | awk '/Parent window id:/ {print $4}')
    [ -n "$parent" ] || return 1
  done
  read -r x y w h <<<"$(geometry "$1")"
  read -r fx fy fw fh <<<"$(geometry "$outer")"
  echo "$((x - fx)) $((fx + fw - x - w)) $((y - fy)) $((fy + fh - y - h))"
}
# The outer frame of window $1 (the client area and the frame the window manager reports, or,
# where it reports none (i3), the frame it has put the window in; all in device pixels):
# "WIDTHxHEIGHT+LEFT+TOP DX DY", DX and DY how far it stands off centre.
frame_place() {
  local l r t b x y w h outer_w outer_h extents
  if ! extents=$(xprop -id "$1" _NET_FRAME_EXTENTS | grep -oE '[0-9]+' | tr '\n' ' ') ||
    [ -z "$extents" ]; then
    wm_announces _NET_FRAME_EXTENTS && return 1
    extents=$(measured_frame "$1") || return 1
  fi
  read -r l r t b <<<"$extents"
  [ -n "$b" ] || return 1
  read -r x y w h <<<"$(geometry "$1")"
  outer_w=$((w + l + r))
  outer_h=$((h + t + b))
  echo "${outer_w}x${outer_h}+$((x - l))+$((y - t)) $((x - l - (screen_width - outer_w) / 2))" \
    "$((y - t - (screen_height - outer_h) / 2))"
}
centred() {
  local place dx dy
  place=$(frame_place "$1") || return 1
  read -r _ dx dy <<<"$place"
  [ "${dx#-}" -le 1 ] && [ "${dy#-}" -le 1 ]
}
# Window $1 stands centred by its outer frame within 1 px, once the window manager has framed it.
expect_centred() {
  local place
  poll 2 centred "$1" || true
  place=$(frame_place "$1") || fail "$2 has no frame: no _NET_FRAME_EXTENTS, not reparented"
  read -r frame dx dy <<<"$place"
  echo "$2: frame $frame, off centre by $dx,$dy"
  centred "$1" || fail "$2 is not centred by its frame"
}

# Starts window manager $1 on the current display, with a home of its own (fluxbox keeps its
# settings there) and, for xfwm4 and KWin, which read their settings over D-Bus (xfwm4 otherwise
# waits for a bus for half a minute), a private session bus; returns once it manages the screen.
start_wm() {
  local wm=$1 home
  home=$(mktemp -d)
  wm_homes+=("$home")
  case "$wm" in
    xfwm4 | kwin_x11)
      dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$home/bus" \
        >/dev/null 2>&1 &
      started $!
      poll 5 test -s "$home/bus" || fail "no session bus for $wm"
      local bus
      bus=$(head -1 "$home/bus")
      if [ "$wm" = xfwm4 ]; then
        HOME=$home DBUS_SESSION_BUS_ADDRESS=$bus NO_AT_BRIDGE=1 \
          xfwm4 --compositor=off --sm-client-disable >/dev/null 2>&1 &
      else
        # Without compositing, KWin's frame is the X window it draws in.
        HOME=$home DBUS_SESSION_BUS_ADDRESS=$bus KWIN_COMPOSE=N QT_QPA_PLATFORM=xcb \
          XDG_RUNTIME_DIR=$home kwin_x11 >/dev/null 2>&1 &
      fi
      ;;
    fluxbox)
      # No wallpaper: setting one fails without an image viewer, and the message box that says
      # so would take the focus.
      mkdir "$home/.fluxbox"
      echo 'background: none' >"$home/.fluxbox/overlay"
      HOME=$home fluxbox >/dev/null 2>&1 &
      ;;
    i3)
      # No bar, and no first-run wizard: a configuration of its own.
      printf 'font pango:Liberation Sans 8\nfocus_follows_mouse no\n' >"$home/config"
      HOME=$home i3 -c "$home/config" >/dev/null 2>&1 &
      ;;
    *) HOME=$home "$wm" >/dev/null 2>&1 & ;;
  esac
  started $!
  poll 30 wm_runs || fail "$wm did not start"
}
wm_homes=()
remove_wm_homes() { [ ${#wm_homes[@]} -eq 0 ] || rm -rf "${wm_homes[@]}"; }
