#!/usr/bin/env python3
"""The installer ends with its window. Destroyed by another client (as a session manager or a panel may),
idle or after a run, the window takes the process with it, with status 0. When its connection to the X
server is cut (a client killed by the window manager or xdotool) or the server itself ends, the process
says so in one line on stderr and ends with status 1; a run under way finishes first, leaving whole bundles.

    window_end_test.py <kv_installer> <resources folder> <artefact folder>
"""

import os
import signal
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "hardening"))
from xsession import SELECT_ALL, INSTALL, NOTICE_ICON, SUCCESS, Failure, XSession, eventually  # noqa: E402

app, resources, artefacts = sys.argv[1:4]

LOST = "the connection to the X11 display was lost"


def install(x, window, what):
    x.click(window, *SELECT_ALL)
    x.click(window, *INSTALL)
    if not eventually(lambda: x.count_colour(window, *NOTICE_ICON, SUCCESS) > 100):
        x.fail("%s: no success notice" % what)


def staging_folders(x, process):
    """The staging folders of the process's run in the install folders."""
    prefix = ".kv-staging-%d-" % process.pid
    return [name for folder in (".vst3", ".clap", ".lv2") if os.path.isdir(os.path.join(x.home, folder))
            for name in os.listdir(os.path.join(x.home, folder)) if name.startswith(prefix)]


def under_way(x, process):
    """Whether a run that has started is still going. Between two formats no staging folder stands, but
    a bundle is still missing; once the last bundle is in place, its staging folder stands until the end."""
    return x.installed() != ["vst3", "clap", "lv2"] or bool(staging_folders(x, process))


def expect_end(x, process, what, status):
    try:
        ended = process.wait(timeout=60)
    except Exception:
        x.fail("%s: the installer still runs 60 seconds later" % what)
    if ended != status:
        x.fail("%s: the installer ended with status %d, not %d" % (what, ended, status))
    with open(os.path.join(x.work, "app.log")) as log:
        said = [line for line in log.read().splitlines() if line.strip()]
    wanted = [LOST] if status == 1 else []
    if [line.split(": ", 1)[-1] for line in said] != wanted:
        x.fail("%s: the installer said %r" % (what, said))
    print("%s: status %d, said %r" % (what, ended, said), flush=True)


def case(what, run, end, status):
    """run: nothing, "before" (a whole run first) or "during" (the end comes while a run may be under way);
    end: "windowclose", "windowkill" or "server"."""
    x = XSession(app, resources, os.path.join(artefacts, what.replace(" ", "-")))
    try:
        x.start_display()
        # Each folder the run makes waits, so the run is still going when the window goes.
        process, window = x.start_slowed_app(0.4) if run == "during" else x.start_app()
        if run == "before":
            install(x, window, what)
        elif run == "during":
            x.click(window, *SELECT_ALL)
            x.click(window, *INSTALL)
            if not eventually(lambda: staging_folders(x, process), 60):
                x.fail("%s: no run seen under way (no staging folder of the installer)" % what)
        if end == "server":
            x.processes[0].send_signal(signal.SIGKILL)
        else:
            x.run("xdotool", end, window)
        if run == "during" and not under_way(x, process):
            x.fail("%s: the run had ended before the window went, so no run under way was tested" % what)
        expect_end(x, process, what, status)
        if run is not None:
            x.check_bundles()
            if x.installed() != ["vst3", "clap", "lv2"]:
                x.fail("%s: installed are %s" % (what, x.installed()))
    finally:
        x.close_all()


CASES = [
    ("destroyed idle", None, "windowclose", 0),
    ("destroyed after a run", "before", "windowclose", 0),
    ("destroyed during a run", "during", "windowclose", 0),
    ("client killed idle", None, "windowkill", 1),
    ("client killed during a run", "during", "windowkill", 1),
    ("server ended", None, "server", 1),
]

try:
    for arguments in CASES:
        case(*arguments)
    print("PASS", flush=True)
except Failure:
    sys.exit(1)
