#!/usr/bin/env bash
# Installs what klient needs, builds it, and starts it with the companion relay on 127.0.0.1:777.
# - Port 777 free: starts build/klient-server there. An ordinary user may not bind a port below
#   1024, so the fresh binary is first granted that one right (cap_net_bind_service) through sudo;
#   a new link drops the grant, so it is checked on every run.
# - Port 777 held: says whether by a klient relay (one this user runs, or the installed
#   klient-server.socket) or by another program, which the client will then be talking to.
# When the client exits, a relay started here keeps running while other clients are connected
# through it, and stops when the last one leaves; SIGTERM, SIGHUP or Ctrl-C stop everything it
# started at once. Every such step is said in one line.
# KLIENT_BUILD, for tests: run the programs of that build directory, without set-up or build.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KLIENT_BUILD:-}
if [ -z "$build" ]; then
  bash tools/setup.sh iproute2 libcap2-bin # ss; setcap and getcap
  build=build
fi

port=777
relay=$build/klient-server
say() { echo "run-klient: $*" >&2; }

# The program that listens on the port, as "name pid" when this user may see it, "?" when it
# belongs to another user, nothing when the port is free.
holder() {
  local line
  line=$(ss -Hltnp "sport = :$port")
  line=${line%%$'\n'*} # the first listener is enough
  [ -n "$line" ] || return 0
  if [[ $line =~ users:\(\(\"([^\"]+)\",pid=([0-9]+) ]]; then
    echo "${BASH_REMATCH[1]} ${BASH_REMATCH[2]}"
  else
    echo "?"
  fi
}
# Clients connected to the port now. The relay listens on loopback, so every client's own end is
# on this machine; a client that has closed no longer counts, even before the relay saw it go.
connected() { ss -Htn state established "dport = :$port" | wc -l; }
clients() { if [ "$1" -eq 1 ]; then echo "1 client"; else echo "$1 clients"; fi; }

# Binding below 1024 needs root or the capability on the binary itself. (Outputs are taken whole
# before they are searched: grep -q stopping early would break the pipe, failing it.)
grant_bind_right() {
  [ "$(id -u)" -eq 0 ] && return 0
  local granted options
  granted=$(getcap "$relay" 2>/dev/null || true)
  [[ $granted == *cap_net_bind_service* ]] && return 0
  say "granting $relay the right to listen on port $port: sudo setcap cap_net_bind_service=+ep $relay"
  if ! sudo setcap cap_net_bind_service=+ep "$relay"; then
    say "could not grant it; start the relay on a port of 1024 or above instead, e.g. $relay --port 7777"
    return 1
  fi
  options=$(findmnt -no OPTIONS -T "$relay" || true)
  if [[ ,$options, == *,nosuid,* ]]; then
    say "$(dirname "$relay")/ is on a nosuid file system, where the grant has no effect"
  fi
}

client="" server=""
# Stops what this script started, whichever way it ends.
finish() {
  local code=$? why=${1:-exit}
  trap - EXIT INT TERM HUP
  if [ -n "$client" ] && kill -0 "$client" 2>/dev/null; then
    say "$why: stopping the client"
    kill "$client" 2>/dev/null || true
    wait "$client" 2>/dev/null || true
  fi
  if [ -n "$server" ] && kill -0 "$server" 2>/dev/null; then
    local others
    others=$(connected)
    say "$why: stopping the relay it started (pid $server; $(clients "$others") cut off)"
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  case $why in
  SIGINT) exit 130 ;;
  SIGTERM) exit 143 ;;
  SIGHUP) exit 129 ;;
  esac
  exit "$code"
}
trap finish EXIT
trap 'finish SIGINT' INT
trap 'finish SIGTERM' TERM
trap 'finish SIGHUP' HUP

held=$(holder)
if [ -z "$held" ]; then
  if grant_bind_right; then
    "$relay" --port "$port" & # says "listening on ..." or why it cannot
    server=$!
    for _ in {1..50}; do
      [ -n "$(holder)" ] && break
      if ! kill -0 "$server" 2>/dev/null; then
        say "the relay did not start (see above); starting the client alone"
        server=""
        break
      fi
      sleep 0.1
    done
  fi
elif systemctl is-active --quiet klient-server.socket 2>/dev/null; then
  # systemd itself holds the socket of the installed relay.
  say "the installed relay (klient-server.socket) listens on 127.0.0.1:$port; using it"
elif [ "$held" = "?" ]; then
  say "another user's program holds port $port; it is not known to be a klient relay: the client will talk to whatever it is"
elif [ "${held%% *}" = klient-server ]; then
  say "a klient relay already listens on port $port (pid ${held##* }); using it"
else
  say "port $port is held by ${held%% *} (pid ${held##* }), not by a klient relay: the client will talk to that program"
fi

# In the background, so that a signal reaches the traps at once.
"$build/klient" &
client=$!
code=0
wait "$client" || code=$?
client=""

if [ -n "$server" ] && kill -0 "$server" 2>/dev/null; then
  others=$(connected)
  if [ "$others" -gt 0 ]; then
    say "the relay (pid $server) keeps running for the $(clients "$others") still connected; it stops when the last one leaves (Ctrl-C stops it now)"
    while kill -0 "$server" 2>/dev/null && [ "$(connected)" -gt 0 ]; do
      sleep 1 &
      wait $! || true
    done
  fi
  say "no one is connected any more: stopping the relay"
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  server=""
fi
exit "$code"
