"""A download plan fetched over several connections: how many the server sees at once, the
"updated" lines in plan order whatever order the files finish in, a failed file among many,
a transfer that breaks off mid-plan, one connection fetching exactly in plan order, and the
maxrate limit of a whole run. A repair hashed on several threads against a serial one."""

import json
import os
import time
import unittest

import harness

FILES = 240  # a few hundred files (with the big one below)
BIG = "data/maps/big.bin"
BIG_SIZE = 300000


def listed_paths(store):
    """The paths of the store's file list, in list order (= plan order of a first install)."""
    with open(os.path.join(store, "manifest.signed"), "rb") as f:
        body = f.read().split(b"\n", 1)[1]
    return [entry["path"] for entry in json.loads(body.decode("utf-8"))["files"]]


def updated_paths(run):
    return [m[len("updated "):] for m in run.log_lines if m.startswith("updated ")]


class ParallelDownloadTest(harness.UpdateTestCase):
    def setUp(self):
        super().setUp()
        self.files = harness.sample_game(FILES)
        self.files[BIG] = harness.sample_content(BIG, BIG_SIZE)
        self.publish(self.files)
        self.order = listed_paths(self.store)
        self.digest = {rel: harness.sha256_hex(data) for rel, data in self.files.items()}

    def site_with(self, name, cfg):
        site = self.new_site(name)
        harness.write_launcher_cfg(site.game, url=site.server.url, patch=site.server.url,
                                   extra=cfg)
        return site

    def assert_in_plan_order(self, paths):
        positions = [self.order.index(rel) for rel in paths]
        self.assertEqual(positions, sorted(positions), "updated lines out of plan order")

    def test_parallel_plans(self):
        def six_connections(site):
            # Every answer waits a little, so that the connections overlap.
            site.server.set_route("/files/", delay=0.02)
            run = site.run()
            self.assertEqual(run.code, 0, run.log_lines[-5:])
            self.assertEqual(updated_paths(run), self.order)
            self.assert_game_matches_source(site.game)
            counts = site.server.connections()
            self.assertGreater(counts["files_busy_peak"], 1, counts)
            self.assertLessEqual(counts["files_open_peak"], 6, counts)

        def failed_file_among_many(site):
            failing = self.order[30]
            site.server.set_route("/files/", delay=0.01)
            site.server.set_route("/files/" + self.digest[failing], mode="status:404", count=3)
            run = site.run()
            self.assertEqual(run.code, 1)
            self.assertEqual(run.log_lines[-2:], ["download failed: " + failing,
                                                  "Update failed: download failed: " + failing])
            first = updated_paths(run)
            self.assert_in_plan_order(first)
            self.assertNotIn(failing, first)
            # Files before it are all done; no new file started after the failure.
            self.assertTrue(set(self.order[:30]) <= set(first))
            self.assertLess(len(first), FILES // 2)
            cached = harness.read_cache(site.game)
            for rel in first:
                self.assertEqual(cached[harness.cache_key(rel)][1], self.digest[rel], rel)

            site.server.clear_requests()
            second = site.run()
            self.assertEqual(second.code, 0, second.log_lines[-5:])
            missing = [rel for rel in self.order if rel not in first]
            self.assertEqual(updated_paths(second), missing)
            asked = sorted(r["path"] for r in site.file_requests())
            self.assertEqual(asked, sorted("/files/" + self.digest[rel] for rel in missing))
            self.assert_game_matches_source(site.game)

        def broken_transfer_resumed(site):
            big = "/files/" + self.digest[BIG]
            site.server.set_route(big, mode="break-after:100000", count=1)
            run = site.run()
            self.assertEqual(run.code, 0, run.log_lines[-5:])
            asked = [r["range"] for r in site.file_requests() if r["path"] == big]
            self.assertEqual(asked, [None, "bytes=100000-"])
            self.assertEqual(updated_paths(run), self.order)
            self.assert_game_matches_source(site.game)

        def one_connection(site):
            site.server.set_route("/files/", delay=0.002)
            run = site.run()
            self.assertEqual(run.code, 0, run.log_lines[-5:])
            self.assertEqual(updated_paths(run), self.order)
            # The requests of the serial run: the list, then each file whole, in plan order
            # (the website's status, asked for at once with the list, aside).
            asked = [(r["path"], r["range"]) for r in site.server.requests()
                     if r["path"] != "/api/launcher"]
            start = asked.index(("/manifest.signed", None))
            self.assertEqual(asked[start:], [("/manifest.signed", None)] +
                             [("/files/" + self.digest[rel], None) for rel in self.order])
            self.assertEqual(site.server.connections()["files_open_peak"], 1)

        cases = [
            ("six connections", "connections=6\n", six_connections),
            ("failed file among many", "", failed_file_among_many),
            ("broken transfer resumed", "", broken_transfer_resumed),
            ("one connection", "connections=1\n", one_connection),
        ]
        harness.run_in_parallel(self, cases, lambda case: case[2](
            self.site_with(case[0].replace(" ", "-"), case[1])))


class ParallelRepairTest(harness.UpdateTestCase):
    def test_repair_on_several_threads_finds_what_a_serial_one_finds(self):
        files = harness.sample_game(300, salt="repair")
        self.publish(files)
        damaged = sorted(files)[::17]  # the same size, other bytes
        results = {}

        def repair(case):
            name, cfg = case
            site = self.new_site(name)
            harness.write_launcher_cfg(site.game, url=site.server.url, patch=site.server.url,
                                       extra=cfg)
            self.assertEqual(site.run().code, 0)
            for rel in damaged:
                data = bytearray(files[rel])
                data[len(data) // 2] ^= 0xFF
                harness.write_files(site.game, {rel: bytes(data)})
            run = site.run("--repair")
            self.assertEqual(run.code, 0, run.log_lines[-5:])
            self.assert_game_matches_source(site.game)
            cache = {key: digest for key, (_, digest) in harness.read_cache(site.game).items()}
            results[name] = (updated_paths(run), cache)

        harness.run_in_parallel(self, [("serial", "connections=1\n"), ("parallel", "")], repair)
        order = listed_paths(self.store)
        self.assertEqual(results["serial"][0], [rel for rel in order if rel in damaged])
        self.assertEqual(results["parallel"], results["serial"])


class MaxRateTest(harness.UpdateTestCase):
    def test_maxrate_holds_the_average_rate_of_the_run(self):
        limit_kib = 256
        files = {"data/%02d.bin" % i: harness.sample_content("r%d" % i, 48 * 1024) for i in range(24)}
        self.publish(files)  # 1,152 KiB: 4.5 s at the limit
        total = sum(len(data) for data in files.values())
        harness.write_launcher_cfg(self.game, url=self.server.url, patch=self.server.url,
                                   extra="maxrate=%d\n" % limit_kib)
        began = time.monotonic()
        run = self.run_update()
        ended = began + run.elapsed
        self.assertEqual(run.code, 0, run.log_lines[-5:])
        first_file = min(r["time"] for r in self.file_requests())
        rate = total / 1024 / (ended - first_file)
        self.assertLess(abs(rate - limit_kib) / limit_kib, 0.15,
                        "%.0f KiB/s against a limit of %d" % (rate, limit_kib))


if __name__ == "__main__":
    unittest.main()
