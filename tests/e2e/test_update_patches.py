"""Patches from the last builds: the publisher writes, for a large file whose path held another
content in the store's current list (or a --patch-base list), a zstd patch from that content;
a launcher whose old copy is that content fetches the patch alone and decodes it with the old
copy as its prefix, checked like any download. Any other old copy, and any fault of the patch,
goes on to the chunk delta. Today's launcher (PREVIOUS_COMMIT) ignores the patches. The stores
are packed by this build's vorand-publish and served by the fault server."""

import os
import re
import shutil
import subprocess

import harness
from test_store_compat import old_build, PREVIOUS_COMMIT

BIG = "data/big.bin"
SIZE = 3 << 20
PATCH_USED = re.compile(r"^patch data/big\.bin: built from the old copy with a patch of (\d+) bytes$")
NOT_TAKEN = "patch data/big.bin: %s; building without it"
DELTA_LINE = re.compile(r"^delta data/big\.bin: .+ reused, .+ fetched$")


def edited(content, seed, at=1 << 20, length=5000):
    return content[:at] + harness.random_content(seed, length) + content[at + length:]


def patch_objects(store):
    return sorted(n for n in os.listdir(os.path.join(store, "files")) if n.endswith(".zst"))


def patch_name(new, old):
    return "%s.from-%s.zst" % (harness.sha256_hex(new), harness.sha256_hex(old))


class PatchUpdateTest(harness.UpdateTestCase):
    def setUp(self):
        super().setUp()
        self.v1 = harness.random_content(1, SIZE)
        self.v2 = edited(self.v1, 2)
        self.v3 = edited(self.v2, 3, at=2 << 20)

    def publish_build(self, content, build, **options):
        return self.publish({BIG: content, "a.bin": b"small " + build.encode()}, build=build,
                            patches=True, compress=True, **options)

    def use_new_site(self, name):
        """A source, store and game folder of their own for a case."""
        self.source, self.store = self.folder(name + "-source"), self.folder(name + "-store")
        site = harness.Site(self.folder(name + "-game"), self.store)
        self.addCleanup(site.stop)
        self.site, self.game, self.server = site, site.game, site.server

    def installed_then_published(self):
        """Build 1 installed by the launcher (so its digest is cached), then build 2 packed."""
        self.publish_build(self.v1, "1")
        self.assert_up_to_date(self.run_update())
        self.publish_build(self.v2, "2")
        self.server.clear_requests()

    def test_an_old_copy_of_the_last_build_fetches_only_the_patch(self):
        self.installed_then_published()
        name = patch_name(self.v2, self.v1)
        self.assertEqual(patch_objects(self.store), [name])
        run = self.run_update()
        self.assert_up_to_date(run)
        self.assert_game_matches_source()
        used = [m for m in run.log_lines if PATCH_USED.match(m)]
        self.assertEqual(len(used), 1, run.log_lines)
        size = os.path.getsize(os.path.join(self.store, "files", name))
        self.assertEqual(int(PATCH_USED.match(used[0]).group(1)), size)
        self.assertLess(size, 20000)
        self.assertEqual([r["path"] for r in self.file_requests()],
                         ["/files/" + harness.sha256_hex(b"small 2"), "/files/" + name])

    def test_an_old_copy_of_no_listed_base_takes_the_chunk_delta(self):
        def hashed():
            self.publish_build(self.v1, "1")
            self.publish_build(self.v2, "2")
            # No cache entry vouches for it: it is hashed as it is read.
            harness.write_files(self.game, {BIG: self.v3})

        def cached():
            # Build 1 installed, so the cache knows its digest; build 3 patches from build 2
            # only, so the old copy is not even read for a patch.
            self.publish_build(self.v1, "1")
            self.assert_up_to_date(self.run_update())
            self.publish_build(self.v2, "2")
            self.publish_build(self.v3, "3")
            self.server.clear_requests()

        for name, prepare in [("hashed", hashed), ("cached", cached)]:
            with self.subTest(case=name):
                self.use_new_site(name)
                prepare()
                run = self.run_update()
                self.assert_up_to_date(run)
                self.assert_game_matches_source()
                self.assertIn(NOT_TAKEN % "the old copy is of none of the patches' builds",
                              run.log_lines)
                self.assertTrue(any(DELTA_LINE.match(m) for m in run.log_lines), run.log_lines)
                self.assertFalse([r for r in self.file_requests() if r["path"].endswith(".zst")])

    def test_a_patch_that_fails_falls_back_to_the_chunk_delta(self):
        def damage(path):
            with open(path, "r+b") as f:
                f.seek(50)
                f.write(b"\xff" * 8)

        # name, what is done to the patch object, the reason logged
        cases = [
            ("damaged", damage, "the patch has the wrong digest"),
            ("missing", os.remove, "no patch (status 404, 0 bytes)"),
        ]
        for name, spoil, why in cases:
            with self.subTest(case=name):
                self.use_new_site(name)
                self.installed_then_published()
                spoil(os.path.join(self.store, "files", patch_name(self.v2, self.v1)))
                run = self.run_update()
                self.assert_up_to_date(run)
                self.assert_game_matches_source()
                self.assertIn(NOT_TAKEN % why, run.log_lines)
                self.assertTrue(any(DELTA_LINE.match(m) for m in run.log_lines), run.log_lines)
                self.assertFalse(os.path.exists(os.path.join(self.game, BIG + ".launcher-part")))

    def test_an_old_copy_of_an_older_kept_build_takes_its_patch(self):
        self.publish_build(self.v1, "1")
        kept = os.path.join(self.folder("kept"), "build1.signed")
        shutil.copy2(os.path.join(self.store, "manifest.signed"), kept)
        self.publish_build(self.v2, "2")
        self.publish_build(self.v3, "3", patch_bases=[kept])
        self.assertEqual(patch_objects(self.store), sorted(
            [patch_name(self.v2, self.v1), patch_name(self.v3, self.v2),
             patch_name(self.v3, self.v1)]))
        harness.write_files(self.game, {BIG: self.v1})
        run = self.run_update()
        self.assert_up_to_date(run)
        self.assert_game_matches_source()
        self.assertTrue(any(PATCH_USED.match(m) for m in run.log_lines), run.log_lines)
        self.assertIn("/files/" + patch_name(self.v3, self.v1),
                      [r["path"] for r in self.file_requests()])


