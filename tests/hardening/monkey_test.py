#!/usr/bin/env python3
"""Monkey test of the real window: the installer on its own X server with openbox, driven by
random clicks, pointer moves, Shift presses and releases and window resizes. Throughout it must
stay alive, keep its window square, leave only whole bundles (each absent or equal to its archive)
and write nothing else into its home; every session ends with openbox's close key and status 0.

    monkey_test.py <kv_installer> <resources folder> <artefact folder>

KV_MONKEY_SEED picks the seed (else a fresh one, printed first), KV_MONKEY_EVENTS the number of
events (400), spread over sessions of KV_MONKEY_SESSION_EVENTS (50) each.
Needs Xvfb, openbox, xdotool, xwininfo and unzip.
"""

import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

app, resources, artefacts = sys.argv[1:4]
seed = int(os.environ.get("KV_MONKEY_SEED") or random.SystemRandom().randrange(1 << 31))
events = int(os.environ.get("KV_MONKEY_EVENTS", "400"))
session_events = int(os.environ.get("KV_MONKEY_SESSION_EVENTS", "50"))
print("monkey seed: %d (set KV_MONKEY_SEED=%d to repeat)" % (seed, seed), flush=True)
rng = random.Random(seed)

FORMATS = {"vst3": ".vst3", "clap": ".clap", "lv2": ".lv2"}
# Button centres in layout units (a hundredth of the window's width), weighted so that formats are
# often selected before INSTALL ends a session's installing; the last three belong to the overlays.
TARGETS = [(9, 78.5), (20.5, 78.5), (32, 78.5), (43.5, 78.5)] + [(91, 78.5), (86.5, 24.5)] * 2 \
    + [(26.5, 35), (73.5, 35), (26.5, 47)] * 3 + [(92, 5.5)] * 2 + [(15, 20), (15, 40)]
LINKS_PREFIXES = ("https://", "mailto:")

work = tempfile.mkdtemp(prefix="kv-monkey-")
home = os.path.join(work, "home")
processes = []


def fail(message):
    print("FAIL: " + message, flush=True)
    os.makedirs(artefacts, exist_ok=True)
    for name in ("app.log", "opened.txt"):
        if os.path.exists(os.path.join(work, name)):
            shutil.copy(os.path.join(work, name), artefacts)
    try:
        subprocess.run(["import", "-window", "root", os.path.join(artefacts, "monkey-failure.png")],
                       timeout=10, stderr=subprocess.DEVNULL)
    except (OSError, subprocess.SubprocessError):
        pass
    raise SystemExit(1)


def eventually(condition, seconds=20.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return condition()


def run(*command):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                          env=environment, timeout=30).stdout


