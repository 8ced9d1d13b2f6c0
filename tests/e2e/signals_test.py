#!/usr/bin/env python3
"""SIGTERM and SIGHUP, which the end of a session sends, are taken as SIGINT is: sent while a run is
under way (slowed by strace, which delays each folder the run makes), the run finishes, every bundle
stands whole, no staging folder stays behind and the program ends with status 0; sent without a run,
the program ends at once, with status 0 as well.

    signals_test.py <kv_installer> <resources folder> <artefact folder>
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "hardening"))
from xsession import SELECT_ALL, INSTALL, Failure, XSession, eventually  # noqa: E402

app, resources, artefacts = sys.argv[1:4]

MKDIR = re.compile(r"^\d+\s+mkdir(at)?\(")


def wait_for_end(x, process, what, seconds):
    try:
        status = process.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        x.fail("%s: the installer still runs %d seconds later" % (what, seconds))
    if status != 0:
        x.fail("%s: the installer ended with status %d" % (what, status))


def signal_during_a_run(x, number):
    name = signal.Signals(number).name
    for folder in (".vst3", ".clap", ".lv2"):
        shutil.rmtree(os.path.join(x.home, folder), ignore_errors=True)
    # The leak checker attaches to the process with ptrace at its end, which it cannot do while strace
    # traces it.
    plain = dict(x.environment)
    x.environment["ASAN_OPTIONS"] = ":".join(filter(None, [plain.get("ASAN_OPTIONS"), "detect_leaks=0"]))
    process, window = x.start_app()
    x.environment = plain
    log = os.path.join(x.work, "strace-%s.log" % name)
    tracer = subprocess.Popen(["strace", "-f", "-qq", "-p", str(process.pid), "-o", log,
                               "-e", "trace=mkdir,mkdirat", "-e", "inject=mkdir,mkdirat:delay_enter=150000"],
                              stderr=subprocess.DEVNULL)
    x.processes.append(tracer)
    traced = lambda: "TracerPid:\t0" not in open("/proc/%d/status" % process.pid).read()
    if not eventually(traced):
        x.fail("%s: strace did not attach" % name)

    x.click(window, *SELECT_ALL)
    time.sleep(0.3)
    x.click(window, *INSTALL)

    def folders_made():
        with open(log, errors="replace") as f:
            return sum(1 for line in f if MKDIR.match(line) and x.home in line)
    if not eventually(lambda: folders_made() >= 2, 60):
        x.fail("%s: the run made no folders" % name)
    process.send_signal(number)

    wait_for_end(x, process, name + " during a run", 120)
    tracer.wait(timeout=30)
    with open(log, errors="replace") as f:
        lines = f.read().splitlines()
    at = next((i for i, line in enumerate(lines) if "--- " + name in line), None)
    if at is None:
        x.fail("%s: the trace shows no %s" % (name, name))
    if not any(MKDIR.match(line) and x.home in line for line in lines[at:]):
        x.fail("%s: the run had already ended when the signal came" % name)
    x.check_bundles()
    if x.installed() != ["vst3", "clap", "lv2"]:
        x.fail("%s: the run did not finish; installed are %s" % (name, x.installed()))
    print("%s during a run: the run finished, the program ended with status 0" % name, flush=True)


def signal_without_a_run(x, number):
    name = signal.Signals(number).name
    process, window = x.start_app()
    process.send_signal(number)
    wait_for_end(x, process, name + " without a run", 10)
    print("%s without a run: the program ended at once with status 0" % name, flush=True)


x = XSession(app, resources, artefacts)
try:
    x.start_display()
    for number in (signal.SIGTERM, signal.SIGHUP):
        signal_during_a_run(x, number)
        signal_without_a_run(x, number)
except Failure:
    sys.exit(1)
finally:
    x.close_all()
