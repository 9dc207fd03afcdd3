"""Files that an ordinary user planted where the launcher reads or writes its own: regular
temporaries, FIFOs, hard links, sparse parts and sparse old copies, an unreadable or held
launcher.created, and a list that names one path twice.

Natively the launcher runs as root (the administrator of a Linux game folder) in a throwaway
tree whose game folder anyone could write, as a folder made under C:\\ can be, and the attacker
is nobody: after the run nobody may write neither the client, nor the floor, nor the cache, a
canary tree beside the game folder is as it was, and no run waits on a FIFO or reads a sparse
file whole. Under Wine a small Windows program holds launcher.created open without sharing."""

import hashlib
import json
import os
import shutil
import stat
import subprocess
import sys
import threading
import time
import unittest

import harness

NOBODY = 65534
CREATED = 1700000000
BIG_SIZE = 3 << 20  # chunk-indexed (1 MiB and more)
WITHIN = 30  # seconds a run may take at most, for runs that must not wait or read much
CANARY = {"victim.cfg": b"outside: never written", "tree/victim.bin": b"outside: never changed"}

NO_LIST_WITH_CLIENT = ("The update server can't be reached. "
                       "You can still play with the files you have.")


def as_nobody():
    return ("setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups")


def nobody_may_write(path):
    """Whether nobody can open path for appending, or get its rights back to do so."""
    script = ("import os,sys\np=sys.argv[1]\ntry:\n os.chmod(p,0o666)\nexcept OSError:\n pass\n"
              "try:\n open(p,'ab').close()\nexcept OSError:\n sys.exit(1)\n")
    done = subprocess.run(as_nobody() + ("python3", "-c", script, path), capture_output=True,
                          timeout=60)
    return done.returncode == 0


def plant(game, rel, data=b"", mode=0o666):
    """A regular file planted by nobody."""
    path = os.path.join(game, *rel.split("/"))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, mode)
    os.lchown(path, NOBODY, NOBODY)
    return path


# Run as nobody: makes the part with the first bytes of the client, says so, and
# once told writes a program of its own over it through the descriptor it kept.
HOLD_OPEN = """
import os, sys
fd = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT | os.O_EXCL, 0o666)
os.write(fd, bytes.fromhex(sys.argv[2]))
print("holding", flush=True)
sys.stdin.readline()
os.lseek(fd, 0, os.SEEK_SET)
os.write(fd, b"planted program, run elevated")
print("written", flush=True)
"""


def plant_fifo(game, rel):
    path = os.path.join(game, *rel.split("/"))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    os.mkfifo(path, 0o666)
    os.lchown(path, NOBODY, NOBODY)


def plant_hard_link(game, rel, outside):
    os.makedirs(os.path.dirname(os.path.join(game, *rel.split("/"))), exist_ok=True)
    os.link(outside, os.path.join(game, *rel.split("/")))


def plant_sparse(game, rel, size):
    path = plant(game, rel)
    os.truncate(path, size)


def snapshot(folder):
    seen = {}
    for root, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            info = os.lstat(path)
            with open(path, "rb") as f:
                seen[os.path.relpath(path, folder)] = (info.st_mode, info.st_uid, f.read())
    return seen


# -- a signer of file lists (P-256, the build's development key), standard library only ------

P = 0xFFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF
N = 0xFFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551
A = P - 3
G = (0x6B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296,
     0x4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F5)


def point_add(p1, p2):
    if p1 is None:
        return p2
    if p2 is None:
        return p1
    if p1[0] == p2[0] and (p1[1] + p2[1]) % P == 0:
        return None
    if p1 == p2:
        slope = (3 * p1[0] * p1[0] + A) * pow(2 * p1[1], -1, P) % P
    else:
        slope = (p2[1] - p1[1]) * pow(p2[0] - p1[0], -1, P) % P
    x = (slope * slope - p1[0] - p2[0]) % P
    return x, (slope * (p1[0] - x) - p1[1]) % P


def point_times(k, point):
    result = None
    while k:
        if k & 1:
            result = point_add(result, point)
        point = point_add(point, point)
        k >>= 1
    return result


def signed_envelope(body):
    """manifest.signed for body, signed with the build's development key."""
    with open(harness.DEV_KEY_FILE) as f:
        private = int(f.read().split("\n")[1].strip(), 16)
    z = int.from_bytes(hashlib.sha256(body).digest(), "big")
    k = int.from_bytes(hashlib.sha256(body + private.to_bytes(32, "big")).digest(), "big") % N
    r = point_times(k, G)[0] % N
    s = pow(k, -1, N) * (z + r * private) % N
    return b"VORAND-SIG1 " + ("%064x%064x" % (r, s)).encode() + b"\n" + body