def start_display():
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                               "-nolisten", "tcp"], pass_fds=(write_end,), stderr=subprocess.DEVNULL)
    processes.append(server)
    os.close(write_end)
    with os.fdopen(read_end) as numbers:
        number = numbers.readline().strip()
    if not number:
        fail("Xvfb did not start")
    environment["DISPLAY"] = ":" + number
    if not eventually(lambda: subprocess.run(["xdpyinfo"], env=environment, stdout=subprocess.DEVNULL,
                                             stderr=subprocess.DEVNULL).returncode == 0):
        fail("the X server does not answer")
    wm_home = os.path.join(work, "wm-home")
    os.makedirs(wm_home)
    wm_log = open(os.path.join(work, "openbox.log"), "w")
    wm = subprocess.Popen(["openbox", "--sm-disable"], env=dict(environment, HOME=wm_home),
                          stdout=wm_log, stderr=wm_log)
    processes.append(wm)
    if not eventually(lambda: "window id" in run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK"), 60):
        with open(os.path.join(work, "openbox.log")) as log:
            print(log.read(), flush=True)
        fail("openbox did not start (%s)" % ("still running" if wm.poll() is None else "ended with %d" % wm.returncode))


def reference_trees():
    trees = {}
    for name in FORMATS:
        folder = os.path.join(work, "reference", name)
        os.makedirs(folder)
        subprocess.run(["unzip", "-q", os.path.join(resources, name + ".zip"), "-d", folder], check=True)
        trees[name] = tree_of(folder)
    return trees


def tree_of(root):
    """Relative path to "dir", "link" or the file's bytes; links are not entered."""
    tree = {}
    for folder, folders, files in os.walk(root):
        for entry in folders + files:
            path = os.path.join(folder, entry)
            relative = os.path.relpath(path, root)
            if os.path.islink(path):
                tree[relative] = "link"
            elif os.path.isdir(path):
                tree[relative] = "dir"
            else:
                with open(path, "rb") as f:
                    tree[relative] = f.read()
    return tree


def bundles_whole():
    """Every bundle is absent or equal to its archive, and nothing else is in the install folders."""
    for name, extension in FORMATS.items():
        folder = os.path.join(home, extension)
        if not os.path.lexists(folder):
            continue
        tree = tree_of(folder)
        if tree and tree != references[name]:
            return "the %s install folder holds %s" % (name, sorted(tree))
    return None


def installed_now():
    return "+".join(name for name, extension in FORMATS.items()
                    if os.path.exists(os.path.join(home, extension, "Veltrin 2" + extension))) or "none"


def check_bundles():
    # An install or uninstall may be under way at this moment; what it leaves must be whole.
    problem = bundles_whole()
    if problem and not eventually(lambda: bundles_whole() is None, 5):
        fail(problem)
    states_seen.add(installed_now())


def check_home():
    # The framework asks gsettings for the desktop's theme at start-up; GLib keeps its dconf cache,
    # and dbus-launch its session file, in the home. Everything else there is the installer's.
    third_party = (".cache/dconf", ".dbus")
    expected = {"Music", "Music/Korvane", "Music/Korvane/PluginManagerSettings.txt", ".vst3", ".clap", ".lv2", ".cache"}
    bundles = tuple(os.path.join(extension, "Veltrin 2" + extension) for extension in FORMATS.values())
    for path in tree_of(home):
        if path in expected or path.startswith(third_party) or path.startswith(bundles):
            continue
        fail("the installer wrote %s into its home" % path)


def check_links():
    with open(os.path.join(work, "opened.txt")) as f:
        for line in f:
            if not line.startswith(LINKS_PREFIXES):
                fail("the desktop was handed %r" % line)


def window_geometry(window):
    info = run("xwininfo", "-id", window)
    values = {}
    for line in info.splitlines():
        line = line.strip()
        for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
            if line.startswith(key + ":"):
                values[key] = int(line.split(":")[1])
    if len(values) < 4:
        return None
    return (values["Absolute upper-left X"], values["Absolute upper-left Y"], values["Width"], values["Height"])


def start_app():
    log = open(os.path.join(work, "app.log"), "a")
    process = subprocess.Popen([app], env=dict(environment, HOME=home), stdout=log, stderr=log)
    processes.append(process)
    found = []

    def window_found():
        ids = run("xdotool", "search", "--all", "--onlyvisible", "--pid", str(process.pid), "--name", "^kv_installer$").split()
        found[:] = ids[:1]
        return bool(ids)

    if not eventually(window_found):
        fail("no window for the installer")
    return process, found[0]


def alive(process, what):
    if process.poll() is not None:
        fail("the installer ended (status %d) after %s" % (process.returncode, what))


def square_after_resize(window, width, height):
    run("xdotool", "windowsize", window, str(width), str(height))
    settled = lambda: (lambda g: g is not None and g[2] == g[3])(window_geometry(window))
    # The window manager answers the request, then the window squares itself.
    time.sleep(0.2)
    if not eventually(settled, 10):
        geometry = window_geometry(window)
        fail("after a resize to %dx%d the window is %s" % (width, height, geometry and "%dx%d" % geometry[2:]))


def close(process, window):
    """openbox's close key; a key press lost while the machine is busy is repeated once."""
    for attempt, seconds in ((1, 15), (2, 45)):
        run("xdotool", "windowactivate", "--sync", window, "key", "--clearmodifiers", "alt+F4")
        try:
            return process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            print("the installer still runs %d seconds after close key %d" % (seconds, attempt), flush=True)
    stacks = subprocess.run(["gdb", "-p", str(process.pid), "-batch", "-ex", "thread apply all bt"],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True).stdout \
        if shutil.which("gdb") else "(no gdb for its stacks)"
    print(stacks, flush=True)
    process.kill()
    fail("the installer still runs after the close key")


def session(count, first_event):
    process, window = start_app()
    shift_down = False
    for number in range(first_event, first_event + count):
        geometry = window_geometry(window)
        if geometry is None:
            alive(process, "event %d" % number)
            fail("the window is gone at event %d" % number)
        x, y, width, height = geometry
        unit = width / 100.0
        kind = rng.random()
        if kind < 0.55:
            if rng.random() < 0.6:
                tx, ty = rng.choice(TARGETS)
                px, py = int(tx * unit), int(ty * unit)
            else:
                px, py = rng.randrange(width), rng.randrange(height)
            run("xdotool", "mousemove", str(x + px), str(y + py), "sleep", "0.05", "click", "1")
            what = "a click at (%d, %d) of %dx%d%s" % (px, py, width, height, " with Shift" if shift_down else "")
        elif kind < 0.75:
            px, py = rng.randrange(width), rng.randrange(height)
            run("xdotool", "mousemove", str(x + px), str(y + py))
            what = "a pointer move"
        elif kind < 0.92:
            shift_down = not shift_down
            run("xdotool", "keydown" if shift_down else "keyup", "shift")
            what = "Shift " + ("pressed" if shift_down else "released")
        else:
            size = rng.randrange(300, 950)
            other = max(200, size + rng.randrange(-200, 200))
            square_after_resize(window, size, other)
            what = "a resize to %dx%d" % (size, other)
        time.sleep(rng.choice((0.0, 0.02, 0.05, 0.1)))
        alive(process, what)
        if number % 10 == 9:
            check_bundles()
    if shift_down:
        run("xdotool", "keyup", "shift")
    status = close(process, window)
    if status != 0:
        fail("the installer ended with status %d after the close key" % status)
    check_bundles()


states_seen = set()
environment = dict(os.environ)
bin_folder = os.path.join(work, "bin")
os.makedirs(bin_folder)
os.makedirs(home)
with open(os.path.join(work, "opened.txt"), "w"):
    pass
with open(os.path.join(bin_folder, "xdg-open"), "w") as opener:
    opener.write("#!/bin/sh\nprintf '%%s\\n' \"$1\" >> '%s'\n" % os.path.join(work, "opened.txt"))
os.chmod(os.path.join(bin_folder, "xdg-open"), 0o755)
environment["PATH"] = bin_folder + os.pathsep + environment.get("PATH", "")

try:
    references = reference_trees()
    start_display()
    done = 0
    sessions = 0
    while done < events:
        count = min(session_events, events - done)
        session(count, done)
        done += count
        sessions += 1
    check_home()
    check_links()
    with open(os.path.join(work, "opened.txt")) as f:
        links = len(f.readlines())
    print("survived %d events in %d sessions (seed %d); bundles installed at the checks: %s; links handed over: %d"
          % (done, sessions, seed, ", ".join(sorted(states_seen)), links), flush=True)
finally:
    for process in reversed(processes):
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
    for process in processes:
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
    shutil.rmtree(work, ignore_errors=True)
