"""The launcher takes over only a folder of the game's own: started from a folder that is, or
holds, the home folder, the temporary folder, a profile or a known folder, it refuses the folder
before anything changes (exit 1, one log line naming the folder, the refusal as the status line)
and sends no request. Natively the home and temporary folders are pointed into the throwaway
folder with HOME and TMPDIR; under Wine the launcher runs in the test prefix's own folders
(Wine ignores the Unix TMP and TEMP, and the prefix's Desktop and Documents are links to the real
Unix home, so those are never used)."""

import os
import shutil
import unittest

import harness

REFUSED = "Can't install the game here: put the launcher in its own folder."


def tree_state(folder):
    """Every item below folder with its size, time and mode (links as themselves)."""
    state = {}
    for root, dirs, names in os.walk(folder):
        for name in dirs + names:
            path = os.path.join(root, name)
            info = os.lstat(path)
            rel = os.path.relpath(path, folder).replace(os.sep, "/")
            state[rel] = (info.st_size if not os.path.isdir(path) else 0, info.st_mtime_ns,
                          info.st_mode, info.st_uid)
    return state


def plant(folder):
    """What someone could have left in a folder before the first run."""
    harness.write_files(folder, {
        "launcher.cache": b"0\t" + b"0" * 64 + b"\tvorand.bin\n",
        "launcher.created": b"9223372036854775807\n",
        "vorand.bin": b"planted client",
        "data/a.pak": b"planted data",
        "a.launcher-part": b"planted part",
    })


def remove_new_names(folder, names_before):
    """Takes what the test put into a folder of the Wine prefix out again."""
    for name in set(os.listdir(folder)) - names_before:
        path = os.path.join(folder, name)
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path, True)
        else:
            os.remove(path)


class FolderChoiceTest(harness.UpdateTestCase):
    def setUp(self):
        super().setUp()
        self.publish({"vorand.bin": b"the client", "data/a.pak": b"listed data"})

    def assert_refused(self, game, run, reason):
        self.assertEqual(run.code, 1, run.log_lines)
        refusals = [m for m in run.log_lines if " is not taken over (" in m]
        self.assertEqual(len(refusals), 1, run.log_lines)
        self.assertTrue(refusals[0].startswith("game folder "), refusals[0])
        self.assertIn(" is not taken over (" + reason, refusals[0])
        self.assertTrue(refusals[0].endswith("): nothing is changed"), refusals[0])
        if not harness.IS_WINE:  # the launcher's own spelling: "\" between folders
            self.assertIn("game folder " + game.replace("/", "\\") + "\\ is", refusals[0])
        self.assertEqual(run.last_line, REFUSED)
        self.assertFalse(any(m.startswith("update from") or m.startswith("game folder rights")
                             for m in run.log_lines), run.log_lines)

    def refused_site(self, game):
        """The launcher and launcher.cfg in game, with planted files; the folder's state
        before the run."""
        os.makedirs(game, exist_ok=True)
        harness.install_launcher(game)
        harness.write_launcher_cfg(game, url=self.server.url, patch=self.server.url)
        plant(game)
        return tree_state(game)

    def assert_unchanged_but_the_log(self, game, before):
        after = tree_state(game)
        after.pop("launcher.log", None)
        self.assertEqual(after, before)

    @unittest.skipIf(harness.IS_WINE, "HOME and TMPDIR are the native build's")
    def test_home_and_temporary_folders_natively(self):
        # name, the game folder, HOME, TMPDIR, the reason's start; relative to self.tmp
        cases = [
            ("is the home folder", "home", "home", "tmp", "it is the home folder"),
            ("holds the home folder", "users", "users/player", "tmp",
             "it holds the home folder "),
            ("is the temporary folder", "scratch", "home", "scratch",
             "it is the temporary folder"),
            ("holds the temporary folder", "cache", "home", "cache/run/tmp",
             "it holds the temporary folder "),
        ]

        def check(case):
            _, game_rel, home_rel, tmp_rel, reason = case
            base = self.folder("case-" + game_rel)
            game = os.path.join(base, game_rel)
            for rel in (home_rel, tmp_rel):
                os.makedirs(os.path.join(base, rel), exist_ok=True)
            before = self.refused_site(game)
            env = dict(os.environ, HOME=os.path.join(base, home_rel),
                       TMPDIR=os.path.join(base, tmp_rel))
            run = harness.run_launcher(game, env=env)
            self.assert_refused(game, run, reason)
            self.assert_unchanged_but_the_log(game, before)

        harness.run_in_parallel(self, cases, check)
        self.assertEqual(self.server.requests(), [])

        # A game folder inside the home folder, beside the temporary one, is taken over.
        base = self.folder("adopted")
        game = os.path.join(base, "home", "Games", "Vorand")
        os.makedirs(os.path.join(base, "tmp"))
        harness.install_launcher(game)
        harness.write_launcher_cfg(game, url=self.server.url, patch=self.server.url)
        env = dict(os.environ, HOME=os.path.join(base, "home"), TMPDIR=os.path.join(base, "tmp"))
        run = harness.run_launcher(game, env=env)
        self.assert_up_to_date(run)
        self.assertEqual(harness.read_file(game, "vorand.bin"), b"the client")

    @unittest.skipUnless(harness.IS_WINE, "the Wine prefix's known folders")
    def test_known_folders_of_the_wine_prefix(self):
        prefix = os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine"))
        import getpass
        profile = os.path.join(prefix, "drive_c", "users", getpass.getuser())
        saved_games = os.path.join(profile, "Saved Games")
        if not os.path.isdir(saved_games) or os.path.islink(saved_games):
            self.skipTest("no plain Saved Games folder in the prefix " + prefix)
        cases = [
            # name, the folder, the reason's start, whether the whole tree is compared
            ("known folder", saved_games, "it is the known folder ", True),
            ("holds a known folder", profile, "it is the user's profile", False),
            ("drive root", os.path.join(prefix, "drive_c"), "it is a drive root", False),
        ]
        for name, folder, reason, whole in cases:
            with self.subTest(case=name):
                names_before = set(os.listdir(folder))
                self.assertNotIn(harness.LAUNCHER_NAME, names_before)
                self.addCleanup(remove_new_names, folder, names_before)
                if whole:
                    before = self.refused_site(folder)
                else:
                    harness.install_launcher(folder)
                    harness.write_launcher_cfg(folder, url=self.server.url,
                                               patch=self.server.url)
                run = harness.run_launcher(folder)
                self.assert_refused(folder, run, reason)
                if whole:
                    self.assert_unchanged_but_the_log(folder, before)
                else:
                    made = set(os.listdir(folder)) - names_before
                    self.assertEqual(made, {harness.LAUNCHER_NAME, "launcher.cfg",
                                            "launcher.log"})
                remove_new_names(folder, names_before)
        self.assertEqual(self.server.requests(), [])


if __name__ == "__main__":
    unittest.main()
