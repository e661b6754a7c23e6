#!/usr/bin/env bash
# The clock's start-up, idle CPU and peak memory next to their yardsticks, in one run:
#   bench/clock_bench.sh BUILD_DIR [--runs N] [--seconds S] [--idle-runs N]
# Needs the build's program folder (brevio, default skins) and the two bench helpers:
#   ninja -C BUILD_DIR brevio brevio_default_skins_data brevio_bench_reminder_mix brevio_bench_bare_qt
set -euo pipefail
build="${1:?usage: clock_bench.sh BUILD_DIR [--runs N] [--seconds S]}"
shift
# python3-xlib lives with the system's python.
exec /usr/bin/python3 "$(dirname "$0")/clock_bench.py" --build "$build" "$@"
