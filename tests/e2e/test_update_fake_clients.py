"""Processes that only look like the game client hold no run, natively, in the attack model of
namespace_attack: the launcher runs as root of a user namespace (whose powers end at its own
processes and files), and processes of other users run named vorand.bin, the launcher unable to
read which program they run. The real client, run beside the launcher, holds the run until it
ends. (Under Wine every process is the tester's own and readable; the Windows side, a process
named vorand.bin from another folder and one that cannot be opened, is in test_update_waits and
the unit tests.)"""

import os
import shutil
import subprocess
import sys
import time
import unittest

import harness
from namespace_attack import ATTACKER, HERE, ROOT, as_attacker, attack_possible, give

# The launcher's user namespace shares the host's process list (no PID namespace of its own).
AS_NAMESPACE_ROOT = (sys.executable, os.path.join(HERE, "userns_root.py"), str(ROOT))


def sleeper_at(path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    shutil.copy2("/bin/sleep", path)
    os.chmod(path, 0o755)
    return path


def end(proc):
    if proc.poll() is None:
        proc.kill()
    proc.wait()


@unittest.skipIf(harness.IS_WINE, "Wine keeps no users: every process is readable")
class FakeClientsTest(harness.UpdateTestCase):
    def setUp(self):
        super().setUp()
        if not attack_possible():
            self.skipTest("needs the host's root, setpriv and user namespaces")
        os.chmod(self.tmp, 0o755)
        with open("/bin/sleep", "rb") as f:
            self.client = f.read()
        self.publish({"vorand.bin": self.client, "data/a.bin": b"build 1"})
        give(self.game, ROOT)
        first = self.site.run(prefix=AS_NAMESPACE_ROOT, timeout=120)
        self.assertEqual(first.code, 0, first.log_lines)
        self.assertEqual(harness.read_file(self.game, "vorand.bin"), self.client)

    def start_fake(self, name, command):
        proc = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(end, proc)
        self.assertTrue(harness.wait_for(lambda: os.path.exists("/proc/%d/exe" % proc.pid)
                                         and proc.poll() is None, 10), name)
        return proc

    def test_fakes_hold_no_run_and_the_real_client_holds_it_until_it_ends(self):
        other = self.folder("other")
        os.chmod(other, 0o755)
        fakes = [
            ("another user's program named vorand.bin",
             as_attacker(sleeper_at(os.path.join(other, "user", "vorand.bin")), "600")),
            ("another user's copy of the client, run from the client's own folder name",
             as_attacker(sleeper_at(os.path.join(other, "copy", os.path.basename(self.game),
                                                 "vorand.bin")), "600")),
            ("the administrator's program named vorand.bin elsewhere",
             (sleeper_at(os.path.join(other, "root", "vorand.bin")), "600")),
        ]
        running = [self.start_fake(name, command) for name, command in fakes]

        self.publish({"vorand.bin": self.client, "data/a.bin": b"build 2"}, build="2")
        run = self.site.run(prefix=AS_NAMESPACE_ROOT, timeout=60)
        self.assert_up_to_date(run)
        self.assertEqual(harness.read_file(self.game, "data/a.bin"), b"build 2")
        self.assertTrue(all(proc.poll() is None for proc in running), "the fakes still run")

        # The real client, started in the launcher's namespace just before it: the run waits
        # while it runs (eight seconds) and then updates.
        self.publish({"vorand.bin": self.client, "data/a.bin": b"build 3"}, build="3")
        client = os.path.join(self.game, "vorand.bin")
        os.chmod(client, 0o755)  # the launcher writes files, not programs
        beside = AS_NAMESPACE_ROOT + ("sh", "-c", '"$0" 8 & sleep 0.5; exec "$@"', client)
        began = time.monotonic()
        run = self.site.run(prefix=beside, timeout=90)
        self.assert_up_to_date(run)
        self.assertGreaterEqual(time.monotonic() - began, 7.5, run.log_lines)
        self.assertEqual(harness.read_file(self.game, "data/a.bin"), b"build 3")


if __name__ == "__main__":
    unittest.main()
