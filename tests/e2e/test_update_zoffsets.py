"""A delta's chunks as byte ranges of the compressed object: where the list names a content's
chunk offsets (files/<sha256>.zoffsets), the launcher fetches the missing chunks from its .z and
inflates each run primed with the content before it, fewer bytes than the chunks compressed one
by one; each fault ends in the raw ranges, with its line. Both ways compatible with the launcher
and the publisher of the commit before the offsets."""

import os
import shutil
import subprocess
import unittest

import harness
from test_store_compat import PREVIOUS_COMMIT, old_build
from test_update_delta import BIG, DELTA_LINE, ranges_of, text_content, text_edits

SIZE = 3 << 20
FALLBACK = "delta %s: ranges of the compressed file: %%s; trying the other ways" % BIG


class DeltaSites(harness.LauncherTestCase):
    def make_site(self, name, new, old, zchunks=False, publisher=None):
        source = self.folder(name + "-source")
        store = self.folder(name + "-store")
        harness.write_files(source, {BIG: new, "a.bin": b"small file"})
        if publisher:
            subprocess.run([publisher, "pack", "--game", source, "--store", store, "--key",
                            harness.DEV_KEY_FILE, "--build", name], check=True,
                           capture_output=True)
        else:
            harness.pack(source, store, build=name, compress=True, zchunks=zchunks)
        game = self.folder(name)
        harness.write_files(game, {BIG: old})
        site = harness.Site(game, store)
        self.addCleanup(site.stop)
        site.store = store
        site.content_path = "/files/" + harness.sha256_hex(new)
        return site

    def assert_updated(self, site, run, new):
        self.assertEqual(run.code, 0, run.log_lines)
        self.assertEqual(run.last_line, harness.UP_TO_DATE, run.log_lines)
        self.assertEqual(harness.read_file(site.game, BIG), new)
        left = [n for n in os.listdir(os.path.join(site.game, "data")) if n.endswith("-part")]
        self.assertEqual(left, [])

    def delta_lines(self, run):
        return [m for m in run.log_lines if m.startswith("delta " + BIG + ": ")]


class CompressedRangesTest(DeltaSites):
    def test_the_missing_chunks_come_from_ranges_of_the_compressed_file(self):
        old = text_content(1, SIZE)
        new = text_edits(old, 6, 300 << 10)
        fetched = {}
        for name, zchunks in (("offsets", False), ("zchunks", True)):
            with self.subTest(name):
                site = self.make_site(name, new, old, zchunks=zchunks)
                run = site.run()
                self.assert_updated(site, run, new)
                lines = self.delta_lines(run)
                self.assertEqual(len(lines), 1, run.log_lines)
                self.assertRegex(lines[0], DELTA_LINE)
                requests = [r for r in site.file_requests()
                            if r["path"].startswith(site.content_path)]
                ranged = ".z" if not zchunks else ".zchunks"
                beside = ".zoffsets" if not zchunks else ".zindex"
                self.assertEqual(sorted(set(r["path"] for r in requests)),
                                 sorted(site.content_path + e for e in (".chunks", beside, ranged)),
                                 requests)
                asked = ranges_of(requests, site.content_path + ranged)
                self.assertTrue(asked and None not in asked, requests)
                fetched[name] = sum(last - first + 1 for first, last in asked)
        # With what came before them as context the same chunks take fewer bytes.
        self.assertLess(fetched["offsets"], fetched["zchunks"] * 0.9, fetched)

    def test_each_fault_ends_in_the_raw_ranges(self):
        old = text_content(1, SIZE)
        new = text_edits(old, 2, 1 << 20)
        digest = harness.sha256_hex(new)

        def store_file(site, ending):
            return os.path.join(site.store, "files", digest + ending)

        def corrupt_object(site):
            with open(store_file(site, ".z"), "r+b") as f:
                data = bytearray(f.read())
                for at in range(2, len(data) - 4, 89):
                    data[at] ^= 0x55
                f.seek(0)
                f.write(data)

        def tamper_offsets(site):
            with open(store_file(site, ".zoffsets"), "ab") as f:
                f.write(b"\0")

        def remove_offsets(site):
            os.remove(store_file(site, ".zoffsets"))

        def refuse_ranges(site):
            site.server.set_route(site.content_path + ".z", mode="ignore-range")

        # name, fault, lines logged before the delta's own (patterns)
        cases = [
            ("a chunk that does not restore", corrupt_object,
             [FALLBACK % r"chunk \d+ does not restore to its \d+ bytes"]),
            ("offsets with another digest", tamper_offsets,
             [FALLBACK % "the chunk offsets have the wrong digest"]),
            ("offsets missing", remove_offsets, [FALLBACK % r"no chunk offsets \(status 404\)"]),
            ("a server ignoring ranges", refuse_ranges,
             [FALLBACK % "the server answered a range request with 200"]),
        ]

        def check(case):
            name, fault, reasons = case
            site = self.make_site(name.replace(" ", "-"), new, old)
            fault(site)
            run = site.run()
            self.assert_updated(site, run, new)
            lines = [m for m in self.delta_lines(run) if not DELTA_LINE.match(m)]
            self.assertEqual(len(lines), len(reasons), run.log_lines)
            for line, reason in zip(lines, reasons):
                self.assertRegex(line, "^" + reason.replace(".", r"\.") + "$")
            self.assertTrue([m for m in self.delta_lines(run) if DELTA_LINE.match(m)],
                            run.log_lines)
            requests = site.file_requests()
            asked = ranges_of(requests, site.content_path)
            self.assertTrue(asked, requests)
            self.assertNotIn(None, asked)

        harness.run_in_parallel(self, cases, check)


