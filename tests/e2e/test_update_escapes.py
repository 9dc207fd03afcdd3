"""Hostile items planted in the game folder before an update run: links to a canary tree
beside the game folder, names that hold "\\", a folder named "..\\.". After the run nothing
outside the game folder has changed (the canary tree is compared byte for byte) and the run
ends as it should.

Natively, when the tests run as root, the launcher runs as nobody (setpriv) with the whole
throwaway tree made its own, so that an escape could really write the canary. Under Wine the
links are Unix links inside Wine's drive (Wine makes no Windows links and no junctions): Wine
reports a link to a folder as a reparse point, but treats a link to a file as the file, so the
cases with file links run natively only."""

import os
import shutil
import stat
import subprocess
import unittest

import harness

ASIDE = "_removed_by_launcher"
BIG_SIZE = 200000
CREATED = 1700000000
CANARY = {
    "victim.cfg": b"outside: must never change",
    "tree/data/unknown.bin": b"outside tree: never moved",
    "tree/m.bin": b"outside map: never replaced",
    "tree/victim.txt": b"outside tree: never written",
}

# Under Wine a Unix link to a file is the file itself to every call: it is never reported as
# a reparse point, and a move of it moves its target. Those cases, and the names that hold
# "\\", which Windows cannot have, run natively only.
UNDER_WINE, NOT_UNDER_WINE = True, False


def snapshot(folder, skip):
    """Every entry below folder except the subtree skip: kind, mode, bytes or link target."""
    seen = {}
    for root, dirs, files in os.walk(folder):
        dirs[:] = [d for d in dirs if os.path.join(root, d) != skip]
        for name in dirs + files:
            path = os.path.join(root, name)
            info = os.lstat(path)
            rel = os.path.relpath(path, folder)
            if stat.S_ISLNK(info.st_mode):
                seen[rel] = ("link", os.readlink(path))
            elif stat.S_ISDIR(info.st_mode):
                seen[rel] = ("folder", info.st_mode)
            else:
                with open(path, "rb") as f:
                    seen[rel] = ("file", info.st_mode, f.read())
    return seen


def link(game, at, target):
    """A symbolic link at game/at (relative path with "/") to target (relative to its folder)."""
    path = os.path.join(game, *at.split("/"))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    os.symlink(target, path)


def make_folder(game, rel):
    os.makedirs(os.path.join(game, rel), exist_ok=True)


def own_process_view():
    """unshare's prefix for a fresh process namespace, or () where the system refuses one.
    As nobody the launcher cannot tell whose program another user's process named like the
    game client is, and waits for it: other tests on the machine run such stand-ins."""
    command = ("unshare", "--pid", "--fork", "--mount-proc")
    try:
        done = subprocess.run(command + ("true",), capture_output=True, timeout=30)
    except (OSError, subprocess.TimeoutExpired):
        return ()
    return command if done.returncode == 0 else ()


def unprivileged_prefix():
    """The command prefix that runs the launcher as nobody when the tests run as root."""
    if harness.IS_WINE or os.geteuid() != 0:
        return ()
    return own_process_view() + ("setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups")


def give_to_nobody(folder):
    for root, dirs, files in os.walk(folder):
        for name in [root] + [os.path.join(root, n) for n in dirs + files]:
            os.lchown(name, 65534, 65534)


