"""Contents already in the game folder are copied, not fetched: a renamed file, a file moved into
another folder, a new copy of a file that is already correct and two new files of one content.
A file that only looks right (its size, or a digest cache entry that lies) is never taken: the
content is fetched. The fault server records what the launcher asked for."""

import os
import unittest
import zlib

import harness

KIB = 1024


def content(name, size):
    return harness.random_content(zlib.crc32(name.encode()), size)


class ReuseTest(harness.UpdateTestCase):
    def setUp(self):
        super().setUp()
        self.renamed = content("renamed", 300 * KIB)
        self.moved = content("moved", 40 * KIB)
        self.kept = content("kept", 70 * KIB)
        self.first = {"data/a.bin": self.renamed, "data/m.bin": self.moved,
                      "data/keep.bin": self.kept, "vorand.bin": b"client"}
        self.publish(self.first, build="1", clean_dirs=["data"])
        self.assert_up_to_date(self.run_update())
        self.server.clear_requests()

    def fetched(self):
        return [r["path"][len("/files/"):] for r in self.file_requests()]

    def test_renamed_moved_and_copied_files_are_copied_from_the_disk(self):
        twin = content("twin", 20 * KIB)
        self.publish({"data/b.bin": self.renamed, "maps/m.bin": self.moved,
                      "data/keep-copy.bin": self.kept, "new/one.bin": twin,
                      "new/two.bin": twin},
                     build="2", remove=["data/a.bin", "data/m.bin"], clean_dirs=["data"])
        run = self.run_update()
        self.assert_up_to_date(run)
        self.assert_game_matches_source()
        for line in ["copied data/b.bin from data/a.bin", "copied maps/m.bin from data/m.bin",
                     "copied data/keep-copy.bin from data/keep.bin",
                     "copied new/two.bin from new/one.bin"]:
            self.assertIn(line, run.log_lines)
        # Only the new content came over the network, once.
        self.assertEqual(self.fetched(), [harness.sha256_hex(twin)])
        copied = len(self.renamed) + len(self.moved) + len(self.kept) + len(twin)
        self.assertIn("%s taken from files already in the game folder, %s from the file server"
                      % (harness.format_size(copied), harness.format_size(len(twin))),
                      run.log_lines)
        # The old names were swept aside after they were copied.
        for rel in ("data/a.bin", "data/m.bin"):
            self.assertFalse(os.path.exists(os.path.join(self.game, *rel.split("/"))), rel)
            self.assertIn("moved away %s (not part of the game)" % rel.replace("/", "\\"),
                          run.log_lines)
        self.assertEqual(harness.read_file(self.game, "_removed_by_launcher/data/a.bin"),
                         self.renamed)
        # The copies are in the digest cache like downloads: the next run reads nothing.
        self.server.clear_requests()
        again = self.run_update()
        self.assert_up_to_date(again)
        self.assertEqual(self.fetched(), [])
        self.assertIn("build 2: 7 files, 0 to download (0 KB)", again.log_lines)

    def test_a_large_file_renamed_and_changed_is_built_from_its_old_name(self):
        old = harness.random_content(5, 3 << 20)
        self.publish({"data/pack_1.pak": old}, build="2", clean_dirs=["data"])
        self.assert_up_to_date(self.run_update())
        new = old[:1 << 20] + harness.random_content(6, 8 * KIB) + old[(1 << 20) + 8 * KIB:]
        self.publish({"data/pack_2.pak": new}, build="3", remove=["data/pack_1.pak"],
                     clean_dirs=["data"])
        self.server.clear_requests()
        run = self.run_update()
        self.assert_up_to_date(run)
        self.assertEqual(harness.read_file(self.game, "data/pack_2.pak"), new)
        self.assertIn("delta data/pack_2.pak: taking the chunks of data/pack_1.pak", run.log_lines)
        self.assertTrue([m for m in run.log_lines
                         if m.startswith("delta data/pack_2.pak: ") and " reused, " in m],
                        run.log_lines)
        # The delta line alone tells the transfer: nothing else was copied.
        self.assertFalse([m for m in run.log_lines if " taken from files already in " in m],
                         run.log_lines)
        # The index and ranges of the change, never the whole file; the old name is swept after.
        digest = harness.sha256_hex(new)
        requests = [r for r in self.file_requests() if r["path"] == "/files/" + digest]
        self.assertTrue(requests)
        self.assertTrue(all(r["range"] for r in requests), requests)
        self.assertIn("moved away data\\pack_1.pak (not part of the game)", run.log_lines)

    def test_the_line_of_the_copies_leaves_delta_builds_to_their_own_line(self):
        big = harness.random_content(7, 3 << 20)
        self.publish({"data/big.bin": big}, build="2", clean_dirs=["data"])
        self.assert_up_to_date(self.run_update())
        changed = big[:1 << 20] + harness.random_content(8, 8 * KIB) + big[(1 << 20) + 8 * KIB:]
        fresh = content("fresh", 30 * KIB)
        self.publish({"data/big.bin": changed, "data/b.bin": self.renamed, "new/fresh.bin": fresh},
                     build="3", remove=["data/a.bin"], clean_dirs=["data"])
        run = self.run_update()
        self.assert_up_to_date(run)
        self.assert_game_matches_source()
        self.assertIn("copied data/b.bin from data/a.bin", run.log_lines)
        self.assertTrue([m for m in run.log_lines
                         if m.startswith("delta data/big.bin: ") and " reused, " in m],
                        run.log_lines)
        # The copy and the whole download; the delta build is not told twice.
        self.assertIn("%s taken from files already in the game folder, %s from the file server"
                      % (harness.format_size(len(self.renamed)), harness.format_size(len(fresh))),
                      run.log_lines)

    def test_a_file_that_only_looks_right_is_not_taken(self):
        # One of the wanted size with other bytes, and one whose cached digest lies.
        wanted = content("wanted", 50 * KIB)
        # The lying entry has the file's own stamp (size, times and id), as the launcher
        # recorded it when the file was listed, and the wanted digest.
        self.publish({"data/cached-lie.bin": content("lie", 50 * KIB)}, build="1b",
                     clean_dirs=["data"])
        self.assert_up_to_date(self.run_update())
        self.server.clear_requests()
        key = harness.cache_key("data/cached-lie.bin")
        stamp = harness.read_cache(self.game)[key][0]
        with open(os.path.join(self.game, "launcher.cache"), "a", encoding="utf-8") as f:
            f.write("%s\t%s\t%s\n" % (stamp, harness.sha256_hex(wanted), key))
        harness.write_files(self.game, {"data/same-size.bin": content("other", 50 * KIB)})
        self.publish({"data/wanted.bin": wanted}, build="2", remove=["data/cached-lie.bin"],
                     clean_dirs=["data"])
        run = self.run_update()
        self.assert_up_to_date(run)
        self.assertEqual(harness.read_file(self.game, "data/wanted.bin"), wanted)
        self.assertIn("copy data/wanted.bin from data/cached-lie.bin: the copy has the wrong "
                      "digest; downloading the file", run.log_lines)
        self.assertFalse([m for m in run.log_lines if m.startswith("copied ")], run.log_lines)
        self.assertEqual(self.fetched(), [harness.sha256_hex(wanted)])
        # Neither file was changed by being a candidate; the sweep moved both aside.
        self.assertEqual(harness.read_file(self.game, "_removed_by_launcher/data/cached-lie.bin"),
                         content("lie", 50 * KIB))
        self.assertEqual(harness.read_file(self.game, "_removed_by_launcher/data/same-size.bin"),
                         content("other", 50 * KIB))

    def test_a_link_is_never_a_source(self):
        if harness.IS_WINE:
            self.skipTest("under Wine a Unix link to a file is the file itself to every call, "
                          "never a reparse point; the native run covers the rule")
        outside = os.path.join(self.tmp, "outside.bin")
        with open(outside, "wb") as f:
            f.write(self.kept)
        os.symlink(outside, os.path.join(self.game, "data", "link.bin"))
        os.remove(os.path.join(self.game, "data", "keep.bin"))
        run = self.run_update()
        self.assert_up_to_date(run)
        self.assertEqual(self.fetched(), [harness.sha256_hex(self.kept)])
        self.assertTrue(os.path.islink(os.path.join(self.game, "data", "link.bin")))
        self.assertFalse([m for m in run.log_lines if m.startswith("cop")], run.log_lines)


