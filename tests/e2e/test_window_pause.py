"""Pause and resume in the main screen, the real Windows program under Wine on Xvfb (see
test_window). The files come from the fault server trickling them at a known rate, and the
server's own record of every body piece it wrote tells what went over the wire: a pause
stops every transfer (no piece goes out for the next seconds), and the run that resumes
fetches each file from where its part ended, so that no byte comes twice beyond the piece a
stopped connection had in flight. A pause survives closing the window: the next start goes
on from the parts."""

import os
import time
import unittest

import harness
import test_window
import window_driver
from fault_server import FaultServer

RATE = 20000           # bytes per second and connection while the transfers are to be caught
PIECE = RATE // 10     # what the fault server writes at once at that rate
PAUSE = (90, 499)      # the pause button under the progress bar (client pixels, scale 1)
START_DISABLED = 0x2A2423
PAUSED_LINE = "paused by the player: the transfers end, their parts are kept"
RESUMED_LINE = "resumed by the player: the update goes on from the parts on the disk"


def setUpModule():
    test_window.setUpModule()


def tearDownModule():
    test_window.tearDownModule()


def fetched_twice(pieces):
    """Bytes of the pieces that cover a byte of the same file a second time."""
    spans = {}
    for piece in pieces:
        spans.setdefault(piece["path"], []).append(
            (piece["offset"], piece["offset"] + piece["length"]))
    twice = 0
    for ranges in spans.values():
        covered = 0
        for start, end in sorted(ranges):
            twice += max(0, min(end, covered) - start)
            covered = max(covered, end)
    return twice


class PauseTest(test_window.WindowFixture):
    def setUp(self):
        super().setUp()
        self.files = FaultServer(self.store).start()
        self.addCleanup(self.files.stop)
        self.files.set_files_mode("slow:%d" % RATE)
        harness.write_launcher_cfg(self.game, url=self.website.url, patch=self.files.url)

    def downloading_window(self):
        win = self.open_window()
        self.assertTrue(harness.wait_for(
            lambda: sum(p["length"] for p in self.files.sent_pieces("/files/")) > 4 * PIECE
            and self.files.connections()["files_busy_peak"] > 1, timeout=120),
            "no download over several connections; log: %r" % harness.log_messages(self.game))
        return win

    def pause_and_see_the_transfers_stop(self, win):
        """Clicks Pause; returns the most transfers it can have cut: those under way at the
        click and those begun before the pause was taken."""
        busy = self.files.connections()["files_busy"]
        asked_at_click = len(self.files.requests("/files/"))
        win.click(*PAUSE, pause=0)
        self.assertTrue(harness.wait_for(
            lambda: PAUSED_LINE in harness.log_messages(self.game), timeout=10),
            "the pause was not taken; log: %r" % harness.log_messages(self.game))
        paused_at = time.monotonic()
        asked = len(self.files.requests("/files/"))
        time.sleep(1.0)
        pieces = len(self.files.sent_pieces("/files/"))
        time.sleep(3.0)
        late = [p for p in self.files.sent_pieces("/files/") if p["time"] > paused_at + 1.0]
        self.assertEqual(late, [], "bytes went out more than a second after the pause")
        self.assertEqual(len(self.files.sent_pieces("/files/")), pieces)
        self.assertEqual(len(self.files.requests("/files/")), asked, "a transfer began while paused")
        self.assertTrue(self.part_sizes(), "no part was kept")
        self.cut_at = asked
        return busy + asked - asked_at_click

    def assert_game_files_complete(self, cut):
        self.assertEqual(self.read_game_file("data/big.bin"), bytes(range(256)) * 1024)
        with open(test_window.game_client_binary(), "rb") as f:
            self.assertEqual(self.read_game_file("vorand.bin"), f.read())
        self.assertEqual(self.part_sizes(), {})
        twice = fetched_twice(self.files.sent_pieces("/files/"))
        self.assertLessEqual(twice, max(cut, 1) * PIECE,
                             "%d bytes came twice over %d cut transfers" % (twice, cut))

    def test_pause_stops_every_transfer_and_resume_finishes_from_the_parts(self):
        win = self.downloading_window()
        cut = self.pause_and_see_the_transfers_stop(win)
        self.assertTrue(win.shows(602, 456, START_DISABLED, 6), "START GAME is on while paused")

        self.files.set_files_mode(None)  # the rest comes quickly
        win.click(*PAUSE)
        self.wait_until_ready(win)
        messages = harness.log_messages(self.game)
        self.assertIn(RESUMED_LINE, messages)
        # Wine makes the taskbar list (its button cannot be seen here): no line says it failed.
        self.assertFalse([m for m in messages if m.startswith("the taskbar button shows no")])
        self.assert_game_files_complete(cut)
        resumed = [r for r in self.files.requests("/files/")[self.cut_at:] if r["range"]]
        self.assertTrue(resumed, "no transfer went on from a part")

    def test_a_pause_a_close_and_a_new_start_resume(self):
        win = self.downloading_window()
        cut = self.pause_and_see_the_transfers_stop(win)
        win.click(*test_window.CLOSE, pause=0)
        self.proc.wait(timeout=60)
        self.assertEqual(self.proc.returncode, 0)
        self.assertTrue(self.part_sizes(), "the parts went with the window")

        self.files.set_files_mode(None)
        win = self.open_window()
        self.wait_until_ready(win)
        self.assertNotIn(RESUMED_LINE, harness.log_messages(self.game))  # a start, not a resume
        self.assert_game_files_complete(cut)
        resumed = [r for r in self.files.requests("/files/")[self.cut_at:] if r["range"]]
        self.assertTrue(resumed, "no transfer went on from a part")

    def test_a_screen_reader_reads_and_presses_pause_and_resume(self):
        if not os.path.exists(os.path.join(harness.BUILD_DIR, "tests", "e2e", "accessible_tree.exe")):
            self.skipTest("no accessible_tree.exe in " + harness.BUILD_DIR)
        win = self.downloading_window()
        children = self.accessible_tree("dump")["children"]
        names = [c["name"] for c in children]
        self.assertIn("Pause", names)
        self.assertEqual(names.index("Pause") + 1, names.index("START GAME"), names)
        pause = children[names.index("Pause")]
        self.assertEqual((pause["role"], pause["default"]), (test_window.ROLE_BUTTON, "Press"))

        self.assertEqual(self.act("Pause"), 0)
        self.assertTrue(harness.wait_for(
            lambda: PAUSED_LINE in harness.log_messages(self.game), timeout=10))
        self.assertTrue(harness.wait_for(
            lambda: "Resume" in [c["name"] for c in self.accessible_tree("dump")["children"]],
            timeout=10), "the button is not read as Resume")
        start = {c["name"]: c for c in self.accessible_tree("dump")["children"]}["START GAME"]
        self.assertTrue(start["state"] & test_window.STATE_UNAVAILABLE, hex(start["state"]))

        self.files.set_files_mode(None)
        self.assertEqual(self.act("Resume"), 0)
        self.wait_until_ready(win)
        self.assertIn(RESUMED_LINE, harness.log_messages(self.game))

    accessible_tree = test_window.WindowTest.accessible_tree
    act = test_window.WindowTest.act


if __name__ == "__main__":
    unittest.main()
