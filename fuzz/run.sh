#!/usr/bin/env bash
# Builds every libFuzzer target with clang in build-fuzz and runs each for a short fixed time
# on a copy of its seed corpus (fuzz/corpus/<target>/), so the repository stays clean.
# Fails on the first crash, leak or sanitizer report. BREVIO_FUZZ_SECONDS sets the time.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${BREVIO_FUZZ_SECONDS:-20}

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DBREVIO_FUZZ=ON -DBREVIO_FUZZ_ONLY=ON \
    -DBREVIO_TESTS=OFF -DBREVIO_BENCH=OFF >/dev/null
cmake --build build-fuzz --target brevio_fuzzers -j "$(nproc)" >"build-fuzz/build.log" 2>&1 ||
    { tail -n 60 build-fuzz/build.log; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
while read -r target; do
    [ -n "$target" ] || continue
    corpus="$work/corpus-$target"
    mkdir -p "$corpus" "$work/artifacts"
    if [ -d "fuzz/corpus/$target" ]; then
        cp -r "fuzz/corpus/$target/." "$corpus/"
    fi
    echo "--- $target: ${seconds}s"
    if ! "build-fuzz/fuzz/$target" -max_total_time="$seconds" -print_final_stats=0 \
            -artifact_prefix="$work/artifacts/$target-" "$corpus" >"$work/$target.log" 2>&1; then
        tail -n 40 "$work/$target.log"
        mkdir -p "$root/artifacts/fuzz"
        cp "$work/artifacts/$target-"* "$root/artifacts/fuzz/" 2>/dev/null || true
        echo "FAILED: $target (crash input copied to artifacts/fuzz/)"
        status=1
    else
        grep -E "^Done [0-9]+ runs|DONE" "$work/$target.log" | tail -n 2 || true
    fi
done < build-fuzz/fuzz/fuzzers.txt
exit $status
