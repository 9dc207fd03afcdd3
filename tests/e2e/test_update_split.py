"""A large file fetched in ranges over the run's connections, each written at its place of the
".launcher-part": the file checks; a server that answers a range with 200 leaves the file to one
connection; a range that breaks off is taken again from where it got to; a part a stopped run
left with holes goes on from the stretches its record names and is never put in place with a
hole in it; a compressed object much smaller than the file is fetched on one connection instead;
`connections=1` fetches it in one request; a server that takes fewer connections than the run
has (nginx's limit_conn) leaves the ranges to those it takes."""

import os
import re
import unittest
import zlib

import harness
from nginx_fixture import NginxServer

BIG = "data/big.bin"
MIB = 1 << 20
BIG_SIZE = 12 * MIB
PART = BIG + ".launcher-part"
RECORD = PART + ".ranges"
SPLIT_LINE = re.compile(r"split data/big\.bin: [0-9.]+ MB in (\d+) ranges? over (\d+) connections?, "
                        r"[0-9.]+ s(, resumed with [0-9.]+ [KM]?B in place)?$")


def closed_range(header):
    """(first, last) of "bytes=first-last", or None."""
    match = re.fullmatch(r"bytes=(\d+)-(\d+)", header or "")
    return (int(match.group(1)), int(match.group(2))) if match else None


