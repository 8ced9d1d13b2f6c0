#!/usr/bin/env python3
"""SIGTERM, SIGHUP (what the end of a session sends), SIGINT and SIGQUIT are taken alike: sent while a
run is under way (slowed by strace, which delays each folder the run makes), the run finishes, every
bundle stands whole, no staging folder stays behind and the program ends with status 0; sent without a
run, the program ends at once, with status 0 as well. SIGPIPE during a run changes nothing: the run
finishes and the program stays. With the X server stopped, SIGTERM still ends the program; with the X
server killed and stderr a pipe nobody reads, the program ends with status 1, not by SIGPIPE.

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


def slowed_run_with_signal(x, number):
    """A run of every format slowed by strace, the signal sent once it has made its first folders: the
    installer, its tracer and the trace's file."""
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
    return process, tracer, log


def check_run_went_on(x, name, log):
    """The trace shows the run making folders after the signal, and the run's bundles stand whole."""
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


def signal_during_a_run(x, number):
    name = signal.Signals(number).name
    process, tracer, log = slowed_run_with_signal(x, number)
    wait_for_end(x, process, name + " during a run", 120)
    tracer.wait(timeout=30)
    check_run_went_on(x, name, log)
    print("%s during a run: the run finished, the program ended with status 0" % name, flush=True)


def broken_pipe_during_a_run(x):
    process, tracer, log = slowed_run_with_signal(x, signal.SIGPIPE)
    # The run has ended once every bundle stands whole at its path and nothing else is left beside it.
    if not eventually(lambda: x.installed() == ["vst3", "clap", "lv2"] and x.bundle_problem() is None, 120):
        x.fail("SIGPIPE during a run: the run did not finish (%s; the installer %s)" % (
            x.bundle_problem() or "installed are %s" % x.installed(),
            "runs" if process.poll() is None else "ended with status %d" % process.returncode))
    if process.poll() is not None:
        x.fail("SIGPIPE during a run: the installer ended with status %d" % process.returncode)
    tracer.send_signal(signal.SIGINT)
    tracer.wait(timeout=30)
    check_run_went_on(x, "SIGPIPE", log)
    process.send_signal(signal.SIGTERM)
    wait_for_end(x, process, "SIGTERM after SIGPIPE", 10)
    print("SIGPIPE during a run: the run finished and the program stayed", flush=True)


def signal_without_a_run(x, number):
    name = signal.Signals(number).name
    process, window = x.start_app()
    process.send_signal(number)
    wait_for_end(x, process, name + " without a run", 10)
    print("%s without a run: the program ended at once with status 0" % name, flush=True)


def end_with_the_server_stopped(x):
    """SIGTERM to an idle installer whose X server is stopped."""
    process, window = x.start_app()
    server = x.processes[0]
    server.send_signal(signal.SIGSTOP)
    try:
        process.send_signal(signal.SIGTERM)
        try:
            status = process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            x.fail("SIGTERM with the X server stopped: the installer still runs 60 seconds later")
    finally:
        server.send_signal(signal.SIGCONT)
    with open(os.path.join(x.work, "app.log"), errors="replace") as f:
        said = f.read().splitlines()
    if status != 1 or len(said) != 1 or "X11 display" not in said[0]:
        x.fail("SIGTERM with the X server stopped: status %d, stderr %r, not 1 and one line on the display"
               % (status, said))
    print("SIGTERM with the X server stopped: status 1, %r" % said[0], flush=True)


def server_killed_with_stderr_unread(x):
    read_end, write_end = os.pipe()
    process = subprocess.Popen([x.app], env=dict(x.environment, HOME=x.home), stdout=subprocess.DEVNULL,
                               stderr=write_end)
    os.close(write_end)
    os.close(read_end)
    x.processes.append(process)
    x.window_of(process)
    x.processes[0].kill()
    try:
        status = process.wait(timeout=60)
    except subprocess.TimeoutExpired:
        x.fail("the X server killed, stderr unread: the installer still runs 60 seconds later")
    if status != 1:
        x.fail("the X server killed, stderr unread: the installer ended with status %d, not 1" % status)
    print("the X server killed, stderr unread: status 1", flush=True)


def in_a_session(*checks):
    """Each check on a display of its own, as a check may stop or kill the X server."""
    for check in checks:
        x = XSession(app, resources, artefacts)
        try:
            x.start_display()
            check(x)
        finally:
            x.close_all()


def signals(x):
    for number in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGQUIT):
        signal_during_a_run(x, number)
        signal_without_a_run(x, number)
    broken_pipe_during_a_run(x)


try:
    in_a_session(signals, end_with_the_server_stopped, server_killed_with_stderr_unread)
except Failure:
    sys.exit(1)
