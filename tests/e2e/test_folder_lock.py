"""One launcher per game folder: a second headless run on the same folder waits
for the first to end, so that their downloads never meet; a run on another
folder is not held up. The lock is launcher.lock in the folder, which no
ordinary user can take or hold: natively the model of the rights tests
(namespace_attack.py), under Wine a mutex of the name the lock once had."""

import os
import stat
import subprocess
import sys
import unittest

import harness
from namespace_attack import ATTACKER, ROOT, as_attacker, as_namespace_root, attack_possible, give

WAITING = "another launcher runs for this game folder: waiting until it ends"


class FolderLockTest(harness.UpdateTestCase):
    def test_a_second_headless_run_waits_for_the_first(self):
        self.publish({"data/%d.bin" % i: harness.sample_content(str(i), 1 << 20) for i in range(4)})
        self.server.set_files_mode("slow:300000")  # about three seconds a file
        first = harness.start_launcher(self.game)
        self.addCleanup(first.wait, 300)
        self.assertTrue(harness.wait_for(lambda: self.file_requests(), timeout=120),
                        harness.log_messages(self.game))
        second = harness.start_launcher(self.game)
        self.addCleanup(second.wait, 300)
        self.assertTrue(harness.wait_for(lambda: WAITING in harness.log_messages(self.game),
                                         timeout=60), harness.log_messages(self.game))
        other = self.new_site("other")
        other_run = other.run(timeout=300)
        self.assertEqual(other_run.code, 0, other_run.log_lines)
        self.assertNotIn(WAITING, other_run.log_lines)

        self.assertEqual(first.wait(timeout=300), 0)
        first_requests = len(self.file_requests())
        self.assertEqual(second.wait(timeout=300), 0)
        # The second run began only after the first had ended: it found the folder up
        # to date and asked for no file at all.
        self.assertEqual(len(self.file_requests()), first_requests)
        # From the second start on: the wait, the first run's last lines up to its final
        # status, and only then the second run's own lines.
        messages = harness.log_messages(self.game)
        first_end = messages.index(harness.UP_TO_DATE)
        self.assertEqual(messages[1], WAITING, messages)
        self.assertFalse([m for m in messages[:first_end] if m.startswith("update from")], messages)
        self.assertIn("update from", " ".join(messages[first_end:]))
        self.assertEqual(messages[-1], harness.UP_TO_DATE)


# The user's holder: takes an exclusive flock on every path it may open or make (a folder
# read-only), tries to read or make the others, says which was which, and holds its locks until
# RELEASE exists.
HOLDER = r"""
import fcntl, json, os, sys, time
ready, release, paths = sys.argv[1], sys.argv[2], sys.argv[3:]
held, results = [], {}
for path in paths:
    try:
        made = 0 if os.path.isdir(path) else os.O_CREAT
        fd = os.open(path, os.O_RDONLY | made, 0o644)  # through a link: its target
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        held.append(fd)
        results[path] = "held"
    except PermissionError:
        results[path] = "refused"
    except OSError as error:
        results[path] = "error %d" % error.errno
with open(ready, "w") as f:
    json.dump(results, f)
while not os.path.exists(release):
    time.sleep(0.05)
"""


