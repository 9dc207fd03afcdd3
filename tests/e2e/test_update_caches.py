"""A caching proxy on the way (squid in front of nginx, as a CDN or a player's cache would be)
whose cache holds yesterday's list: the launcher asks for the list fresh and gets the new one,
while a plain request through the same cache still gets the old one."""

import os
import shutil
import sys
import time
import unittest
import urllib.request

import harness

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "servers"))
from nginx_fixture import NginxServer  # noqa: E402
from squid_fixture import SQUID, SquidCache  # noqa: E402

DAY = 86400


def plain_get(url):
    with urllib.request.urlopen(urllib.request.Request(url), timeout=30) as answer:
        return answer.read()


@unittest.skipUnless(os.path.exists(SQUID), "squid is not installed (scripts/install-deps)")
class CachedListTest(harness.UpdateTestCase):
    def test_new_list_through_a_cache_that_holds_the_old_one(self):
        now = int(time.time())
        self.publish({"a.bin": b"build one"}, build="1", created=now - DAY)
        manifest = os.path.join(self.store, "manifest.signed")
        # Published yesterday: squid's heuristic keeps it fresh for hours.
        os.utime(manifest, (now - DAY, now - DAY))
        # The store is read by nginx's own user too.
        os.chmod(self.store, 0o755)
        origin = NginxServer(self.store).start()
        self.addCleanup(origin.stop)
        cache = SquidCache(origin.port).start()
        self.addCleanup(cache.stop)

        old_list = plain_get(cache.url + "/manifest.signed")
        self.publish({"a.bin": b"build two"}, build="2", created=now)
        with open(manifest, "rb") as f:
            new_list = f.read()
        self.assertNotEqual(old_list, new_list)
        # The cache answers a plain request with the old list ...
        self.assertEqual(plain_get(cache.url + "/manifest.signed"), old_list)

        # ... and the launcher with the new one.
        harness.write_launcher_cfg(self.game, url=self.server.url, patch=cache.url)
        run = self.run_update()
        self.assert_up_to_date(run)
        self.assertTrue(any(m.startswith("build 2: ") for m in run.log_lines), run.log_lines)
        self.assertEqual(harness.read_file(self.game, "a.bin"), b"build two")


if __name__ == "__main__":
    unittest.main()
