"""Update runs that get no usable file list: none on the server, one signed with another key,
one whose bytes were changed after signing, one older than a list the game folder already ran
with. Nothing is downloaded or moved then, and the run succeeds only when the game client is
there to be played."""

import os
import subprocess
import unittest

import harness

NO_LIST_WITH_CLIENT = ("The update server can't be reached. "
                       "You can still play with the files you have.")
NO_LIST_NO_CLIENT = ("The update server can't be reached and the game isn't installed yet. "
                     "Try again later.")


class NoFileListTest(harness.UpdateTestCase):
    def setUp(self):
        super().setUp()
        self.publish({"data/a.bin": b"listed", "b.dll": b"listed too"}, clean_top=[".dll"],
                     clean_dirs=["data"])
        with open(os.path.join(self.store, "manifest.signed"), "rb") as f:
            self.envelope = f.read()

    def other_key_envelope(self):
        key = os.path.join(self.tmp, "other.key")
        subprocess.run([harness.publish_binary(), "keygen", "--out", key], check=True,
                       capture_output=True)
        other_store = self.folder("other-store")
        harness.pack(self.source, other_store, key_file=key)
        with open(os.path.join(other_store, "manifest.signed"), "rb") as f:
            return f.read()

    def test_runs_without_a_usable_list(self):
        tampered = bytearray(self.envelope)
        at = self.envelope.index(b"data/a.bin")
        tampered[at] ^= 0x20
        other = self.other_key_envelope()
        # name, answer for /manifest.signed, game client present
        cases = [
            ("missing, client present", dict(mode="status:404"), True),
            ("missing, no client", dict(mode="status:404"), False),
            ("signed with another key", dict(body=other), False),
            ("changed after signing", dict(body=bytes(tampered)), True),
        ]

        def check(case):
            name, answer, client = case
            site = self.new_site(name.replace(" ", "-").replace(",", ""))
            # Unknown files where the list would sweep: they must stay without a list.
            harness.write_files(site.game, {"data/unknown.bin": b"x", "extra.dll": b"y"})
            if client:
                harness.write_files(site.game, {"vorand.bin": b"client"})
            site.server.set_route("/manifest.signed", **answer)
            run = site.run()
            url = site.server.url
            self.assertEqual(run.code, 0 if client else 1, run.log_lines)
            self.assertEqual(run.log_lines[-3:], [
                "no correctly signed file list (manifest.signed) from %s: nothing is downloaded"
                % url,
                "no manifest from " + url,
                NO_LIST_WITH_CLIENT if client else NO_LIST_NO_CLIENT,
            ])
            self.assertEqual(site.file_requests(), [])
            self.assertTrue(os.path.exists(os.path.join(site.game, "data", "unknown.bin")))
            self.assertTrue(os.path.exists(os.path.join(site.game, "extra.dll")))
            self.assertFalse(os.path.exists(os.path.join(site.game, "data", "a.bin")))

        harness.run_in_parallel(self, cases, check)


def folder_bytes(folder):
    """{relative path: bytes} of every file below folder, launcher.log left out."""
    return {rel: harness.read_file(folder, rel) for rel in harness.tree_files(folder)
            if rel != "launcher.log"}


class RollbackTest(harness.UpdateTestCase):
    """A correctly signed list with a lower "created" than one already run with is a replay of
    an older build: refused like an unusable list."""

    def test_an_older_list_is_refused_and_an_equal_or_newer_one_used(self):
        newer = {"vorand.bin": b"client 2", "data/a.bin": b"build 2", "data/new.bin": b"new"}
        self.publish(newer, build="2", created=2000, clean_dirs=["data"])
        newer_envelope = harness.read_file(self.store, "manifest.signed")
        run = self.run_update()
        self.assert_up_to_date(run)
        self.assertEqual(harness.read_file(self.game, "launcher.created"), b"2000\n")

        # The older build: other content, a launcher of its own, and no data/new.bin, so using
        # it would download, replace the launcher and sweep.
        old_source, old_store = self.folder("old-source"), self.folder("old-store")
        harness.write_files(old_source, {"vorand.bin": b"client 1", "data/a.bin": b"build 1",
                                         harness.LAUNCHER_NAME: b"old launcher"})
        harness.pack(old_source, old_store, build="1", created=1999, clean_dirs=["data"])
        older_envelope = harness.read_file(old_store, "manifest.signed")
        self.server.set_route("/manifest.signed", body=older_envelope)
        before = folder_bytes(self.game)
        self.server.clear_requests()

        def assert_refused(floor):
            run = self.run_update()
            url = self.server.url
            self.assertEqual(run.code, 0, run.log_lines)
            self.assertEqual(run.log_lines[-3:], [
                "file list created 1999 is older than the one this game folder ran with "
                "(created %d, launcher.created): refused" % floor,
                "no manifest from " + url,
                NO_LIST_WITH_CLIENT,
            ])
            self.assertEqual(self.file_requests(), [])

        assert_refused(2000)
        self.assertEqual(folder_bytes(self.game), before)

        # A save of the value cut short by a crash leaves its temporary file; the value holds.
        with open(os.path.join(self.game, "launcher.created.tmp"), "wb") as f:
            f.write(b"1")
        assert_refused(2000)
        self.assertEqual(harness.read_file(self.game, "launcher.created"), b"2000\n")

        # The same list again is used; a newer one raises the value.
        self.server.set_route("/manifest.signed", body=newer_envelope)
        self.assert_up_to_date(self.run_update())
        self.assertEqual(harness.read_file(self.game, "launcher.created"), b"2000\n")
        self.publish({"data/a.bin": b"build 3"}, build="3", created=2001, clean_dirs=["data"])
        self.server.clear_route("/manifest.signed")
        self.assert_up_to_date(self.run_update())
        self.assertEqual(harness.read_file(self.game, "launcher.created"), b"2001\n")
        self.assertFalse(os.path.exists(os.path.join(self.game, "launcher.created.tmp")))
        self.assert_game_matches_source()


if __name__ == "__main__":
    unittest.main()
