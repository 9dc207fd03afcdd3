#!/usr/bin/env python3
"""A fault-injecting HTTP/1.1 server for the launcher's tests (standard library only).

It serves the files under a root folder at their paths (with byte ranges) and
answers programmed routes, and it can break answers on purpose: ignore a range,
cut a body short, flip a byte, answer a status a few times, trickle, never end,
or stall. It records every request so that tests can look at what the launcher
sent.

In the test process:

    with FaultServer(root_dir) as server:
        server.set_route("/api/launcher", body='{"site": "x"}')
        server.set_route("/files/", mode="status:404", count=2)
        ... server.url ... server.requests() ...

As a separate process:

    python3 fault_server.py --port-file F [--root DIR] [--port P]

Programming over HTTP (from any process):

    POST /__control   a JSON object: {"path": "/api/launcher", "status": 200,
                      "body": "<text>", "headers": {...}, "delay": seconds,
                      "mode": "...", "count": K}
    GET  /__control?path=...&status=...&body=...&mode=...&count=...&delay=...
    POST /__reset     (or GET) forgets every route and every recorded request
    GET  /__requests  the recorded requests as JSON (optional ?path=P keeps those
                      whose path is P or, when P ends in "/", starts with P), each
                      with the client's end of its connection ("connection")
    GET  /__connections  the connection counts as JSON (see connections())

A route whose path ends in "/" applies to every request below it ("/files/").
Without "body", a route serves the file of the request's path from the root
(404 when there is none), with the route's mode applied. With "count", the
route answers the next K requests and is then forgotten. Modes:

    ignore-range        a range request gets 200 and the whole body
    one-range           a request for several ranges gets 206 with the first range alone
    parts-swapped       a request for several ranges gets its first two parts swapped
    break-after:N       headers with the full Content-Length, N bytes, then close
    wrong-bytes         one byte of the body (the middle one) is flipped
    status:N            answer status N with a short text body
    slow:BYTES_PER_SEC  the body trickles at about that rate
    endless             200 with a body that never ends (no Content-Length)
    stall               headers, then nothing until the client goes away
    silent              no answer at all (not even a status line) until the client goes away
"""

import argparse
import json
import os
import signal
import socket
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

CHUNK = 65536
BOUNDARY = "00000000001"
CONTROL_PATHS = ("/__control", "/__reset", "/__requests", "/__connections")


class Route:
    def __init__(self, path, status=200, body=None, headers=None, delay=0.0, mode=None, count=None):
        self.path = path
        self.status = int(status) if status is not None else 200
        if isinstance(body, str):
            body = body.encode("utf-8")
        self.body = body
        self.headers = dict(headers or {})
        self.delay = float(delay or 0)
        self.mode = mode or None
        self.count = None if count is None else int(count)

    def matches(self, path):
        if self.path.endswith("/"):
            return path.startswith(self.path)
        return path == self.path


def _parse_range(header, size):
    """(start, end) inclusive for "bytes=N-" or "bytes=N-M"; None when absent or
    malformed (served whole); "unsatisfiable" for a start at or past the end."""
    if not header or not header.startswith("bytes="):
        return None
    ranges = header[len("bytes="):].strip()
    if "," in ranges or "-" not in ranges:
        return None
    first, last = ranges.split("-", 1)
    try:
        if first == "":
            length = int(last)
            if length <= 0:
                return "unsatisfiable"
            return max(0, size - length), size - 1
        start = int(first)
        end = int(last) if last else size - 1
    except ValueError:
        return None
    if start >= size or start < 0:
        return "unsatisfiable"
    return start, min(end, size - 1)


def _parse_multi_range(header, size):
    """[(start, end), ...] inclusive for "bytes=a-b,c-d,..." of two or more ranges within
    the size; None otherwise (served as a single range or whole)."""
    if not header or not header.startswith("bytes=") or "," not in header:
        return None
    found = []
    for spec in header[len("bytes="):].split(","):
        first, dash, last = spec.strip().partition("-")
        try:
            start, end = int(first), int(last) if last else size - 1
        except ValueError:
            return None
        if not dash or start < 0 or start >= size or end < start:
            return None
        found.append((start, min(end, size - 1)))
    return found if len(found) >= 2 else None


