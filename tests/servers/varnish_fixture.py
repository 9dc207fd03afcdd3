#!/usr/bin/env python3
"""Varnish from Debian on 127.0.0.1 as a cache in front of one origin (nginx_fixture.py), for the
launcher's tests (standard library only).

    with VarnishCache(origin.port) as cache:
        ... cache.url ...        # "http://127.0.0.1:PORT", answered from Varnish's memory
        cache.access_lines()     # [(status, body bytes, range or None, url), ...]

Each cache gets a free port and a temporary folder that is its working directory (-n), with
its own VCL: the origin as its one backend, and, as the README advises for files/, no gzip asked
of it. It needs no root (-j none: no jail, no user of its own) and never touches /etc/varnish.
Everything else is Varnish's default: one range a request (a request for several is answered
416), the request's Cache-Control ignored, an answer without Cache-Control kept for 120 s.
"""

import os
import shutil
import subprocess
import tempfile

import local_ports

VARNISHD = "/usr/sbin/varnishd"
VARNISHNCSA = "/usr/bin/varnishncsa"

_VCL = """\
vcl 4.1;

backend origin {{
    .host = "127.0.0.1";
    .port = "{origin}";
}}

sub vcl_backend_fetch {{
    unset bereq.http.Accept-Encoding;
}}
{extra}
"""


class VarnishCache:
    def __init__(self, origin_port, vcl_extra="", storage="64m", varnishd=VARNISHD):
        """vcl_extra: more VCL after the backend (subroutines of its own); storage: the memory
        cache's size (an object larger than it is cut short)."""
        self.origin_port = origin_port
        self.vcl_extra = vcl_extra
        self.storage = storage
        self.varnishd = varnishd
        self.port = None
        self.prefix = None
        self._process = None

    @property
    def url(self):
        return "http://127.0.0.1:%d" % self.port

    @property
    def workdir(self):
        return os.path.join(self.prefix, "work")

    def start(self, timeout=30.0):
        """Starts varnishd on a free port; raises RuntimeError with its output when it does
        not come up."""
        self.prefix = tempfile.mkdtemp(prefix="vorand-varnish-")
        vcl = os.path.join(self.prefix, "cache.vcl")
        with open(vcl, "w") as out:
            out.write(_VCL.format(origin=self.origin_port, extra=self.vcl_extra))
        errors = [""]

        def start_on(port):
            shutil.rmtree(self.workdir, ignore_errors=True)
            self._process = subprocess.Popen(
                [self.varnishd, "-F", "-j", "none", "-n", self.workdir, "-f", vcl,
                 "-a", "127.0.0.1:%d" % port, "-T", "none", "-s", "malloc," + self.storage,
                 "-p", "thread_pool_min=5", "-p", "thread_pools=1"],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            if local_ports.listening(port, self._process, timeout):
                self.port = port
                return True
            errors.append(self._stop_process())
            return False

        if local_ports.start_on_free_port(start_on) is None:
            shutil.rmtree(self.prefix, ignore_errors=True)
            self.prefix = None
            raise RuntimeError("varnishd did not start: " + errors[-1])
        return self

    def access_lines(self):
        """(status, body bytes, range or None, url with its query) of every answer to a client
        so far, from Varnish's shared-memory log."""
        done = subprocess.run(
            [VARNISHNCSA, "-n", self.workdir, "-d", "-F", '%s %b "%{Range}i" %U%q'],
            capture_output=True, text=True, timeout=30)
        found = []
        for line in done.stdout.splitlines():
            status, sent, rest = line.split(" ", 2)
            wanted, url = rest.rsplit(" ", 1)
            wanted = wanted.strip('"')
            found.append((int(status), 0 if sent == "-" else int(sent),
                          None if wanted in ("", "-") else wanted, url))
        return found

    def _stop_process(self):
        process, self._process = self._process, None
        return local_ports.stop_process(process, 15)

    def stop(self):
        self._stop_process()
        if self.prefix:
            shutil.rmtree(self.prefix, ignore_errors=True)
            self.prefix = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
