#!/usr/bin/env bash
# Installs what klient needs, builds it, and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
exec build/klient
