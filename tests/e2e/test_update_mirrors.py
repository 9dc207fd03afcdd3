"""Update runs with `mirror` lines in launcher.cfg: the file list comes from the first file server
that gives a correctly signed one the game folder may use, and a file that one server cannot give
(a closed port, a 404 or 5xx, a transfer that breaks off or stalls) comes from the next. A server
whose list is older than one the folder already ran with is skipped for the run. Where several
servers answer, the faster ones take more of the files and a failing one moves down."""

import os
import unittest

import harness
from fault_server import FaultServer

GAME = {
    "data/a.bin": harness.sample_content("a", 40000),
    "data/b.bin": harness.sample_content("b", 30000),
    "c.dll": harness.sample_content("c", 5000),
}


def write_cfg(game, url, patch, mirrors):
    harness.write_launcher_cfg(game, url=url, patch=patch,
                               extra="".join("mirror=%s\n" % m for m in mirrors))


class MirrorTest(harness.LauncherTestCase):
    def setUp(self):
        super().setUp()
        self.source = self.folder("source")
        harness.write_files(self.source, GAME)
        self.store = self.folder("store")
        harness.pack(self.source, self.store, build="2", created=200)
        self.website = self.server(None)

    def server(self, store):
        server = FaultServer(store).start()
        self.addCleanup(server.stop)
        return server

    def assert_installed(self, game, run):
        self.assertEqual(run.code, 0, run.log_lines)
        self.assertEqual(run.last_line, harness.UP_TO_DATE, run.log_lines)
        for rel, data in GAME.items():
            self.assertEqual(harness.read_file(game, rel), data, rel)
        self.assertFalse([n for n in harness.tree_files(game) if n.endswith(".launcher-part")])

    def test_a_run_finishes_from_the_second_server(self):
        a_path = "/files/" + harness.sha256_hex(GAME["data/a.bin"])
        # name, how the first server fails (None: a closed port), whether its list still comes
        cases = [
            ("closed port", None),
            ("404 for one file", dict(mode="status:404")),
            ("503 for one file", dict(mode="status:503")),
            ("breaks off", dict(mode="break-after:0")),
            ("stalls", dict(mode="stall")),
        ]

        def check(case):
            name, fault = case
            game = self.folder(name.replace(" ", "-"))
            harness.install_launcher(game)
            mirror = self.server(self.store)
            if fault is None:
                first_url = "http://127.0.0.1:1"
            else:
                first = self.server(self.store)
                first.set_route(a_path, **fault)
                first_url = first.url
            write_cfg(game, self.website.url, first_url, [mirror.url])
            run = harness.run_launcher(game, timeout=600)
            self.assert_installed(game, run)
            fetched = sorted(r["path"] for r in mirror.requests("/files/"))
            if fault is None:
                self.assertIn("no correctly signed file list (manifest.signed) from %s: trying "
                              "the next file server" % first_url, run.log_lines)
                self.assertIn("game files from mirror " + mirror.url, run.log_lines)
                self.assertEqual(len(fetched), len(GAME), fetched)
                return
            # The list and the other files came from the first server; only a.bin from the mirror.
            self.assertNotIn("game files from mirror " + mirror.url, run.log_lines)
            self.assertEqual(fetched, [a_path])
            self.assertIn("download data/a.bin: trying the file server " + mirror.url,
                          run.log_lines)
            self.assertEqual(len([r for r in first.requests("/files/") if r["path"] != a_path]),
                             len(GAME) - 1)

        harness.run_in_parallel(self, cases, check)

    def test_the_faster_mirror_takes_more_files_and_a_failing_one_moves_down(self):
        # Files large enough for their answers to measure a server's rate.
        files = {"data/f%02d.bin" % i: harness.sample_content("f%d" % i, 100000)
                 for i in range(20)}
        source = self.folder("speed-source")
        harness.write_files(source, files)
        store = self.folder("speed-store")
        harness.pack(source, store, build="3", created=300)
        cases = [("answers 500", "status:500"), ("breaks off", "break-after:0"),
                 ("sends wrong bytes", "wrong-bytes")]

        def check(case):
            name, mode = case
            game = self.folder("speed-" + name.replace(" ", "-"))
            harness.install_launcher(game)
            first, fast, bad = self.server(store), self.server(store), self.server(store)
            first.set_files_mode("slow:400000")  # the list's server, at about 400 KB/s
            bad.set_files_mode(mode)
            write_cfg(game, self.website.url, first.url, [fast.url, bad.url])
            run = harness.run_launcher(game, timeout=600)
            self.assertEqual(run.code, 0, run.log_lines)
            self.assertEqual(run.last_line, harness.UP_TO_DATE, run.log_lines)
            for rel, data in files.items():
                self.assertEqual(harness.read_file(game, rel), data, rel)
            from_first, from_fast = len(first.requests("/files/")), len(fast.requests("/files/"))
            self.assertEqual(from_first + from_fast, len(files), run.log_lines)
            self.assertGreater(from_fast, 2 * from_first, run.log_lines)
            # The failing mirror was given one file to measure it, which came from another
            # server after its three attempts; it was asked nothing more.
            self.assertEqual(len(bad.requests("/files/")), 3, run.log_lines)
            self.assertTrue([l for l in run.log_lines
                             if l.startswith("download data/") and " trying the file server " in l])
            ranked = [l for l in run.log_lines if l.startswith("file servers by speed: ")]
            self.assertTrue(ranked and ranked[-1].startswith("file servers by speed: " + fast.url),
                            run.log_lines)
            shares = [l for l in run.log_lines if l.startswith("file servers: ")]
            self.assertEqual(len(shares), 1, run.log_lines)
            self.assertTrue(shares[0].startswith("file servers: %s " % fast.url), shares)
            self.assertTrue(shares[0].endswith(
                ", %s 0%% (0 files, not measured, 1 failure)" % bad.url), shares)

        harness.run_in_parallel(self, cases, check)

    def test_a_server_with_an_older_list_is_skipped(self):
        old_source = self.folder("old-source")
        harness.write_files(old_source, {"data/a.bin": b"old build", "c.dll": b"old"})
        old_store = self.folder("old-store")
        harness.pack(old_source, old_store, build="1", created=100)
        stale = self.server(old_store)
        current = self.server(self.store)
        game = self.folder("game")
        harness.install_launcher(game)
        # The folder already ran with the list created at 200.
        with open(os.path.join(game, "launcher.created"), "w") as f:
            f.write("200\n")
        write_cfg(game, self.website.url, stale.url, [current.url])
        run = harness.run_launcher(game)
        self.assert_installed(game, run)
        self.assertIn("file server %s is skipped for this run: its file list is refused" % stale.url,
                      run.log_lines)
        self.assertEqual(stale.requests("/files/"), [])
        self.assertEqual(len(current.requests("/files/")), len(GAME))

    def test_every_server_down_reads_as_today(self):
        game = self.folder("game")
        harness.install_launcher(game)
        write_cfg(game, self.website.url, "http://127.0.0.1:1", ["http://127.0.0.1:2"])
        run = harness.run_launcher(game)
        self.assertEqual(run.code, 1, run.log_lines)
        self.assertEqual(run.log_lines[-3:], [
            "no correctly signed file list (manifest.signed) from http://127.0.0.1:2: nothing is "
            "downloaded",
            "no manifest from http://127.0.0.1:1",
            "The update server can't be reached and the game isn't installed yet. Try again later.",
        ])


if __name__ == "__main__":
    unittest.main()
