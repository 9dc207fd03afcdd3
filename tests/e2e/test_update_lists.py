"""Update runs that get no usable file list: none on the server, one signed with another key,
one whose bytes were changed after signing. Nothing is downloaded or moved then, and the run
succeeds only when the game client is there to be played."""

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


if __name__ == "__main__":
    unittest.main()
