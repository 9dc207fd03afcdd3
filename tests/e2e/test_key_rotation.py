"""Signing keys that change: a list names the keys that sign the lists after it, and a launcher
that took it stores them in launcher.keys and takes lists signed by them; a key no list it took
announced stays refused. Lists that expire: refused a day after their expiry time, with the
installed game still playable, and taken again once the store's list is signed anew."""

import os
import subprocess
import time
import unittest

import harness

DAY = 24 * 60 * 60
EXPIRED_WITH_CLIENT = "The server's file list has expired. You can still play."
EXPIRED_NO_CLIENT = "File list expired and the game isn't installed. Try again later."


def publish(*args):
    done = subprocess.run([harness.publish_binary()] + list(args), capture_output=True,
                          text=True, timeout=600)
    if done.returncode != 0:
        raise AssertionError("vorand-publish %s failed (%d): %s"
                             % (args[0], done.returncode, done.stderr))
    return done


def pack(source, store, key, created, *extra):
    """Packs with the key; extra: further options (--next-key, --expires)."""
    return publish("pack", "--game", source, "--store", store, "--key", key, "--build",
                   str(created), "--created", str(created), "--no-compress", "--no-packs", *extra)


class KeysTestCase(harness.LauncherTestCase):
    def setUp(self):
        super().setUp()
        self.keys = {"A": harness.DEV_KEY_FILE}  # the key the launcher under test is built with
        self.public = {}
        for name in "BCD":
            path = os.path.join(self.tmp, name + ".key")
            self.public[name] = publish("keygen", "--out", path).stdout.strip()
            self.keys[name] = path

    def site(self, name, store):
        site = harness.Site(self.folder(name), store)
        self.addCleanup(site.stop)
        return site

    def stored_keys(self, site):
        path = os.path.join(site.game, "launcher.keys")
        if not os.path.exists(path):
            return []
        return harness.read_file(site.game, "launcher.keys").decode().split()

    def fingerprint(self, name):
        return harness.sha256_hex(bytes.fromhex(self.public[name]))[:16]

    def assert_taken(self, site, source, run):
        self.assertEqual(run.code, 0, run.log_lines)
        self.assertEqual(run.last_line, harness.UP_TO_DATE, run.log_lines)
        for rel in harness.tree_files(source):
            self.assertEqual(harness.read_file(site.game, rel), harness.read_file(source, rel), rel)


