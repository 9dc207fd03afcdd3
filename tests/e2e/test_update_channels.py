"""Channels: one store holds the main list (manifest.signed) and the lists of channels
(channels/NAME/manifest.signed, made by pack --channel NAME); a launcher with channel=NAME in
launcher.cfg takes its channel's list, the others the main one, and the contents are shared.
Each channel keeps its own rollback floor, and a return to the main list is taken only when
that list is not older than the one installed from the channel. prune keeps what any
channel's list names."""

import os
import shutil
import subprocess
import time

import harness
from test_store_compat import PREVIOUS_COMMIT, old_build

# Lists a few hours old: every --created below stays in the past.
BASE = int(time.time()) - 10 * 3600

SHARED = b"shared content " * 1000
MAIN_1 = {"vorand.bin": b"client 1", "data/shared.bin": SHARED, "data/build.txt": b"main 1"}
BETA = {"vorand.bin": b"client beta", "data/shared.bin": SHARED, "data/build.txt": b"beta",
        "data/beta-only.bin": b"only on beta " * 500}
RC = {"vorand.bin": b"client rc", "data/shared.bin": SHARED, "data/build.txt": b"rc"}


def pack_channel(source, store, build, created, channel=None, expect_code=0):
    args = [harness.publish_binary(), "pack", "--game", source, "--store", store,
            "--key", harness.DEV_KEY_FILE, "--build", build, "--created", str(created),
            "--no-compress", "--no-packs", "--no-patches"]
    if channel is not None:
        args += ["--channel", channel]
    done = subprocess.run(args, capture_output=True, text=True, timeout=600)
    if done.returncode != expect_code:
        raise AssertionError("pack exited %d: %s" % (done.returncode, done.stderr))
    return done


def replace_tree(folder, files):
    for rel in harness.tree_files(folder):
        os.remove(os.path.join(folder, *rel.split("/")))
    harness.write_files(folder, files)


def sha(data):
    return harness.sha256_hex(data)


