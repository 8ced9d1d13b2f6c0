#!/usr/bin/env python3
"""On screens too small for the window's 600 pixels, and on a large one, openbox's frame with its title bar
lies whole within the screen and centred in it, and the window is the largest square that fits, up to
600 pixels; the installer still installs there and ends with status 0 on the close key.

    small_screens_test.py <kv_installer> <resources folder> <artefact folder>
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "hardening"))
from xsession import SELECT_ALL, INSTALL, NOTICE_ICON, SUCCESS, Failure, XSession, eventually  # noqa: E402

app, resources, artefacts = sys.argv[1:4]

SCREENS = [(1024, 600), (800, 600), (640, 480), (1280, 1024)]


def placement_problem(x, window, screen_width, screen_height):
    """What is wrong with where the window stands, or None."""
    geometry, frame = x.geometry(window), x.frame_extents(window)
    if geometry is None or frame is None:
        return "no geometry or frame yet"
    left, top, width, height = geometry
    frame_left, frame_right, frame_top, frame_bottom = frame
    side = min(600, screen_width - frame_left - frame_right, screen_height - frame_top - frame_bottom)
    outer = (left - frame_left, top - frame_top, width + frame_left + frame_right, height + frame_top + frame_bottom)
    gaps = (outer[0], screen_width - outer[0] - outer[2], outer[1], screen_height - outer[1] - outer[3])
    if (width, height) != (side, side):
        return "the window is %dx%d, not %dx%d" % (width, height, side, side)
    if min(gaps) < 0:
        return "the frame %s is not within the screen" % (outer,)
    if abs(gaps[0] - gaps[1]) > 1 or abs(gaps[2] - gaps[3]) > 1:
        return "the frame %s is not centred (gaps %s)" % (outer, gaps)
    return None


def check_screen(screen_width, screen_height):
    what = "%dx%d" % (screen_width, screen_height)
    x = XSession(app, resources, os.path.join(artefacts, what))
    try:
        x.start_display(screen="%dx%dx24" % (screen_width, screen_height))
        process, window = x.start_app()
        if not eventually(lambda: placement_problem(x, window, screen_width, screen_height) is None):
            x.fail("%s: %s" % (what, placement_problem(x, window, screen_width, screen_height)))
        print("%s: window %s, frame %s" % (what, x.geometry(window), x.frame_extents(window)), flush=True)
        x.click(window, *SELECT_ALL)
        x.click(window, *INSTALL)
        if not eventually(lambda: x.count_colour(window, *NOTICE_ICON, SUCCESS) > 100):
            x.fail("%s: no success notice" % what)
        x.check_bundles()
        if x.installed() != ["vst3", "clap", "lv2"]:
            x.fail("%s: installed are %s" % (what, x.installed()))
        x.close_with_status_0(process, window)
    finally:
        x.close_all()


try:
    for screen in SCREENS:
        check_screen(*screen)
    print("PASS", flush=True)
except Failure:
    sys.exit(1)
