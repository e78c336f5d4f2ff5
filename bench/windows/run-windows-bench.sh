#!/usr/bin/env bash
# The Windows build's benchmarks under Wine, each against its baseline run alternately in one
# invocation:
# - the list against the system's own string list box (three rounds, medians): bytes per item,
#   time to append 10^6 items, and one append plus paint at 10^6 items against the same at 10^4;
# - a flood of 256 MiB into klient.exe against a bare receiver of the same WSAAsyncSelect loop
#   whose pages are touched ahead (five rounds, medians), with the list's paints a second, the
#   working set a byte kept, and every byte read back.
# --short: one round of each at small sizes (CI). The figures are reported, not judged; the exit
# code says only whether everything ran and no byte was lost.
# Usage: bench/windows/run-windows-bench.sh [--short] [BUILD_DIR]   (default build-windows)
set -euo pipefail
cd "$(dirname "$0")/../.."
short=0
if [ "${1:-}" = "--short" ]; then
  short=1
  shift
fi
build=$(realpath "${1:-build-windows}")
cmake --build "$build" --target klient-bench-list-win klient-bench-flood-win >/dev/null
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
session=(bash cmake/wine-session.sh "$build/wine" "$wine" "$wineserver" "$(command -v Xvfb)")
"${session[@]}" start >/dev/null
trap '"${session[@]}" stop' EXIT
exe() { bash cmake/wine-run.sh "$build/wine" "$wine" "$build/bench/$1" "${@:2}"; }

if [ "$short" -eq 1 ]; then
  rounds=1 items=20000 bytes=$((32 << 20)) flood_rounds=1
else
  rounds=3 items=1000000 bytes=$((256 << 20)) flood_rounds=5
fi
median() { tr -d '\r' | sort -g | awk 'NF { v[++n] = $1 } END { print v[int((n + 1) / 2)] }'; }

declare -A got
for ((round = 1; round <= rounds; round++)); do
  for mode in klient-memory standard-memory klient-append standard-append klient-paint; do
    got[$mode]+="$(exe klient-bench-list-win.exe $mode $items)"$'\n'
  done
done
km=$(median <<<"${got[klient-memory]}")
sm=$(median <<<"${got[standard-memory]}")
ka=$(median <<<"${got[klient-append]}")
sa=$(median <<<"${got[standard-append]}")
small=$(awk 'NF { print $1 }' <<<"${got[klient-paint]}" | median)
large=$(awk 'NF { print $2 }' <<<"${got[klient-paint]}" | median)
n=$(awk -v n="$items" 'BEGIN { printf (n == 1000000 ? "10^6" : n) }')
printf '%-44s %12s %12s %8s\n' metric klient baseline ratio
awk -v k="$km" -v s="$sm" -v n="$n" 'BEGIN { printf "%-44s %12.1f %12.1f %8.2f\n", "resident bytes per 40-byte item, " n " items", k, s, k / s }'
awk -v k="$ka" -v s="$sa" -v n="$n" 'BEGIN { printf "%-44s %12.0f %12.0f %8.2f\n", "append " n " items, ms (standard list box)", k, s, k / s }'
awk -v k="$large" -v s="$small" -v n="$n" 'BEGIN { printf "%-44s %12.0f %12.0f %8.2f\n", "append + paint, us, at " n " vs at 10^4", k, s, k / s }'
echo
exe klient-bench-flood-win.exe --bytes "$bytes" --rounds "$flood_rounds"