@unittest.skipIf(harness.IS_WINE, "Wine keeps no owners or rights")
class SquattedLockTest(harness.UpdateTestCase):
    """The launcher as root of a user namespace; the ordinary user made the game folder,
    planted a link at the lock's name before the first run and holds every lock he can."""

    def setUp(self):
        super().setUp()
        if not attack_possible():
            self.skipTest("needs the host's root, setpriv and user namespaces")
        os.chmod(self.tmp, 0o755)

    def hold(self, name, paths):
        signals = self.folder(name)
        give(signals, ATTACKER)
        ready, release = os.path.join(signals, "ready"), os.path.join(signals, "release")
        holder = subprocess.Popen(as_attacker(sys.executable, "-c", HOLDER, ready, release,
                                              *paths))
        self.addCleanup(holder.wait, 60)
        self.addCleanup(lambda: open(release, "w").close())
        self.assertTrue(harness.wait_for(lambda: os.path.exists(ready), timeout=60))
        with open(ready) as f:
            return __import__("json").load(f)

    def run_as_root(self):
        return self.server_site.run(prefix=as_namespace_root(), timeout=120)

    def test_no_lock_the_user_holds_stops_the_next_run(self):
        self.publish({"vorand.bin": b"client", "data/a.bin": b"data"})
        self.server_site = self.new_site("squatted")
        game = self.server_site.game
        own = os.path.join(self.folder("users-own"), "mine")
        with open(own, "wb") as f:
            f.write(b"the user's own")
        give(os.path.dirname(own), ATTACKER)
        give(game, ATTACKER, 0o777)
        os.symlink(own, os.path.join(game, "launcher.lock"))
        give(game, ATTACKER)
        lock = os.path.join(game, "launcher.lock")
        before = self.hold("before", [game, lock])
        self.assertEqual(before, {game: "held", lock: "held"})

        first = self.run_as_root()
        self.assertEqual(first.code, 0, first.log_lines)
        self.assertNotIn(WAITING, first.log_lines)
        self.assertEqual(first.last_line, harness.UP_TO_DATE, first.log_lines)
        # The link went (never its target), and the lock the run made went with it.
        self.assertFalse(os.path.lexists(lock))
        with open(own, "rb") as f:
            self.assertEqual(f.read(), b"the user's own")

        # The folder is the administrators' now: the user still holds the folder's flock
        # from before, but opens none of the launcher's own files, so neither holds nor
        # reads them.
        private = [lock] + [os.path.join(game, n) for n in ("launcher.cache", "launcher.created")]
        after = self.hold("after", private)
        self.assertEqual(after, dict((p, "refused") for p in private))
        for path in private[1:]:
            self.assertEqual(stat.S_IMODE(os.lstat(path).st_mode), 0o600, path)
        self.publish({"vorand.bin": b"client", "data/a.bin": b"the next build"}, build="2")
        second = self.run_as_root()
        self.assertEqual(second.code, 0, second.log_lines)
        self.assertNotIn(WAITING, second.log_lines)
        self.assertEqual(harness.read_file(game, "data/a.bin"), b"the next build")
        self.assertEqual(stat.S_IMODE(os.lstat(os.path.join(game, "data", "a.bin")).st_mode),
                         0o644)


@unittest.skipUnless(harness.IS_WINE, "the named mutex was the Windows build's lock")
class OldMutexTest(harness.UpdateTestCase):
    def test_a_mutex_of_the_old_name_held_by_another_changes_nothing(self):
        self.publish({"vorand.bin": b"client"})
        holder = os.path.join(harness.BUILD_DIR, "tests", "e2e", "vorand-hold-file.exe")
        folder = harness.windows_path(self.game) + "\\"
        # As the launcher named it: FNV-1a over the UTF-16 units of the lowered path.
        digest = 14695981039346656037
        units = folder.lower().encode("utf-16-le")
        for i in range(0, len(units), 2):
            digest ^= units[i] | units[i + 1] << 8
            digest = digest * 1099511628211 % (1 << 64)
        name = "VorandLauncher-%016x" % digest
        ready, release = os.path.join(self.tmp, "ready"), os.path.join(self.tmp, "release")
        squatter = harness.start_fresh_program(
            ["wine", holder, "--mutex", "Global\\" + name, harness.windows_path(ready),
             harness.windows_path(release)], env=harness.wine_environment())
        self.addCleanup(squatter.wait, 60)
        self.addCleanup(lambda: open(release, "w").close())
        self.assertTrue(harness.wait_for(lambda: os.path.exists(ready), 60), "holder not ready")
        run = harness.run_launcher(self.game, timeout=300)
        self.assertEqual(run.code, 0, run.log_lines)
        self.assertNotIn(WAITING, run.log_lines)
        self.assertEqual(run.last_line, harness.UP_TO_DATE, run.log_lines)
        self.assertFalse(os.path.exists(os.path.join(self.game, "launcher.lock")))


if __name__ == "__main__":
    unittest.main()
