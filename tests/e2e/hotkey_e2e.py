#!/usr/bin/python3
"""The global hot key of "Hide(Show)" in the real brevio (run inside tests/support/xsession.sh --wm).

From a fresh copy of the build's program folder whose settings give "Hide(Show)" the key
Ctrl+Shift+F5: pressing it hides and shows the clock; while the "Shutdown " dialog (from the
tray menu, clock hidden) or the about box (from the clock's About button, clock shown) is
open, the key does nothing; once the dialog is closed it works again. Screenshots go to
$BREVIO_ARTIFACTS.
"""

import os
import sys
import time

from Xlib import X, XK, Xatom, display, error

# Nothing of the test is written into the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import clock_e2e as e2e  # noqa: E402  (its helpers and its runner)

from clock_e2e import check, log, wait_for, xdotool  # noqa: E402

# (Ctrl 2 | Shift 1) << 16 | virtual key F5; Ctrl+Alt+F<n> belongs to the X server.
HOTKEY_VALUE = (2 | 1) << 16 | 0x74
XDOTOOL_KEY = "ctrl+shift+F5"
# Long enough for a press that is not ignored to show: a working one takes well under a second.
QUIET_SECONDS = 2.0


def screenshot(name):
    e2e.screenshot("hotkey-" + name)


def press():
    xdotool("key", XDOTOOL_KEY)


def key_held_elsewhere():
    """Whether another client holds Ctrl+Shift+F5: a grab from a connection of our own is
    refused then (and released at once when it is not)."""
    d = display.Display()
    try:
        root = d.screen().root
        keycode = d.keysym_to_keycode(XK.string_to_keysym("F5"))
        catch = error.CatchError(error.BadAccess)
        root.grab_key(keycode, X.ControlMask | X.ShiftMask, False, X.GrabModeAsync,
                      X.GrabModeAsync, onerror=catch)
        d.sync()
        if catch.get_error():
            return True
        root.ungrab_key(keycode, X.ControlMask | X.ShiftMask)
        d.sync()
        return False
    finally:
        d.close()


def dialog(title):
    for entry in e2e.brevio_windows():
        if e2e.title_of(entry[0]) == title:
            return entry
    return None


def frame_of(window):
    """The window manager's frame around a client window, or None when it has none."""
    try:
        parent = window.query_tree().parent
    except error.XError:
        return None
    return parent if parent.id != e2e.DISPLAY.screen().root.id else None


def close_dialog(entry, title):
    # Focus follows the pointer under the window manager: rest it on the dialog's top left,
    # away from its buttons, and give the dialog the focus before Escape.
    frame = frame_of(entry[0])
    xdotool("mousemove", entry[1] + 6, entry[2] + 6)
    time.sleep(0.2)
    xdotool("windowfocus", "--sync", entry[0].id)
    xdotool("key", "Escape")
    closed = check(wait_for(lambda: dialog(title) is None, 15), "Escape closes \"%s\"" % title)
    # The window manager moves the focus when it takes the frame down: only once the frame is
    # gone is it known where the focus went.
    if frame is not None:
        wait_for(lambda: e2e.place(frame) is None, 15)
    give_focus_back()
    return closed


def give_focus_back():
    """The closed dialog's frame takes the focus with it and this bare window manager gives
    it to nobody, so that the server drops every key; a desktop would keep it on itself."""
    d = e2e.DISPLAY
    if d.get_input_focus().focus == X.NONE:
        log("the focus went nowhere with the dialog: back to the pointer's window")
        d.set_input_focus(X.PointerRoot, X.RevertToPointerRoot, X.CurrentTime)
        d.sync()


class Clock:
    def __init__(self, width, height):
        self.width, self.height = width, height

    def mapped(self):
        return e2e.find_window(self.width, self.height) is not None

    def on_top(self):
        """Whether the clock shows, and asks to stay above other windows; None when it does not
        show. The program makes a new window for the clock when it leaves the top or goes back
        to it, so this tells when that is over."""
        entry = e2e.find_window(self.width, self.height)
        if entry is None:
            return None
        d = e2e.DISPLAY
        try:
            prop = entry[0].get_full_property(d.intern_atom("_NET_WM_STATE"), Xatom.ATOM)
        except error.XError:
            return None
        return d.intern_atom("_NET_WM_STATE_ABOVE") in (prop.value if prop else [])

    def toggles_to(self, mapped, what):
        press()
        return check(wait_for(lambda: self.mapped() == mapped, 15), what)

    def stays(self, mapped, what):
        """The map state holds for QUIET_SECONDS after a press."""
        # With the focus nowhere the server would drop the key, and the check say nothing.
        check(e2e.DISPLAY.get_input_focus().focus not in (X.NONE, 0),
              "the keyboard focus is on a window, so the press reaches the program")
        press()
        end = time.monotonic() + QUIET_SECONDS
        held = True
        while held and time.monotonic() < end:
            held = self.mapped() == mapped
            time.sleep(0.1)
        return check(held, what)


