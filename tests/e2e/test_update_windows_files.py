"""Files as a Windows machine has them: a file another program holds for a moment (a virus
scanner), a planted twin whose name differs from a listed one only by a trailing dot, and a
game folder as deep as a game can be started in, with listed names past the old 260-character
limit, and one deeper that is refused. Meant for the Windows build under Wine;
the twin and the deep folder run natively as well."""

import os
import time
import unittest

import harness

ASIDE = "_removed_by_launcher"


def launcher_form(path):
    """The path as the launcher names it: its Windows path under Wine, the native path with
    "\\" between folders natively."""
    return harness.windows_path(path) if harness.IS_WINE else path.replace("/", "\\")


class WindowsFilesTest(harness.UpdateTestCase):
    @unittest.skipUnless(harness.IS_WINE, "only Windows keeps others from moving a held file")
    def test_a_file_held_without_sharing_is_replaced_once_it_is_free(self):
        holder = os.path.join(harness.BUILD_DIR, "tests", "e2e", "vorand-hold-file.exe")
        self.assertTrue(os.path.exists(holder), holder)
        self.publish({"vorand.bin": b"client", "data/held.bin": b"new bytes" * 1000})
        harness.write_files(self.game, {"data/held.bin": b"old bytes"})
        target = os.path.join(self.game, "data", "held.bin")
        part = target + ".launcher-part"
        ready = os.path.join(self.tmp, "held.ready")
        release = os.path.join(self.tmp, "held.release")
        scanner = harness.start_fresh_program(
            ["wine", holder, harness.windows_path(target), harness.windows_path(ready), harness.windows_path(release)],
            env=harness.wine_environment())
        self.addCleanup(scanner.wait)
        self.addCleanup(lambda: open(release, "w").close())
        self.assertTrue(harness.wait_for(lambda: os.path.exists(ready), 60), "holder not ready")

        launcher = harness.start_launcher(self.game)
        # The download is complete and its move waits: the scanner lets go a moment later.
        # Windows refuses to replace a file that another program holds with access denied,
        # which is waited for 1.5 s only (it mostly lasts): the scanner lets go well before.
        complete = lambda: os.path.exists(part) and os.path.getsize(part) == 9000
        self.assertTrue(harness.wait_for(complete, 120), harness.log_messages(self.game))
        time.sleep(0.5)
        self.assertEqual(harness.read_file(self.game, "data/held.bin"), b"old bytes")
        open(release, "w").close()
        self.assertEqual(scanner.wait(60), 0)
        self.assertEqual(launcher.wait(300), 0, harness.log_messages(self.game))

        lines = harness.log_messages(self.game)
        self.assertEqual(lines[-1], harness.UP_TO_DATE, lines)
        self.assert_game_matches_source()
        self.assertFalse(os.path.exists(part))
        waits = [m for m in lines if "in use by another program" in m]
        self.assertEqual(len(waits), 1, lines)
        self.assertRegex(waits[0], r"^data\\held\.bin was in use by another program: "
                                   r"done after (?:1 retry|(?!1 )\d+ retries) \(\d+ ms\)$")

    def test_a_twin_with_a_trailing_dot_is_moved_aside_and_the_listed_file_stays(self):
        listed = {"vorand.bin": b"client", "game.dll": b"the listed library",
                  "data/map.bin": b"the listed map"}
        self.publish(listed, clean_top=[".dll", ".dll."], clean_dirs=["data"])
        self.assert_up_to_date(self.run_update())
        twins = {"game.dll.": b"planted twin", "data/map.bin.": b"planted map twin"}
        harness.write_files(self.game, twins)

        run = self.run_update()
        self.assert_up_to_date(run)
        self.assert_game_matches_source()
        for rel, data in twins.items():
            self.assertFalse(os.path.exists(os.path.join(self.game, *rel.split("/"))), rel)
            self.assertEqual(harness.read_file(self.game, ASIDE + "/" + rel), data, rel)
        self.assertEqual(sorted(m for m in run.log_lines if m.startswith("moved away ")),
                         ["moved away data\\map.bin. (not part of the game)",
                          "moved away game.dll. (not part of the game)"])
        self.assertFalse(os.path.exists(os.path.join(self.game, ASIDE, "game.dll")))

    def test_listed_files_go_past_260_characters_in_the_deepest_game_folder_a_game_starts_in(self):
        # The game folder at 259 characters with its final "\" (the deepest current folder
        # CreateProcessW takes), as the launcher names it; one character more is refused.
        deep = self.tmp
        while len(launcher_form(os.path.join(deep, "a deeper folder of the game"))) + 22 <= 259:
            deep = os.path.join(deep, "a deeper folder of the game")
        parent, fill = deep, 257 - len(launcher_form(deep))
        deep = os.path.join(parent, "d" * fill)
        self.assertEqual(len(launcher_form(deep)) + 1, 259)
        site = harness.Site(deep, self.store)
        self.addCleanup(site.stop)
        # A listed name of 200 characters below two more folders: well past 260 in all,
        # and the part and aside suffixes come on top.
        long_name = "data/maps/" + "m" * 196 + ".bin"
        files = {"vorand.bin": b"client", long_name: b"a map far down", "data/x.bin": b"x"}
        self.publish(files, clean_dirs=["data"])
        harness.write_files(deep, {"data/maps/unknown.bin": b"not listed"})
        self.assertGreater(len(harness.windows_path(os.path.join(deep, *long_name.split("/")))), 450)

        run = site.run()
        self.assertEqual(run.code, 0, run.log_lines)
        self.assertEqual(run.last_line, harness.UP_TO_DATE, run.log_lines)
        self.assert_game_matches_source(game=deep)
        self.assertEqual(harness.read_file(deep, ASIDE + "/data/maps/unknown.bin"), b"not listed")
        run = site.run()
        self.assertEqual(run.code, 0, run.log_lines)
        self.assertIn("build 1: 3 files, 0 to download (0 KB)", run.log_lines)

        deeper = harness.Site(os.path.join(parent, "d" * (fill + 1)), self.store)
        self.addCleanup(deeper.stop)
        before = set(os.listdir(deeper.game))
        run = deeper.run()
        self.assertEqual(run.code, 1, run.log_lines)
        self.assertIn("game folder %s\\ is not taken over (260 characters with the final \\, but "
                      "a program is started in a folder of at most 259): nothing is changed"
                      % launcher_form(deeper.game), run.log_lines)
        self.assertEqual(set(os.listdir(deeper.game)), before | {"launcher.log"})
        self.assertEqual(deeper.server.requests(), [])

if __name__ == "__main__":
    unittest.main()
