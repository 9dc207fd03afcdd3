"""Delta updates: a large file whose old copy is in the game folder is rebuilt from that copy
and the chunks it lacks, fetched with one range request per changed run; every failure ends in
a correct whole download. Stores are packed by vorand-publish; the fault server records what
the launcher asked for, nginx serves one case as a plain static server."""

import os
import re
import unittest

import harness

BIG = "data/big.bin"
SIZE = 3 << 20
KIB = 1024
MAX_CHUNK = 16 * KIB
FALLBACK = "delta %s: %%s; downloading the whole file" % BIG
DELTA_LINE = re.compile(r"^delta data/big\.bin: (.+) reused, (.+) fetched$")


def edited(old, at, removed, inserted):
    fresh = harness.random_content(at + removed + 7, inserted)
    return old[:at] + fresh + old[at + removed:]


def ranges_of(requests, path):
    """(first, last) of each range request for path; None for a request without a range."""
    found = []
    for r in requests:
        if r["path"] != path:
            continue
        m = re.match(r"^bytes=(\d+)-(\d+)$", r["range"] or "")
        found.append((int(m.group(1)), int(m.group(2))) if m else None)
    return found


class DeltaUpdateTest(harness.LauncherTestCase):
    def setUp(self):
        super().setUp()
        self.old = harness.random_content(1, SIZE)

    def make_site(self, name, new, old=True, pack_options=(), part=None):
        """A store with BIG = new (and a small file), and a game folder holding the old BIG."""
        source = self.folder(name + "-source")
        store = self.folder(name + "-store")
        harness.write_files(source, {BIG: new, "a.bin": b"small file"})
        harness.pack(source, store, build=name, **dict(pack_options))
        game = self.folder(name)
        if old:
            harness.write_files(game, {BIG: self.old})
        if part is not None:
            harness.write_files(game, {BIG + ".launcher-part": part})
        site = harness.Site(game, store)
        self.addCleanup(site.stop)
        site.store = store
        site.content_path = "/files/" + harness.sha256_hex(new)
        return site

    def assert_updated(self, site, run, new):
        self.assertEqual(run.code, 0, run.log_lines)
        self.assertEqual(run.last_line, harness.UP_TO_DATE, run.log_lines)
        self.assertEqual(harness.read_file(site.game, BIG), new)
        self.assertFalse(os.path.exists(os.path.join(site.game, "data", "big.bin.launcher-part")))

    def test_edits_are_fetched_as_ranges_of_the_changed_runs(self):
        old = self.old
        # name, new content, bytes changed (inserted or overwritten), changed runs
        cases = [
            ("edit at the start", edited(old, 0, 4 * KIB, 4 * KIB), 4 * KIB, 1),
            ("edit at the end", edited(old, SIZE - 4 * KIB, 4 * KIB, 4 * KIB), 4 * KIB, 1),
            ("insertion", edited(old, SIZE // 2, 0, 100 * KIB), 100 * KIB, 1),
            ("removal", edited(old, SIZE // 3, 64 * KIB, 0), 0, 1),
            ("grown", old + harness.random_content(9, 1 << 20), 1 << 20, 1),
            ("shrunk", old[:2 << 20], 0, 1),
            ("two edits", edited(edited(old, 100 * KIB, 4 * KIB, 4 * KIB), 2 << 20, 4 * KIB,
                                 4 * KIB), 8 * KIB, 2),
        ]

        def check(case):
            name, new, changed, runs = case
            site = self.make_site(name.replace(" ", "-"), new)
            run = site.run()
            self.assert_updated(site, run, new)
            requests = site.file_requests()
            # The index, then only ranges of the content, one per changed run.
            self.assertEqual([r["path"] for r in requests if r["path"].endswith(".chunks")],
                             [site.content_path + ".chunks"])
            asked = ranges_of(requests, site.content_path)
            self.assertNotIn(None, asked, "whole download of the content")
            self.assertLessEqual(len(asked), runs)
            fetched = sum(last - first + 1 for first, last in asked)
            self.assertLessEqual(fetched, changed + runs * 3 * MAX_CHUNK)
            updated = run.log_lines.index("updated " + BIG)
            line = DELTA_LINE.match(run.log_lines[updated + 1])
            self.assertTrue(line, run.log_lines)
            index_size = os.path.getsize(os.path.join(site.store, "files",
                                                      site.content_path[7:] + ".chunks"))
            self.assertEqual(line.group(2), harness.format_size(fetched + index_size))
            self.assertEqual(line.group(1), harness.format_size(len(new) - fetched))
            self.assertFalse(any(m.startswith("delta " + BIG) and "whole" in m
                                 for m in run.log_lines))

        harness.run_in_parallel(self, cases, check)

    def test_failures_end_in_a_whole_download(self):
        new = edited(self.old, SIZE // 2, 0, 50 * KIB)
        digest = harness.sha256_hex(new)

        def tamper_index(site):
            path = os.path.join(site.store, "files", digest + ".chunks")
            with open(path, "r+b") as f:
                f.seek(60)
                byte = f.read(1)
                f.seek(60)
                f.write(bytes([byte[0] ^ 0xFF]))

        def remove_index(site):
            os.remove(os.path.join(site.store, "files", digest + ".chunks"))

        def ignore_ranges(site):
            site.server.set_route(site.content_path, mode="ignore-range")

        def wrong_range_bytes(site):
            site.server.set_route(site.content_path, mode="wrong-bytes", count=1)

        # name, old file present, pack options, fault, reason logged (None: no delta tried),
        # content requests in order (True: a range, None: whole)
        cases = [
            ("no old file", False, {}, None, None, [None]),
            ("old list without chunks", True, {"no_chunks": True}, None, None, [None]),
            ("tampered index", True, {}, tamper_index,
             FALLBACK % "the chunk index has the wrong digest", [None]),
            ("missing index", True, {}, remove_index,
             FALLBACK % "no chunk index (status 404)", [None]),
            ("server ignoring ranges", True, {}, ignore_ranges,
             FALLBACK % "the server answered a range request with 200", [True, None]),
            ("wrong bytes in a range", True, {}, wrong_range_bytes,
             FALLBACK % "the built file has the wrong digest", [True, None]),
        ]

        def check(case):
            name, old, options, fault, reason, asked = case
            site = self.make_site(name.replace(" ", "-"), new, old=old, pack_options=options)
            if options:
                with open(os.path.join(site.store, "manifest.signed"), "rb") as f:
                    self.assertNotIn(b'"chunks"', f.read())
            if fault:
                fault(site)
            run = site.run()
            self.assert_updated(site, run, new)
            deltas = [m for m in run.log_lines if m.startswith("delta " + BIG)]
            self.assertEqual(deltas, [reason] if reason else [])
            content = ranges_of(site.file_requests(), site.content_path)
            self.assertEqual([r is not None or None for r in content], asked)

        harness.run_in_parallel(self, cases, check)

    def test_range_that_breaks_off_is_asked_again_from_where_it_stopped(self):
        new = edited(self.old, SIZE // 2, 0, 100 * KIB)
        site = self.make_site("broken", new)
        site.server.set_route(site.content_path, mode="break-after:20000", count=1)
        run = site.run()
        self.assert_updated(site, run, new)
        asked = ranges_of(site.file_requests(), site.content_path)
        self.assertEqual(len(asked), 2, asked)
        self.assertEqual(asked[1], (asked[0][0] + 20000, asked[0][1]))
        wanted = asked[0][1] - asked[0][0] + 1
        self.assertIn("delta %s: range request status 0, 20000 of %d bytes, attempt 1" % (BIG, wanted),
                      run.log_lines)
        self.assertFalse(any(m.endswith("downloading the whole file") for m in run.log_lines))
        updated = run.log_lines.index("updated " + BIG)
        self.assertTrue(DELTA_LINE.match(run.log_lines[updated + 1]), run.log_lines)

    def test_left_part_of_an_interrupted_build_is_resumed(self):
        new = edited(self.old, SIZE // 2, 0, 100 * KIB)
        # name, bytes of the new content already in the part file
        cases = [
            ("in a reused stretch", SIZE // 4),
            ("in the fetched run", SIZE // 2 + 50 * KIB),
        ]

        def check(case):
            name, kept = case
            site = self.make_site(name.replace(" ", "-"), new, part=new[:kept])
            run = site.run()
            self.assert_updated(site, run, new)
            asked = ranges_of(site.file_requests(), site.content_path)
            self.assertNotIn(None, asked)
            self.assertTrue(asked and all(first >= kept for first, _ in asked), asked)
            if kept > SIZE // 2:
                self.assertEqual(asked[0][0], kept)
            updated = run.log_lines.index("updated " + BIG)
            self.assertTrue(DELTA_LINE.match(run.log_lines[updated + 1]), run.log_lines)

        harness.run_in_parallel(self, cases, check)

    def test_killed_build_is_resumed_by_the_next_run(self):
        new = edited(self.old, SIZE // 2, 0, 300 * KIB)
        site = self.make_site("killed", new)
        part = os.path.join(site.game, "data", "big.bin.launcher-part")
        # The changed run trickles, so the launcher is still in it when it is stopped.
        site.server.set_route(site.content_path, mode="slow:60000", count=1)
        proc = harness.start_launcher(site.game)
        try:
            reached = harness.wait_for(
                lambda: os.path.exists(part) and os.path.getsize(part) > SIZE // 2 + 64 * KIB, 120)
        finally:
            proc.kill()
            proc.wait()
        self.assertTrue(reached, "the build did not get into the changed run")
        harness.wait_for(lambda: False, 1)  # let Wine's processes let go of the file
        kept = os.path.getsize(part)
        self.assertEqual(harness.read_file(site.game, BIG + ".launcher-part"), new[:kept])

        before = len(site.file_requests())
        run = site.run()
        self.assert_updated(site, run, new)
        asked = ranges_of(site.file_requests()[before:], site.content_path)
        self.assertTrue(asked, run.log_lines)
        self.assertNotIn(None, asked)
        self.assertEqual(asked[0][0], kept)
        updated = run.log_lines.index("updated " + BIG)
        self.assertTrue(DELTA_LINE.match(run.log_lines[updated + 1]), run.log_lines)

    def test_nginx_serves_a_delta_update(self):
        from nginx_fixture import NginxServer
        new = edited(self.old, SIZE // 3, 64 * KIB, 200 * KIB)
        site = self.make_site("nginx", new)
        with NginxServer(site.store) as nginx:
            harness.write_launcher_cfg(site.game, url=site.server.url, patch=nginx.url)
            run = site.run()
        self.assert_updated(site, run, new)
        updated = run.log_lines.index("updated " + BIG)
        line = DELTA_LINE.match(run.log_lines[updated + 1])
        self.assertTrue(line, run.log_lines)
        self.assertIn("MB reused", run.log_lines[updated + 1])


if __name__ == "__main__":
    unittest.main()
