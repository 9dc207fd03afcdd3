"""The test servers' ports: a server whose free port another test took before it could bind it
starts on another (run by ctest as servers.selftest)."""

import itertools
import os
import shutil
import socket
import sys
import tempfile
import unittest
from unittest import mock

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import local_ports  # noqa: E402
from nginx_fixture import NGINX, NginxServer  # noqa: E402
from squid_fixture import SQUID, SquidCache  # noqa: E402
from tinyproxy_fixture import TINYPROXY, TinyProxy  # noqa: E402


class StartOnFreePortTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="vorand-ports-")
        self.addCleanup(shutil.rmtree, self.work, True)
        # The port a closed port of a test beside this one holds.
        self.taken = local_ports.closed_port(self)

    def servers(self):
        """(name, program, a new server) of every fixture that picks its own port."""
        return [
            ("nginx", NGINX, lambda: NginxServer(self.work)),
            ("tinyproxy", TINYPROXY, lambda: TinyProxy(os.path.join(self.work, "proxy"))),
            ("squid", SQUID, lambda: SquidCache(self.taken)),
        ]

    def test_a_server_that_lost_its_port_starts_on_another(self):
        for name, program, make in self.servers():
            with self.subTest(server=name):
                if not os.path.exists(program):
                    self.skipTest("%s is not installed" % program)
                handed = itertools.chain([self.taken], iter(local_ports.free_port, None))
                with mock.patch.object(local_ports, "free_port", side_effect=handed):
                    server = make().start()
                try:
                    self.assertNotEqual(server.port, self.taken)
                    with socket.create_connection(("127.0.0.1", server.port), timeout=5):
                        pass
                finally:
                    server.stop()

    def test_a_server_that_finds_every_port_taken_says_so(self):
        for name, program, make in self.servers():
            with self.subTest(server=name):
                if not os.path.exists(program):
                    self.skipTest("%s is not installed" % program)
                with mock.patch.object(local_ports, "free_port", return_value=self.taken):
                    with self.assertRaisesRegex(RuntimeError, "did not start"):
                        make().start()


if __name__ == "__main__":
    unittest.main()
