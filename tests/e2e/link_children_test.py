#!/usr/bin/env python3
"""Every link click starts the desktop's opener, and none leaves a finished child process of the
installer behind: after clicks on MANUAL, WEBSITE, DISCORD and MAIL, each link reaches the opener
and the installer has no child left that has ended.

    link_children_test.py <kv_installer> <resources folder> <artefact folder>
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "hardening"))
from xsession import Failure, XSession, eventually  # noqa: E402

app, resources, artefacts = sys.argv[1:4]

MANUAL, WEBSITE, SUPPORT = (20.5, 78.5), (32, 78.5), (43.5, 78.5)
DISCORD, MAIL, OVERLAY_CLOSE = (15, 20), (15, 40), (92, 5.5)

MANUAL_LINK = "https://docs.korvane.com/manuals/Veltrin-2-Manual.pdf"
WEBSITE_LINK = "https://shop.korvane.com/collections/plugin-instruments/products/veltrin-2"
DISCORD_LINK = "https://discord.gg/korvane"


def finished_children(pid):
    """The installer's children that have ended and were not collected."""
    finished = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if fields[1] == str(pid) and fields[0] == "Z":
            finished.append(entry)
    return finished


x = XSession(app, resources, artefacts)
try:
    x.start_display()
    process, window = x.start_app()
    for point in (MANUAL, WEBSITE, MANUAL, WEBSITE):
        x.click(window, *point)
    x.click(window, *SUPPORT)
    for point in (DISCORD, MAIL, DISCORD, MAIL):
        x.click(window, *point)
    x.click(window, *OVERLAY_CLOSE)

    if not eventually(lambda: len(x.links()) == 8):
        x.fail("8 link clicks handed %d links to the opener" % len(x.links()))
    links = x.links()
    if sorted(links[:4]) != sorted([MANUAL_LINK, WEBSITE_LINK] * 2) or sorted(links[4:])[:2] != [DISCORD_LINK] * 2:
        x.fail("the opener was given %s" % links)
    if not all(link.startswith("mailto:support@korvane.com?subject=") for link in sorted(links[4:])[2:]):
        x.fail("the opener was given %s" % links)

    if not eventually(lambda: not finished_children(process.pid), 10):
        x.fail("finished child processes of the installer: %s" % finished_children(process.pid))
    x.close_with_status_0(process, window)
    print("PASS", flush=True)
except Failure:
    sys.exit(1)
finally:
    x.close_all()
