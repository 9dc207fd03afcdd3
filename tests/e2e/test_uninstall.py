"""The uninstaller's half in the launcher: --uninstall removes what the launcher knows it made
(the listed files of the last build it made whole, their downloads, its own state) and reports
whether anything else is left; --uninstall --everything removes the rest, never through a link.
"""

import os
import shutil
import unittest

import harness

# What stays for the uninstaller to remove once the launcher has ended (launcher.lock, where
# the system keeps the file after its lock, is left out of the comparisons).
STAYS = {harness.LAUNCHER_NAME, "launcher.log"}


def items_below(folder):
    found = set()
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            found.add(os.path.relpath(os.path.join(root, name), folder).replace(os.sep, "/"))
    return found - {"launcher.lock"}


class UninstallTest(harness.UpdateTestCase):
    def install_game(self):
        files = harness.sample_game(6)
        files["kovarn.cfg"] = b"resolution=1920x1080\n"
        self.publish(files, seeds=("kovarn.cfg",))
        self.assert_up_to_date(self.run_update())
        return files

    def uninstall(self, *extra):
        return harness.run_launcher(self.game, ("--uninstall",) + extra)

    def test_known_files_go_and_the_rest_waits_for_the_player(self):
        files = self.install_game()
        harness.write_files(self.game, {"screenshots/shot1.png": b"mine",
                                        "data/maps/notes.txt": b"mine too"})
        harness.write_files(self.game, {"data/file001.bin.launcher-part": b"half"})

        run = self.uninstall()
        self.assertEqual(run.code, 3, run.log_lines)
        left = items_below(self.game) - STAYS
        # The player's settings (a seed) and the files the launcher does not know stay, with the
        # folders that hold them; the listed files, their downloads and the state are gone.
        self.assertEqual(left, {"kovarn.cfg", "launcher.cfg", "screenshots", "screenshots/shot1.png",
                                "data", "data/maps", "data/maps/notes.txt"}, run.log_lines)
        self.assertTrue(files)

        run = self.uninstall("--everything")
        self.assertEqual(run.code, 0, run.log_lines)
        self.assertEqual(items_below(self.game), {harness.LAUNCHER_NAME})

    def test_without_a_record_only_the_launchers_state_goes(self):
        self.install_game()
        os.remove(os.path.join(self.game, "launcher.installed"))
        run = self.uninstall()
        self.assertEqual(run.code, 3, run.log_lines)
        self.assertIn("uninstall: launcher.installed is missing or unreadable: only the launcher's "
                      "own files are known", run.log_lines)
        self.assertTrue(os.path.exists(os.path.join(self.game, "data", "file001.bin")))
        self.assertFalse(os.path.exists(os.path.join(self.game, "launcher.cache")))

    def test_an_up_to_date_start_leaves_the_record_as_it_is(self):
        self.install_game()
        record = os.path.join(self.game, "launcher.installed")
        with open(record, "rb") as f:
            first = f.read()
        self.assertTrue(first.startswith(b"VORAND-INSTALLED1 "), first[:40])
        self.assertIn(b"\ns kovarn.cfg\n", first)
        os.utime(record, (1, 1))
        self.assert_up_to_date(self.run_update())
        self.assertEqual(os.stat(record).st_mtime, 1)

    @unittest.skipIf(harness.IS_WINE, "links of the Unix side are no links to Wine")
    def test_links_are_removed_never_followed(self):
        self.install_game()
        outside = self.folder("outside")
        harness.write_files(outside, {"keep.txt": b"not the game's"})
        # A listed file's folder replaced by a link, and a link to a folder at the top.
        shutil.rmtree(os.path.join(self.game, "data", "maps"))
        os.symlink(outside, os.path.join(self.game, "data", "maps"))
        os.symlink(outside, os.path.join(self.game, "elsewhere"))
        run = self.uninstall("--everything")
        self.assertEqual(run.code, 0, run.log_lines)
        self.assertEqual(items_below(self.game), {harness.LAUNCHER_NAME})
        self.assertEqual(items_below(outside), {"keep.txt"})

    def test_refused_while_another_launcher_runs(self):
        self.install_game()
        import fcntl
        with open(os.path.join(self.game, "launcher.lock"), "a+") as lock:
            if harness.IS_WINE:
                self.skipTest("the Windows lock is the launcher's own handle")
            fcntl.flock(lock, fcntl.LOCK_EX)
            run = self.uninstall("--everything")
        self.assertEqual(run.code, 1, run.log_lines)
        self.assertIn("another launcher runs for this game folder: close it first", run.log_lines)
        self.assertTrue(os.path.exists(os.path.join(self.game, "data", "file001.bin")))


if __name__ == "__main__":
    unittest.main()
