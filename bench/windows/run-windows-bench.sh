#!/usr/bin/env bash
# The Windows build's benchmarks under Wine, each against its baseline run alternately in one
# invocation:
# - the list against the system's own string list box (three rounds, medians): bytes per item,
#   time to append 10^6 items, and one append plus paint at 10^6 items against the same at 10^4;
# - "Копировать всё" of 10^6 forty-byte items and of a 256 MiB stream against copying the same
#   bytes once (three rounds, medians): milliseconds, the conversion alone beside it, and the peak
#   working set beyond the clipboard's copy; these rows set no goal ("—");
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
  rounds=1 items=20000 bytes=$((32 << 20)) flood_rounds=1 copy_mib=16
else
  rounds=3 items=1000000 bytes=$((256 << 20)) flood_rounds=5 copy_mib=256
fi
median() { tr -d '\r' | sort -g | awk 'NF { v[++n] = $1 } END { print v[int((n + 1) / 2)] }'; }

declare -A got
for ((round = 1; round <= rounds; round++)); do
  for mode in klient-memory standard-memory klient-append standard-append klient-paint; do
    got[$mode]+="$(exe klient-bench-list-win.exe $mode $items)"$'\n'
  done
  for mode in copy-items-klient copy-items-convert copy-items-once; do
    got[$mode]+="$(exe klient-bench-list-win.exe $mode $items | tr -d '\r')"$'\n'
  done
  for mode in copy-stream-klient copy-stream-convert copy-stream-once; do
    got[$mode]+="$(exe klient-bench-list-win.exe $mode $copy_mib | tr -d '\r')"$'\n'
  done
done
# Every copy must have carried every character.
for mode in copy-items-klient copy-items-convert copy-items-once copy-stream-klient \
  copy-stream-convert copy-stream-once; do
  if awk 'NF && $3 != 1 { bad = 1 } END { exit !bad }' <<<"${got[$mode]}"; then
    echo "$mode: characters lost or the copy failed" >&2
    exit 1
  fi
done
column() { awk -v c="$1" 'NF { print $c }' <<<"${got[$2]}" | median; }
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
printf '%-60s %10s %10s %10s %6s %5s\n' "\"Копировать всё\", against the bytes copied once" klient convert once ratio goal
for load in items stream; do
  what="$n 40-byte items"
  [ $load = items ] || what="a $copy_mib MiB stream"
  awk -v k="$(column 1 copy-$load-klient)" -v c="$(column 1 copy-$load-convert)" \
    -v o="$(column 1 copy-$load-once)" -v w="$what" \
    'BEGIN { printf "%-60s %10.1f %10.1f %10.1f %6.2f %5s\n", w ", ms", k, c, o, k / o, "—" }'
  awk -v k="$(column 2 copy-$load-klient)" -v c="$(column 2 copy-$load-convert)" \
    -v o="$(column 2 copy-$load-once)" -v w="$what" \
    'BEGIN { printf "%-60s %10.0f %10.0f %10.0f %6s %5s\n", w ", peak bytes beyond the copy", k, c, o, "", "—" }'
done
echo
exe klient-bench-flood-win.exe --bytes "$bytes" --rounds "$flood_rounds"
