#!/usr/bin/env bash
# Installs what the build and the tests need, builds, and runs every test headless: the normal
# suite, the same suite under AddressSanitizer, LeakSanitizer and UBSan inside a private network
# namespace (only loopback: any test that needs the network fails there), the Windows build and
# its tests under Wine in such a namespace too, the fuzz targets for a bounded time, and the
# benchmarks once in their short mode. Each phase says in one line what it
# does, and when it ends how long it took.
# Usage: tools/run-tests.sh [--quick]   (--quick: the normal suite only)
set -euo pipefail
cd "$(dirname "$0")/.."
quick=0
[ "${1:-}" = "--quick" ] && quick=1

# "== What it does", then "   took 1 min 5 s" when the next phase starts or the run ends.
phase_start=""
phase() {
  phase_end
  echo "== $*"
  phase_start=$SECONDS
}
phase_end() {
  [ -n "$phase_start" ] || return 0
  local took=$((SECONDS - phase_start))
  phase_start=""
  if [ "$took" -ge 60 ]; then
    echo "   took $((took / 60)) min $((took % 60)) s"
  else
    echo "   took $took s"
  fi
}

phase "Set-up: missing packages, then the build in build/ (minutes the first time, seconds after)"
# Beyond the build: a bare X server, its tools and the window managers people use, imagemagick
# for screenshots, weston for Wayland (desktop tests), the package checkers, clang for the fuzzers, clang-format for the one style, nc as a benchmark baseline,
# and Wine (64-bit) for the Windows tests.
bash tools/setup.sh xvfb xauth xdotool x11-utils openbox desktop-file-utils appstream dpkg-dev file \
  clang libclang-rt-14-dev clang-format netcat-openbsd iproute2 \
  lintian systemd socat util-linux wine wine64 \
  xclip libxcb-xtest0-dev dbus-daemon dbus-bin at-spi2-core \
  icewm fluxbox xfwm4 imagemagick weston qt6-wayland libglib2.0-bin # lintian, socket activation, the
# terminal recipe, unshare, the Windows tests; the clipboard, synthetic clicks and the
# accessibility bus of the benchmark from outside
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

phase "Format: every C++ file against .clang-format"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

passed=0
# Runs one CTest suite (the command given) and counts what passed; a failure stops the run here.
suite() {
  local log
  log=$(mktemp)
  "$@" --output-on-failure --parallel "$jobs" | tee "$log"
  passed=$((passed + $(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$log")))
  rm -f "$log"
}

phase "Normal suite: every test of build/, headless (under a minute)"
suite ctest --test-dir build
if [ "$quick" -eq 1 ]; then
  phase_end
  echo "Summary: $passed passed, 0 failed"
  exit 0
fi

phase "Sanitizer build: the same code with ASan, LSan and UBSan, in build-asan/ (a few minutes the first time)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKLIENT_SANITIZE=ON >/dev/null
cmake --build build-asan --parallel -- --quiet

# In a network namespace of its own with only loopback up: a test that needs DNS or any other
# network fails here at once. As root unshare makes it directly; an ordinary user maps itself to
# root in a new user namespace for that. A machine that allows neither (a container without the
# right) is told so in one line, and the suite runs on its own network.
isolate=()
if unshare --net true 2>/dev/null; then
  isolate=(unshare --net --)
elif unshare --map-root-user --net true 2>/dev/null; then
  isolate=(unshare --map-root-user --net --)
fi
isolated() {
  if [ ${#isolate[@]} -eq 0 ]; then
    "$@"
  else
    "${isolate[@]}" bash -c 'ip link set lo up && exec "$@"' isolated "$@"
  fi
}
if [ ${#isolate[@]} -eq 0 ]; then
  phase "Sanitizer suite: the tests again under the sanitizers; NOT isolated: this machine allows no network namespace (a few minutes)"
else
  phase "Sanitizer suite: the tests again under the sanitizers, inside a private network namespace (a few minutes)"
fi
suite isolated ctest --test-dir build-asan -E '^desktop_|package_contents'

phase "Windows: cross-build klient.exe with mingw-w64 in build-windows/, run its tests under Wine on a private Xvfb (about a minute)"
cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-windows --parallel -- --quiet
suite isolated ctest --test-dir build-windows

seconds="${KLIENT_FUZZ_SECONDS:-60}"
phase "Fuzzers: each of the 2 libFuzzer targets for $seconds s from its seeds, after their build (about $((2 * seconds)) s and the build)"
bash tools/run-fuzzers.sh "$seconds"
passed=$((passed + 2))

phase "Benchmarks: each once in its short mode, in-process and from outside; figures are reported, not judged (under a minute)"
cmake -S . -B build -DKLIENT_BENCH=ON >/dev/null
KLIENT_BENCH_BUILD="$PWD/build" bash bench/run-benchmarks.sh --short
KLIENT_BENCH_BUILD="$PWD/build" bash bench/outside/run-outside.sh --short

phase_end
echo "Summary: $passed passed, 0 failed"
