#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while from its committed seeds.
# Usage: tools/run-fuzzers.sh [seconds per target, default 60]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -eq 0 ]; then
    echo "usage: $0 [seconds]" >&2
    exit 2
fi
if ! command -v clang++ >/dev/null; then
    echo "run-fuzzers: clang++ not found" >&2
    exit 2
fi

targets=(fuzz_StrToInt fuzz_CodePage)
build=build-fuzz

# The compiler is named on the command line too: a cache left by another compiler would
# otherwise win over CC/CXX.
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja \
    -DCMAKE_CXX_COMPILER=clang++ \
    -DKLIENT_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target "${targets[@]}" -- --quiet

# libFuzzer writes what it learns into the first corpus directory; the committed seeds stay as
# they are.
work="$build/fuzz-runs"
rm -rf "$work"
failed=0
for target in "${targets[@]}"; do
    corpus="$work/$target/corpus"
    artifacts="$work/$target/artifacts"
    mkdir -p "$corpus" "$artifacts"
    cp tests/fuzz/corpus/"$target"/* "$corpus"/
    log="$work/$target/log"
    if "$build/fuzz/$target" -max_total_time="$seconds" -artifact_prefix="$artifacts/" \
        -print_final_stats=1 "$corpus" >"$log" 2>&1; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
        echo "$target: passed, ${runs:-?} inputs in ${seconds} s (log: $log)"
    else
        failed=1
        echo "$target: FAILED (log: $log, failing input in $artifacts/)"
        tail -n 30 "$log"
    fi
done
exit "$failed"
