"""Both ways compatible: the launcher of an older commit (built here from its sources, before
compressed objects existed) against a store of this build's publisher, and this build's launcher
against a store of the older publisher. The older build is made once per build folder and kept;
when its sources cannot be had (a shallow clone) or it takes longer than
VORAND_COMPAT_BUILD_SECONDS (default 900), the tests are skipped with the reason."""

import fcntl
import os
import shutil
import subprocess
import tarfile
import tempfile
import time
import unittest

import harness

OLD_COMMIT = "8895014"
# The launcher as it stood before the two-level chunk index, patches and the one-pass
# compressed objects: "today's launcher" for the stores of this build's publisher.
PREVIOUS_COMMIT = "290f17a"
BUILD_SECONDS = int(os.environ.get("VORAND_COMPAT_BUILD_SECONDS", "900"))
# The sanitize preset sets VORAND_COMPAT_BUILDS=off: the older programs are plain Release
# builds, the same as in the native tests, and building them again costs minutes.


def _build(source, build, toolchain, targets):
    os.makedirs(build, exist_ok=True)
    # The same development key as this build, so both launchers trust both stores.
    shutil.copy2(harness.DEV_KEY_FILE, os.path.join(build, "dev-manifest.key"))
    configure = ["cmake", "-S", source, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                 "-DBUILD_TESTING=OFF"]
    if toolchain:
        configure.append("-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(source, "cmake", toolchain))
    started = time.monotonic()
    subprocess.run(configure, check=True, capture_output=True, timeout=BUILD_SECONDS)
    left = max(1, BUILD_SECONDS - (time.monotonic() - started))
    subprocess.run(["cmake", "--build", build, "-j6", "--target"] + targets, check=True,
                   capture_output=True, timeout=left)


def old_build(commit=OLD_COMMIT):
    """(launcher, publisher) of the commit for this platform; raises SkipTest when they
    cannot be made."""
    if os.environ.get("VORAND_COMPAT_BUILDS") == "off":
        raise unittest.SkipTest("older builds are compared in the native and Windows tests "
                                "(VORAND_COMPAT_BUILDS=off)")
    # Per build folder: the older programs trust that build's own development key.
    root = os.path.join(harness.BUILD_DIR, "compat-" + commit)
    launcher = os.path.join(root, harness.PLATFORM, harness.LAUNCHER_NAME)
    publisher = os.path.join(root, "posix", "tools", "vorand-publish")
    os.makedirs(root, exist_ok=True)
    with open(os.path.join(root, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.exists(launcher) and os.path.exists(publisher):
            return launcher, publisher
        source = os.path.join(root, "src")
        if not os.path.isdir(source):
            done = subprocess.run(["git", "-C", harness.SOURCE_DIR, "archive", "--format=tar",
                                   commit], capture_output=True)
            if done.returncode != 0:
                raise unittest.SkipTest("the sources of commit %s are not in this clone: %s"
                                        % (commit, done.stderr.decode(errors="replace")))
            unpacked = tempfile.mkdtemp(dir=root)
            with tempfile.TemporaryFile() as archive:
                archive.write(done.stdout)
                archive.seek(0)
                tarfile.open(fileobj=archive).extractall(unpacked)
            os.rename(unpacked, source)
        try:
            _build(source, os.path.join(root, "posix"), None, ["vorand-launcher", "vorand-publish"])
            if harness.IS_WINE:
                _build(source, os.path.join(root, "win32"), "mingw-i686.toolchain.cmake",
                       ["VorandLauncher"])
        except subprocess.TimeoutExpired:
            raise unittest.SkipTest("building commit %s took longer than %d s "
                                    "(VORAND_COMPAT_BUILD_SECONDS)" % (commit, BUILD_SECONDS))
        except subprocess.CalledProcessError as e:
            raise AssertionError("building commit %s failed: %s" % (
                commit, (e.stderr or b"")[-2000:].decode(errors="replace")))
    return launcher, publisher


class StoreCompatibilityTest(harness.LauncherTestCase):
    @classmethod
    def setUpClass(cls):
        cls.old_launcher, cls.old_publisher = old_build()

    def game_files(self):
        files = harness.sample_game(20)  # compresses
        files["data/noise.bin"] = harness.random_content(7, 90000)  # does not
        files["data/big.bin"] = harness.random_content(8, 3 << 20)
        # Too large for a pack, and it compresses: the new store lists a .z for it.
        files["data/text.bin"] = harness.random_content(9, 200000).hex().encode()
        return files

    def site(self, name, store):
        site = harness.Site(self.folder(name), store)
        self.addCleanup(site.stop)
        return site

    def check_install(self, site, source, run):
        self.assertEqual(run.code, 0, run.log_lines)
        self.assertEqual(run.last_line, harness.UP_TO_DATE, run.log_lines)
        for rel in harness.tree_files(source):
            self.assertEqual(harness.read_file(site.game, rel), harness.read_file(source, rel), rel)

    def test_the_older_launcher_installs_and_updates_from_a_new_store(self):
        source, store = self.folder("source"), self.folder("store")
        files = self.game_files()
        harness.write_files(source, files)
        harness.pack(source, store, build="1", compress=True, packs=True)
        self.assertTrue(any(n.endswith(".z") for n in os.listdir(os.path.join(store, "files"))))
        self.assertTrue(os.listdir(os.path.join(store, "packs")))
        site = self.site("game", store)
        shutil.copy2(self.old_launcher, os.path.join(site.game, harness.LAUNCHER_NAME))
        self.check_install(site, source, site.run())
        # It reads the raw contents only.
        paths = [r["path"] for r in site.file_requests()]
        self.assertEqual(sorted(paths), sorted("/files/" + harness.sha256_hex(d)
                                               for d in files.values()))

        # An update with a delta of the big file works as it always did.
        big = bytearray(files["data/big.bin"])
        big[1 << 20:(1 << 20) + 5000] = harness.random_content(9, 5000)
        harness.write_files(source, {"data/big.bin": bytes(big), "data/file001.bin": b"changed"})
        harness.pack(source, store, build="2", compress=True, packs=True)
        site.server.clear_requests()
        run = site.run()
        self.check_install(site, source, run)
        self.assertFalse(site.server.requests("/packs/"))
        self.assertTrue(any(m.startswith("delta data/big.bin: ") and m.endswith(" fetched")
                            for m in run.log_lines), run.log_lines)
        self.assertFalse([r for r in site.file_requests() if r["path"].endswith(".z")])

    def test_this_launcher_installs_from_a_store_of_the_older_publisher(self):
        source, store = self.folder("source"), self.folder("store")
        files = self.game_files()
        harness.write_files(source, files)
        subprocess.run([self.old_publisher, "pack", "--game", source, "--store", store, "--key",
                        harness.DEV_KEY_FILE, "--build", "1"], check=True, capture_output=True)
        self.assertFalse(any(n.endswith(".z") for n in os.listdir(os.path.join(store, "files"))))
        site = self.site("game", store)
        run = site.run()
        self.check_install(site, source, run)
        self.assertFalse([m for m in run.log_lines if m.startswith("compressed ")], run.log_lines)
        paths = [r["path"] for r in site.file_requests()]
        self.assertEqual(sorted(paths), sorted("/files/" + harness.sha256_hex(d)
                                               for d in files.values()))
        # And the new publisher adds compressed objects and packs to that store; this launcher
        # takes the changed small file from its pack, by range.
        harness.write_files(source, {"data/file002.bin": harness.sample_content("x", 20000)})
        harness.pack(source, store, build="2", compress=True, packs=True)
        site.server.clear_requests()
        run = site.run()
        self.check_install(site, source, run)
        self.assertEqual([r["path"] for r in site.file_requests()], [])
        asked = site.server.requests("/packs/")
        self.assertEqual(len(asked), 1, asked)
        self.assertRegex(asked[0]["range"] or "", r"^bytes=\d+-\d+$")


if __name__ == "__main__":
    unittest.main()
