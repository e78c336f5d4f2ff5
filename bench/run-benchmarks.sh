#!/usr/bin/env bash
# Builds the benchmarks (Release, in build-bench) and runs them all: klient against its
# baselines, alternating, and one table of the medians. --short: one run of much smaller sizes.
# The figures are reported, not judged; the exit code says only whether everything ran and
# no data was lost.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# KLIENT_BENCH_BUILD names an already configured build tree to reuse (CI's short run reuses the
# objects of the test build): only the benchmark programs are built there, and its cache is left
# as it is.
build="${KLIENT_BENCH_BUILD:-$root/build-bench}"
short=()
for arg in "$@"; do
  case "$arg" in
    --short) short=(--short) ;;
    *) echo "usage: $0 [--short]" >&2; exit 2 ;;
  esac
done

benchmarks=(klient-bench-runner klient-bench-flood bench-bare-recv bench-keep-recv klient-bench-list
            bench-vector-strings klient-bench-echo klient-bench-edit klient-bench-startup bench-startup-bare)
if [ -z "${KLIENT_BENCH_BUILD:-}" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKLIENT_BENCH=ON >/dev/null
fi
cmake --build "$build" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" \
  --target "${benchmarks[@]}" >/dev/null

logs="$build/bench-logs"
rm -rf "$logs"
mkdir -p "$logs"
runtime=
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  runtime="$(mktemp -d)"
  export XDG_RUNTIME_DIR="$runtime"
fi

# A private X server for the start-up comparison under a real display, if there is one; it and
# the runtime folder go however the script ends.
source "$root/tools/xvfb.sh"
trap 'stop_started; [ -z "$runtime" ] || rm -rf "$runtime"' EXIT
xvfb=()
if command -v Xvfb >/dev/null && xvfb_start 1280x1024; then
  xvfb=(--xvfb "$DISPLAY")
else
  echo "Xvfb did not start; start-up is measured offscreen only" >&2
fi

"$build/bench/klient-bench-runner" --bin "$build/bench" --logs "$logs" "${short[@]}" "${xvfb[@]}"