def _multipart_body(source, ranges):
    """The multipart/byteranges body nginx sends for the ranges."""
    body = b""
    for start, end in ranges:
        body += ("\r\n--%s\r\nContent-Type: application/octet-stream\r\n"
                 "Content-Range: bytes %d-%d/%d\r\n\r\n" % (BOUNDARY, start, end, source.size)).encode()
        body += source.read(start, end - start + 1)
    return body + ("\r\n--%s--\r\n" % BOUNDARY).encode()


class _Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Headers and body go out in separate writes; without this every answer on
    # a kept-alive connection waits for the client's delayed acknowledgement.
    disable_nagle_algorithm = True
    server_version = "FaultServer/1"

    def log_message(self, fmt, *args):  # quiet
        pass

    def setup(self):
        super().setup()
        self.asked_for_files = False
        self.server.fault._connection_opened(self)

    def finish(self):
        try:
            super().finish()
        finally:
            self.server.fault._connection_closed(self)

    # -- control --------------------------------------------------------------

    def do_POST(self):
        fault = self.server.fault
        path = urllib.parse.urlsplit(self.path).path
        length = int(self.headers.get("Content-Length") or 0)
        data = self.rfile.read(length) if length > 0 else b""
        if path == "/__control":
            try:
                order = json.loads(data.decode("utf-8") or "{}")
                fault.set_route(**_route_arguments(order))
            except (ValueError, TypeError) as error:
                return self._send_simple(400, "bad control: %s\n" % error)
            return self._send_simple(200, "ok\n")
        if path == "/__reset":
            fault.reset()
            return self._send_simple(200, "ok\n")
        self._record()
        self._send_simple(405, "method not allowed\n")

    def do_GET(self):
        fault = self.server.fault
        parts = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(parts.query, keep_blank_values=True))
        if parts.path == "/__control":
            try:
                order = dict(query)
                if "headers" in order:
                    order["headers"] = json.loads(order["headers"])
                fault.set_route(**_route_arguments(order))
            except (ValueError, TypeError) as error:
                return self._send_simple(400, "bad control: %s\n" % error)
            return self._send_simple(200, "ok\n")
        if parts.path == "/__reset":
            fault.reset()
            return self._send_simple(200, "ok\n")
        if parts.path == "/__requests":
            body = json.dumps(fault.requests(query.get("path"))).encode("utf-8")
            return self._send_bytes(200, body, "application/json")
        if parts.path == "/__connections":
            return self._send_bytes(200, json.dumps(fault.connections()).encode("utf-8"),
                                    "application/json")
        self._record()
        busy = parts.path.startswith("/files/")
        if busy:
            fault._files_answer_begins(self)
        try:
            self._serve(parts.path)
        finally:
            if busy:
                fault._files_answer_ends()

    # -- answers --------------------------------------------------------------

    def _record(self):
        self.server.fault._record({
            "method": self.command,
            "path": urllib.parse.urlsplit(self.path).path,
            "target": self.path,
            "range": self.headers.get("Range"),
            "user_agent": self.headers.get("User-Agent"),
            # The client's end of the connection: requests with the same one
            # came over the same connection.
            "connection": "%s:%d" % self.client_address[:2],
            "headers": {k: v for k, v in self.headers.items()},
            "time": time.monotonic(),
        })

    def _send_simple(self, status, text):
        self._send_bytes(status, text.encode("utf-8"), "text/plain; charset=utf-8")

    def _send_bytes(self, status, body, content_type, extra=None):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for key, value in (extra or {}).items():
            self.send_header(key, value)
        self.end_headers()
        self.wfile.write(body)

    def _serve(self, path):
        fault = self.server.fault
        route = fault._take_route(path)
        mode, argument = _split_mode(route.mode if route else None)
        if route and route.delay > 0:
            fault._sleep(route.delay)
        extra = dict(route.headers) if route else {}

        if mode == "status":
            status = int(argument)
            return self._send_bytes(status, ("status %d\n" % status).encode(), "text/plain", extra)
        if mode == "endless":
            return self._send_endless(extra)
        if mode == "silent":
            fault._stall(self.connection)
            self.close_connection = True
            return

        # The content: the route's body, or the file at the path under the root.
        if route is not None and route.body is not None:
            status = route.status
            source = _MemorySource(route.body)
        else:
            status = route.status if route else 200
            source = fault._open_file(path)
            if source is None:
                return self._send_bytes(404, b"not found\n", "text/plain", extra)
        multi = _parse_multi_range(self.headers.get("Range"), source.size)
        if status == 200 and multi and mode not in ("ignore-range", "one-range"):
            if mode == "parts-swapped":
                multi[0], multi[1] = multi[1], multi[0]
            body = _multipart_body(source, multi)
            source.close()
            source = _MemorySource(body)
            status = 206
            extra["Content-Type"] = "multipart/byteranges; boundary=" + BOUNDARY
        elif multi and mode == "one-range":
            extra["Content-Range"] = "bytes %d-%d/%d" % (multi[0][0], multi[0][1], source.size)
            status, multi = 206, [multi[0]]
        try:
            size = source.size
            start, end = 0, size - 1
            wanted = _parse_range(self.headers.get("Range"), size) if not multi else None
            if multi and status == 206 and len(multi) == 1:
                start, end = multi[0]
            if status == 200 and wanted is not None and mode != "ignore-range":
                if wanted == "unsatisfiable":
                    extra["Content-Range"] = "bytes */%d" % size
                    return self._send_bytes(416, b"", "text/plain", extra)
                start, end = wanted
                status = 206
                extra["Content-Range"] = "bytes %d-%d/%d" % (start, end, size)
            length = max(0, end - start + 1)
            self.send_response(status)
            if "Content-Type" not in extra:
                self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(length))
            if mode not in ("ignore-range",):
                self.send_header("Accept-Ranges", "bytes")
            for key, value in extra.items():
                self.send_header(key, value)
            if mode == "break-after":
                self.send_header("Connection", "close")
            self.end_headers()
            if mode == "stall":
                self.wfile.flush()
                fault._stall(self.connection)
                self.close_connection = True
                return
            limit = length
            if mode == "break-after":
                limit = min(length, int(argument))
            flip_at = length // 2 if mode == "wrong-bytes" else -1
            rate = float(argument) if mode == "slow" else 0.0
            self._stream(source, start, limit, flip_at, rate)
            if limit < length:
                self.close_connection = True
        finally:
            source.close()

    def _stream(self, source, start, limit, flip_at, rate):
        sent = 0
        piece = CHUNK
        if rate > 0:
            piece = max(1, min(CHUNK, int(rate / 10) or 1))
        begun = time.monotonic()
        while sent < limit:
            data = source.read(start + sent, min(piece, limit - sent))
            if not data:
                break
            if 0 <= flip_at - sent < len(data):
                data = bytearray(data)
                data[flip_at - sent] ^= 0xFF
                data = bytes(data)
            try:
                self.wfile.write(data)
            except (BrokenPipeError, ConnectionResetError):
                self.close_connection = True
                return
            self.server.fault._sent(urllib.parse.urlsplit(self.path).path, start + sent, len(data))
            sent += len(data)
            if rate > 0:
                due = begun + sent / rate
                pause = due - time.monotonic()
                if pause > 0 and self.server.fault._sleep(pause):
                    self.close_connection = True
                    return

    def _send_endless(self, extra):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Connection", "close")
        for key, value in extra.items():
            self.send_header(key, value)
        self.end_headers()
        block = bytes(range(256)) * (CHUNK // 256)
        self.close_connection = True
        try:
            while not self.server.fault._stopping.is_set():
                self.wfile.write(block)
        except (BrokenPipeError, ConnectionResetError, OSError):
            pass


def _split_mode(mode):
    if not mode:
        return None, None
    name, _, argument = mode.partition(":")
    if name not in ("ignore-range", "one-range", "parts-swapped", "break-after", "wrong-bytes", "status", "slow", "endless", "stall",
                    "silent"):
        raise ValueError("unknown mode %r" % mode)
    return name, argument


def _route_arguments(order):
    if not isinstance(order, dict) or "path" not in order:
        raise ValueError('a route needs a "path"')
    allowed = ("path", "status", "body", "headers", "delay", "mode", "count")
    unknown = set(order) - set(allowed)
    if unknown:
        raise ValueError("unknown keys %s" % sorted(unknown))
    _split_mode(order.get("mode"))  # reject unknown modes at once
    return {key: order[key] for key in allowed if key in order}


class _ConnectionCounts:
    def __init__(self):
        self.open = 0
        self.files_open = 0
        self.files_busy = 0
        self.reset_peaks()

    def reset_peaks(self):
        self.files_open_peak = self.files_open
        self.files_busy_peak = self.files_busy
        self.files_closed_at = None

    def report(self):
        return {"open": self.open, "files_open": self.files_open, "files_busy": self.files_busy,
                "files_open_peak": self.files_open_peak, "files_busy_peak": self.files_busy_peak,
                "files_closed_at": self.files_closed_at}


class _MemorySource:
    def __init__(self, data):
        self.data = data
        self.size = len(data)

    def read(self, offset, length):
        return self.data[offset:offset + length]

    def close(self):
        pass


class _FileSource:
    def __init__(self, path):
        self.file = open(path, "rb")
        self.size = os.fstat(self.file.fileno()).st_size

    def read(self, offset, length):
        self.file.seek(offset)
        return self.file.read(length)

    def close(self):
        self.file.close()


class _Server(ThreadingHTTPServer):
    daemon_threads = True
    block_on_close = False
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        # A client that drops its connection (a cancelled or finished download)
        # is part of the tests, not a fault of the server.
        if isinstance(sys.exc_info()[1], (ConnectionError, BrokenPipeError)):
            return
        super().handle_error(request, client_address)


class FaultServer:
    """The server, run on a thread of the calling process."""

    def __init__(self, root_dir=None):
        self.root_dir = os.path.abspath(root_dir) if root_dir else None
        self._lock = threading.Lock()
        self._routes = []
        self._requests = []
        self._pieces = []
        self._stopping = threading.Event()
        self._counts = _ConnectionCounts()
        self._server = None
        self._thread = None
        self.port = None

    # -- life -----------------------------------------------------------------

    def start(self, port=0):
        self._stopping.clear()
        self._server = _Server(("127.0.0.1", port), _Handler)
        self._server.fault = self
        self.port = self._server.server_address[1]
        self._thread = threading.Thread(target=self._server.serve_forever, name="fault-server",
                                        kwargs={"poll_interval": 0.1}, daemon=True)
        self._thread.start()
        return self

    def stop(self):
        if self._server is None:
            return
        self._stopping.set()
        self._server.shutdown()
        self._server.server_close()
        self._thread.join(timeout=10)
        self._server = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    @property
    def url(self):
        return "http://127.0.0.1:%d" % self.port

    # -- programming ----------------------------------------------------------

    def set_route(self, path, status=200, body=None, headers=None, delay=0.0, mode=None, count=None):
        """Programs the answer for a path (or, ending in "/", every path below it).
        A newer route for the same path replaces the older one."""
        _split_mode(mode)
        route = Route(path, status, body, headers, delay, mode, count)
        with self._lock:
            self._routes = [r for r in self._routes if r.path != path]
            self._routes.append(route)

    def set_files_mode(self, mode, count=None):
        """A mode for every request under /files/."""
        self.set_route("/files/", mode=mode, count=count)

    def clear_route(self, path):
        with self._lock:
            self._routes = [r for r in self._routes if r.path != path]

    def reset(self):
        with self._lock:
            self._routes = []
            self._requests = []
            self._counts.reset_peaks()

    def requests(self, path=None):
        """The recorded requests (dicts with method, path, target, range,
        user_agent, headers, time: time.monotonic() at arrival), oldest first; with path, only those for it (or
        below it when it ends in "/")."""
        with self._lock:
            found = list(self._requests)
        if path:
            if path.endswith("/"):
                found = [r for r in found if r["path"].startswith(path)]
            else:
                found = [r for r in found if r["path"] == path]
        return found

    def clear_requests(self):
        with self._lock:
            self._requests = []

    def sent_pieces(self, path=None):
        """The body pieces written to the socket of a streamed answer, oldest
        first: dicts with path, offset (in the file), length and time
        (time.monotonic() after the write); with path as for requests()."""
        with self._lock:
            found = list(self._pieces)
        if path:
            if path.endswith("/"):
                found = [p for p in found if p["path"].startswith(path)]
            else:
                found = [p for p in found if p["path"] == path]
        return found

    def connections(self):
        """Connection counts since the start or the last reset_connections():
        open (connections open now), files_open (open connections that have
        asked for something under /files/), files_busy (/files/ answers under
        way now), files_open_peak (the most of those
        at one time), files_busy_peak (the most /files/ answers under way at one
        time), files_closed_at (time.monotonic() of the last close of such a
        connection, or None)."""
        with self._lock:
            return self._counts.report()

    def reset_connections(self):
        with self._lock:
            self._counts.reset_peaks()

    # -- internals ------------------------------------------------------------

    def _record(self, entry):
        with self._lock:
            self._requests.append(entry)

    def _sent(self, path, offset, length):
        with self._lock:
            self._pieces.append({"path": path, "offset": offset, "length": length,
                                 "time": time.monotonic()})

    def _connection_opened(self, handler):
        with self._lock:
            self._counts.open += 1

    def _connection_closed(self, handler):
        with self._lock:
            self._counts.open -= 1
            if handler.asked_for_files:
                self._counts.files_open -= 1
                self._counts.files_closed_at = time.monotonic()

    def _files_answer_begins(self, handler):
        with self._lock:
            counts = self._counts
            if not handler.asked_for_files:
                handler.asked_for_files = True
                counts.files_open += 1
                counts.files_open_peak = max(counts.files_open_peak, counts.files_open)
            counts.files_busy += 1
            counts.files_busy_peak = max(counts.files_busy_peak, counts.files_busy)

    def _files_answer_ends(self):
        with self._lock:
            self._counts.files_busy -= 1

    def _take_route(self, path):
        """The route for the path, the exact path before the longest prefix;
        a counted route is used up here."""
        with self._lock:
            exact = [r for r in self._routes if not r.path.endswith("/") and r.matches(path)]
            prefixes = sorted((r for r in self._routes if r.path.endswith("/") and r.matches(path)),
                              key=lambda r: len(r.path), reverse=True)
            candidates = exact + prefixes
            if not candidates:
                return None
            route = candidates[0]
            if route.count is not None:
                route.count -= 1
                if route.count <= 0:
                    self._routes.remove(route)
            return route

    def _open_file(self, path):
        if not self.root_dir:
            return None
        relative = urllib.parse.unquote(path).lstrip("/")
        full = os.path.realpath(os.path.join(self.root_dir, relative))
        if full != self.root_dir and not full.startswith(self.root_dir + os.sep):
            return None  # outside the root
        if not os.path.isfile(full):
            return None
        try:
            return _FileSource(full)
        except OSError:
            return None

    def _sleep(self, seconds):
        """Sleeps; True when the server is stopping meanwhile."""
        return self._stopping.wait(seconds)

    def _stall(self, connection):
        # Wait until the client closes the connection or the server stops.
        connection.settimeout(0.2)
        while not self._stopping.is_set():
            try:
                if connection.recv(1, socket.MSG_PEEK) == b"":
                    return
            except socket.timeout:
                continue
            except OSError:
                return
            time.sleep(0.2)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port-file", required=True, help="file that receives the port number")
    parser.add_argument("--root", help="folder whose files are served")
    parser.add_argument("--port", type=int, default=0, help="port (default: a free one)")
    args = parser.parse_args(argv)

    server = FaultServer(args.root).start(args.port)
    temporary = args.port_file + ".tmp"
    with open(temporary, "w") as out:
        out.write("%d\n" % server.port)
    os.replace(temporary, args.port_file)

    done = threading.Event()
    for number in (signal.SIGTERM, signal.SIGINT):
        signal.signal(number, lambda *_: done.set())
    while not done.wait(0.5):
        pass
    server.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
