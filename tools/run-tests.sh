#!/usr/bin/env bash
# Installs what the build and the tests need, builds, and runs every test headless.
set -euo pipefail
cd "$(dirname "$0")/.."
# Beyond the build: a bare X server and its tools for the desktop smoke test.
bash tools/setup.sh xvfb xauth xdotool x11-utils
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure --parallel "$(nproc)"
