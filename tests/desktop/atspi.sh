# Drives a program over the accessibility bus as a screen reader does (AT-SPI over a private
# session bus, with gdbus). Source it from bash after tools/xvfb.sh and tools/session-bus.sh,
# with $scratch a private folder and fail() defined, then:
#   atspi_start        starts the session bus and the accessibility bus (session-bus.sh) and
#                      leaves the accessibility bus's address in $a11y
# and ask with at, children, name, role, matching, app, window, showing, press, wait_for below.
a11y_address() {
  gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.a11y.Bus.GetAddress 2>/dev/null | grep -oE "'[^']+'" | tr -d "'"
}
atspi_start() {
  session_bus_start "$scratch" || fail "no session bus"
  a11y_bus_start
  poll 10 a11y_address >/dev/null || fail "no accessibility bus"
  a11y=$(a11y_address)
}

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
# The first word of the state of the object at SERVICE PATH: bit 1 active, 25 showing, 30 visible.
state_of() { at $1 $2 org.a11y.atspi.Accessible.GetState | grep -oE 'uint32 [0-9]+' | head -1 | cut -d' ' -f2; }
showing() { # the form captioned $1 is shown: its state has SHOWING (bit 25) and VISIBLE (bit 30)
  local object state
  object=$(window 23 "$1") || return 1
  state=$(state_of $object)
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