class PackedStoreReuseTest(harness.UpdateTestCase):
    """A store with packs: a small file with a copy on the disk is copied, not unpacked, and a
    file that waits for its twin from a pack goes on once the twin is in place."""

    def test_copies_beat_packs_and_twins_of_pack_members_are_copied(self):
        renamed = content("small renamed", 30 * KIB)
        self.publish({"data/a.bin": renamed, "vorand.bin": b"client"}, build="1",
                     clean_dirs=["data"], packs=True)
        self.assert_up_to_date(self.run_update())
        twin = content("small twin", 12 * KIB)
        self.publish({"data/b.bin": renamed, "new/one.bin": twin, "new/two.bin": twin},
                     build="2", remove=["data/a.bin"], clean_dirs=["data"], packs=True)
        # A temporary file left for the second twin keeps it out of the pack request: it
        # waits for the first one, which comes from the pack.
        os.makedirs(os.path.join(self.game, "new"), exist_ok=True)
        with open(os.path.join(self.game, "new", "two.bin.launcher-part"), "wb") as f:
            f.write(twin[:1000])
        self.server.clear_requests()
        run = self.run_update(timeout=120)
        self.assert_up_to_date(run)
        self.assert_game_matches_source()
        self.assertIn("copied data/b.bin from data/a.bin", run.log_lines)
        self.assertIn("copied new/two.bin from new/one.bin", run.log_lines)
        self.assertEqual(self.file_requests(), [])
        self.assertEqual(len(self.server.requests("/packs/")), 1)


if __name__ == "__main__":
    unittest.main()