class ChannelsTest(harness.UpdateTestCase):
    def publish_build(self, files, build, created, channel=None):
        source = self.folder("source-" + build)
        harness.write_files(source, files)
        return pack_channel(source, self.store, build, created, channel)

    def set_channel(self, site, channel):
        harness.write_launcher_cfg(site.game, url=site.server.url, patch=site.server.url,
                                   extra="" if channel is None else "channel=%s\n" % channel)

    def assert_game_is(self, game, files):
        for rel, data in files.items():
            self.assertEqual(harness.read_file(game, rel), data, rel)

    def test_two_channels_and_the_main_list_from_one_store(self):
        self.publish_build(MAIN_1, "main-1", BASE)
        main_list = harness.read_file(self.store, "manifest.signed")
        self.publish_build(BETA, "beta-1", BASE + 100, channel="beta")
        self.publish_build(RC, "rc-1", BASE + 50, channel="rc")
        # The main list is as it was; each channel's list lies in its own folder.
        self.assertEqual(harness.read_file(self.store, "manifest.signed"), main_list)
        for channel in ("beta", "rc"):
            self.assertTrue(os.path.isfile(
                os.path.join(self.store, "channels", channel, "manifest.signed")))
        # One object for the content every list names.
        self.assertTrue(os.path.isfile(os.path.join(self.store, "files", sha(SHARED))))

        cases = [("main", None, MAIN_1, "/manifest.signed"),
                 ("beta", "beta", BETA, "/channels/beta/manifest.signed"),
                 ("rc", "rc", RC, "/channels/rc/manifest.signed")]

        def check(case):
            name, channel, files, list_path = case
            site = self.new_site("game-" + name)
            self.set_channel(site, channel)
            run = site.run()
            self.assert_up_to_date(run)
            self.assert_game_is(site.game, files)
            lists = [r["path"] for r in site.server.requests()
                     if r["path"].endswith("manifest.signed")]
            self.assertEqual(set(lists), {list_path}, run.log_lines)
            if channel:
                self.assertIn("file list of channel %s (channels/%s/manifest.signed)"
                              % (channel, channel), run.log_lines)
                self.assertIn("in-use %s\n" % channel,
                              harness.read_file(site.game, "launcher.channels").decode())
        harness.run_in_parallel(self, cases, check)

    def test_switching_back_to_the_main_list(self):
        self.publish_build(MAIN_1, "main-1", BASE)
        self.publish_build(BETA, "beta-1", BASE + 100, channel="beta")
        self.set_channel(self.site, "beta")
        self.assert_up_to_date(self.run_update())
        self.assert_game_is(self.game, BETA)

        # Back to the main channel while its list is older than the beta build installed:
        # refused, the beta build stays playable.
        self.set_channel(self.site, None)
        self.server.reset()
        run = self.run_update()
        self.assertEqual(run.code, 0, run.log_lines)
        self.assertIn("file list created %d of the main channel is older than the one installed "
                      "from channel beta (created %d, launcher.channels): refused, the game "
                      "stays on the installed build" % (BASE, BASE + 100), run.log_lines)
        self.assert_game_is(self.game, BETA)
        self.assertEqual(self.file_requests(), [])

        # A main list newer than the beta build is taken.
        main_2 = dict(MAIN_1, **{"data/build.txt": b"main 2"})
        self.publish_build(main_2, "main-2", BASE + 200)
        run = self.run_update()
        self.assert_up_to_date(run)
        self.assertIn("back on the main channel from channel beta: file list created %d"
                      % (BASE + 200), run.log_lines)
        self.assert_game_is(self.game, main_2)
        self.assertEqual(harness.read_file(self.game, "launcher.created").decode(),
                         "%d\n" % (BASE + 200))

        # Beta again: its floor stayed, so its older list than the main one is still taken.
        self.set_channel(self.site, "beta")
        self.assert_up_to_date(self.run_update())
        self.assert_game_is(self.game, BETA)

    def test_a_channel_refuses_its_older_list_and_a_bad_name_takes_the_main_list(self):
        self.publish_build(MAIN_1, "main-1", BASE)
        self.publish_build(BETA, "beta-1", BASE + 100, channel="beta")
        self.set_channel(self.site, "beta")
        self.assert_up_to_date(self.run_update())
        with open(os.path.join(self.game, "launcher.channels"), "w") as f:
            f.write("in-use beta\nfloor beta %d\n" % (BASE + 150))
        run = self.run_update()
        self.assertEqual(run.code, 0, run.log_lines)
        self.assertIn("file list created %d of channel beta is older than the one this game "
                      "folder ran with on that channel (created %d, launcher.channels): refused"
                      % (BASE + 100, BASE + 150), run.log_lines)

        site = self.new_site("game-bad-name")
        self.set_channel(site, "../beta")
        run = site.run()
        self.assert_up_to_date(run)
        self.assertIn("channel=../beta in launcher.cfg is not a channel name (letters, digits, "
                      "'-', '_' and '.', not starting with '.', at most 64): the main channel's "
                      "list is taken", run.log_lines)
        self.assert_game_is(site.game, MAIN_1)
        self.assertEqual([r["path"] for r in site.server.requests()
                          if r["path"].endswith("manifest.signed")], ["/manifest.signed"])

    def test_pack_refuses_a_channel_name_that_is_no_plain_name(self):
        source = self.folder("source-bad")
        harness.write_files(source, MAIN_1)
        for name in ("../x", ".hidden", "a/b", "x" * 65, ""):
            with self.subTest(name=name):
                done = pack_channel(source, self.store, "b", BASE, channel=name, expect_code=2)
                self.assertIn("--channel needs a name", done.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.store, "channels")))

    def test_prune_keeps_what_a_channels_list_names(self):
        self.publish_build(MAIN_1, "main-1", BASE)
        self.publish_build(BETA, "beta-1", BASE + 100, channel="beta")
        main_2 = {"vorand.bin": b"client 2", "data/shared.bin": SHARED}
        self.publish_build(main_2, "main-2", BASE + 200)
        key = harness.read_file(os.path.dirname(harness.DEV_KEY_FILE),
                                os.path.basename(harness.DEV_KEY_FILE)).decode().split()
        public_key = key[2]
        done = subprocess.run([harness.publish_binary(), "prune", "--store", self.store,
                               "--public-key", public_key], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        files = os.path.join(self.store, "files")
        # Only main 1's own contents go; beta's stay although the main list dropped them.
        self.assertEqual(sorted(l for l in done.stdout.splitlines() if l.startswith("removed ")),
                         sorted(["removed files/" + sha(MAIN_1["vorand.bin"]),
                                 "removed files/" + sha(MAIN_1["data/build.txt"]),
                                 "removed 2 objects (%s) that none of the 2 kept lists names"
                                 % harness.format_size(len(b"client 1") + len(b"main 1"))]))
        for data in BETA.values():
            self.assertTrue(os.path.isfile(os.path.join(files, sha(data))))
        site = self.new_site("game-after-prune")
        self.set_channel(site, "beta")
        self.assert_up_to_date(site.run())
        self.assert_game_is(site.game, BETA)

        # A channel's list that does not verify stops the prune: nothing is removed.
        with open(os.path.join(self.store, "channels", "beta", "manifest.signed"), "ab") as f:
            f.write(b"tampered")
        done = subprocess.run([harness.publish_binary(), "prune", "--store", self.store,
                               "--public-key", public_key], capture_output=True, text=True)
        self.assertEqual(done.returncode, 1)
        self.assertIn("channels/beta/manifest.signed", done.stderr)


class TodaysLauncherTest(harness.UpdateTestCase):
    """Today's launcher (before channels) against a store with channels: it keeps the main
    list, whatever channel= says."""

    @classmethod
    def setUpClass(cls):
        cls.old_launcher, _ = old_build(PREVIOUS_COMMIT)

    def test_keeps_taking_the_main_list(self):
        for build, files, created, channel in (("main-1", MAIN_1, BASE, None),
                                               ("beta-1", BETA, BASE + 100, "beta")):
            source = self.folder("source-" + build)
            harness.write_files(source, files)
            pack_channel(source, self.store, build, created, channel)
        shutil.copy2(self.old_launcher, os.path.join(self.game, harness.LAUNCHER_NAME))
        harness.write_launcher_cfg(self.game, url=self.server.url, patch=self.server.url,
                                   extra="channel=beta\n")
        self.assert_up_to_date(self.run_update())
        for rel, data in MAIN_1.items():
            self.assertEqual(harness.read_file(self.game, rel), data, rel)
        self.assertFalse(self.server.requests("/channels/"))


if __name__ == "__main__":
    import unittest
    unittest.main()
