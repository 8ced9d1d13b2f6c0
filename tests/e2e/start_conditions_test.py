#!/usr/bin/env python3
"""Where the installer cannot show its window it says why in one line on stderr, ends with status 1 at
once and writes nothing, neither in the home folder nor in the working folder: without DISPLAY, with a
DISPLAY no server answers, in a Wayland session without Xwayland, on an 8-bit display, and with a HOME
that is not an absolute path (there on a display that works).

    start_conditions_test.py <kv_installer>
"""

import os
import shutil
import subprocess
import sys
import tempfile

app = os.path.abspath(sys.argv[1])


def start_xvfb(screen):
    """An X server with the given screen, and its display name."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen, "-nolisten", "tcp"],
                              pass_fds=(write_end,), stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as numbers:
        number = numbers.readline().strip()
    if not number:
        server.kill()
        raise SystemExit("FAIL: Xvfb did not start with %s" % screen)
    return server, ":" + number


def unused_display():
    number = 4242
    while os.path.exists("/tmp/.X11-unix/X%d" % number) or os.path.exists("/tmp/.X%d-lock" % number):
        number += 1
    return ":%d" % number


def run_case(name, environment, home, expected, failures):
    """Runs the installer in a fresh working folder; home is the HOME to give, or None for a fresh one."""
    work = tempfile.mkdtemp(prefix="kv-start-")
    try:
        scratch_home = os.path.join(work, "home")
        cwd = os.path.join(work, "cwd")
        os.makedirs(scratch_home)
        os.makedirs(cwd)
        env = {key: value for key, value in os.environ.items()
               if key not in ("DISPLAY", "WAYLAND_DISPLAY", "HOME")}
        env.update(environment)
        env["HOME"] = scratch_home if home is None else home
        try:
            result = subprocess.run([app], env=env, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    text=True, timeout=60)
        except subprocess.TimeoutExpired:
            failures.append("%s: the installer still runs after 60 seconds" % name)
            return
        lines = result.stderr.splitlines()
        problems = []
        if result.returncode != 1:
            problems.append("status %d" % result.returncode)
        if len(lines) != 1 or expected not in lines[0]:
            problems.append("stderr %r, not one line with %r" % (result.stderr, expected))
        written = sorted(os.listdir(scratch_home)) + sorted(os.listdir(cwd))
        if written:
            problems.append("wrote %s" % written)
        print("%s: status %d, %r" % (name, result.returncode, result.stderr.strip()), flush=True)
        if problems:
            failures.append("%s: %s" % (name, "; ".join(problems)))
    finally:
        shutil.rmtree(work, ignore_errors=True)


servers = []
failures = []
try:
    deep, deep_display = start_xvfb("1024x768x24")
    servers.append(deep)
    shallow, shallow_display = start_xvfb("1024x768x8")
    servers.append(shallow)

    cases = [
        ("no DISPLAY", {}, None, "DISPLAY is not set"),
        ("a DISPLAY without a server", {"DISPLAY": unused_display()}, None, "cannot open the X11 display"),
        ("Wayland only", {"WAYLAND_DISPLAY": "wayland-0"}, None, "Xwayland"),
        ("an 8-bit display", {"DISPLAY": shallow_display}, None, "16, 24 or 32-bit"),
        ("HOME as ~", {"DISPLAY": deep_display}, "~", "HOME is not an absolute path"),
        ("HOME empty", {"DISPLAY": deep_display}, "", "HOME is not an absolute path"),
        ("HOME relative", {"DISPLAY": deep_display}, "home/user", "HOME is not an absolute path"),
    ]
    for case in cases:
        run_case(*case, failures)
finally:
    for server in servers:
        server.terminate()
        server.wait(timeout=10)

for failure in failures:
    print("FAIL: " + failure, flush=True)
if failures:
    sys.exit(1)
print("PASS", flush=True)
