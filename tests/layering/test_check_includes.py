"""The include check on a small planted tree: it reads the table of floors and
finds each kind of include that runs back up, and nothing else: a floor's
subfolders (its win32/ and posix/ ports, the stages of update/) belong to the
floor, and platform/ includes nothing but platform/ except in the program's
entry."""
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = pathlib.Path(__file__).resolve().parent
SOURCE = HERE.parent.parent
CHECK = HERE / "check_includes.py"


class CheckIncludesTest(unittest.TestCase):
    def setUp(self):
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="vorand-layering-"))
        self.addCleanup(shutil.rmtree, self.root)
        (self.root / "cmake").mkdir()
        shutil.copy(SOURCE / "cmake" / "floors.txt", self.root / "cmake" / "floors.txt")

    def offences(self):
        result = subprocess.run([sys.executable, str(CHECK), str(self.root)],
                                capture_output=True, text=True)
        lines = result.stdout.splitlines()
        self.assertEqual(result.returncode, 1 if len(lines) > 1 else 0)
        return sorted(line.rsplit(": includes ", 1)[0] for line in lines[:-1])

    def test_includes_that_run_back_up(self):
        # file -> its includes, each with whether it runs back up
        files = {
            "platform/display.h": [("settings/display_modes.h", True), ("platform/fs.h", False)],
            "platform/posix/fs_posix.cpp": [("platform/fs.h", False), ("base/log.h", True),
                                            ("platform/posix/posix_path.h", False)],
            "platform/win32/system_dll.cpp": [("ui/win32/gdiplus_canvas.h", True)],
            "platform/win32/fs_win32.cpp": [("platform/win32/wide_path.h", False),
                                            ("build_config.h", True)],
            "platform/posix/main_posix.cpp": [("app/startup.h", False), ("base/text.h", False)],
            "platform/win32/main_win32.cpp": [("app/startup.h", False)],
            "net/posix/http_session_posix.cpp": [("net/sha256.h", False),
                                                 ("core/status_board.h", False),
                                                 ("platform/posix/posix_path.h", False),
                                                 ("update/manifest.h", True)],
            "net/manifest_signature.cpp": [("build_config.h", False)],
            "net/rate_limit.cpp": [("base/text.h", False), ("update/folder_rights.h", True),
                                   ("update/win32/folder_acl.h", True)],
            "ui/win32/gdiplus_canvas.h": [("ui/canvas.h", False), ("app/startup.h", True)],
            "app/win32/window_win32.cpp": [("ui/win32/gdiplus_canvas.h", False),
                                           ("update/update_worker.h", False),
                                           ("platform/win32/system_dll.h", False)],
            "update/win32/folder_acl.h": [("update/folder_rights.h", False), ("ui/canvas.h", True)],
            "update/fetch/download.cpp": [("update/list/manifest.h", False),
                                          ("net/http_session.h", False),
                                          ("launch/game_start.h", True)],
            "core/status_board.h": [("platform/clock.h", False), ("base/text.h", True)],
            "settings/game_settings.cpp": [("base/json.h", False), ("update/manifest.h", True)],
            "launch/game_start.cpp": [("update/manifest.h", False),
                                      ("settings/game_settings.h", True)],
            "ui/primitives.cpp": [("settings/game_settings.h", False),
                                  ("launch/game_start.h", False)],
            "update/sweep.cpp": [("app/startup.h", True), ("ui/canvas.h", True)],
            "app/startup.cpp": [("ui/launcher_screen.h", False),
                                ("platform/posix/command_line_split.h", False)],
        }
        expected = []
        for path, includes in files.items():
            file = self.root / path
            file.parent.mkdir(parents=True, exist_ok=True)
            file.write_text("".join(f'#include "{name}"\n' for name, _ in includes),
                            encoding="utf-8")
            expected += [f"{path}:{line}" for line, (_, up) in enumerate(includes, 1) if up]
        self.assertEqual(self.offences(), sorted(expected))


if __name__ == "__main__":
    unittest.main()