def scenario(folders):
    with open(os.path.join(folders.home, "config.cfg"), "a") as config:
        config.write("Hide(Show)=%d\n" % HOTKEY_VALUE)
    check(not key_held_elsewhere(), "before the start nobody holds Ctrl+Shift+F5")

    program = e2e.start_brevio(folders)
    expected = e2e.outlines(folders, [0])[0]
    width, height = expected["size"]
    clock = Clock(width, height)
    found = wait_for(lambda: e2e.find_window(width, height), 20)
    if not check(found is not None, "the clock window is mapped"):
        screenshot("no-clock")
        return
    cx, cy = found[1], found[2]
    icon = wait_for(lambda: e2e.tray_icon(found), 10)
    check(icon is not None, "the tray icon docks")
    # Registered at creation, before the clock was first mapped.
    check(key_held_elsewhere(), "the program holds Ctrl+Shift+F5 once its clock shows")
    screenshot("started")

    # The key hides and shows the clock.
    if not clock.toggles_to(False, "Ctrl+Shift+F5 unmaps the clock"):
        screenshot("not-hidden")
        return
    try:
        check(found[0].get_attributes().map_state == X.IsUnmapped,
              "the clock's own X window is unmapped, not gone")
    except error.BadWindow:
        check(False, "the clock's own X window is unmapped, not gone")
    screenshot("hidden")
    clock.toggles_to(True, "Ctrl+Shift+F5 again maps the clock")
    screenshot("shown")

    # Hidden, with "&Shutdown Computer" from the tray menu open: the key does nothing.
    clock.toggles_to(False, "Ctrl+Shift+F5 hides the clock before the dialog")
    icon = e2e.tray_icon(None) or icon
    if icon:
        xdotool("mousemove", icon[1] + icon[3] // 2, icon[2] + icon[4] // 2)
        time.sleep(0.3)
        # A key goes to a menu only once that menu is open.
        before = {e[0].id for e in e2e.popups([icon])}
        xdotool("click", 3)
        wait_for(lambda: e2e.new_popup([icon], before), 15)
        before = {e[0].id for e in e2e.popups([icon])}
        xdotool("key", "n")
        wait_for(lambda: e2e.new_popup([icon], before), 15)
        xdotool("key", "s")
    shutdown = wait_for(lambda: dialog("Shutdown "), 15)
    if check(shutdown is not None, "\"&Shutdown Computer\" opens the \"Shutdown \" dialog"):
        screenshot("shutdown-dialog")
        clock.stays(False, "with the dialog open Ctrl+Shift+F5 leaves the clock hidden")
        close_dialog(shutdown, "Shutdown ")
    clock.toggles_to(True, "after the dialog Ctrl+Shift+F5 shows the clock again")

    # Shown, with the about box from the clock's About button open: the key does nothing.
    bx, by, bw, bh = expected["buttons"][2]
    xdotool("mousemove", cx + bx + bw // 2, cy + by + bh // 2)
    time.sleep(0.3)
    xdotool("click", 1)
    about = wait_for(lambda: dialog("About Brevio"), 15)
    if check(about is not None, "the About button opens \"About Brevio\""):
        # The clock leaves the top while the box shows, in a window made anew.
        check(wait_for(lambda: clock.on_top() is False, 15),
              "the clock shows beside the about box, no longer on top")
        screenshot("about-box")
        clock.stays(True, "with the about box open Ctrl+Shift+F5 leaves the clock shown")
        close_dialog(about, "About Brevio")
    check(wait_for(lambda: clock.on_top() is True, 15),
          "the clock shows on top after the about box")
    clock.toggles_to(False, "after the about box Ctrl+Shift+F5 hides the clock")
    clock.toggles_to(True, "and shows it again")
    screenshot("end")

    e2e.exit_by_menu(e2e.tray_icon(e2e.find_window(width, height)) or icon, folders)
    try:
        code = program.wait(10)
    except Exception:
        code = None
    check(code == 0, "\"E&xit\" ends the process")


if __name__ == "__main__":
    sys.exit(e2e.run_scenario(scenario))
