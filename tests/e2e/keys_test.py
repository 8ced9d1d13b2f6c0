#!/usr/bin/env python3
"""Keys never act on the installer's invisible buttons: Tab, Shift+Tab, Return and Space, on the screen
and under each overlay, start no run, open no link and change no selection, while Shift still makes
INSTALL uninstall; a Shift let go of in another window leaves neither the label nor a plain click on
INSTALL uninstalling; and once a run has ended, no queued click or key starts another one.

    keys_test.py <kv_installer> <resources folder> <artefact folder>
"""

import os
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "hardening"))
from xsession import NOTICE_ICON, SUCCESS, Failure, XSession, eventually, near  # noqa: E402

app, resources, artefacts = sys.argv[1:4]

# Points and areas in layout units.
ROWS = {"vst3": (25, 35), "clap": (73, 35), "lv2": (25, 47)}
OUTLINES = {"vst3": (20, 29.8, 6, 0.5), "clap": (68, 29.8, 6, 0.5), "lv2": (20, 41.8, 6, 0.5)}
EULA, SUPPORT, INSTALL = (9, 78.5), (43.5, 78.5), (91, 78.5)
OVERLAY_CLOSE, DISCORD = (92, 5.5), (15, 20)

INSTALL_LABEL = (80, 84.2, 20, 3.5)

OUTLINE = "#D3C55F"
WARNING = "#FFAA00"
ABSENT_FILL = "#464545"
HOVER_FILL = "#848181"
LICENCE_TEXT = "#AAA6A6"
CARET = "#42A2C8"

LICENCE_LINE = (4, 12.5, 92, 3)  # the licence's first line
CLOSE_MARK = (90, 3.5, 4, 4)  # the overlay's close mark, drawn brighter under the pointer
EULA_FILL = (6, 73.5, 1.5, 1.5)  # a corner of EULA's fill
OFF_EVERYTHING = (50, 96)  # on the overlays and the screen, a place nothing answers the pointer at

# Counts of Tab that reached, in turn, the formats, the extras (with the links) and INSTALL.
SCREEN_KEYS = [
    ["Return"],
    ["space"],
    ["Tab", "Return"],
    ["Tab"] * 4 + ["Return"],
    ["Tab"] * 5 + ["space"],
    ["Tab"] * 7 + ["Return"],
    ["shift+Tab", "shift+Tab", "Return"],
    ["Tab"] * 7 + ["shift+Return"],
]


def selected(x, window, name):
    return x.count_colour(window, *OUTLINES[name], OUTLINE) > 0


def sync_with_click(x, window, name, want):
    """A click on a row after the keys: once it shows, every key before it has been handled."""
    x.click(window, *ROWS[name])
    if not eventually(lambda: selected(x, window, name) == want):
        x.fail("a click on %s does not show" % name)


def sync_with_hover(x, window, area, colour):
    """The pointer onto something that lights up under it, then off it again: once it has lit, every
    key and click before has been handled."""
    x.run("xdotool", "mousemove", *map(str, x.point(window, area[0] + area[2] / 2, area[1] + area[3] / 2)))
    if not eventually(lambda: x.count_colour(window, *area, colour) > 0):
        x.fail("the pointer on %s does not light it up" % (area,))
    x.run("xdotool", "mousemove", *map(str, x.point(window, *OFF_EVERYTHING)))
    if not eventually(lambda: x.count_colour(window, *area, colour) == 0):
        x.fail("the pointer off %s leaves it lit" % (area,))


def openers(x):
    """Link openers of the installers that may not have written their link yet: from the fork in the
    installer, which comes before the installer handles its next event, until they end."""
    ours = {str(process.pid) for process in x.processes}
    home, installer = ("HOME=" + x.home).encode(), (x.app + "\0").encode()
    running = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/environ" % pid, "rb") as f:
                environment = f.read().split(b"\0")
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                command = f.read()
        except (OSError, ValueError):
            continue
        if pid not in ours and home in environment and (b"xdg-open" in command or command == installer):
            running.append(pid)
    return running


