#!/usr/bin/env python3
"""The framework asks gsettings for the desktop's scale and theme while the installer starts and waits
only 200 ms for each answer. With every program start in the installer slowed by strace beyond that,
the gsettings processes outlive the wait; once the window is up they still end and are collected, so
that the installer is left with no child at all, rather than with finished ones for the rest of its
life. Skipped where there is no /usr/bin/gsettings, since the framework then starts nothing.

    startup_children_test.py <kv_installer> <resources folder> <artefact folder>
"""

import os
import shlex
import shutil
import signal
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "hardening"))
from xsession import Failure, XSession, children, eventually, print_stacks  # noqa: E402

app, resources, artefacts = sys.argv[1:4]

GSETTINGS = "/usr/bin/gsettings"
START_DELAY = 0.6  # seconds; well beyond the framework's 200 ms


def slowed_starts(x):
    """The installer started through strace, which holds each program start in it and its children for
    START_DELAY. strace runs as a detached grandchild, so the installer keeps the process the test sees;
    the leak checker, which needs to trace the process at its end, is turned off."""
    trace = os.path.join(x.work, "starts.txt")
    wrapper = os.path.join(x.work, "bin", "installer-slow-starts")
    with open(wrapper, "w") as f:
        f.write("#!/bin/sh\nexec strace -D -f --seccomp-bpf -qq -o %s -e trace=execve "
                "-e inject=execve:delay_enter=%d %s\n"
                % (shlex.quote(trace), int(START_DELAY * 1000000), shlex.quote(x.app)))
    os.chmod(wrapper, 0o755)
    x.app = wrapper
    x.environment["ASAN_OPTIONS"] = ":".join(filter(None, [x.environment.get("ASAN_OPTIONS"), "detect_leaks=0"]))
    return trace


if not os.access(GSETTINGS, os.X_OK):
    print("SKIP: no %s, so the framework starts no child to leave behind" % GSETTINGS, flush=True)
    sys.exit(77)
if not shutil.which("strace"):
    print("SKIP: no strace to slow the program starts down", flush=True)
    sys.exit(77)

x = XSession(app, resources, artefacts)
try:
    trace = slowed_starts(x)
    x.start_display()
    process, window = x.start_app()

    with open(trace) as f:
        started = f.read()
    if GSETTINGS not in started:
        x.fail("the framework started no gsettings, so this shows nothing; the installer's program starts:\n"
               + started)
    if not eventually(lambda: not children(process.pid), 30):
        x.fail("the installer's children (pid, state, name, start) once its window is up: %s" % children(process.pid))
    # Ended the way a session ends it: what is looked at here is the start, and the close key has its
    # own tests.
    process.send_signal(signal.SIGTERM)
    try:
        status = process.wait(timeout=60)
    except subprocess.TimeoutExpired:
        print_stacks(process.pid)
        x.fail("the installer still runs 60 seconds after SIGTERM (%s)" % x.describe(window))
    if status != 0:
        x.fail("the installer ended with status %d after SIGTERM" % status)
    print("PASS", flush=True)
except Failure:
    sys.exit(1)
finally:
    x.close_all()
