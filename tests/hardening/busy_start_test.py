#!/usr/bin/env python3
"""Several installers started together right after the window manager, beside busy loops that keep every
processor occupied: each window comes up square at 600 pixels and keeps that size while it is moved and
while it installs, and no installer ends before its close key, which ends each with status 0.

    busy_start_test.py <kv_installer> <resources folder> <artefact folder>
"""

import os
import subprocess
import sys
import time

from xsession import SELECT_ALL, INSTALL, NOTICE_ICON, SUCCESS, Failure, XSession, eventually

app, resources, artefacts = sys.argv[1:4]

INSTALLERS = 3
PLACES = [(0, 0), (340, 180), (680, 380)]
SIDE = 600


def busy_loops():
    """One loop a processor this process may run on (fewer than the machine has under taskset or in a
    container), ended with the test, so that starts, moves and runs wait for the processor."""
    count = max(2, len(os.sched_getaffinity(0)))
    return [subprocess.Popen(["sh", "-c", "while :; do :; done"]) for _ in range(count)]


class Installers:
    def __init__(self, x):
        self.x = x
        self.started = [x.launch() for _ in range(INSTALLERS)]
        self.windows = [x.window_of(process) for process in self.started]

    def check(self, moment):
        """Every installer still runs and every window is still the square it came up as."""
        for number, (process, window) in enumerate(zip(self.started, self.windows), 1):
            if process.poll() is not None:
                self.x.fail("%s: installer %d ended with status %d" % (moment, number, process.returncode))
            geometry = self.x.geometry(window)
            if geometry is None or geometry[2:] != (SIDE, SIDE):
                self.x.fail("%s: window %d is %s, not %dx%d" % (moment, number, geometry, SIDE, SIDE))

    def watch(self, moment, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.check(moment)
            time.sleep(0.1)

    def move(self, number, left, top):
        """Moves a window until it stands there: a move made while the window manager still places a new
        window can be undone by it."""
        window = self.windows[number]

        def moved():
            geometry = self.x.geometry(window)
            if geometry is not None and abs(geometry[0] - left) < 40 and abs(geometry[1] - top) < 60:
                return True
            self.x.run("xdotool", "windowmove", "--sync", window, str(left), str(top))
            return False

        if not eventually(moved):
            self.x.fail("window %d cannot be moved to (%d, %d)" % (number + 1, left, top))

    def install(self, number):
        window = self.windows[number]
        self.x.run("xdotool", "windowactivate", "--sync", window)
        self.x.click(window, *SELECT_ALL)
        self.x.click(window, *INSTALL)
        if not eventually(lambda: self.x.count_colour(window, *NOTICE_ICON, SUCCESS) > 100, 60):
            self.x.fail("installer %d shows no success notice" % (number + 1))


loops = busy_loops()
x = XSession(app, resources, artefacts)
try:
    x.start_display()
    installers = Installers(x)
    installers.watch("after the start", 2)
    for number, (left, top) in enumerate(PLACES):
        installers.move(number, left, top)
        installers.check("after moving window %d" % (number + 1))
    installers.watch("after the moves", 2)
    for number in range(INSTALLERS):
        installers.install(number)
        installers.check("after installing in window %d" % (number + 1))
    installers.watch("after the runs", 3)
    x.check_bundles()
    if x.installed() != ["vst3", "clap", "lv2"]:
        x.fail("installed are %s" % x.installed())
    for process, window in reversed(list(zip(installers.started, installers.windows))):
        x.close_with_status_0(process, window)
    print("%d installers started under load kept their size, installed and ended" % INSTALLERS, flush=True)
except Failure:
    sys.exit(1)
finally:
    x.close_all()
    for loop in loops:
        loop.kill()
        loop.wait()