class PatchSelfUpdateTest(harness.UpdateTestCase):
    def test_the_launcher_builds_its_new_program_from_itself_and_a_patch(self):
        old = harness.read_file(os.path.dirname(harness.launcher_binary()), harness.LAUNCHER_NAME)
        new = old + b"\0launcher of build 2\0"
        self.publish({harness.LAUNCHER_NAME: old, "data/a.bin": b"game data"}, build="1",
                     patches=True)
        self.publish({harness.LAUNCHER_NAME: new, "data/a.bin": b"game data"}, build="2",
                     patches=True)
        run = self.run_update()
        self.assertEqual(run.code, 2, run.log_lines)
        self.assertEqual(run.log_lines[-2:], ["launcher updated, restarting",
                                              "Updating the launcher..."])
        self.assertEqual(harness.read_file(self.game, harness.LAUNCHER_NAME), new)
        # The self-update builds "<launcher>.new", which it then swaps in.
        used = re.compile(r"^patch %s\.new: built from the old copy with a patch of \d+ bytes$"
                          % re.escape(harness.LAUNCHER_NAME))
        self.assertTrue(any(used.match(m) for m in run.log_lines), run.log_lines)
        self.assertEqual([r["path"] for r in self.file_requests()], ["/files/" + patch_name(new, old)])


