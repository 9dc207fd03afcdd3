"""The launcher's replacement of itself: the store lists the launcher file with other content
(here the launcher program with bytes appended, which still runs). A headless run builds it from
the running launcher and the chunks it lacks, swaps it in and exits with 2; the next start
removes the previous launcher and updates the game."""

import os
import re
import unittest

import harness


class SelfUpdateTest(harness.UpdateTestCase):
    def setUp(self):
        super().setUp()
        with open(harness.launcher_binary(), "rb") as f:
            self.old_launcher = f.read()
        self.new_launcher = self.old_launcher + b"\0launcher of build 2\0"
        self.files = {harness.LAUNCHER_NAME: self.new_launcher, "data/a.bin": b"game data"}
        self.publish(self.files, build="2")
        self.launcher = os.path.join(self.game, harness.LAUNCHER_NAME)

    def test_new_launcher_is_swapped_in_and_the_old_one_removed_at_the_next_start(self):
        run = self.run_update()
        self.assertEqual(run.code, 2, run.log_lines)
        self.assertEqual(run.log_lines[-2:], ["launcher updated, restarting",
                                              "Updating the launcher..."])
        self.assertEqual(harness.read_file(self.game, harness.LAUNCHER_NAME), self.new_launcher)
        self.assertEqual(harness.read_file(self.game, harness.LAUNCHER_NAME + ".old"),
                         self.old_launcher)
        self.assertFalse(os.path.exists(self.launcher + ".new"))
        # Built from the running launcher: its chunk index (whole, or by need after its top
        # level where the program is large enough to have one) and a range of the new end,
        # never the whole program. The run ended at the hand-over: no game file was fetched yet.
        content = "/files/" + harness.sha256_hex(self.new_launcher)
        requests = self.file_requests()
        self.assertIn([r["path"] for r in requests], ([content + ".chunks", content],
                                                      [content + ".ctop", content + ".chunks",
                                                       content]))
        asked = re.match(r"^bytes=(\d+)-(\d+)$", requests[-1]["range"] or "")
        self.assertTrue(asked, requests)
        self.assertEqual(int(asked.group(2)), len(self.new_launcher) - 1)
        self.assertLess(int(asked.group(2)) - int(asked.group(1)) + 1, 64 * 1024)
        delta = [m for m in run.log_lines if m.startswith("delta %s.new: " % harness.LAUNCHER_NAME)
                 and "chunk index by need" not in m]
        self.assertEqual(len(delta), 1, run.log_lines)
        self.assertRegex(delta[0], r" reused, .* fetched$")
        self.assertFalse(os.path.exists(os.path.join(self.game, "data", "a.bin")))

        self.server.clear_requests()
        run = self.run_update()
        self.assert_up_to_date(run)
        self.assertFalse(os.path.exists(self.launcher + ".old"))
        self.assertEqual([r["path"] for r in self.file_requests()],
                         ["/files/" + harness.sha256_hex(b"game data")])
        self.assertIn("build 2: 2 files, 1 to download (9 B)", run.log_lines)
        self.assert_game_matches_source()

    def test_store_without_chunk_indexes_downloads_the_whole_launcher(self):
        self.publish(self.files, build="2", no_chunks=True)
        run = self.run_update()
        self.assertEqual(run.code, 2, run.log_lines)
        self.assertEqual(harness.read_file(self.game, harness.LAUNCHER_NAME), self.new_launcher)
        self.assertEqual([(r["path"], r["range"]) for r in self.file_requests()],
                         [("/files/" + harness.sha256_hex(self.new_launcher), None)])

    def test_failed_launcher_download_leaves_the_launcher_and_goes_on(self):
        self.server.set_route("/files/" + harness.sha256_hex(self.new_launcher), mode="status:404")
        run = self.run_update()
        self.assert_up_to_date(run)
        self.assertIn("launcher download failed: download failed: %s.new" % harness.LAUNCHER_NAME,
                      run.log_lines)
        self.assertEqual(harness.read_file(self.game, harness.LAUNCHER_NAME), self.old_launcher)
        for suffix in (".new", ".old", ".new.launcher-part"):
            self.assertFalse(os.path.exists(self.launcher + suffix), suffix)
        self.assertEqual(harness.read_file(self.game, "data/a.bin"), b"game data")


if __name__ == "__main__":
    unittest.main()
