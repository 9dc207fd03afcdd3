"""Object storage as the file server: a store uploaded with the aws command line, as the operator
does, to a real S3-compatible server (s3rver) on 127.0.0.1, with the list uncached and the
contents immutable; the launcher installs from the bucket and updates large files by delta.
s3rver answers a request for several ranges with one range (from the first start to the end),
S3 with the whole object (the fixture has s3rver answer so too on demand): either way the
launcher asks once, then one range a request."""

import json
import os
import sys
import urllib.request

import harness
import s3_fixture

BUCKET = "vorand"
DOCS = os.path.join(harness.SOURCE_DIR, "docs", "servers")
UPLOAD = os.path.join(DOCS, "s3-upload.sh")
POLICY = os.path.join(DOCS, "s3-bucket-policy.json")
IMMUTABLE = "public, max-age=31536000, immutable"
SWITCH = ("delta %s: the server answers several ranges in one request with %s; "
          "asking for one range at a time")
# How a request for several ranges is answered: s3rver's own way, and S3's.
ANSWERS = {"one range": False, "the whole file": True}
CASES = ((1, "one range"), (6, "one range"), (1, "the whole file"))
BIG = ("data/big.bin", "data/maps/big2.bin")


def upload(s3, store, bucket=BUCKET):
    """The store into the bucket by the operator's upload script."""
    s3.run(["sh", UPLOAD, store, bucket, "--endpoint-url", s3.url])


def changed(data, offsets, salt):
    """data with 2 KiB replaced at each offset."""
    out = bytearray(data)
    for i, offset in enumerate(offsets):
        out[offset:offset + 2048] = harness.random_content("%s-%d" % (salt, i), 2048)
    return bytes(out)


def figures(requests):
    gets = [r for r in requests if r["method"] == "GET"]
    return len(gets), sum(r["bytes"] for r in gets)


