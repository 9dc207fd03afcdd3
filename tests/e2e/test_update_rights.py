"""The game folder becomes the administrators' own: natively the real launcher runs as root of
a fresh user namespace (its root is host id ROOT, so it has power over the throwaway tree only)
and an ordinary user (host id ATTACKER, the namespace's 1000) made the game folder and its
subfolders before the first run. After the run the user can no longer write the client, the
floor or the cache, nor create anything anywhere in the folder, a subfolder the user made with
a default access list included. A racer that swaps file/link pairs in a deep tree while the
rights change runs touches nothing outside: a canary tree keeps bytes, modes and owners.

Natively only and as the host's root: Wine keeps no owners or access lists (its rights read
back are derived from the Unix mode), which the unit tests show as tables instead."""

import json
import os
import shutil
import stat
import subprocess
import sys
import time
import unittest

import harness
from namespace_attack import (ATTACKER, ROOT, as_attacker, as_namespace_root, default_list_for,
                              give, namespaces_work, snapshot)

RIGHTS_DONE = "game folder rights: every-user write access removed"

# What the user tries afterwards; every attempt must fail with a permission error.
ATTEMPTS = r"""
import json, os, sys
game = sys.argv[1]
def attempt(name, action):
    try:
        action()
        return name, "allowed"
    except PermissionError:
        return name, "refused"
    except OSError as error:
        return name, "error %d" % error.errno
def write(rel):
    return lambda: open(os.path.join(game, rel), "r+b").close()
def create(rel):
    return lambda: open(os.path.join(game, rel, "planted.bin"), "xb").close()
results = dict([
    attempt("write vorand.bin", write("vorand.bin")),
    attempt("write launcher.created", write("launcher.created")),
    attempt("write launcher.cache", write("launcher.cache")),
    attempt("write data/a.bin", write("data/a.bin")),
    attempt("chmod vorand.bin", lambda: os.chmod(os.path.join(game, "vorand.bin"), 0o777)),
    attempt("delete vorand.bin", lambda: os.unlink(os.path.join(game, "vorand.bin"))),
    attempt("rename data", lambda: os.rename(os.path.join(game, "data"), os.path.join(game, "d2"))),
    attempt("create in the folder", create("")),
    attempt("create in data", create("data")),
    attempt("create in mods", create("mods")),
    attempt("create in mods/deep/er", create("mods/deep/er")),
    attempt("chmod mods", lambda: os.chmod(os.path.join(game, "mods"), 0o777)),
])
print(json.dumps(results))
"""

# Swaps every listed name between a plain file and a link (symbolic or hard) to a canary
# file, and every listed folder with a symbolic link to the canary tree, until the stop file
# appears; writes the ready file after its first round.
RACER = r"""
import os, sys
names, folders, canaries, canary_tree, ready, stop = sys.argv[1:7]
names = names.split("|"); folders = folders.split("|"); canaries = canaries.split("|")
rounds = 0
while not os.path.exists(stop):
    for i, name in enumerate(names):
        temporary = name + ".swap"
        try:
            if i % 3 == 2:
                os.link(canaries[i % len(canaries)], temporary)
            else:
                os.symlink(canaries[i % len(canaries)], temporary)
            os.replace(temporary, name)
            with open(temporary, "wb") as f:
                f.write(b"plain")
            os.chmod(temporary, 0o666)
            os.replace(temporary, name)
        except OSError:
            pass
    for folder in folders:
        try:
            os.rename(folder, folder + ".aside")
            os.symlink(canary_tree, folder)
            os.unlink(folder)
            os.rename(folder + ".aside", folder)
        except OSError:
            pass
    rounds += 1
    if rounds == 1:
        open(ready, "w").close()
"""


