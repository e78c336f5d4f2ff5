# A session bus of a script's own, and the accessibility bus a screen reader would start on it,
# for the scripts that run the program as a screen reader meets it. Source it from bash after
# tools/xvfb.sh (whose `started` and `poll` it uses), then:
#   session_bus_start DIR   starts a session bus (dbus-daemon), leaves its address in DIR/bus and
#                           exports it as DBUS_SESSION_BUS_ADDRESS; it stops when the script ends
#   a11y_bus_start          starts the accessibility bus launcher on that bus (at-spi2-core;
#                           ATSPI_BUS_LAUNCHER names it), which the program's bridge looks for;
#                           its pid in $a11y_pid, stopped when the script ends
session_bus_start() {
  dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$1/bus" >/dev/null 2>&1 &
  started $!
  poll 5 test -s "$1/bus" || {
    echo "no session bus" >&2
    return 1
  }
  DBUS_SESSION_BUS_ADDRESS=$(head -1 "$1/bus")
  export DBUS_SESSION_BUS_ADDRESS
}

a11y_bus_start() {
  "${ATSPI_BUS_LAUNCHER:-/usr/libexec/at-spi-bus-launcher}" --launch-immediately --a11y=1 \
    >/dev/null 2>&1 &
  a11y_pid=$!
  started "$a11y_pid"
}
