#!/usr/bin/env python3
"""Monkey test of the real window: the installer on its own X server with openbox, driven by
random clicks, pointer moves, Shift presses and releases and window resizes. Throughout it must
stay alive, keep its window square, leave only whole bundles (each absent or equal to its archive)
and write nothing else into its home; every session ends with openbox's close key and status 0.

    monkey_test.py <kv_installer> <resources folder> <artefact folder>

KV_MONKEY_SEED picks the seed (else a fresh one, printed first), KV_MONKEY_EVENTS the number of
events (400), spread over sessions of KV_MONKEY_SESSION_EVENTS (50) each.
"""

import os
import random
import sys
import time

from xsession import FORMATS, Failure, XSession, eventually, tree_of

app, resources, artefacts = sys.argv[1:4]
seed = int(os.environ.get("KV_MONKEY_SEED") or random.SystemRandom().randrange(1 << 31))
events = int(os.environ.get("KV_MONKEY_EVENTS", "400"))
session_events = int(os.environ.get("KV_MONKEY_SESSION_EVENTS", "50"))
print("monkey seed: %d (set KV_MONKEY_SEED=%d to repeat)" % (seed, seed), flush=True)
rng = random.Random(seed)

# Button centres in layout units (a hundredth of the window's width), weighted so that formats are
# often selected before INSTALL ends a session's installing; the last three belong to the overlays.
TARGETS = [(9, 78.5), (20.5, 78.5), (32, 78.5), (43.5, 78.5)] + [(91, 78.5), (86.5, 24.5)] * 2 \
    + [(26.5, 35), (73.5, 35), (26.5, 47)] * 3 + [(92, 5.5)] * 2 + [(15, 20), (15, 40)]


def check_home(x):
    # The framework asks gsettings for the desktop's theme at start-up; GLib keeps its dconf cache,
    # and dbus-launch its session file, in the home. Everything else there is the installer's.
    third_party = (".cache/dconf", ".dbus")
    expected = {"Music", "Music/Korvane", "Music/Korvane/PluginManagerSettings.txt", ".vst3", ".clap", ".lv2",
                ".cache"}
    bundles = tuple(os.path.join(extension, "Veltrin 2" + extension) for extension in FORMATS.values())
    for path in tree_of(x.home):
        if not (path in expected or path.startswith(third_party) or path.startswith(bundles)):
            x.fail("the installer wrote %s into its home" % path)


def check_links(x):
    with open(x.opened) as f:
        for line in f:
            if not line.startswith(("https://", "mailto:")):
                x.fail("the desktop was handed %r" % line)


def alive(x, process, what):
    if process.poll() is not None:
        x.fail("the installer ended (status %d) after %s" % (process.returncode, what))


def resize(x, window, width, height):
    x.run("xdotool", "windowsize", window, str(width), str(height))
    # The window manager answers the request, then the window squares itself.
    time.sleep(0.2)
    square = lambda: (lambda g: g is not None and g[2] == g[3])(x.geometry(window))
    if not eventually(square, 10):
        geometry = x.geometry(window)
        x.fail("after a resize to %dx%d the window is %s" % (width, height, geometry and "%dx%d" % geometry[2:]))


def session(x, count, first_event, states_seen):
    process, window = x.start_app()
    shift_down = False
    for number in range(first_event, first_event + count):
        geometry = x.geometry(window)
        if geometry is None:
            alive(x, process, "event %d" % number)
            x.fail("the window is gone at event %d" % number)
        left, top, width, height = geometry
        kind = rng.random()
        if kind < 0.55:
            if rng.random() < 0.6:
                tx, ty = rng.choice(TARGETS)
                px, py = int(tx * width / 100), int(ty * width / 100)
            else:
                px, py = rng.randrange(width), rng.randrange(height)
            x.run("xdotool", "mousemove", str(left + px), str(top + py), "sleep", "0.05", "click", "1")
            what = "a click at (%d, %d) of %dx%d%s" % (px, py, width, height, " with Shift" if shift_down else "")
        elif kind < 0.75:
            x.run("xdotool", "mousemove", str(left + rng.randrange(width)), str(top + rng.randrange(height)))
            what = "a pointer move"
        elif kind < 0.92:
            shift_down = not shift_down
            x.run("xdotool", "keydown" if shift_down else "keyup", "shift")
            what = "Shift " + ("pressed" if shift_down else "released")
        else:
            size = rng.randrange(300, 950)
            other = max(200, size + rng.randrange(-200, 200))
            resize(x, window, size, other)
            what = "a resize to %dx%d" % (size, other)
        time.sleep(rng.choice((0.0, 0.02, 0.05, 0.1)))
        alive(x, process, what)
        if number % 10 == 9:
            x.check_bundles()
            states_seen.add("+".join(x.installed()) or "none")
    if shift_down:
        x.run("xdotool", "keyup", "shift")
    x.close_with_status_0(process, window)
    x.check_bundles()


x = XSession(app, resources, artefacts)
try:
    x.start_display()
    done = sessions = 0
    states_seen = set()
    while done < events:
        count = min(session_events, events - done)
        session(x, count, done, states_seen)
        done += count
        sessions += 1
    check_home(x)
    check_links(x)
    with open(x.opened) as f:
        links = len(f.readlines())
    print("survived %d events in %d sessions (seed %d); bundles installed at the checks: %s; links handed over: %d"
          % (done, sessions, seed, ", ".join(sorted(states_seen)), links), flush=True)
except Failure:
    sys.exit(1)
finally:
    x.close_all()
