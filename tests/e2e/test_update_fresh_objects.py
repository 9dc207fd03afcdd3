"""The run that takes the game folder over makes every listed file anew and follows no link:
natively the real launcher runs as root of a fresh user namespace (its root is host id ROOT)
and an ordinary user (host id ATTACKER) made the game folder before the first run, as in
test_update_rights.py. The user replaces data/ by a link to a folder of the user's own, or holds
a writable shared mapping of the client across the run; afterwards data/ is a real folder of
the launcher's, the user's folder is untouched, and what launcher.cache vouches for are files in
the game folder that the user cannot write, with the listed bytes.

Natively only and as the host's root: Wine keeps no owners or access lists, so no run there
takes a folder over (the unit tests show the copy and the links as tables)."""

import os
import shutil
import stat
import subprocess
import sys
import unittest

import harness
from test_update_rights import ATTACKER, ROOT, as_attacker, as_namespace_root, give, \
    namespaces_work, snapshot

TAKEN_OVER = "game folder taken over: every listed file there is made anew"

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
time.sleep(0.5)
"""


def stamp_file_id(stamp):
    """(volume, file number) of a launcher.cache stamp "size:time:change:volume:file"."""
    parts = stamp.split(":")
    return int(parts[3]), int(parts[4])


@unittest.skipIf(harness.IS_WINE, "Wine keeps no owners or access lists")
class FreshObjectsTest(harness.UpdateTestCase):
    def setUp(self):
        if os.geteuid() != 0 or not shutil.which("setpriv") or not namespaces_work():
            self.skipTest("needs the host's root, setpriv and user namespaces")
        super().setUp()
        os.chmod(self.tmp, 0o755)
        self.files = {
            "vorand.bin": b"stand-in client " * 64,
            "data/a.bin": b"listed data",
            "data/sub/b.bin": b"listed sub data",
        }
        self.publish(self.files, clean_dirs=["data"], created=1700000000)

    def run_as_namespace_root(self):
        return self.site.run(prefix=as_namespace_root(), timeout=120)

    def assert_cache_vouches_only_for_game_files(self):
        """Every entry of launcher.cache names the file at its key in the game folder (its id),
        which holds the listed bytes and which the user cannot write."""
        cache = harness.read_cache(self.game)
        for rel, data in self.files.items():
            stamp, digest = cache[harness.cache_key(rel)]
            path = os.path.join(self.game, rel)
            info = os.lstat(path)
            self.assertTrue(stat.S_ISREG(info.st_mode), rel)
            self.assertEqual(stamp_file_id(stamp), (info.st_dev, info.st_ino), rel)
            self.assertEqual(digest, harness.sha256_hex(data), rel)
            self.assertEqual(harness.read_file(self.game, rel), data, rel)
            self.assertEqual((info.st_uid, info.st_mode & 0o022), (ROOT, 0), rel)

    def test_a_folder_link_to_the_users_own_folder_is_removed_and_made_anew(self):
        harness.write_files(self.game, {"vorand.bin": self.files["vorand.bin"]})
        # The user's own folder holds the listed bytes, so a check through the link would
        # find them and vouch for them.
        mine = self.folder("mine")
        harness.write_files(mine, {"a.bin": b"listed data", "sub/b.bin": b"listed sub data",
                                   "sub/own.bin": b"the user's own"})
        give(mine, ATTACKER, 0o777)
        os.symlink(mine, os.path.join(self.game, "data"))
        give(self.game, ATTACKER, 0o777)
        before = snapshot(mine)

        run = self.run_as_namespace_root()
        self.assertEqual(run.code, 0, run.log_lines)
        self.assertEqual(run.last_line, harness.UP_TO_DATE, run.log_lines)
        self.assertIn(TAKEN_OVER, run.log_lines)
        self.assertIn("removed the link data (the game's files are never reached through one)",
                      run.log_lines)
        data = os.lstat(os.path.join(self.game, "data"))
        self.assertTrue(stat.S_ISDIR(data.st_mode))
        self.assertEqual(data.st_uid, ROOT)
        self.assertEqual(snapshot(mine), before)
        self.assert_game_matches_source()
        self.assert_cache_vouches_only_for_game_files()
        fetched = {r["path"] for r in self.file_requests()}
        for rel in ("data/a.bin", "data/sub/b.bin"):
            self.assertIn("/files/" + harness.sha256_hex(self.files[rel]), fetched, rel)

    def test_a_shared_mapping_held_across_the_run_writes_nothing_vouched_for(self):
        harness.write_files(self.game, self.files)
        give(self.game, ATTACKER, 0o777)
        signals = self.folder("signals")
        give(signals, ATTACKER)
        ready, go, done = (os.path.join(signals, n) for n in ("ready", "go", "done"))
        mapper = subprocess.Popen(as_attacker(sys.executable, "-c", MAPPER,
                                              os.path.join(self.game, "vorand.bin"),
                                              ready, go, done))
        try:
            self.assertTrue(harness.wait_for(lambda: os.path.exists(ready), timeout=60))
            run = self.run_as_namespace_root()
            open(go, "w").close()
            self.assertTrue(harness.wait_for(lambda: os.path.exists(done), timeout=60))
        finally:
            open(go, "w").close()
            mapper.wait(timeout=60)
        self.assertEqual(mapper.returncode, 0)
        self.assertEqual(run.code, 0, run.log_lines)
        self.assertEqual(run.last_line, harness.UP_TO_DATE, run.log_lines)
        self.assertIn(TAKEN_OVER, run.log_lines)
        # Every file was there with its listed bytes: made anew, none downloaded.
        self.assertEqual(self.file_requests(), [])
        self.assert_cache_vouches_only_for_game_files()

        # The next run believes the cache and finds the client as listed.
        again = self.run_as_namespace_root()
        self.assertEqual(again.code, 0, again.log_lines)
        self.assertNotIn(TAKEN_OVER, again.log_lines)
        self.assert_cache_vouches_only_for_game_files()


if __name__ == "__main__":
    unittest.main()
