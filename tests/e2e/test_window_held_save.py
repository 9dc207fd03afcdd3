"""The settings save while another program holds kovarn.cfg, as a virus scanner holds a file just
written, the real Windows program under Wine on Xvfb (see test_window). The save waits the file
out on a thread of its own: the window answers meanwhile (a screen reader's round trip through
the window's thread comes back while the file is held), the save succeeds once the file is let
go, and a close during the wait ends the program only after the save. Windows refuses to replace
a file another program holds with access denied, which is waited for 1.5 s only (it mostly
lasts): the holder lets go within that. (POSIX has no sharing rule that could hold the file.)"""

import json
import os
import subprocess
import time
import unittest

import harness
import test_window


def setUpModule():
    test_window.setUpModule()


def tearDownModule():
    test_window.tearDownModule()


DONE_AFTER_WAIT = "kovarn.cfg was in use by another program: done after "
END_WAITS = ("window closed: the settings are being saved, the end waits for it "
             "(at most 30000 ms)")


class HeldSaveTest(test_window.WindowFixture):
    def setUp(self):
        super().setUp()
        for tool in ("vorand-hold-file.exe", "accessible_tree.exe"):
            if not os.path.exists(os.path.join(harness.BUILD_DIR, "tests", "e2e", tool)):
                self.skipTest("no %s in %s" % (tool, harness.BUILD_DIR))

    def hold_kovarn(self):
        """Holds kovarn.cfg readable but not movable; returns (the holder, its release file)."""
        holder = os.path.join(harness.BUILD_DIR, "tests", "e2e", "vorand-hold-file.exe")
        ready = os.path.join(self.tmp, "kovarn.ready")
        release = os.path.join(self.tmp, "kovarn.release")
        proc = harness.start_fresh_program(
            ["wine", holder, "--share-write", harness.windows_path(os.path.join(self.game, "kovarn.cfg")),
             harness.windows_path(ready), harness.windows_path(release)],
            env=harness.wine_environment())
        self.addCleanup(proc.wait)
        self.addCleanup(lambda: open(release, "w").close())
        self.assertTrue(harness.wait_for(lambda: os.path.exists(ready), 60))
        return proc, release

    def screen_reader_view(self):
        """{name: child} of the window as a screen reader reads it, and the seconds it took."""
        exe = os.path.join(harness.BUILD_DIR, "tests", "e2e", "accessible_tree.exe")
        began = time.monotonic()
        done = subprocess.run(["wine", exe, "dump"], env=harness.wine_environment(),
                              capture_output=True, timeout=120)
        took = time.monotonic() - began
        self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
        children = json.loads(done.stdout.decode("utf-8"))["children"]
        return {c["name"]: c for c in children}, took

    def press_save_while_held(self):
        """A ready window whose Save was pressed with the software cursor ticked while
        kovarn.cfg is held; returns (the window, the holder, its release file)."""
        self.serve_with_nginx()
        win = self.open_window()
        self.wait_until_ready(win)
        holder, release = self.hold_kovarn()
        win.click(*test_window.GEAR)
        win.click(*test_window.SOFTWARE_CURSOR)
        win.click(*test_window.SAVE, pause=0)
        return win, holder, release

    def assert_saved_with_the_tick(self):
        kovarn = self.read_game_file("kovarn.cfg").decode()
        entries = {line[:24].rstrip(): line[24:] for line in kovarn.splitlines() if line.strip()}
        self.assertEqual(entries["SOFTWARE_CURSOR"], "1")
        self.assertEqual(entries["GAMMA"], "3", "the save read the held file's entries")
        lines = harness.log_messages(self.game)
        self.assertTrue(any(m.startswith(DONE_AFTER_WAIT) for m in lines), lines)
        self.assertEqual(sum(1 for m in lines if m.startswith("settings saved:")), 1, lines)
        self.assertFalse(os.path.exists(os.path.join(self.game, "kovarn.cfg.saving")))

    def test_the_save_waits_a_held_file_out_while_the_window_answers(self):
        win, holder, release = self.press_save_while_held()
        # The window's thread answers while the save still waits: the panel stays, unsaved.
        during, _ = self.screen_reader_view()
        self.assertIsNone(holder.poll(), "the holder let go before the look")
        self.assertIn("Save", during)
        self.assertNotIn("START GAME", during)
        self.assertNotIn("Settings saved.", during)
        self.assertFalse(any(m.startswith("settings saved:")
                             for m in harness.log_messages(self.game)))
        self.assertEqual(self.read_game_file("kovarn.cfg"), test_window.KOVARN)

        open(release, "w").close()
        self.assertEqual(holder.wait(60), 0)
        self.assertTrue(harness.wait_for(
            lambda: "Settings saved." in self.screen_reader_view()[0], timeout=30),
            harness.log_messages(self.game))
        after, _ = self.screen_reader_view()
        self.assertIn("START GAME", after, "the panel did not close at the save's end")
        self.assertNotIn("Save", after)
        self.assert_saved_with_the_tick()

    def test_a_close_during_the_wait_ends_the_program_after_the_save(self):
        win, holder, release = self.press_save_while_held()
        win.click(*test_window.CLOSE, pause=0)
        self.assertTrue(harness.wait_for(
            lambda: END_WAITS in harness.log_messages(self.game), timeout=5),
            harness.log_messages(self.game))
        self.assertIsNone(self.proc.poll(), harness.log_messages(self.game))
        self.assertEqual(self.read_game_file("kovarn.cfg"), test_window.KOVARN)

        open(release, "w").close()
        self.assertEqual(holder.wait(60), 0)
        self.proc.wait(timeout=30)
        self.assertEqual(self.proc.returncode, 0)
        self.assert_saved_with_the_tick()


if __name__ == "__main__":
    unittest.main()
