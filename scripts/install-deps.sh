#!/usr/bin/env bash
# Installs what Brevio needs to build, run and test on Debian 12, and nothing that is
# already there. Runs as root or through sudo; never asks questions.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config git
    qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev
    libx11-dev libx11-xcb-dev libxcb1-dev
    libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly gstreamer1.0-libav
    gstreamer1.0-plugins-bad timgm6mb-soundfont
    fonts-dejavu-core
)
# A virtual display for running Brevio on a machine that has none.
if [ "${1:-}" = "--virtual-display" ] || [ "${1:-}" = "--test" ]; then
    packages+=(xvfb jwm imagemagick x11-utils)
fi
if [ "${1:-}" = "--test" ]; then
    packages+=(
        libgtest-dev libgmock-dev libbenchmark-dev
        clang libclang-rt-14-dev clang-format
        xvfb jwm xdotool x11-utils python3 python3-xlib imagemagick
        remind x11-apps
    )
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
    as_root=(sudo -E)
fi
export DEBIAN_FRONTEND=noninteractive
echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
