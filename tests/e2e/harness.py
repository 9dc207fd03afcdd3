"""Shared pieces of the end-to-end tests: real programs, real folders, servers on 127.0.0.1.

The tests run the launcher of the build under test (VORAND_BUILD_DIR): the native
`vorand-launcher`, or `VorandLauncher.exe` under Wine when VORAND_PLATFORM is win32. Stores are
packed with the native `vorand-publish` (VORAND_NATIVE_BUILD_DIR) and signed with the build's own
development key (VORAND_DEV_KEY_FILE), so the launcher under test accepts them.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.environ.get("VORAND_SOURCE_DIR", os.path.dirname(os.path.dirname(HERE)))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "servers"))

PLATFORM = os.environ.get("VORAND_PLATFORM", "posix")
BUILD_DIR = os.environ.get("VORAND_BUILD_DIR", os.path.join(SOURCE_DIR, "build", "native"))
NATIVE_BUILD_DIR = os.environ.get("VORAND_NATIVE_BUILD_DIR", os.path.join(SOURCE_DIR, "build", "native"))
DEV_KEY_FILE = os.environ.get("VORAND_DEV_KEY_FILE", os.path.join(BUILD_DIR, "dev-manifest.key"))

IS_WINE = PLATFORM == "win32"
LAUNCHER_NAME = "VorandLauncher.exe" if IS_WINE else "vorand-launcher"
LOG_LINE = re.compile(r"^(\d\d):(\d\d):(\d\d) (.*)$")


def launcher_binary():
    return os.path.join(BUILD_DIR, LAUNCHER_NAME)


def publish_binary():
    return os.path.join(NATIVE_BUILD_DIR, "tools", "vorand-publish")


def wine_environment():
    env = dict(os.environ)
    env.setdefault("WINEDEBUG", "-all")
    env.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=")
    return env


def write_files(folder, files):
    """Writes {relative path with "/": bytes} below folder."""
    for rel, data in files.items():
        path = os.path.join(folder, *rel.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def read_file(folder, rel):
    with open(os.path.join(folder, *rel.split("/")), "rb") as f:
        return f.read()


def pack(game_dir, store_dir, build="1", note=None, created=None, seeds=(), clean_top=(),
         clean_dirs=(), excludes=(), key_file=None):
    """Packs game_dir into store_dir with vorand-publish; raises when it fails."""
    args = [publish_binary(), "pack", "--game", game_dir, "--store", store_dir,
            "--key", key_file or DEV_KEY_FILE, "--build", build]
    if note is not None:
        args += ["--note", note]
    if created is not None:
        args += ["--created", str(created)]
    for s in seeds:
        args += ["--seed", s]
    for t in clean_top:
        args += ["--clean-top", t]
    for d in clean_dirs:
        args += ["--clean-dir", d]
    for e in excludes:
        args += ["--exclude", e]
    done = subprocess.run(args, capture_output=True, text=True, timeout=600)
    if done.returncode != 0:
        raise AssertionError("vorand-publish pack failed (%d): %s" % (done.returncode, done.stderr))
    return done


def write_launcher_cfg(game_folder, url=None, patch=None, exe=None, extra=""):
    lines = []
    if url is not None:
        lines.append("url=" + url)
    if patch is not None:
        lines.append("patch=" + patch)
    if exe is not None:
        lines.append("exe=" + exe)
    with open(os.path.join(game_folder, "launcher.cfg"), "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines) + "\n" + extra)


def install_launcher(game_folder):
    """Copies the launcher under test into the game folder; returns its path."""
    os.makedirs(game_folder, exist_ok=True)
    target = os.path.join(game_folder, LAUNCHER_NAME)
    shutil.copy2(launcher_binary(), target)
    return target


class RunResult:
    def __init__(self, code, log_lines, elapsed):
        self.code = code
        self.log_lines = log_lines  # messages (without the time) of this run's lines
        self.elapsed = elapsed

    @property
    def last_line(self):
        return self.log_lines[-1] if self.log_lines else None


def log_messages(game_folder):
    """The messages of the last run in launcher.log (after its last start line)."""
    path = os.path.join(game_folder, "launcher.log")
    if not os.path.exists(path):
        return []
    with open(path, "rb") as f:
        text = f.read().decode("utf-8")
    messages = []
    for line in text.split("\n"):
        if not line:
            continue
        m = LOG_LINE.match(line)
        if not m:
            raise AssertionError("malformed log line: %r" % line)
        if m.group(4).startswith("---- Vorand launcher"):
            messages = []
        messages.append(m.group(4))
    return messages


def start_launcher(game_folder, args=("--update-only",)):
    """Starts the launcher in the game folder without waiting; returns the Popen."""
    exe = os.path.join(game_folder, LAUNCHER_NAME)
    if IS_WINE:
        cmd = ["wine", exe] + list(args)
        env = wine_environment()
    else:
        cmd = [exe] + list(args)
        env = dict(os.environ)
    return subprocess.Popen(cmd, cwd=game_folder, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)


def run_launcher(game_folder, args=("--update-only",), timeout=300):
    """Runs the launcher to its end; returns the exit code and the run's log messages."""
    began = time.monotonic()
    proc = start_launcher(game_folder, args)
    try:
        _, err = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.communicate()
        raise AssertionError("launcher did not end within %d s; log: %r"
                             % (timeout, log_messages(game_folder)))
    return RunResult(proc.returncode, log_messages(game_folder), time.monotonic() - began)


def wait_for(predicate, timeout=30.0, step=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(step)
    return predicate()


class LauncherTestCase(unittest.TestCase):
    """A temporary folder per test, removed afterwards."""

    def setUp(self):
        if not os.path.exists(launcher_binary()):
            self.skipTest("no launcher program in " + BUILD_DIR)
        self.tmp = tempfile.mkdtemp(prefix="vorand-e2e-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def folder(self, name):
        path = os.path.join(self.tmp, name)
        os.makedirs(path, exist_ok=True)
        return path