def expect_untouched(x, window, what, selection, installed):
    for name, want in selection.items():
        if selected(x, window, name) != want:
            x.fail("%s: %s is %s" % (what, name, "no longer selected" if want else "selected"))
    if x.installed() != installed:
        x.fail("%s: installed are %s, not %s" % (what, x.installed(), installed))
    if x.links() or openers(x):
        x.fail("%s: links were opened: %s, openers still running: %s" % (what, x.links(), openers(x)))


def keys_on_the_screen(x):
    process, window = x.start_app()
    x.click(window, *ROWS["vst3"])
    clap = False
    for keys in SCREEN_KEYS:
        x.keys(window, *keys)
        clap = not clap
        sync_with_click(x, window, "clap", clap)
        expect_untouched(x, window, " ".join(keys), {"vst3": True, "lv2": False}, [])
    x.close_with_status_0(process, window)


def keys_with_everything_installed(x):
    for name, extension in (("vst3", ".vst3"), ("clap", ".clap"), ("lv2", ".lv2")):
        shutil.copytree(os.path.join(x.work, "reference", name), os.path.join(x.home, extension))
    process, window = x.start_app()
    everything = ["vst3", "clap", "lv2"]
    clap = True
    for keys in (["Tab"] * 7 + ["shift+Return"], ["shift+Tab"] + ["shift+space"], ["Return"]):
        x.keys(window, *keys)
        clap = not clap
        sync_with_click(x, window, "clap", clap)
        expect_untouched(x, window, " ".join(keys), {"vst3": True, "lv2": True}, everything)
    x.close_with_status_0(process, window)
    for extension in (".vst3", ".clap", ".lv2"):
        shutil.rmtree(os.path.join(x.home, extension))


def shift_still_uninstalls(x):
    """Shift pressed with the pointer outside the window, then a click on INSTALL: an uninstall."""
    shutil.copytree(os.path.join(x.work, "reference", "vst3"), os.path.join(x.home, ".vst3"), dirs_exist_ok=True)
    process, window = x.start_app()
    left, top, _, _ = x.geometry(window)
    x.run("xdotool", "mousemove", str(max(left - 20, 0)), str(max(top - 40, 0)))
    x.run("xdotool", "windowactivate", "--sync", window)
    ix, iy = x.point(window, *INSTALL)
    x.run("xdotool", "keydown", "shift", "sleep", "0.3", "mousemove", str(ix), str(iy), "sleep", "0.3",
          "click", "1", "sleep", "0.3", "keyup", "shift")
    if not eventually(lambda: x.count_colour(window, *NOTICE_ICON, SUCCESS) > 100):
        x.fail("no notice after Shift and a click on INSTALL")
    if x.installed():
        x.fail("Shift and a click on INSTALL left %s installed" % x.installed())
    x.close_with_status_0(process, window)


def label_width(x, window):
    """How many pixels wide the label under INSTALL is: its text is the only thing drawn there."""
    left, top, side = x.screen_square(window)
    u = side / 100
    ux, uy, uw, uh = INSTALL_LABEL
    crop = "%dx%d+%d+%d" % (int(uw * u), int(uh * u), left + int(ux * u), top + int(uy * u))
    columns = set()
    for line in x.run("import", "-window", "root", "-crop", crop, "-depth", "8", "txt:-").splitlines()[1:]:
        if "(" in line and max(float(v) for v in line.split("(")[1].split(")")[0].split(",")[:3]) > 0x50:
            columns.add(line.split(",")[0])
    return len(columns)


