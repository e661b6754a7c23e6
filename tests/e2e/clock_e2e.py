#!/usr/bin/python3
"""The real brevio on a virtual desktop with a tray (run inside tests/support/xsession.sh --wm).

From a fresh copy of the build's program folder: the shaped clock showing the present time,
the docked tray icon, the clock's menu, a reminder that fires a few seconds after start with
its moving remind window and its music, snoozing it from its menu, a second start, a start
with MINISIZE, and "E&xit". Screenshots go to $BREVIO_ARTIFACTS.
"""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from Xlib import X, display
from Xlib.ext import shape

ARGS = None
DISPLAY = None
PROCESSES = []
FAILURES = []


def log(text):
    print("e2e: " + text, flush=True)


def check(condition, what):
    log(("ok   " if condition else "FAIL ") + what)
    if not condition:
        FAILURES.append(what)
    return condition


def screenshot(name):
    folder = os.environ.get("BREVIO_ARTIFACTS", ".")
    os.makedirs(folder, exist_ok=True)
    subprocess.run(["import", "-window", "root", os.path.join(folder, "clock-" + name + ".png")],
                   check=False, timeout=30)


def wait_for(predicate, timeout=10.0, step=0.1):
    end = time.monotonic() + timeout
    while True:
        result = predicate()
        if result or time.monotonic() > end:
            return result
        time.sleep(step)


def xdotool(*args):
    subprocess.run(["xdotool"] + [str(a) for a in args], check=False, timeout=10)


# --- X windows --------------------------------------------------------------------------------

def brevio_windows():
    """Every viewable window of class brevio: (window, x, y, width, height), root coordinates."""
    found = []
    root = DISPLAY.screen().root

    def walk(window):
        try:
            children = window.query_tree().children
        except Exception:
            return
        for child in children:
            try:
                attrs = child.get_attributes()
                wm_class = child.get_wm_class()
                if attrs.map_state == X.IsViewable and wm_class and "brevio" in wm_class:
                    geometry = child.get_geometry()
                    pos = child.translate_coords(root, 0, 0)
                    found.append((child, -pos.x, -pos.y, geometry.width, geometry.height))
            except Exception:
                continue
            walk(child)

    walk(root)
    return found


def title_of(window):
    try:
        prop = window.get_full_property(DISPLAY.intern_atom("_NET_WM_NAME"),
                                        DISPLAY.intern_atom("UTF8_STRING"))
        if prop is not None:
            value = prop.value
            return value.decode("utf-8", "replace") if isinstance(value, bytes) else str(value)
        name = window.get_wm_name()
        return name.decode("latin-1") if isinstance(name, bytes) else (name or "")
    except Exception:
        return ""


def find_window(width, height):
    for entry in brevio_windows():
        if entry[3] == width and entry[4] == height:
            return entry
    return None


def shape_pixels(window):
    rects = window.shape_get_rectangles(shape.SK.Bounding).rectangles
    return rect_pixels([(r.x, r.y, r.width, r.height) for r in rects])


def rect_pixels(rects):
    pixels = set()
    for x, y, w, h in rects:
        for yy in range(y, y + h):
            for xx in range(x, x + w):
                pixels.add((xx, yy))
    return pixels


# --- The program ------------------------------------------------------------------------------

class Folders:
    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="brevio-e2e-")
        self.home = os.path.join(self.root, "home")
        shutil.copytree(ARGS.program_dir, self.home)
        for name in ("config", "runtime"):
            os.makedirs(os.path.join(self.root, name), mode=0o700)
        self.env = dict(os.environ)
        self.env.update({
            "BREVIO_HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.root, "config"),
            "XDG_RUNTIME_DIR": os.path.join(self.root, "runtime"),
            "BREVIO_AUDIO_SINK": "fakesink",
            "BREVIO_TESTING": "1",
            "QT_QPA_PLATFORM": "xcb",
            "TZ": "UTC",
            "GST_DEBUG": "GST_STATES:4",
            "GST_DEBUG_NO_COLOR": "1",
            "GST_DEBUG_FILE": os.path.join(self.root, "gst.log"),
        })
        # The autostart entry would be made with the desktop's session otherwise.
        with open(os.path.join(self.home, "config.cfg"), "a") as config:
            config.write("autoRun=0\n")

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


