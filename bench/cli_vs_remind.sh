#!/usr/bin/env bash
# Times `brevio-cli list` over 4999 stored reminders as a whole process, next to `remind -n`
# over the same 4999 reminders in its own language, at 15 June 2025 12:00. The reminders are
# the mix of brevio_bench_reminder_mix: one time, weekly, monthly on the 31st, yearly birthdays
# with "No fixed time", the Nth weekday of every month; two thirds with days before, some with
# "Never skip", skip markers or inactive. Both programs are timed in turn in one run, on all
# the processors and then pinned to two of them.
# Usage: bench/cli_vs_remind.sh [path/to/brevio-cli] [runs] [two processors, e.g. 4,5]
# The generator is taken from the same build (bench/brevio_bench_reminder_mix beside program/).
# The two processors default to the first two this shell may use; on a shared machine pick two
# that nothing else keeps busy.
set -euo pipefail

cli="${1:-$(dirname "$0")/../build/program/brevio-cli}"
runs="${2:-20}"
pair="${3:-}"
mix="$(dirname "$cli")/../bench/brevio_bench_reminder_mix"
for tool in "$cli" "$mix"; do
    if [[ ! -x "$tool" ]]; then
        echo "no $tool (build brevio-cli and brevio_bench_reminder_mix)" >&2
        exit 1
    fi
done
if ! command -v remind >/dev/null; then
    apt-get install -y remind >/dev/null
fi

work="$(mktemp -d /tmp/brevio-vs-remind-XXXXXX)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data"
: >"$work/data/config.cfg"

now="2025-06-15 12:00:00"
now_seconds=1749988800
"$mix" "$work/data" 4999 --now "$now_seconds" --remind "$work/reminders.rem"
# Thousands of new files: written back now, not by the kernel while the runs are timed.
sync -f "$work"
lines="$("$cli" --data "$work/data" --now "$now" list | wc -l)"
remind_lines="$(remind -n "$work/reminders.rem" 15 Jun 2025 | wc -l)"
echo "brevio-cli list: $lines lines; remind -n: $remind_lines lines"

# Wall and CPU time (user + system, all threads) of each run from the kernel's own account of
# the child; the two commands alternate so that both see the same machine.
python3 - "$runs" "$cli" "$work/data" "$now_seconds" "$work/reminders.rem" "$pair" <<'EOF'
import os, statistics, sys, time

runs, cli, data, now, rem, pair = int(sys.argv[1]), *sys.argv[2:]
commands = {"brevio-cli list": [cli, "--data", data, "--now", now, "list"],
            "remind -n": ["remind", "-n", rem, "15", "Jun", "2025"]}
allowed = sorted(os.sched_getaffinity(0))
two = [int(cpu) for cpu in pair.split(",")] if pair else allowed[:2]

def run(argv, cpus):
    null = os.open(os.devnull, os.O_WRONLY)
    t0 = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        os.sched_setaffinity(0, cpus)
        os.dup2(null, 1)
        os.execvp(argv[0], argv)
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - t0
    os.close(null)
    if status != 0:
        sys.exit("%s failed" % argv[0])
    return wall, usage.ru_utime + usage.ru_stime

for label, cpus in (("all %d processors" % len(allowed), allowed),
                    ("processors %s" % ",".join(map(str, two)), two)):
    samples = {name: [] for name in commands}
    for i in range(runs + 3):
        for name, argv in commands.items():
            sample = run(argv, cpus)
            if i >= 3:  # warm-up
                samples[name].append(sample)
    print("%s, median of %d runs:" % (label, runs))
    medians = {}
    for name, values in samples.items():
        wall = statistics.median(v[0] for v in values)
        cpu = statistics.median(v[1] for v in values)
        medians[name] = wall
        print("  %-16s %6.1f ms wall, %6.1f ms CPU" % (name, wall * 1000, cpu * 1000))
    print("  wall ratio brevio-cli / remind: %.2f (goal <= 1)"
          % (medians["brevio-cli list"] / medians["remind -n"]))
EOF
