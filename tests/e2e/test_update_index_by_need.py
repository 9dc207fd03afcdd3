"""A chunk index fetched by need: for a large file the store keeps a top level of its chunk index
(files/<sha256>.ctop, named by the list's "chunktop"); the launcher fetches it, forms its old
copy's chunks into the same groups and asks only for the ranges of files/<sha256>.chunks that
hold the groups it lacks. Anything wrong falls back to the whole index and then to the whole
file. Both ways compatible: today's launcher (PREVIOUS_COMMIT) with a store that has top levels,
this launcher with a store of today's publisher. The publisher checks and prunes top levels."""

import json
import os
import re
import shutil
import subprocess
import unittest

import harness
from test_store_compat import PREVIOUS_COMMIT, old_build
from test_update_delta import edited, ranges_of, spans, text_content, text_edits

BIG = "data/big.bin"
KIB = 1024
MIB = 1 << 20
SIZE = 40 * MIB
# A run's rate limit that makes the bytes of this file's index (about 36 KB) cost more than a
# round trip (40 ms until the connection has seen its own).
SLOW_LINK = "maxrate=500\n"
BY_NEED = re.compile(r"^delta data/big\.bin: chunk index by need: (\d+) of (\d+) groups, "
                     r"(.+) of (.+)$")
WHOLE_INDEX = "delta %s: chunk index by need: %%s; fetching it whole" % BIG
DELTA_LINE = re.compile(r"^delta data/big\.bin: (.+) reused, (.+) fetched$")