def shift_released_in_another_window(x):
    """Shift held over one window's INSTALL, Shift+Alt+Tab to a second window, Shift let go of on the way
    and Alt+Tab back: the first window's label says INSTALL again, and a plain click installs."""
    for name, extension in (("vst3", ".vst3"), ("clap", ".clap"), ("lv2", ".lv2")):
        shutil.copytree(os.path.join(x.work, "reference", name), os.path.join(x.home, extension),
                        dirs_exist_ok=True)
    first, first_window = x.start_app()
    second, second_window = x.start_app()
    x.place_at(first_window, 20, 100)
    x.place_at(second_window, 660, 100)

    label = lambda: label_width(x, first_window)
    active = lambda window: lambda: x.run("xdotool", "getactivewindow").strip() == window
    ix, iy = x.point(first_window, *INSTALL)
    x.run("xdotool", "windowactivate", "--sync", first_window, "mousemove", str(ix), str(iy))
    if not eventually(lambda: label() >= 15):
        x.fail("the label under INSTALL is %d pixels wide; the test looks in the wrong place" % label())
    installing = label()

    x.run("xdotool", "keydown", "shift")
    if not eventually(lambda: label() > installing * 1.15):
        x.fail("Shift over INSTALL does not turn its label into UNINSTALL (%d pixels wide, %d before)"
               % (label(), installing))
    # openbox ends the switch once Shift is let go of too, and it holds the keyboard until then: neither
    # window hears that Shift is up.
    x.run("xdotool", "key", "alt+Tab", "sleep", "0.3", "keyup", "shift")
    if not eventually(active(second_window), 60):
        x.fail("Shift+Alt+Tab did not reach the second window: %s" % x.describe(second_window))
    x.run("xdotool", "key", "alt+Tab")
    if not eventually(active(first_window), 60):
        x.fail("Alt+Tab did not lead back to the first window: %s" % x.describe(first_window))
    if not eventually(lambda: abs(label() - installing) <= installing * 0.05, 60):
        x.screenshot("label-after-alt-tab.png")
        x.fail("back in the first window with no key held, its label still reads UNINSTALL (%d pixels wide, "
               "%d for INSTALL)" % (label(), installing))

    x.run("xdotool", "click", "1")
    if not eventually(lambda: x.count_colour(first_window, *NOTICE_ICON, SUCCESS) > 100):
        x.fail("no notice after a plain click on INSTALL")
    x.check_bundles()
    if x.installed() != ["vst3", "clap", "lv2"]:
        x.fail("a plain click on INSTALL after Shift was let go of elsewhere left installed %s" % x.installed())
    x.close_with_status_0(second, second_window)
    x.close_with_status_0(first, first_window)
    for extension in (".vst3", ".clap", ".lv2"):
        shutil.rmtree(os.path.join(x.home, extension))


def keys_under_the_support_overlay(x):
    process, window = x.start_app()
    x.click(window, *ROWS["vst3"])
    x.click(window, *SUPPORT)
    x.click(window, *DISCORD)
    if not eventually(lambda: x.links() == ["https://discord.gg/korvane"] and not openers(x)):
        x.fail("DISCORD opened %s; openers still running: %s" % (x.links(), openers(x)))
    x.keys(window, *(["Tab"] * 10 + ["Return"]))
    x.keys(window, *(["shift+Tab"] * 3 + ["space", "Return"]))
    x.click(window, *OVERLAY_CLOSE)
    sync_with_click(x, window, "clap", True)
    if x.links() != ["https://discord.gg/korvane"]:
        x.fail("keys under the support overlay opened %s" % x.links()[1:])
    open(x.opened, "w").close()
    expect_untouched(x, window, "keys under the support overlay", {"vst3": True}, [])
    x.close_with_status_0(process, window)


def licence_shown(x, window):
    """The licence overlay drawn: its text in the first line, the rows covered."""
    return (x.count_colour(window, *LICENCE_LINE, LICENCE_TEXT) > 20
            and x.count_colour(window, 4, 30, 45, 10, ABSENT_FILL) <= 1000)


def licence_line(x, window):
    """The pixels of the licence's first line."""
    return x.pixels_at(x.crop_of(window, *LICENCE_LINE))


def same_text(first, second):
    """Whether two looks at the licence's first line show the same text: the caret blinks and moves, so
    wherever either shows it, neither counts."""
    caret = {place for line in (first, second) for place, value in line.items() if near(value, CARET)}
    return all(value == second.get(place) for place, value in first.items() if place not in caret)


