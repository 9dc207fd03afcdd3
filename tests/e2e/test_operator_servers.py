"""The README's snippets for serving a store with Apache, lighttpd and Caddy (docs/servers/; the
README's nginx site is run by test_operator_docs.py), each in the real server from Debian on
127.0.0.1: the list is never cached without revalidation, files/ is immutable and
never compressed even for a client that asks for gzip (as Varnish does), ranges work, and an
update run installs through it. Each server starts once for the file; one that is not installed
is skipped."""

import http.client
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import harness

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.abspath(os.path.join(HERE, "..", ".."))
SNIPPETS = os.path.join(SOURCE, "docs", "servers")
sys.path.insert(0, os.path.join(HERE, "..", "servers"))
import local_ports  # noqa: E402

STORE_IN_SNIPPETS = "/srv/vorand/store"

APACHE_CONFIG = """\
ServerRoot "{prefix}"
Listen 127.0.0.1:{port}
ServerName localhost
PidFile {prefix}/apache.pid
ErrorLog {prefix}/error.log
LoadModule mpm_event_module /usr/lib/apache2/modules/mod_mpm_event.so
LoadModule authz_core_module /usr/lib/apache2/modules/mod_authz_core.so
LoadModule headers_module /usr/lib/apache2/modules/mod_headers.so
LoadModule env_module /usr/lib/apache2/modules/mod_env.so
LoadModule filter_module /usr/lib/apache2/modules/mod_filter.so
LoadModule deflate_module /usr/lib/apache2/modules/mod_deflate.so
User www-data
Group www-data
DocumentRoot "{store}"
<Directory "{store}">
    Require all granted
</Directory>
# A server that compresses whatever it can, as many do.
SetOutputFilter DEFLATE
{snippet}
"""

LIGHTTPD_CONFIG = """\
server.document-root = "{store}"
server.bind = "127.0.0.1"
server.port = {port}
server.pid-file = "{prefix}/lighttpd.pid"
server.errorlog = "{prefix}/error.log"
# mod_deflate loaded, so that the snippet's setting for files/ is one lighttpd knows.
server.modules = ( "mod_deflate" )
{snippet}
"""

CADDY_CONFIG = """\
{{
    admin off
    auto_https off
    storage file_system {prefix}/data
}}
http://127.0.0.1:{port} {{
{snippet}
}}
"""


def snippet(name):
    with open(os.path.join(SNIPPETS, name)) as f:
        return f.read()


class ServerProcess:
    """One of Apache, lighttpd and Caddy with a configuration around a snippet."""

    def __init__(self, command, config_name, template, store, snippet_text):
        self.prefix = tempfile.mkdtemp(prefix="vorand-server-")
        os.chmod(self.prefix, 0o755)
        config = os.path.join(self.prefix, config_name)
        env = dict(os.environ, HOME=self.prefix, XDG_DATA_HOME=self.prefix,
                   XDG_CONFIG_HOME=self.prefix)
        errors = [""]

        def start_on(port):
            with open(config, "w") as out:
                out.write(template.format(prefix=self.prefix, port=port, store=store,
                                          snippet=snippet_text.replace(STORE_IN_SNIPPETS, store)))
            self.process = subprocess.Popen([part.replace("{config}", config) for part in command],
                                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                            stderr=subprocess.PIPE, env=env)
            if local_ports.listening(port, self.process, 20.0):
                return True
            errors.append(self._stop_process())
            return False

        self.port = local_ports.start_on_free_port(start_on)
        if self.port is None:
            error = errors[-1] + self.stop()
            raise RuntimeError("%s did not start: %s" % (command[0], error))
        self.url = "http://127.0.0.1:%d" % self.port

    def _stop_process(self):
        process, self.process = self.process, None
        return local_ports.stop_process(process, 15)

    def stop(self):
        text = self._stop_process()
        log = os.path.join(self.prefix, "error.log")
        if os.path.exists(log):
            with open(log, errors="replace") as f:
                text += f.read()[-3000:]
        shutil.rmtree(self.prefix, ignore_errors=True)
        return text


def get(url, path, headers):
    host, port = url[len("http://"):].split(":")
    connection = http.client.HTTPConnection(host, int(port), timeout=30)
    try:
        connection.request("GET", path, headers=headers)
        answer = connection.getresponse()
        return answer.status, {k.lower(): v for k, v in answer.getheaders()}, answer.read()
    finally:
        connection.close()


class OperatorServersTest(harness.UpdateTestCase):
    def test_snippets_in_real_servers(self):
        content = harness.sample_content("data/big.bin", 300000)
        self.publish({"a.txt": b"text file " * 500, "data/big.bin": content})
        # The servers' own users read the store.
        for folder in (self.tmp, self.store):
            os.chmod(folder, 0o755)
        for root, dirs, files in os.walk(self.store):
            for name in dirs:
                os.chmod(os.path.join(root, name), 0o755)
            for name in files:
                os.chmod(os.path.join(root, name), 0o644)
        file_path = "/files/" + harness.sha256_hex(content)

        with open(os.path.join(SOURCE, "README.md")) as f:
            readme = f.read()
        servers = [
            ("Apache", "apache.conf", "/usr/sbin/apache2"),
            ("lighttpd", "lighttpd.conf", "/usr/sbin/lighttpd"),
            ("Caddy", "Caddyfile", "/usr/bin/caddy"),
        ]
        for name, snippet_file, program in servers:
            with self.subTest(server=name):
                text = snippet(snippet_file)
                # The README shows each snippet as it is run here.
                self.assertIn(text, readme, snippet_file)
                if not os.path.exists(program):
                    self.skipTest("%s is not installed (scripts/install-deps)" % name)
                server = self.start(name, program, text)
                try:
                    self.check_server(name, server.url, file_path, len(content))
                finally:
                    server.stop()

    def start(self, name, program, text):
        if name == "Apache":
            return ServerProcess([program, "-DFOREGROUND", "-f", "{config}"], "apache2.conf",
                                 APACHE_CONFIG, self.store, text)
        if name == "lighttpd":
            return ServerProcess([program, "-D", "-f", "{config}"], "lighttpd.conf",
                                 LIGHTTPD_CONFIG, self.store, text)
        return ServerProcess([program, "run", "--adapter", "caddyfile", "--config", "{config}"],
                             "Caddyfile", CADDY_CONFIG, self.store, text)

    def check_server(self, name, url, file_path, size):
        gzip = {"Accept-Encoding": "gzip"}
        status, headers, _ = get(url, "/manifest.signed", gzip)
        self.assertEqual(status, 200, name)
        self.assertEqual(headers.get("cache-control"), "no-cache", (name, headers))
        status, headers, body = get(url, file_path, gzip)
        self.assertEqual(status, 200, name)
        self.assertEqual(headers.get("cache-control"), "public, max-age=31536000, immutable",
                         (name, headers))
        self.assertIn(headers.get("content-encoding", "identity"), ("identity",), (name, headers))
        self.assertEqual(len(body), size, name)
        status, headers, body = get(url, file_path, dict(gzip, Range="bytes=1000-"))
        self.assertEqual(status, 206, (name, headers))
        self.assertEqual(len(body), size - 1000, name)

        game = self.folder("game-" + name)
        harness.install_launcher(game)
        harness.write_launcher_cfg(game, url=self.server.url, patch=url)
        run = harness.run_launcher(game)
        self.assertEqual(run.code, 0, (name, run.log_lines))
        self.assertEqual(run.last_line, harness.UP_TO_DATE, (name, run.log_lines))
        self.assert_game_matches_source(game)


if __name__ == "__main__":
    unittest.main()
