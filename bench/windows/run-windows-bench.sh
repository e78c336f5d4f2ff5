#!/usr/bin/env bash
# The Windows list under Wine against the system's own string list box, run alternately in one
# invocation (three rounds, medians): bytes per item, time to append 10^6 items, and one append
# plus paint at 10^6 items against the same at 10^4.
# Usage: bench/windows/run-windows-bench.sh [BUILD_DIR]   (default build-windows)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build-windows}")
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
session=(bash cmake/wine-session.sh "$build/wine" "$wine" "$wineserver" "$(command -v Xvfb)")
"${session[@]}" start >/dev/null
trap '"${session[@]}" stop' EXIT
run() { bash cmake/wine-run.sh "$build/wine" "$wine" "$build/bench/klient-bench-list-win.exe" "$1"; }
median() { sort -g | sed -n 2p; }

declare -A got
for round in 1 2 3; do
  for mode in klient-memory standard-memory klient-append standard-append klient-paint; do
    got[$mode]+="$(run $mode)"$'\n'
  done
done
km=$(median <<<"${got[klient-memory]}")
sm=$(median <<<"${got[standard-memory]}")
ka=$(median <<<"${got[klient-append]}")
sa=$(median <<<"${got[standard-append]}")
small=$(awk '{print $1}' <<<"${got[klient-paint]}" | median)
large=$(awk '{print $2}' <<<"${got[klient-paint]}" | median)
printf '%-44s %12s %12s %8s\n' metric klient baseline ratio
awk -v k="$km" -v s="$sm" 'BEGIN { printf "%-44s %12.1f %12.1f %8.2f\n", "resident bytes per 40-byte item, 10^6 items", k, s, k / s }'
awk -v k="$ka" -v s="$sa" 'BEGIN { printf "%-44s %12.0f %12.0f %8.2f\n", "append 10^6 items, ms (standard list box)", k, s, k / s }'
awk -v k="$large" -v s="$small" 'BEGIN { printf "%-44s %12.0f %12.0f %8.2f\n", "append + paint, us, at 10^6 vs at 10^4", k, s, k / s }'
