"""Exit codes and last log lines of headless runs that end early: an address in launcher.cfg
that the launcher cannot use, for the website or for the file server."""

import unittest

import harness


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


if __name__ == "__main__":
    unittest.main()
