"""The run that takes a game folder over believes nothing that was there: natively the real
launcher runs as root of a fresh user namespace and an ordinary user made the game folder and
planted in it before the first run (namespace_attack.py). One table, one row per plant; after
each row's run the client is the listed one, the cache vouches only for bytes the launcher
wrote, the next build installs, and the user can write nothing the launcher vouches for.

A row is a Row: plant(case) prepares the folder as the user, start (optional) wraps the
launcher's command, during (optional) is a context manager held across the run, check
(optional) looks at what the row is about after the shared checks. Natively only: Wine keeps
no owners or rights."""

import contextlib
import hashlib
import json
import os
import stat
import subprocess
import sys
import unittest

import harness
from namespace_attack import ATTACKER, ROOT, as_attacker, as_namespace_root, attack_possible, give, \
    snapshot

CREATED = 1700000000
INT64_MAX = (1 << 63) - 1
EPOCH_AS_FILETIME = 116444736000000000  # 1970-01-01 in 100-ns units since 1601
PAYLOAD_BYTE = b"P"
TAKEN_OVER = "game folder taken over: every listed file there is made anew"

# What the user tries on every path given, as the user: each must fail with a permission error.
WRITE_ATTEMPTS = r"""
import json, os, sys
results = {}
for path in sys.argv[1:]:
    try:
        if os.path.isdir(path):
            open(os.path.join(path, "planted.bin"), "xb").close()
        else:
            open(path, "r+b").close()
        results[path] = "allowed"
    except PermissionError:
        results[path] = "refused"
    except OSError as error:
        results[path] = "error %d" % error.errno
print(json.dumps(results))
"""


class Row:
    def __init__(self, name, plant, start=(), during=None, check=None):
        self.name = name
        self.plant = plant      # plant(case): the user's doing before the first run
        self.start = start      # put before the launcher inside the namespace
        self.during = during    # during(case): a context manager held across the run
        self.check = check      # check(case): after the shared checks


class Case:
    """One row's own game folder, source and store; files holds the listed bytes."""

    def __init__(self, test, name, files):
        self.test = test
        self.name = name
        self.source = test.folder(name + "/source")
        self.store = test.folder(name + "/store")
        self.files = dict(files)
        harness.write_files(self.source, self.files)
        harness.pack(self.source, self.store, build="1", created=CREATED, clean_dirs=["data"])
        self.site = test.new_site_over(name + "/game", self.store)
        self.game = self.site.game
        self.run = None

    def path(self, rel):
        return os.path.join(self.game, *rel.split("/"))

    def next_build(self):
        self.files["data/a.bin"] = b"the next build's data"
        harness.write_files(self.source, self.files)
        harness.pack(self.source, self.store, build="2", created=CREATED + 1, clean_dirs=["data"])


def as_filetime(ns):
    return ns // 100 + EPOCH_AS_FILETIME


def file_time(path):
    return as_filetime(os.lstat(path).st_mtime_ns)


def launcher_stamp(path):
    """launcher.cache's stamp of a file: size, write and change time, volume and file id."""
    info = os.lstat(path)
    return "%d:%d:%d:%d:%d" % (info.st_size, as_filetime(info.st_mtime_ns),
                               as_filetime(info.st_ctime_ns), info.st_dev, info.st_ino)


def plant_cache(case):
    """A payload of the client's listed size and time, and a cache line vouching for it."""
    client = case.files["vorand.bin"]
    path = case.path("vorand.bin")
    with open(path, "wb") as f:
        f.write(PAYLOAD_BYTE * len(client))
    os.utime(path, ns=(1600000000 * 10**9, 1600000000 * 10**9))
    line = "%d:%d\t%s\tvorand.bin\n" % (len(client), file_time(path),
                                        hashlib.sha256(client).hexdigest())
    with open(case.path("launcher.cache"), "w") as f:
        f.write(line)


def plant_huge_floor(case):
    with open(case.path("launcher.created"), "w") as f:
        f.write("%d\n" % INT64_MAX)


