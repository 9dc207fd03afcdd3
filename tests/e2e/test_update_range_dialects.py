"""Every server's way with ranges, in the real servers: Varnish in front of nginx answers a request
for several ranges with 416 (the delta goes on one range a request, or takes the compressed object
when that is quicker than what is left), lighttpd gives at most 10 parts an answer (the delta
keeps them and asks the rest 10 a request), a server without ranges is sent one range request
a connection and no more; and a cache that keeps the list and ignores the request's no-cache
(Varnish, nginx's proxy cache) still lets the launcher see a new build, unless listquery=0."""

import os
import re
import time
import unittest
import urllib.request

import harness
from test_update_delta import BIG, KIB, MAX_CHUNK, SIZE, scattered_edits, spans, text_edits, \
    text_content

from lighttpd_fixture import LIGHTTPD, LighttpdServer  # noqa: E402
from nginx_fixture import NginxServer  # noqa: E402
from varnish_fixture import VARNISHD, VarnishCache  # noqa: E402

DELTA_LINE = re.compile(r"^delta data/big\.bin: (.+) reused, (.+) fetched$")
ONE_AT_A_TIME = ("delta %s: the server answers several ranges in one request with status 416; "
                 "asking for one range at a time" % BIG)
NEEDS_VARNISH = unittest.skipUnless(os.path.exists(VARNISHD),
                                    "varnish is not installed (scripts/install-deps)")
NEEDS_LIGHTTPD = unittest.skipUnless(os.path.exists(LIGHTTPD),
                                     "lighttpd is not installed (scripts/install-deps)")
# What Varnish adds to every answer, so that its round trip is one the cost model must weigh.
VARNISH_DELAY = """
import vtc;
sub vcl_deliver {
    vtc.sleep(40ms);
}
"""


def readable(folder):
    """The servers' own users read the store."""
    for root, dirs, files in os.walk(folder):
        os.chmod(root, 0o755)
        for name in files:
            path = os.path.join(root, name)
            os.chmod(path, os.stat(path).st_mode | 0o444)


def covered(wanted, asked):
    """Whether every (first, last) of wanted lies inside one of asked."""
    return all(any(a <= first and last <= b for a, b in asked) for first, last in wanted)


def length(ranges):
    return sum(last - first + 1 for first, last in ranges)


