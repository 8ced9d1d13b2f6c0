#!/usr/bin/env python3
"""Two installer windows side by side, both with every format selected, INSTALL clicked in one and
straight after in the other: both must show the success notice (not a failure), the bundles on disk
must be whole, and both must end with status 0 on openbox's close key. Once into an empty home,
then twice over the bundles the rounds before left.

    two_installers_test.py <kv_installer> <resources folder> <artefact folder>
"""

import sys

from xsession import SELECT_ALL, INSTALL, NOTICE_ICON, SUCCESS, Failure, XSession, eventually

app, resources, artefacts = sys.argv[1:4]


def install_in_both(x, round_number):
    first, first_window = x.start_app()
    second, second_window = x.start_app()
    x.place_at(first_window, 20, 100)
    x.place_at(second_window, 660, 100)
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
