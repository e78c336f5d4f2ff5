#!/usr/bin/env bash
# Installs what the build and the tests need, builds, and runs every test headless: the normal
# suite (the pages' commands on a fresh clone among them), the same suite under
# AddressSanitizer, LeakSanitizer and UBSan inside a private network namespace (only loopback:
# any test that needs the network fails there), the Windows build and its tests under Wine in
# such a namespace too, the fuzz targets for a bounded time, and the benchmarks once in their
# short mode (the Windows build's under Wine too). The sanitizer, Windows and fuzz phases and the
# normal suite run the commands that README.md and its docs/ pages give for them. Each phase says
# in one line what it does, and when it ends how long it took.
# Usage: tools/run-tests.sh [--quick | --list]   (--quick: the normal suite only, without the
# pages' commands on a fresh clone; --list: the pages' commands each phase runs, and where they
# stand, without running anything)
set -euo pipefail
cd "$(dirname "$0")/.."
quick=0 list=0
[ "${1:-}" = "--quick" ] && quick=1
[ "${1:-}" = "--list" ] && list=1

# The blocks of README.md and its docs/ pages marked "ci PHASE" are what the phases below run
# (tools/readme-blocks.sh); each phase's commands are read first, so a phase no page holds stops
# the run before anything is installed.
source tools/readme-blocks.sh
readme_blocks $(readme_pages)
phases=(normal sanitizer windows fuzz)
declare -A ci
for name in "${phases[@]}"; do ci[$name]=$(readme_ci "$name"); done
if [ "$list" -eq 1 ]; then
  for name in "${phases[@]}"; do
    for i in "${!readme_mode[@]}"; do
      [ "${readme_mode[i]}" != "ci $name" ] || echo "== $name: ${readme_file[i]}:${readme_line[i]}"
    done
    printf '%s\n' "${ci[$name]}" | sed 's/^/   $ /'
  done
  exit 0
fi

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

phase "Set-up: missing packages, then the build in build/, with CMake's default generator when new (minutes the first time, seconds after)"
# Beyond the build: a bare X server, its tools and the window managers people use (KWin with
# its Breeze frame, which it draws without the rest of Plasma), imagemagick
# for the screenshots at scale 2, weston, sway and Qt's Wayland plugin for Wayland with gdbus to drive
# it (desktop tests), the package checkers, lintian, socket activation, the terminal recipe's socat, unshare, clang for the
# fuzzers, clang-format for the one style, nc as a benchmark baseline, Wine (64-bit) for the
# Windows tests; the clipboard, synthetic clicks and the accessibility bus of the benchmark from
# outside; wl-paste, which reads the list's copies on Wayland. The package table of
# docs/building.md names each.
packages=(xvfb xauth xdotool x11-utils openbox desktop-file-utils appstream dpkg-dev file
  clang libclang-rt-14-dev clang-format netcat-openbsd iproute2 lintian systemd socat util-linux
  wine wine64 xclip libxcb-xtest0-dev dbus-daemon dbus-bin at-spi2-core
  icewm fluxbox xfwm4 i3-wm kwin-x11 kwin-style-breeze wmctrl imagemagick weston sway wtype
  qt6-wayland libglib2.0-bin wl-clipboard)
bash tools/setup.sh "${packages[@]}"
export QT_QPA_PLATFORM=offscreen
# The pages' commands run as written; these give them the machine's cores and the output of a
# failed test.
jobs=$(nproc)
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs CTEST_PARALLEL_LEVEL=$jobs CTEST_OUTPUT_ON_FAILURE=1

phase "Format: every C++ file against .clang-format"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

passed=0
# Runs a command that runs CTest suites and counts what passed; a failure stops the run here.
# Build progress and configure lines are left out of what is shown.
suite() {
  local log
  log=$(mktemp)
  "$@" 2>&1 | tee "$log" | { grep --line-buffered -Ev '^\[ *[0-9]+%\] |^\[[0-9]+/[0-9]+\] |^-- ' || true; }
  passed=$((passed + $(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$log" |
    awk '{ n += $1 } END { print n + 0 }')))
  rm -f "$log"
}

if [ "$quick" -eq 1 ]; then
  phase "Normal suite: every test of build/, headless, but the pages' commands (under a minute)"
  suite ctest --test-dir build -LE readme
  phase_end
  echo "Summary: $passed passed, 0 failed"
  exit 0
fi

phase "Normal suite: every test of build/, headless, the pages' commands on a fresh clone among them (a few minutes)"
suite bash -euo pipefail -c "${ci[normal]}"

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
where="inside a private network namespace"
[ ${#isolate[@]} -gt 0 ] || where="NOT isolated: this machine allows no network namespace"
phase "Sanitizers: the pages' command builds build-asan/ with ASan, LSan and UBSan and runs the tests there, $where (a few minutes)"
suite isolated bash -euo pipefail -c "${ci[sanitizer]}"

phase "Windows: the pages' commands cross-build klient.exe in build-windows/ and run its tests under Wine on a private Xvfb, $where (a few minutes)"
suite isolated bash -euo pipefail -c "${ci[windows]}"

phase "Fuzzers: the pages' command builds the 2 libFuzzer targets and runs each for 60 s from its seeds (about 2 min and the build)"
bash -euo pipefail -c "${ci[fuzz]}"
passed=$((passed + 2))

# The benchmark programs are built from the objects of build/, whose cache stays as it was.
phase "Benchmarks: each once in its short mode, in-process, from outside and the Windows build's under Wine; figures are reported, not judged (a minute or two)"
KLIENT_BENCH_BUILD="$PWD/build" bash bench/run-benchmarks.sh --short
KLIENT_BENCH_BUILD="$PWD/build" bash bench/outside/run-outside.sh --short
bash bench/windows/run-windows-bench.sh --short build-windows

phase_end
echo "Summary: $passed passed, 0 failed"
