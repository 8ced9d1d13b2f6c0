#!/usr/bin/env python3
"""Fails every file-system call of an install run in turn, and kills the process at each.

Five scenarios are driven through the real run (kv_fault_driver, on small archives with the layout
of the shipped ones): a fresh install of all three formats into a home without install folders, an
update over older bundles (older VST3 metadata, an extra file in every old bundle folder), an
uninstall of all three, and the update and the uninstall once more with the old folders in the lower
layer of an overlay without redirect_dir (the driver refuses to rename them, with EXDEV, as such an
overlay does), where a bundle folder cannot leave its path whole and is deleted in place.

For each scenario the run is first traced once with strace to find every file-system call it makes
under the home; calls made before the run (loading the driver and the archives) touch no path
there and are not counted. Then, for every counted call N:

- the run is repeated with call N failing (ENOSPC for writes, EACCES for calls on names, ENOLCK for
  locks, EIO for the rest; looks once with EIO and once with EACCES, as a folder on the way without
  search permission answers), and afterwards: the outcome names a format as failed exactly when its
  new bundle is not in place, but for failures that leave the new bundle in place (or the old one
  gone) and still fail the format: its install folder could not be synced, an uninstall's look at
  the bundle path failed and so could not find it gone, or its staging folder could not be removed (and then
  that staging folder must still stand, holding nothing named like a bundle); a format whose staging
  folder stays is named as failed;
  each bundle path holds the whole old bundle or the whole new one, compared file by file with
  reference trees (for an uninstall: the whole bundle or nothing), never a mix and never nothing
  where a bundle stood; on the overlay, also part of the old bundle without the file hosts load it
  by (the VST3 library, the LV2 manifest), as a deletion in place cut short leaves; nothing outside
  the install folders changed;
- the run is repeated with the process killed (SIGKILL) at call N; the bundle paths and everything
  outside the install folders are checked as above, then the scenario is run once more without
  interference, and it must succeed, leave every bundle whole (or gone, for an uninstall) and leave
  nothing else behind in any install folder: no staging folder, no set-aside bundle.

The counting run must sync each install folder (one fsync of the folder) after the last change at
its bundle path, so that what the outcome says outlasts a power cut; sync every unpacked file before
the rename that puts it at the bundle path; and sync the folder holding each folder it makes.

Every injected run is traced as well, and the call that was failed or killed must be the one that
was counted: a run whose calls do not line up with the counting run is reported as an error.

Prints the calls per scenario, the failures and kills tried and every invariant violation; exits
with 1 when there is any violation or error.

    fault_injection.py <kv_fault_driver> [--workers N] [--scenario NAME] [--keep DIR] [--verbose]
"""

import argparse
import collections
import concurrent.futures
import hashlib
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

PRODUCT = "Veltrin 2"
FORMATS = ["VST3", "CLAP", "LV2"]
EXTENSIONS = [".vst3", ".clap", ".lv2"]
INSTALL_FOLDERS = [".vst3", ".clap", ".lv2"]
BUNDLES = [PRODUCT + ext for ext in EXTENSIONS]
ARCHIVE_NAMES = ["vst3.zip", "clap.zip", "lv2.zip"]

