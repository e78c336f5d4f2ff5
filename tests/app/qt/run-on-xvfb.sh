#!/usr/bin/env bash
# Runs a test program on a private X server of its own (tools/xvfb.sh) with Qt's xcb platform,
# so that other clients of that display (xclip, xdotool) can read and drive it.
# Usage: run-on-xvfb.sh PROGRAM [ARGS...]
set -euo pipefail
source "$(dirname "$0")/../../../tools/xvfb.sh"
xvfb_start 1024x768
QT_QPA_PLATFORM=xcb "$@"
