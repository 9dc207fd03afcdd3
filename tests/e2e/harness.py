"""Shared pieces of the end-to-end tests: real programs, real folders, servers on 127.0.0.1.

The tests run the launcher of the build under test (VORAND_BUILD_DIR): the native
`vorand-launcher`, or `VorandLauncher.exe` under Wine when VORAND_PLATFORM is win32. Stores are
packed with the native `vorand-publish` (VORAND_NATIVE_BUILD_DIR) and signed with the build's own
development key (VORAND_DEV_KEY_FILE), so the launcher under test accepts them.
"""

import errno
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


def windows_path(path):
    """The path as the launcher sees it under Wine (the Unix root is drive Z:)."""
    return "Z:" + path.replace("/", "\\")


def wine_environment(base=None):
    env = dict(os.environ if base is None else base)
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
         clean_dirs=(), excludes=(), key_file=None, no_chunks=False, chunks_from=None,
         compress=False, packs=False, patches=False, patch_bases=(), zchunks=False):
    """Packs game_dir into store_dir with vorand-publish; raises when it fails. Without
    compress and packs the store holds no compressed objects and no packs, so the launcher
    fetches files/<sha256>; without patches it holds no patches from the store's earlier
    lists (patch_bases: copies of older lists to patch from too)."""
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
    if no_chunks:
        args.append("--no-chunks")
    if chunks_from is not None:
        args += ["--chunks-from", str(chunks_from)]
    if not compress:
        args.append("--no-compress")
    if not packs:
        args.append("--no-packs")
    if not patches:
        args.append("--no-patches")
    for base in patch_bases:
        args += ["--patch-base", base]
    if zchunks:
        args.append("--zchunks")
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


RIGHTS_MARKER = "vorand-rights.ok"


def install_launcher(game_folder, adopted=True):
    """Copies the launcher under test into the game folder; returns its path. Natively, where
    the tests run as root, an adopted folder also gets the rights marker: the folder counts as
    one the launcher took over in an earlier run (its items are root's and closed as made
    here), so a run starts from the state the test plants instead of believing nothing that
    was there. The adoption itself is shown by test_update_adoption and test_update_rights,
    whose folders an ordinary user made."""
    os.makedirs(game_folder, exist_ok=True)
    target = os.path.join(game_folder, LAUNCHER_NAME)
    shutil.copy2(launcher_binary(), target)
    if adopted and not IS_WINE and os.geteuid() == 0:
        open(os.path.join(game_folder, RIGHTS_MARKER), "wb").close()
    return target


ROUND_TRIPS = "round trips: "


class RunResult:
    def __init__(self, code, log_lines, elapsed):
        self.code = code
        # Messages (without the time) of this run's lines; the count of the run's round
        # trips, logged once the run's sessions are closed, is kept apart in round_trips,
        # so that the run's last lines stay its final texts.
        self.log_lines = [line for line in log_lines if not line.startswith(ROUND_TRIPS)]
        self.round_trips = [line for line in log_lines if line.startswith(ROUND_TRIPS)]
        self.elapsed = elapsed

    @property
    def last_line(self):
        return self.log_lines[-1] if self.log_lines else None


def log_messages(game_folder):
    """The messages of the last run in launcher.log (after its last start line)."""
    path = os.path.join(game_folder, "launcher.log")
    if not os.path.isfile(path):  # none, or a planted FIFO that a read would wait on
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


def start_launcher(game_folder, args=("--update-only",), prefix=(), env=None):
    """Starts the launcher in the game folder without waiting; returns the Popen. prefix goes
    before the command (for example a switch to an unprivileged user); env, when given, is its
    whole environment (Wine's variables are added)."""
    exe = os.path.join(game_folder, LAUNCHER_NAME)
    if IS_WINE:
        cmd = list(prefix) + ["wine", exe] + list(args)
        env = wine_environment(env)
    else:
        cmd = list(prefix) + [exe] + list(args)
        env = dict(os.environ) if env is None else env
    # No pipes: under Wine the wineserver that the first start spawns would inherit them
    # and keep them open after the launcher ends.
    return start_fresh_program(cmd, cwd=game_folder, env=env)


def start_fresh_program(cmd, **popen_args):
    """Popen of a program file that was just written, with no output kept unless popen_args
    names where it goes."""
    popen_args.setdefault("stdout", subprocess.DEVNULL)
    popen_args.setdefault("stderr", subprocess.DEVNULL)
    for attempt in range(50):
        try:
            return subprocess.Popen(cmd, **popen_args)
        except OSError as error:
            # A child forked by another test thread while the program was being written
            # holds the file open for writing until it executes: "text file busy".
            if error.errno != errno.ETXTBSY or attempt == 49:
                raise
            time.sleep(0.05)


