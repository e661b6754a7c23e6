#!/usr/bin/python3
"""X requests for the shape probe, made as a second client of the server.

  shape WINDOW   prints the window's bounding SHAPE rectangles, "x y width height" per line
  move X Y       moves the pointer (XTEST) and waits until the server has done it
  button down|up presses or releases the left button (XTEST)
  grab           tries to grab the pointer as another program would (its menu, a tray) and
                 prints the outcome: "success" (then lets go at once), "already-grabbed",
                 or another X status
"""
import sys

from Xlib import X, display
from Xlib.ext import shape, xtest

GRAB_STATUS = {
    X.GrabSuccess: "success",
    X.AlreadyGrabbed: "already-grabbed",
    X.GrabInvalidTime: "invalid-time",
    X.GrabNotViewable: "not-viewable",
    X.GrabFrozen: "frozen",
}


def main():
    d = display.Display()
    command = sys.argv[1]
    if command == "shape":
        if not d.has_extension("SHAPE"):
            print("no SHAPE extension", file=sys.stderr)
            return 2
        window = d.create_resource_object("window", int(sys.argv[2], 0))
        for r in window.shape_get_rectangles(shape.SK.Bounding).rectangles:
            print(r.x, r.y, r.width, r.height)
        return 0
    if command == "move":
        xtest.fake_input(d, X.MotionNotify, x=int(sys.argv[2]), y=int(sys.argv[3]))
        d.sync()
        return 0
    if command == "button":
        kind = {"down": X.ButtonPress, "up": X.ButtonRelease}[sys.argv[2]]
        xtest.fake_input(d, kind, 1)
        d.sync()
        return 0
    if command == "grab":
        root = d.screen().root
        status = root.grab_pointer(False, X.PointerMotionMask, X.GrabModeAsync, X.GrabModeAsync,
                                   X.NONE, X.NONE, X.CurrentTime)
        if status == X.GrabSuccess:
            d.ungrab_pointer(X.CurrentTime)
            d.sync()
        print(GRAB_STATUS.get(status, "status-%d" % status))
        return 0
    print("unknown command", command, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