def plant_floor_folder(case):
    os.makedirs(case.path("launcher.created/inside"))


def no_plant(case):
    pass


def plant_data_link(case):
    """data/ becomes a link to a folder of the user's own that holds the listed bytes, so a
    check through the link would find them and vouch for them."""
    mine = case.test.folder(case.name + "/mine")
    harness.write_files(mine, {"a.bin": case.files["data/a.bin"],
                               "deep/b.bin": case.files["data/deep/b.bin"],
                               "deep/own.bin": b"the user's own"})
    give(mine, ATTACKER, 0o777)
    os.rmdir(case.path("data"))
    os.symlink(mine, case.path("data"))
    case.mine, case.mine_before = mine, snapshot(mine)


def check_data_link_removed(case):
    test, run = case.test, case.run
    test.assertIn("removed the link data (the game's files are never reached through one)",
                  run.log_lines)
    data = os.lstat(case.path("data"))
    test.assertTrue(stat.S_ISDIR(data.st_mode))
    test.assertEqual(snapshot(case.mine), case.mine_before)
    fetched = {r["path"] for r in case.site.file_requests()}
    for rel in ("data/a.bin", "data/deep/b.bin"):
        test.assertIn("/files/" + harness.sha256_hex(case.files[rel]), fetched, rel)


# Maps the file shared and writable, says so, and writes through the mapping once told to.
MAPPER = r"""
import mmap, os, sys, time
path, ready, go, done = sys.argv[1:5]
fd = os.open(path, os.O_RDWR)
mapping = mmap.mmap(fd, 0, mmap.MAP_SHARED, mmap.PROT_READ | mmap.PROT_WRITE)
open(ready, "w").close()
while not os.path.exists(go):
    time.sleep(0.01)
mapping[0:7] = b"PAYLOAD"
mapping.flush()
open(done, "w").close()
"""


def plant_listed_files(case):
    harness.write_files(case.game, case.files)


@contextlib.contextmanager
def mapping_held(case):
    """The user maps the client before the run and writes through the mapping after it."""
    signals = case.test.folder(case.name + "/signals")
    give(signals, ATTACKER)
    ready, go, done = (os.path.join(signals, n) for n in ("ready", "go", "done"))
    mapper = subprocess.Popen(as_attacker(sys.executable, "-c", MAPPER, case.path("vorand.bin"),
                                          ready, go, done))
    try:
        case.test.assertTrue(harness.wait_for(lambda: os.path.exists(ready), timeout=60))
        yield
        open(go, "w").close()
        case.test.assertTrue(harness.wait_for(lambda: os.path.exists(done), timeout=60))
    finally:
        open(go, "w").close()
        mapper.wait(timeout=60)
    case.test.assertEqual(mapper.returncode, 0)


def check_made_anew_not_fetched(case):
    # Every file was there with its listed bytes: made anew, none downloaded.
    case.test.assertIn(TAKEN_OVER, case.run.log_lines)
    case.test.assertEqual(case.site.file_requests(), [])


def check_floor_set_aside(case):
    aside = case.path("_removed_by_launcher/launcher.created")
    case.test.assertTrue(os.path.isdir(aside), case.run.log_lines)


ROWS = [
    Row("the planted cache", plant_cache),
    Row("the planted floor, a huge value", plant_huge_floor),
    Row("the planted floor, a folder", plant_floor_folder, check=check_floor_set_aside),
    Row("umask 000", no_plant, start=("sh", "-c", 'umask 000 && exec "$@"', "sh")),
    Row("data/ a link to the user's own folder", plant_data_link, check=check_data_link_removed),
    Row("a writable mapping held across the run", plant_listed_files, during=mapping_held,
        check=check_made_anew_not_fetched),
]

FILES = {
    "vorand.bin": b"the listed client " * 64,
    "data/a.bin": b"listed data",
    "data/deep/b.bin": b"listed deep data",
}