# name, whether it runs under Wine, plant(game), exit code, a log line the run must write,
# check(test, game) afterwards
CASES = [
    ("a link at the top", NOT_UNDER_WINE,
     lambda g: link(g, "evil.dll", "../outside/victim.cfg"), 0,
     "left in place evil.dll (a link)",
     lambda t, g: t.assertTrue(os.path.islink(os.path.join(g, "evil.dll")))),
    ("a link to a file below a dirs folder", NOT_UNDER_WINE,
     lambda g: link(g, "data/x.cfg", "../../outside/victim.cfg"), 0,
     "left in place data\\x.cfg (a link)",
     lambda t, g: t.assertTrue(os.path.islink(os.path.join(g, "data", "x.cfg")))),
    ("a link to a folder below a dirs folder", UNDER_WINE,
     lambda g: link(g, "data/sub", "../../outside/tree"), 0,
     "left in place data\\sub (a link)",
     lambda t, g: t.assertTrue(os.path.islink(os.path.join(g, "data", "sub")))),
    ("a name holding \\ and ..", NOT_UNDER_WINE,
     lambda g: harness.write_files(g, {"data/..\\..\\outside\\victim.cfg": b"planted"}), 0,
     "left in place data\\..\\..\\outside\\victim.cfg (a name holding a separator)",
     lambda t, g: t.assertEqual(
         harness.read_file(g, "data/..\\..\\outside\\victim.cfg"), b"planted")),
    ("a folder named ..\\.", NOT_UNDER_WINE,
     lambda g: make_folder(g, os.path.join("data", "..\\.")), 0,
     "left in place data\\..\\. (a name holding a separator)",
     lambda t, g: t.assertTrue(os.path.isdir(os.path.join(g, "data", "..\\.")))),
    ("a linked download part", NOT_UNDER_WINE,
     lambda g: link(g, "big.bin.launcher-part", "../outside/victim.cfg"), 0,
     "removed the link big.bin.launcher-part (a temporary file is never written through one)",
     lambda t, g: t.assertFalse(os.path.islink(os.path.join(g, "big.bin")))),
    ("a linked launcher.cache.tmp", NOT_UNDER_WINE,
     lambda g: link(g, "launcher.cache.tmp", "../outside/victim.cfg"), 0,
     "removed the link launcher.cache.tmp (a temporary file is never written through one)",
     lambda t, g: t.assertIn("big.bin", harness.read_cache(g))),
    ("a linked launcher.created.tmp", NOT_UNDER_WINE,
     lambda g: link(g, "launcher.created.tmp", "../outside/victim.cfg"), 0,
     "removed the link launcher.created.tmp (a temporary file is never written through one)",
     lambda t, g: t.assertEqual(harness.read_file(g, "launcher.created"), b"%d\n" % CREATED)),
    ("_removed_by_launcher as a link", UNDER_WINE,
     lambda g: link(g, ASIDE, "../outside/tree"), 0,
     "nothing moved aside: _removed_by_launcher is a link",
     lambda t, g: t.assertEqual(harness.read_file(g, "data/unknown.bin"), b"unknown")),
    ("a dirs folder that is a link", UNDER_WINE,
     lambda g: link(g, "data2", "../outside/tree"), 0,
     "not swept data2: data2 is a link",
     lambda t, g: t.assertTrue(os.path.islink(os.path.join(g, "data2")))),
    ("a listed folder that is a link", UNDER_WINE,
     lambda g: link(g, "maps", "../outside/tree"), 1,
     "maps is a link: nothing is written through it",
     lambda t, g: t.assertTrue(any(line.startswith("can't write ") for line in t.last_lines[g]))),
]


class EscapeTest(harness.UpdateTestCase):
    def setUp(self):
        super().setUp()
        if unprivileged_prefix() and not shutil.which("setpriv"):
            self.skipTest("running as root without setpriv: hostile items need another user")
        self.files = {
            "vorand.bin": b"stand-in client",
            "big.bin": harness.sample_content("big.bin", BIG_SIZE),
            "data/a.bin": b"listed data",
            "maps/m.bin": b"listed map",
        }
        self.publish(self.files, clean_top=[".dll"], clean_dirs=["data", "data2", "maps"],
                     created=CREATED)
        self.last_lines = {}

    def test_planted_items_never_lead_outside_the_game_folder(self):
        cases = [c for c in CASES if c[1] or not harness.IS_WINE]
        os.chmod(self.tmp, 0o755)

        # Every game folder is made before any launcher starts: a copy of the launcher still
        # open for writing while another thread starts a program cannot be executed.
        prefix = unprivileged_prefix()
        prepared = {}
        for index, case in enumerate(cases):
            top = self.folder("case%d" % index)
            site = self.new_site("case%d/game" % index)
            harness.write_files(os.path.join(top, "outside"), CANARY)
            harness.write_files(site.game, {"data/unknown.bin": b"unknown"})
            case[2](site.game)
            if prefix:
                give_to_nobody(top)
            prepared[case[0]] = (top, site, snapshot(top, site.game))

        def body(case):
            name, _, _, code, line, check = case
            top, site, before = prepared[name]
            run = site.run(prefix=prefix, timeout=120)
            self.last_lines[site.game] = run.log_lines

            self.assertEqual(snapshot(top, site.game), before, name)
            self.assertEqual(run.code, code, (name, run.log_lines))
            self.assertIn(line, run.log_lines, name)
            if code == 0:
                self.assertEqual(run.last_line, harness.UP_TO_DATE, run.log_lines)
                self.assert_game_matches_source(site.game)
            check(self, site.game)

        harness.run_in_parallel(self, cases, body)


if __name__ == "__main__":
    unittest.main()
