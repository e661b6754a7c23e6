#!/usr/bin/env bash
# Builds Brevio and runs every test: the normal build, the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, the fuzz targets for a short fixed time,
# and the end-to-end tests on a virtual X server. Artifacts (screenshots) go to artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

bash scripts/install-deps.sh --test

export CTEST_OUTPUT_ON_FAILURE=1
export BREVIO_ARTIFACTS="$root/artifacts"
mkdir -p artifacts

step() { printf '\n=== %s ===\n' "$*"; }

step "layering and format"
# Both before the build, so that neither waits for it; both report before either fails.
checks=0
python3 scripts/check-layers.py || checks=1
bash scripts/check-format.sh || checks=1
[ "$checks" -eq 0 ]

step "build"
# The run command shares this build folder with the tests off: they are switched on by name.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBREVIO_WERROR=ON \
      -DBREVIO_TESTS=ON -DBREVIO_BENCH=ON >/dev/null
cmake --build build -j "$jobs"

step "tests"
ctest --test-dir build -j "$jobs" --timeout 300 --no-tests=error -LE e2e

# The programs on a virtual X server one at a time: they measure what a person would see,
# and a loaded machine should not make them guess.
step "end-to-end tests on a virtual X server"
ctest --test-dir build -j 1 --timeout 600 --no-tests=error -L e2e

step "tests under ASan and UBSan"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBREVIO_WERROR=ON \
      -DBREVIO_SANITIZE=ON -DBREVIO_TESTS=ON -DBREVIO_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
# No TLS interception: its guess at glibc's layout can kill the leak check (fuzz/fuzz_support.cpp).
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0 \
LSAN_OPTIONS=suppressions=$root/tests/support/lsan.supp:print_suppressions=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan -j "$jobs" --timeout 600 --no-tests=error -LE e2e

if [ -f fuzz/run.sh ]; then
    step "fuzz"
    bash fuzz/run.sh
fi

step "done"
