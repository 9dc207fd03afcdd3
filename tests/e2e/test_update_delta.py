"""Delta updates: a large file whose old copy is in the game folder is rebuilt from that copy
and the chunks it lacks, fetched by range, up to 50 changed runs in one request where the
server answers several ranges at once and one run a request where it does not; every failure
ends in a correct whole download, and so does a delta that would take longer than one. Stores are packed by vorand-publish; the fault server records what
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


def spans(header):
    """[(first, last), ...] of a "bytes=a-b,c-d" header; None for none or another form."""
    m = re.match(r"^bytes=(\d+-\d+(,\d+-\d+)*)$", header or "")
    if not m:
        return None
    return [tuple(int(n) for n in spec.split("-")) for spec in m.group(1).split(",")]


def ranges_of(requests, path):
    """(first, last) of each range asked for path, in order, several of one request one after
    another; None for a request without a range."""
    found = []
    for r in requests:
        if r["path"] == path:
            found.extend(spans(r["range"]) or [None])
    return found


def text_content(seed, size):
    """Deterministic text that deflate shrinks to about half, chunk by chunk, without repeats."""
    import random
    r = random.Random(seed)
    words = [b"%x" % r.getrandbits(20) for _ in range(64)] + [b"the", b"of", b"and", b"a"]
    lines = []
    total = 0
    n = 0
    while total < size:
        line = b"%d " % n + b" ".join(r.choice(words) for _ in range(12)) + b"\n"
        lines.append(line)
        total += len(line)
        n += 1
    return b"".join(lines)[:size]


def text_edits(old, count, spacing):
    """old with count edits of 2 KiB of other text, spacing bytes apart."""
    new = old
    for i in range(count):
        at = 64 * KIB + i * spacing
        new = new[:at] + text_content(100 + i, 2 * KIB) + new[at + 2 * KIB:]
    return new


def scattered_edits(old, count, spacing):
    """old with count edits of 2 KiB, spacing bytes apart."""
    new = old
    for i in range(count):
        new = edited(new, 64 * KIB + i * spacing, 2 * KIB, 2 * KIB)
    return new


class DeltaUpdateTest(harness.LauncherTestCase):
    def setUp(self):
        super().setUp()
        self.old = harness.random_content(1, SIZE)

    def make_site(self, name, new, old=True, pack_options=(), part=None, old_content=None):
        """A store with BIG = new (and a small file), and a game folder holding the old BIG."""
        source = self.folder(name + "-source")
        store = self.folder(name + "-store")
        harness.write_files(source, {BIG: new, "a.bin": b"small file"})
        harness.pack(source, store, build=name, **dict(pack_options))
        game = self.folder(name)
        if old:
            harness.write_files(game, {BIG: self.old if old_content is None else old_content})
        if part is not None:
            # With the record this launcher keeps beside a part of a large file.
            harness.write_files(game, {BIG + ".launcher-part": part,
                                       BIG + ".launcher-part.sha256":
                                           (harness.sha256_hex(new) + "\n").encode()})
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

    def test_request_of_several_ranges_that_breaks_off_goes_on_from_the_last_byte(self):
        new = scattered_edits(self.old, 4, 512 * KIB)
        probe = self.make_site("multi-probe", new)
        self.assert_updated(probe, probe.run(), new)
        ranges = [spans(r["range"]) for r in probe.file_requests()
                  if r["path"] == probe.content_path][0]

        def framing(a, b):  # the fault server's part headers, as nginx writes them
            return len("\r\n--00000000001\r\nContent-Type: application/octet-stream\r\n"
                       "Content-Range: bytes %d-%d/%d\r\n\r\n" % (a, b, len(new)))

        first_part = framing(*ranges[0]) + ranges[0][1] - ranges[0][0] + 1
        # name, body bytes before the break, the part it breaks in, content bytes of it that came
        cases = [
            ("in the first part", framing(*ranges[0]) + 1000, 0, 1000),
            ("in the second part", first_part + framing(*ranges[1]) + 700, 1, 700),
        ]

        def check(case):
            name, cut, part, into = case
            site = self.make_site(name.replace(" ", "-"), new)
            site.server.set_route(site.content_path, mode="break-after:%d" % cut, count=1)
            run = site.run()
            self.assert_updated(site, run, new)
            asked = [spans(r["range"]) for r in site.file_requests()
                     if r["path"] == site.content_path]
            self.assertEqual(asked[0], ranges)
            # The rest from the last byte that came, the copies between parts already written.
            self.assertEqual(asked[1], [(ranges[part][0] + into, ranges[part][1])] + ranges[part + 1:])
            came = sum(b - a + 1 for a, b in ranges[:part]) + into
            wanted = sum(b - a + 1 for a, b in ranges)
            self.assertIn("delta %s: range request status 0, %d of %d bytes, attempt 1"
                          % (BIG, came, wanted), run.log_lines)
            self.assertFalse(any(m.endswith("downloading the whole file") for m in run.log_lines))

        harness.run_in_parallel(self, cases, check)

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

    def test_many_runs_go_in_few_requests(self):
        from nginx_fixture import NginxServer
        new = scattered_edits(self.old, 60, 48 * KIB)
        site = self.make_site("many-runs", new)
        with NginxServer(site.store, access_log=True) as nginx:
            harness.write_launcher_cfg(site.game, url=site.server.url, patch=nginx.url)
            run = site.run()
            answers = [a for a in nginx.access_lines() if a[3] == site.content_path]
        self.assert_updated(site, run, new)
        # 60 runs (some neighbours merged), at most 50 in a request: two requests.
        self.assertEqual([a[0] for a in answers], [206, 206], answers)
        ranges = [spans(a[2]) for a in answers]
        self.assertGreater(len(ranges[0]), 1, answers)
        self.assertLessEqual(len(ranges[0]), 50)
        self.assertFalse([m for m in run.log_lines if "one range at a time" in m], run.log_lines)
        updated = run.log_lines.index("updated " + BIG)
        self.assertTrue(DELTA_LINE.match(run.log_lines[updated + 1]), run.log_lines)

    def test_server_without_several_ranges_at_once_is_asked_one_at_a_time(self):
        from nginx_fixture import NginxServer
        new = scattered_edits(self.old, 4, 512 * KIB)
        one_at_a_time = "delta %s: the server answers several ranges in one request with %s; " \
                        "asking for one range at a time"
        # name, fault server mode (None: nginx with max_ranges 1) and its count, log line
        # (a server that answers ranges whole and never says "Accept-Ranges: bytes" is sent
        # none: test_update_range_dialects.py)
        cases = [
            ("nginx max_ranges 1", None, None, one_at_a_time % (BIG, "the whole file")),
            ("several ranges once answered whole", "ignore-range", 1,
             one_at_a_time % (BIG, "the whole file")),
            ("one range", "one-range", None, one_at_a_time % (BIG, "one range")),
            ("parts out of order", "parts-swapped", None,
             "delta %s: the multipart answer is not the ranges asked for: part 1 is bytes " % BIG),
        ]

        def check(case):
            name, mode, count, line = case
            site = self.make_site(name.replace(" ", "-"), new)
            if mode:
                site.server.set_route(site.content_path, mode=mode, count=count,
                                      headers={"Accept-Ranges": "bytes"})
                run = site.run()
                asked = [r["range"] for r in site.file_requests() if r["path"] == site.content_path]
            else:
                with NginxServer(site.store, access_log=True, extra="max_ranges 1;") as nginx:
                    harness.write_launcher_cfg(site.game, url=site.server.url, patch=nginx.url)
                    run = site.run()
                    asked = [a[2] for a in nginx.access_lines() if a[3] == site.content_path]
            self.assert_updated(site, run, new)
            self.assertTrue([m for m in run.log_lines if m.startswith(line)], run.log_lines)
            # The request for several, then each run on its own.
            self.assertGreater(len(spans(asked[0])), 1, asked)
            self.assertEqual([len(spans(a)) for a in asked[1:]], [1] * (len(asked) - 1), asked)
            self.assertGreaterEqual(len(asked) - 1, 2, asked)
            self.assertFalse(any(m.endswith("downloading the whole file") for m in run.log_lines))
            updated = run.log_lines.index("updated " + BIG)
            self.assertTrue(DELTA_LINE.match(run.log_lines[updated + 1]), run.log_lines)

        harness.run_in_parallel(self, cases, check)

    def test_a_connection_remembers_a_server_that_takes_one_range_at_a_time(self):
        other = "data/other.bin"
        old_other = harness.random_content(2, SIZE)
        new = scattered_edits(self.old, 4, 512 * KIB)
        new_other = scattered_edits(old_other, 4, 512 * KIB)
        source, store, game = (self.folder("remember-" + n) for n in ("source", "store", "game"))
        harness.write_files(source, {BIG: new, other: new_other})
        harness.pack(source, store, build="remember")
        harness.write_files(game, {BIG: self.old, other: old_other})
        site = harness.Site(game, store)
        self.addCleanup(site.stop)
        # One connection: both files go over the session that learnt it.
        harness.write_launcher_cfg(game, url=site.server.url, patch=site.server.url,
                                   extra="connections=1\n")
        site.server.set_route("/files/", mode="one-range")
        run = site.run()
        self.assertEqual(run.code, 0, run.log_lines)
        self.assertEqual(harness.read_file(game, BIG), new)
        self.assertEqual(harness.read_file(game, other), new_other)
        learnt = [m for m in run.log_lines if "asking for one range at a time" in m]
        self.assertEqual(len(learnt), 1, run.log_lines)
        # The file that learnt it asked for several ranges first; the other never did.
        content = {BIG: new, other: new_other}
        learner = BIG if learnt[0].startswith("delta %s:" % BIG) else other
        later = other if learner == BIG else BIG

        def asked(path):
            wanted = "/files/" + harness.sha256_hex(content[path])
            return [spans(r["range"]) for r in site.file_requests() if r["path"] == wanted]

        self.assertGreater(len(asked(learner)[0]), 1, asked(learner))
        self.assertTrue(asked(later) and all(len(a) == 1 for a in asked(later)), asked(later))

    def test_compressed_chunks_are_fetched_in_place_of_raw_ranges(self):
        from nginx_fixture import NginxServer
        old = text_content(1, SIZE)
        new = text_edits(old, 6, 400 * KIB)
        one_at_a_time = "delta %s: the server answers several ranges in one request with the " \
                        "whole file; asking for one range at a time" % BIG
        body_bytes = {}
        # name, compressed chunks in the store, nginx's extra directives
        cases = [("compressed", True, ""), ("raw", False, ""),
                 ("compressed, one range a request", True, "max_ranges 1;")]
        for name, compress, extra in cases:
            with self.subTest(name):
                site = self.make_site("nginx-" + name.replace(" ", "-").replace(",", ""), new,
                                      old_content=old,
                                      pack_options={"compress": compress, "zchunks": compress})
                digest = harness.sha256_hex(new)
                self.assertEqual(
                    os.path.exists(os.path.join(site.store, "files", digest + ".zchunks")), compress)
                with NginxServer(site.store, access_log=True, extra=extra) as nginx:
                    harness.write_launcher_cfg(site.game, url=site.server.url, patch=nginx.url)
                    run = site.run()
                    answers = nginx.access_lines()
                self.assert_updated(site, run, new)
                lines = [m for m in run.log_lines
                         if m.startswith("delta " + BIG + ": ") and not DELTA_LINE.match(m)]
                self.assertEqual(lines, [one_at_a_time] if extra else [], run.log_lines)
                fetched = [a for a in answers if a[3].startswith(site.content_path)]
                paths = sorted(set(a[3] for a in fetched))
                suffixes = [".chunks", ".zchunks", ".zindex"] if compress else ["", ".chunks"]
                self.assertEqual(paths, [site.content_path + e for e in sorted(suffixes)], answers)
                ranged = [a for a in fetched
                          if a[3] == site.content_path + (".zchunks" if compress else "")]
                if extra:
                    # The request for several ranges is answered whole (not read), then one
                    # range a request.
                    self.assertEqual(ranged[0][0], 200, answers)
                    self.assertGreater(len(spans(ranged[0][2])), 1, answers)
                    ranged = ranged[1:]
                    self.assertTrue(all(len(spans(a[2])) == 1 for a in ranged), answers)
                self.assertTrue(ranged and all(a[0] == 206 for a in ranged), answers)
                body_bytes[name] = sum(a[1] for a in ranged)
        self.assertLess(body_bytes["compressed"], body_bytes["raw"] * 0.8, body_bytes)

    def test_compressed_path_falls_back_to_raw_ranges(self):
        old = text_content(1, SIZE)
        new = text_edits(old, 2, 1 << 20)
        digest = harness.sha256_hex(new)
        fallback = "delta %s: compressed chunks: %%s; fetching raw ranges" % BIG

        def store_file(site, ending):
            return os.path.join(site.store, "files", digest + ending)

        def corrupt_chunks(site):
            with open(store_file(site, ".zchunks"), "r+b") as f:
                data = bytearray(f.read())
                for at in range(0, len(data), 97):
                    data[at] ^= 0x55
                f.seek(0)
                f.write(data)

        def tamper_index(site):
            with open(store_file(site, ".zindex"), "ab") as f:
                f.write(b"\0")

        def remove_objects(site):
            os.remove(store_file(site, ".zindex"))
            os.remove(store_file(site, ".zchunks"))

        def refuse_ranges(site):
            # A server of ranges that answers those of this object whole.
            site.server.set_route(site.content_path + ".zchunks", mode="ignore-range",
                                  headers={"Accept-Ranges": "bytes"})

        # name, pack options, fault, lines logged (patterns; none: the compressed path is not
        # tried)
        cases = [
            ("corrupt compressed chunk", {"compress": True, "zchunks": True}, corrupt_chunks,
             [fallback % r"chunk \d+ does not restore to its \d+ bytes"]),
            ("tampered zindex", {"compress": True, "zchunks": True}, tamper_index,
             [fallback % "the index has the wrong digest"]),
            ("missing objects", {"compress": True, "zchunks": True}, remove_objects,
             [fallback % r"no index \(status 404\)"]),
            ("server ignoring ranges", {"compress": True, "zchunks": True}, refuse_ranges,
             ["delta %s: the server answers several ranges in one request with the whole file; "
              "asking for one range at a time" % BIG,
              fallback % "the server answered a range request with 200"]),
            ("store without compressed chunks", {}, None, []),
        ]

        def check(case):
            name, options, fault, reasons = case
            site = self.make_site(name.replace(" ", "-"), new, old_content=old,
                                  pack_options=options)
            if fault:
                fault(site)
            run = site.run()
            self.assert_updated(site, run, new)
            deltas = [m for m in run.log_lines if m.startswith("delta " + BIG + ": ")
                      and not DELTA_LINE.match(m)]
            self.assertEqual(len(deltas), len(reasons), run.log_lines)
            for line, reason in zip(deltas, reasons):
                self.assertRegex(line, "^" + reason.replace(".", r"\.") + "$")
            requests = site.file_requests()
            # The raw ranges of the content after the failed compressed path, never all of it.
            asked = ranges_of(requests, site.content_path)
            self.assertTrue(asked, requests)
            self.assertNotIn(None, asked)
            zindex = [r for r in requests if r["path"] == site.content_path + ".zindex"]
            self.assertEqual(len(zindex), 1 if options else 0)
            self.assertFalse(os.path.exists(os.path.join(site.game, "data",
                                                         "big.bin.zchunks.launcher-part")))

        harness.run_in_parallel(self, cases, check)

    def test_whole_download_when_it_is_faster(self):
        # The old copy keeps its first 64 KiB; the rest is new: text, and a block repeated
        # that only compresses as a whole (each chunk of it alone does not shrink). So the
        # compressed object is far smaller than what a delta would fetch, even of the
        # compressed chunks.
        text = b"".join(b"line %d of a text that compresses well\n" % i for i in range(90000))
        block = harness.random_content(5, 8 * KIB)
        tail = text[:1536 * KIB] + block * 200
        new = self.old[:64 * KIB] + tail[:SIZE - 64 * KIB]
        # (From the chunks of one stream, compressed with what came before them, the delta
        # is the cheaper: so this is the store of --zchunks.)
        site = self.make_site("whole-faster", new, pack_options={"compress": True, "zchunks": True})
        run = site.run()
        self.assert_updated(site, run, new)
        lines = [m for m in run.log_lines if m.startswith("delta " + BIG)]
        self.assertEqual(len(lines), 1, run.log_lines)
        self.assertRegex(lines[0], r"^delta data/big\.bin: a whole download is faster \(.+ to "
                                   r"fetch in (?:1 request|(?!1 )\d+ requests)\); downloading "
                                   r"the whole file$")
        content = [r for r in site.file_requests() if r["path"].startswith(site.content_path)]
        self.assertEqual([(r["path"], r["range"]) for r in content],
                         [(site.content_path + ".chunks", None), (site.content_path + ".zindex", None),
                          (site.content_path + ".z", None)])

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
