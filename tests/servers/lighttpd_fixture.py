#!/usr/bin/env python3
"""lighttpd from Debian on 127.0.0.1 serving one folder, for the launcher's tests (standard
library only).

    with LighttpdServer(root_dir) as server:
        ... server.url ...       # "http://127.0.0.1:PORT"
        server.access_lines()    # [(status, body bytes, range or None, path), ...]

Each server gets a free port and a temporary folder with its own lighttpd.conf, error log,
access log and pid file; it never needs root and never touches /etc/lighttpd. Its ranges are
lighttpd's own: a request for several is answered multipart/byteranges with at most 10 parts
(ranges a few bytes apart joined into one).
"""

import os
import shutil
import signal
import subprocess
import tempfile
import time

import local_ports

LIGHTTPD = "/usr/sbin/lighttpd"

_CONFIG = """\
server.document-root = "{root}"
server.bind = "127.0.0.1"
server.port = {port}
server.pid-file = "{prefix}/lighttpd.pid"
server.errorlog = "{prefix}/error.log"
server.modules = ( "mod_accesslog" )
accesslog.filename = "{prefix}/access.log"
accesslog.format = "%s %b \\"%{{Range}}i\\" %U"
mimetype.assign = ( "" => "application/octet-stream" )
"""


class LighttpdServer:
    def __init__(self, root_dir, lighttpd=LIGHTTPD):
        self.root_dir = os.path.abspath(root_dir)
        self.lighttpd = lighttpd
        self.port = None
        self.prefix = None
        self._process = None

    @property
    def url(self):
        return "http://127.0.0.1:%d" % self.port

    def start(self, timeout=20.0):
        """Starts lighttpd on a free port; raises RuntimeError with its error log when it does
        not come up."""
        self.prefix = tempfile.mkdtemp(prefix="vorand-lighttpd-")
        config = os.path.join(self.prefix, "lighttpd.conf")
        errors = [""]

        def start_on(port):
            with open(config, "w") as out:
                out.write(_CONFIG.format(root=self.root_dir, port=port, prefix=self.prefix))
            self._process = subprocess.Popen(
                [self.lighttpd, "-D", "-f", config],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            if local_ports.listening(port, self._process, timeout):
                self.port = port
                return True
            errors.append(self._stop_process())
            return False

        if local_ports.start_on_free_port(start_on) is None:
            log = os.path.join(self.prefix, "error.log")
            text = errors[-1]
            if os.path.exists(log):
                with open(log, errors="replace") as f:
                    text += f.read()
            shutil.rmtree(self.prefix, ignore_errors=True)
            self.prefix = None
            raise RuntimeError("lighttpd did not start: " + text)
        return self

    def access_lines(self):
        """(status, body bytes, range or None, path) of every answer logged so far (lighttpd
        keeps its access log in a buffer: a SIGHUP writes it out)."""
        path = os.path.join(self.prefix, "access.log")
        if self._process is not None and self._process.poll() is None:
            self._process.send_signal(signal.SIGHUP)
            time.sleep(0.5)
        if not os.path.exists(path):
            return []
        with open(path) as f:
            lines = f.read().splitlines()
        found = []
        for line in lines:
            status, sent, rest = line.split(" ", 2)
            wanted, uri = rest.rsplit(" ", 1)
            wanted = wanted.strip('"')
            found.append((int(status), 0 if sent == "-" else int(sent),
                          None if wanted in ("", "-") else wanted, uri))
        return found

    def _stop_process(self):
        process, self._process = self._process, None
        return local_ports.stop_process(process, 10)

    def stop(self):
        self._stop_process()
        if self.prefix:
            shutil.rmtree(self.prefix, ignore_errors=True)
            self.prefix = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