def keys_in_the_licence_editor(x):
    process, window = x.start_app()
    x.click(window, *ROWS["vst3"])
    x.click(window, *EULA)
    if not eventually(lambda: licence_shown(x, window), 120):
        x.fail("a click on EULA does not show the licence")
    x.click(window, 10, 14)  # into the licence's first line
    if not eventually(lambda: x.count_colour(window, *LICENCE_LINE, CARET) > 0, 60):
        x.fail("a click into the licence's first line shows no caret there")
    untyped = licence_line(x, window)
    x.keys(window, "t", "y", "p", "e", "d")
    x.keys(window, "Tab", "Return", "Tab", "Tab", "Return", "space", "shift+Tab", "Return")
    sync_with_hover(x, window, CLOSE_MARK, LICENCE_TEXT)
    before = licence_line(x, window)
    if same_text(untyped, before):
        x.fail("typing into the licence editor does not show")
    x.keys(window, "Q", "Q", "Q")
    sync_with_hover(x, window, CLOSE_MARK, LICENCE_TEXT)
    if same_text(before, licence_line(x, window)):
        x.fail("typing after Tab and Return no longer reaches the licence editor")
    # Still the licence overlay: the rows stay covered.
    if x.count_colour(window, 4, 30, 45, 10, ABSENT_FILL) > 1000:
        x.fail("the licence overlay no longer covers the screen after keys in its editor")
    x.click(window, *OVERLAY_CLOSE)
    sync_with_click(x, window, "clap", True)
    expect_untouched(x, window, "keys in the licence editor", {"vst3": True}, [])
    x.close_with_status_0(process, window)


def shows_failure(x, window):
    return (x.count_colour(window, *NOTICE_ICON, WARNING) > 100
            and x.count_colour(window, *NOTICE_ICON, SUCCESS) < 20)


def nothing_after_a_failed_run(x):
    # A plain file where the CLAP folder goes: installing CLAP fails.
    shutil.rmtree(os.path.join(x.home, ".clap"), ignore_errors=True)
    with open(os.path.join(x.home, ".clap"), "w") as f:
        f.write("not a folder\n")
    process, window = x.start_app()
    x.click(window, *ROWS["clap"])
    # Pressed on INSTALL and released off it: no run, but a button that took focus would have it now.
    ix, iy = x.point(window, *INSTALL)
    x.run("xdotool", "mousemove", str(ix), str(iy), "sleep", "0.2", "mousedown", "1", "sleep", "0.2",
          "mousemove", str(ix - 200), str(iy), "sleep", "0.2", "mouseup", "1")
    x.keys(window, "Return", "Return")
    sync_with_click(x, window, "vst3", True)
    if x.count_colour(window, *OUTLINES["clap"], OUTLINE) == 0:
        x.fail("Return on the screen ran INSTALL")

    x.click(window, *ROWS["vst3"])
    x.run("xdotool", "mousemove", str(ix), str(iy), "sleep", "0.2", "click", "--repeat", "3", "--delay", "20", "1",
          "key", "Return", "space")
    if not eventually(lambda: shows_failure(x, window)):
        x.fail("no failure notice after a run that could not install CLAP")
    x.click(window, *INSTALL)
    x.click(window, 86.5, 24.5)  # where SELECT ALL was
    x.click(window, *ROWS["vst3"])
    x.keys(window, "Return", "Tab", "Return")
    sync_with_hover(x, window, EULA_FILL, HOVER_FILL)
    x.screenshot("after-failed-run.png")
    if not shows_failure(x, window):
        x.fail("the failure notice did not stay after more clicks and keys")
    if x.installed():
        x.fail("installed after the failed run: %s" % x.installed())
    x.close_with_status_0(process, window)


x = XSession(app, resources, artefacts)
try:
    x.start_display()
    for phase in (keys_on_the_screen, keys_with_everything_installed, shift_still_uninstalls,
                  shift_released_in_another_window, keys_under_the_support_overlay, keys_in_the_licence_editor,
                  nothing_after_a_failed_run):
        print("--", phase.__name__.replace("_", " "), flush=True)
        phase(x)
    print("PASS", flush=True)
except Failure:
    sys.exit(1)
finally:
    x.close_all()
