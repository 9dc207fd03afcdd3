"""Update runs against what operators and players really run, nginx and the fault server side by
side: a temporary file left for another content, a server without ranges, an encoded answer, the
request headers caches heed, and a transfer that stalls."""

import os
import sys
import time
import unittest

import harness

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "servers"))
from nginx_fixture import NginxServer  # noqa: E402

BIG = "data/big.bin"
BIG_SIZE = 200000
PART = 80000
STALL_WINDOW = 15  # seconds; the launcher's minimum is 1 KiB/s over this window
ENCODING_REFUSED = "the answer has Content-Encoding gzip, and only identity is taken"
STARTED_FOR_OTHER = ("download %s: the temporary file was started for another content; deleted"
                     % BIG)


def header(request, name):
    for key, value in request["headers"].items():
        if key.lower() == name.lower():
            return value
    return None


class NetworksTest(harness.UpdateTestCase):
    def setUp(self):
        super().setUp()
        self.files = {"a.bin": b"first file", BIG: harness.sample_content(BIG, BIG_SIZE)}
        self.publish(self.files)
        self.big_path = "/files/" + harness.sha256_hex(self.files[BIG])
        self.other = harness.sample_content(BIG, BIG_SIZE, salt="build 0")

    def nginx(self, extra=""):
        server = NginxServer(self.store, access_log=True, extra=extra).start()
        self.addCleanup(server.stop)
        return server

    def test_servers_and_faults(self):
        # nginx as operators run it, and as operators get it wrong: no ranges, and an
        # encoding forced on the files.
        plain = self.nginx()
        no_ranges = self.nginx("        max_ranges 0;\n")
        forced = self.nginx("        location = %s {\n            add_header Content-Encoding "
                            "gzip;\n        }\n" % self.big_path)
        # Each case of its own server: the access log tells what each case was sent.
        nginx_servers = {"nginx": plain, "nginx, another": self.nginx(),
                         "nginx, a third": self.nginx(),
                         "nginx without ranges": no_ranges, "nginx forcing gzip": forced}

        # name, file server, the part left (None; "own" or "other" content, with its record,
        # or "unrecorded"; "complete": the whole content with its record), a route of the fault
        # server for BIG, exit code, ranges asked for BIG, log lines that must be there
        cases = [
            ("complete part, fault server", "fault", "complete", None, 0, [], []),
            ("complete part, nginx", "nginx, another", "complete", None, 0, [], []),
            ("part of another content, fault server", "fault", "other", None, 0, [None],
             [STARTED_FOR_OTHER]),
            ("part of another content, nginx", "nginx", "other", None, 0, [None],
             [STARTED_FOR_OTHER]),
            ("no ranges, fault server", "fault", "own", {"mode": "ignore-range"}, 0,
             ["bytes=%d-" % PART], []),
            # Left by a crash or an older launcher: its content is not known, it starts over.
            ("part without a record, nginx", "nginx, a third", "unrecorded", None, 0, [None], []),
            ("no ranges, nginx", "nginx without ranges", "own", None, 0, ["bytes=%d-" % PART], []),
            ("gzip once, fault server", "fault", None,
             {"headers": {"Content-Encoding": "gzip"}, "count": 1}, 0, [None, None],
             ["request %s failed: " + ENCODING_REFUSED]),
            ("gzip always, nginx", "nginx forcing gzip", None, None, 1, [None, None, None],
             ["request %s failed: " + ENCODING_REFUSED, "download failed: " + BIG]),
        ]

        def check(case):
            name, server_name, part, route, code, ranges, lines = case
            site = self.new_site(name.replace(" ", "-").replace(",", ""))
            server = nginx_servers.get(server_name)
            if server:
                harness.write_launcher_cfg(site.game, url=site.server.url, patch=server.url)
            base = server.url if server else site.server.url
            if part:
                content = self.other if part == "other" else self.files[BIG]
                kept = BIG_SIZE if part == "complete" else PART
                written = {BIG + ".launcher-part": content[:kept]}
                if part != "unrecorded":
                    written[BIG + ".launcher-part.sha256"] = (
                        harness.sha256_hex(content) + "\n").encode()
                harness.write_files(site.game, written)
            if route:
                site.server.set_route(self.big_path, **route)
            run = site.run()
            self.assertEqual(run.code, code, run.log_lines)
            for line in lines:
                wanted = line % (base + self.big_path) if "%s" in line else line
                self.assertIn(wanted, run.log_lines)
            if server:
                answers = [a for a in server.access_lines(forget=False) if a[3] == self.big_path]
                self.assertEqual([a[2] for a in answers], ranges)
                # At most one file's bytes for the file, whatever the server does with ranges.
                if code == 0:
                    self.assertLessEqual(sum(a[1] for a in answers), BIG_SIZE)
            else:
                asked = [r["range"] for r in site.file_requests() if r["path"] == self.big_path]
                self.assertEqual(asked, ranges)
            if code == 0:
                self.assertFalse(os.path.exists(
                    os.path.join(site.game, BIG + ".launcher-part.sha256")))
                self.assertEqual(run.last_line, harness.UP_TO_DATE)
                self.assert_game_matches_source(site.game)

        harness.run_in_parallel(self, cases, check)

    def test_request_headers(self):
        """The list and the status are asked for fresh from the origin; every answer is asked
        for as it is; an encoded list is refused with the encoding named."""
        run = self.run_update()
        self.assert_up_to_date(run)
        expected = {
            "/api/launcher": {"Cache-Control": "no-cache", "Pragma": "no-cache",
                              "Accept-Encoding": "identity"},
            "/manifest.signed": {"Cache-Control": "no-cache", "Pragma": "no-cache",
                                 "Accept-Encoding": "identity"},
            self.big_path: {"Cache-Control": None, "Pragma": None, "Accept-Encoding": "identity"},
        }
        for path, headers in expected.items():
            requests = self.server.requests(path)
            self.assertTrue(requests, path)
            for request in requests:
                for name, value in headers.items():
                    self.assertEqual(header(request, name), value, (path, name))

        site = self.new_site("gzipped-list")
        site.server.set_route("/manifest.signed", headers={"Content-Encoding": "gzip"})
        run = site.run()
        self.assertEqual(run.code, 1, run.log_lines)
        self.assertIn("request %s/manifest.signed failed: %s" % (site.server.url, ENCODING_REFUSED),
                      run.log_lines)
        self.assertFalse(os.path.exists(os.path.join(site.game, BIG)))

    def test_stalled_transfer_is_cut_and_resumed(self):
        # 300 bytes a second: about 4.5 KB in the window, far below 15 KiB.
        self.server.set_route(self.big_path, mode="slow:300", count=1)
        run = self.run_update()
        self.assert_up_to_date(run)
        self.assert_game_matches_source()
        stalls = [m for m in run.log_lines if " failed: stalled: " in m]
        self.assertEqual(len(stalls), 1, run.log_lines)
        self.assertIn("/files/", stalls[0])
        requests = [r for r in self.file_requests() if r["path"] == self.big_path]
        self.assertEqual(len(requests), 2)
        self.assertTrue(requests[1]["range"].startswith("bytes="), requests[1])
        # Cut once the window is over, well before the 60 s receive timeout.
        gap = requests[1]["time"] - requests[0]["time"]
        self.assertGreaterEqual(gap, STALL_WINDOW - 0.5)
        self.assertLess(gap, STALL_WINDOW + 10)


if __name__ == "__main__":
    unittest.main()
