#!/usr/bin/env bash
# Runs tools/run-klient.sh against BUILD_DIR inside a network namespace of its own, where port 777
# is free and the namespace's root may bind it, with the client offscreen:
# - it starts a relay on 127.0.0.1:777 that relays between two clients; when the client exits,
#   the relay stays for the others and stops once the last one leaves;
# - SIGHUP, SIGTERM and SIGINT stop the client and the relay it started, each said in the log;
# - a port held by another program is named, and that program is left alone.
# Exits 77 (skipped) where no network namespace can be made.
# Usage: tests/tools/run-klient-test.sh BUILD_DIR
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)

. "$(dirname "$0")/network-namespace.sh"
in_network_namespace "$0" "$build"
set -m # each background job in its own process group, with SIGINT as a terminal would send it

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/log" ] && sed 's/^/  log: /' "$work/log" >&2
  exit 1
}
# Polls until the condition holds; the deadline is only for a run that went wrong.
until_true() {
  local i
  for ((i = 0; i < 600; i++)); do
    if eval "$1"; then return 0; fi
    sleep 0.1
  done
  return 1
}
listener() { ss -Hltnp 'sport = :777'; }
in_log() { grep -qF -- "$1" "$work/log"; }

script_pid=""
start_script() {
  : >"$work/log"
  KLIENT_BUILD="$build" QT_QPA_PLATFORM=offscreen bash "$root/tools/run-klient.sh" \
    >>"$work/log" 2>&1 &
  script_pid=$!
  pids+=("$script_pid")
}
# A raw client: what is written to $work/NAME.in is sent, what arrives lands in $work/NAME.got.
client_pids=()
open_client() {
  mkfifo "$work/$1.in"
  socat - TCP:127.0.0.1:777 <"$work/$1.in" >"$work/$1.got" &
  client_pids+=($!)
  pids+=($!)
}
# The klient process the script started.
klient_pid() { pgrep -P "$script_pid" -x klient; }
script_ended() { ! kill -0 "$script_pid" 2>/dev/null; }

echo "== a relay on 777 that relays, and stays while others are connected"
start_script
until_true 'listener | grep -q klient-server' || fail "no relay on 777"
until_true 'klient_pid >/dev/null' || fail "no client"
open_client a
open_client b
exec 5>"$work/a.in" 6>"$work/b.in"
until_true '[ "$(grep -c "^connected 127.0.0.1:" "$work/log")" -ge 2 ]' || fail "the clients did not connect"
printf 'привет' >&5
until_true 'grep -q привет "$work/a.got" && grep -q привет "$work/b.got"' || fail "привет not relayed"
kill "$(klient_pid)"
until_true 'in_log "keeps running for the 2 clients still connected"' || fail "no word of the relay staying"
listener | grep -q klient-server || fail "the relay went with the client"
exec 5>&- 6>&-
until_true script_ended || fail "the script did not end after the last client left"
in_log "no one is connected any more: stopping the relay" || fail "no word of the relay stopping"
[ -z "$(listener)" ] || fail "something still listens on 777"

for signal in HUP TERM INT; do
  echo "== SIG$signal stops the client and the relay"
  start_script
  until_true 'listener | grep -q klient-server' || fail "no relay on 777"
  until_true 'klient_pid >/dev/null' || fail "no client"
  client=$(klient_pid)
  relay=$(listener | sed -n 's/.*"klient-server",pid=\([0-9]*\).*/\1/p')
  open_client "c$signal"
  exec 5>"$work/c$signal.in"
  until_true 'in_log "connected 127.0.0.1:"' || fail "the client did not connect"
  kill "-$signal" "$script_pid"
  until_true script_ended || fail "the script did not end on SIG$signal"
  in_log "SIG$signal: stopping the client" || fail "no word of stopping the client"
  in_log "SIG$signal: stopping the relay it started (pid $relay; 1 client cut off)" ||
    fail "no word of stopping the relay"
  in_log "stopping on SIGTERM" || fail "the relay did not log its stop"
  ! kill -0 "$client" 2>/dev/null || fail "the client still runs"
  ! kill -0 "$relay" 2>/dev/null || fail "the relay still runs"
  exec 5>&-
done

echo "== another program on 777 is named and left alone"
socat TCP-LISTEN:777,bind=127.0.0.1,reuseaddr,fork SYSTEM:true &
other=$!
pids+=("$other")
until_true '[ -n "$(listener)" ]' || fail "socat does not listen"
start_script
until_true 'in_log "port 777 is held by socat (pid $other), not by a klient relay: the client will talk to that program"' ||
  fail "the holder is not named"
until_true 'klient_pid >/dev/null' || fail "no client"
kill -TERM "$script_pid"
until_true script_ended || fail "the script did not end"
kill -0 "$other" 2>/dev/null || fail "the other program was stopped"
echo "run-klient OK"
