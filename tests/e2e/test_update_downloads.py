"""Downloads of a whole update run against a file server that misbehaves: a partial
".launcher-part" resumed with a range request, a server that ignores ranges (its whole answer
kept), a file that is
missing on the server, bytes that do not match the list, and a transfer that breaks off."""

import os
import unittest

import harness

BIG = "data/big.bin"
BIG_SIZE = 200000
PART = 80000  # bytes of BIG already in its .launcher-part for the resume cases


class DownloadFaultsTest(harness.UpdateTestCase):
    def setUp(self):
        super().setUp()
        self.files = {
            "a.bin": b"first file",
            BIG: harness.sample_content(BIG, BIG_SIZE),
            "z.bin": b"last file",
        }
        self.publish(self.files)
        self.big_path = "/files/" + harness.sha256_hex(self.files[BIG])

    def test_download_faults(self):
        attempt = "download %s: status %%d, %%d of %d bytes, attempt %%d" % (BIG, BIG_SIZE)
        # name, bytes already in the part file, route mode and count for BIG,
        # ranges asked for BIG in order, failed-attempt log lines, exit code.
        # A part marked read-only was not left by the launcher (which never marks
        # one, and Windows would refuse to go on writing it): it is removed and the
        # whole file fetched.
        cases = [
            ("resume", PART, None, None, ["bytes=%d-" % PART], [], 0),
            ("read-only part", -PART, None, None, [None], [], 0),
            ("ignored range", PART, "ignore-range", 1, ["bytes=%d-" % PART], [], 0),
            ("wrong digest", 0, "wrong-bytes", 1, [None, None],
             [attempt % (200, BIG_SIZE, 1)], 0),
            ("broken transfer", 0, "break-after:50000", 1, [None, "bytes=50000-"],
             [attempt % (0, 50000, 1)], 0),
            ("missing on the server", 0, "status:404", None, [None, None, None],
             [attempt % (404, 0, n) for n in (1, 2, 3)], 1),
        ]

        def check(case):
            name, part, mode, count, ranges, failures, code = case
            site = self.new_site(name.replace(" ", "-"))
            if part:  # negative: marked read-only
                # With the record a kept part has beside it.
                harness.write_files(site.game,
                                    {BIG + ".launcher-part": self.files[BIG][:abs(part)],
                                     BIG + ".launcher-part.sha256":
                                         (harness.sha256_hex(self.files[BIG]) + "\n").encode()})
            if part < 0:
                os.chmod(os.path.join(site.game, BIG + ".launcher-part"), 0o444)
            if mode:
                site.server.set_route(self.big_path, mode=mode, count=count)
            run = site.run()
            self.assertEqual(run.code, code, run.log_lines)
            asked = [r["range"] for r in site.file_requests() if r["path"] == self.big_path]
            self.assertEqual(asked, ranges)
            self.assertEqual([m for m in run.log_lines if m.startswith("download " + BIG + ":")],
                             failures)
            part_file = os.path.join(site.game, "data", "big.bin.launcher-part")
            self.assertFalse(os.path.exists(part_file), "temporary file left")
            if code == 0:
                self.assertEqual(run.last_line, harness.UP_TO_DATE)
                self.assert_game_matches_source(site.game)
            else:
                self.assertEqual(run.log_lines[-2:], ["download failed: " + BIG,
                                                      "Update failed: download failed: " + BIG])
                self.assertFalse(os.path.exists(os.path.join(site.game, "data", "big.bin")))
                self.assertFalse(any(m.startswith("files updated:") for m in run.log_lines))
                # Files finished before the failure are in the cache, so they are not
                # hashed again by the next run.
                cached = harness.read_cache(site.game)
                for rel in (r[len("updated "):] for r in run.log_lines if r.startswith("updated ")):
                    self.assertEqual(cached[harness.cache_key(rel)][1],
                                     harness.sha256_hex(self.files[rel]))

        harness.run_in_parallel(self, cases, check)


if __name__ == "__main__":
    unittest.main()
