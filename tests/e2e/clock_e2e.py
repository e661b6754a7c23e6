#!/usr/bin/python3
"""The real brevio on a virtual desktop with a tray (run inside tests/support/xsession.sh --wm).

From a fresh copy of the build's program folder: the shaped clock showing the present time,
the docked tray icon, a reminder that fires a few seconds after start with its moving remind
window and its music, the window pausing under the pointer, snoozing it from its menu, the
clock's menu, a second start, a start with MINISIZE, and "E&xit". Screenshots go to
$BREVIO_ARTIFACTS.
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
from Xlib.ext import shape, xtest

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


def find_window(width, height):
    for entry in brevio_windows():
        if entry[3] == width and entry[4] == height:
            return entry
    return None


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


def place(window):
    """(x, y, width, height) of a viewable window in root coordinates, or None."""
    try:
        if window.get_attributes().map_state != X.IsViewable:
            return None
        geometry = window.get_geometry()
        pos = window.translate_coords(DISPLAY.screen().root, 0, 0)
        return (-pos.x, -pos.y, geometry.width, geometry.height)
    except Exception:
        return None


def contains(rect, point):
    x, y, w, h = rect
    return x <= point[0] < x + w and y <= point[1] < y + h


def is_rectangle(entry):
    """A window whose outline is its whole rectangle: the remind window's message window, not
    the skin's frames."""
    try:
        rects = entry[0].shape_get_rectangles(shape.SK.Bounding).rectangles
    except Exception:
        return False
    return [(r.x, r.y, r.width, r.height) for r in rects] == [(0, 0, entry[3], entry[4])]


def pointer_to(x, y):
    """The pointer moves as a mouse moves it (XTEST), without a process started for each move."""
    xtest.fake_input(DISPLAY, X.MotionNotify, x=int(x), y=int(y))
    DISPLAY.sync()


def park_pointer():
    """Bottom left, above the tray: off every path a remind window takes (along the top, or
    down the right-hand side) and off the clock in the middle."""
    pointer_to(4, DISPLAY.screen().height_in_pixels - 60)


# --- The remind window on its way -------------------------------------------------------------

# The message window is 216 x 103 dialog units; its text box covers 8..205 across and 20..94
# down and keeps the mouse moves over it to itself, as the program's text boxes do. The pointer
# goes where only the message window takes them: the margin below the box, or left of it.
MESSAGE_UNITS = (216, 103)
BELOW_BOX_UNITS = 98
LEFT_OF_BOX_UNITS = 4
# How far ahead of the window the pointer waits; it may as well land on it when the machine is
# slow, for the window is hundreds of moves of the pointer long.
AHEAD = 30


def travel(window, timeout=15.0):
    """The window's direction of travel, (-1, 0, 1) across and down, from two places a step or
    a few apart (a wrap to the other side of the screen is not a step), and its later place."""
    end = time.monotonic() + timeout
    first = place(window)
    while first is not None and time.monotonic() < end:
        time.sleep(0.02)
        later = place(window)
        if later is None:
            return None, None
        dx, dy = later[0] - first[0], later[1] - first[1]
        if (dx or dy) and abs(dx) + abs(dy) <= 60:
            if abs(dx) >= abs(dy):
                return ((dx > 0) - (dx < 0), 0), later
            return (0, (dy > 0) - (dy < 0)), later
        first = later
    return None, None


def waiting_point(rect, direction):
    """Where the pointer waits for the message window: ahead of it on its way, on the margin
    that takes the moves; None when the window turns or wraps at the screen's edge before it
    would get there."""
    x, y, w, h = rect
    screen = DISPLAY.screen()
    if direction[0]:
        px = x + w + AHEAD if direction[0] > 0 else x - AHEAD
        py = y + h * BELOW_BOX_UNITS // MESSAGE_UNITS[1]
        along, extent = px, screen.width_in_pixels
    else:
        px = x + w * LEFT_OF_BOX_UNITS // MESSAGE_UNITS[0]
        py = y + h + AHEAD if direction[1] > 0 else y - AHEAD
        along, extent = py, screen.height_in_pixels
    # Far enough inside the screen (the tray takes its bottom 32 pixels) that the window gets
    # there before it turns or wraps.
    return (px, py) if 40 <= along < extent - 60 else None