def run_launcher(game_folder, args=("--update-only",), timeout=300, prefix=(), env=None):
    """Runs the launcher to its end; returns the exit code and the run's log messages."""
    began = time.monotonic()
    proc = start_launcher(game_folder, args, prefix, env)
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


# -- update runs: sample games, stores, servers ---------------------------------------------

import ctypes
import ctypes.util
import hashlib
import json
import struct

UP_TO_DATE = "Your game is up to date. Enjoy your adventure!"


def sample_content(name, size, salt=""):
    """Deterministic bytes of a given size for a sample file."""
    seed = hashlib.sha256((salt + "/" + name).encode("utf-8")).digest()
    block = seed * (1 + 4096 // len(seed))
    return (block * (size // len(block) + 1))[:size]


def random_content(seed, size):
    """Deterministic bytes without repeats (so that chunking finds no duplicate chunks)."""
    import random
    r = random.Random(seed)
    pieces = [r.randbytes(65536) for _ in range(size // 65536)]
    pieces.append(r.randbytes(size % 65536))
    return b"".join(pieces)


def sample_game(count, salt="", folders=("data", "data/maps", "sound")):
    """{relative path: bytes} of count small files, spread over the top and a few folders."""
    files = {}
    for i in range(count):
        folder = folders[i % (len(folders) + 1) - 1] if i % (len(folders) + 1) else ""
        name = "file%03d.bin" % i
        rel = folder + "/" + name if folder else name
        files[rel] = sample_content(rel, 100 + (i * 997) % 6000, salt)
    return files


def sha256_hex(data):
    return hashlib.sha256(data).hexdigest()


def read_cache(game_folder):
    """launcher.cache as {key: (stamp, digest)}."""
    entries = {}
    path = os.path.join(game_folder, "launcher.cache")
    with open(path, "rb") as f:
        for line in f.read().decode("utf-8").split("\n"):
            if line:
                stamp, digest, key = line.split("\t", 2)
                entries[key] = (stamp, digest)
    return entries


def cache_key(rel):
    return rel.replace("/", "\\").lower()


def tree_files(folder):
    """Relative paths (with "/") of every file below folder."""
    found = set()
    for root, _, names in os.walk(folder):
        for name in names:
            found.add(os.path.relpath(os.path.join(root, name), folder).replace(os.sep, "/"))
    return found


class Site:
    """A game folder with the launcher and a fault server over a store that answers both as
    the website (an unprogrammed /api/launcher is a 404: no status) and as the file server;
    launcher.cfg points at it."""

    def __init__(self, game, store):
        from fault_server import FaultServer
        self.game = game
        self.server = FaultServer(store).start()
        install_launcher(game)
        write_launcher_cfg(game, url=self.server.url, patch=self.server.url)

    def run(self, *extra, timeout=300, prefix=()):
        return run_launcher(self.game, ("--update-only",) + tuple(extra), timeout=timeout,
                            prefix=prefix)

    def file_requests(self):
        return self.server.requests("/files/")

    def stop(self):
        self.server.stop()


def run_in_parallel(test, cases, body):
    """Runs body(case) for every case on its own thread (Wine starts are slow, the cases are
    independent) and reports each case's failure as a subtest of test."""
    from concurrent.futures import ThreadPoolExecutor
    with ThreadPoolExecutor(max_workers=max(1, min(8, len(cases)))) as pool:
        futures = [(case, pool.submit(body, case)) for case in cases]
    for case, future in futures:
        with test.subTest(case=case[0] if isinstance(case, tuple) else case):
            future.result()


class UpdateTestCase(LauncherTestCase):
    """A source game packed into a store, and a default site (game folder and server)."""

    def setUp(self):
        super().setUp()
        self.source = self.folder("source")
        self.store = self.folder("store")
        site = self.new_site("game")
        self.game = site.game
        self.server = site.server
        self.site = site

    def new_site(self, name):
        site = Site(self.folder(name), self.store)
        self.addCleanup(site.stop)
        return site

    def publish(self, files, build="1", remove=(), **options):
        """Writes files into the source game (removing the paths of remove) and packs it."""
        for rel in remove:
            os.remove(os.path.join(self.source, *rel.split("/")))
        write_files(self.source, files)
        return pack(self.source, self.store, build=build, **options)

    def run_update(self, *extra, timeout=300):
        return self.site.run(*extra, timeout=timeout)

    def assert_up_to_date(self, run):
        self.assertEqual(run.code, 0, run.log_lines)
        self.assertEqual(run.last_line, UP_TO_DATE, run.log_lines)

    def assert_game_matches_source(self, game=None, ignore=()):
        """Every source file is in the game folder with its bytes."""
        for rel in tree_files(self.source):
            if rel in ignore:
                continue
            self.assertEqual(read_file(game or self.game, rel), read_file(self.source, rel), rel)

    def file_requests(self):
        return self.site.file_requests()


# -- file opens, seen through inotify ---------------------------------------------------------

IN_ACCESS = 0x01
IN_OPEN = 0x20
IN_ISDIR = 0x40000000
IN_NONBLOCK = 0o4000


class OpenWatch:
    """Records which files below a folder are opened while it is active, by any process
    (the native launcher, or Wine's processes for the Windows one); with reads, which files
    are read instead. Folders created after the start are not watched."""

    def __init__(self, folder, reads=False):
        self.folder = folder
        self._mask = IN_ACCESS if reads else IN_OPEN
        self.opened = []
        self._libc = ctypes.CDLL(ctypes.util.find_library("c") or "libc.so.6", use_errno=True)
        self._fd = -1
        self._dirs = {}

    def __enter__(self):
        self._fd = self._libc.inotify_init1(IN_NONBLOCK)
        if self._fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        for root, _, _ in os.walk(self.folder):
            wd = self._libc.inotify_add_watch(self._fd, root.encode(), self._mask)
            if wd < 0:
                raise OSError(ctypes.get_errno(), "inotify_add_watch " + root)
            self._dirs[wd] = root
        return self

    def collect(self):
        while True:
            try:
                data = os.read(self._fd, 65536)
            except BlockingIOError:
                return
            offset = 0
            while offset < len(data):
                wd, mask, _, length = struct.unpack_from("iIII", data, offset)
                name = data[offset + 16:offset + 16 + length].rstrip(b"\0").decode("utf-8", "replace")
                offset += 16 + length
                if mask & IN_ISDIR or not name:
                    continue
                path = os.path.join(self._dirs.get(wd, ""), name)
                self.opened.append(os.path.relpath(path, self.folder).replace(os.sep, "/"))

    def __exit__(self, *exc):
        self.collect()
        os.close(self._fd)


# -- a stand-in game client -------------------------------------------------------------------

WINDOWS_SLEEPER_SOURCE = r"""
#include <windows.h>
int main(int argc, char** argv) {
  if (argc > 1) CloseHandle(CreateFileA(argv[1], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL));
  Sleep(600000);
  return 0;
}
"""


def make_sleeping_client(path):
    """Writes a program at path (named like the game client) that sleeps for ten minutes:
    a copy of /bin/sleep natively, a small Windows program under Wine."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if not IS_WINE:
        shutil.copy2("/bin/sleep", path)
        return
    source = path + ".c"
    with open(source, "w") as f:
        f.write(WINDOWS_SLEEPER_SOURCE)
    subprocess.run(["i686-w64-mingw32-gcc", "-O1", "-o", path + ".exe", source], check=True,
                   capture_output=True, timeout=120)
    os.remove(source)
    os.replace(path + ".exe", path)


def start_client(path):
    """Starts the stand-in client from its own folder and waits until it runs as itself;
    returns the Popen."""
    if IS_WINE:
        marker = path + ".started"
        windows_marker = windows_path(marker)
        cmd, env = ["wine", path, windows_marker], wine_environment()
        running = lambda: os.path.exists(marker)
    else:
        cmd, env = [path, "600"], dict(os.environ)
        running = lambda: os.path.realpath("/proc/%d/exe" % proc.pid) == os.path.realpath(path)
    proc = start_fresh_program(cmd, cwd=os.path.dirname(path), env=env)
    if not wait_for(running, 60):
        proc.kill()
        proc.wait()
        raise AssertionError("the stand-in game client did not start: " + path)
    return proc


def format_size(size):
    """The launcher's size text: bytes below 1 KB, KB without decimals, MB with one, GB with
    two."""
    if 0 < size < 1 << 10:
        return "%d B" % size
    if size >= 1 << 30:
        return "%.2f GB" % (size / (1 << 30))
    if size >= 1 << 20:
        return "%.1f MB" % (size / (1 << 20))
    return "%.0f KB" % (size / (1 << 10))
