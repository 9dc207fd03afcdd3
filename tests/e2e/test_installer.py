"""The setup program and the MSI under Wine: a silent install into the default folder, the
launcher's first update there, the entry in the system's list of programs, and a silent
removal that leaves neither files nor the entry. They install into a Wine prefix of their own,
made for this file (an install changes the system; the other tests' prefix stays as it was),
one after the other since both use the default folder."""

import os
import shutil
import subprocess
import tempfile
import unittest

import harness

SETUP = os.path.join(harness.BUILD_DIR, "VorandSetup.exe")
MSI = os.path.join(harness.BUILD_DIR, "Vorand.msi")
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"


PREFIX = tempfile.mkdtemp(prefix="vorand-setup-wine-") if harness.IS_WINE else ""
ENV = harness.wine_environment(dict(os.environ, WINEPREFIX=PREFIX))


def wine(*args, timeout=180):
    return subprocess.run(["wine"] + list(args), env=ENV, capture_output=True, timeout=timeout)


def prefix_folder(*names):
    return os.path.join(PREFIX, "drive_c", *names)


INSTALLED = prefix_folder("Program Files (x86)", "Vorand")
MENU = prefix_folder("ProgramData", "Microsoft", "Windows", "Start Menu", "Programs", "Vorand")
# Wine's msiexec puts a per-machine package's menu entries into the user's menu.
USER_MENU = prefix_folder("users", os.environ.get("USER", "root"), "AppData", "Roaming",
                          "Microsoft", "Windows", "Start Menu", "Programs", "Vorand")


def uninstall_entries():
    """The keys of the system's list of programs that name the game (the MSI's is named by its
    product code)."""
    done = wine("reg", "query", UNINSTALL_KEY, "/s")
    text = done.stdout.decode("utf-8", "replace").replace("\r", "")
    entries, key = [], None
    for line in text.split("\n"):
        if line.startswith("HKEY_"):
            key = line.strip()
        elif "DisplayName" in line and line.split("REG_SZ")[-1].strip() == "Vorand":
            entries.append(key)
    return entries


def entry_values(key):
    done = wine("reg", "query", key.replace("HKEY_LOCAL_MACHINE", "HKLM"))
    values = {}
    for line in done.stdout.decode("utf-8", "replace").replace("\r", "").split("\n"):
        parts = line.split(None, 2)
        if len(parts) == 3 and parts[1].startswith("REG_"):
            values[parts[0]] = parts[2].strip()
    return values


@unittest.skipUnless(harness.IS_WINE, "the setup program is a Windows program")
class InstallerTest(harness.LauncherTestCase):
    @classmethod
    def setUpClass(cls):
        subprocess.run(["wineboot", "-i"], env=ENV, capture_output=True, timeout=300)
        subprocess.run(["wineserver", "-w"], env=ENV, capture_output=True, timeout=300)

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["wineserver", "-k"], env=ENV, capture_output=True, timeout=60)
        shutil.rmtree(PREFIX, ignore_errors=True)

    def setUp(self):
        super().setUp()
        self.forget_earlier_install()
        self.addCleanup(self.forget_earlier_install)
        source, store = self.folder("source"), self.folder("store")
        self.files = harness.sample_game(8)
        harness.write_files(source, self.files)
        harness.pack(source, store)
        from fault_server import FaultServer
        self.server = FaultServer(store).start()
        self.addCleanup(self.server.stop)

    def forget_earlier_install(self):
        shutil.rmtree(INSTALLED, ignore_errors=True)
        shutil.rmtree(MENU, ignore_errors=True)
        shutil.rmtree(USER_MENU, ignore_errors=True)
        for key in uninstall_entries():
            wine("reg", "delete", key.replace("HKEY_LOCAL_MACHINE", "HKLM"), "/f")

    def first_update(self):
        self.assertTrue(os.path.isfile(os.path.join(INSTALLED, "VorandLauncher.exe")),
                        os.listdir(os.path.dirname(INSTALLED)))
        harness.write_launcher_cfg(INSTALLED, url=self.server.url, patch=self.server.url)
        run = harness.run_launcher(INSTALLED, env=ENV)
        self.assertEqual(run.code, 0, run.log_lines)
        self.assertEqual(run.last_line, harness.UP_TO_DATE, run.log_lines)
        for rel, data in self.files.items():
            self.assertEqual(harness.read_file(INSTALLED, rel), data, rel)

    def assert_all_gone(self):
        ok = harness.wait_for(lambda: not os.path.exists(INSTALLED) and not uninstall_entries(),
                              timeout=90, step=0.5)
        leftovers = os.listdir(INSTALLED) if os.path.exists(INSTALLED) else []
        self.assertTrue(ok, (leftovers, uninstall_entries()))
        for menu in (MENU, USER_MENU):
            self.assertFalse(os.path.exists(menu), os.listdir(menu) if os.path.exists(menu) else [])

    def test_setup_program_installs_and_removes_silently(self):
        if not os.path.exists(SETUP):
            self.skipTest("no VorandSetup.exe in the build (makensis missing)")
        done = wine(SETUP, "/S")
        self.assertEqual(done.returncode, 0, done.stderr[-2000:])
        [key] = uninstall_entries()
        values = entry_values(key)
        self.assertEqual(values.get("Publisher"), "Vorand Online", values)
        self.assertTrue(values.get("DisplayVersion"), values)
        self.assertIn("VorandLauncher.exe", values.get("DisplayIcon", ""), values)
        self.assertIn("vorand-setup\\uninstall.exe", values.get("UninstallString", ""), values)
        self.assertTrue(os.path.exists(os.path.join(MENU, "Vorand.lnk")), os.listdir(MENU))
        self.assertIn("---- Vorand launcher --set-rights", harness.log_messages(INSTALLED))

        self.first_update()
        # The player's own file goes too: silently, the uninstaller's question is answered yes.
        harness.write_files(INSTALLED, {"screenshots/shot.png": b"mine"})
        done = wine(os.path.join(INSTALLED, "vorand-setup", "uninstall.exe"), "/S")
        self.assertEqual(done.returncode, 0, done.stderr[-2000:])
        self.assert_all_gone()

    def test_msi_installs_and_removes_through_msiexec(self):
        if not os.path.exists(MSI):
            self.skipTest("no Vorand.msi in the build (wixl missing)")
        done = wine("msiexec", "/i", harness.windows_path(MSI), "/qn")
        self.assertEqual(done.returncode, 0, done.stderr[-2000:])
        self.assertEqual(len(uninstall_entries()), 1, uninstall_entries())
        self.assertTrue(any(os.path.exists(os.path.join(menu, "Vorand.lnk"))
                            for menu in (MENU, USER_MENU)))
        self.first_update()
        done = wine("msiexec", "/x", harness.windows_path(MSI), "/qn")
        self.assertEqual(done.returncode, 0, done.stderr[-2000:])
        self.assert_all_gone()


if __name__ == "__main__":
    unittest.main()
