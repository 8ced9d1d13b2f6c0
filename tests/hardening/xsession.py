"""A private X server with openbox for driving the real installer window: a scratch home, a recording
xdg-open first on PATH so that no browser starts, the installers it runs, and the checks that the
bundles on disk are whole. Needs Xvfb, openbox, xdotool, xwininfo, xprop and unzip."""

import glob
import os
import shutil
import signal
import subprocess
import tempfile
import time

# Places on the installer screen in layout units (a hundredth of the screen's side), and the colour of
# the success notice.
SELECT_ALL, INSTALL = (86.5, 24.5), (91, 78.5)
NOTICE_ICON = (16, 40, 68, 14)  # the notice's icon
SUCCESS = "#86CF7A"
STRIPE = "#0094D8"  # the line along the screen's top

FORMATS = {"vst3": ".vst3", "clap": ".clap", "lv2": ".lv2"}


def eventually(condition, seconds=20.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return condition()


def near(value, colour):
    """Whether a pixel's (red, green, blue) is within a small tolerance of a colour "#RRGGBB"."""
    return all(abs(v - int(colour[i:i + 2], 16)) <= 12 for v, i in zip(value, (1, 3, 5)))


def children(pid):
    """The process's children: pid, state, name and start (in clock ticks since boot) of each."""
    found = []
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/stat" % entry) as f:
                name, fields = f.read().split(" (", 1)[1].rsplit(")", 1)
        except (OSError, IndexError, ValueError):
            continue
        fields = fields.split()
        if fields[1] == str(pid):
            found.append((entry, fields[0], name, int(fields[19])))
    return found


def print_stacks(pid):
    """Where each thread of a process that does not do what it should stands: the kernel's view of
    each thread, which holds also for a traced process, and the stacks when gdb is there."""
    for task in sorted(glob.glob("/proc/%d/task/*" % pid)):
        try:
            with open(task + "/stat") as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
            with open(task + "/comm") as f, open(task + "/wchan") as g, open(task + "/syscall") as h:
                print("thread %s (%s): state %s, waiting in %s, system call %s"
                      % (os.path.basename(task), f.read().strip(), state, g.read().strip() or "-",
                         h.read().strip()), flush=True)
        except OSError:
            continue
    if shutil.which("gdb"):
        print(subprocess.run(["gdb", "-p", str(pid), "-batch", "-ex", "thread apply all bt"],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True).stdout, flush=True)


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


class Failure(Exception):
    pass


class XSession:
    def __init__(self, app, resources, artefacts):
        self.app = app
        self.artefacts = artefacts
        self.work = tempfile.mkdtemp(prefix="kv-xsession-")
        self.home = os.path.join(self.work, "home")
        self.opened = os.path.join(self.work, "opened.txt")
        self.processes = []
        self.environment = dict(os.environ)
        bin_folder = os.path.join(self.work, "bin")
        os.makedirs(bin_folder)
        os.makedirs(self.home)
        open(self.opened, "w").close()
        opener = os.path.join(bin_folder, "xdg-open")
        with open(opener, "w") as f:
            f.write("#!/bin/sh\nprintf '%%s\\n' \"$1\" >> '%s'\n" % self.opened)
        os.chmod(opener, 0o755)
        self.environment["PATH"] = bin_folder + os.pathsep + self.environment.get("PATH", "")
        self.references = self._reference_trees(resources)

    # ---- failing, with what helps to see why ----------------------------------------------

    def fail(self, message):
        print("FAIL: " + message, flush=True)
        os.makedirs(self.artefacts, exist_ok=True)
        for name in ("app.log", "opened.txt", "openbox.log"):
            if os.path.exists(os.path.join(self.work, name)):
                shutil.copy(os.path.join(self.work, name), self.artefacts)
        try:
            subprocess.run(["import", "-window", "root", os.path.join(self.artefacts, "failure.png")],
                           env=self.environment, timeout=10, stderr=subprocess.DEVNULL)
        except (OSError, subprocess.SubprocessError):
            pass
        raise Failure(message)

    def close_all(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
        for process in self.processes:
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
        shutil.rmtree(self.work, ignore_errors=True)

    # ---- the X server and the window manager -----------------------------------------------

    def run(self, *command):
        return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                              env=self.environment, timeout=30).stdout

    def start_display(self, window_manager="openbox", screen="1280x1024x24"):
        read_end, write_end = os.pipe()
        server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen,
                                   "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,), stderr=subprocess.DEVNULL)
        self.processes.append(server)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            number = numbers.readline().strip()
        if not number:
            self.fail("Xvfb did not start")
        self.environment["DISPLAY"] = ":" + number
        answers = lambda: subprocess.run(["xdpyinfo"], env=self.environment, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL).returncode == 0
        if not eventually(answers):
            self.fail("the X server does not answer")
        wm_home = os.path.join(self.work, "wm-home")
        os.makedirs(wm_home)
        command = ["openbox", "--sm-disable"]
        if window_manager == "i3":
            # No bar and no key bindings: i3 only tiles, as it does for every new window.
            config = os.path.join(wm_home, "i3.config")
            with open(config, "w") as f:
                f.write("# i3 config file (v4)\nfont pango:monospace 8\n")
            command = ["i3", "-c", config]
        # A server still settling may turn a first client away; the window manager then ends at once.
        for attempt in range(3):
            wm_log = open(os.path.join(self.work, "openbox.log"), "w")
            wm = subprocess.Popen(command, env=dict(self.environment, HOME=wm_home), stdout=wm_log, stderr=wm_log)
            self.processes.append(wm)
            started = lambda: wm.poll() is None and "window id" in self.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK")
            if eventually(lambda: started() or wm.poll() is not None, 60) and wm.poll() is None:
                return
        with open(os.path.join(self.work, "openbox.log")) as log:
            print(log.read(), flush=True)
        self.fail("%s did not start (%s)"
                  % (window_manager, "still running" if wm.poll() is None else "ended with %d" % wm.returncode))

    # ---- installers and their windows ------------------------------------------------------------

    def start_app(self):
        """The process and its window's id."""
        process = self.launch()
        return process, self.window_of(process)

    def start_slowed_app(self, delay):
        """An installer whose every making of a folder first waits `delay` seconds, so that a run lasts
        long enough to be caught under way: the process and its window."""
        # The leak checker attaches to the process with ptrace at its end, which it cannot do while
        # strace traces it.
        plain = dict(self.environment)
        self.environment["ASAN_OPTIONS"] = ":".join(filter(None, [plain.get("ASAN_OPTIONS"), "detect_leaks=0"]))
        process, window = self.start_app()
        self.environment = plain
        tracer = subprocess.Popen(["strace", "-f", "-qq", "-p", str(process.pid), "-o", "/dev/null",
                                   "-e", "trace=mkdir,mkdirat",
                                   "-e", "inject=mkdir,mkdirat:delay_enter=%d" % int(delay * 1000000)],
                                  stderr=subprocess.DEVNULL)
        self.processes.append(tracer)
        traced = lambda: "TracerPid:\t0" not in open("/proc/%d/status" % process.pid).read()
        if not eventually(traced):
            self.fail("strace did not attach to the installer")
        return process, window

    def launch(self):
        """An installer started, without waiting for its window."""
        log = open(os.path.join(self.work, "app.log"), "a")
        process = subprocess.Popen([self.app], env=dict(self.environment, HOME=self.home), stdout=log, stderr=log)
        self.processes.append(process)
        return process

    def window_of(self, process):
        """The window of an installer started with launch, once it is painted and stands where the
        program leaves it."""
        found = []

        def window_found():
            found[:] = self.run("xdotool", "search", "--all", "--onlyvisible", "--pid", str(process.pid),
                                "--name", "^kv_installer$").split()[:1]
            return bool(found)

        # A busy machine (the whole suite runs side by side) can keep a start waiting for many seconds.
        if eventually(lambda: window_found() and self.settled(found[0]), 90):
            return found[0]
        if process.poll() is not None:
            self.fail("no window for the installer (it ended with status %d)" % process.returncode)
        if not found:
            self.fail("no window for the installer")
        self.fail("the installer's window is not painted in its place: %s" % self.describe(found[0]))

    def settled(self, window):
        """Shown, painted, and where the program leaves it: once the window manager has told of its
        frame, the program centres a square window, frame included, in the work area; a window the
        window manager has tiled or maximised, or one without a frame, it leaves where it is."""
        if "IsViewable" not in self.run("xwininfo", "-id", window):
            return False
        geometry, frame = self.geometry(window), self.frame_extents(window)
        if geometry is None or self.count_colour(window, 45, 0, 10, 0.5, STRIPE) == 0:
            return False
        left, top, width, height = geometry
        if frame is None or width != height:
            return True
        area_left, area_top, area_width, area_height = self.work_area()
        frame_left, frame_right, frame_top, frame_bottom = frame
        gaps = (left - frame_left - area_left, area_left + area_width - (left + width + frame_right),
                top - frame_top - area_top, area_top + area_height - (top + height + frame_bottom))
        return abs(gaps[0] - gaps[1]) <= 1 and abs(gaps[2] - gaps[3]) <= 1

    def work_area(self):
        """x, y, width and height of the area the window manager leaves to windows."""
        text = self.run("xprop", "-root", "_NET_WORKAREA")
        if "=" in text:
            values = [int(v) for v in text.split("=")[1].split(",")[:4]]
            if len(values) == 4:
                return tuple(values)
        width, height = self.run("xdpyinfo").split("dimensions:")[1].split()[0].split("x")
        return 0, 0, int(width), int(height)

    def describe(self, window):
        """What the X server says of a window: for failure messages."""
        geometry = self.geometry(window)
        state = [line.strip() for line in self.run("xwininfo", "-id", window).splitlines() if "Map State" in line]
        return "window %s, %s, geometry %s, frame %s, %s, the active window %s" % (
            window, state[0] if state else "gone", geometry, self.frame_extents(window),
            self.run("xprop", "-id", window, "_NET_WM_STATE").strip(),
            self.run("xdotool", "getactivewindow").strip() or "none")

    def geometry(self, window):
        """x, y, width and height of the window's content, or None once it is gone."""
        values = {}
        for line in self.run("xwininfo", "-id", window).splitlines():
            key, _, value = line.strip().partition(":")
            if key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
                values[key] = int(value)
        if len(values) < 4:
            return None
        return values["Absolute upper-left X"], values["Absolute upper-left Y"], values["Width"], values["Height"]

    def place_at(self, window, left, top):
        """Moves a window until it stands there: a move made while the window manager still places a new
        window can be undone by it."""
        def moved():
            geometry = self.geometry(window)
            if geometry is not None and abs(geometry[0] - left) < 40 and abs(geometry[1] - top) < 60:
                return True
            self.run("xdotool", "windowmove", "--sync", window, str(left), str(top))
            return False

        if not eventually(moved):
            self.fail("the window cannot be moved to (%d, %d)" % (left, top))

    def frame_extents(self, window):
        """The window manager's frame around the window's content: left, right, top and bottom, or None."""
        text = self.run("xprop", "-id", window, "_NET_FRAME_EXTENTS")
        if "=" not in text:
            return None
        values = [int(v) for v in text.split("=")[1].split(",")]
        return tuple(values) if len(values) == 4 else None

    def screen_square(self, window):
        """x, y and side of the installer screen: the largest square centred in the window's content."""
        x, y, width, height = self.geometry(window)
        side = min(width, height)
        return x + (width - side) // 2, y + (height - side) // 2, side

    def point(self, window, ux, uy):
        """The screen position of a point given in layout units (a hundredth of the square's side)."""
        x, y, side = self.screen_square(window)
        return x + int(ux * side / 100), y + int(uy * side / 100)

    def click(self, window, ux, uy):
        """A click at a point given in layout units."""
        x, y = self.point(window, ux, uy)
        self.run("xdotool", "mousemove", str(x), str(y), "sleep", "0.05", "click", "1")

    def count_colour(self, window, ux, uy, uw, uh, colour):
        """Pixels of a rectangle (in layout units) within a small tolerance of a colour "#RRGGBB"."""
        return self.count_colour_at(self.crop_of(window, ux, uy, uw, uh), colour)

    def count_colour_at(self, crop, colour):
        """Pixels of the display's area "WxH+X+Y" within a small tolerance of a colour "#RRGGBB"."""
        return sum(1 for value in self.pixels_at(crop).values() if near(value, colour))

    def pixels_at(self, crop):
        """The colours of the display's area "WxH+X+Y", as (red, green, blue) by (x, y) within it."""
        text = subprocess.run(["import", "-window", "root", "-crop", crop, "-depth", "8", "txt:-"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                              env=self.environment, timeout=30).stdout
        pixels = {}
        for line in text.splitlines()[1:]:
            place, _, rest = line.partition(":")
            values = rest.split("(")[1].split(")")[0].split(",")[:3] if "(" in rest else []
            if len(values) == 3 and place.count(",") == 1:
                x, y = place.split(",")
                pixels[int(x), int(y)] = tuple(float(v) for v in values)
        return pixels

    def crop_of(self, window, ux, uy, uw, uh):
        """The display's area "WxH+X+Y" of a rectangle given in layout units."""
        x, y, side = self.screen_square(window)
        u = side / 100
        return "%dx%d+%d+%d" % (int(uw * u), int(uh * u), x + int(ux * u), y + int(uy * u))

    def keys(self, window, *names):
        """Key presses, one after the other, to the window (given the input focus first)."""
        self.run("xdotool", "windowactivate", "--sync", window)
        self.run("xdotool", "key", "--delay", "40", *names)

    def screenshot(self, name):
        os.makedirs(self.artefacts, exist_ok=True)
        subprocess.run(["import", "-window", "root", os.path.join(self.artefacts, name)], env=self.environment,
                       timeout=30, stderr=subprocess.DEVNULL)

    def links(self):
        """The links handed to the desktop so far."""
        with open(self.opened) as f:
            return f.read().splitlines()

    def close(self, process, window):
        """openbox's close key, pressed once as a user would, and the exit status."""
        self.run("xdotool", "windowactivate", "--sync", window, "key", "--clearmodifiers", "alt+F4")
        try:
            return process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            pass
        seen = self.describe(window)
        print_stacks(process.pid)
        process.kill()
        self.fail("the installer still runs 60 seconds after the close key (%s)" % seen)

    def close_with_status_0(self, process, window):
        status = self.close(process, window)
        if status != 0:
            self.fail("the installer ended with status %d after the close key" % status)

    # ---- what is on disk -------------------------------------------------------------------------

    def _reference_trees(self, resources):
        trees = {}
        for name in FORMATS:
            folder = os.path.join(self.work, "reference", name)
            os.makedirs(folder)
            subprocess.run(["unzip", "-q", os.path.join(resources, name + ".zip"), "-d", folder], check=True)
            trees[name] = tree_of(folder)
        return trees

    def installed(self):
        return [name for name, extension in FORMATS.items()
                if os.path.lexists(os.path.join(self.home, extension, "Veltrin 2" + extension))]

    def bundle_problem(self):
        """What is wrong in the install folders: each holds nothing, or exactly its whole bundle."""
        for name, extension in FORMATS.items():
            folder = os.path.join(self.home, extension)
            if not os.path.lexists(folder):
                continue
            tree = tree_of(folder)
            if tree and tree != self.references[name]:
                return "the %s install folder holds %s" % (name, sorted(tree))
        return None

    def check_bundles(self):
        # An install or uninstall may be under way at this moment; what it leaves must be whole.
        problem = self.bundle_problem()
        if problem and not eventually(lambda: self.bundle_problem() is None, 5):
            self.fail(problem)
