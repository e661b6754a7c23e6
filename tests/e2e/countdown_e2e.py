#!/usr/bin/python3
"""The clock goes on under the shut-down countdown (run inside tests/support/xsession.sh --wm).

From a fresh copy of the build's program folder: a reminder with "shut down after" and a
two-second limit fires a few seconds after start and ends by itself, which opens the
countdown dialog. While it counts, the clock face must show a new picture every second; then
Escape calls the countdown off. The program cannot power anything off: BREVIO_TESTING is set,
the system bus address leads nowhere and a logging stand-in `systemctl` comes first on PATH,
which must never have been called. Screenshots go to $BREVIO_ARTIFACTS.
"""

import json
import os
import shutil
import subprocess
import sys
import time

from Xlib import X

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import clock_e2e as e2e  # noqa: E402  (its helpers and its runner)

from clock_e2e import check, wait_for, xdotool  # noqa: E402

COUNTDOWN_TITLE = "Brevio"
# Seconds of the countdown to watch the face over; the dialog counts 30.
WATCH_SECONDS = 6


def screenshot(name):
    e2e.screenshot("countdown-" + name)


def countdown_dialog(clock_id):
    for entry in e2e.brevio_windows():
        if entry[0].id != clock_id and e2e.title_of(entry[0]) == COUNTDOWN_TITLE:
            return entry
    return None


def guard_shutdown(folders):
    """Whatever happens, nothing reachable from the program powers off: a stand-in systemctl
    that only logs, first on PATH, and no system bus."""
    bin_dir = os.path.join(folders.root, "bin")
    os.makedirs(bin_dir)
    calls = os.path.join(folders.root, "systemctl-calls.log")
    stand_in = os.path.join(bin_dir, "systemctl")
    with open(stand_in, "w") as f:
        f.write("#!/bin/sh\necho \"systemctl $*\" >> '%s'\nexit 0\n" % calls)
    os.chmod(stand_in, 0o755)
    folders.env["PATH"] = bin_dir + os.pathsep + folders.env.get("PATH", "/usr/bin:/bin")
    if shutil.which("systemctl", path=folders.env["PATH"]) != stand_in:
        raise RuntimeError("the stand-in systemctl is not the one on PATH")
    folders.env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=/nonexistent/brevio-e2e-no-bus"
    folders.env["BREVIO_TESTING"] = "1"
    return calls


def write_shutdown_reminder(folders, seconds_from_now):
    due = int(time.time()) + seconds_from_now
    record = {
        "m_nID": 1, "m_bActive": True, "m_strDescription": "E2E shut down",
        "m_strMessage": "Shutting down after this", "m_nSkinID": 0, "m_nTimeMode": 2,
        "m_arrMusic": [], "m_nRepeatTimes": 0, "m_nLastSeconds": 2,
        "m_bShutdownAfter": True, "m_timeStart": due,
    }
    folder = os.path.join(folders.home, "task", "1")
    os.makedirs(folder, exist_ok=True)
    subprocess.run([e2e.ARGS.cli, "task", "encode", "--out", os.path.join(folder, ".task")],
                   input=json.dumps(record), text=True, check=True, env=folders.env, timeout=30)
    return due


def face_pixels(window, face):
    x, y, w, h = face
    try:
        return window.get_image(x, y, w, h, X.ZPixmap, 0xffffffff).data
    except Exception:
        return None


def watch_face(window, face):
    """The face once in the middle of each second (the tick comes just after the second
    begins), for WATCH_SECONDS seconds: (wall-clock second, pixels)."""
    samples = []
    for _ in range(WATCH_SECONDS):
        now = time.time()
        time.sleep(int(now) + 1.5 - now)
        samples.append((int(time.time()), face_pixels(window, face)))
    return samples


def scenario(folders):
    calls = guard_shutdown(folders)
    # Far enough ahead that the clock is up on a slow, busy machine.
    due = write_shutdown_reminder(folders, 12)
    program = e2e.start_brevio(folders)
    expected = e2e.outlines(folders, [0])[0]
    width, height = expected["size"]
    clock = wait_for(lambda: e2e.find_window(width, height), 20)
    if not check(clock is not None, "the clock window is mapped"):
        screenshot("no-clock")
        return
    screenshot("started")

    # The alarm shows for two seconds, then the countdown opens.
    dialog = wait_for(lambda: countdown_dialog(clock[0].id), max(10, due - time.time() + 20))
    if not check(dialog is not None, "the reminder's end opens the countdown dialog"):
        screenshot("no-countdown")
        return
    # Qt centres it on the clock: aside, so that the whole face can be read.
    xdotool("windowmove", dialog[0].id, clock[1] + clock[3] + 40, clock[2])
    check(wait_for(lambda: (countdown_dialog(clock[0].id) or (None, 0))[1] >= clock[1] + clock[3],
                   5), "the countdown dialog moves off the clock")
    time.sleep(0.5)
    screenshot("countdown")

    samples = watch_face(clock[0], expected["face"])
    screenshot("watched")
    check(all(pixels for _, pixels in samples), "the clock face can be read while it counts")
    frozen = [time.strftime("%H:%M:%S", time.gmtime(second))
              for (_, before), (second, after) in zip(samples, samples[1:]) if before == after]
    check(not frozen, "the clock face changes every second under the countdown"
          + (" (the same as a second before at %s)" % ", ".join(frozen) if frozen else ""))
    check(countdown_dialog(clock[0].id) is not None, "the countdown is still open after %d s"
          % WATCH_SECONDS)

    dialog = countdown_dialog(clock[0].id) or dialog
    xdotool("mousemove", dialog[1] + 6, dialog[2] + 6)
    time.sleep(0.2)
    xdotool("windowfocus", "--sync", dialog[0].id)
    xdotool("key", "Escape")
    if not check(wait_for(lambda: countdown_dialog(clock[0].id) is None, 5),
                 "Escape cancels the countdown"):
        # Not left to run out: the program ends here.
        screenshot("not-cancelled")
        e2e.stop_all()
        check(not os.path.exists(calls), "the stand-in systemctl was never called")
        return
    screenshot("cancelled")
    time.sleep(1)
    check(program.poll() is None, "the program runs on after the cancelled countdown")
    check(not os.path.exists(calls), "the stand-in systemctl was never called")

    # The clock still ticks after the dialog, too.
    before = face_pixels(clock[0], expected["face"])
    check(wait_for(lambda: face_pixels(clock[0], expected["face"]) not in (None, before), 3),
          "the clock face goes on after the countdown")

    e2e.exit_by_menu(e2e.tray_icon(clock), folders)
    try:
        code = program.wait(10)
    except subprocess.TimeoutExpired:
        code = None
    check(code == 0, "\"E&xit\" ends the process")
    check(not os.path.exists(calls), "the stand-in systemctl was still never called")


if __name__ == "__main__":
    sys.exit(e2e.run_scenario(scenario))
