#!/usr/bin/env python3
"""Debian's tinyproxy on 127.0.0.1 as a forward proxy, for the launcher's tests (standard library
only).

    with TinyProxy(folder) as proxy:
        ... proxy.url ...      # "http://127.0.0.1:PORT"
        proxy.requests()       # ["GET http://127.0.0.1:8080/manifest.signed", ...]

Each proxy gets a free port and its own configuration, log and pid file in the folder; it adds
"Via: 1.1 vorand-test-proxy (tinyproxy/...)" to what it passes on, so a server can tell a
request that came through it.
"""

import os
import re
import subprocess

import local_ports

TINYPROXY = "/usr/bin/tinyproxy"
VIA_NAME = "vorand-test-proxy"

_CONFIG = """\
Port {port}
Listen 127.0.0.1
Timeout 120
LogFile "{folder}/tinyproxy.log"
LogLevel Connect
PidFile "{folder}/tinyproxy.pid"
MaxClients 100
Allow 127.0.0.1
ViaProxyName "{via}"
"""

_REQUEST = re.compile(r"Request \(file descriptor \d+\): (\S+ \S+)")


class TinyProxy:
    def __init__(self, folder):
        self.folder = os.path.abspath(folder)
        self.port = None
        self._process = None

    @property
    def url(self):
        return "http://127.0.0.1:%d" % self.port

    def start(self, timeout=10.0):
        os.makedirs(self.folder, exist_ok=True)
        # tinyproxy started by root goes on as nobody, who must write its log.
        os.chmod(self.folder, 0o777)
        config = os.path.join(self.folder, "tinyproxy.conf")

        def start_on(port):
            self.port = port
            with open(config, "w") as f:
                f.write(_CONFIG.format(port=port, folder=self.folder, via=VIA_NAME))
            self._process = subprocess.Popen([TINYPROXY, "-d", "-c", config],
                                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if local_ports.listening(port, self._process, timeout):
                return True
            self.stop()
            return False

        if local_ports.start_on_free_port(start_on) is None:
            raise RuntimeError("tinyproxy did not start: " + self._log())
        return self

    def requests(self):
        """"METHOD URL" of every request the proxy was asked, in order."""
        return _REQUEST.findall(self._log())

    def _log(self):
        try:
            with open(os.path.join(self.folder, "tinyproxy.log"), errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def stop(self):
        process, self._process = self._process, None
        local_ports.stop_process(process, 10)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
