"""The sweep at the end of an update run: unknown files directly in the game folder whose
names end with a "top" ending, and unknown files anywhere below a "dirs" folder, are moved
into _removed_by_launcher; everything else stays, and nothing is deleted."""

import os
import re
import unittest

import harness

ASIDE = "_removed_by_launcher"


def shown(rel):
    """A relative path as the sweep's lines name it: "\\" between folders on both systems."""
    return rel.replace("/", "\\")


class SweepTest(harness.UpdateTestCase):
    def test_unknown_files_are_moved_aside_by_the_lists_rules(self):
        listed = {
            "a.dll": b"listed library",
            "readme.txt": b"listed text",
            "data/x.bin": b"listed data",
            "maps/extra/keep.bin": b"listed map",
        }
        self.publish(listed, clean_top=[".dll"], clean_dirs=["data", "maps/extra"])
        unknown_moved = {
            "hack.DLL": b"top: the lowered name ends with .dll",
            "data/sub/cheat.bin": b"below a swept folder",
            "maps/extra/old.map": b"below a nested swept folder",
        }
        unknown_kept = {
            ".dll": b"a name no longer than the ending",
            "notes.txt": b"matches no ending",
            "other/z.bin": b"not below a swept folder",
            "data/left.bin.launcher-part": b"a download that may be resumed",
        }
        harness.write_files(self.game, dict(unknown_moved, **unknown_kept))

        run = self.run_update()
        self.assert_up_to_date(run)
        self.assert_game_matches_source()
        for rel, data in unknown_kept.items():
            self.assertEqual(harness.read_file(self.game, rel), data, rel)
        for rel, data in unknown_moved.items():
            self.assertFalse(os.path.exists(os.path.join(self.game, *rel.split("/"))), rel)
            self.assertEqual(harness.read_file(self.game, ASIDE + "/" + rel), data, rel)
        moved_lines = sorted(m for m in run.log_lines if m.startswith("moved away "))
        self.assertEqual(moved_lines, sorted("moved away %s (not part of the game)" % shown(rel)
                                             for rel in unknown_moved))
        self.assertIn("moved away data\\sub\\cheat.bin (not part of the game)", moved_lines)
        self.assertEqual(run.log_lines[-2], "files updated: %d, unknown files moved aside: 3"
                         % len(listed))

        # The same names once more: they land beside the first ones, which stay intact.
        again = {"hack.DLL": b"second hack", "data/sub/cheat.bin": b"second cheat"}
        harness.write_files(self.game, again)
        run = self.run_update()
        self.assert_up_to_date(run)
        self.assertEqual(run.log_lines[-2], "files updated: 0, unknown files moved aside: 2")
        for rel, data in again.items():
            folder, name = os.path.split(os.path.join(self.game, ASIDE, *rel.split("/")))
            self.assertEqual(harness.read_file(self.game, ASIDE + "/" + rel), unknown_moved[rel])
            beside = [n for n in os.listdir(folder)
                      if n != name and os.path.isfile(os.path.join(folder, n))]
            self.assertEqual(len(beside), 1, os.listdir(folder))
            self.assertRegex(beside[0], "^" + re.escape(name) + r"\.\d+$")
            self.assertEqual(harness.read_file(folder, beside[0]), data)
            # The line names the file as it is kept.
            kept_as = shown(os.path.join(ASIDE, os.path.dirname(rel), beside[0]))
            self.assertIn("moved away %s (not part of the game) as %s" % (shown(rel), kept_as),
                          run.log_lines)

    def test_a_file_that_cannot_be_moved_is_logged_and_stays(self):
        self.publish({"vorand.bin": b"client"}, clean_dirs=["data"])
        # A file where the aside folder must be: no move can make its folders.
        harness.write_files(self.game, {ASIDE: b"in the way", "data/sub/cheat.bin": b"unknown"})
        run = self.run_update()
        self.assert_up_to_date(run)
        self.assertEqual(harness.read_file(self.game, "data/sub/cheat.bin"), b"unknown")
        failed = [m for m in run.log_lines if m.startswith("could not move away ")]
        self.assertEqual(len(failed), 1, run.log_lines)
        self.assertRegex(failed[0], r"^could not move away data\\sub\\cheat\.bin \(error \d+\)$")
        self.assertEqual(run.log_lines[-2], "files updated: 1, unknown files moved aside: 0")


if __name__ == "__main__":
    unittest.main()
