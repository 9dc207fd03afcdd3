"""Update runs through a real forward proxy (Debian's tinyproxy on 127.0.0.1): named by the
`proxy` key of launcher.cfg, every request of the run goes through it; without the key the
native build follows the environment's http_proxy as libcurl reads it. Wine's WinHTTP uses no
proxy for the automatic mode the Windows build asks for, so the environment is shown natively
only; and Wine sends a plain request path (not the whole address a proxy needs) when the proxy's
name is the server's, so the key names the proxy as "localhost" and the servers as 127.0.0.1."""

import os
import unittest

import harness
from fault_server import FaultServer
from tinyproxy_fixture import TinyProxy, VIA_NAME

GAME = {"data/a.bin": harness.sample_content("a", 20000), "c.dll": b"c" * 3000}
PROXY_VARIABLES = ("http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                   "no_proxy", "NO_PROXY")


def clean_environment(**extra):
    env = {k: v for k, v in os.environ.items() if k not in PROXY_VARIABLES}
    env.update(extra)
    return env


@unittest.skipUnless(os.path.exists("/usr/bin/tinyproxy"), "tinyproxy is not installed")
class ProxyTest(harness.LauncherTestCase):
    def setUp(self):
        super().setUp()
        source = self.folder("source")
        harness.write_files(source, GAME)
        self.store = self.folder("store")
        harness.pack(source, self.store)
        self.proxy = TinyProxy(self.folder("proxy")).start()
        self.addCleanup(self.proxy.stop)

    def test_requests_go_through_the_proxy_that_is_named(self):
        proxy = "http://localhost:%d" % self.proxy.port
        hostport = proxy[len("http://"):]
        # name, proxy key (None: none), extra environment, through the proxy, run succeeds
        cases = [
            ("proxy key", proxy, {}, True, True),
            ("key over the environment", proxy, {"http_proxy": "http://127.0.0.1:1"}, True, True),
            ("no proxy", None, {}, False, True),
            ("key naming a closed port", "http://127.0.0.1:1", {}, False, False),
        ]
        if not harness.IS_WINE:
            cases += [
                ("environment", None, {"http_proxy": proxy}, True, True),
                ("key with a user and password", "http://player:secret@" + hostport, {}, True,
                 True),
            ]

        def check(case):
            name, key, extra_env, through, succeeds = case
            server = FaultServer(self.store).start()
            self.addCleanup(server.stop)
            game = self.folder(name.replace(" ", "-"))
            harness.install_launcher(game)
            harness.write_launcher_cfg(game, url=server.url, patch=server.url,
                                       extra="" if key is None else "proxy=%s\n" % key)
            run = harness.run_launcher(game, env=clean_environment(**extra_env))
            if key is not None:
                shown = key.replace("player:secret@", "***@")
                self.assertIn("requests through the proxy " + shown, run.log_lines)
                self.assertFalse([line for line in run.log_lines if "secret" in line])
            # WinHTTP (Wine's too) takes TLS 1.2 and 1.3 when asked.
            self.assertFalse([line for line in run.log_lines if line.startswith("TLS 1.2")])
            if not succeeds:
                self.assertEqual(run.code, 1, run.log_lines)
                self.assertEqual(server.requests(), [])
                return
            self.assertEqual(run.code, 0, run.log_lines)
            self.assertEqual(run.last_line, harness.UP_TO_DATE, run.log_lines)
            seen = server.requests()
            paths = sorted(r["path"] for r in seen)
            self.assertIn("/api/launcher", paths)
            self.assertIn("/manifest.signed", paths)
            self.assertEqual(len([p for p in paths if p.startswith("/files/")]), len(GAME))
            via = [VIA_NAME in r["headers"].get("Via", "") for r in seen]
            self.assertEqual(via, [through] * len(seen), paths)
            asked = self.proxy.requests()
            # The list is asked under the run's own address (a query after it).
            lists = [a for a in asked if a.split("?")[0] == "GET %s/manifest.signed" % server.url]
            self.assertEqual(bool(lists), through, asked)

        harness.run_in_parallel(self, cases, check)


if __name__ == "__main__":
    unittest.main()