@unittest.skipIf(harness.IS_WINE, "Wine keeps no owners or access lists")
class FolderRightsTest(harness.UpdateTestCase):
    def setUp(self):
        if os.geteuid() != 0 or not shutil.which("setpriv") or not namespaces_work():
            self.skipTest("needs the host's root, setpriv and user namespaces")
        super().setUp()
        os.chmod(self.tmp, 0o755)
        self.files = {
            "vorand.bin": b"stand-in client",
            "data/a.bin": b"listed data",
            "maps/m.bin": b"listed map",
        }
        self.publish(self.files, clean_dirs=["data", "maps"], created=1700000000)
        # The ordinary user made the game folder (the launcher copied in too).
        give(self.game, ATTACKER, 0o777)

    def run_as_namespace_root(self, timeout=120):
        # The namespace's root must reach the launcher and its log through the tree.
        return self.site.run(prefix=as_namespace_root(), timeout=timeout)

    def test_after_the_run_the_user_can_write_nothing_in_the_folder(self):
        harness.write_files(self.game, {"mods/deep/er/old.bin": b"mine"})
        os.makedirs(os.path.join(self.game, "data"), exist_ok=True)
        give(self.game, ATTACKER, 0o777)
        list_value = default_list_for(1000)  # the user, as the namespace knows it
        for rel in ("data", "mods"):
            os.setxattr(os.path.join(self.game, rel), "system.posix_acl_default", list_value)

        run = self.run_as_namespace_root()
        self.assertEqual(run.code, 0, run.log_lines)
        self.assertEqual(run.last_line, harness.UP_TO_DATE, run.log_lines)
        self.assertIn(RIGHTS_DONE, run.log_lines)
        self.assert_game_matches_source()
        self.assertTrue(os.path.exists(os.path.join(self.game, "vorand-rights.ok")))

        for rel, facts in snapshot(self.game).items():
            self.assertEqual(facts[2:4], (ROOT, ROOT), rel)
            if facts[0] != stat.S_IFLNK:
                self.assertEqual(facts[1] & 0o7022, 0, rel)
        tried = subprocess.run(as_attacker(sys.executable, "-c", ATTEMPTS, self.game),
                               capture_output=True, text=True, timeout=60)
        self.assertEqual(tried.returncode, 0, tried.stderr)
        results = json.loads(tried.stdout)
        self.assertEqual({k: v for k, v in results.items() if v != "refused"}, {}, results)

        # The marker is believed now: the next run leaves the rights alone.
        again = self.run_as_namespace_root()
        self.assertEqual(again.code, 0, again.log_lines)
        self.assertFalse([l for l in again.log_lines if l.startswith("game folder rights")],
                         again.log_lines)

    def test_a_racing_link_swap_touches_nothing_outside(self):
        outside = self.folder("outside")
        canaries = []
        for i in range(8):
            canaries.append(os.path.join(outside, "canary%d.bin" % i))
            harness.write_files(outside, {"canary%d.bin" % i: b"canary %d" % i,
                                          "tree/inner%d.bin" % i: b"inner %d" % i})
        give(outside, ATTACKER, 0o777)
        os.chmod(canaries[0], 0o4755)  # the user's own set-user-id program
        before = snapshot(outside)
        signals = self.folder("signals")
        give(signals, ATTACKER)
        # A race is won or lost by chance: a few fresh game folders, one run each.
        for round in range(4):
            site = self.new_site("race%d" % round)
            names, folders = [], []
            for branch in range(10):
                deep = os.path.join(site.game, "race", "b%d" % branch,
                                    *("level%d" % d for d in range(12)))
                os.makedirs(deep)
                folders.append(os.path.dirname(deep))
                names += [os.path.join(deep, "f%d.bin" % i) for i in range(20)]
            harness.write_files(site.game,
                                {os.path.relpath(n, site.game): b"plain" for n in names})
            give(site.game, ATTACKER, 0o777)
            ready = os.path.join(signals, "ready%d" % round)
            stop = os.path.join(signals, "stop%d" % round)
            racer = subprocess.Popen(as_attacker(sys.executable, "-c", RACER, "|".join(names),
                                                 "|".join(folders), "|".join(canaries),
                                                 os.path.join(outside, "tree"), ready, stop))
            try:
                self.assertTrue(harness.wait_for(lambda: os.path.exists(ready), timeout=60))
                run = site.run(prefix=as_namespace_root(), timeout=120)
            finally:
                open(stop, "w").close()
                racer.wait(timeout=60)
            self.assertEqual(run.code, 0, run.log_lines)
            self.assertEqual(snapshot(outside), before, "round %d" % round)
            self.assertTrue(any(l.startswith("game folder rights: ") for l in run.log_lines))

if __name__ == "__main__":
    unittest.main()
