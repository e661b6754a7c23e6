#!/usr/bin/python3
"""A tray that comes up after brevio (run inside tests/support/xsession.sh, without --wm).

Brevio starts with MINISIZE on a desktop that has no tray yet, as at a login where the panel
loses the race: the clock shows, since hidden it could not be brought back, and the Minimize
button says so instead of hiding it. At least five seconds later a window manager with a tray
starts: brevio's icon docks in it, the clock hides as MINISIZE asked, and a click on the icon
shows it again. Screenshots go to $BREVIO_ARTIFACTS.
"""

import os
import subprocess
import sys
import time

from Xlib import X

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import clock_e2e as e2e  # noqa: E402  (its helpers; run_scenario sets their globals)

from clock_e2e import check, log, wait_for, xdotool  # noqa: E402

TRAY_DELAY_SECONDS = 5
JWMRC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "jwmrc")


def screenshot(name):
    e2e.screenshot("late-tray-" + name)


def tray_owner():
    d = e2e.DISPLAY
    return d.get_selection_owner(d.intern_atom("_NET_SYSTEM_TRAY_S0"))


def docked_icon():
    """Brevio's window inside the tray's own window tree: (window, x, y, width, height)."""
    owner = tray_owner()
    if not owner:
        return None
    root = e2e.DISPLAY.screen().root
    todo = [owner]
    while todo:
        window = todo.pop()
        try:
            children = window.query_tree().children
        except Exception:
            continue
        for child in children:
            try:
                wm_class = child.get_wm_class()
                if wm_class and "brevio" in wm_class and \
                        child.get_attributes().map_state == X.IsViewable:
                    geometry = child.get_geometry()
                    pos = child.translate_coords(root, 0, 0)
                    return (child, -pos.x, -pos.y, geometry.width, geometry.height)
            except Exception:
                continue
            todo.append(child)
    return None


def message_box(clock):
    for entry in e2e.brevio_windows():
        if entry[0].id != clock[0].id and e2e.title_of(entry[0]) == "Brevio":
            return entry
    return None


def log_text(folders):
    try:
        with open(os.path.join(folders.root, "brevio-0.log"), errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def scenario(folders):
    started = time.monotonic()
    program = e2e.start_brevio(folders, "MINISIZE")
    check(tray_owner() == 0, "there is no tray when brevio starts")
    expected = e2e.outlines(folders, [0])[0]
    width, height = expected["size"]
    check(wait_for(lambda: "first instance" in log_text(folders), 20), "brevio has started")
    clock = wait_for(lambda: e2e.find_window(width, height), 10)
    check(clock is not None, "with MINISIZE and no tray the clock shows")
    check("no system tray yet" in log_text(folders), "brevio reports that it waits for a tray")
    screenshot("no-tray")
    if clock is not None:
        refused_minimize(clock, expected)

    # The tray comes up late, as a panel that loses the race at login.
    wait_for(lambda: time.monotonic() - started >= TRAY_DELAY_SECONDS, TRAY_DELAY_SECONDS + 1)
    jwm = subprocess.Popen(["jwm", "-f", JWMRC], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    e2e.PROCESSES.append(jwm)
    log("the tray started %.1f s after brevio" % (time.monotonic() - started))
    if not check(wait_for(lambda: tray_owner() != 0, 20), "the tray owns its selection"):
        return

    icon = wait_for(docked_icon, 20)
    if not check(icon is not None, "brevio's icon docks in the tray that came later"):
        screenshot("not-docked")
        return
    check(wait_for(lambda: e2e.find_window(width, height) is None, 10),
          "with the tray there, the clock hides as MINISIZE asked")
    screenshot("docked")

    xdotool("mousemove", icon[1] + icon[3] // 2, icon[2] + icon[4] // 2)
    time.sleep(0.3)
    xdotool("click", 1)
    check(wait_for(lambda: e2e.find_window(width, height) is not None, 10),
          "a click on the docked icon shows the clock")
    screenshot("shown")

    e2e.exit_by_menu(docked_icon() or icon, folders)
    try:
        code = program.wait(10)
    except subprocess.TimeoutExpired:
        code = None
    check(code == 0, "\"E&xit\" from the tray menu ends the process")


def refused_minimize(clock, expected):
    """The Minimize button: refused with a message, the clock stays."""
    width, height = expected["size"]
    bx, by, bw, bh = expected["buttons"][1]
    xdotool("mousemove", clock[1] + bx + bw // 2, clock[2] + by + bh // 2)
    time.sleep(0.3)
    xdotool("click", 1)
    box = wait_for(lambda: message_box(clock), 10)
    if check(box is not None, "Minimize without a tray shows a message"):
        screenshot("refused")
        check(e2e.find_window(width, height) is not None, "the clock stays on the desktop")
        xdotool("mousemove", box[1] + box[3] // 2, box[2] + 6)
        xdotool("windowfocus", "--sync", box[0].id)
        xdotool("key", "Return")
        check(wait_for(lambda: message_box(clock) is None, 10), "Return closes the message")
    check(e2e.find_window(width, height) is not None, "the clock still shows")


if __name__ == "__main__":
    sys.exit(e2e.run_scenario(scenario))
