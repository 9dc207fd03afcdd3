"""Pre-loading the next build: pack --release-at publishes the next build's list as
next/manifest.signed and leaves the current list alone; before the release time each run
fetches the next build's new contents into launcher.preload once the game is up to date, and
from the release time on the launcher installs the next build copying them from there, so
that at the release it fetches nothing but the lists. A release day, measured at the test
server: the bytes and requests of the run at the release time, with and without pre-loading."""

import os
import time

import harness
from test_update_channels import pack_channel

BASE = int(time.time()) - 10 * 3600
# Time the pre-loading run has before the release under Wine's slow starts.
LEAD_SECONDS = 40 if harness.IS_WINE else 12

BUILD_1 = {"vorand.bin": b"client 1", "data/world.bin": harness.random_content(1, 300000),
           "data/sound.bin": harness.random_content(2, 200000)}
BUILD_2 = {"vorand.bin": b"client 2", "data/world.bin": harness.random_content(3, 300000),
           "data/sound.bin": BUILD_1["data/sound.bin"],
           "data/new-map.bin": harness.random_content(4, 400000)}


def pack_next(source, store, build, release_at, channel=None):
    import subprocess
    args = [harness.publish_binary(), "pack", "--game", source, "--store", store,
            "--key", harness.DEV_KEY_FILE, "--build", build, "--release-at", str(release_at),
            "--no-compress", "--no-packs", "--no-patches"]
    if channel:
        args += ["--channel", channel]
    done = subprocess.run(args, capture_output=True, text=True, timeout=600)
    if done.returncode != 0:
        raise AssertionError("pack exited %d: %s" % (done.returncode, done.stderr))