class SplitDownloadTest(harness.UpdateTestCase):
    def setUp(self):
        super().setUp()
        self.big = harness.random_content("split", BIG_SIZE)
        self.publish({"a.bin": b"first file", BIG: self.big})
        self.big_path = "/files/" + harness.sha256_hex(self.big)

    def record(self, spans):
        head = "%s %d\n" % (harness.sha256_hex(self.big), BIG_SIZE)
        return (head + "".join("%d %d\n" % span for span in spans)).encode()

    def left_part(self, wrong=()):
        """The bytes a stopped split leaves: the file's size, zeros outside the stretches
        written; wrong: stretches of zeros the record names as written anyway."""
        written = bytearray(BIG_SIZE)
        for offset, length in ((0, MIB), (3 * MIB, 2 * MIB)):
            written[offset:offset + length] = self.big[offset:offset + length]
        for offset, length in wrong:
            written[offset:offset + length] = bytes(length)
        return bytes(written)

    def test_split_downloads(self):
        taken_again = re.compile(r"split data/big\.bin: bytes 0-\d+: status 0 .* after 300000 "
                                 r"bytes; taken again$")
        refused = ("split data/big.bin: the server answers a range with the whole file; "
                   "downloading on one connection")
        holed = ("split data/big.bin: the ranges do not make the listed content; "
                 "downloading on one connection")
        # name, files left in the game folder, route mode for the big file, launcher.cfg
        # lines, whether it goes in ranges, log lines expected (patterns), bytes that must
        # not be asked again.
        cases = [
            ("split", {}, None, "", True, [], ()),
            ("ignored range", {}, "ignore-range", "", False, [refused], ()),
            ("broken range", {}, "break-after:300000", "", True, [taken_again], ()),
            ("left with holes", {PART: self.left_part(),
                                 RECORD: self.record([(0, MIB), (3 * MIB, 2 * MIB)])},
             None, "", True, [], ((0, MIB), (3 * MIB, 2 * MIB))),
            ("left with a torn line", {PART: self.left_part(),
                                       RECORD: self.record([(0, MIB)]) + b"3145728 20"},
             None, "", True, [], ((0, MIB),)),
            ("record names a hole", {PART: self.left_part(wrong=[(3 * MIB, MIB)]),
                                     RECORD: self.record([(0, MIB), (3 * MIB, 2 * MIB)])},
             None, "", False, [holed], ()),
            ("record of another content", {PART: self.left_part(),
                                           RECORD: b"0" * 64 + b" 12582912\n0 1048576\n"},
             None, "", False, [], ()),
            ("one connection", {}, None, "connections=1\n", False, [], ()),
        ]

        def check(case):
            name, left, mode, cfg, in_ranges, expected, kept = case
            site = self.new_site(name.replace(" ", "-"))
            harness.write_files(site.game, left)
            if cfg:
                harness.write_launcher_cfg(site.game, url=site.server.url, patch=site.server.url,
                                           extra=cfg)
            if mode:
                site.server.set_route(self.big_path, mode=mode, count=1)
            run = site.run()
            self.assertEqual(run.code, 0, run.log_lines)
            self.assertEqual(run.last_line, harness.UP_TO_DATE)
            self.assert_game_matches_source(site.game)
            for rel in (PART, RECORD, PART + ".sha256"):
                self.assertFalse(os.path.exists(os.path.join(site.game, rel)), rel)
            splits = [m for m in run.log_lines if m.startswith("split ")]
            for pattern in expected:
                matcher = pattern if hasattr(pattern, "fullmatch") else re.compile(re.escape(pattern))
                self.assertTrue(any(matcher.fullmatch(m) for m in splits), (pattern, splits))
            asked = [r["range"] for r in site.file_requests() if r["path"] == self.big_path]
            placed = [m for m in splits if SPLIT_LINE.fullmatch(m)]
            if not in_ranges:
                self.assertEqual(placed, [], splits)
                self.assertIn(None, asked)  # the whole file, in one request
                return
            self.assertEqual(len(placed), 1, splits)
            ranges, connections = map(int, SPLIT_LINE.fullmatch(placed[0]).groups()[:2])
            self.assertGreater(connections, 1)
            spans = sorted(closed_range(header) for header in asked)
            self.assertNotIn(None, spans, asked)
            self.assertEqual(len(spans), ranges, asked)
            # The answered ranges cover what was not left, once each (a range broken off
            # is asked again from where it got to).
            covered = sorted(kept and [(o, o + n - 1) for o, n in kept] or []) + spans
            covered.sort()
            at = 0
            for first, last in covered:
                if first > at and mode and mode.startswith("break-after"):
                    self.fail("gap before %d: %s" % (first, asked))
                self.assertLessEqual(first, at, asked)
                at = max(at, last + 1)
            self.assertEqual(at, BIG_SIZE)
            for offset, length in kept:
                self.assertFalse(any(first < offset + length and last >= offset
                                     for first, last in spans), (offset, asked))

        harness.run_in_parallel(self, cases, check)

    def test_a_left_part_its_record_names_whole_is_hashed_and_placed_without_a_request(self):
        site = self.new_site("whole-record")
        harness.write_files(site.game, {PART: self.big, RECORD: self.record([(0, BIG_SIZE)])})
        run = site.run()
        self.assertEqual(run.code, 0, run.log_lines)
        self.assertEqual(harness.read_file(site.game, BIG), self.big)
        self.assertEqual([r for r in site.file_requests() if r["path"] == self.big_path], [])
        self.assertIn("split data/big.bin: 12.0 MB in 0 ranges over 0 connections", "\n".join(
            run.log_lines))
        self.assertFalse(os.path.exists(os.path.join(site.game, RECORD)))

    def test_compressed_object_against_ranges(self):
        """A compressed object a tenth of the file's size beats the raw file in ranges; one
        that saves little does not, and is never asked for."""
        text = (b"a line of a log file that repeats itself, " * 40)[:1000] + b"\n"
        small = (text * (BIG_SIZE // len(text) + 1))[:BIG_SIZE]
        half = harness.random_content("half", BIG_SIZE // 2) + bytes(BIG_SIZE // 2)
        self.assertLess(len(zlib.compress(small)), BIG_SIZE // 10)
        cases = [("compresses well", small, ".z", False), ("compresses by half", half, "", True)]

        def check(case):
            name, content, asked_suffix, in_ranges = case
            source = self.folder("source-" + name.replace(" ", "-"))
            store = self.folder("store-" + name.replace(" ", "-"))
            harness.write_files(source, {BIG: content})
            harness.pack(source, store, compress=True)
            site = harness.Site(self.folder(name.replace(" ", "-")), store)
            self.addCleanup(site.stop)
            run = site.run()
            self.assertEqual(run.code, 0, run.log_lines)
            self.assertEqual(harness.read_file(site.game, BIG), content)
            digest = harness.sha256_hex(content)
            paths = [r["path"] for r in site.file_requests() if r["path"].startswith("/files/" + digest)]
            self.assertEqual(set(paths), {"/files/" + digest + asked_suffix}, paths)
            placed = [m for m in run.log_lines if SPLIT_LINE.fullmatch(m)]
            self.assertEqual(len(placed), 1 if in_ranges else 0, run.log_lines)

        harness.run_in_parallel(self, cases, check)


class ConnectionLimitedNginx(NginxServer):
    """nginx that answers 503 to a request beyond `limit` at once from one address."""

    def __init__(self, root_dir, limit, extra=""):
        super().__init__(root_dir, access_log=True, extra="        limit_conn addr %d;\n%s"
                         % (limit, extra))

    def _config(self):
        return super()._config().replace(
            "http {\n", "http {\n    limit_conn_zone $binary_remote_addr zone=addr:1m;\n", 1)


class SplitConnectionLimitTest(harness.LauncherTestCase):
    def test_connections_the_server_turns_away_leave_the_ranges_to_the_others(self):
        source, store, game = self.folder("source"), self.folder("store"), self.folder("game")
        big = harness.random_content("limited", 8 * MIB)  # 6 ranges of 1.33 MiB
        harness.write_files(source, {BIG: big})
        harness.pack(source, store)
        # Each answer 1 MiB/s after its first MiB: a range lasts a third of a second, long
        # enough for the other connections' first requests to meet it.
        with ConnectionLimitedNginx(store, 2, "        limit_rate 1m;\n") as nginx:
            harness.install_launcher(game)
            harness.write_launcher_cfg(game, url=nginx.url + "/none", patch=nginx.url)
            run = harness.run_launcher(game)
            answers = [status for status, _, _, uri in nginx.access_lines()
                       if uri == "/files/" + harness.sha256_hex(big)]
        self.assertEqual(run.code, 0, run.log_lines)
        self.assertEqual(harness.read_file(game, BIG), big)
        splits = [m for m in run.log_lines if m.startswith("split ")]
        turned_away = [m for m in splits if re.fullmatch(
            r"split data/big\.bin: bytes \d+-\d+: status 503 on a further connection; it takes "
            r"no more of the file's ranges", m)]
        self.assertTrue(turned_away, splits)
        self.assertIn(503, answers)
        placed = [m for m in splits if SPLIT_LINE.fullmatch(m)]
        self.assertEqual(len(placed), 1, splits)
        self.assertGreaterEqual(int(SPLIT_LINE.fullmatch(placed[0]).group(2)), 2)
        self.assertEqual(len(splits), len(turned_away) + 1, splits)  # no other failure


if __name__ == "__main__":
    unittest.main()
