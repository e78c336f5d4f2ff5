#!/usr/bin/env bash
# The "wine" test fixture: wine-session.sh STATE WINE64 WINESERVER XVFB start|stop.
# start: an X server for the test windows (tools/xvfb.sh, detached: it outlives this script) and
# the Wine prefix, made once. stop: ends the prefix's Wine server and the X server.
set -euo pipefail
. "$(dirname "$0")/wine-env.sh" "$1"
. "$(dirname "$0")/../tools/xvfb.sh"
wine=$2
wineserver=$3
XVFB=$4 # the program xvfb.sh starts

stop() {
  "$wineserver" -k 2>/dev/null || true
  xvfb_stop_detached "$state"
}

case $5 in
stop)
  stop
  ;;
start)
  mkdir -p "$state"
  stop
  xvfb_start_detached "$state" 1280x1024
  display=$(cat "$state/display")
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