# Every call that touches the file system. The first group is failed as well as killed at; the rest
# (closing and seeking) change nothing that a failure could lose, so they are only killed at.
FAILED_CALLS = {
    "open": "EACCES", "openat": "EACCES", "openat2": "EACCES", "creat": "EACCES",
    "mkdir": "EACCES", "mkdirat": "EACCES",
    "rename": "EACCES", "renameat": "EACCES", "renameat2": "EACCES",
    "unlink": "EACCES", "unlinkat": "EACCES", "rmdir": "EACCES",
    "link": "EACCES", "linkat": "EACCES", "symlink": "EACCES", "symlinkat": "EACCES",
    "chmod": "EACCES", "fchmod": "EACCES", "fchmodat": "EACCES",
    "utime": "EACCES", "utimes": "EACCES", "utimensat": "EACCES", "futimesat": "EACCES",
    "truncate": "EIO", "ftruncate": "EIO", "fallocate": "ENOSPC",
    "write": "ENOSPC", "pwrite64": "ENOSPC", "writev": "ENOSPC", "pwritev": "ENOSPC", "pwritev2": "ENOSPC",
    "fsync": "EIO", "fdatasync": "EIO", "syncfs": "EIO", "sync_file_range": "EIO",
    "stat": "EIO", "lstat": "EIO", "fstat": "EIO", "newfstatat": "EIO", "statx": "EIO",
    "access": "EIO", "faccessat": "EIO", "faccessat2": "EIO",
    "readlink": "EIO", "readlinkat": "EIO", "getdents64": "EIO",
    "read": "EIO", "pread64": "EIO",
    "flock": "ENOLCK",
}
# Looks fail a second time with EACCES, as through a folder without search permission: a look that
# fails must never pass for "nothing there", whatever the error.
LOOK_CALLS = {"stat", "lstat", "newfstatat", "statx", "access", "faccessat", "faccessat2", "readlink", "readlinkat"}
KILLED_ONLY_CALLS = {"close", "lseek", "fcntl", "sync"}
TRACED_CALLS = sorted(set(FAILED_CALLS) | KILLED_ONLY_CALLS)
# Calls that name no path; they belong to the run when they come after its first call under the home.
PATHLESS_CALLS = {"sync"}

# One call of the run: its kind, its number among the process's calls of that kind (what strace's
# injection counts) and among the run's calls of that kind (what is reported), and its trace line.
Call = collections.namedtuple("Call", "kind in_process in_run text")
CALL_LINE = re.compile(r"^(\d+)\s+(\w+)\(")
CALL_RESULT = re.compile(r"\) += (-?\d+)")
STAGING_NAME = re.compile(r"\.kv-staging-\d+-[0-9a-f]+(\.new)?")


# ---------------------------------------------------------------------------------------------
# Archives and reference trees

def payload(seed, size):
    return random.Random(seed).randbytes(size)


# The libraries are large enough to take more than one write each.
NEW_MEMBERS = [
    [
        ("Veltrin 2.vst3/", None),
        ("Veltrin 2.vst3/Contents/", None),
        ("Veltrin 2.vst3/Contents/x86_64-linux/", None),
        ("Veltrin 2.vst3/Contents/x86_64-linux/Veltrin 2.so", payload(1, 1_300_000)),
        ("Veltrin 2.vst3/Contents/Resources/", None),
        ("Veltrin 2.vst3/Contents/Resources/moduleinfo.json",
         b'{\n  "Name": "Veltrin 2",\n  "Version": "2.2.0",\n  "Classes": [\n  ],\n}\n'),
    ],
    [
        ("Veltrin 2.clap", payload(2, 1_200_000)),
    ],
    [
        ("Veltrin 2.lv2/", None),
        ("Veltrin 2.lv2/dsp.ttl", b"@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n# dsp 2.2.0\n"),
        ("Veltrin 2.lv2/libVeltrin 2.so", payload(3, 1_100_000)),
        ("Veltrin 2.lv2/manifest.ttl", b"@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n# manifest 2.2.0\n"),
        ("Veltrin 2.lv2/ui.ttl", b"@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n# ui 2.2.0\n"),
    ],
]

OLD_MEMBERS = [
    [
        ("Veltrin 2.vst3/", None),
        ("Veltrin 2.vst3/Contents/", None),
        ("Veltrin 2.vst3/Contents/x86_64-linux/", None),
        ("Veltrin 2.vst3/Contents/x86_64-linux/Veltrin 2.so", payload(11, 700_000)),
        ("Veltrin 2.vst3/Contents/Resources/", None),
        ("Veltrin 2.vst3/Contents/Resources/moduleinfo.json", b'{ "Version": "2.1.0", "Classes": [ ], }\n'),
        ("Veltrin 2.vst3/Contents/Resources/factory-presets.txt", b"old presets\n"),
    ],
    [
        ("Veltrin 2.clap", payload(12, 600_000)),
    ],
    [
        ("Veltrin 2.lv2/", None),
        ("Veltrin 2.lv2/dsp.ttl", b"# dsp 2.1.0\n"),
        ("Veltrin 2.lv2/libVeltrin 2.so", payload(13, 500_000)),
        ("Veltrin 2.lv2/manifest.ttl", b"# manifest 2.1.0\n"),
        ("Veltrin 2.lv2/presets.ttl", b"# presets 2.1.0\n"),
        ("Veltrin 2.lv2/ui.ttl", b"# ui 2.1.0\n"),
    ],
]


