#!/usr/bin/env bash
# The desktop a screen reader runs on, for tst_FieldEvents: a private X server under Openbox, a
# session bus of its own and the accessibility bus on it; the test starts the program there,
# listens on that bus and presses the keys.
# Usage: desktop-accessibility.sh path/to/tst_FieldEvents path/to/klient
set -euo pipefail
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND" >&2' ERR
test_program=$1
klient=$2
here=$(dirname "$0")
source "$here/../../tools/xvfb.sh"
source "$here/../../tools/session-bus.sh"
source "$here/wm-checks.sh"
scratch=$(mktemp -d)
trap 'stop_started; remove_wm_homes; rm -rf "$scratch"' EXIT
screen_width=1280
screen_height=1024
export XDG_RUNTIME_DIR=$scratch/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
xvfb_start ${screen_width}x${screen_height}
start_wm openbox
session_bus_start "$scratch" || fail "no session bus"
a11y_bus_start
a11y_address() {
  dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress 2>/dev/null
}
poll 10 a11y_address >/dev/null || fail "no accessibility bus"
KLIENT=$klient "$test_program"