def list_body(store):
    envelope = harness.read_file(store, "manifest.signed")
    return json.loads(envelope[envelope.index(b"\n") + 1:])


@unittest.skipIf(harness.IS_WINE, "natively: the launcher as root, the attacker as nobody")
class PlantedOwnFilesTest(harness.UpdateTestCase):
    def setUp(self):
        super().setUp()
        if os.geteuid() != 0 or not shutil.which("setpriv"):
            self.skipTest("needs root and setpriv: the attacker is another user")
        os.chmod(self.tmp, 0o755)
        self.files = {
            "vorand.bin": b"stand-in client",
            "big.bin": harness.random_content(7, BIG_SIZE),
            "data/a.bin": b"listed data",
            "data/empty.cfg": b"",
        }
        self.publish(self.files, clean_dirs=["data"], created=CREATED)

    def site_open_to_all(self, name):
        """A game folder that every user may write, with a canary tree beside it that nobody
        owns (so that nobody may link to its files)."""
        top = self.folder(name)
        site = self.new_site(name + "/game")
        outside = os.path.join(top, "outside")
        harness.write_files(outside, CANARY)
        for root, dirs, files in os.walk(outside):
            for entry in [root] + [os.path.join(root, n) for n in dirs + files]:
                os.lchown(entry, NOBODY, NOBODY)
        os.chmod(site.game, 0o777)
        return site, outside

    def test_planted_temporaries_become_the_launchers_own(self):
        site, _ = self.site_open_to_all("regular")
        plant(site.game, "vorand.bin.launcher-part")
        plant(site.game, "launcher.created.tmp")
        plant(site.game, "launcher.cache.tmp")
        run = site.run(timeout=120)
        self.assertEqual(run.code, 0, run.log_lines)
        self.assertIn("removed vorand.bin.launcher-part (another user's file; a temporary file "
                      "is always made afresh)", run.log_lines)
        self.assert_game_matches_source(site.game)
        for rel in ("vorand.bin", "launcher.created", "launcher.cache"):
            path = os.path.join(site.game, rel)
            self.assertEqual(os.lstat(path).st_uid, 0, rel)
            self.assertFalse(nobody_may_write(path), rel)
        self.assertEqual(harness.read_file(site.game, "launcher.created"), b"%d\n" % CREATED)

    def test_a_part_its_planter_holds_open_is_downloaded_afresh(self):
        # The rights change would make the planted part root's, and so the launcher's own to
        # resume; the planter, still holding it open, would then write the installed client.
        site, _ = self.site_open_to_all("held")
        part = os.path.join(site.game, "vorand.bin.launcher-part")
        holder = subprocess.Popen(
            as_nobody() + (sys.executable, "-c", HOLD_OPEN, part,
                           self.files["vorand.bin"][:5].hex()),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        try:
            self.assertEqual(holder.stdout.readline(), b"holding\n")
            run = site.run(timeout=120)
            holder.stdin.write(b"write\n")
            holder.stdin.flush()
            self.assertEqual(holder.stdout.readline(), b"written\n")
        finally:
            holder.kill()
            holder.communicate()
        self.assertEqual(run.code, 0, run.log_lines)
        self.assertEqual(harness.read_file(site.game, "vorand.bin"), self.files["vorand.bin"])
        self.assert_game_matches_source(site.game)
        self.assertIn("removed vorand.bin.launcher-part (another user's file; a temporary file "
                      "is always made afresh)", run.log_lines)
        self.assertEqual(os.lstat(os.path.join(site.game, "vorand.bin")).st_uid, 0)
        self.assertFalse(os.path.lexists(part))

    def test_fifos_hard_links_and_sparse_files_end_the_run_within_seconds(self):
        # name, plant(game, outside), a log line the run must write (or None)
        cases = [
            ("a FIFO as the part", lambda g, o: plant_fifo(g, "vorand.bin.launcher-part"),
             "removed vorand.bin.launcher-part (a FIFO, device or socket; a temporary file is "
             "always made afresh)"),
            # The run adopts the folder (open to all before it): the FIFO is set aside.
            ("a FIFO as launcher.created", lambda g, o: plant_fifo(g, "launcher.created"),
             "moved away launcher.created (one of the launcher's own names, but not a file of "
             "its own)"),
            ("a FIFO as launcher.cache", lambda g, o: plant_fifo(g, "launcher.cache"), None),
            ("a FIFO as launcher.cache.tmp", lambda g, o: plant_fifo(g, "launcher.cache.tmp"),
             "removed launcher.cache.tmp (a FIFO, device or socket; a temporary file is always "
             "made afresh)"),
            ("a FIFO as launcher.log", lambda g, o: plant_fifo(g, "launcher.log"),
             "launcher.log was not a file of the launcher's own (a link, a hard link, a FIFO or "
             "another user's file): it was removed and the log starts afresh"),
            ("a FIFO as a listed empty file", lambda g, o: plant_fifo(g, "data/empty.cfg"), None),
            ("a FIFO among unknown files", lambda g, o: plant_fifo(g, "data/stray.pipe"),
             "files updated: 4, unknown files moved aside: 1"),
            ("a hard link as launcher.cache.tmp",
             lambda g, o: plant_hard_link(g, "launcher.cache.tmp", os.path.join(o, "victim.cfg")),
             "removed launcher.cache.tmp (a file with more than one name; a temporary file is "
             "always made afresh)"),
            ("a hard link as the part",
             lambda g, o: plant_hard_link(g, "big.bin.launcher-part",
                                          os.path.join(o, "tree", "victim.bin")),
             "removed big.bin.launcher-part (a file with more than one name; a temporary file "
             "is always made afresh)"),
            ("a hard link as launcher.log",
             lambda g, o: plant_hard_link(g, "launcher.log", os.path.join(o, "victim.cfg")),
             "launcher.log was not a file of the launcher's own (a link, a hard link, a FIFO or "
             "another user's file): it was removed and the log starts afresh"),
            ("a hard link as a listed file",
             lambda g, o: plant_hard_link(g, "data/a.bin", os.path.join(o, "victim.cfg")), None),
            ("a sparse 16 GiB part", lambda g, o: plant_sparse(g, "big.bin.launcher-part", 16 << 30),
             None),
            ("a sparse 400 GiB old copy", lambda g, o: plant_sparse(g, "big.bin", 400 << 30), None),
        ]
        prepared = {}
        for index, (name, place, _) in enumerate(cases):
            site, outside = self.site_open_to_all("case%d" % index)
            place(site.game, outside)
            prepared[name] = (site, outside, snapshot(outside))

        def body(case):
            name, _, line = case
            site, outside, before = prepared[name]
            run = site.run(timeout=120)
            self.assertEqual(run.code, 0, (name, run.log_lines))
            self.assertEqual(run.last_line, harness.UP_TO_DATE, run.log_lines)
            self.assertLess(run.elapsed, WITHIN, name)
            if line:
                self.assertIn(line, run.log_lines, name)
            self.assertFalse(any(l.startswith("delta ") for l in run.log_lines), run.log_lines)
            self.assert_game_matches_source(site.game)
            self.assertEqual(snapshot(outside), before, name)
            for rel in ("launcher.created", "launcher.cache", "launcher.log", "data/empty.cfg"):
                info = os.lstat(os.path.join(site.game, *rel.split("/")))
                self.assertTrue(stat.S_ISREG(info.st_mode) and info.st_nlink == 1, (name, rel))

        harness.run_in_parallel(self, cases, body)

    def older_list(self, name):
        old_source, old_store = self.folder(name + "-source"), self.folder(name + "-store")
        harness.write_files(old_source, {"vorand.bin": b"older client", "data/a.bin": b"older"})
        harness.pack(old_source, old_store, build="0", created=CREATED - 1, clean_dirs=["data"])
        return harness.read_file(old_store, "manifest.signed")

    def test_an_older_list_is_refused_while_the_floor_cannot_be_read(self):
        older = self.older_list("older")
        refused = ("launcher.created is there but can't be read: the file list (created %d) is "
                   "refused for this run" % (CREATED - 1))

        def floor_is_a_folder(site):
            os.mkdir(os.path.join(site.game, "launcher.created"))
            return ()

        def floor_without_rights(site):
            # The launcher as an ordinary user, the floor root's and closed to it.
            for root, dirs, files in os.walk(site.game):
                for entry in [root] + [os.path.join(root, n) for n in dirs + files]:
                    os.lchown(entry, NOBODY, NOBODY)
            path = os.path.join(site.game, "launcher.created")
            with open(path, "wb") as f:
                f.write(b"%d\n" % CREATED)
            os.chown(path, 0, 0)
            os.chmod(path, 0)
            return as_nobody()

        cases = [("a folder", floor_is_a_folder), ("no right to read it", floor_without_rights)]

        def body(case):
            name, make = case
            site = self.new_site("floor-" + name.replace(" ", "-"))
            self.assert_up_to_date(site.run())
            os.remove(os.path.join(site.game, "launcher.created"))
            prefix = make(site)
            site.server.set_route("/manifest.signed", body=older)
            site.server.clear_requests()
            run = site.run(prefix=prefix, timeout=120)
            self.assertEqual(run.code, 0, run.log_lines)
            self.assertEqual(run.log_lines[-3:],
                             [refused, "no manifest from " + site.server.url, NO_LIST_WITH_CLIENT])
            self.assertEqual(site.file_requests(), [])
            self.assertEqual(harness.read_file(site.game, "vorand.bin"), b"stand-in client")

        harness.run_in_parallel(self, cases, body)


class TwiceListedPathTest(harness.UpdateTestCase):
    def test_a_path_listed_twice_keeps_its_later_content_over_three_runs(self):
        self.publish({"vorand.bin": b"client", "data/twice.bin": b"first content",
                      "data/other.bin": b"the later content"}, clean_dirs=["data"])
        body = list_body(self.store)
        entries = {entry["path"]: entry for entry in body["files"]}
        later = dict(entries["data/other.bin"], path="data/twice.bin")
        body["files"].append(later)
        text = json.dumps(body).encode("utf-8")
        self.server.set_route("/manifest.signed", body=signed_envelope(text))
        count = len(body["files"])
        for number in range(3):
            run = self.run_update()
            self.assert_up_to_date(run)
            self.assertEqual(harness.read_file(self.game, "data/twice.bin"), b"the later content")
            # Both entries count among the files; the path is downloaded once, as its later.
            summary = [line for line in run.log_lines if line.startswith("build 1: ")]
            self.assertEqual(summary, ["build 1: %d files, %d to download (%s)"
                                       % (count, 3 if number == 0 else 0, "40 B" if number == 0 else "0 KB")],
                                      run.log_lines)


@unittest.skipUnless(harness.IS_WINE, "a Windows program holds the file without sharing")
class HeldFloorTest(harness.UpdateTestCase):
    HOLDER = r"""
#include <stdlib.h>
#include <windows.h>
int main(int argc, char** argv) {
  HANDLE file = CreateFileA(argv[1], GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
  if (file == INVALID_HANDLE_VALUE) return 1;
  CloseHandle(CreateFileA(argv[2], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL));
  Sleep(atoi(argv[3]) * 1000);
  CloseHandle(file);
  return 0;
}
"""

    def test_an_older_list_is_refused_while_another_program_holds_the_floor(self):
        self.publish({"vorand.bin": b"client", "data/a.bin": b"newer"}, clean_dirs=["data"],
                     created=CREATED)
        self.assert_up_to_date(self.run_update())
        old_source, old_store = self.folder("old-source"), self.folder("old-store")
        harness.write_files(old_source, {"vorand.bin": b"older client", "data/a.bin": b"older"})
        harness.pack(old_source, old_store, build="0", created=CREATED - 1, clean_dirs=["data"])
        self.server.set_route("/manifest.signed", body=harness.read_file(old_store,
                                                                         "manifest.signed"))
        self.server.clear_requests()

        source = os.path.join(self.tmp, "holder.c")
        with open(source, "w") as f:
            f.write(self.HOLDER)
        program = os.path.join(self.tmp, "holder.exe")
        subprocess.run(["i686-w64-mingw32-gcc", "-O1", "-o", program, source], check=True,
                       capture_output=True, timeout=120)
        windows = lambda path: "Z:" + path.replace("/", "\\")
        marker = os.path.join(self.tmp, "holding")
        holder = subprocess.Popen(
            ["wine", program, windows(os.path.join(self.game, "launcher.created")),
             windows(marker), "120"], env=harness.wine_environment(),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(holder.wait)
        self.addCleanup(holder.kill)
        self.assertTrue(harness.wait_for(lambda: os.path.exists(marker), 60), "no holder")

        run = self.run_update()
        self.assertEqual(run.code, 0, run.log_lines)
        self.assertEqual(run.log_lines[-3:], [
            "launcher.created is there but can't be read: the file list (created %d) is refused "
            "for this run" % (CREATED - 1),
            "no manifest from " + self.server.url, NO_LIST_WITH_CLIENT])
        self.assertEqual(self.file_requests(), [])
        self.assertEqual(harness.read_file(self.game, "data/a.bin"), b"newer")


if __name__ == "__main__":
    unittest.main()
