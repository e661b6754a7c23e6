#!/usr/bin/env bash
# Builds every libFuzzer target with clang in build-fuzz and runs each for a short fixed time
# on a copy of its seed corpus (fuzz/corpus/<target>/), so the repository stays clean.
# Fails on a crash, leak or sanitizer report. A run that found nothing but whose leak check could
# not run (LeakSanitizer's own fatal error) has that check done again over the inputs it kept,
# and fails only if the check then finds a leak or cannot run either.
# BREVIO_FUZZ_SECONDS sets the time.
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

# What a sanitizer or libFuzzer prints when it has found something in our code.
finding='ERROR: (AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|libFuzzer)|runtime error:|fuzz check failed|SUMMARY: '
# What LeakSanitizer prints when its own tracer could not stop or scan the threads.
no_leak_check='LeakSanitizer has encountered a fatal error'

# Copies the inputs a target saved to artifacts/fuzz/; with "nonempty", not the empty one
# libFuzzer writes when something other than an input stopped it.
keep_inputs() {
    mkdir -p "$root/artifacts/fuzz"
    if [ "${2:-}" = nonempty ]; then
        find "$work/artifacts" -name "$1-*" -size +0 -exec cp {} "$root/artifacts/fuzz/" \;
    else
        cp "$work/artifacts/$1-"* "$root/artifacts/fuzz/" 2>/dev/null || true
    fi
}

# The leak check of a run that could not make it, done again: every input the run kept (its
# corpus and any input it stopped on) once, in a fresh process without libFuzzer's memory
# watcher thread. It passes only if LeakSanitizer reports having scanned the threads.
recheck_leaks() {
    local target=$1 inputs="$work/recheck-$1" log="$work/$1.recheck.log"
    mkdir -p "$inputs"
    cp -r "$work/corpus-$target/." "$inputs/"
    find "$work/artifacts" -name "$target-*" -size +0 -exec cp {} "$inputs/" \;
    echo "    checking $(find "$inputs" -type f | wc -l) inputs for leaks again in one process"
    if ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=1" \
       LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}log_threads=1" \
       "build-fuzz/fuzz/$target" -runs=0 -detect_leaks=1 -rss_limit_mb=0 \
           -artifact_prefix="$work/artifacts/$target-recheck-" "$inputs" >"$log" 2>&1 &&
       grep -q "Processing thread" "$log"; then
        echo "    leak check done: no leaks"
        return 0
    fi
    grep -v "Processing thread\|^==[0-9]*==\(Stack\|TLS\|DTLS\)" "$log" | tail -n 40
    if grep -qE "$finding" "$log"; then
        echo "FAILED: $target (found by the second leak check; see above and artifacts/fuzz/)"
    else
        echo "FAILED: $target (its leak check cannot run on this machine)"
    fi
    return 1
}

status=0
while read -r target; do
    [ -n "$target" ] || continue
    corpus="$work/corpus-$target"
    mkdir -p "$corpus" "$work/artifacts"
    if [ -d "fuzz/corpus/$target" ]; then
        cp -r "fuzz/corpus/$target/." "$corpus/"
    fi
    echo "--- $target: ${seconds}s"
    log="$work/$target.log"
    if "build-fuzz/fuzz/$target" -max_total_time="$seconds" -print_final_stats=0 \
            -artifact_prefix="$work/artifacts/$target-" "$corpus" >"$log" 2>&1; then
        grep -E "^Done [0-9]+ runs|DONE" "$log" | tail -n 2 || true
    elif grep -q "$no_leak_check" "$log" && ! grep -qE "$finding" "$log"; then
        # No finding and nothing our code did: the input libFuzzer saves on the way out is the
        # one it was on when the tracer died, not a crash of ours.
        grep -E "^Done [0-9]+ runs|Tracer|$no_leak_check" "$log" || true
        echo "    the leak check could not run (LeakSanitizer's own error, no finding)"
        recheck_leaks "$target" || { keep_inputs "$target" nonempty; status=1; }
    else
        tail -n 40 "$log"
        keep_inputs "$target"
        echo "FAILED: $target (crash input copied to artifacts/fuzz/)"
        status=1
    fi
done < build-fuzz/fuzz/fuzzers.txt
exit $status
