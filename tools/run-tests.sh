#!/usr/bin/env bash
# Installs what the build and the tests need, builds, and runs every test headless: the normal
# suite, the same suite under AddressSanitizer, LeakSanitizer and UBSan, the fuzz targets for a
# bounded time, and the benchmarks once in their short mode.
# Usage: tools/run-tests.sh [--quick]   (--quick: the normal suite only)
set -euo pipefail
cd "$(dirname "$0")/.."
quick=0
[ "${1:-}" = "--quick" ] && quick=1

# Beyond the build: a bare X server and its tools (desktop smoke test), the package checkers,
# clang for the fuzzers, clang-format for the one style, and nc as a benchmark baseline.
bash tools/setup.sh xvfb xauth xdotool x11-utils desktop-file-utils appstream dpkg-dev file \
  clang libclang-rt-14-dev clang-format netcat-openbsd iproute2
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

echo "== Format"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

echo "== Normal suite"
ctest --test-dir build --output-on-failure --parallel "$jobs"
[ "$quick" -eq 1 ] && exit 0

echo "== Sanitizer suite (ASan, LSan, UBSan)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKLIENT_SANITIZE=ON >/dev/null
cmake --build build-asan --parallel
ctest --test-dir build-asan --output-on-failure --parallel "$jobs" -E 'desktop_smoke|package_contents'

echo "== Fuzzers"
bash tools/run-fuzzers.sh "${KLIENT_FUZZ_SECONDS:-60}"

echo "== Benchmarks (short; figures are reported, not judged)"
KLIENT_BENCH_BUILD="$PWD/build" bash bench/run-benchmarks.sh --short