class PatchStoreTest(harness.LauncherTestCase):
    """The publisher's side: which patches are written, verify and prune."""

    def setUp(self):
        super().setUp()
        self.key = os.path.join(self.folder("key"), "store.key")
        done = self.publisher("keygen", "--out", self.key)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.public_hex = done.stdout.strip()

    def publisher(self, *args):
        return subprocess.run([harness.publish_binary()] + list(args), capture_output=True,
                              text=True, timeout=300)

    def packed(self, source, store, files, build, *extra):
        harness.write_files(source, files)
        done = self.publisher("pack", "--game", source, "--store", store, "--key", self.key,
                              "--build", build, *extra)
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_patches_are_written_for_changed_large_files_only(self):
        v1, v2 = harness.random_content(1, SIZE), None
        v2 = edited(v1, 2)
        small1, small2 = harness.random_content(4, 500000), harness.random_content(5, 500000)
        # name, options of the second pack, the patches expected
        cases = [
            ("default", (), [patch_name(v2, v1)]),
            ("off", ("--no-patches",), []),
            ("above the size", ("--patches-from", str(SIZE + 1)), []),
            ("every size", ("--patches-from", "0"), [patch_name(v2, v1)]),
        ]
        for name, options, expected in cases:
            with self.subTest(case=name):
                source, store = self.folder(name + "-source"), self.folder(name + "-store")
                self.packed(source, store, {BIG: v1, "s.bin": small1, "same.bin": v1}, "1")
                self.packed(source, store, {BIG: v2, "s.bin": small2, "same.bin": v1}, "2",
                            *options)
                # The small file's random content saves nothing against its whole self.
                self.assertEqual(patch_objects(store), expected)

    def test_verify_checks_every_listed_patch_and_prune_keeps_the_listed_ones(self):
        source, store = self.folder("source"), self.folder("store")
        v1 = harness.random_content(1, SIZE)
        v2, v3 = edited(v1, 2), edited(v1, 3, at=2 << 20)
        self.packed(source, store, {BIG: v1}, "1")
        self.packed(source, store, {BIG: v2}, "2")
        self.packed(source, store, {BIG: v3}, "3")
        verify = ("verify", "--store", store, "--key", self.key)
        self.assertEqual(self.publisher(*verify).returncode, 0)

        listed = os.path.join(store, "files", patch_name(v3, v2))
        good = harness.read_file(store, "files/" + patch_name(v3, v2))
        with open(listed, "r+b") as f:
            f.seek(40)
            f.write(b"\0" * 4)
        done = self.publisher(*verify)
        self.assertEqual(done.returncode, 1)
        self.assertIn("files/%s: not the listed digest" % patch_name(v3, v2),
                      done.stdout.splitlines())
        with open(listed, "wb") as f:
            f.write(good)

        done = self.publisher("prune", "--store", store, "--public-key", self.public_hex)
        self.assertEqual(done.returncode, 0, done.stderr)
        # Build 2's patch is named by no kept list; build 3's stays with its base gone.
        self.assertIn("removed files/" + patch_name(v2, v1), done.stdout.splitlines())
        self.assertEqual(patch_objects(store), [patch_name(v3, v2)])
        self.assertFalse(os.path.exists(os.path.join(store, "files", harness.sha256_hex(v2))))
        self.assertEqual(self.publisher(*verify).returncode, 0)


class PatchCompatibilityTest(harness.LauncherTestCase):
    @classmethod
    def setUpClass(cls):
        cls.old_launcher, cls.old_publisher = old_build(PREVIOUS_COMMIT)

    def test_todays_launcher_ignores_the_patches(self):
        source, store = self.folder("source"), self.folder("store")
        v1 = harness.random_content(1, SIZE)
        v2 = edited(v1, 2)
        harness.write_files(source, {BIG: v1})
        harness.pack(source, store, build="1", compress=True, patches=True)
        harness.write_files(source, {BIG: v2})
        harness.pack(source, store, build="2", compress=True, patches=True)
        self.assertEqual(patch_objects(store), [patch_name(v2, v1)])
        site = harness.Site(self.folder("game"), store)
        self.addCleanup(site.stop)
        shutil.copy2(self.old_launcher, os.path.join(site.game, harness.LAUNCHER_NAME))
        harness.write_files(site.game, {BIG: v1})
        run = site.run()
        self.assertEqual(run.code, 0, run.log_lines)
        self.assertEqual(run.last_line, harness.UP_TO_DATE, run.log_lines)
        self.assertEqual(harness.read_file(site.game, BIG), v2)
        self.assertTrue(any(DELTA_LINE.match(m) for m in run.log_lines), run.log_lines)
        self.assertFalse([r for r in site.file_requests() if r["path"].endswith(".zst")])
        # Today's verify reads the new list and finds its store good.
        done = subprocess.run([self.old_publisher, "verify", "--store", store, "--key",
                               harness.DEV_KEY_FILE], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
