"""Compressed objects of the store (files/<sha256>.z, a zlib stream of the content): a first
install fetches them where the list names one and the raw file elsewhere; a compressed object
that is missing, damaged, endless, cut off or that would expand past the listed size ends in a
correct raw download of that file only."""

import os
import re
import unittest
import zlib

import harness

TEXT = "data/text.bin"
TEXT_SIZE = 600000
RAW = "data/noise.bin"
FALLBACK = re.compile(r"^compressed data/text\.bin: (.+); downloading the raw file$")


class CompressedDownloadTest(harness.UpdateTestCase):
    def setUp(self):
        super().setUp()
        self.files = harness.sample_game(12)
        # Hexadecimal text: it halves, so a bomb fits in fewer bytes than the listed object.
        self.files[TEXT] = harness.random_content(5, TEXT_SIZE // 2).hex().encode()
        self.files[RAW] = harness.random_content(3, 70000)  # does not compress
        self.publish(self.files, compress=True)
        self.text_digest = harness.sha256_hex(self.files[TEXT])
        self.text_z = "/files/%s.z" % self.text_digest

    def listed(self):
        with open(os.path.join(self.store, "manifest.signed"), "rb") as f:
            body = f.read().split(b"\n", 1)[1]
        import json
        return {e["path"]: e for e in json.loads(body)["files"]}

    def test_first_install_fetches_the_compressed_objects_the_list_names(self):
        listed = self.listed()
        self.assertNotIn("compressed", listed[RAW])
        self.assertTrue(all("compressed" in listed[rel] for rel in self.files if rel != RAW))
        fetched_bytes = sum(e.get("compressed", e["size"]) for e in listed.values())
        self.assertLess(fetched_bytes, sum(len(d) for d in self.files.values()) * 2 // 3)

        run = self.run_update()
        self.assert_up_to_date(run)
        self.assert_game_matches_source()
        paths = sorted(r["path"] for r in self.file_requests())
        expected = sorted("/files/" + harness.sha256_hex(d) + ("" if rel == RAW else ".z")
                          for rel, d in self.files.items())
        self.assertEqual(paths, expected)
        self.assertFalse([m for m in run.log_lines if m.startswith("compressed ")], run.log_lines)
        parts = [rel for rel in harness.tree_files(self.game) if rel.endswith(".launcher-part")]
        self.assertEqual(parts, [])

    def test_a_failing_compressed_object_falls_back_to_the_raw_file_for_that_file_only(self):
        good = harness.read_file(self.store, "files/" + self.text_digest + ".z")
        damaged = bytearray(good)
        damaged[len(damaged) // 2] ^= 0x20
        # Content past the listed size, in fewer bytes than the listed object.
        bomb = zlib.compress(self.files[TEXT][:TEXT_SIZE * 4 // 5] + bytes(8 << 20), 9)
        self.assertLessEqual(len(bomb), len(good))
        too_long = "the compressed body holds more than listed"
        # name, route for the compressed object, what the fallback line says, raw range
        cases = [
            ("missing", dict(mode="status:404"), "status 404, 0 of %d bytes" % TEXT_SIZE, None),
            ("damaged", dict(body=bytes(damaged)), None, None),
            ("expands past the listed size", dict(body=bomb), too_long, None),
            ("endless", dict(mode="endless"), None, None),
            ("cut off", dict(mode="break-after:%d" % (len(good) // 2)), None, "resume"),
        ]

        def check(case):
            name, route, why, resumed = case
            site = self.new_site(name.replace(" ", "-"))
            site.server.set_route(self.text_z, **route)
            run = site.run()
            self.assert_up_to_date(run)
            self.assert_game_matches_source(site.game)
            lines = [m for m in run.log_lines if m.startswith("compressed ")]
            self.assertEqual(len(lines), 1, run.log_lines)
            said = FALLBACK.match(lines[0])
            self.assertTrue(said, lines)
            if why is not None:
                self.assertIn(why, said.group(1))
            requests = site.file_requests()
            self.assertEqual([r["path"] for r in requests].count(self.text_z), 1)
            raw = [r["range"] for r in requests if r["path"] == "/files/" + self.text_digest]
            if resumed:
                # The decoded start stays in the temporary file and the raw file goes on from it.
                self.assertEqual(len(raw), 1)
                self.assertRegex(raw[0] or "", r"^bytes=[1-9]\d*-$")
            else:
                self.assertEqual(raw, [None])
            # Every other file came compressed.
            others = [r["path"] for r in requests if not r["path"].startswith(
                "/files/" + self.text_digest)]
            self.assertEqual(len(others), len(self.files) - 1)

        harness.run_in_parallel(self, cases, check)


if __name__ == "__main__":
    unittest.main()
