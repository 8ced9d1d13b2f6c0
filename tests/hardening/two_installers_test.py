#!/usr/bin/env python3
"""Two installer windows side by side, both with every format selected, INSTALL clicked in one and
straight after in the other: both must show the success notice (not a failure), the bundles on disk
must be whole, and both must end with status 0 on openbox's close key. Once into an empty home,
then twice over the bundles the rounds before left.

    two_installers_test.py <kv_installer> <resources folder> <artefact folder>
"""

import sys

from xsession import Failure, XSession, eventually

app, resources, artefacts = sys.argv[1:4]

SELECT_ALL, INSTALL = (86.5, 24.5), (91, 78.5)
NOTICE_ICON = (16, 40, 68, 14)  # the notice's icon, in layout units
SUCCESS = "#86CF7A"


def place_apart(x, window, left, top):
    """Moves a window until it stands there: a move made while the window manager still places a new
    window can be undone by it."""
    def moved():
        geometry = x.geometry(window)
        if geometry is not None and abs(geometry[0] - left) < 40 and abs(geometry[1] - top) < 60:
            return True
        x.run("xdotool", "windowmove", "--sync", window, str(left), str(top))
        return False

    if not eventually(moved):
        x.fail("the window cannot be moved to (%d, %d)" % (left, top))


def install_in_both(x, round_number):
    first, first_window = x.start_app()
    second, second_window = x.start_app()
    place_apart(x, first_window, 20, 100)
    place_apart(x, second_window, 660, 100)
    for window in (first_window, second_window):
        x.click(window, *SELECT_ALL)

    # Both clicks in one command, so the second follows the first by a moment only.
    points = []
    for window in (first_window, second_window):
        left, top, width, _ = x.geometry(window)
        points += ["mousemove", str(left + int(INSTALL[0] * width / 100)), str(top + int(INSTALL[1] * width / 100)),
                   "sleep", "0.05", "click", "1"]
    x.run("xdotool", *points)

    for name, window in (("first", first_window), ("second", second_window)):
        if not eventually(lambda: x.count_colour(window, *NOTICE_ICON, SUCCESS) > 100):
            x.fail("round %d: the %s window shows no success notice" % (round_number, name))
    x.check_bundles()
    if x.installed() != ["vst3", "clap", "lv2"]:
        x.fail("round %d: installed are %s" % (round_number, x.installed()))
    x.close_with_status_0(second, second_window)
    x.close_with_status_0(first, first_window)


x = XSession(app, resources, artefacts)
try:
    x.start_display()
    for round_number in range(3):
        install_in_both(x, round_number)
    print("both installers succeeded in 3 rounds and left whole bundles", flush=True)
except Failure:
    sys.exit(1)
finally:
    x.close_all()
