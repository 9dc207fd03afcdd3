"""What holds an update run before it touches the game files, and what lets it go: a
maintenance reported by the website, a publishing.lock of a tool on this PC, and a running
game client of this folder. The waits are slow by design (the website is asked again every
30 seconds), so the cases run side by side."""

import json
import os
import time
import unittest

import harness


def log_has(game, line):
    return line in harness.log_messages(game)


def end_process(proc):
    if proc.poll() is None:
        proc.kill()
    proc.communicate()


class WaitsTest(harness.UpdateTestCase):
    def setUp(self):
        super().setUp()
        self.files = {"a.bin": b"a", "data/b.bin": b"b" * 3000}
        self.publish(self.files)

    def start(self, site):
        proc = harness.start_launcher(site.game)
        self.addCleanup(end_process, proc)
        return proc

    def finish(self, proc, site, timeout):
        try:
            proc.communicate(timeout=timeout)
        except Exception:
            end_process(proc)
            raise AssertionError("run did not end; log: %r" % harness.log_messages(site.game))
        run = harness.RunResult(proc.returncode, harness.log_messages(site.game), 0)
        self.assert_up_to_date(run)
        self.assert_game_matches_source(site.game)
        return run

    def assert_held(self, proc, site, seconds):
        """The run stays before the file list's files for a while: alive, nothing fetched."""
        time.sleep(seconds)
        self.assertIsNone(proc.poll(), harness.log_messages(site.game))
        self.assertEqual(site.file_requests(), [])

    # -- the cases ------------------------------------------------------------------------

    def maintenance(self, site):
        site.server.set_route("/api/launcher", body=json.dumps(
            {"site": "http://127.0.0.1/", "maintenance": {"active": True, "end": 2000000000}}))
        proc = self.start(site)
        self.assertTrue(harness.wait_for(lambda: log_has(site.game, "maintenance: waiting"), 30))
        self.assert_held(proc, site, 1)
        # The list asked for at once with the status, and not used.
        self.assertEqual(len(site.server.requests("/manifest.signed")), 1)
        site.server.set_route("/api/launcher", body='{"maintenance": {"active": false}}')
        # The website is asked again 30 seconds after the first answer, then the list.
        run = self.finish(proc, site, 45)
        self.assertEqual(run.log_lines.count("maintenance: waiting"), 1, run.log_lines)
        self.assertEqual(len(site.server.requests("/api/launcher")), 2)
        self.assertEqual(len(site.server.requests("/manifest.signed")), 2)

    def lock_removed(self, site):
        lock = os.path.join(site.game, "publishing.lock")
        with open(lock, "wb") as f:
            f.write(b"repacking build 2\r\n")
        proc = self.start(site)
        waiting = "waiting: publishing.lock is there (repacking build 2)"
        self.assertTrue(harness.wait_for(lambda: log_has(site.game, waiting), 30))
        self.assert_held(proc, site, 2.5)
        self.assertEqual(len(site.server.requests("/manifest.signed")), 1)
        os.remove(lock)
        run = self.finish(proc, site, 30)
        # Asked again once the lock is gone: the first answer may be of the build being made.
        self.assertEqual(len(site.server.requests("/manifest.signed")), 2)
        self.assertLess(run.log_lines.index(waiting),
                        run.log_lines.index("publishing.lock gone: updating"))

    def lock_goes_stale(self, site):
        # Fresh for a few more seconds: the run waits, then takes it for left over.
        lock = os.path.join(site.game, "publishing.lock")
        with open(lock, "wb") as f:
            f.write(b"packing")
        almost = time.time() - 3600 + 8
        os.utime(lock, (almost, almost))
        proc = self.start(site)
        run = self.finish(proc, site, 40)
        self.assertIn("waiting: publishing.lock is there (packing)", run.log_lines)
        self.assertIn("publishing.lock gone: updating", run.log_lines)
        self.assertTrue(os.path.exists(lock), "the launcher never removes the lock")

    def lock_stale(self, site):
        lock = os.path.join(site.game, "publishing.lock")
        with open(lock, "wb") as f:
            f.write(b"crashed tool")
        two_hours_ago = time.time() - 7200
        os.utime(lock, (two_hours_ago, two_hours_ago))
        run = self.finish(self.start(site), site, 60)
        self.assertFalse(any("publishing.lock" in m for m in run.log_lines), run.log_lines)

    def client_of_this_folder(self, site):
        client = os.path.join(site.game, "vorand.bin")
        harness.make_sleeping_client(client)
        game = harness.start_client(client)
        self.addCleanup(end_process, game)
        proc = self.start(site)
        self.assertTrue(harness.wait_for(lambda: site.server.requests("/manifest.signed"), 30))
        self.assert_held(proc, site, 4)
        game.kill()
        game.wait()
        self.finish(proc, site, 30)

    def client_of_another_folder(self, site):
        client = os.path.join(self.folder("other-" + os.path.basename(site.game)), "vorand.bin")
        harness.make_sleeping_client(client)
        game = harness.start_client(client)
        self.addCleanup(end_process, game)
        self.assertIsNone(game.poll())
        self.finish(self.start(site), site, 60)
        self.assertIsNone(game.poll(), "the other client should still run")

    def test_waits(self):
        cases = [
            ("maintenance reported, then lifted", self.maintenance),
            ("publishing.lock removed during the wait", self.lock_removed),
            ("publishing.lock going stale during the wait", self.lock_goes_stale),
            ("stale publishing.lock", self.lock_stale),
            ("game client of this folder", self.client_of_this_folder),
            ("game client of another folder", self.client_of_another_folder),
        ]

        def check(case):
            name, body = case
            body(self.new_site(name.split()[0] + "-" + str(cases.index(case))))

        harness.run_in_parallel(self, cases, check)


if __name__ == "__main__":
    unittest.main()
