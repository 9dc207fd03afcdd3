"""A game folder on a drive too small for the update, and a drive that another program fills
while files come: the game folder (or its data folder) is a small tmpfs in a private mount
namespace of the run (unshare), so nothing outside the test sees it. Native only: Wine's drives
map the same folders, but its server would have to live in the namespace too."""

import os
import shutil
import subprocess
import tempfile
import unittest

import harness

BIG = "data/big.bin"
BIG_SIZE = 4 << 20

# Runs "$@" (the launcher) with the game folder, or its data folder, on a fresh tmpfs of the
# given size: the folder's files are copied onto it first, and everything but the filler is
# copied out to OUT afterwards. With FILL, once the first file is finished and the big file's
# part has begun, the data folder is filled up as another program would.
RUN_ON_TMPFS = r'''
set -e
game=$1; mounted=$2; size=$3; out=$4; fill=$5; shift 5
stash=$(mktemp -d)
cp -a "$mounted/." "$stash/"
mount -t tmpfs -o size="$size" tmpfs "$mounted"
cp -a "$stash/." "$mounted/"
rm -rf "$stash"
cd "$game"
set +e
if [ -n "$fill" ]; then
  "$@" &
  launcher=$!
  while [ ! -e "$game/a.bin" ] || [ ! -e "$game/data/big.bin.launcher-part" ]; do
    kill -0 "$launcher" 2>/dev/null || break
    sleep 0.05
  done
  cat /dev/zero > "$game/data/filler" 2>/dev/null
  wait "$launcher"
else
  "$@"
fi
code=$?
rm -f "$game/data/filler"
cp -a "$game/." "$out/"
exit $code
'''


def unshare_prefix():
    """unshare with a private mount namespace (and, for a user that is not root, a user
    namespace of its own), or None where the system refuses it."""
    prefix = ["unshare", "-m", "--propagation", "private"]
    if os.geteuid() != 0:
        prefix.insert(1, "-r")
    try:
        done = subprocess.run(prefix + ["sh", "-c", "mount -t tmpfs -o size=64k tmpfs /mnt"],
                              capture_output=True, timeout=30)
    except (OSError, subprocess.TimeoutExpired):
        return None
    return prefix if done.returncode == 0 else None


def folder_bytes(folder):
    total = 0
    for root, _, names in os.walk(folder):
        for name in names:
            total += os.path.getsize(os.path.join(root, name))
    return total


@unittest.skipIf(harness.IS_WINE, "the tmpfs is mounted in the run's own namespace natively")
class FreeSpaceTest(harness.UpdateTestCase):
    def setUp(self):
        super().setUp()
        self.prefix = unshare_prefix()
        if self.prefix is None:
            self.skipTest("no private mount namespace here (unshare -m)")
        self.old = {"a.bin": b"old first file", BIG: b"old big file"}
        self.files = {"a.bin": b"first file" * 100, BIG: harness.sample_content(BIG, BIG_SIZE)}
        self.publish(self.files)
        harness.write_files(self.game, self.old)

    def run_on_tmpfs(self, mounted, size, fill=False):
        out = tempfile.mkdtemp(prefix="vorand-tmpfs-out-")
        self.addCleanup(shutil.rmtree, out, True)
        script = self.prefix + ["sh", "-c", RUN_ON_TMPFS, "sh", self.game, mounted, str(size),
                                out, "fill" if fill else ""]
        proc = harness.start_launcher(self.game, prefix=script)
        proc.wait(timeout=300)
        return proc.returncode, harness.log_messages(out), out

    def test_too_little_space_downloads_nothing(self):
        # The folder's own files and 1 MiB more: the 4 MiB file does not fit.
        size = folder_bytes(self.game) + (1 << 20)
        code, lines, out = self.run_on_tmpfs(self.game, size)
        self.assertEqual(code, 1, lines)
        needed = [m for m in lines if m.startswith("not enough free space on the game folder's "
                                                   "drive: ")]
        self.assertEqual(len(needed), 1, lines)
        self.assertIn("(%d bytes) to write" % (BIG_SIZE + len(self.files["a.bin"])), needed[0])
        self.assertTrue(needed[0].endswith(" free; nothing is downloaded"), needed[0])
        self.assertTrue(lines[-1].startswith("Not enough space: "), lines)
        self.assertEqual(self.file_requests(), [])
        for rel, data in self.old.items():
            self.assertEqual(harness.read_file(out, rel), data)
        self.assertFalse(os.path.exists(os.path.join(out, BIG + ".launcher-part")))

    def test_drive_filled_during_the_run(self):
        # The game folder has room; the data folder's drive fills once the big file is coming.
        self.server.set_route("/files/" + harness.sha256_hex(self.files[BIG]),
                              mode="slow:2000000")
        code, lines, out = self.run_on_tmpfs(os.path.join(self.game, "data"), 64 << 20, fill=True)
        self.assertEqual(code, 1, lines)
        full = [m for m in lines if m.startswith("download %s: the drive is full after " % BIG)]
        self.assertEqual(len(full), 1, lines)
        self.assertIn("Update failed: can't write ", lines[-1])
        # The finished file stays, the old big file is untouched.
        self.assertEqual(harness.read_file(out, "a.bin"), self.files["a.bin"])
        self.assertEqual(harness.read_file(out, BIG), self.old[BIG])
        self.assertEqual([m for m in lines if m.startswith("download %s: status" % BIG)], [])


if __name__ == "__main__":
    unittest.main()
