#!/usr/bin/env python3
"""The whole installer screen stays in the window whatever size the window manager imposes: maximised
under openbox and tiled under i3 the window is not square, and the screen is the largest square centred
in it, with the margins in the window's background; SELECT ALL and INSTALL, where they now are, install
all three formats. A square the window manager grows past the screen is shrunk to fit it again.

    window_managers_test.py <kv_installer> <resources folder> <artefact folder>
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "hardening"))
from xsession import SELECT_ALL, INSTALL, NOTICE_ICON, SUCCESS, Failure, XSession, eventually  # noqa: E402

app, resources, artefacts = sys.argv[1:4]

INSTALL_FILL = (87, 74.5, 8, 1)  # a strip of INSTALL's fill above its icon
CORNER_DOT = (96, 98, 1, 1)  # the lowest of the three dots in the screen's corner

IDLE_FILL = "#5D5B5B"
WINDOW_BACKGROUND = "#323E44"
SCREEN_WIDTH, SCREEN_HEIGHT = 1280, 1024


def margins_show_the_background(x, window):
    left, top, width, height = x.geometry(window)
    sx, sy, side = x.screen_square(window)
    margins = []
    if sx > left:
        margins += ["%dx%d+%d+%d" % (sx - left, height, left, top),
                    "%dx%d+%d+%d" % (left + width - sx - side, height, sx + side, top)]
    if sy > top:
        margins += ["%dx%d+%d+%d" % (width, sy - top, left, top),
                    "%dx%d+%d+%d" % (width, top + height - sy - side, left, sy + side)]
    for crop in margins:
        size = crop.split("+")[0].split("x")
        if x.count_colour_at(crop, WINDOW_BACKGROUND) != int(size[0]) * int(size[1]):
            return False
    return bool(margins)


def install_through_the_screen(x, window, what):
    """Finds INSTALL on the screenshot, then installs every format by clicking where things are."""
    left, top, width, height = x.geometry(window)
    if width == height:
        x.fail("%s: the window is square (%dx%d), so nothing here is tested" % (what, width, height))
    x.run("xdotool", "mousemove", "0", str(SCREEN_HEIGHT - 1))
    x.screenshot(what.replace(" ", "-") + ".png")
    if not eventually(lambda: x.count_colour(window, *INSTALL_FILL, IDLE_FILL) > 0):
        x.fail("%s (%dx%d): INSTALL is not where the centred square puts it" % (what, width, height))
    if not eventually(lambda: x.count_colour(window, *CORNER_DOT, "#5E5C5C") > 0):
        x.fail("%s (%dx%d): the screen's bottom corner is not in the window" % (what, width, height))
    if not margins_show_the_background(x, window):
        x.fail("%s (%dx%d): the margins are not the window's background" % (what, width, height))

    x.click(window, *SELECT_ALL)
    x.click(window, *INSTALL)
    if not eventually(lambda: x.installed() == ["vst3", "clap", "lv2"]):
        x.fail("%s: installed are %s" % (what, x.installed()))
    x.check_bundles()
    if not eventually(lambda: x.count_colour(window, *NOTICE_ICON, SUCCESS) > 100):
        x.fail("%s: no success notice" % what)


def fits_on_the_screen(x, window):
    left, top, width, height = x.geometry(window)
    return width == height and left >= 0 and top >= 0 and left + width <= SCREEN_WIDTH and top + height <= SCREEN_HEIGHT


def openbox_maximised():
    x = XSession(app, resources, os.path.join(artefacts, "openbox"))
    try:
        x.start_display()
        process, window = x.start_app()

        print("-- a square grown past the screen shrinks to fit", flush=True)
        x.run("xdotool", "windowsize", window, "1485", "326")
        if not eventually(lambda: x.geometry(window)[2] != 600):
            x.fail("the window kept its size after a request for 1485x326")
        if not eventually(lambda: fits_on_the_screen(x, window)):
            x.fail("after a request for 1485x326 the window is %s" % (x.geometry(window),))

        print("-- maximised with a double click on the title bar", flush=True)
        left, top, width, _ = x.geometry(window)
        x.run("xdotool", "mousemove", str(left + width // 3), str(top - 8), "click", "--repeat", "2",
              "--delay", "80", "1")
        if not eventually(lambda: x.geometry(window)[2] == SCREEN_WIDTH):
            x.fail("the window was not maximised: %s" % (x.geometry(window),))
        install_through_the_screen(x, window, "openbox maximised")
        x.close_with_status_0(process, window)
    finally:
        x.close_all()


def i3_tiled():
    x = XSession(app, resources, os.path.join(artefacts, "i3"))
    try:
        x.start_display("i3")
        process, window = x.start_app()
        print("-- tiled by i3", flush=True)
        if not eventually(lambda: x.geometry(window)[2] > 1200):
            x.fail("i3 did not tile the window: %s" % (x.geometry(window),))
        install_through_the_screen(x, window, "i3 tiled")
    finally:
        x.close_all()


try:
    openbox_maximised()
    i3_tiled()
    print("PASS", flush=True)
except Failure:
    sys.exit(1)
