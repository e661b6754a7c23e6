#!/usr/bin/env bash
# Times `brevio-cli list` over 4999 stored reminders as a whole process, next to `remind -n`
# over 4999 comparable reminders (a third one-time, a third daily, a third yearly).
# Usage: bench/cli_vs_remind.sh [path/to/brevio-cli] [runs]
set -euo pipefail

cli="${1:-$(dirname "$0")/../build/program/brevio-cli}"
runs="${2:-20}"
if [[ ! -x "$cli" ]]; then
    echo "no brevio-cli at $cli" >&2
    exit 1
fi
if ! command -v remind >/dev/null; then
    apt-get install -y remind >/dev/null
fi

work="$(mktemp -d /tmp/brevio-vs-remind-XXXXXX)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data/task"
: >"$work/data/config.cfg"

# Both data sets from one description. The reminder records are written in their stored byte
# form (little-endian, one-byte string prefixes) by this generator, not by Brevio.
python3 - "$work" <<'EOF'
import datetime, os, struct, sys

work = sys.argv[1]
count = 4999
epoch = datetime.datetime(1970, 1, 1)
load = datetime.datetime(2026, 3, 5, 12, 0, 0)
unset = 31536000

def seconds(t):
    return int((t - epoch).total_seconds())

def string(text):
    data = text.encode("cp1252")
    assert len(data) < 255
    return bytes([len(data)]) + data

def record(nid, description, mode, start, period):
    out = struct.pack("<i?", nid, True) + string(description) + string("")
    out += struct.pack("<i????ii?i", 0, False, False, True, False, 0, 0, False, mode)
    out += struct.pack("<H", 0)  # no music
    out += struct.pack("<qq", start, unset)
    out += struct.pack("<7i", *period)
    return out

def int_list(ids):
    return struct.pack("<H", len(ids)) + b"".join(struct.pack("<i", i) for i in ids)

holiday, periodic, once = [], [], []
rem = []
for nid in range(1, count + 1):
    due = load + datetime.timedelta(hours=2, seconds=(nid - 1) * 121)
    text = "Reminder %d" % nid
    if nid % 3 == 0:
        once.append(nid)
        data = record(nid, text, 2, seconds(due), (0, 0, 0, 0, 0, 0, 0))
        rem.append("REM %s AT %s MSG %s" % (due.strftime("%d %b %Y"), due.strftime("%H:%M"), text))
    elif nid % 3 == 1:
        periodic.append(nid)
        data = record(nid, text, 2, seconds(due), (0, 0, 1, 0, 0, 0, 0))
        rem.append("REM %s *1 AT %s MSG %s" % (due.strftime("%d %b %Y"), due.strftime("%H:%M"), text))
    else:
        holiday.append(nid)
        day = (due + datetime.timedelta(days=1)).replace(hour=0, minute=0, second=0)
        data = record(nid, text, 1, seconds(day), (1, 0, 0, 0, 0, 0, 0))
        rem.append("REM %s MSG %s" % (day.strftime("%d %b"), text))
    folder = os.path.join(work, "data", "task", str(nid))
    os.mkdir(folder)
    with open(os.path.join(folder, ".task"), "wb") as f:
        f.write(data)
with open(os.path.join(work, "data", "task", "tasklist.cfg"), "wb") as f:
    f.write(int_list(holiday) + int_list(periodic) + int_list(once))
with open(os.path.join(work, "reminders.rem"), "w") as f:
    f.write("\n".join(rem) + "\n")
EOF

now="2026-03-05 12:00:00"
lines="$("$cli" --data "$work/data" --now "$now" list | wc -l)"
remind_lines="$(remind -n "$work/reminders.rem" 5 Mar 2026 | wc -l)"
echo "brevio-cli list: $lines lines; remind -n: $remind_lines lines"

if command -v hyperfine >/dev/null; then
    # Side by side in one run: warm-up, then alternating samples with their spread.
    hyperfine -N -w 3 -r "$runs" \
        "$cli --data $work/data --now 1772712000 list" \
        "remind -n $work/reminders.rem 5 Mar 2026"
    exit 0
fi

time_runs() {
    local start end
    start=$(date +%s%N)
    for ((i = 0; i < runs; i++)); do
        "$@" >/dev/null
    done
    end=$(date +%s%N)
    echo $(((end - start) / runs / 1000))
}

cli_us=$(time_runs "$cli" --data "$work/data" --now "$now" list)
remind_us=$(time_runs remind -n "$work/reminders.rem" 5 Mar 2026)
echo "brevio-cli list: ${cli_us} us per run (mean of $runs)"
echo "remind -n:       ${remind_us} us per run (mean of $runs)"