class ObjectStorageTest(harness.LauncherTestCase):
    def setUp(self):
        super().setUp()
        missing = s3_fixture.available()
        if missing:
            self.skipTest(missing)
        self.s3 = s3_fixture.S3Server(self.folder("s3")).start()
        self.addCleanup(self.s3.stop)
        self.s3.aws("s3", "mb", "s3://" + BUCKET)
        self.source = self.folder("source")
        self.store = self.folder("store")
        self.s3.requests()

    def game(self, name, connections):
        """A game folder whose launcher takes the bucket as its file server."""
        game = self.folder(name)
        harness.install_launcher(game)
        bucket_url = "%s/%s" % (self.s3.url, BUCKET)
        harness.write_launcher_cfg(game, url=bucket_url, patch=bucket_url,
                                   extra="connections=%d\n" % connections)
        return game

    def publish(self, files, build):
        harness.write_files(self.source, files)
        harness.pack(self.source, self.store, build=build, compress=True, packs=True)
        upload(self.s3, self.store)
        self.s3.requests()

    def update(self, game):
        run = harness.run_launcher(game)
        self.assertEqual(run.code, 0, run.log_lines)
        self.assertEqual(run.last_line, harness.UP_TO_DATE, run.log_lines)
        for rel in harness.tree_files(self.source):
            self.assertEqual(harness.read_file(game, rel), harness.read_file(self.source, rel), rel)
        # The website's status (url=, here the same bucket) is no object of the store.
        requests = [r for r in self.s3.requests() if not r["url"].startswith("/%s/api/" % BUCKET)]
        return run, requests

    def head(self, key):
        request = urllib.request.Request("%s/%s/%s" % (self.s3.url, BUCKET, key), method="HEAD")
        with urllib.request.urlopen(request, timeout=30) as answer:
            return answer.headers

    def test_first_install_and_a_delta_update_from_the_bucket(self):
        big = {BIG[0]: harness.random_content("big", 12 << 20),
               BIG[1]: harness.random_content("big2", 6 << 20)}
        files = dict(harness.sample_game(40), **big)
        self.publish(files, "1")
        self.assertEqual(self.head("manifest.signed")["Cache-Control"], "no-cache")
        content = "files/" + harness.sha256_hex(big[BIG[0]])
        self.assertEqual(self.head(content)["Cache-Control"], IMMUTABLE)
        self.s3.requests()
        store_bytes = sum(os.path.getsize(os.path.join(self.store, rel))
                          for rel in harness.tree_files(self.store))
        games, installs = {}, {}
        for case in CASES:
            games[case] = self.game("game-%d-%s" % (case[0], case[1].replace(" ", "-")), case[0])
            run, requests = self.update(games[case])
            self.assertEqual([r for r in requests if r["status"] not in (200, 206)], [], requests)
            self.assertTrue(all(r["finished"] for r in requests), requests)
            installs[case] = figures(requests)
            self.assertLessEqual(installs[case][1], store_bytes)

        # Build 2 changes a few places far apart in both large files: several runs each.
        files = {BIG[0]: changed(big[BIG[0]], (1 << 20, 5 << 20, 9 << 20), "b2"),
                 BIG[1]: changed(big[BIG[1]], (1 << 20, 4 << 20), "b2x")}
        self.publish(files, "2")
        for case, game in games.items():
            with self.subTest(connections=case[0], answer=case[1]):
                self.s3.answer_several_ranges_whole(ANSWERS[case[1]])
                self.check_delta_update(game, case, installs[case])

    def check_delta_update(self, game, case, install):
        connections, answer = case
        run, requests = self.update(game)
        for rel in BIG:
            self.assertEqual(len([m for m in run.log_lines
                                  if m.startswith("delta %s: " % rel) and " reused, " in m]), 1,
                             run.log_lines)
        switches = [m for m in run.log_lines if m in {SWITCH % (rel, answer) for rel in BIG}]
        several = [r for r in requests if "," in (r["range"] or "")]
        # A connection asks for several ranges once: its answer is one range and not read, and
        # from then on that connection asks for one range a request, for later files too. Files
        # begun at once on connections of their own each ask once.
        if connections == 1:
            self.assertEqual(len(several), 1, requests)
        else:
            self.assertIn(len(several), range(1, len(BIG) + 1), requests)
        self.assertEqual(len(switches), len(several), run.log_lines)
        self.assertEqual({r["status"] for r in several}, {200 if ANSWERS[answer] else 206})
        for url in {r["url"] for r in several}:
            ranges = [r for r in requests if r["url"] == url and r["range"]]
            self.assertIn(",", ranges[0]["range"], ranges)
            self.assertTrue(ranges[1:], ranges)
            self.assertTrue(all("," not in r["range"] and r["status"] == 206 and r["finished"]
                                for r in ranges[1:]), ranges)
        update = figures(requests)
        # What the launcher read: the list, the indexes and the ranges, far below the files
        # whole. The unread answers to several ranges are left out: how much of them the server
        # pushes before the connection closes depends on the machine's timing alone.
        read = [r for r in requests if r not in several]
        self.assertLess(sum(r["bytes"] for r in read), (18 << 20) // 16, requests)
        sys.stderr.write("s3rver, %s, connections=%d, several ranges answered with %s: first "
                         "install %d requests, %d bytes; delta update %d requests, %d bytes, of "
                         "which %d in the unread answers to several ranges\n"
                         % (harness.PLATFORM, connections, answer, install[0], install[1],
                            update[0], update[1], sum(r["bytes"] for r in several)))


class BucketDocumentsTest(harness.unittest.TestCase):
    def test_bucket_policy_grants_public_read_of_objects_only(self):
        with open(POLICY) as f:
            policy = json.load(f)
        self.assertEqual(policy["Version"], "2012-10-17")
        self.assertEqual([(s["Effect"], s["Principal"], s["Action"], s["Resource"])
                          for s in policy["Statement"]],
                         [("Allow", "*", "s3:GetObject", "arn:aws:s3:::BUCKET/*")])


    def test_readme_shows_the_upload_script_and_the_policy_as_they_are_run(self):
        with open(os.path.join(harness.SOURCE_DIR, "README.md"), encoding="utf-8") as f:
            readme = f.read()
        if "s3-upload.sh" not in readme:
            self.skipTest("the README has no section on object storage yet")
        for path in (UPLOAD, POLICY):
            with open(path) as f:
                self.assertIn(f.read(), readme, path)


if __name__ == "__main__":
    import unittest
    unittest.main()
