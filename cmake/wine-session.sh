#!/usr/bin/env bash
# The "wine" test fixture: wine-session.sh STATE WINE64 WINESERVER XVFB start|stop.
# start: an X server for the test windows (display number from -displayfd) and the Wine prefix,
# made once. stop: ends the prefix's Wine server and the X server.
set -euo pipefail
. "$(dirname "$0")/wine-env.sh" "$1"
wine=$2
wineserver=$3
xvfb=$4

stop() {
  "$wineserver" -k 2>/dev/null || true
  if [ -s "$state/xvfb.pid" ]; then
    kill "$(cat "$state/xvfb.pid")" 2>/dev/null || true
  fi
  rm -f "$state/xvfb.pid" "$state/display"
}

case $5 in
stop)
  stop
  ;;
start)
  mkdir -p "$state"
  stop
  fifo="$state/displayfd"
  rm -f "$fifo"
  mkfifo "$fifo"
  setsid "$xvfb" -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" \
    >"$state/xvfb.log" 2>&1 </dev/null &
  echo $! >"$state/xvfb.pid"
  display=""
  read -r -t 30 display <"$fifo" || true
  rm -f "$fifo"
  if [ -z "$display" ]; then
    echo "Xvfb did not start:" >&2
    cat "$state/xvfb.log" >&2
    exit 1
  fi
  echo "$display" >"$state/display"
  export DISPLAY=":$display"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "Making the Wine prefix (once per build folder)"
  fi
  # Makes or updates the prefix and starts its services; returns when it is ready.
  timeout 170 "$wine" wineboot -i >"$state/wineboot.log" 2>&1 </dev/null || {
    cat "$state/wineboot.log" >&2
    exit 1
  }
  timeout 60 "$wineserver" -w || true
  echo "Wine ready on display :$display"
  ;;
*)
  echo "usage: wine-session.sh STATE WINE64 WINESERVER XVFB start|stop" >&2
  exit 2
  ;;
esac
