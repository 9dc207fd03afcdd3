"""Packs of small files (packs/<sha256>, each member its own zlib stream): a first install
fetches whole packs, an update the members it needs by merged ranges; a server that answers a
range with 200, a member that does not decode and one that would expand past its listed size
all end in a correct folder, the failing member's file downloaded on its own."""

import json
import os
import re
import unittest
import zlib

import harness

SMALL = 36
BIG = "big.bin"
PACK_LINE = re.compile(r"^pack ([0-9a-f]{16}): (\d+) (files?), .+ fetched \((.+)\), .+ unpacked$")
MEMBER_FALLBACK = re.compile(r"^pack [0-9a-f]{16}: (.+): (.+); downloading the file$")
# A gap worth fetching along costs less than a request at the default 100 Mbit/s, 40 ms.
MERGE_GAP = 500000


def small_name(i):
    return "pack/a%02d.bin" % i


def small_files(salt):
    """Text that compresses and random bytes that do not, 1 KiB to 150 KiB, in list order."""
    files = {}
    for i in range(SMALL):
        size = 1024 + (i * 37 % 10) * 27000
        if i % 3 == 0:
            data = harness.random_content(1000 + i, size)
        else:
            data = harness.random_content(2000 + i, size // 2).hex().encode()
        files[small_name(i)] = data[:-len(salt)] + salt.encode() if salt else data
    return files


class PackDownloadTest(harness.UpdateTestCase):
    def setUp(self):
        super().setUp()
        self.files = small_files("")
        self.files[BIG] = harness.random_content(7, 400000)  # above the pack threshold
        self.publish(self.files, compress=True, packs=True)

    def listed(self):
        """The list's entries by path, each "pack" read as {"sha256", "size", "offset",
        "length"} from its [number in "packs", offset, length]."""
        with open(os.path.join(self.store, "manifest.signed"), "rb") as f:
            body = json.loads(f.read().split(b"\n", 1)[1])
        entries = {}
        for e in body["files"]:
            if "pack" in e:
                number, offset, length = e["pack"]
                e["pack"] = dict(body["packs"][number], offset=offset, length=length)
            entries[e["path"]] = e
        return entries

    def pack_lines(self, run):
        lines = [PACK_LINE.match(m) for m in run.log_lines if PACK_LINE.match(m)]
        for m in lines:  # "1 file", "2 files"
            self.assertEqual(m.group(3), "file" if m.group(2) == "1" else "files", m.group(0))
        return lines

    def test_a_first_install_fetches_whole_packs(self):
        listed = self.listed()
        self.assertNotIn("pack", listed[BIG])
        packs = {e["pack"]["sha256"] for rel, e in listed.items() if rel != BIG}
        self.assertEqual(len(packs), 2)  # about 4 MiB of small files each
        self.assertEqual(sum(1 for e in listed.values() if "pack" in e), SMALL)

        from nginx_fixture import NginxServer
        with NginxServer(self.store, access_log=True) as nginx:
            harness.write_launcher_cfg(self.game, url=self.server.url, patch=nginx.url)
            run = self.run_update()
            asked = nginx.access_lines()
        self.assert_up_to_date(run)
        self.assert_game_matches_source()
        self.assertEqual(sorted(uri for _, _, _, uri in asked if uri.startswith("/packs/")),
                         sorted("/packs/" + p for p in packs))
        self.assertTrue(all(wanted is None for _, _, wanted, uri in asked
                            if uri.startswith("/packs/")), asked)
        big = "/files/" + listed[BIG]["sha256"]
        self.assertEqual([uri for _, _, _, uri in asked if uri.startswith("/files/")],
                         [big + ".z"] if "compressed" in listed[BIG] else [big])
        lines = self.pack_lines(run)
        self.assertEqual(sum(int(m.group(2)) for m in lines), SMALL)
        self.assertEqual({m.group(4) for m in lines}, {"the whole pack"})
        self.assertIn("packs: %d files in 2 requests" % SMALL,
                      " ".join(m for m in run.log_lines if m.startswith("packs: ")))
        self.assertEqual([rel for rel in harness.tree_files(self.game)
                          if rel.endswith(".launcher-part") or rel.endswith(".sha256")], [])

    def changed_update(self):
        """Installs build 1, then changes two neighbouring small files and a far one in build 2;
        the names of the changed files."""
        self.assert_up_to_date(self.run_update())
        before = self.listed()
        changed = [small_name(1), small_name(2), small_name(20)]
        self.assertEqual(before[small_name(1)]["pack"]["sha256"],
                         before[small_name(20)]["pack"]["sha256"])
        update = {rel: self.files[rel][:-4] + b"new!" for rel in changed}
        self.files.update(update)
        self.publish(update, build="2", compress=True, packs=True)
        after = self.listed()
        near_end = after[small_name(2)]["pack"]["offset"] + after[small_name(2)]["pack"]["length"]
        self.assertEqual(after[small_name(1)]["pack"]["offset"] +
                         after[small_name(1)]["pack"]["length"],
                         after[small_name(2)]["pack"]["offset"])
        self.assertGreater(after[small_name(20)]["pack"]["offset"] - near_end, MERGE_GAP)
        self.server.clear_requests()
        return changed, after

    def test_an_update_takes_the_members_it_needs_by_merged_ranges(self):
        changed, listed = self.changed_update()
        run = self.run_update()
        self.assert_up_to_date(run)
        self.assert_game_matches_source()
        pack = "/packs/" + listed[changed[0]]["pack"]["sha256"]
        asked = [(r["path"], r["range"]) for r in self.server.requests()
                 if r["path"].startswith(("/packs/", "/files/"))]
        first, second = (listed[rel]["pack"] for rel in (changed[0], changed[2]))
        near = listed[changed[1]]["pack"]
        self.assertEqual(sorted(asked), sorted([
            (pack, "bytes=%d-%d" % (first["offset"], near["offset"] + near["length"] - 1)),
            (pack, "bytes=%d-%d" % (second["offset"], second["offset"] + second["length"] - 1)),
        ]))
        lines = self.pack_lines(run)
        self.assertEqual(sorted(int(m.group(2)) for m in lines), [1, 2])
        self.assertTrue(all(m.group(4).startswith("bytes ") for m in lines), run.log_lines)
        updated = [m for m in run.log_lines if m.startswith("updated ")]
        self.assertEqual(updated, ["updated " + rel for rel in changed])

    def test_a_server_that_answers_a_range_with_200_still_updates(self):
        changed, listed = self.changed_update()
        self.server.set_route("/packs/", mode="ignore-range")
        run = self.run_update()
        self.assert_up_to_date(run)
        self.assert_game_matches_source()
        lines = self.pack_lines(run)
        self.assertEqual(sorted(int(m.group(2)) for m in lines), [1, 2])
        self.assertEqual({m.group(4) for m in lines},
                         {"the whole pack: the server ignored the range"})
        self.assertEqual([r for r in self.file_requests()], [])

    def test_a_failing_member_falls_back_to_its_file_only(self):
        listed = self.listed()
        victim = small_name(4)  # text: its member is deflated
        member = listed[victim]["pack"]
        pack_path = "/packs/" + member["sha256"]
        good = harness.read_file(self.store, pack_path[1:])
        start, length = member["offset"], member["length"]

        damaged = bytearray(good)
        damaged[start + length // 2] ^= 0x20
        # A stream of zeros far longer than the listed size, in fewer bytes than the member.
        bomb = zlib.compress(bytes(len(self.files[victim]) * 50), 9)
        self.assertLess(len(bomb), length)
        expanding = good[:start] + bomb + bytes(length - len(bomb)) + good[start + length:]
        # name, pack body, what the fallback line says
        cases = [
            ("damaged", bytes(damaged), ("does not decode", "other content")),
            ("expands past the listed size", expanding, ("holds more than the listed size",)),
        ]

        def check(case):
            name, body, why = case
            site = self.new_site(name.replace(" ", "-"))
            site.server.set_route(pack_path, body=body)
            run = site.run()
            self.assert_up_to_date(run)
            self.assert_game_matches_source(site.game)
            fallbacks = [MEMBER_FALLBACK.match(m) for m in run.log_lines
                         if MEMBER_FALLBACK.match(m)]
            self.assertEqual([m.group(1) for m in fallbacks], [victim], run.log_lines)
            self.assertTrue(any(w in fallbacks[0].group(2) for w in why), fallbacks[0].group(2))
            digest = listed[victim]["sha256"]
            files = [r["path"] for r in site.file_requests()]
            self.assertEqual(sorted(p for p in files if not p.startswith("/files/" +
                                                                          listed[BIG]["sha256"])),
                             ["/files/" + digest + (".z" if "compressed" in listed[victim] else "")])
            self.assertEqual(sum(int(m.group(2)) for m in self.pack_lines(run)), SMALL - 1)

        harness.run_in_parallel(self, cases, check)

    def test_a_pack_request_that_fails_leaves_its_files_to_their_own_downloads(self):
        listed = self.listed()
        first = listed[small_name(0)]["pack"]["sha256"]
        in_first = sorted(rel for rel, e in listed.items() if e.get("pack", {}).get("sha256") == first)
        self.server.set_route("/packs/" + first, mode="status:404")
        run = self.run_update()
        self.assert_up_to_date(run)
        self.assert_game_matches_source()
        self.assertIn("pack %s: status 404, 0 bytes; downloading its %d files one by one"
                      % (first[:16], len(in_first)), run.log_lines)
        self.assertEqual(sorted(r["path"] for r in self.file_requests()),
                         sorted("/files/" + listed[rel]["sha256"] +
                                (".z" if "compressed" in listed[rel] else "")
                                for rel in in_first + [BIG]))


if __name__ == "__main__":
    unittest.main()