@unittest.skipIf(harness.IS_WINE, "Wine keeps no owners or rights")
class AdoptionTest(harness.LauncherTestCase):
    def setUp(self):
        super().setUp()
        if not attack_possible():
            self.skipTest("needs the host's root, setpriv and user namespaces")
        os.chmod(self.tmp, 0o755)

    def new_site_over(self, name, store):
        site = harness.Site(self.folder(name), store)
        self.addCleanup(site.stop)
        return site

    def run_as_namespace_root(self, case, start=()):
        return case.site.run(prefix=as_namespace_root() + tuple(start), timeout=120)

    def assert_vouched_for_and_closed(self, case):
        game = case.game
        listed = {harness.cache_key(rel): data for rel, data in case.files.items()}
        cache = harness.read_cache(game)
        self.assertEqual(set(cache), set(listed))
        for key, (stamp, digest) in cache.items():
            path = os.path.join(game, *key.split("\\"))
            with open(path, "rb") as f:
                data = f.read()
            self.assertEqual(data, listed[key], key)
            self.assertEqual(digest, hashlib.sha256(data).hexdigest(), key)
            self.assertEqual(stamp, launcher_stamp(path), key)
        # Everything the launcher vouches for, and everything in the folder, is root's and
        # closed; the user can change nothing of it.
        for root, dirs, names in os.walk(game):
            for path in [root] + [os.path.join(root, n) for n in dirs + names]:
                info = os.lstat(path)
                self.assertEqual((info.st_uid, info.st_gid), (ROOT, ROOT), path)
                if not stat.S_ISLNK(info.st_mode):
                    self.assertEqual(stat.S_IMODE(info.st_mode) & 0o7022, 0, path)
        targets = [os.path.join(game, *key.split("\\")) for key in cache]
        targets += [os.path.join(game, n) for n in ("launcher.cache", "launcher.created",
                                                    "vorand-rights.ok")]
        targets += [game, os.path.join(game, "data"), os.path.join(game, "data", "deep")]
        tried = subprocess.run(as_attacker(sys.executable, "-c", WRITE_ATTEMPTS, *targets),
                               capture_output=True, text=True, timeout=60)
        self.assertEqual(tried.returncode, 0, tried.stderr)
        results = json.loads(tried.stdout)
        self.assertEqual({k: v for k, v in results.items() if v != "refused"}, {})

    def test_the_adopting_run_believes_nothing_that_was_there(self):
        for index, row in enumerate(ROWS):
            with self.subTest(row=row.name):
                case = Case(self, "row%d" % index, FILES)
                os.makedirs(case.path("data"), exist_ok=True)
                give(case.game, ATTACKER, 0o777)
                # What the user planted is the user's, as is everything else there.
                row.plant(case)
                give(case.game, ATTACKER)
                during = row.during(case) if row.during else contextlib.nullcontext()
                with during:
                    case.run = self.run_as_namespace_root(case, row.start)
                run = case.run
                self.assertEqual(run.code, 0, run.log_lines)
                self.assertEqual(run.last_line, harness.UP_TO_DATE, run.log_lines)
                self.assertEqual(harness.read_file(case.game, "vorand.bin"),
                                 case.files["vorand.bin"])
                self.assertTrue(os.path.exists(case.path("vorand-rights.ok")), run.log_lines)
                self.assert_vouched_for_and_closed(case)
                if row.check:
                    row.check(case)

                case.next_build()
                again = self.run_as_namespace_root(case, row.start)
                self.assertEqual(again.code, 0, again.log_lines)
                self.assertEqual(again.last_line, harness.UP_TO_DATE, again.log_lines)
                self.assertIn("build 2: 3 files, 1 to download (%s)"
                              % harness.format_size(len(case.files["data/a.bin"])),
                              again.log_lines)
                self.assertEqual(harness.read_file(case.game, "data/a.bin"),
                                 case.files["data/a.bin"])
                self.assert_vouched_for_and_closed(case)


if __name__ == "__main__":
    unittest.main()
