"""Checks that the test servers misbehave exactly as asked (run by ctest as servers.selftest)."""

import http.client
import json
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from fault_server import FaultServer  # noqa: E402
from nginx_fixture import NginxServer  # noqa: E402

CONTENT = bytes(range(251)) * 400  # 100,400 bytes


def fetch(url, path, headers=None, read_limit=None):
    """(status, headers, body, broken) of one GET."""
    host, port = url[len("http://"):].split(":")
    connection = http.client.HTTPConnection(host, int(port), timeout=10)
    try:
        connection.request("GET", path, headers=headers or {})
        answer = connection.getresponse()
        try:
            body = answer.read(read_limit) if read_limit else answer.read()
            broken = False
        except http.client.IncompleteRead as error:
            body, broken = error.partial, True
        return answer.status, dict(answer.getheaders()), body, broken
    finally:
        connection.close()


class FaultServerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.TemporaryDirectory()
        os.makedirs(os.path.join(cls.root.name, "files"))
        with open(os.path.join(cls.root.name, "files", "c"), "wb") as out:
            out.write(CONTENT)
        cls.server = FaultServer(cls.root.name).start()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.root.cleanup()

    def setUp(self):
        self.server.reset()

    def test_files_and_ranges(self):
        cases = [
            ({}, 200, CONTENT),
            ({"Range": "bytes=1000-"}, 206, CONTENT[1000:]),
            ({"Range": "bytes=10-19"}, 206, CONTENT[10:20]),
        ]
        for headers, status, body in cases:
            with self.subTest(headers=headers):
                got = fetch(self.server.url, "/files/c", headers)
                self.assertEqual((got[0], got[2]), (status, body))
        self.assertEqual(fetch(self.server.url, "/files/c", {"Range": "bytes=999999-"})[0], 416)
        status, headers, body, _ = fetch(self.server.url, "/files/c", {"Range": "bytes=0-1,10-12"})
        self.assertEqual((status, headers.get("Content-Type")),
                         (206, "multipart/byteranges; boundary=00000000001"))
        self.assertEqual(body, b"\r\n--00000000001\r\nContent-Type: application/octet-stream\r\n"
                               b"Content-Range: bytes 0-1/%d\r\n\r\n" % len(CONTENT) + CONTENT[0:2] +
                         b"\r\n--00000000001\r\nContent-Type: application/octet-stream\r\n"
                         b"Content-Range: bytes 10-12/%d\r\n\r\n" % len(CONTENT) + CONTENT[10:13] +
                         b"\r\n--00000000001--\r\n")
        self.assertEqual(fetch(self.server.url, "/files/missing")[0], 404)
        self.assertEqual(fetch(self.server.url, "/../../etc/passwd")[0], 404)

    def test_modes(self):
        cases = [
            ("ignore-range", {"Range": "bytes=1000-"}, 200, CONTENT, False),
            ("ignore-range", {"Range": "bytes=0-1,10-12"}, 200, CONTENT, False),
            ("one-range", {"Range": "bytes=0-1,10-12"}, 206, CONTENT[0:2], False),
            ("break-after:500", {}, 200, CONTENT[:500], True),
            ("status:503", {}, 503, None, False),
        ]
        for mode, headers, status, body, broken in cases:
            with self.subTest(mode=mode):
                self.server.set_files_mode(mode)
                got = fetch(self.server.url, "/files/c", headers)
                self.assertEqual(got[0], status)
                if body is not None:
                    self.assertEqual(got[2], body)
                self.assertEqual(got[3], broken)
        self.server.set_files_mode("wrong-bytes")
        body = fetch(self.server.url, "/files/c")[2]
        self.assertEqual(len(body), len(CONTENT))
        self.assertEqual(sum(a != b for a, b in zip(body, CONTENT)), 1)
        self.server.set_route("/endless", mode="endless")
        self.assertEqual(len(fetch(self.server.url, "/endless", read_limit=1 << 20)[2]), 1 << 20)

    def test_counted_status_then_normal(self):
        self.server.set_files_mode("status:404", count=2)
        statuses = [fetch(self.server.url, "/files/c")[0] for _ in range(3)]
        self.assertEqual(statuses, [404, 404, 200])

    def test_programmed_over_http_and_recorded(self):
        host, port = self.server.url[len("http://"):].split(":")
        connection = http.client.HTTPConnection(host, int(port), timeout=10)
        order = {"path": "/api/launcher", "body": '{"site": "s"}', "headers": {"X-Test": "1"}}
        connection.request("POST", "/__control", body=json.dumps(order))
        self.assertEqual(connection.getresponse().read(), b"ok\n")
        connection.request("POST", "/__control", body=json.dumps({"path": "/x", "mode": "bogus"}))
        self.assertEqual(connection.getresponse().status, 400)
        connection.close()
        status, headers, body, _ = fetch(self.server.url, "/api/launcher", {"User-Agent": "UA/1"})
        self.assertEqual((status, body, headers.get("X-Test")), (200, b'{"site": "s"}', "1"))
        fetch(self.server.url, "/__control?path=/q&status=201&body=made")
        self.assertEqual(fetch(self.server.url, "/q")[:3:2], (201, b"made"))
        recorded = json.loads(fetch(self.server.url, "/__requests?path=/api/launcher")[2])
        self.assertEqual([(r["path"], r["user_agent"], r["range"]) for r in recorded],
                         [("/api/launcher", "UA/1", None)])

    def test_counts_connections_that_ask_for_files(self):
        import threading
        import time
        # A connection of an earlier test that the server has not seen close yet
        # would count towards the peak.
        self.assertTrue(wait_until(lambda: self.server.connections()["files_open"] == 0))
        self.server.reset_connections()
        self.server.set_files_mode("slow:200000")  # half a second for the content
        threads = [threading.Thread(target=fetch, args=(self.server.url, "/files/c"))
                   for _ in range(3)]
        for thread in threads:
            thread.start()
        fetch(self.server.url, "/__requests")  # not a files connection
        for thread in threads:
            thread.join()
        self.assertTrue(wait_until(lambda: self.server.connections()["files_open"] == 0))
        counts = self.server.connections()
        self.assertEqual((counts["files_open_peak"], counts["files_busy_peak"]), (3, 3))
        self.assertLessEqual(counts["files_closed_at"], time.monotonic())


def wait_until(predicate, timeout=10.0):
    import time
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and not predicate():
        time.sleep(0.02)
    return predicate()


class NginxFixtureTest(unittest.TestCase):
    def test_serves_the_folder_with_ranges(self):
        with tempfile.TemporaryDirectory() as root:
            with open(os.path.join(root, "a.bin"), "wb") as out:
                out.write(CONTENT)
            with NginxServer(root) as nginx:
                self.assertEqual(fetch(nginx.url, "/a.bin")[2], CONTENT)
                got = fetch(nginx.url, "/a.bin", {"Range": "bytes=100-"})
                self.assertEqual((got[0], got[2]), (206, CONTENT[100:]))
                self.assertEqual(fetch(nginx.url, "/nothing")[0], 404)
                prefix = nginx.prefix
            self.assertFalse(os.path.exists(prefix))


if __name__ == "__main__":
    unittest.main()
