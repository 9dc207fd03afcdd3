"""A launcher signed with a code-signing certificate (Authenticode, osslsigncode): signed first,
then packed, so that the list's digest is the signed file's. An installed launcher replaces
itself with the signed one, and the installed program is the signed file, byte for byte, whose
signature and timestamp verify. The setup program and the MSI made around the signed launcher
are signed the same way. The certificates are test ones, made here with openssl and trusted only
by the verification's own CA files."""

import os
import re
import shutil
import subprocess
import sys

import harness

SOURCE_DIR = harness.SOURCE_DIR
with open(os.path.join(SOURCE_DIR, "CMakeLists.txt")) as _f:
    VERSION = re.search(r"project\(vorand VERSION ([0-9.]+)", _f.read()).group(1)


def tool(*args, cwd=None, timeout=300):
    done = subprocess.run(list(args), capture_output=True, text=True, cwd=cwd, timeout=timeout)
    if done.returncode != 0:
        raise AssertionError("%s failed (%d): %s%s" % (args[0], done.returncode, done.stdout,
                                                       done.stderr))
    return done


def make_certificate(folder, name, common_name, usage):
    """A self-signed certificate for one extended key usage and its key: (certificate, key)
    PEM files."""
    cert, key = os.path.join(folder, name + ".pem"), os.path.join(folder, name + ".key")
    tool("openssl", "req", "-x509", "-newkey", "rsa:2048", "-sha256", "-nodes", "-days", "30",
         "-subj", "/CN=" + common_name, "-keyout", key, "-out", cert,
         "-addext", "keyUsage=critical,digitalSignature",
         "-addext", "extendedKeyUsage=critical," + usage,
         "-addext", "basicConstraints=critical,CA:FALSE")
    return cert, key


def builtin_time_stamping():
    """Whether this osslsigncode time-stamps by itself (-TSA-certs, from version 2.6; Debian 12
    has 2.5, its backports 2.9): without it the files are signed without a timestamp."""
    done = subprocess.run(["osslsigncode", "sign", "-h"], capture_output=True, text=True,
                          timeout=60)
    return "-TSA-certs" in done.stdout + done.stderr


class Signer:
    """A test code-signing certificate, and a time-stamping one that osslsigncode's own
    time-stamping authority signs with in place of an authority's server (-ts URL), where
    osslsigncode has one."""

    def __init__(self, folder):
        self.stamps = builtin_time_stamping()
        self.cert, self.key = make_certificate(folder, "codesign", "Vorand Test Code Signing",
                                               "codeSigning")
        self.tsa_cert, self.tsa_key = make_certificate(folder, "tsa", "Vorand Test Time Stamping",
                                                       "timeStamping")

    def sign(self, path_in, path_out, description):
        stamp = ["-TSA-certs", self.tsa_cert, "-TSA-key", self.tsa_key] if self.stamps else []
        tool("osslsigncode", "sign", "-certs", self.cert, "-key", self.key, "-h", "sha256",
             "-n", description, "-i", "https://www.example.com", *stamp, "-in", path_in,
             "-out", path_out)

    def verify(self, path):
        """osslsigncode's verdict on the file's signature and timestamp, with the test
        certificates as the only trusted roots: (exit code, output)."""
        stamp = ["-TSA-CAfile", self.tsa_cert] if self.stamps else []
        done = subprocess.run(["osslsigncode", "verify", "-CAfile", self.cert, *stamp,
                               "-in", path],
                              capture_output=True, text=True, timeout=120)
        return done.returncode, done.stdout + done.stderr


def missing_tools():
    for name in ("osslsigncode", "openssl"):
        if not shutil.which(name):
            return name + " is not installed"
    if not harness.IS_WINE:
        return "Authenticode signs the Windows build's programs"
    return ""


