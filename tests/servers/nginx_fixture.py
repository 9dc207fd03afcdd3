#!/usr/bin/env python3
"""nginx on 127.0.0.1 serving one folder, for the launcher's tests (standard library only).

    with NginxServer(root_dir) as server:
        ... server.url ...   # "http://127.0.0.1:PORT"

    NginxServer(root_dir, tls=(certificate, key), api={"/api/launcher/ticket": '{"ticket": "t"}'})
        serves HTTPS instead ("https://localhost:PORT") and answers each path of api with
        200 and its JSON text.

Each server gets a free port and a temporary prefix with its own nginx.conf,
error log, pid file and temporary folders; it never needs root and never
touches /etc/nginx or /var/log/nginx. Access logging (unless asked for) and gzip are off and
sendfile is on, so it answers like a plain static file server, with byte
ranges.
"""

import os
import shutil
import subprocess
import tempfile

import local_ports

NGINX = "/usr/sbin/nginx"

_CONFIG = """\
daemon off;
master_process off;
worker_processes 1;
error_log {prefix}/error.log warn;
pid {prefix}/nginx.pid;
events {{
    worker_connections 1024;
}}
http {{
    log_format bytes '$status $body_bytes_sent "$http_range" $request_uri';
    access_log {access_log};
    sendfile on;
    tcp_nopush on;
    gzip off;
    server_tokens off;
    types {{ }}
    default_type application/octet-stream;
    client_body_temp_path {prefix}/client_body;
    proxy_temp_path {prefix}/proxy;
    fastcgi_temp_path {prefix}/fastcgi;
    uwsgi_temp_path {prefix}/uwsgi;
    scgi_temp_path {prefix}/scgi;
{http_extra}    server {{
        listen 127.0.0.1:{port}{tls};
        server_name localhost;
        root {root};
{certificate}        location / {{
        }}
{api}{extra}    }}
}}
"""

_TLS = """\
        ssl_certificate {cert};
        ssl_certificate_key {key};
"""

_API = """\
        location = {path} {{
            default_type application/json;
            return 200 '{body}';
        }}
"""


class NginxServer:
    def __init__(self, root_dir, nginx=NGINX, access_log=False, tls=None, api=None, extra="",
                 http_extra=""):
        """access_log: write one line per answer ("status body-bytes "range" uri") for
        access_lines(), as benchmarks need; off by default. tls: (certificate, key) to
        serve HTTPS; api: {path: JSON text} answered with 200; extra: more directives of
        the server block, as nginx.conf text (for example a location of its own);
        http_extra: more of the http block (for example a proxy_cache_path)."""
        self.root_dir = os.path.abspath(root_dir)
        self.access_log = access_log
        self.nginx = nginx
        self.tls = tls
        self.api = dict(api or {})
        self.extra = extra
        self.http_extra = http_extra + "\n" if http_extra else ""
        for body in self.api.values():
            if "'" in body or "\\" in body:
                raise ValueError("an api answer for nginx holds no ' and no \\")
        self.port = None
        self.prefix = None
        self._process = None

    @property
    def url(self):
        if self.tls:
            return "https://localhost:%d" % self.port
        return "http://127.0.0.1:%d" % self.port

    def start(self, timeout=10.0):
        """Starts nginx on a free port; raises RuntimeError with the error log
        when it does not come up."""
        self.prefix = tempfile.mkdtemp(prefix="vorand-nginx-")
        errors = [""]

        def start_on(port):
            self.port = port
            config = os.path.join(self.prefix, "nginx.conf")
            with open(config, "w") as out:
                out.write(self._config())
            self._process = subprocess.Popen(
                [self.nginx, "-p", self.prefix + "/", "-c", config, "-e", self.prefix + "/error.log"],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            if local_ports.listening(port, self._process, timeout):
                return True
            errors.append(self._stop_process())
            return False

        if local_ports.start_on_free_port(start_on) is not None:
            return self
        last_error = errors[-1]
        log = os.path.join(self.prefix, "error.log")
        if os.path.exists(log):
            with open(log, errors="replace") as text:
                last_error += text.read()
        shutil.rmtree(self.prefix, ignore_errors=True)
        self.prefix = None
        raise RuntimeError("nginx did not start: " + last_error)

    def _config(self):
        log = os.path.join(self.prefix, "access.log") + " bytes" if self.access_log else "off"
        certificate = ""
        if self.tls:
            certificate = _TLS.format(cert=os.path.abspath(self.tls[0]),
                                      key=os.path.abspath(self.tls[1]))
        api = "".join(_API.format(path=path, body=body) for path, body in self.api.items())
        return _CONFIG.format(prefix=self.prefix, port=self.port, root=self.root_dir,
                              access_log=log, tls=" ssl" if self.tls else "",
                              certificate=certificate, api=api, extra=self.extra,
                              http_extra=self.http_extra)

    def _stop_process(self):
        process, self._process = self._process, None
        return local_ports.stop_process(process, 10)

    def access_lines(self, forget=True):
        """(status, body bytes, range or None, uri) of every answer logged so far; with
        forget, the log is emptied afterwards."""
        path = os.path.join(self.prefix, "access.log")
        if not os.path.exists(path):
            return []
        with open(path, "r+") as f:
            lines = f.read().splitlines()
            if forget:
                f.truncate(0)
        found = []
        for line in lines:
            status, sent, rest = line.split(" ", 2)
            wanted, uri = rest.rsplit(" ", 1)
            wanted = wanted.strip('"')
            found.append((int(status), int(sent), None if wanted in ("", "-") else wanted, uri))
        return found

    def stop(self):
        self._stop_process()
        if self.prefix:
            shutil.rmtree(self.prefix, ignore_errors=True)
            self.prefix = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
