"""Exit codes and last log lines of headless runs that end early: an address in launcher.cfg
that the launcher cannot use, for the website or for the file server; and the bound on a whole
run (runlimit=) that ends a run held by a server that trickles just above the stall rule or by a
maintenance that never ends, its parts kept for the next run."""

import json
import os
import unittest

import harness

BIG = "data/big.bin"
BIG_SIZE = 400000
# The bound of the cases: long enough for a run to reach its download (a Wine start is slow).
LIMIT = 12 if harness.IS_WINE else 4
LIMIT_LINE = ("run limit: the run has gone on for %d s (runlimit), it stops; the next run "
              "resumes where it stopped" % LIMIT)
LIMIT_TEXT = "Update failed: the run took longer than its limit of %d s (runlimit)" % LIMIT


class BadAddressTest(harness.UpdateTestCase):
    def test_bad_addresses_end_the_run_with_code_1(self):
        self.publish({"a.bin": b"a"})
        good = self.server.url
        # name, url, patch, the address the run refuses
        cases = [
            ("website", "ftp://127.0.0.1/", good, "ftp://127.0.0.1/"),
            ("website without scheme", "not an address", good, "not an address"),
            ("file server", good, "gopher://127.0.0.1:1", "gopher://127.0.0.1:1"),
        ]

        def check(case):
            name, url, patch, refused = case
            site = self.new_site(name.replace(" ", "-"))
            harness.write_launcher_cfg(site.game, url=url, patch=patch)
            run = site.run()
            self.assertEqual(run.code, 1, run.log_lines)
            self.assertEqual(run.last_line, "Bad update address in launcher.cfg: " + refused)
            self.assertIn("update from " + url, run.log_lines)
            self.assertFalse(any(m.startswith("game files from") for m in run.log_lines))
            self.assertEqual(site.server.requests("/manifest.signed"), [])

        harness.run_in_parallel(self, cases, check)


class RunLimitTest(harness.UpdateTestCase):
    def setUp(self):
        super().setUp()
        self.files = {"a.bin": b"a", BIG: harness.sample_content(BIG, BIG_SIZE)}
        self.publish(self.files)
        self.big_path = "/files/" + harness.sha256_hex(self.files[BIG])

    def limited_site(self, name):
        site = self.new_site(name)
        harness.write_launcher_cfg(site.game, url=site.server.url, patch=site.server.url,
                                   extra="runlimit=%d\n" % LIMIT)
        return site

    def assert_stopped_at_the_bound(self, run):
        self.assertEqual(run.code, 1, run.log_lines)
        self.assertEqual(run.log_lines[-1], LIMIT_TEXT)
        self.assertIn(LIMIT_LINE, run.log_lines)
        self.assertGreaterEqual(run.elapsed, LIMIT)
        self.assertLess(run.elapsed, LIMIT + 30, run.log_lines)

    def trickle(self, site):
        # 4 KiB/s is above the stall rule (1 KiB/s), so only the bound ends the transfer.
        site.server.set_route(self.big_path, mode="slow:4096")
        run = site.run(timeout=LIMIT + 60)
        self.assert_stopped_at_the_bound(run)
        self.assertFalse(any("stalled" in m for m in run.log_lines), run.log_lines)
        part = harness.read_file(site.game, BIG + ".launcher-part")
        self.assertTrue(0 < len(part) < BIG_SIZE, len(part))
        self.assertEqual(part, self.files[BIG][:len(part)])
        self.assertFalse(os.path.exists(os.path.join(site.game, *BIG.split("/"))))

        # The next run, with a server that answers at speed, goes on from the part.
        site.server.clear_route(self.big_path)
        site.server.clear_requests()
        run = site.run()
        self.assert_up_to_date(run)
        self.assertEqual([r["range"] for r in site.file_requests() if r["path"] == self.big_path],
                         ["bytes=%d-" % len(part)])
        self.assert_game_matches_source(site.game)

    def endless_maintenance(self, site):
        site.server.set_route("/api/launcher", body=json.dumps(
            {"site": "http://127.0.0.1/", "maintenance": {"active": True, "end": 0}}))
        run = site.run(timeout=LIMIT + 60)
        self.assert_stopped_at_the_bound(run)
        # The wait keeps its own rules: one wait line per 30 s cycle, nothing fetched but
        # the list asked for at once with the status.
        self.assertEqual(run.log_lines.count("maintenance: waiting"), 1, run.log_lines)
        self.assertLess(run.log_lines.index("maintenance: waiting"),
                        run.log_lines.index(LIMIT_LINE))
        self.assertEqual(len(site.server.requests("/manifest.signed")), 1)
        self.assertEqual(site.file_requests(), [])

    def test_the_bound_ends_a_held_run(self):
        cases = [("trickling file server", self.trickle),
                 ("endless maintenance", self.endless_maintenance)]

        def check(case):
            name, body = case
            body(self.limited_site(name.replace(" ", "-")))

        harness.run_in_parallel(self, cases, check)


if __name__ == "__main__":
    unittest.main()