def start_brevio(folders, *args):
    out = open(os.path.join(folders.root, "brevio-%d.log" % len(PROCESSES)), "w")
    process = subprocess.Popen([os.path.join(folders.home, "brevio")] + list(args),
                               env=folders.env, stdout=out, stderr=subprocess.STDOUT)
    PROCESSES.append(process)
    return process


def stop_all():
    for process in PROCESSES:
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait(5)


def outlines(folders, moments):
    env = dict(folders.env)
    env["QT_QPA_PLATFORM"] = "offscreen"
    out = subprocess.run([ARGS.outline] + [str(m) for m in moments], env=env, check=True,
                         capture_output=True, text=True, timeout=60).stdout
    return [json.loads(line) for line in out.splitlines() if line.strip()]


def write_reminder(folders, seconds_from_now):
    due = int(time.time()) + seconds_from_now
    record = {
        "m_nID": 1, "m_bActive": True, "m_strDescription": "E2E reminder",
        "m_strMessage": "Time for the end-to-end test", "m_nSkinID": 0, "m_nTimeMode": 2,
        "m_arrMusic": ["chime.wav"], "m_nRepeatTimes": 0, "m_nLastSeconds": 0,
        "m_timeStart": due,
    }
    folder = os.path.join(folders.home, "task", "1")
    os.makedirs(folder, exist_ok=True)
    subprocess.run([ARGS.cli, "task", "encode", "--out", os.path.join(folder, ".task")],
                   input=json.dumps(record), text=True, check=True, env=folders.env, timeout=30)
    return due


def tray_icon(clock_entry):
    """A small brevio window that is not the clock: the docked tray icon."""
    for entry in brevio_windows():
        if entry[3] <= 64 and entry[4] <= 64 and (clock_entry is None or entry[0] != clock_entry[0]):
            return entry
    return None


def popups(known):
    """Viewable brevio windows not among the known ones (menus, the remind window)."""
    ids = {k[0].id for k in known if k}
    return [e for e in brevio_windows() if e[0].id not in ids]


def new_popup(known, before_ids):
    """A popup that was not there before: a count could miss a menu that opens while a tool tip
    closes."""
    return [e for e in popups(known) if e[0].id not in before_ids]


def gst_log(folders):
    try:
        with open(folders.env["GST_DEBUG_FILE"], errors="replace") as f:
            return f.read()
    except OSError:
        return ""


# --- The scenario -----------------------------------------------------------------------------

