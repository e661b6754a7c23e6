#!/usr/bin/env bash
# Builds Brevio and starts it. The program folder (settings, reminders, skins, music) is
# ~/.local/share/brevio unless BREVIO_HOME names another one; the shipped files are copied
# into it where it does not have them yet, so nothing of the user's is ever overwritten.
# Without a display, Brevio runs on a virtual one and a screenshot of it is saved.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

if [ -n "${DISPLAY:-}" ]; then
    bash scripts/install-deps.sh
else
    bash scripts/install-deps.sh --virtual-display
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBREVIO_TESTS=OFF -DBREVIO_BENCH=OFF >/dev/null
cmake --build build -j "$(nproc)"

export BREVIO_HOME="${BREVIO_HOME:-$HOME/.local/share/brevio}"
mkdir -p "$BREVIO_HOME"
# The help is ours and always current; settings and music only where the user has none;
# the default skins only into an empty skin library, through the library's own import.
rm -rf "$BREVIO_HOME/help"
cp -r build/program/help "$BREVIO_HOME/help"
(cd build/program && find config.cfg music -type f -print0) |
    while IFS= read -r -d '' f; do
        if [ ! -e "$BREVIO_HOME/$f" ]; then
            mkdir -p "$BREVIO_HOME/$(dirname "$f")"
            cp "build/program/$f" "$BREVIO_HOME/$f"
        fi
    done
./build/program/brevio-cli --data "$BREVIO_HOME" skin import --if-empty build/src/skins/tools/exports/*.sk[mr]

if [ -n "${DISPLAY:-}" ]; then
    exec ./build/program/brevio "$@"
fi

# No display: a virtual one with a tray, Brevio on it, and a screenshot after start.
shot="$root/artifacts/brevio-screenshot.png"
mkdir -p "$root/artifacts"
run_virtual() {
    ./build/program/brevio "$@" &
    local pid=$!
    trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null' EXIT INT TERM
    sleep 4
    import -window root "$shot"
    echo "Brevio runs on the virtual display $DISPLAY; a screenshot is in $shot"
    echo "Press Ctrl+C to stop it."
    wait "$pid"
}
export -f run_virtual
export shot
exec bash tests/support/xsession.sh --wm -- bash -c 'run_virtual "$@"' run_virtual "$@"
