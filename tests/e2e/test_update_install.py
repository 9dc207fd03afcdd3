"""Whole update runs of the real launcher: a first install from a packed store served by nginx,
a second run that neither opens a game file nor downloads, an incremental build that fetches
only what changed, and a repair run that hashes every file again."""

import os
import unittest

import harness
from harness import UP_TO_DATE

# Under Wine every start costs about a second and WinHTTP is slow: a smaller game there.
GAME_SIZE = 12 if harness.IS_WINE else 60


class FirstInstallTest(harness.UpdateTestCase):
    def test_first_install_puts_every_file_in_place_and_logs_the_run_in_order(self):
        from nginx_fixture import NginxServer
        files = harness.sample_game(GAME_SIZE)
        files["vorand.bin"] = b"game client"
        files["config/defaults.cfg"] = b"seeded once"
        self.publish(files, build="7", seeds=["config/defaults.cfg"])
        # A first install: the launcher has never taken this folder over.
        marker = os.path.join(self.game, harness.RIGHTS_MARKER)
        if os.path.exists(marker):
            os.remove(marker)
        with NginxServer(self.store) as nginx:
            harness.write_launcher_cfg(self.game, url=self.server.url, patch=nginx.url)
            run = self.run_update()

        self.assert_up_to_date(run)
        self.assert_game_matches_source()
        cache = harness.read_cache(self.game)
        # Every downloaded file is in the cache with its listed digest; a seed file is not.
        expected = {harness.cache_key(rel): harness.sha256_hex(data)
                    for rel, data in files.items() if rel != "config/defaults.cfg"}
        self.assertEqual({key: digest for key, (_, digest) in cache.items()}, expected)
        for stamp, _ in cache.values():
            # size, last-write time, change time, volume, file
            self.assertRegex(stamp, r"^\d+:\d+:\d+:\d+:\d+$")

        count = len(files)
        size = harness.format_size(sum(len(d) for d in files.values()))
        lines = run.log_lines
        self.assertEqual(lines[0], "---- Vorand launcher --update-only")
        in_order = [
            "update from " + self.server.url,
            "game files from " + nginx.url,
            "build 7: %d files, %d to download (%s)" % (count, count, size),
        ]
        positions = [lines.index(line) for line in in_order]
        self.assertEqual(positions, sorted(positions), lines)
        updated = [line for line in lines if line.startswith("updated ")]
        self.assertEqual(sorted(updated), sorted("updated " + rel for rel in files))
        self.assertGreater(lines.index(updated[0]), positions[-1])
        self.assertEqual(lines[-2:], ["files updated: %d, unknown files moved aside: 0" % count,
                                      UP_TO_DATE])
        self.assertTrue(any(line.startswith("game folder rights: ") for line in lines[:3]), lines)
        # Once, after the run's last line but its final text: the status and the list, and
        # each file once, over the website's connection and the download's.
        self.assertEqual(len(run.round_trips), 1, run.round_trips)
        self.assertRegex(run.round_trips[0], r"^round trips: %d requests, \d+ new connections$"
                         % (2 + count))


class UnchangedAndIncrementalTest(harness.UpdateTestCase):
    def setUp(self):
        super().setUp()
        self.files = harness.sample_game(GAME_SIZE)
        self.publish(self.files)
        self.assert_up_to_date(self.run_update())
        self.server.clear_requests()

    def test_second_run_opens_no_game_file_and_downloads_nothing(self):
        # Wine opens the Unix file for every handle, also for the one of an attribute query
        # (which asks for the file's names and id): there the run reads no game file.
        with harness.OpenWatch(self.game, reads=harness.IS_WINE) as watch:
            run = self.run_update()
        self.assert_up_to_date(run)
        opened = set(watch.opened) & set(self.files)
        self.assertEqual(opened, set(), "game files opened by an unchanged run")
        self.assertEqual(self.file_requests(), [])
        self.assertIn("build 1: %d files, 0 to download (0 KB)" % len(self.files), run.log_lines)
        self.assertEqual(run.log_lines[-2], "files updated: 0, unknown files moved aside: 0")

    def test_incremental_build_downloads_only_what_changed(self):
        changed = {
            "data/file001.bin": b"a new map",
            "file000.bin": harness.sample_content("file000.bin", 900, salt="build 2"),
            "newfolder/deeper/added.bin": b"added in build 2",
        }
        self.publish(changed, build="2", remove=["sound/file003.bin"])
        run = self.run_update()
        self.assert_up_to_date(run)
        fetched = sorted(r["path"] for r in self.file_requests())
        self.assertEqual(fetched, sorted("/files/" + harness.sha256_hex(d) for d in changed.values()))
        self.assertIn("build 2: %d files, 3 to download (%s)"
                      % (len(self.files) + 1 - 1, harness.format_size(sum(map(len, changed.values())))),
                      run.log_lines)
        self.assert_game_matches_source()
        # No sweep rule names the removed file's folder: it stays.
        self.assertTrue(os.path.exists(os.path.join(self.game, "sound", "file003.bin")))

    def test_repair_run_hashes_every_file_and_finds_what_the_cache_hides(self):
        # Same size and last-write time, other bytes, and a cache line that vouches for the
        # listed bytes with the file's stamp as it is now: only hashing can tell. The stamp
        # (size, times and id) is the launcher's own, from a run whose list named the changed
        # bytes; the line then gets the listed digest back.
        rel = "data/file005.bin"
        path = os.path.join(self.game, *rel.split("/"))
        before = os.stat(path)
        changed = b"X" + self.files[rel][1:]
        with open(path, "r+b") as f:
            f.write(b"X")
        os.utime(path, ns=(before.st_atime_ns, before.st_mtime_ns))
        self.publish({rel: changed}, build="1x")
        self.assert_up_to_date(self.run_update())
        self.publish({rel: self.files[rel]}, build="2")
        key = harness.cache_key(rel)
        stamp = harness.read_cache(self.game)[key][0]
        with open(os.path.join(self.game, "launcher.cache"), "a", encoding="utf-8") as f:
            f.write("%s\t%s\t%s\n" % (stamp, harness.sha256_hex(self.files[rel]), key))
        self.server.clear_requests()

        normal = self.run_update()
        self.assert_up_to_date(normal)
        self.assertEqual(self.file_requests(), [])

        with harness.OpenWatch(self.game) as watch:
            repair = self.run_update("--repair")
        self.assert_up_to_date(repair)
        self.assertEqual(set(watch.opened) & set(self.files), set(self.files))
        self.assertIn("update from %s (repair: every file hashed again)" % self.server.url,
                      repair.log_lines)
        self.assertIn("updated data/file005.bin", repair.log_lines)
        self.assertEqual([r["path"] for r in self.file_requests()],
                         ["/files/" + harness.sha256_hex(self.files["data/file005.bin"])])
        self.assert_game_matches_source()


if __name__ == "__main__":
    unittest.main()
