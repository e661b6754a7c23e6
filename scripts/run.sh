#!/usr/bin/env bash
# Builds Brevio and starts it. The program folder (settings, reminders, skins, music) is
# ~/.local/share/brevio unless BREVIO_HOME names another one; the shipped files are copied
# into it where it does not have them yet, so nothing of the user's is ever overwritten.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBREVIO_TESTS=OFF -DBREVIO_BENCH=OFF >/dev/null
cmake --build build -j "$(nproc)"

export BREVIO_HOME="${BREVIO_HOME:-$HOME/.local/share/brevio}"
mkdir -p "$BREVIO_HOME"
(cd build/program && find . -type f ! -name brevio ! -name brevio-cli -print0) |
    while IFS= read -r -d '' f; do
        if [ ! -e "$BREVIO_HOME/$f" ]; then
            mkdir -p "$BREVIO_HOME/$(dirname "$f")"
            cp "build/program/$f" "$BREVIO_HOME/$f"
        fi
    done
exec ./build/program/brevio "$@"
