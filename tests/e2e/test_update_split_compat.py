"""Parts left across launchers: a part this launcher left filled in ranges (the listed size from
its start, holes where no range came) is never resumed from its end by the launcher before it
(290f17a), which starts afresh; and a part that launcher left (the content's first bytes) is
resumed from its end by this one on one connection, not split."""

import os
import shutil
import unittest

import harness
from test_store_compat import PREVIOUS_COMMIT, old_build

BIG = "data/big.bin"
MIB = 1 << 20
BIG_SIZE = 12 * MIB
PART = BIG + ".launcher-part"


class SplitPartCompatibilityTest(harness.UpdateTestCase):
    def setUp(self):
        super().setUp()
        self.big = harness.random_content("split-compat", BIG_SIZE)
        self.publish({BIG: self.big})
        self.big_path = "/files/" + harness.sha256_hex(self.big)

    def test_left_parts_across_launchers(self):
        digest = harness.sha256_hex(self.big)
        holed = bytearray(BIG_SIZE)
        holed[:MIB] = self.big[:MIB]
        holed[5 * MIB:6 * MIB] = self.big[5 * MIB:6 * MIB]
        left_by_split = {
            PART: bytes(holed),
            PART + ".sha256": (digest + "\n").encode(),
            PART + ".ranges": ("%s %d\n0 %d\n%d %d\n" % (digest, BIG_SIZE, MIB, 5 * MIB, MIB)).encode(),
        }
        left_by_one = {PART: self.big[:3 * MIB], PART + ".sha256": (digest + "\n").encode()}
        # name, launcher, files left, the requests for the big file.
        cases = [
            ("older launcher, part filled in ranges", "old", left_by_split, [None]),
            ("this launcher, part of one connection", "new", left_by_one, ["bytes=%d-" % (3 * MIB)]),
        ]

        def check(case):
            name, which, left, asked = case
            site = self.new_site(name.replace(" ", "-").replace(",", ""))
            if which == "old":
                launcher, _ = old_build(PREVIOUS_COMMIT)
                shutil.copy2(launcher, os.path.join(site.game, harness.LAUNCHER_NAME))
            harness.write_files(site.game, left)
            run = site.run()
            self.assertEqual(run.code, 0, run.log_lines)
            self.assertEqual(harness.read_file(site.game, BIG), self.big)
            self.assertFalse(os.path.exists(os.path.join(site.game, PART)))
            self.assertEqual([r["range"] for r in site.file_requests() if r["path"] == self.big_path],
                             asked)
            self.assertFalse([m for m in run.log_lines if m.startswith("split ")], run.log_lines)

        harness.run_in_parallel(self, cases, check)


if __name__ == "__main__":
    unittest.main()
