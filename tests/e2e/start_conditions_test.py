#!/usr/bin/env python3
"""Where the installer cannot show its window it says why in one line on stderr, ends with status 1 at
once and writes nothing, neither in the home folder nor in the working folder: without DISPLAY, with a
DISPLAY no server answers, in a Wayland session without Xwayland, on an 8-bit display, and with a HOME
that is not an absolute path (there on a display that works). A server that takes the connection and
never answers (a stopped one, a listener that is no X server) and a connect that hangs hold the start
for a bounded wait only; a server that is gone by the time the framework connects ends the start as
one that cannot be opened, and one that stops answering then is waited for within the same bound; and a
stderr nobody reads changes nothing of the status.

    start_conditions_test.py <kv_installer>
"""

import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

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


def tcp_listener(backlog=5):
    """A listener on a loopback X port that nobody else uses, and its display name."""
    for number in range(4300, 4400):
        listener = socket.socket()
        try:
            listener.bind(("127.0.0.1", 6000 + number))
        except OSError:
            listener.close()
            continue
        listener.listen(backlog)
        return listener, "127.0.0.1:%d" % number
    raise SystemExit("FAIL: no free X port on the loopback interface")


def full_listener():
    """A listener whose queue is full, where a connect hangs as on a host that drops packets."""
    listener, display = tcp_listener(backlog=0)
    filler = socket.socket()
    filler.connect(listener.getsockname())
    return listener, filler, display


def one_connection_server(real_display, then_silent=False):
    """A loopback X port that passes its first connection on to a real server and then stops listening,
    or with then_silent takes further connections and never answers them: the X server as the installer
    sees it when it goes away or stops after the start check's connection. The listener and the display's
    name; the listener is held by the caller so that it stays open."""
    listener, display = tcp_listener()
    path = "/tmp/.X11-unix/X" + real_display.lstrip(":")

    def relay(source, target):
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                target.sendall(data)
        except OSError:
            pass
        for end in (source, target):
            try:
                end.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def serve():
        client, _ = listener.accept()
        if not then_silent:
            listener.close()
        server = socket.socket(socket.AF_UNIX)
        server.connect(path)
        threading.Thread(target=relay, args=(client, server), daemon=True).start()
        relay(server, client)

    threading.Thread(target=serve, daemon=True).start()
    return listener, display


def closed_stderr_status(environment):
    """The status of a start without a display, its stderr a pipe whose reader has gone."""
    read_end, write_end = os.pipe()
    os.close(read_end)
    with tempfile.TemporaryDirectory(prefix="kv-start-") as work:
        env = {key: value for key, value in os.environ.items() if key not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(environment, HOME=work)
        try:
            return subprocess.run([app], env=env, cwd=work, stdout=subprocess.DEVNULL, stderr=write_end,
                                  timeout=60).returncode
        finally:
            os.close(write_end)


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
        started = time.monotonic()
        try:
            result = subprocess.run([app], env=env, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    text=True, timeout=60)
        except subprocess.TimeoutExpired:
            failures.append("%s: the installer still runs after 60 seconds" % name)
            return
        seconds = time.monotonic() - started
        lines = result.stderr.splitlines()
        problems = []
        if result.returncode != 1:
            problems.append("status %d" % result.returncode)
        if len(lines) != 1 or expected not in lines[0]:
            problems.append("stderr %r, not one line with %r" % (result.stderr, expected))
        written = sorted(os.listdir(scratch_home)) + sorted(os.listdir(cwd))
        if written:
            problems.append("wrote %s" % written)
        print("%s: status %d after %.1f s, %r" % (name, result.returncode, seconds, result.stderr.strip()),
              flush=True)
        if problems:
            failures.append("%s: %s" % (name, "; ".join(problems)))
    finally:
        shutil.rmtree(work, ignore_errors=True)


servers = []
sockets = []
failures = []
try:
    deep, deep_display = start_xvfb("1024x768x24")
    servers.append(deep)
    shallow, shallow_display = start_xvfb("1024x768x8")
    servers.append(shallow)
    stopped, stopped_display = start_xvfb("1024x768x24")
    servers.append(stopped)
    stopped.send_signal(signal.SIGSTOP)
    silent, silent_display = tcp_listener()
    full, filler, full_display = full_listener()
    sockets += [silent, full, filler]

    cases = [
        ("no DISPLAY", {}, None, "DISPLAY is not set"),
        ("a DISPLAY without a server", {"DISPLAY": unused_display()}, None, "cannot open the X11 display"),
        ("Wayland only", {"WAYLAND_DISPLAY": "wayland-0"}, None, "Xwayland"),
        ("an 8-bit display", {"DISPLAY": shallow_display}, None, "16, 24 or 32-bit"),
        ("HOME as ~", {"DISPLAY": deep_display}, "~", "HOME is not an absolute path"),
        ("HOME empty", {"DISPLAY": deep_display}, "", "HOME is not an absolute path"),
        ("HOME relative", {"DISPLAY": deep_display}, "home/user", "HOME is not an absolute path"),
        ("a stopped X server", {"DISPLAY": stopped_display}, None,
         'X11 display "%s" did not answer within 10 seconds' % stopped_display),
        ("a listener that never answers", {"DISPLAY": silent_display}, None,
         'X11 display "%s" did not answer' % silent_display),
        ("a connect that hangs", {"DISPLAY": full_display}, None, 'X11 display "%s" did not answer' % full_display),
    ]
    for case in cases:
        run_case(*case, failures)

    # Made afresh, as their one connection is spent by the case.
    gone, gone_display = one_connection_server(deep_display)
    run_case("the server gone before the framework's connection", {"DISPLAY": gone_display}, None,
             'cannot open the X11 display "%s"' % gone_display, failures)
    stops, stops_display = one_connection_server(deep_display, then_silent=True)
    sockets += [gone, stops]
    run_case("the server silent for the framework's connection", {"DISPLAY": stops_display}, None,
             'X11 display "%s" did not answer' % stops_display, failures)

    status = closed_stderr_status({})
    print("no DISPLAY, stderr a closed pipe: status %d" % status, flush=True)
    if status != 1:
        failures.append("no DISPLAY, stderr a closed pipe: status %d" % status)
finally:
    for server in servers:
        server.send_signal(signal.SIGCONT)
        server.terminate()
        server.wait(timeout=10)
    for each in sockets:
        each.close()

for failure in failures:
    print("FAIL: " + failure, flush=True)
if failures:
    sys.exit(1)
print("PASS", flush=True)
