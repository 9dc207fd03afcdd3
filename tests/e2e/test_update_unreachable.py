"""A file server that gives no usable file list, seen in the log of a whole run: each way it fails
gets a line that names the request and the cause, just before the lines that say nothing is
downloaded. A server that accepts and never answers is in the HTTP session's own tests, which can
shorten the wait."""

import unittest

import harness
from fault_server import FaultServer
from nginx_fixture import NginxServer
from tls_certs import TestCertificates

NO_LIST_NO_CLIENT = ("The update server can't be reached and the game isn't installed yet. "
                     "Try again later.")

# The cause on each layer. Windows: Windows' own text or Wine 8's (which reports every refused
# certificate as a secure channel error).
CAUSES = {
    "closed port": (r"curl error 7: Couldn't connect to server",
                    r"WinHTTP error 12029 \(cannot connect\)"),
    "unknown host": (r"curl error 6: Couldn't resolve host name",
                     r"WinHTTP error 12007 \(name not resolved\)"),
    "untrusted certificate": (
        r"curl error 60: .*certificate verify result 20: unable to get local issuer certificate",
        r"WinHTTP error (12175 \(secure failure\): untrusted certificate authority"
        r"|12157 \(secure channel error\))"),
}


class UnreachableFileServerTest(harness.LauncherTestCase):
    def test_each_failure_names_its_request_and_cause(self):
        certs = TestCertificates(self.folder("certs"))
        store = self.folder("store")
        tls = NginxServer(store, tls=certs.pair("untrusted")).start()
        self.addCleanup(tls.stop)
        missing = FaultServer(store).start()
        self.addCleanup(missing.stop)
        website = FaultServer().start()
        self.addCleanup(website.stop)
        # name, file-server address, the line before "no correctly signed file list"
        cases = [
            ("closed port", "http://127.0.0.1:1", None),
            ("unknown host", "http://vorand-test.invalid", None),
            ("untrusted certificate", tls.url, None),
            ("not found", missing.url,
             "request %s/manifest.signed answered with status 404" % missing.url),
        ]

        def check(case):
            name, patch, line = case
            game = self.folder(name.replace(" ", "-"))
            harness.install_launcher(game)
            harness.write_launcher_cfg(game, url=website.url, patch=patch)
            run = harness.run_launcher(game)
            self.assertEqual(run.code, 1, run.log_lines)
            self.assertEqual(run.log_lines[-3:], [
                "no correctly signed file list (manifest.signed) from %s: nothing is downloaded"
                % patch,
                "no manifest from " + patch,
                NO_LIST_NO_CLIENT,
            ])
            explained = run.log_lines[-4]
            if line is not None:
                self.assertEqual(explained, line)
                return
            prefix = "request %s/manifest.signed failed: " % patch
            self.assertTrue(explained.startswith(prefix), explained)
            cause = CAUSES[name][1 if harness.IS_WINE else 0]
            self.assertRegex(explained[len(prefix):], "^(" + cause + ")", explained)

        harness.run_in_parallel(self, cases, check)


if __name__ == "__main__":
    unittest.main()