class PreloadTest(harness.UpdateTestCase):
    def build_source(self, name, files):
        source = self.folder("source-" + name)
        harness.write_files(source, files)
        return source

    def traffic(self, site):
        """(bytes, requests) of the store's objects the site's server sent (whole objects)."""
        sent = 0
        requests = site.server.requests()
        for r in requests:
            path = os.path.join(self.store, *r["path"].strip("/").split("/"))
            if r["path"] != "/" and os.path.isfile(path):
                sent += os.path.getsize(path)
        return sent, [r["path"] for r in requests]

    def assert_game_is(self, game, files):
        for rel, data in files.items():
            self.assertEqual(harness.read_file(game, rel), data, rel)

    def test_a_release_day(self):
        pack_channel(self.build_source("1", BUILD_1), self.store, "1", BASE)
        current_list = harness.read_file(self.store, "manifest.signed")
        preloading = self.site
        without = self.new_site("game-without")
        for site in (preloading, without):
            self.assert_up_to_date(site.run())
            self.assertFalse(os.path.exists(os.path.join(site.game, "launcher.preload")))

        release_at = int(time.time()) + LEAD_SECONDS
        pack_next(self.build_source("2", BUILD_2), self.store, "2", release_at)
        # The current list is build 1's as it was, signed again with the announcement.
        announced = self.list_body("manifest.signed")
        self.assertEqual(announced.pop("next_at"), release_at)
        self.assertEqual(announced, self.body_of(current_list))
        self.assertTrue(os.path.isfile(os.path.join(self.store, "next", "manifest.signed")))

        # A normal run before the release: still build 1, the new contents pre-loaded.
        harness.write_launcher_cfg(preloading.game, url=preloading.server.url,
                                   patch=preloading.server.url, extra="maxrate=100000\n")
        preloading.server.reset()
        run = preloading.run()
        self.assertLess(time.time(), release_at, "the pre-loading run ended after the release")
        self.assert_up_to_date(run)
        self.assert_game_is(preloading.game, BUILD_1)
        new = [BUILD_2["data/world.bin"], BUILD_2["data/new-map.bin"], BUILD_2["vorand.bin"]]
        self.assertIn("next build 2 is released at %d: 3 contents to pre-load (%s)"
                      % (release_at, harness.format_size(sum(map(len, new)))), run.log_lines)
        self.assertIn("pre-loaded 3 of 3 contents of the next build (%s fetched)"
                      % harness.format_size(sum(map(len, new))), run.log_lines)
        preload = os.path.join(preloading.game, "launcher.preload")
        self.assertEqual(sorted(os.listdir(preload)),
                         sorted(harness.sha256_hex(d) for d in new))
        # A second run before the release fetches nothing more.
        preloading.server.reset()
        run = preloading.run()
        self.assertIn("next build 2 is released at %d: 0 contents to pre-load (0 KB)" % release_at,
                      run.log_lines)
        self.assertEqual(preloading.file_requests(), [])

        while time.time() < release_at + 1:
            time.sleep(0.2)
        figures = {}
        for name, site in (("with pre-loading", preloading), ("without", without)):
            site.server.reset()
            run = site.run()
            self.assert_up_to_date(run)
            self.assert_game_is(site.game, BUILD_2)
            self.assertIn("next build 2 is released (release at %d): its file list (created %d) "
                          "is taken" % (release_at, self.next_created()),
                          run.log_lines)
            figures[name] = self.traffic(site)
            print("release day, %s: %d bytes in %d requests: %s"
                  % (name, figures[name][0], len(figures[name][1]), figures[name][1]))
        lists = ["/manifest.signed", "/next/manifest.signed"]
        sent, paths = figures["with pre-loading"]
        self.assertEqual([p for p in paths if p.startswith("/files/")], [])
        self.assertEqual([p for p in paths if p.endswith("manifest.signed")], lists)
        self.assertEqual(sent, sum(os.path.getsize(os.path.join(self.store, *p.strip("/").split("/")))
                                   for p in lists))
        sent_without, paths_without = figures["without"]
        self.assertEqual(sorted(p for p in paths_without if p.startswith("/files/")),
                         sorted("/files/" + harness.sha256_hex(d) for d in new))
        self.assertGreater(sent_without, sent + sum(map(len, new)) - 1)
        # The release installed, the pre-load folder is emptied.
        self.assertEqual(os.listdir(preload), [])

        # Later runs stay on build 2 while the current list is still build 1's, and after the
        # operator made the next list the current one.
        for promoted in (False, True):
            if promoted:
                os.replace(os.path.join(self.store, "next", "manifest.signed"),
                           os.path.join(self.store, "manifest.signed"))
            preloading.server.reset()
            run = preloading.run()
            self.assert_up_to_date(run)
            self.assert_game_is(preloading.game, BUILD_2)
            self.assertEqual(preloading.file_requests(), [])

    def body_of(self, envelope):
        from json import loads
        return loads(envelope.split(b"\n", 1)[1])

    def list_body(self, rel):
        return self.body_of(harness.read_file(self.store, rel))

    def next_created(self):
        return self.list_body("next/manifest.signed")["created"]

    def test_prune_keeps_the_next_builds_contents(self):
        pack_channel(self.build_source("1", BUILD_1), self.store, "1", BASE)
        pack_next(self.build_source("2", BUILD_2), self.store, "2", int(time.time()) + 3600)
        key = harness.read_file(os.path.dirname(harness.DEV_KEY_FILE),
                                os.path.basename(harness.DEV_KEY_FILE)).decode().split()
        import subprocess
        done = subprocess.run([harness.publish_binary(), "prune", "--store", self.store,
                               "--public-key", key[2]], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("removed 0 objects (0 KB) that none of the 2 kept lists names", done.stdout)
        for data in list(BUILD_1.values()) + list(BUILD_2.values()):
            self.assertTrue(os.path.isfile(os.path.join(self.store, "files",
                                                        harness.sha256_hex(data))))


class TodaysLauncherTest(harness.UpdateTestCase):
    """Today's launcher (before pre-loading) against a store with a released next build: it
    keeps the current list and never asks for next/."""

    @classmethod
    def setUpClass(cls):
        from test_store_compat import PREVIOUS_COMMIT, old_build
        cls.old_launcher, _ = old_build(PREVIOUS_COMMIT)

    def test_keeps_the_current_list(self):
        import shutil
        for name, files in (("1", BUILD_1), ("2", BUILD_2)):
            harness.write_files(self.folder("source-" + name), files)
        pack_channel(self.folder("source-1"), self.store, "1", BASE)
        pack_next(self.folder("source-2"), self.store, "2", BASE + 100)
        shutil.copy2(self.old_launcher, os.path.join(self.game, harness.LAUNCHER_NAME))
        self.assert_up_to_date(self.run_update())
        for rel, data in BUILD_1.items():
            self.assertEqual(harness.read_file(self.game, rel), data, rel)
        self.assertFalse(self.server.requests("/next/"))
        self.assertFalse(os.path.exists(os.path.join(self.game, "launcher.preload")))


if __name__ == "__main__":
    import unittest
    unittest.main()
