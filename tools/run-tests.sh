#!/usr/bin/env bash
# Installs what the build and the tests need, builds, and runs every test headless: the normal
# suite, the same suite under AddressSanitizer, LeakSanitizer and UBSan, the fuzz targets for a
# bounded time, and the benchmarks once in their short mode.
# Usage: tools/run-tests.sh [--quick]   (--quick: the normal suite only)
set -euo pipefail
cd "$(dirname "$0")/.."
quick=0
[ "${1:-}" = "--quick" ] && quick=1

# Beyond the build: a bare X server, its tools and a window manager (desktop test), the package
# checkers, clang for the fuzzers, clang-format for the one style, and nc as a benchmark baseline.
bash tools/setup.sh xvfb xauth xdotool x11-utils openbox desktop-file-utils appstream dpkg-dev file \
  clang libclang-rt-14-dev clang-format netcat-openbsd iproute2
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

echo "== Format"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

passed=0
# Runs one CTest suite and counts what passed; a failure stops the run here.
suite() {
  local log
  log=$(mktemp)
  ctest "$@" --output-on-failure --parallel "$jobs" | tee "$log"
  passed=$((passed + $(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$log")))
  rm -f "$log"
}

echo "== Normal suite"
suite --test-dir build
if [ "$quick" -eq 1 ]; then
  echo "Summary: $passed passed, 0 failed"
  exit 0
fi

echo "== Sanitizer suite (ASan, LSan, UBSan)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKLIENT_SANITIZE=ON >/dev/null
cmake --build build-asan --parallel
suite --test-dir build-asan -E 'desktop_smoke|package_contents'

echo "== Fuzzers"
bash tools/run-fuzzers.sh "${KLIENT_FUZZ_SECONDS:-60}"
passed=$((passed + 2))

echo "== Benchmarks (short; figures are reported, not judged)"
cmake -S . -B build -DKLIENT_BENCH=ON >/dev/null
KLIENT_BENCH_BUILD="$PWD/build" bash bench/run-benchmarks.sh --short

echo "Summary: $passed passed, 0 failed"
