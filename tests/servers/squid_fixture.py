#!/usr/bin/env python3
"""squid from Debian on 127.0.0.1 as a caching reverse proxy in front of one origin, for the
launcher's tests (standard library only).

    with SquidCache(origin_port) as cache:
        ... cache.url ...   # "http://127.0.0.1:PORT", answered from squid's memory cache

Each cache gets a free port and a temporary folder with its own squid.conf, logs and pid file
(memory cache only, no cache_dir); it never touches /etc/squid. Freshness is squid's default
heuristic: an answer without Cache-Control stays fresh for a fifth of its Last-Modified age.
"""

import os
import shutil
import subprocess
import tempfile

import local_ports

SQUID = "/usr/sbin/squid"

_CONFIG = """\
http_port 127.0.0.1:{port} accel defaultsite=127.0.0.1:{origin} no-vhost
cache_peer 127.0.0.1 parent {origin} 0 no-query originserver name=origin
cache_peer_access origin allow all
http_access allow all
cache_mem 16 MB
maximum_object_size_in_memory 4 MB
refresh_pattern . 0 20% 4320
pid_filename {prefix}/squid.pid
access_log stdio:{prefix}/access.log
cache_log {prefix}/cache.log
cache_store_log none
coredump_dir {prefix}
visible_hostname localhost
dns_nameservers 127.0.0.1
shutdown_lifetime 0 seconds
"""


class SquidCache:
    def __init__(self, origin_port, squid=SQUID):
        self.origin_port = origin_port
        self.squid = squid
        self.port = None
        self.prefix = None
        self._process = None

    @property
    def url(self):
        return "http://127.0.0.1:%d" % self.port

    def start(self, timeout=30.0):
        self.prefix = tempfile.mkdtemp(prefix="vorand-squid-")
        # squid started by root works as its own user, which writes the logs.
        os.chmod(self.prefix, 0o777)
        config = os.path.join(self.prefix, "squid.conf")
        errors = [""]

        def start_on(port):
            self.port = port
            with open(config, "w") as out:
                out.write(_CONFIG.format(port=port, origin=self.origin_port, prefix=self.prefix))
            self._process = subprocess.Popen([self.squid, "-N", "-f", config],
                                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                             stderr=subprocess.PIPE)
            if local_ports.listening(port, self._process, timeout, pause=0.1):
                return True
            errors.append(self._stop_process())
            return False

        if local_ports.start_on_free_port(start_on) is None:
            error = errors[-1] + self.stop()
            raise RuntimeError("squid did not start: " + error)
        return self

    def _stop_process(self):
        process, self._process = self._process, None
        return local_ports.stop_process(process, 15)

    def stop(self):
        text = self._stop_process()
        if self.prefix:
            log = os.path.join(self.prefix, "cache.log")
            if os.path.exists(log):
                with open(log, errors="replace") as f:
                    text += f.read()[-4000:]
            shutil.rmtree(self.prefix, ignore_errors=True)
            self.prefix = None
        return text

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