class KeyRotationTest(KeysTestCase):
    def test_rotation_twice_across_three_keys(self):
        source, store = self.folder("source"), self.folder("store")
        site = self.site("game", store)
        now = int(time.time())
        harness.write_files(source, {"vorand.bin": b"client 1", "data/a.bin": b"one"})
        pack(source, store, self.keys["A"], now - 30, "--next-key", self.public["B"])
        kept = [self.keep_copy(store, "1")]
        run = site.run()
        self.assert_taken(site, source, run)
        self.assertIn("the file list announces key %s: lists signed with it are taken from now on"
                      % self.fingerprint("B"), run.log_lines)
        self.assertEqual(self.stored_keys(site), [self.dev_public(), self.public["B"]])

        # Signed with B, which list 1 announced; it announces C (given as a key file).
        harness.write_files(source, {"data/a.bin": b"two"})
        pack(source, store, self.keys["B"], now - 20, "--next-key", self.keys["C"])
        kept.append(self.keep_copy(store, "2"))
        verified = publish("verify", "--store", store, "--key", self.keys["B"]).stdout
        self.assertIn("announces key %s (%s)" % (self.fingerprint("C"), self.public["C"]),
                      verified)
        run = site.run()
        self.assert_taken(site, source, run)
        self.assertIn("manifest.signed from %s verifies with key %s, announced by an earlier list"
                      % (site.server.url, self.fingerprint("B")), run.log_lines)
        self.assertEqual(self.stored_keys(site), [self.public["B"], self.public["C"]])

        # Signed with C, announcing nothing: B is no longer trusted.
        harness.write_files(source, {"data/a.bin": b"three"})
        pack(source, store, self.keys["C"], now - 10)
        run = site.run()
        self.assert_taken(site, source, run)
        self.assertIn("the file list no longer names key %s: lists signed with it are refused "
                      "from now on" % self.fingerprint("B"), run.log_lines)
        self.assertEqual(self.stored_keys(site), [self.public["C"]])

        # prune keeps what the lists of all three keys name, given the three keys.
        prune = ["prune", "--store", store, "--dry-run", "--keep", kept[0], "--keep", kept[1]]
        refused = subprocess.run([harness.publish_binary()] + prune + [
            "--public-key", self.public["C"]], capture_output=True, text=True)
        self.assertEqual(refused.returncode, 1, refused.stderr)
        self.assertIn("is not a file list signed with this public key", refused.stderr)
        publish(*prune, "--public-key", self.dev_public(), "--public-key", self.public["B"],
                "--public-key", self.public["C"])

        # A key no list announced, and the key dropped: both refused, the game still plays.
        for name in "DB":
            with self.subTest(key=name):
                harness.write_files(source, {"data/a.bin": b"by " + name.encode()})
                pack(source, store, self.keys[name], now)
                run = site.run()
                self.assertEqual(run.code, 0, run.log_lines)
                self.assertIn(
                    "manifest.signed from %s does not verify with any key this launcher trusts "
                    "(%s built in; %s announced by the last list it took): it was signed with a "
                    "key that no list this launcher took announced (a key rotation whose "
                    "announcing list it missed), or changed after signing"
                    % (site.server.url, harness.sha256_hex(bytes.fromhex(self.dev_public()))[:16],
                       self.fingerprint("C")), run.log_lines)
                self.assertEqual(harness.read_file(site.game, "data/a.bin"), b"three")
                self.assertEqual(self.stored_keys(site), [self.public["C"]])

    def keep_copy(self, store, name):
        path = os.path.join(self.tmp, "kept-%s.signed" % name)
        with open(path, "wb") as f:
            f.write(harness.read_file(store, "manifest.signed"))
        return path

    def dev_public(self):
        return harness.read_file(os.path.dirname(self.keys["A"]),
                                 os.path.basename(self.keys["A"])).decode().split()[2]

    def test_a_launcher_that_missed_the_middle_list(self):
        # (name, keys the first list announces, whether the C-signed list is then taken)
        cases = [
            ("one key ahead", ["B"], False),
            ("two keys ahead", ["B", "C"], True),
        ]

        def check(case):
            name, announced, follows = case
            tag = name.replace(" ", "-")
            source, store = self.folder("source-" + tag), self.folder("store-" + tag)
            site = self.site("game-" + tag, store)
            now = int(time.time())
            harness.write_files(source, {"vorand.bin": b"client", "data/a.bin": b"one"})
            extra = []
            for key in announced:
                extra += ["--next-key", self.public[key]]
            pack(source, store, self.keys["A"], now - 30, *extra)
            self.assert_taken(site, source, site.run())
            # List 2 (B, announcing C) is published and replaced before this launcher runs.
            harness.write_files(source, {"data/a.bin": b"two"})
            pack(source, store, self.keys["B"], now - 20, "--next-key", self.public["C"])
            harness.write_files(source, {"data/a.bin": b"three"})
            pack(source, store, self.keys["C"], now - 10)
            run = site.run()
            if follows:
                self.assert_taken(site, source, run)
                self.assertEqual(self.stored_keys(site), [self.public["C"]])
            else:
                self.assertEqual(run.code, 0, run.log_lines)
                self.assertTrue(any(
                    "signed with a key that no list this launcher took announced (a key "
                    "rotation whose announcing list it missed)" in line
                    for line in run.log_lines), run.log_lines)
                self.assertEqual(harness.read_file(site.game, "data/a.bin"), b"one")

        harness.run_in_parallel(self, cases, check)