def scattered(old, count):
    new = old
    for i in range(count):
        new = edited(new, 512 * KIB + i * (SIZE // (count + 1)), 2 * KIB, 2 * KIB)
    return new


def listed(store, path):
    with open(os.path.join(store, "manifest.signed"), "rb") as f:
        body = json.loads(f.read().split(b"\n", 1)[1])
    return next(e for e in body["files"] if e["path"] == path)


class IndexByNeedTest(harness.LauncherTestCase):
    @classmethod
    def setUpClass(cls):
        cls.old = harness.random_content(1, SIZE)

    def make_site(self, name, new, old_content=None, publisher=None, cfg=SLOW_LINK,
                  compress=False):
        source = self.folder(name + "-source")
        store = self.folder(name + "-store")
        harness.write_files(source, {BIG: new, "a.bin": b"small file"})
        if publisher:
            subprocess.run([publisher, "pack", "--game", source, "--store", store, "--key",
                            harness.DEV_KEY_FILE, "--build", name, "--no-compress"],
                           check=True, capture_output=True)
        else:
            # A compressed store keeps the compressed chunks (.zchunks), whose stored lengths
            # come by need too.
            harness.pack(source, store, build=name, compress=compress, zchunks=compress)
        game = self.folder(name)
        harness.write_files(game, {BIG: self.old if old_content is None else old_content})
        site = harness.Site(game, store)
        self.addCleanup(site.stop)
        harness.write_launcher_cfg(game, url=site.server.url, patch=site.server.url, extra=cfg)
        site.store = store
        site.digest = harness.sha256_hex(new)
        site.content_path = "/files/" + site.digest
        site.index_size = os.path.getsize(os.path.join(store, "files", site.digest + ".chunks"))
        return site

    def assert_updated(self, site, run, new):
        self.assertEqual(run.code, 0, run.log_lines)
        self.assertEqual(run.last_line, harness.UP_TO_DATE, run.log_lines)
        self.assertEqual(harness.read_file(site.game, BIG), new)

    def index_requests(self, site):
        return [r for r in site.file_requests()
                if r["path"] in (site.content_path + ".chunks", site.content_path + ".ctop")]

    def test_only_the_groups_the_old_copy_lacks_are_fetched(self):
        old = self.old
        # name, new content, groups that may differ at most
        cases = [
            ("scattered edits", scattered(old, 6), 6 * 3),
            ("insert", edited(old, SIZE // 2, 0, MIB), 3 + MIB // (16 * KIB)),
            ("cut", edited(old, SIZE // 3, 64 * KIB, 0), 3),
            ("same chunks", old[:SIZE - 3 * MIB] + b"tail", 2),
        ]

        def check(case):
            name, new, most_groups = case
            site = self.make_site(name.replace(" ", "-"), new)
            self.assertIn("chunktop", listed(site.store, BIG))
            run = site.run()
            self.assert_updated(site, run, new)
            lines = [m for m in run.log_lines if m.startswith("delta " + BIG + ": chunk index")]
            self.assertEqual(len(lines), 1, run.log_lines)
            found = BY_NEED.match(lines[0])
            self.assertTrue(found, lines)
            missing, groups = int(found.group(1)), int(found.group(2))
            self.assertLessEqual(missing, most_groups)
            self.assertGreater(groups, 100)
            self.assertEqual(found.group(4), harness.format_size(site.index_size))
            # The top level whole, then ranges of the index only, in one request.
            asked = self.index_requests(site)
            self.assertEqual(asked[0]["path"], site.content_path + ".ctop")
            self.assertIsNone(asked[0]["range"])
            rest = asked[1:]
            self.assertLessEqual(len(rest), 1, asked)
            index_bytes = sum(b - a + 1 for r in rest for a, b in spans(r["range"]))
            self.assertEqual(found.group(3), harness.format_size(index_bytes))
            self.assertLess(index_bytes, site.index_size // 8)
            # The delta's count: the top level, the index's ranges, the content's ranges.
            top_size = os.path.getsize(os.path.join(site.store, "files", site.digest + ".ctop"))
            content = sum(b - a + 1 for a, b in ranges_of(site.file_requests(), site.content_path))
            updated = run.log_lines.index("updated " + BIG)
            line = DELTA_LINE.match(run.log_lines[updated + 1])
            self.assertTrue(line, run.log_lines)
            self.assertEqual(line.group(2), harness.format_size(top_size + index_bytes + content))

        harness.run_in_parallel(self, cases, check)

    def test_anything_wrong_falls_back_to_the_whole_index(self):
        new = scattered(self.old, 4)
        digest = harness.sha256_hex(new)

        def path(site, ending):
            return os.path.join(site.store, "files", digest + ending)

        def flip(ending, at):
            def damage(site):
                with open(path(site, ending), "r+b") as f:
                    size = f.seek(0, 2)
                    f.seek(at(size))
                    byte = f.read(1)
                    f.seek(at(size))
                    f.write(bytes([byte[0] ^ 0x5A]))
            return damage

        def flip_records(site):
            # Every record of the index after its header: each group fetched is wrong.
            with open(path(site, ".chunks"), "r+b") as f:
                data = bytearray(f.read())
                for i in range(48, len(data), 97):
                    data[i] ^= 0x5A
                f.seek(0)
                f.write(bytes(data))

        def route(mode):
            return lambda site: site.server.set_route(site.content_path + ".chunks", mode=mode,
                                                      count=1)

        whole_file = "delta %s: the chunk index has the wrong digest; downloading the whole file"
        # name, damage, the lines logged for the file, whether the whole index is asked for
        cases = [
            ("no top level", lambda site: os.remove(path(site, ".ctop")),
             [WHOLE_INDEX % "no top level (status 404)"], True),
            ("top level damaged", flip(".ctop", lambda n: n // 2),
             [WHOLE_INDEX % "the top level has the wrong digest"], True),
            ("ranges ignored", route("ignore-range"),
             [WHOLE_INDEX % "the server does not answer its ranges"], True),
            ("one range for several", route("one-range"),
             [WHOLE_INDEX % "the server does not answer its ranges"], True),
            ("groups damaged", flip_records, None, True),
        ]

        def check(case):
            name, damage, lines, whole = case
            site = self.make_site(name.replace(" ", "-"), new)
            damage(site)
            run = site.run()
            self.assert_updated(site, run, new)
            logged = [m for m in run.log_lines if m.startswith("delta " + BIG + ": ")
                      and not DELTA_LINE.match(m)]
            if lines is None:
                self.assertEqual(len(logged), 2, logged)
                self.assertRegex(logged[0], r"^delta data/big\.bin: chunk index by need: group \d+ "
                                            r"has the wrong digest; fetching it whole$")
                self.assertEqual(logged[1], whole_file % BIG)
            else:
                self.assertEqual(logged, lines)
                updated = run.log_lines.index("updated " + BIG)
                self.assertTrue(DELTA_LINE.match(run.log_lines[updated + 1]), run.log_lines)
            self.assertEqual([r["range"] for r in self.index_requests(site)
                              if r["path"].endswith(".chunks")][-1] is None, whole)

        harness.run_in_parallel(self, cases, check)

    def test_stored_lengths_of_compressed_chunks_by_need(self):
        old = text_content(1, SIZE)
        new = text_edits(old, 5, SIZE // 6)
        stored_line = re.compile(r"^delta data/big\.bin: stored lengths by need: (\d+) of (\d+) "
                                 r"groups, (.+) of (.+)$")
        # name, fault, the stored lengths' lines
        cases = [
            ("by need", None, None),
            ("ranges ignored", "ignore-range",
             ["delta %s: stored lengths by need: the server does not answer its ranges; "
              "fetching them whole" % BIG]),
        ]

        def check(case):
            name, mode, lines = case
            site = self.make_site("stored-" + name.replace(" ", "-"), new, old_content=old,
                                  compress=True)
            self.assertIn("zchunks", listed(site.store, BIG))
            zindex = site.content_path + ".zindex"
            if mode:
                site.server.set_route(zindex, mode=mode, count=1)
            run = site.run()
            self.assert_updated(site, run, new)
            self.assertTrue([m for m in run.log_lines if BY_NEED.match(m)], run.log_lines)
            logged = [m for m in run.log_lines if "stored lengths" in m]
            asked = [r["range"] for r in site.file_requests() if r["path"] == zindex]
            if lines:
                self.assertEqual(logged, lines)
                self.assertEqual(asked[-1], None)
            else:
                self.assertEqual(len(logged), 1, run.log_lines)
                found = stored_line.match(logged[0])
                self.assertTrue(found, logged)
                self.assertLessEqual(int(found.group(1)), 5 * 3 * 2)
                self.assertEqual(found.group(4), harness.format_size(
                    os.path.getsize(os.path.join(site.store, "files", site.digest + ".zindex"))))
                self.assertEqual(len(asked), 1, asked)
                self.assertLess(sum(b - a + 1 for a, b in spans(asked[0])),
                                os.path.getsize(os.path.join(site.store, "files",
                                                             site.digest + ".zindex")) // 8)
            # The content came as compressed chunks, not raw ranges or whole.
            self.assertFalse(ranges_of(site.file_requests(), site.content_path))
            self.assertTrue(ranges_of(site.file_requests(), site.content_path + ".zchunks"))
            self.assertFalse([m for m in run.log_lines if "fetching raw ranges" in m])

        harness.run_in_parallel(self, cases, check)

    def test_a_small_file_keeps_the_whole_index(self):
        small = harness.random_content(3, 3 * MIB)
        new = edited(small, MIB, 4 * KIB, 4 * KIB)
        site = self.make_site("small", new, old_content=small)
        self.assertNotIn("chunktop", listed(site.store, BIG))
        self.assertFalse(os.path.exists(os.path.join(site.store, "files", site.digest + ".ctop")))
        run = site.run()
        self.assert_updated(site, run, new)
        self.assertEqual([(r["path"], r["range"]) for r in self.index_requests(site)],
                         [(site.content_path + ".chunks", None)])


class IndexByNeedCompatibilityTest(harness.LauncherTestCase):
    @classmethod
    def setUpClass(cls):
        cls.old_launcher, cls.old_publisher = old_build(PREVIOUS_COMMIT)
        cls.old = harness.random_content(1, SIZE)

    make_site = IndexByNeedTest.make_site
    assert_updated = IndexByNeedTest.assert_updated
    index_requests = IndexByNeedTest.index_requests

    def test_todays_launcher_takes_the_whole_index_of_a_new_store(self):
        old = text_content(1, SIZE)
        new = text_edits(old, 4, SIZE // 5)
        site = self.make_site("old-launcher", new, old_content=old, compress=True)
        self.assertIn("chunktop", listed(site.store, BIG))
        self.assertIn("zchunks", listed(site.store, BIG))
        shutil.copy2(self.old_launcher, os.path.join(site.game, harness.LAUNCHER_NAME))
        run = site.run()
        self.assert_updated(site, run, new)
        self.assertTrue([m for m in run.log_lines if DELTA_LINE.match(m)], run.log_lines)
        self.assertEqual([(r["path"], r["range"]) for r in self.index_requests(site)],
                         [(site.content_path + ".chunks", None)])

    def test_this_launcher_with_a_store_without_top_levels(self):
        new = scattered(self.old, 4)
        site = self.make_site("old-store", new, publisher=self.old_publisher)
        self.assertNotIn("chunktop", listed(site.store, BIG))
        run = site.run()
        self.assert_updated(site, run, new)
        self.assertFalse([m for m in run.log_lines if "chunk index by need" in m], run.log_lines)
        self.assertTrue([m for m in run.log_lines if DELTA_LINE.match(m)], run.log_lines)
        self.assertEqual([(r["path"], r["range"]) for r in self.index_requests(site)],
                         [(site.content_path + ".chunks", None)])


class ChunkTopPublishTest(harness.LauncherTestCase):
    def run_tool(self, *args):
        return subprocess.run([harness.publish_binary()] + list(args), capture_output=True,
                              text=True, timeout=600)

    def test_verify_checks_and_prune_removes_top_levels(self):
        source, store = self.folder("source"), self.folder("store")
        key = os.path.join(self.folder("keys"), "publish.key")
        done = self.run_tool("keygen", "--out", key)
        self.assertEqual(done.returncode, 0, done.stderr)
        public = done.stdout.strip()
        first = harness.random_content(5, 8 * MIB)
        harness.write_files(source, {BIG: first})
        harness.pack(source, store, build="1", key_file=key)
        files = os.path.join(store, "files")
        digest = harness.sha256_hex(first)
        top = os.path.join(files, digest + ".ctop")
        self.assertTrue(os.path.exists(top))
        with open(top, "rb") as f:
            self.assertEqual(harness.sha256_hex(f.read()), listed(store, BIG)["chunktop"])

        def verify():
            done = self.run_tool("verify", "--store", store, "--public-key", public)
            return done.returncode, done.stdout + done.stderr

        self.assertEqual(verify()[0], 0, verify()[1])
        with open(top, "rb") as f:
            good = f.read()
        # name, the top level's bytes
        cases = [
            ("damaged", good[:100] + bytes([good[100] ^ 1]) + good[101:]),
            ("missing", None),
        ]
        for name, data in cases:
            with self.subTest(name):
                if data is None:
                    os.remove(top)
                else:
                    with open(top, "wb") as f:
                        f.write(data)
                code, out = verify()
                self.assertEqual(code, 1, out)
                self.assertIn("files/" + digest + ".ctop: ", out)
        # A pack again writes it back; prune removes it with its content.
        harness.pack(source, store, build="2", key_file=key)
        self.assertEqual(verify()[0], 0)
        harness.write_files(source, {BIG: harness.random_content(6, 8 * MIB)})
        harness.pack(source, store, build="3", key_file=key)
        done = self.run_tool("prune", "--store", store, "--public-key", public)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertFalse([n for n in os.listdir(files) if n.startswith(digest)])
        self.assertEqual(verify()[0], 0)


if __name__ == "__main__":
    unittest.main()
