"""Start-up of the real launcher program in a fresh game folder: the log's start line, the
switches read from the command line, and the removal of a previous launcher left by a
self-update. The servers are a closed port on 127.0.0.1, so every run ends without a file list."""

import os
import time
import unittest

import harness
import local_ports


class StartupTest(harness.LauncherTestCase):
    def game_folder(self, name="game"):
        folder = self.folder(name)
        harness.install_launcher(folder)
        address = "http://127.0.0.1:%d" % local_ports.closed_port(self)
        harness.write_launcher_cfg(folder, url=address, patch=address)
        return folder

    def read_log(self, folder):
        with open(os.path.join(folder, "launcher.log"), "rb") as f:
            return f.read()

    def test_start_line_is_written_and_the_log_only_grows(self):
        folder = self.game_folder()
        first = harness.run_launcher(folder, ["--update-only"])
        second = harness.run_launcher(folder, ["--update-only"])
        for run in (first, second):
            # No game client and no server: the run fails.
            self.assertEqual(run.code, 1, run.log_lines)
        raw = self.read_log(folder)
        self.assertNotIn(b"\r", raw)
        self.assertTrue(raw.endswith(b"\n"))
        lines = raw.decode("utf-8").split("\n")[:-1]
        starts = [line for line in lines if line.endswith("---- Vorand launcher --update-only")]
        self.assertEqual(len(starts), 2, lines)
        self.assertRegex(lines[0], r"^\d\d:\d\d:\d\d ---- Vorand launcher --update-only$")
        for line in lines:
            self.assertRegex(line, harness.LOG_LINE.pattern)

    def test_switches_are_found_anywhere_in_the_command_line(self):
        cases = [
            (["--update-only"], False),
            (["--repair", "--update-only"], True),
            (["x--update-only--repair"], True),
        ]
        for args, repair in cases:
            with self.subTest(args=args):
                folder = self.game_folder("game-%d" % len(os.listdir(self.tmp)))
                run = harness.run_launcher(folder, args)
                self.assertEqual(run.code, 1, run.log_lines)
                self.assertEqual(run.log_lines[0], "---- Vorand launcher " + " ".join(args))
                update_lines = [m for m in run.log_lines if m.startswith("update from ")]
                self.assertEqual(len(update_lines), 1, run.log_lines)
                self.assertEqual("repair" in update_lines[0], repair, update_lines[0])

    def test_previous_launcher_file_is_removed(self):
        folder = self.game_folder()
        old = os.path.join(folder, harness.LAUNCHER_NAME + ".old")
        with open(old, "wb") as f:
            f.write(b"previous launcher")
        run = harness.run_launcher(folder, ["--update-only"])
        self.assertEqual(run.code, 1, run.log_lines)
        self.assertFalse(os.path.exists(old))

    def test_undeletable_previous_launcher_delays_the_start_and_stays(self):
        folder = self.game_folder()
        # A folder that holds a file cannot be deleted as a file on either system.
        old = os.path.join(folder, harness.LAUNCHER_NAME + ".old")
        os.makedirs(old)
        with open(os.path.join(old, "inside"), "wb") as f:
            f.write(b"x")
        baseline = harness.run_launcher(self.game_folder("baseline"), ["--update-only"]).elapsed
        run = harness.run_launcher(folder, ["--update-only"])
        self.assertEqual(run.code, 1, run.log_lines)
        self.assertTrue(os.path.isdir(old))
        self.assertTrue(os.path.exists(os.path.join(old, "inside")))
        # 30 attempts with 100 ms sleeps; the start goes on afterwards.
        delay = run.elapsed - baseline
        self.assertGreater(delay, 2.5, (run.elapsed, baseline))
        self.assertLess(delay, 10.0, (run.elapsed, baseline))
        self.assertEqual(run.log_lines[0], "---- Vorand launcher --update-only")


if __name__ == "__main__":
    unittest.main()


class LongPathTest(harness.LauncherTestCase):
    def test_a_game_folder_deeper_than_260_characters_is_still_the_game_folder(self):
        if harness.IS_WINE:
            self.skipTest("the Windows program's paths stay below the system's path limit")
        parent = self.folder("parent")
        folder = os.path.join(parent, *(["a-rather-long-folder-name-of-the-game"] * 8))
        self.assertGreater(len(folder), 300)
        harness.install_launcher(folder)
        address = "http://127.0.0.1:%d" % local_ports.closed_port(self)
        harness.write_launcher_cfg(folder, url=address, patch=address)
        run = harness.run_launcher(folder, ["--update-only"])
        self.assertEqual(run.code, 1, run.log_lines)
        self.assertTrue(os.path.exists(os.path.join(folder, "launcher.log")))
        self.assertEqual(sorted(os.listdir(parent)), ["a-rather-long-folder-name-of-the-game"])