class SignedLauncherTest(harness.UpdateTestCase):
    def setUp(self):
        missing = missing_tools()
        if missing:
            self.skipTest(missing)
        super().setUp()
        self.signer = Signer(self.folder("codesign"))
        self.signed = os.path.join(self.folder("signed"), harness.LAUNCHER_NAME)
        self.signer.sign(harness.launcher_binary(), self.signed, "Vorand Launcher")
        with open(self.signed, "rb") as f:
            self.signed_bytes = f.read()

    def assert_verifies(self, path):
        code, output = self.signer.verify(path)
        self.assertEqual(code, 0, output)
        if self.signer.stamps:
            self.assertIn("Timestamp Server Signature verification: ok", output)
        self.assertIn("\nSignature verification: ok", output)

    def test_installed_launcher_updates_itself_to_the_signed_one_which_still_verifies(self):
        code, output = self.signer.verify(harness.launcher_binary())
        self.assertNotEqual(code, 0, output)
        self.assertNotEqual(self.signed_bytes, harness.read_file(harness.BUILD_DIR,
                                                                 harness.LAUNCHER_NAME))
        # Sign, then pack: the list names the signed file's digest.
        self.publish({harness.LAUNCHER_NAME: self.signed_bytes, "data/a.bin": b"game data"},
                     build="2")
        run = self.run_update()
        self.assertEqual(run.code, 2, run.log_lines)
        self.assertIn("launcher updated, restarting", run.log_lines)
        # Signing changes a few header bytes and appends the signature: the new launcher is
        # built from the running one's chunks.
        delta = [m for m in run.log_lines
                 if m.startswith("delta %s.new: " % harness.LAUNCHER_NAME) and " reused, " in m]
        self.assertEqual(len(delta), 1, run.log_lines)
        sys.stderr.write("signed launcher of %d bytes: %s\n" % (len(self.signed_bytes), delta[0]))
        installed = os.path.join(self.game, harness.LAUNCHER_NAME)
        self.assertEqual(harness.read_file(self.game, harness.LAUNCHER_NAME), self.signed_bytes)
        self.assert_verifies(installed)

        run = self.run_update()
        self.assert_up_to_date(run)
        self.assertFalse(os.path.exists(installed + ".old"))
        self.assertEqual(harness.read_file(self.game, harness.LAUNCHER_NAME), self.signed_bytes)
        self.assert_verifies(installed)

    def test_setup_program_and_msi_around_the_signed_launcher_are_signed_and_install_it(self):
        made = self.make_installers(self.folder("installers"))
        if not made:
            self.skipTest("neither makensis nor wixl is installed")
        env = self.own_wine_prefix()
        prefix = env["WINEPREFIX"]
        for unsigned, signed, description in made:
            with self.subTest(installer=os.path.basename(signed)):
                self.signer.sign(unsigned, signed, description)
                self.assert_verifies(signed)
                # A silent install puts the signed launcher, byte for byte, into its folder.
                if signed.endswith(".msi"):
                    command = ["msiexec", "/i", harness.windows_path(signed), "/qn"]
                    folder = os.path.join(prefix, "drive_c", "Program Files (x86)", "Vorand")
                else:
                    command = [signed, "/S", "/D=C:\\VorandSigned"]
                    folder = os.path.join(prefix, "drive_c", "VorandSigned")
                done = subprocess.run(["wine"] + command, env=env, capture_output=True,
                                      timeout=300)
                self.assertEqual(done.returncode, 0, done.stderr[-2000:])
                self.assertEqual(harness.read_file(folder, harness.LAUNCHER_NAME),
                                 self.signed_bytes)
                self.assert_verifies(os.path.join(folder, harness.LAUNCHER_NAME))

    def make_installers(self, out):
        """The setup program and the MSI around the signed launcher, as the operator makes
        them: [(unsigned file, signed file to make, description)] for the tools that are
        installed."""
        icon = os.path.join(SOURCE_DIR, "res", "launcher.ico")
        made = []
        if shutil.which("makensis"):
            setup = os.path.join(out, "VorandSetup-unsigned.exe")
            tool("makensis", "-V2", "-DLAUNCHER=" + self.signed, "-DVERSION=" + VERSION,
                 "-DICON=" + icon, "-DOUTFILE=" + setup,
                 os.path.join(SOURCE_DIR, "installer", "VorandSetup.nsi"))
            made.append((setup, os.path.join(out, "VorandSetup.exe"), "Vorand Setup"))
        if shutil.which("wixl"):
            stage = self.folder("msi-stage")
            shutil.copy2(self.signed, os.path.join(stage, "VorandLauncher.exe"))
            shutil.copy2(icon, os.path.join(stage, "launcher.ico"))
            msi = os.path.join(out, "Vorand-unsigned.msi")
            tool("wixl", "-a", "x86", "-D", "LauncherExe=VorandLauncher.exe",
                 "-D", "Version=" + VERSION, "-D", "Icon=launcher.ico", "-o", msi,
                 os.path.join(SOURCE_DIR, "installer", "Vorand.wxs"), cwd=stage)
            made.append((msi, os.path.join(out, "Vorand.msi"), "Vorand"))
        return made

    def own_wine_prefix(self):
        """The environment of a Wine prefix made for this test (an install changes the
        system), ended and removed with the test's folder."""
        env = harness.wine_environment(dict(os.environ, WINEPREFIX=self.folder("wine-prefix")))
        self.addCleanup(subprocess.run, ["wineserver", "-k"], env=env, capture_output=True,
                        timeout=60)
        for command in (["wineboot", "-i"], ["wineserver", "-w"]):
            subprocess.run(command, env=env, capture_output=True, timeout=300)
        return env


if __name__ == "__main__":
    import unittest
    unittest.main()
