"""A launcher started from a folder it never takes over (here C:\\ProgramData) says why
and offers to install itself: the real Windows program under Wine on Xvfb (see test_window).
Install puts it into "C:\\Program Files (x86)\\Vorand" with the launcher.cfg that lay beside
it, starts it there and ends; the installed launcher then runs its first update."""

import os
import shutil
import time

import harness
import test_window
import window_driver

INSTALL = (113, 499)      # the Install button under the progress bar (client pixels, scale 1)
CLOSE = (832, 22)


def setUpModule():
    test_window.setUpModule()


def tearDownModule():
    test_window.tearDownModule()


class InstallOfferTest(test_window.WindowFixture):
    def setUp(self):
        super().setUp()
        self.serve_with_nginx()
        drive = os.path.join(os.environ["WINEPREFIX"], "drive_c")
        self.installed = os.path.join(drive, "Program Files (x86)", "Vorand")
        # The launcher and its launcher.cfg directly in C:\ProgramData.
        refused = os.path.join(drive, "ProgramData")
        self.placed = [os.path.join(refused, name) for name in (harness.LAUNCHER_NAME,
                                                               "launcher.cfg", "launcher.log")]
        for name in (harness.LAUNCHER_NAME, "launcher.cfg"):
            shutil.copy2(os.path.join(self.game, name), os.path.join(refused, name))
        self.addCleanup(self.remove_placed)
        self.game = refused

    def remove_placed(self):
        for path in self.placed:
            if os.path.exists(path):
                os.remove(path)
        shutil.rmtree(self.installed, ignore_errors=True)

    def test_install_moves_the_launcher_into_a_folder_of_its_own(self):
        win = self.open_window()
        self.assertTrue(harness.wait_for(lambda: any(
            m.startswith("game folder C:\\ProgramData\\ is not taken over (") for m in
            harness.log_messages(self.game)), timeout=60), harness.log_messages(self.game))
        time.sleep(0.5)
        win.click(*INSTALL)
        self.assertTrue(harness.wait_for(lambda: self.proc.poll() is not None, timeout=30),
                        harness.log_messages(self.game))
        self.assertIn("installed the launcher into C:\\Program Files (x86)\\Vorand and started "
                      "it there", harness.log_messages(self.game))
        self.assertEqual(harness.read_file(self.installed, "launcher.cfg"),
                         harness.read_file(self.game, "launcher.cfg"))
        self.assertTrue(harness.wait_for(lambda: any(
            m.startswith("files updated: 7, ") for m in harness.log_messages(self.installed)),
            timeout=120), harness.log_messages(self.installed))
        # The installed launcher's window, ready: closed by its own button.
        window = test_window.SCREEN.find_window()
        self.assertIsNotNone(window)
        window_driver.LauncherWindow(test_window.SCREEN, window).click(*CLOSE)
        self.assertTrue(harness.wait_for(test_window.SCREEN.window_gone, timeout=30))
