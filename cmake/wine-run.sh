#!/usr/bin/env bash
# Runs one Windows program under Wine for CTest: wine-run.sh STATE WINE64 PROGRAM [ARGS...].
# Its output is collected in files, so the Wine services it may start do not hold CTest's pipe.
set -uo pipefail
. "$(dirname "$0")/wine-env.sh" "$1"
wine=$2
shift 2
if [ ! -s "$state/display" ]; then
  echo "wine-run.sh: no X display; run through ctest, whose wine_start fixture starts one" >&2
  exit 2
fi
export DISPLAY=":$(cat "$state/display")"
log=$(mktemp "$state/run.XXXXXX")
report() {
  cat "$log.out"
  cat "$log.err" >&2
  rm -f "$log" "$log.out" "$log.err"
}
# Stopped by CTest's timeout, the program goes too, and what it printed is still shown.
trap 'kill "$child" 2>/dev/null; report; exit 124' TERM INT
"$wine" "$@" >"$log.out" 2>"$log.err" </dev/null &
child=$!
wait "$child"
status=$?
report
exit $status
