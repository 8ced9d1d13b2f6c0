#!/usr/bin/env python3
"""Every link click starts the desktop's opener, and none leaves a finished child process of the
installer behind: after clicks on MANUAL, WEBSITE, DISCORD and MAIL, each link reaches the opener
and the installer has no child left that has ended. The opener holds no descriptor of the installer
but standard input, output and error, though the installer holds more (one it inherited among them).

    link_children_test.py <kv_installer> <resources folder> <artefact folder>
"""

import os
import shlex
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "hardening"))
from xsession import Failure, XSession, children, eventually, print_stacks  # noqa: E402

app, resources, artefacts = sys.argv[1:4]

MANUAL, WEBSITE, SUPPORT = (20.5, 78.5), (32, 78.5), (43.5, 78.5)
DISCORD, MAIL, OVERLAY_CLOSE = (15, 20), (15, 40), (92, 5.5)

MANUAL_LINK = "https://docs.korvane.com/manuals/Veltrin-2-Manual.pdf"
WEBSITE_LINK = "https://shop.korvane.com/collections/plugin-instruments/products/veltrin-2"
DISCORD_LINK = "https://discord.gg/korvane"


def finished_children(pid):
    """The installer's children that have ended and were not collected."""
    return [child[0] for child in children(pid) if child[1] == "Z"]


def record_descriptors(x):
    """An opener that notes its link, as the session's does, and the descriptors it was started with;
    and the installer started by a shell that leaves a descriptor of its own open in it."""
    descriptors = os.path.join(x.work, "descriptors.txt")
    opener = os.path.join(x.work, "bin", "xdg-open")
    with open(opener, "w") as f:
        f.write("#!/usr/bin/python3 -I\n"
                "import os, sys\n"
                "held = []\n"
                "for name in os.listdir('/proc/self/fd'):\n"
                "    try:\n"
                "        held.append('%%s:%%s' %% (name, os.readlink('/proc/self/fd/' + name)))\n"
                "    except OSError:\n"
                "        pass  # the listing's own, closed by now\n"
                "with open(%r, 'a') as f:\n"
                "    f.write(' '.join(sorted(held)) + '\\n')\n"
                "with open(%r, 'a') as f:\n"
                "    f.write(sys.argv[1] + '\\n')\n" % (descriptors, x.opened))
    os.chmod(opener, 0o755)
    wrapper = os.path.join(x.work, "bin", "installer-with-descriptor")
    with open(wrapper, "w") as f:
        f.write("#!/bin/sh\nexec 9<%s\nexec %s\n" % (shlex.quote(opener), shlex.quote(x.app)))
    os.chmod(wrapper, 0o755)
    x.app = wrapper
    return descriptors


def held_descriptors(pid):
    return sorted(int(name) for name in os.listdir("/proc/%d/fd" % pid))


x = XSession(app, resources, artefacts)
try:
    descriptors = record_descriptors(x)
    x.start_display()
    process, window = x.start_app()
    if 9 not in held_descriptors(process.pid) or len(held_descriptors(process.pid)) < 5:
        x.fail("the installer holds only the descriptors %s; the test would not see one reach the opener"
               % held_descriptors(process.pid))
    for point in (MANUAL, WEBSITE, MANUAL, WEBSITE):
        x.click(window, *point)
    x.click(window, *SUPPORT)
    for point in (DISCORD, MAIL, DISCORD, MAIL):
        x.click(window, *point)
    x.click(window, *OVERLAY_CLOSE)

    if not eventually(lambda: len(x.links()) == 8):
        x.fail("8 link clicks handed %d links to the opener" % len(x.links()))
    # The openers run side by side, so they may note their links in any order.
    links = x.links()
    mails = [link for link in links if link.startswith("mailto:")]
    pages = [link for link in links if not link.startswith("mailto:")]
    if sorted(pages) != sorted([MANUAL_LINK, WEBSITE_LINK, DISCORD_LINK] * 2) or len(mails) != 2:
        x.fail("the opener was given %s" % links)
    if not all(link.startswith("mailto:support@korvane.com?subject=") for link in mails):
        x.fail("the opener was given %s" % links)

    with open(descriptors) as f:
        started = f.read().splitlines()
        if len(started) != 8:
            x.fail("%d openers noted their descriptors for 8 links" % len(started))
        for line in started:
            if [entry.split(":")[0] for entry in line.split()] != ["0", "1", "2"]:
                x.fail("the opener was started with the descriptors %s" % line)

    if not eventually(lambda: not finished_children(process.pid), 10):
        print_stacks(process.pid)
        x.fail("finished child processes of the installer (pid, state, name, start): %s; the installer started "
               "at %s" % (children(process.pid), open("/proc/%d/stat" % process.pid).read().rsplit(")", 1)[1].split()[19]))
    x.close_with_status_0(process, window)
    print("PASS", flush=True)
except Failure:
    sys.exit(1)
finally:
    x.close_all()
