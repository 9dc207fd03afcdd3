"""HTTPS end to end: nginx serves the store, /api/launcher and /api/launcher/ticket over TLS with
certificates made for the test, and the host trusts the test CA for the module's while (libcurl
reads the system bundle; Wine's crypt32 reads the host's roots in every process). With a
certificate by that CA a first install, an incremental update, a resumed download and START GAME
with a ticket work; a certificate for another name, an expired one and one by an untrusted CA are
refused before any request reaches the server, and the log says why.

The trust store is left as it was found, also when a test fails (tls_certs.SystemTrust); ctest
runs this file alone with the store (RESOURCE_LOCK)."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

import harness
from harness import UP_TO_DATE
from nginx_fixture import NginxServer
import tls_certs

TICKET = "tls.Ticket_42"  # what the game start test expects
API = {
    "/api/launcher": '{"site": "https://localhost/", "maintenance": {"active": false}}',
    "/api/launcher/ticket": '{"ticket": "%s"}' % TICKET,
}
NO_LIST_NO_CLIENT = ("The update server can't be reached and the game isn't installed yet. "
                     "Try again later.")
REFUSED = ("other-name", "expired", "untrusted")
# The cause of each refusal: (libcurl, Windows or Wine 8, which reports any refused certificate
# as a secure channel error).
WINE_REFUSAL = r"WinHTTP error 12157 \(secure channel error\)"
CAUSES = {
    "other-name": (r"curl error 60: .*no alternative certificate subject name matches target "
                   r"host name 'localhost'",
                   r"WinHTTP error 12175 \(secure failure\): certificate for another name"),
    "expired": (r"curl error 60: .*certificate verify result 10: certificate has expired",
                r"WinHTTP error 12175 \(secure failure\): certificate expired or not yet valid"),
    "untrusted": (r"curl error 60: .*certificate verify result 20: unable to get local issuer "
                  r"certificate",
                  r"WinHTTP error 12175 \(secure failure\): untrusted certificate authority"),
}

CERTS = None


def setUpModule():
    global CERTS
    if not os.path.exists(harness.launcher_binary()):
        raise unittest.SkipTest("no launcher program in " + harness.BUILD_DIR)
    if not tls_certs.can_change_system_trust():
        raise unittest.SkipTest("trusting a test CA needs root and update-ca-certificates")
    folder = tempfile.mkdtemp(prefix="vorand-tls-")
    unittest.addModuleCleanup(shutil.rmtree, folder, True)
    CERTS = tls_certs.TestCertificates(folder)
    trust = tls_certs.SystemTrust(CERTS.ca)
    trust.__enter__()
    unittest.addModuleCleanup(trust.__exit__, None, None, None)


def game_start_test_program():
    name = "test_launch.exe" if harness.IS_WINE else "test_launch"
    return os.path.join(harness.BUILD_DIR, "tests", name)


class HttpsTest(harness.LauncherTestCase):
    def serve(self, store, certificate="good"):
        # A session cache, as a server set up for players has: without one this nginx
        # refuses to resume a TLS 1.3 session, and every connection costs a full handshake.
        nginx = NginxServer(store, tls=CERTS.pair(certificate), api=API, access_log=True,
                            extra="ssl_session_cache shared:tls:1m;\n")
        nginx.start()
        self.addCleanup(nginx.stop)
        return nginx

    def new_game(self, name, address):
        game = self.folder(name)
        harness.install_launcher(game)
        harness.write_launcher_cfg(game, url=address, patch=address)
        return game

    def assert_up_to_date(self, run):
        self.assertEqual(run.code, 0, run.log_lines)
        self.assertEqual(run.last_line, UP_TO_DATE, run.log_lines)
        self.assertEqual([m for m in run.log_lines if m.startswith("request ")], [])

    def test_trusted_certificate_installs_updates_and_resumes(self):
        source, store = self.folder("source"), self.folder("store")
        files = harness.sample_game(8)
        files["data/big.bin"] = harness.sample_content("big", 300000)
        harness.write_files(source, files)
        harness.pack(source, store, build="1")
        nginx = self.serve(store)
        game = self.new_game("game", nginx.url)

        first = harness.run_launcher(game)
        self.assert_up_to_date(first)
        for rel, data in files.items():
            self.assertEqual(harness.read_file(game, rel), data, rel)
        self.assertIn("build 1: %d files, %d to download" % (len(files), len(files)),
                      " ".join(first.log_lines))
        # Each new connection a TLS handshake; libcurl tells the ones that resumed the
        # server's TLS session (the connections after the first two, which the status and
        # the list open at once), WinHTTP does not tell.
        trips = re.fullmatch(r"round trips: (\d+) requests, (\d+) new connections, "
                             r"(\d+) TLS handshakes?( \((\d+) resuming a session\))?",
                             first.round_trips[0] if first.round_trips else "")
        self.assertIsNotNone(trips, first.round_trips)
        self.assertEqual(trips.group(2), trips.group(3))
        self.assertEqual(trips.group(4) is None, harness.IS_WINE, first.round_trips)
        if not harness.IS_WINE and int(trips.group(2)) > 2:
            self.assertGreaterEqual(int(trips.group(5)), int(trips.group(2)) - 2, first.round_trips)

        changed = {"file000.bin": b"build 2 over TLS", "data/new.bin": b"added in build 2"}
        harness.write_files(source, changed)
        harness.pack(source, store, build="2")
        nginx.access_lines()  # forgets the first run's
        second = harness.run_launcher(game)
        self.assert_up_to_date(second)
        fetched = sorted(uri for _, _, _, uri in nginx.access_lines() if uri.startswith("/files/"))
        self.assertEqual(fetched, sorted("/files/" + harness.sha256_hex(d)
                                         for d in changed.values()))
        self.assertEqual(harness.read_file(game, "file000.bin"), b"build 2 over TLS")

        resumed = self.new_game("resumed", nginx.url)
        big = files["data/big.bin"]
        harness.write_files(resumed, {"data/big.bin.launcher-part": big[:120000],
                                      "data/big.bin.launcher-part.sha256":
                                          (harness.sha256_hex(big) + "\n").encode()})
        nginx.access_lines()
        third = harness.run_launcher(resumed)
        self.assert_up_to_date(third)
        self.assertEqual(harness.read_file(resumed, "data/big.bin"), big)
        asked = [(wanted, status, sent) for status, sent, wanted, uri in nginx.access_lines()
                 if uri == "/files/" + harness.sha256_hex(big)]
        self.assertEqual(asked, [("bytes=120000-", 206, len(big) - 120000)])

    def test_refused_certificates_give_no_byte_and_say_why(self):
        source, store = self.folder("source"), self.folder("store")
        harness.write_files(source, {"vorand.bin": b"client", "data/a.bin": b"a"})
        harness.pack(source, store)

        def check(name):
            nginx = self.serve(store, name)
            game = self.new_game(name, nginx.url)
            run = harness.run_launcher(game)
            self.assertEqual(run.code, 1, run.log_lines)
            self.assertEqual(run.log_lines[-3:], [
                "no correctly signed file list (manifest.signed) from %s: nothing is downloaded"
                % nginx.url,
                "no manifest from " + nginx.url,
                NO_LIST_NO_CLIENT,
            ])
            prefix = "request %s/manifest.signed failed: " % nginx.url
            explained = run.log_lines[-4]
            self.assertTrue(explained.startswith(prefix), run.log_lines)
            native, windows = CAUSES[name]
            cause = "(%s|%s)" % (windows, WINE_REFUSAL) if harness.IS_WINE else native
            self.assertRegex(explained[len(prefix):], "^" + cause)
            # The handshake failed: no request reached the server, nothing was written.
            self.assertEqual(nginx.access_lines(), [])
            self.assertFalse(os.path.exists(os.path.join(game, "vorand.bin")))
            self.assertFalse(os.path.exists(os.path.join(game, "data")))

        harness.run_in_parallel(self, REFUSED, check)

    def test_start_game_takes_a_ticket_only_over_a_trusted_certificate(self):
        program = game_start_test_program()
        if not os.path.exists(program):
            self.skipTest("no game start test program in " + harness.BUILD_DIR)
        store = self.folder("store")
        sites = [("good", self.serve(store).url)]
        sites += [(name, self.serve(store, name).url) for name in REFUSED]
        env = harness.wine_environment() if harness.IS_WINE else dict(os.environ)
        env["VORAND_TLS_WEBSITES"] = ";".join("%s=%s" % site for site in sites)
        env.pop("VORAND_TEST_SERVERS", None)
        command = ([program] if not harness.IS_WINE else ["wine", program]) + \
            ["--gtest_filter=GameStartTest.OverHttpsOnlyATrustedCertificateGivesATicket"]
        # Output into a file: a wineserver that this start spawns would keep pipes open.
        output = os.path.join(self.tmp, "game-start-test.txt")
        with open(output, "w") as out:
            code = subprocess.run(command, env=env, stdout=out, stderr=subprocess.STDOUT,
                                  stdin=subprocess.DEVNULL, timeout=300, cwd=self.tmp).returncode
        with open(output, errors="replace") as text:
            report = text.read()
        self.assertEqual(code, 0, report[-4000:])
        self.assertIn("[  PASSED  ] 1 test", report)
        self.assertNotIn("SKIPPED", report)


if __name__ == "__main__":
    unittest.main()