def write_archive(path, members):
    """A zip of the shipped kind: Unix modes, stored folders, deflated files, in the given order."""
    with zipfile.ZipFile(path, "w") as archive:
        for name, content in members:
            info = zipfile.ZipInfo(name, date_time=(2026, 3, 14, 12, 0, 0))
            info.create_system = 3
            if content is None:
                info.external_attr = (0o40755 << 16) | 0x10
                info.compress_type = zipfile.ZIP_STORED
                archive.writestr(info, b"")
            else:
                mode = 0o755 if name.endswith(".so") or name.endswith(".clap") else 0o644
                info.external_attr = (0o100000 | mode) << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                archive.writestr(info, content)


def digest(data):
    return hashlib.sha256(data).hexdigest()


def reference_tree(members, bundle):
    """The tree a member list makes at the bundle path: relative path -> kind and content."""
    tree = {}
    for name, content in members:
        relative = name[len(bundle):].strip("/")
        tree[relative] = ("folder",) if content is None else ("file", digest(content))
    return tree


def read_tree(path):
    """What stands at a path, in the form of reference_tree; empty when nothing stands there."""
    tree = {}

    def visit(current, relative):
        if os.path.islink(current):
            tree[relative] = ("link", os.readlink(current))
        elif os.path.isdir(current):
            tree[relative] = ("folder",)
            for name in sorted(os.listdir(current)):
                visit(os.path.join(current, name), os.path.join(relative, name) if relative else name)
        elif os.path.isfile(current):
            with open(current, "rb") as file:
                tree[relative] = ("file", digest(file.read()))
        else:
            tree[relative] = ("other",)

    if os.path.lexists(path):
        visit(path, "")
    return tree


def make_tree(members, folder):
    for name, content in members:
        path = os.path.join(folder, name)
        if content is None:
            os.makedirs(path, exist_ok=True)
        else:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as file:
                file.write(content)


def snapshot_outside(root, home):
    """Everything under root except the install folders, with kinds, modes and contents."""
    skipped = {os.path.join(home, folder) for folder in INSTALL_FOLDERS}
    result = {}
    for current, folders, files in os.walk(root):
        folders[:] = sorted(f for f in folders if os.path.join(current, f) not in skipped)
        for name in folders + sorted(files):
            path = os.path.join(current, name)
            if path in skipped:
                continue
            info = os.lstat(path)
            if os.path.islink(path):
                content = "-> " + os.readlink(path)
            elif os.path.isfile(path):
                with open(path, "rb") as file:
                    content = digest(file.read())
            else:
                content = ""
            result[os.path.relpath(path, root)] = (info.st_mode, content)
    return result


# ---------------------------------------------------------------------------------------------
# Scenarios