def scenario(folders):
    # Far enough ahead that the menu checks are over on a slow, busy machine.
    due = write_reminder(folders, 20)
    first = start_brevio(folders)
    expected = outlines(folders, [0])[0]
    width, height = expected["size"]

    clock = wait_for(lambda: find_window(width, height), 20)
    if not check(clock is not None, "the clock window is mapped at its skin's size"):
        screenshot("no-clock")
        return
    window, cx, cy = clock[0], clock[1], clock[2]
    screenshot("started")

    # The outline: the skin's, with the clock face showing a moment within two seconds.
    def shape_matches():
        now = int(time.time())
        seen = shape_pixels(window)
        for outline in outlines(folders, range(now - 2, now + 3)):
            if rect_pixels(outline["rects"]) == seen:
                return outline["now"]
        return None
    shown = wait_for(shape_matches, 6, 0.3)
    check(shown is not None, "the X11 shape is the skin's outline with the present time")

    icon = wait_for(lambda: tray_icon(clock), 10)
    check(icon is not None, "the tray icon docks")

    # The clock's menu: a right click on the clock's own picture, left of the time.
    face = expected["face"]
    inside = sorted(p for p in rect_pixels(expected["rects"])
                    if p[0] < face[0] - 2 and abs(p[1] - height // 2) <= 2)
    px, py = inside[len(inside) // 2] if inside else (width // 2, height // 2)
    xdotool("mousemove", cx + px, cy + py)
    time.sleep(0.3)
    before = {e[0].id for e in popups([clock, icon])}
    xdotool("click", 3)
    menu = wait_for(lambda: new_popup([clock, icon], before), 5)
    check(bool(menu), "a right click on the clock opens the menu")
    screenshot("menu")
    # Its entries by their mnemonics: "&New Reminder" and "&Options" open submenus.
    for key, what in (("n", "&New Reminder"), ("o", "&Options"), ("c", "&Change Skin")):
        before = {e[0].id for e in popups([clock, icon])}
        xdotool("key", key)
        opened = wait_for(lambda: new_popup([clock, icon], before), 3)
        check(opened, "the menu has " + what)
        if key == "o":
            screenshot("menu-options")
        xdotool("key", "Escape")
        opened_ids = {e[0].id for e in opened or []}
        wait_for(lambda: not opened_ids & {e[0].id for e in popups([clock, icon])}, 3)
    xdotool("key", "Escape")
    check(wait_for(lambda: not popups([clock, icon]), 3), "Escape closes the menu")

    # The reminder fires: the remind window appears and moves, its music plays.
    remind = wait_for(lambda: popups([clock, icon]), max(5, due - time.time() + 8))
    if not check(bool(remind), "the due reminder raises the remind window"):
        screenshot("no-remind")
        return
    # The remind window and its message window: the larger one, the message, is the easier
    # target for the pointer.
    remind = max(remind, key=lambda e: e[3] * e[4])
    time.sleep(0.2)
    screenshot("remind")
    moved = wait_for(lambda: any(e[0].id == remind[0].id and (e[1], e[2]) != (remind[1], remind[2])
                                 for e in brevio_windows()), 3)
    check(moved, "the remind window moves")
    check(wait_for(lambda: "fakesink" in gst_log(folders) and "PLAYING" in gst_log(folders), 5),
          "the alarm music plays into fakesink")

    # "&5 minutes later" from its menu: the pointer rests on it (which pauses it), right click.
    def current_remind():
        for e in brevio_windows():
            if e[0].id == remind[0].id:
                return e
        return None
    def point_on(entry):
        try:
            pixels = sorted(shape_pixels(entry[0]))
        except Exception:
            pixels = []
        px_, py_ = pixels[len(pixels) // 2] if pixels else (entry[3] // 2, entry[4] // 2)
        return entry[1] + px_, entry[2] + py_

    # The window moves while the pointer travels to it, so on a slow machine the pointer can
    # land beside it. Every other try the pointer waits ahead of it on its way instead: the
    # window moves under it and pauses there.
    def holds_still(timeout):
        end = time.time() + timeout
        while time.time() < end:
            first = current_remind()
            time.sleep(0.3)
            second = current_remind()
            if first and second and (first[1], first[2]) == (second[1], second[2]):
                return second
        return None

    def paused_under_pointer():
        tries = []
        for attempt in range(8):
            entry = current_remind()
            if entry is None:
                return None
            aim = point_on(entry)
            if attempt % 2 == 1:
                t0 = time.time()
                time.sleep(0.1)
                later = current_remind() or entry
                elapsed = time.time() - t0
                vx, vy = (later[1] - entry[1]) / elapsed, (later[2] - entry[2]) / elapsed
                aim = point_on(later)
                aim = (int(aim[0] + vx * 0.6), int(aim[1] + vy * 0.6))
            xdotool("mousemove", *aim)
            held = holds_still(1.5 if attempt % 2 == 1 else 0.6)
            if held:
                return held
            tries.append((entry[1:], aim, (current_remind() or (None,))[1:]))
        # What the window did meanwhile, for the log of a failed run.
        log("remind window (x, y, w, h) when aimed at, the aim, then after: %r" % tries)
        return None

    entry = paused_under_pointer()
    if check(entry is not None, "the remind window pauses under the pointer"):
        remind_menu = None
        for _ in range(3):
            before = {e[0].id for e in popups([clock, icon])}
            xdotool("click", 3)
            remind_menu = wait_for(lambda: new_popup([clock, icon], before), 3)
            if remind_menu:
                break
            xdotool("key", "Escape")
            paused_under_pointer()
        check(bool(remind_menu), "the remind window's menu opens")
        screenshot("remind-menu")
        xdotool("key", "r")
        time.sleep(0.3)
        xdotool("key", "5")
    check(wait_for(lambda: current_remind() is None, 5), "\"&5 minutes later\" ends the alarm")
    screenshot("snoozed")
    dump = subprocess.run([ARGS.cli, "task", "dump", os.path.join(folders.home, "task", "1", ".task")],
                          capture_output=True, text=True, env=folders.env, timeout=30).stdout
    check('"m_timeLastRemind": %d' % due in dump or '"m_timeLastRemind":%d' % due in dump,
          "the fired reminder was stored with its due time")

    # "&Hide" from the menu, then a second start shows the clock again and ends.
    xdotool("mousemove", cx + px, cy + py)
    time.sleep(0.3)
    before = {e[0].id for e in popups([clock, icon])}
    xdotool("click", 3)
    wait_for(lambda: new_popup([clock, icon], before), 3)
    xdotool("key", "h")
    check(wait_for(lambda: find_window(width, height) is None, 5), "\"&Hide\" hides the clock")
    second = start_brevio(folders)
    try:
        code = second.wait(20)
    except subprocess.TimeoutExpired:
        code = None
    check(code == 0, "a second start ends by itself")
    check(wait_for(lambda: find_window(width, height) is not None, 5),
          "a second start shows the first instance's clock")
    screenshot("second-start")

    # "E&xit" from the tray icon's menu ends the program.
    icon = tray_icon(find_window(width, height)) or icon
    exit_by_menu(icon, folders)
    try:
        code = first.wait(10)
    except subprocess.TimeoutExpired:
        code = None
    check(code == 0, "\"E&xit\" ends the process")
    check(wait_for(lambda: not brevio_windows(), 5), "no window of brevio is left")

    # MINISIZE: only the tray icon.
    hidden = start_brevio(folders, "MINISIZE")
    icon = wait_for(lambda: tray_icon(None), 20)
    check(icon is not None, "with MINISIZE the tray icon docks")
    time.sleep(1)
    check(find_window(width, height) is None, "with MINISIZE the clock starts hidden")
    screenshot("minisize")
    if icon:
        exit_by_menu(icon, folders)
    try:
        code = hidden.wait(10)
    except subprocess.TimeoutExpired:
        code = None
    check(code == 0, "\"E&xit\" from the tray menu ends the hidden program")


def exit_by_menu(icon, folders):
    if icon is None:
        return
    xdotool("mousemove", icon[1] + icon[3] // 2, icon[2] + icon[4] // 2)
    time.sleep(0.3)
    xdotool("click", 3)
    wait_for(lambda: popups([icon]), 3)
    screenshot("tray-menu")
    xdotool("key", "x")


def main_with(scenario_of_test):
    """Runs scenario_of_test(folders) on a fresh copy of the program folder, with every
    process it started ended afterwards; the exit code of the test."""
    global ARGS, DISPLAY
    parser = argparse.ArgumentParser()
    parser.add_argument("--program-dir", required=True)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--outline", required=True)
    ARGS = parser.parse_args()
    DISPLAY = display.Display()
    signal.signal(signal.SIGTERM, lambda *_: (stop_all(), sys.exit(1)))
    signal.signal(signal.SIGINT, lambda *_: (stop_all(), sys.exit(1)))
    folders = Folders()
    try:
        scenario_of_test(folders)
    finally:
        stop_all()
        folders.remove()
    if FAILURES:
        log("%d failure(s): %s" % (len(FAILURES), "; ".join(FAILURES)))
        return 1
    log("all passed")
    return 0


if __name__ == "__main__":
    sys.exit(main_with(scenario))