class CompressedRangesCompatibilityTest(DeltaSites):
    @classmethod
    def setUpClass(cls):
        cls.old_launcher, cls.old_publisher = old_build(PREVIOUS_COMMIT)

    def test_the_previous_launcher_takes_raw_ranges_from_a_store_with_offsets(self):
        old = text_content(1, SIZE)
        new = text_edits(old, 6, 300 << 10)
        site = self.make_site("previous-launcher", new, old)
        shutil.copy2(self.old_launcher, os.path.join(site.game, harness.LAUNCHER_NAME))
        run = site.run()
        self.assert_updated(site, run, new)
        self.assertTrue([m for m in self.delta_lines(run) if DELTA_LINE.match(m)], run.log_lines)
        paths = set(r["path"] for r in site.file_requests())
        self.assertNotIn(site.content_path + ".zoffsets", paths)
        self.assertNotIn(site.content_path + ".z", paths)
        asked = ranges_of(site.file_requests(), site.content_path)
        self.assertTrue(asked and None not in asked, site.file_requests())
        # A first install by that launcher takes the .z with its sync points whole, as any
        # zlib stream.
        fresh = self.folder("previous-fresh")
        first = harness.Site(fresh, site.store)
        self.addCleanup(first.stop)
        shutil.copy2(self.old_launcher, os.path.join(fresh, harness.LAUNCHER_NAME))
        run = first.run()
        self.assertEqual(run.code, 0, run.log_lines)
        self.assertEqual(harness.read_file(fresh, BIG), new)
        self.assertIn(site.content_path + ".z", [r["path"] for r in first.file_requests()])

    def test_this_launcher_takes_compressed_chunks_from_a_store_of_the_previous_publisher(self):
        old = text_content(1, SIZE)
        new = text_edits(old, 6, 300 << 10)
        site = self.make_site("previous-publisher", new, old, publisher=self.old_publisher)
        self.assertFalse([n for n in os.listdir(os.path.join(site.store, "files"))
                          if n.endswith(".zoffsets")])
        run = site.run()
        self.assert_updated(site, run, new)
        self.assertEqual([m for m in self.delta_lines(run) if not DELTA_LINE.match(m)], [],
                         run.log_lines)
        paths = set(r["path"] for r in site.file_requests())
        self.assertIn(site.content_path + ".zchunks", paths)
        self.assertNotIn(site.content_path + ".zoffsets", paths)
        # The publisher of this build packs that store again: the .z is made again with its
        # offsets, and this launcher's next delta takes ranges of it.
        source = self.folder("previous-publisher-source")
        newer = text_edits(new, 3, 500 << 10)
        harness.write_files(source, {BIG: newer})
        harness.pack(source, site.store, build="again", compress=True)
        site.server.clear_requests()
        run = site.run()
        self.assert_updated(site, run, newer)
        paths = set(r["path"] for r in site.file_requests())
        self.assertIn("/files/" + harness.sha256_hex(newer) + ".zoffsets", paths)


if __name__ == "__main__":
    unittest.main()