class Scenario:
    def __init__(self, name, mode, before, foreign, overlay=False):
        self.name = name
        self.mode = mode
        self.before = before  # per format: member list standing at the bundle path, or None
        self.foreign = foreign  # per format: other plug-ins' files in the install folder
        self.overlay = overlay  # the folders standing before the run are an overlay's lower layer

    def lower_layer(self):
        """The folders standing before the run, relative to the home."""
        folders = set()
        for format in range(3):
            for name, _ in (self.before[format] or []) + self.foreign[format]:
                parts = name.rstrip("/").split("/")
                depth = len(parts) if name.endswith("/") else len(parts) - 1
                folders.add(INSTALL_FOLDERS[format])
                folders.update("/".join([INSTALL_FOLDERS[format]] + parts[:d]) for d in range(1, depth + 1))
        return sorted(folders)

    def is_remnant(self, format, tree):
        """Part of the old bundle without the file hosts load it by, or nothing: what a deletion in place
        leaves when it, or the move of the new bundle after it, is cut short. Only the overlay needs it."""
        old, key = self.expected_old(format), KEY_FILES[format]
        if not self.overlay or not old:
            return False
        return not tree or (key is not None and key not in tree
                            and all(old.get(path) == entry for path, entry in tree.items()))

    def expected_new(self, format):
        return {} if self.mode == "uninstall" else NEW_TREES[format]

    def expected_old(self, format):
        members = self.before[format]
        return {} if members is None else reference_tree(members, BUNDLES[format])

    def build(self, root):
        """Lays out the home of this scenario under root and returns the home."""
        home = os.path.join(root, "home")
        for relative, content in (("Documents/song.txt", b"la la\n"), (".config/other/settings.txt", b"x=1\n")):
            path = os.path.join(home, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as file:
                file.write(content)
        for format in range(3):
            folder = os.path.join(home, INSTALL_FOLDERS[format])
            if self.before[format] is not None:
                make_tree(self.before[format], folder)
            for name, content in self.foreign[format]:
                make_tree([(name, content)], folder)
        return home

    def leftovers_allowed(self, format):
        names = {name.split("/")[0] for name, _ in self.foreign[format]}
        if self.mode == "install":
            names.add(BUNDLES[format])
        return names


NEW_TREES = [reference_tree(NEW_MEMBERS[f], BUNDLES[f]) for f in range(3)]
# Without these no host loads a bundle: the VST3 library, and the manifest LV2 hosts find a plug-in by.
# A CLAP bundle is one file, which goes in one step.
KEY_FILES = ["Contents/x86_64-linux/Veltrin 2.so", None, "manifest.ttl"]
FOREIGN = [
    [("Other Synth.vst3/Contents/Resources/moduleinfo.json", b'{ "Version": "1.0.0" }\n')],
    [("Other Synth.clap", b"other code\n")],
    [("Other Synth.lv2/manifest.ttl", b"# other\n")],
]
SCENARIOS = [
    Scenario("install", "install", [None, None, None], [[], [], []]),
    Scenario("update", "install", OLD_MEMBERS, FOREIGN),
    Scenario("uninstall", "uninstall", NEW_MEMBERS, FOREIGN),
    Scenario("update-overlay", "install", OLD_MEMBERS, FOREIGN, overlay=True),
    Scenario("uninstall-overlay", "uninstall", NEW_MEMBERS, FOREIGN, overlay=True),
]


# ---------------------------------------------------------------------------------------------
# Running the driver

class Harness:
    def __init__(self, driver, archives, scratch):
        self.driver = driver
        self.archives = archives
        self.scratch = scratch

    def new_root(self, scenario):
        # Every root has the same depth and name length, so the framework's walks up the folders
        # make the same calls in every run.
        root = tempfile.mkdtemp(prefix="r-", dir=self.scratch)
        home = scenario.build(root)
        return root, home

    def run(self, scenario, home, log=None, inject=None):
        command = []
        if log is not None:
            # "?" skips the calls this architecture does not have.
            calls = ",".join("?" + call for call in TRACED_CALLS)
            command = ["strace", "-f", "-qq", "-y", "-s", "8", "-o", log, "-e", "trace=" + calls]
            if inject is not None:
                command += ["-e", "inject=" + inject]
        command += [self.driver, scenario.mode, home, self.archives]
        environment = dict(os.environ, HOME=home)
        if scenario.overlay:
            # A folder an earlier run removed is gone from the lower layer as well.
            environment["KV_LOWER_LAYER"] = ":".join(
                f for f in scenario.lower_layer() if os.path.isdir(os.path.join(home, f)))
        if log is not None:
            # The leak checker attaches to the process with ptrace, which it cannot do while strace traces it.
            environment["ASAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "detect_leaks=0"]))
        return subprocess.run(command, cwd=self.scratch, env=environment, capture_output=True, text=True,
                              timeout=300)


def parse_trace(log, home):
    """The driver's calls under home, in order."""
    counts, counts_in_run = collections.Counter(), collections.Counter()
    calls = []
    driver = None
    started = False
    with open(log, errors="replace") as file:
        for line in file:
            match = CALL_LINE.match(line)
            if match is None or "resumed>" in line:
                continue
            pid, call = match.group(1), match.group(2)
            driver = driver or pid
            if pid != driver:
                continue
            counts[call] += 1
            started = started or home in line
            if home in line or (started and call in PATHLESS_CALLS):
                counts_in_run[call] += 1
                text = line.rstrip("\n").split(None, 1)[1].replace(home, "$HOME")
                calls.append(Call(call, counts[call], counts_in_run[call], text))
    return calls


def failed_formats(stdout):
    for line in stdout.splitlines():
        if line.startswith("failed:"):
            return {int(word) for word in line[len("failed:"):].split()}
    return None


def describe_tree(tree, scenario, format):
    if tree == scenario.expected_new(format):
        return "new" if tree else "nothing"
    if tree == scenario.expected_old(format):
        return "old" if tree else "nothing"
    if scenario.is_remnant(format, tree):
        return "a remnant of the old bundle"
    return "mixed" if tree else "nothing"


def check_bundles(scenario, home, outcome, excused=()):
    """The bundle-path invariants; with an outcome, also that it names exactly the formats not done,
    but that the excused formats may be named as failed although done."""
    problems = []
    for format in range(3):
        tree = read_tree(os.path.join(home, INSTALL_FOLDERS[format], BUNDLES[format]))
        done = tree == scenario.expected_new(format)
        if not done and tree != scenario.expected_old(format) and not scenario.is_remnant(format, tree):
            state = ("nothing" if not tree else "part of the bundle" if scenario.mode == "uninstall"
                     else "neither the whole old bundle nor the whole new one")
            problems.append("%s: %s stands at the bundle path" % (FORMATS[format], state))
        if outcome is not None and (format in outcome) == done and not (done and format in excused):
            if scenario.mode == "install":
                fact = "the new bundle is in place" if done else "the new bundle is not in place"
            else:
                fact = "the bundle is gone" if done else "the bundle still stands"
            verdict = "failed" if format in outcome else "done"
            problems.append("%s: the outcome says %s but %s" % (FORMATS[format], verdict, fact))
    return problems


def check_leftovers(scenario, home):
    problems = []
    for format in range(3):
        folder = os.path.join(home, INSTALL_FOLDERS[format])
        names = set(os.listdir(folder)) if os.path.isdir(folder) else set()
        extra = sorted(names - scenario.leftovers_allowed(format))
        if extra:
            problems.append("%s: left in the install folder: %s" % (FORMATS[format], ", ".join(extra)))
        for name, content in scenario.foreign[format]:
            path = os.path.join(folder, name)
            if not os.path.isfile(path) or open(path, "rb").read() != content:
                problems.append("%s: another plug-in's file changed: %s" % (FORMATS[format], name))
    return problems


def staging_folders(home, format):
    folder = os.path.join(home, INSTALL_FOLDERS[format])
    names = os.listdir(folder) if os.path.isdir(folder) else []
    return [os.path.join(folder, name) for name in names if name.startswith(".kv-staging-")]


def syncs_folder(text, home, format):
    """Whether a traced call opens or syncs the install folder itself."""
    folder = "$HOME/" + INSTALL_FOLDERS[format]
    return ((text.startswith("fsync(") and "<%s>)" % folder in text)
            or (text.startswith("openat(") and '"%s", O_RDONLY|O_CLOEXEC|O_DIRECTORY)' % folder in text))


def looks_at_bundle(text, format):
    """Whether a traced call is a look at the bundle path itself."""
    path = '"$HOME/%s/%s"' % (INSTALL_FOLDERS[format], BUNDLES[format])
    return text.split("(")[0] in ("stat", "lstat", "newfstatat", "statx") and path in text


def excused_formats(scenario, home, counted):
    """The formats that the failed call lets fail with their new bundle in place (or, for an
    uninstall, their bundle gone): their install folder could not be synced, their staging folder
    could not be removed, or the look that should find the bundle gone failed and so told nothing.
    What such a staging folder keeps must be named like no bundle, or a host scanning sub-folders would
    find a second copy."""
    excused, problems = set(), []
    for format in range(3):
        left = staging_folders(home, format)
        uninstall_look = scenario.mode == "uninstall" and looks_at_bundle(counted.text, format)
        if syncs_folder(counted.text, home, format) or uninstall_look or left:
            excused.add(format)
        for folder in left:
            for current, folders, files in os.walk(folder):
                for name in folders + files:
                    if any(name.endswith(extension) for extension in EXTENSIONS):
                        problems.append("%s: a staging folder left behind holds %s" % (
                            FORMATS[format], os.path.relpath(os.path.join(current, name), home)))
    return excused, problems


def succeeded(call):
    match = CALL_RESULT.search(call.text)
    return match is not None and int(match.group(1)) >= 0


def synced_path(call):
    """The path of the descriptor an fsync wrote through, as strace shows it."""
    match = re.match(r"fsync\(\d+<(.*)>\)", call.text)
    return match.group(1) if match and call.kind == "fsync" else None


def named_paths(call):
    return re.findall(r'"(\$HOME[^"]*)"', call.text)


def check_folder_syncs(scenario, calls):
    """Each install folder is synced after the last change at its bundle path; every unpacked file is
    synced before the rename that puts its bundle at that path; the folder holding each folder the run
    makes outside its staging folders is synced after the folder is made."""
    problems = []
    for format in range(3):
        bundle = "$HOME/%s/%s" % (INSTALL_FOLDERS[format], BUNDLES[format])
        changes = [i for i, c in enumerate(calls)
                   if c.kind.startswith(("rename", "unlink", "rmdir")) and succeeded(c)
                   and any(p == bundle or p.startswith(bundle + "/") for p in named_paths(c))]
        if not changes:
            problems.append("%s: %s: no change at the bundle path" % (scenario.name, FORMATS[format]))
        elif not any(c.kind == "fsync" and syncs_folder(c.text, None, format) for c in calls[changes[-1]:]):
            problems.append("%s: %s: the install folder is not synced after the bundle's last change" % (
                scenario.name, FORMATS[format]))
        if scenario.mode != "install":
            continue
        placed = [i for i, c in enumerate(calls) if c.kind.startswith("rename") and succeeded(c)
                  and named_paths(c)[-1:] == [bundle] and "/unpacked/" in c.text]
        if not placed:
            problems.append("%s: %s: no rename puts the new bundle at its path" % (scenario.name, FORMATS[format]))
            continue
        made = {p for c in calls[:placed[-1]] if c.kind.startswith("open") and "O_CREAT" in c.text and succeeded(c)
                for p in named_paths(c) if p.startswith("$HOME/%s/.kv-staging-" % INSTALL_FOLDERS[format])
                and "/unpacked/" in p}
        synced = {synced_path(c) for c in calls[:placed[-1]]}
        for path in sorted(made - synced):
            problems.append("%s: %s: %s is not synced before its bundle is put in place" % (
                scenario.name, FORMATS[format], path))
    for i, call in enumerate(calls):
        if not call.kind.startswith("mkdir") or not succeeded(call) or ".kv-staging-" in call.text:
            continue
        parent = os.path.dirname(named_paths(call)[0])
        if not any(synced_path(c) == parent for c in calls[i:]):
            problems.append("%s: the folder holding %s is not synced after it is made" % (
                scenario.name, named_paths(call)[0]))
    return problems


def injected_line(log, marker):
    with open(log, errors="replace") as file:
        lines = file.readlines()
    for index, line in enumerate(lines):
        if marker == "INJECTED" and "(INJECTED)" in line:
            return line
        if marker == "KILLED" and "+++ killed by SIGKILL" in line:
            # The call at which the kill came is the last one the driver entered.
            for previous in reversed(lines[:index]):
                if CALL_LINE.match(previous) and "resumed>" not in previous:
                    return previous
            return None
    return None


def is_call(line, call, home):
    if line is None or not line.split(None, 1)[1].startswith(call + "("):
        return False
    return home in line or call in PATHLESS_CALLS


def try_failure(harness, scenario, counted, error, keep):
    call = counted.kind
    root, home = harness.new_root(scenario)
    before = snapshot_outside(root, home)
    log = root + ".log"
    result = harness.run(scenario, home, log, "%s:error=%s:when=%d" % (call, error, counted.in_process))
    label = "%s: %s #%d failing with %s" % (scenario.name, call, counted.in_run, error)
    problems, errors = [], []

    line = injected_line(log, "INJECTED")
    if not is_call(line, call, home):
        errors.append("%s: the failed call was not the counted one (%s)" % (label, (line or "none").strip()))
    outcome = failed_formats(result.stdout)
    if result.returncode != 0 or outcome is None:
        problems.append("the run did not finish (exit %d): %s" % (result.returncode, result.stderr.strip()[-400:]))
    else:
        excused, left = excused_formats(scenario, home, counted)
        problems += left + check_bundles(scenario, home, outcome, excused)
        problems += ["%s: a staging folder stays, yet the outcome says done" % FORMATS[format]
                     for format in range(3) if staging_folders(home, format) and format not in outcome]
    if snapshot_outside(root, home) != before:
        problems.append("something outside the install folders changed")

    finish(root, keep, problems or errors)
    return "failing", counted, label, problems, errors


def try_kill(harness, scenario, counted, keep):
    call = counted.kind
    root, home = harness.new_root(scenario)
    before = snapshot_outside(root, home)
    log = root + ".log"
    result = harness.run(scenario, home, log, "%s:signal=KILL:when=%d" % (call, counted.in_process))
    label = "%s: killed at %s #%d" % (scenario.name, call, counted.in_run)
    problems, errors = [], []

    line = injected_line(log, "KILLED")
    if not is_call(line, call, home):
        errors.append("%s: the run was not killed at the counted call (%s, exit %d)" % (
            label, (line or "none").strip(), result.returncode))
    problems += ["after the kill: " + p for p in check_bundles(scenario, home, None)]
    if snapshot_outside(root, home) != before:
        problems.append("after the kill: something outside the install folders changed")

    rerun = harness.run(scenario, home)
    outcome = failed_formats(rerun.stdout)
    if rerun.returncode != 0 or outcome is None:
        problems.append("the next run did not finish (exit %d): %s" % (rerun.returncode, rerun.stderr.strip()[-400:]))
    else:
        if outcome:
            problems.append("the next run failed for %s" % ", ".join(FORMATS[f] for f in sorted(outcome)))
        for format in range(3):
            tree = read_tree(os.path.join(home, INSTALL_FOLDERS[format], BUNDLES[format]))
            if tree != scenario.expected_new(format):
                problems.append("after the next run: %s: %s stands at the bundle path" % (
                    FORMATS[format], describe_tree(tree, scenario, format)))
        problems += ["after the next run: " + p for p in check_leftovers(scenario, home)]
    if snapshot_outside(root, home) != before:
        problems.append("after the next run: something outside the install folders changed")

    finish(root, keep, problems or errors)
    return "killed at", counted, label, problems, errors


def general(problem):
    return STAGING_NAME.sub(".kv-staging-<pid>-<random>", problem)


def finish(root, keep, failed):
    if failed and keep:
        shutil.copytree(root, os.path.join(keep, os.path.basename(root)), symlinks=True)
        shutil.copy(root + ".log", os.path.join(keep, os.path.basename(root) + ".log"))
    if os.path.exists(root + ".log"):
        os.remove(root + ".log")
    remove_tree(root)


def remove_tree(path):
    shutil.rmtree(path, ignore_errors=True)
    if os.path.lexists(path):
        # A run may leave folders without write permission behind.
        subprocess.run(["chmod", "-R", "u+rwx", path])
        shutil.rmtree(path, ignore_errors=True)


def count_calls(harness, scenario):
    """Traces one undisturbed run and checks that it does its job."""
    root, home = harness.new_root(scenario)
    log = root + ".log"
    result = harness.run(scenario, home, log)
    outcome = failed_formats(result.stdout)
    problems = []
    if result.returncode != 0 or outcome is None:
        problems.append("%s: the undisturbed run did not finish: %s" % (scenario.name, result.stderr.strip()[-400:]))
    else:
        if outcome:
            problems.append("%s: the undisturbed run failed for %s" % (scenario.name, sorted(outcome)))
        problems += ["%s: undisturbed run: %s" % (scenario.name, p) for p in check_bundles(scenario, home, outcome)]
    calls = parse_trace(log, home)
    if not calls:
        problems.append("%s: no call under the home was traced" % scenario.name)
    else:
        problems += check_folder_syncs(scenario, calls)
    finish(root, None, False)
    return calls, problems


def strace_works(scratch):
    log = os.path.join(scratch, "probe.log")
    result = subprocess.run(["strace", "-f", "-qq", "-o", log, "-e", "inject=getppid:error=EIO:when=1",
                             sys.executable, "-c", "import os; os.getppid()"], capture_output=True, text=True)
    return result.returncode == 0, result.stderr.strip()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("driver")
    parser.add_argument("--workers", type=int, default=4)
    parser.add_argument("--scenario", action="append", choices=[s.name for s in SCENARIOS])
    parser.add_argument("--keep", help="copy the roots of runs with violations here")
    parser.add_argument("--verbose", action="store_true")
    options = parser.parse_args()

    if shutil.which("strace") is None:
        print("strace is not installed")
        return 1

    scratch = tempfile.mkdtemp(prefix="kv-faults-")
    try:
        works, why = strace_works(scratch)
        if not works:
            print("strace cannot trace a child here: " + why)
            return 1

        archives = os.path.join(scratch, "archives")
        os.mkdir(archives)
        for format in range(3):
            write_archive(os.path.join(archives, ARCHIVE_NAMES[format]), NEW_MEMBERS[format])

        harness = Harness(os.path.abspath(options.driver), archives, scratch)
        scenarios = [s for s in SCENARIOS if not options.scenario or s.name in options.scenario]
        violations, errors = [], []
        kinds_of_violation = collections.defaultdict(list)
        totals = collections.Counter()

        for scenario in scenarios:
            calls, problems = count_calls(harness, scenario)
            errors += problems
            kinds = collections.Counter(c.kind for c in calls)
            failable = [(c, FAILED_CALLS[c.kind]) for c in calls if c.kind in FAILED_CALLS]
            failable += [(c, "EACCES") for c in calls if c.kind in LOOK_CALLS]
            print("%s: %d file-system calls under the home (%s)" % (
                scenario.name, len(calls), ", ".join("%s %d" % kv for kv in sorted(kinds.items()))))
            sys.stdout.flush()

            with concurrent.futures.ThreadPoolExecutor(options.workers) as pool:
                jobs = [pool.submit(try_failure, harness, scenario, c, error, options.keep) for c, error in failable]
                jobs += [pool.submit(try_kill, harness, scenario, c, options.keep) for c in calls]
                for job in jobs:
                    how, counted, label, found, wrong = job.result()
                    if options.verbose:
                        print("  " + label + ("  <- violation" if found or wrong else ""))
                    for problem in found:
                        violations.append("%s: %s   [%s]" % (label, problem, counted.text))
                        kinds_of_violation[(scenario.name, general(problem), how)].append(counted)
                    errors += wrong

            totals["calls"] += len(calls)
            totals["failures"] += len(failable)
            totals["kills"] += len(calls)
            print("  failures tried: %d, kills tried: %d" % (len(failable), len(calls)))
            sys.stdout.flush()

        for line in errors:
            print("ERROR " + line)
        shown = len(violations) if options.verbose else 40
        for line in violations[:shown]:
            print("VIOLATION " + line)
        if len(violations) > shown:
            print("... %d more violations, all listed by kind below" % (len(violations) - shown))
        if kinds_of_violation:
            print("violations by kind, with every call at which they were seen:")
        for (name, problem, how), seen in sorted(kinds_of_violation.items()):
            by_call = collections.defaultdict(list)
            for counted in seen:
                by_call[counted.kind].append(counted.in_run)
            where = "; ".join("%s #%s" % (call, " #".join(str(n) for n in sorted(numbers)))
                              for call, numbers in sorted(by_call.items()))
            print("  %s, %s: %d run%s, %s %s" % (name, problem, len(seen), "" if len(seen) == 1 else "s", how, where))
        print("calls counted: %d, injected failures tried: %d, kills tried: %d, invariant violations: %d%s" % (
            totals["calls"], totals["failures"], totals["kills"], len(violations),
            ", errors: %d" % len(errors) if errors else ""))
        return 1 if violations or errors else 0
    finally:
        remove_tree(scratch)


if __name__ == "__main__":
    sys.exit(main())
