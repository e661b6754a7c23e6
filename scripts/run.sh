#!/usr/bin/env bash
# Builds Brevio and starts it from the build folder. The program folder (settings,
# reminders, skins) is ~/.local/share/brevio unless BREVIO_HOME names another one.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBREVIO_TESTS=OFF -DBREVIO_BENCH=OFF >/dev/null
cmake --build build -j "$(nproc)" --target brevio brevio-cli

export BREVIO_HOME="${BREVIO_HOME:-$HOME/.local/share/brevio}"
mkdir -p "$BREVIO_HOME"
exec ./build/program/brevio "$@"
