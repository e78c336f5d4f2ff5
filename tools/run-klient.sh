#!/usr/bin/env bash
# Installs what klient needs, builds it, and starts it. When nothing listens on port 777 yet, the
# companion relay server is started first, on 127.0.0.1:777, and stopped when the client exits.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh iproute2 # iproute2 for ss

listening() { [ -n "$(ss -Hltn 'sport = :777')" ]; }
stop_server() {
  local code=$?
  if kill "$server" 2>/dev/null; then wait "$server" || true; fi
  exit "$code"
}

if ! listening && [ -x build/klient-server ]; then
  build/klient-server & # says "listening on ..." or why it cannot
  server=$!
  trap stop_server EXIT
  for _ in {1..50}; do
    listening && break
    if ! kill -0 "$server" 2>/dev/null; then
      echo "run-klient: the server did not start (see above); starting the client alone" >&2
      break
    fi
    sleep 0.1
  done
fi
build/klient
