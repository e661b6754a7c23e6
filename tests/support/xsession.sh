#!/usr/bin/env bash
# Runs one command on a private virtual X server, optionally with a window manager that has a
# system tray, and tears everything down afterwards, whatever the command did.
#   xsession.sh [--wm] [--size WxH] -- command args...
# The command sees DISPLAY, and BREVIO_ARTIFACTS (a folder for screenshots, default artifacts/).
set -euo pipefail

wm=0
size=1280x1024
while [ $# -gt 0 ]; do
    case "$1" in
        --wm) wm=1; shift ;;
        --size) size="$2"; shift 2 ;;
        --) shift; break ;;
        *) echo "xsession.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
[ $# -gt 0 ] || { echo "xsession.sh: no command" >&2; exit 2; }

work=$(mktemp -d /tmp/brevio-x-XXXXXX)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

exec 3>"$work/displayfd"
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 100); do
    [ -s "$work/displayfd" ] && break
    sleep 0.1
done
[ -s "$work/displayfd" ] || { echo "xsession.sh: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/displayfd")"

if [ "$wm" = 1 ]; then
    jwm -f "$(dirname "$0")/jwmrc" >"$work/jwm.log" 2>&1 &
    pids+=($!)
    # The tray is ready once its dock owns the system tray selection.
    for _ in $(seq 100); do
        if /usr/bin/python3 - <<'PY' 2>/dev/null
import sys
from Xlib import display
d = display.Display()
sys.exit(0 if d.get_selection_owner(d.intern_atom("_NET_SYSTEM_TRAY_S0")) != 0 else 1)
PY
        then break; fi
        sleep 0.1
    done
fi

export BREVIO_ARTIFACTS="${BREVIO_ARTIFACTS:-$(pwd)/artifacts}"
mkdir -p "$BREVIO_ARTIFACTS"
set +e
"$@"
rc=$?
set -e
exit $rc