class RangeDialectTest(harness.LauncherTestCase):
    def setUp(self):
        super().setUp()
        os.chmod(self.tmp, 0o755)
        self.old = harness.random_content(1, SIZE)

    def make_site(self, name, new, old=None, files=None, pack_options=()):
        """A store with BIG = new (and the files of files), and a game folder holding the old
        BIG (and those files' old copies)."""
        source, store, game = (self.folder(name + n) for n in ("-source", "-store", ""))
        harness.write_files(source, dict({BIG: new, "a.bin": b"small file"},
                                         **{p: f[1] for p, f in (files or {}).items()}))
        harness.pack(source, store, build=name, **dict(pack_options))
        harness.write_files(game, dict({BIG: self.old if old is None else old},
                                       **{p: f[0] for p, f in (files or {}).items()}))
        readable(store)
        site = harness.Site(game, store)
        self.addCleanup(site.stop)
        site.store = store
        site.content_path = "/files/" + harness.sha256_hex(new)
        return site

    def assert_updated(self, site, run, new):
        self.assertEqual(run.code, 0, run.log_lines)
        self.assertEqual(run.last_line, harness.UP_TO_DATE, run.log_lines)
        self.assertEqual(harness.read_file(site.game, BIG), new)

    def assert_delta_built(self, run):
        updated = run.log_lines.index("updated " + BIG)
        self.assertTrue(DELTA_LINE.match(run.log_lines[updated + 1]), run.log_lines)

    @NEEDS_VARNISH
    def test_varnish_in_front_of_nginx_serves_a_delta_one_range_a_request(self):
        edits = 4
        new = scattered_edits(self.old, edits, 512 * KIB)
        site = self.make_site("varnish", new)
        with NginxServer(site.store) as origin, VarnishCache(origin.port) as cache:
            harness.write_launcher_cfg(site.game, url=site.server.url, patch=cache.url)
            run = site.run()
            answers = [a for a in cache.access_lines() if a[3] == site.content_path]
        self.assert_updated(site, run, new)
        self.assertIn(ONE_AT_A_TIME, run.log_lines)
        self.assertFalse([m for m in run.log_lines if "downloading the whole file" in m])
        self.assert_delta_built(run)
        # The request for several ranges gets a 416 without a body, then each run is asked on
        # its own and answered with exactly its bytes.
        first, rest = answers[0], answers[1:]
        self.assertEqual(first[:2], (416, 0), answers)
        several = spans(first[2])
        self.assertEqual(len(several), edits, answers)
        self.assertEqual([a[0] for a in rest], [206] * len(rest), answers)
        single = [spans(a[2]) for a in rest]
        self.assertTrue(all(len(s) == 1 for s in single), answers)
        single = [s[0] for s in single]
        self.assertEqual([a[1] for a in rest], [length([s]) for s in single], answers)
        # They cover what was asked at once and fetch only the changed runs: each edit of
        # 2 KiB costs the chunks it touches, at most three of MAX_CHUNK.
        self.assertTrue(covered(several, single), (several, single))
        fetched = sum(a[1] for a in rest)
        self.assertGreaterEqual(fetched, edits * 2 * KIB)
        self.assertLessEqual(fetched, edits * (2 * KIB + 3 * MAX_CHUNK), answers)
        self.assertLessEqual(len(rest), edits, answers)
        self.bytes_note("varnish", fetched, len(answers))

    @NEEDS_VARNISH
    def test_varnish_416_takes_the_compressed_object_when_it_is_quicker(self):
        # Text, so that the compressed object is half the file; edits close enough that one
        # range a request (a round trip of 40 ms each) costs more than that object.
        old = text_content(1, SIZE)
        new = text_edits(old, 30, 96 * KIB)
        digest = harness.sha256_hex(new)
        whole_faster = (r"^delta data/big\.bin: a whole download is faster \(.+ to fetch in "
                        r"\d+ requests?\); downloading the whole file$")
        # name, the store keeps the compressed chunks, the object asked for by range, lines
        cases = [
            ("raw ranges", False, "",
             ["delta %s: compressed chunks: no index (status 404); fetching raw ranges" % BIG,
              ONE_AT_A_TIME, whole_faster]),
            ("compressed chunks", True, ".zchunks", [ONE_AT_A_TIME, whole_faster]),
        ]

        def check(case):
            name, chunks, ranged_object, lines = case
            # The store of the compressed chunks (.zchunks); the ranges of the .z have
            # their own tests.
            site = self.make_site("varnish-z-" + name.replace(" ", "-"), new, old=old,
                                  pack_options={"compress": True, "zchunks": True})
            if not chunks:
                for ending in (".zchunks", ".zindex"):
                    os.remove(os.path.join(site.store, "files", digest + ending))
            with NginxServer(site.store) as origin, \
                    VarnishCache(origin.port, vcl_extra=VARNISH_DELAY) as cache:
                harness.write_launcher_cfg(site.game, url=site.server.url, patch=cache.url)
                run = site.run()
                answers = [a for a in cache.access_lines() if a[3].startswith(site.content_path)]
            self.assert_updated(site, run, new)
            deltas = [m for m in run.log_lines if m.startswith("delta " + BIG + ": ")]
            self.assertEqual(len(deltas), len(lines), run.log_lines)
            for line, wanted in zip(deltas, lines):
                self.assertRegex(line, wanted if wanted.startswith("^")
                                 else "^" + re.escape(wanted) + "$")
            # The 416 was the one range request; the compressed object came whole.
            self.assertEqual([(a[0], a[3]) for a in answers if a[2]],
                             [(416, site.content_path + ranged_object)], answers)
            self.assertEqual([a[0] for a in answers if a[3] == site.content_path + ".z"], [200],
                             answers)

        harness.run_in_parallel(self, cases, check)

    @NEEDS_LIGHTTPD
    def test_lighttpd_serves_a_delta_ten_ranges_a_request(self):
        edits = 30
        text = text_content(1, SIZE)
        # name, old and new content, pack options, the object asked for by range
        cases = [
            ("raw ranges", self.old, scattered_edits(self.old, edits, 96 * KIB), {}, ""),
            ("compressed chunks", text, text_edits(text, edits, 96 * KIB),
             {"compress": True, "zchunks": True}, ".zchunks"),
        ]

        def check(case):
            name, old, new, options, ranged_object = case
            site = self.make_site("lighttpd-" + name.replace(" ", "-"), new, old=old,
                                  pack_options=options)
            with LighttpdServer(site.store) as server:
                harness.write_launcher_cfg(site.game, url=site.server.url, patch=server.url)
                run = site.run()
                answers = [a for a in server.access_lines()
                           if a[3] == site.content_path + ranged_object]
            self.assert_updated(site, run, new)
            asked = [spans(a[2]) for a in answers]
            self.assertEqual([a[0] for a in answers], [206] * len(answers), answers)
            runs = len(asked[0])
            self.assertGreater(runs, 20, answers)
            self.assertIn("delta %s: the server answers 10 of %d ranges in one request; asking "
                          "for 10 at a time" % (BIG, runs), run.log_lines)
            self.assertFalse([m for m in run.log_lines if "downloading the whole file" in m])
            self.assert_delta_built(run)
            # Its 10 parts are kept; the other runs follow, 10 a request, none asked twice.
            later = [r for ranges in asked[1:] for r in ranges]
            self.assertTrue(all(len(ranges) <= 10 for ranges in asked[1:]), asked)
            self.assertEqual(len(asked), 1 + (runs - 10 + 9) // 10, asked)
            self.assertFalse([r for r in later if r in asked[0][:10]], asked)
            self.assertTrue(covered(asked[0][10:], later), asked)
            self.assertLessEqual(length(later), length(asked[0][10:]) + 10 * (runs - 10), asked)
            body = sum(a[1] for a in answers)
            self.assertLessEqual(body, edits * (2 * KIB + 3 * MAX_CHUNK) + 100 * runs * 2,
                                 answers)
            self.bytes_note("lighttpd, " + name, body, len(answers))

        harness.run_in_parallel(self, cases, check)

    def test_server_without_ranges_is_sent_one_range_request(self):
        other = "data/other.bin"
        old_other = harness.random_content(2, SIZE)
        new = scattered_edits(self.old, 4, 512 * KIB)
        new_other = scattered_edits(old_other, 4, 512 * KIB)
        site = self.make_site("no-ranges", new, files={other: (old_other, new_other)})
        # One connection, so that the second file goes over the session that learnt it.
        harness.write_launcher_cfg(site.game, url=site.server.url, patch=site.server.url,
                                   extra="connections=1\n")
        site.server.set_route("/files/", mode="ignore-range")
        run = site.run()
        self.assertEqual(run.code, 0, run.log_lines)
        self.assertEqual(harness.read_file(site.game, BIG), new)
        self.assertEqual(harness.read_file(site.game, other), new_other)
        requests = site.file_requests()
        ranged = [r for r in requests if r["range"]]
        self.assertEqual(len(ranged), 1, requests)
        first = BIG if ranged[0]["path"] == site.content_path else other
        second = other if first == BIG else BIG
        deltas = [m for m in run.log_lines if m.startswith("delta ")]
        self.assertEqual(deltas, [
            "delta %s: the server answered a range request with 200; downloading the whole "
            "file" % first,
            "delta %s: the server does not answer range requests; downloading the whole file"
            % second], run.log_lines)
        # The second file's chunk index is not fetched either: only its whole content.
        second_path = "/files/" + harness.sha256_hex(new if second == BIG else new_other)
        self.assertEqual([r["path"] for r in requests if r["path"].startswith(second_path)],
                         [second_path], requests)

    def bytes_note(self, server, fetched, requests):
        """Appends the figure to the file VORAND_RANGES_NOTE names, for the README's table."""
        note = os.environ.get("VORAND_RANGES_NOTE")
        if note:
            with open(note, "a") as f:
                f.write("%s %s: %d bytes in %d requests\n" % (harness.PLATFORM, server, fetched,
                                                              requests))


def plain_get(url):
    with urllib.request.urlopen(urllib.request.Request(url), timeout=30) as answer:
        return answer.read()


# nginx as a cache in front of the origin: the list kept for an hour, the files passed on.
NGINX_CACHE = """\
        location /manifest.signed {{
            proxy_pass http://127.0.0.1:{origin};
            proxy_cache list;
            proxy_cache_valid 200 1h;
        }}
        location /files/ {{
            proxy_pass http://127.0.0.1:{origin};
        }}
"""


class CachedListTest(harness.UpdateTestCase):
    """A cache in front of nginx that keeps the list for a while whatever the request says: a
    plain request and the launcher with listquery=0 get yesterday's list, the launcher the new
    one."""

    def check_cache(self, cache_url):
        now = int(time.time())
        self.publish({"a.bin": b"build one"}, build="1", created=now - 60)
        old_list = plain_get(cache_url + "/manifest.signed")
        self.publish({"a.bin": b"build two"}, build="2", created=now)
        self.assertEqual(plain_get(cache_url + "/manifest.signed"), old_list)

        # name, launcher.cfg's extra lines, the build the run installs
        cases = [("listquery=0", "listquery=0\n", b"build one"), ("default", "", b"build two")]
        for name, extra, build in cases:
            with self.subTest(name):
                harness.write_launcher_cfg(self.game, url=self.server.url, patch=cache_url,
                                           extra=extra)
                run = self.run_update()
                self.assert_up_to_date(run)
                self.assertEqual(harness.read_file(self.game, "a.bin"), build)

    def start_origin(self):
        os.chmod(self.tmp, 0o755)
        readable(self.store)
        origin = NginxServer(self.store).start()
        self.addCleanup(origin.stop)
        return origin

    @NEEDS_VARNISH
    def test_new_list_through_varnish(self):
        origin = self.start_origin()
        cache = VarnishCache(origin.port).start()
        self.addCleanup(cache.stop)
        self.check_cache(cache.url)
        # Each run asked under an address of its own, which the cache passed to the origin.
        lists = [a for a in cache.access_lines() if a[3].startswith("/manifest.signed?run=")]
        self.assertEqual(len(lists), 1, cache.access_lines())

    def test_new_list_through_nginx_proxy_cache(self):
        origin = self.start_origin()
        cache_folder = self.folder("nginx-cache")
        cache = NginxServer(self.folder("cache-root"),
                            extra=NGINX_CACHE.format(origin=origin.port),
                            http_extra="proxy_cache_path %s keys_zone=list:1m;" % cache_folder)
        cache.start()
        self.addCleanup(cache.stop)
        self.check_cache(cache.url)


if __name__ == "__main__":
    unittest.main()
