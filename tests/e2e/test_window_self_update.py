"""A close of the window while the launcher swaps in its new version, the real Windows program
under Wine on Xvfb (see test_window). The new launcher's `.new` is held by another program, as a
virus scanner holds a file just written: the swap has renamed the running launcher to `.old` and
waits for the `.new`. The end waits for the swap, so the program name exists afterwards and the
next start runs the new launcher. (Natively there is no window to close, and POSIX has no
sharing rule that could hold the `.new`.)"""

import os
import time
import unittest

import harness
import test_window
from nginx_fixture import NginxServer


def setUpModule():
    test_window.setUpModule()


def tearDownModule():
    test_window.tearDownModule()


class CloseDuringTheSwapTest(test_window.WindowFixture):
    def hold(self, path, name, *flags):
        """Starts a holder of path; returns (its Popen, its ready file, its release file)."""
        holder = os.path.join(harness.BUILD_DIR, "tests", "e2e", "vorand-hold-file.exe")
        self.assertTrue(os.path.exists(holder), holder)
        ready = os.path.join(self.tmp, name + ".ready")
        release = os.path.join(self.tmp, name + ".release")
        proc = harness.start_fresh_program(
            ["wine", holder] + list(flags) + [harness.windows_path(path), harness.windows_path(ready),
                                              harness.windows_path(release)],
            env=harness.wine_environment())
        self.addCleanup(proc.wait)
        self.addCleanup(lambda: open(release, "w").close())
        return proc, ready, release

    def test_the_end_waits_for_the_swap_and_the_next_start_runs_the_new_launcher(self):
        old_launcher = harness.read_file(self.game, harness.LAUNCHER_NAME)
        new_launcher = old_launcher + b"\0launcher of build 2\0"
        source = self.folder("source-2")
        harness.write_files(source, {harness.LAUNCHER_NAME: new_launcher,
                                     "vorand.bin": b"client", "data/a.bin": b"game data"})
        store = self.folder("store-2")
        harness.pack(source, store, build="2", created=test_window.CREATED + 1)
        nginx = NginxServer(store)
        nginx.start()
        self.addCleanup(nginx.stop)
        harness.write_launcher_cfg(self.game, url=self.website.url, patch=nginx.url)
        program = os.path.join(self.game, harness.LAUNCHER_NAME)

        # The running launcher is held (readable, not movable) until the `.new` is held too:
        # the swap's first move waits meanwhile, and the `.new` is taken the moment it appears.
        first, first_ready, first_release = self.hold(program, "program", "--share-write")
        self.assertTrue(harness.wait_for(lambda: os.path.exists(first_ready), 60))
        second, second_ready, second_release = self.hold(program + ".new", "new", "--wait",
                                                         "--share-write")
        win = self.open_window()
        self.assertTrue(harness.wait_for(lambda: os.path.exists(second_ready), 120),
                        "no .new appeared; log: %r" % harness.log_messages(self.game))
        open(first_release, "w").close()
        self.assertEqual(first.wait(60), 0)
        self.assertTrue(harness.wait_for(lambda: os.path.exists(program + ".old"), 10),
                        harness.log_messages(self.game))

        # Between the two moves: the program name is gone and the close comes.
        self.assertFalse(os.path.exists(program))
        win.click(*test_window.CLOSE, pause=0)
        waiting = ("window closed: the launcher is swapping in its new version, the end "
                   "waits for it (at most 15000 ms)")
        self.assertTrue(harness.wait_for(lambda: waiting in harness.log_messages(self.game), 5),
                        harness.log_messages(self.game))
        time.sleep(0.5)
        self.assertIsNone(self.proc.poll(), "the launcher ended between the moves of its swap")
        self.assertFalse(os.path.exists(program))
        open(second_release, "w").close()
        self.assertEqual(second.wait(60), 0)
        self.proc.wait(timeout=30)
        self.assertEqual(self.proc.returncode, 0)

        self.assertEqual(harness.read_file(self.game, harness.LAUNCHER_NAME), new_launcher)
        self.assertEqual(harness.read_file(self.game, harness.LAUNCHER_NAME + ".old"),
                         old_launcher)
        lines = harness.log_messages(self.game)
        self.assertIn("launcher updated, restarting", lines)

        # The next start runs the new launcher: it finds itself up to date, updates the game
        # and removes the previous one.
        run = harness.run_launcher(self.game)
        self.assertEqual(run.code, 0, run.log_lines)
        self.assertNotIn("launcher updated, restarting", run.log_lines)
        self.assertEqual(run.log_lines[-1], harness.UP_TO_DATE, run.log_lines)
        self.assertEqual(harness.read_file(self.game, "data/a.bin"), b"game data")
        self.assertFalse(os.path.exists(program + ".old"))


if __name__ == "__main__":
    unittest.main()
