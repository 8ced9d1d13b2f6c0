#!/usr/bin/env python3
"""What the installer's window tells the window manager and what it lets it decide. Its size hints, as the
server holds them, ask for a square (aspect 1/1) between the smallest side and a largest one the window
stands within. A window minimised the moment it shows stays minimised.

    window_state_test.py <kv_installer> <resources folder> <artefact folder>
"""

import os
import re
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "hardening"))
from xsession import Failure, XSession, eventually  # noqa: E402

app, resources, artefacts = sys.argv[1:4]

SMALLEST_SIDE = 128
# Longer than the installer waits before it asks again to show a window that never appeared.
SHOW_AGAIN_WAIT = 5.0


def size_hints(x, window):
    """The window's WM_NORMAL_HINTS as xprop prints them: name to the numbers on the line."""
    text = x.run("xprop", "-id", window, "WM_NORMAL_HINTS")
    hints = {}
    for line in text.splitlines()[1:]:
        name, _, value = line.strip().partition(":")
        hints[name] = [int(n) for n in re.findall(r"\d+", value)]
    return text, hints


def check_size_hints(x):
    process, window = x.start_app()
    text, hints = size_hints(x, window)
    side = x.geometry(window)[2]
    wanted = {
        "program specified minimum aspect ratio": [1, 1],
        "program specified maximum aspect ratio": [1, 1],
        "program specified minimum size": [SMALLEST_SIDE, SMALLEST_SIDE],
    }
    for name, numbers in wanted.items():
        if hints.get(name) != numbers:
            x.fail("size hints: %s is %s, not %s; the server holds:\n%s" % (name, hints.get(name), numbers, text))
    largest = hints.get("program specified maximum size", [])
    if len(largest) != 2 or largest[0] != largest[1] or largest[0] < side:
        x.fail("size hints: no square largest size the %d-pixel window stands within; the server holds:\n%s"
               % (side, text))
    print("size hints: square, %d to %d pixels, for a %d-pixel window" % (SMALLEST_SIDE, largest[0], side),
          flush=True)


def state_of(x, window):
    text = x.run("xwininfo", "-id", window)
    return "IsViewable" if "IsViewable" in text else "not shown"


def check_minimised_at_once(x):
    process = x.launch()
    found = []

    def shown():
        found[:] = x.run("xdotool", "search", "--onlyvisible", "--pid", str(process.pid),
                         "--name", "^kv_installer$").split()[:1]
        return bool(found)

    # Asked without a pause between looks: the window is to be minimised the moment it shows.
    deadline = time.monotonic() + 90
    while not shown() and time.monotonic() < deadline and process.poll() is None:
        pass
    if not found:
        x.fail("minimised at once: no window for the installer")
    window = found[0]
    x.run("xdotool", "windowminimize", window)
    if not eventually(lambda: state_of(x, window) != "IsViewable"):
        x.fail("minimised at once: the window manager did not minimise the window")
    time.sleep(SHOW_AGAIN_WAIT)  # only a wait shows that nothing happens
    if state_of(x, window) == "IsViewable":
        x.fail("minimised at once: the window came back by itself")
    if process.poll() is not None:
        x.fail("minimised at once: the installer ended with status %d" % process.returncode)
    print("minimised at once: stays minimised", flush=True)


CASES = [("size hints", check_size_hints), ("minimised at once", check_minimised_at_once)]

try:
    for what, check in CASES:
        x = XSession(app, resources, os.path.join(artefacts, what.replace(" ", "-")))
        try:
            x.start_display()
            check(x)
        finally:
            x.close_all()
    print("PASS", flush=True)
except Failure:
    sys.exit(1)
