"""One launcher per game folder: a second headless run on the same folder waits
for the first to end, so that their downloads never meet; a run on another
folder is not held up."""

import unittest

import harness

WAITING = "another launcher runs for this game folder: waiting until it ends"


class FolderLockTest(harness.UpdateTestCase):
    def test_a_second_headless_run_waits_for_the_first(self):
        self.publish({"data/%d.bin" % i: harness.sample_content(str(i), 1 << 20) for i in range(4)})
        self.server.set_files_mode("slow:300000")  # about three seconds a file
        first = harness.start_launcher(self.game)
        self.addCleanup(first.wait, 300)
        self.assertTrue(harness.wait_for(lambda: self.file_requests(), timeout=120),
                        harness.log_messages(self.game))
        second = harness.start_launcher(self.game)
        self.addCleanup(second.wait, 300)
        self.assertTrue(harness.wait_for(lambda: WAITING in harness.log_messages(self.game),
                                         timeout=60), harness.log_messages(self.game))
        other = self.new_site("other")
        other_run = other.run(timeout=300)
        self.assertEqual(other_run.code, 0, other_run.log_lines)
        self.assertNotIn(WAITING, other_run.log_lines)

        self.assertEqual(first.wait(timeout=300), 0)
        first_requests = len(self.file_requests())
        self.assertEqual(second.wait(timeout=300), 0)
        # The second run began only after the first had ended: it found the folder up
        # to date and asked for no file at all.
        self.assertEqual(len(self.file_requests()), first_requests)
        # From the second start on: the wait, the first run's last lines up to its final
        # status, and only then the second run's own lines.
        messages = harness.log_messages(self.game)
        first_end = messages.index(harness.UP_TO_DATE)
        self.assertEqual(messages[1], WAITING, messages)
        self.assertFalse([m for m in messages[:first_end] if m.startswith("update from")], messages)
        self.assertIn("update from", " ".join(messages[first_end:]))
        self.assertEqual(messages[-1], harness.UP_TO_DATE)


if __name__ == "__main__":
    unittest.main()