def pause_on_its_way(animation, message, timeout=90.0):
    """The pointer waits ahead of the message window on its way, moving a pixel to and fro as a
    hand on the mouse does, until the window has come under it and held still for a second.
    The window comes at its own pace: a slow machine only makes the wait longer. Returns the
    places of both windows then, or None when the window went by under the moving pointer
    without stopping (or never came)."""
    end = time.monotonic() + timeout
    passes = []
    while time.monotonic() < end and len(passes) < 3:
        direction, rect = travel(message)
        if direction is None:
            return None
        point = waiting_point(rect, direction)
        if point is None:
            time.sleep(0.2)
            continue
        nudge = (0, 1) if direction[0] else (1, 0)
        gap = abs(point[0] - rect[0]) + abs(point[1] - rect[1])
        arrived, last, still_since, i = False, None, None, 0
        while time.monotonic() < end:
            pointer_to(point[0] + nudge[0] * (i % 2), point[1] + nudge[1] * (i % 2))
            i += 1
            time.sleep(0.02)
            now = place(message)
            if now is None:
                return None
            if contains(now, point):
                arrived = True
                if now != last:
                    last, still_since = now, time.monotonic()
                elif time.monotonic() - still_since >= 1.0:
                    log("the message window, going %r, stopped at %r over the pointer at %r"
                        % (direction, now, point))
                    return place(animation), now
            elif arrived:
                passes.append((rect, point, now))
                break
            elif abs(point[0] - now[0]) + abs(point[1] - now[1]) > gap + 20:
                break   # turned or wrapped before it got there: look again
    # What the window did, for the log of a failed run.
    log("message window (x, y, w, h) when the pointer went ahead, the point, then after it "
        "passed: %r" % passes)
    return None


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
    # Far enough ahead that the program is up on a slow, busy machine.
    due = write_reminder(folders, 20)
    # Nothing of the program comes up under the pointer, where it might show a tip.
    park_pointer()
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
    shown = wait_for(shape_matches, 20, 0.3)
    check(shown is not None, "the X11 shape is the skin's outline with the present time")

    icon = wait_for(lambda: tray_icon(clock), 10)
    check(icon is not None, "the tray icon docks")

    # The reminder fires: the remind window and its message window appear and move, its music
    # plays. Before the clock's menu is tried, so that the two never meet however slow the
    # machine is.
    remind = wait_for(lambda: len(popups([clock, icon])) >= 2 and popups([clock, icon]),
                      max(5, due - time.time() + 30))
    message = next((e for e in remind or [] if is_rectangle(e)), None)
    animation = next((e for e in remind or [] if e is not message), None)
    if not check(message is not None and animation is not None,
                 "the due reminder raises the remind window with its message window"):
        screenshot("no-remind")
        return
    screenshot("remind")
    # Whatever of it is left after a failure is not taken for a menu below.
    known = [clock, icon, animation, message]
    check(wait_for(lambda: place(animation[0]) not in (None, animation[1:]), 15),
          "the remind window moves")
    check(wait_for(lambda: "fakesink" in gst_log(folders) and "PLAYING" in gst_log(folders), 15),
          "the alarm music plays into fakesink")

    # The pointer waits on the window's way and moves over it as it comes: it stops there.
    stopped = pause_on_its_way(animation[0], message[0])
    if check(stopped is not None, "the remind window pauses under the pointer"):
        time.sleep(1.5)
        pointer = DISPLAY.screen().root.query_pointer()
        check((place(animation[0]), place(message[0])) == stopped and
              contains(stopped[1], (pointer.root_x, pointer.root_y)),
              "the remind window stays paused while the pointer rests on it")
        # "&5 minutes later" from its menu, opened with a right click where the pointer rests.
        remind_menu = None
        for _ in range(3):
            before = {e[0].id for e in popups(known)}
            xdotool("click", 3)
            remind_menu = wait_for(lambda: new_popup(known, before), 10)
            if remind_menu:
                break
            xdotool("key", "Escape")
        check(bool(remind_menu), "the remind window's menu opens")
        screenshot("remind-menu")
        before = {e[0].id for e in popups(known)}
        xdotool("key", "r")
        check(wait_for(lambda: new_popup(known, before), 10), "the menu has &Remind me again")
        xdotool("key", "5")
    check(wait_for(lambda: place(animation[0]) is None and place(message[0]) is None, 15),
          "\"&5 minutes later\" ends the alarm")
    screenshot("snoozed")
    dump = subprocess.run([ARGS.cli, "task", "dump", os.path.join(folders.home, "task", "1", ".task")],
                          capture_output=True, text=True, env=folders.env, timeout=30).stdout
    check('"m_timeLastRemind": %d' % due in dump or '"m_timeLastRemind":%d' % due in dump,
          "the fired reminder was stored with its due time")

    # The clock's menu: a right click on the clock's own picture, left of the time.
    face = expected["face"]
    inside = sorted(p for p in rect_pixels(expected["rects"])
                    if p[0] < face[0] - 2 and abs(p[1] - height // 2) <= 2)
    px, py = inside[len(inside) // 2] if inside else (width // 2, height // 2)
    xdotool("mousemove", cx + px, cy + py)
    time.sleep(0.3)
    before = {e[0].id for e in popups(known)}
    xdotool("click", 3)
    menu = wait_for(lambda: new_popup(known, before), 15)
    check(bool(menu), "a right click on the clock opens the menu")
    screenshot("menu")
    # Its entries by their mnemonics: "&New Reminder" and "&Options" open submenus.
    for key, what in (("n", "&New Reminder"), ("o", "&Options"), ("c", "&Change Skin")):
        before = {e[0].id for e in popups(known)}
        xdotool("key", key)
        opened = wait_for(lambda: new_popup(known, before), 10)
        check(opened, "the menu has " + what)
        if key == "o":
            screenshot("menu-options")
        xdotool("key", "Escape")
        opened_ids = {e[0].id for e in opened or []}
        wait_for(lambda: not opened_ids & {e[0].id for e in popups(known)}, 10)
    xdotool("key", "Escape")
    check(wait_for(lambda: not popups(known), 10), "Escape closes the menu")

    # "&Hide" from the menu, then a second start shows the clock again and ends.
    xdotool("mousemove", cx + px, cy + py)
    time.sleep(0.3)
    before = {e[0].id for e in popups(known)}
    xdotool("click", 3)
    wait_for(lambda: new_popup(known, before), 15)
    xdotool("key", "h")
    check(wait_for(lambda: find_window(width, height) is None, 15), "\"&Hide\" hides the clock")
    second = start_brevio(folders)
    try:
        code = second.wait(20)
    except subprocess.TimeoutExpired:
        code = None
    check(code == 0, "a second start ends by itself")
    check(wait_for(lambda: find_window(width, height) is not None, 15),
          "a second start shows the first instance's clock")
    screenshot("second-start")

    # "E&xit" from the tray icon's menu ends the program.
    icon = tray_icon(find_window(width, height)) or icon
    exit_by_menu(icon, folders)
    try:
        code = first.wait(30)
    except subprocess.TimeoutExpired:
        code = None
    check(code == 0, "\"E&xit\" ends the process")
    check(wait_for(lambda: not brevio_windows(), 15), "no window of brevio is left")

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
        code = hidden.wait(30)
    except subprocess.TimeoutExpired:
        code = None
    check(code == 0, "\"E&xit\" from the tray menu ends the hidden program")


def exit_by_menu(icon, folders):
    if icon is None:
        return
    xdotool("mousemove", icon[1] + icon[3] // 2, icon[2] + icon[4] // 2)
    time.sleep(0.3)
    # The clock may be showing: the menu is the window that was not there before the click.
    before = {e[0].id for e in popups([icon])}
    xdotool("click", 3)
    wait_for(lambda: new_popup([icon], before), 15)
    screenshot("tray-menu")
    xdotool("key", "x")


def run_scenario(scenario_of_test):
    """A test's main: the scenario on a fresh program folder, its processes ended whatever it
    did; 1 when a check failed."""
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
    sys.exit(run_scenario(scenario))