class PublisherRefusalsTest(KeysTestCase):
    def test_refused_keys_and_days(self):
        source, store = self.folder("source"), self.folder("store")
        harness.write_files(source, {"data/a.bin": b"one"})
        pack(source, store, self.keys["A"], int(time.time()))
        listed = harness.read_file(store, "manifest.signed")
        junk = os.path.join(self.tmp, "junk.txt")
        with open(junk, "w") as f:
            f.write("not a key\n")
        base = ["pack", "--game", source, "--store", store, "--key", self.keys["A"], "--build",
                "x"]
        # (name, arguments, exit code, a part of the message)
        cases = [
            ("a short key", base + ["--next-key", self.public["B"][2:]], 2,
             "is neither 128 hexadecimal characters"),
            ("a file without a key", base + ["--next-key", junk], 2, "holds no public key"),
            ("no days", base + ["--expires", "0"], 2, "--expires needs a whole number of days"),
            ("days in words", base + ["--expires", "week"], 2,
             "--expires needs a whole number of days"),
            ("resign with a key that did not sign the list",
             ["resign", "--store", store, "--key", self.keys["B"], "--expires", "3"], 1,
             "does not verify with the key"),
            ("resign: new keys and none at once",
             ["resign", "--store", store, "--key", self.keys["A"], "--next-key",
              self.public["B"], "--no-next-keys"], 2, "exclude each other"),
        ]
        for name, args, code, message in cases:
            with self.subTest(case=name):
                done = subprocess.run([harness.publish_binary()] + args, capture_output=True,
                                      text=True, timeout=60)
                self.assertEqual(done.returncode, code, done.stderr)
                self.assertIn(message, done.stderr)
                self.assertEqual(harness.read_file(store, "manifest.signed"), listed)


class ExpiringListTest(KeysTestCase):
    def test_an_expired_list_is_refused_and_a_list_signed_anew_taken(self):
        now = int(time.time())
        # (name, created, days, game client there, taken)
        cases = [
            ("expired a day ago past the skew, client", now - 3 * DAY, 1, True, False),
            ("expired, no client", now - 3 * DAY, 1, False, False),
            ("expired 23 hours ago, within the skew", now - 2 * DAY + 3600, 1, False, True),
            ("not expired", now, 1, False, True),
        ]

        def check(case):
            name, created, days, client, taken = case
            tag = name.replace(" ", "-").replace(",", "")
            source, store = self.folder("source-" + tag), self.folder("store-" + tag)
            harness.write_files(source, {"data/a.bin": b"listed " + tag.encode()})
            pack(source, store, self.keys["A"], created, "--expires", str(days))
            site = self.site("game-" + tag, store)
            if client:
                harness.write_files(site.game, {"vorand.bin": b"client"})
            run = site.run()
            if taken:
                self.assert_taken(site, source, run)
                return
            url = site.server.url
            self.assertEqual(run.code, 0 if client else 1, run.log_lines)
            expires = created + days * DAY
            self.assertTrue(any(line.startswith(
                "the file list from %s expired at %d (now " % (url, expires)) and line.endswith(
                ", a day of clock difference allowed): refused") for line in run.log_lines),
                run.log_lines)
            self.assertEqual(run.log_lines[-2:], [
                "no manifest from " + url, EXPIRED_WITH_CLIENT if client else EXPIRED_NO_CLIENT])
            self.assertEqual(site.file_requests(), [])

            # Signed anew without repacking: the same files, a new created and expiry.
            before = harness.read_file(store, "manifest.signed")
            done = publish("resign", "--store", store, "--key", self.keys["A"], "--expires", "7")
            self.assertIn("signed build %d again: created " % created, done.stdout)
            after = harness.read_file(store, "manifest.signed")
            self.assertEqual(before[before.index(b',"files":'):],
                             after[after.index(b',"files":'):])
            self.assertIn(b'"expires":', after)
            run = site.run()
            self.assert_taken(site, source, run)
            self.assertGreaterEqual(int(harness.read_file(site.game, "launcher.created")), now)

        harness.run_in_parallel(self, cases, check)


if __name__ == "__main__":
    unittest.main()
