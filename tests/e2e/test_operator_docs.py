"""The operator's documentation, used as written: the README's quick start from an empty folder
to an installed game (scripts/operator-quickstart, natively), its launcher.cfg example copied as it
stands, its nginx site next to Debian's default site, and what --version and --help show."""

import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

import harness
import local_ports

README = os.path.join(harness.SOURCE_DIR, "README.md")
DEBIAN_DEFAULT_SITE = "/etc/nginx/sites-available/default"
# Debian's default site without its comments, for machines that have none installed.
DEFAULT_SITE = """\
server {
    listen 80 default_server;
    listen [::]:80 default_server;
    root /var/www/html;
    index index.html index.htm index.nginx-debian.html;
    server_name _;
    location / {
        try_files $uri $uri/ =404;
    }
}
"""


def readme_block(marker):
    """The code block that follows the marker line of the README, with a final line feed."""
    with open(README, encoding="utf-8") as f:
        lines = f.read().split("\n")
    start = lines.index(marker) + 1
    while not lines[start].startswith("```"):
        start += 1
    end = start + 1
    while lines[end] != "```":
        end += 1
    return "\n".join(lines[start + 1:end]) + "\n"


def dev_key_fingerprint():
    with open(harness.DEV_KEY_FILE) as f:
        public = f.read().split("\n")[2]
    return hashlib.sha256(bytes.fromhex(public)).hexdigest()[:16]


def launcher_version(folder, switches=("--version",)):
    """What the launcher shows for look-only switches (--version, --help), and its exit code.
    The output goes to a file: under Wine a pipe would stay open as long as the wineserver
    lives."""
    exe = os.path.join(folder, harness.LAUNCHER_NAME)
    cmd = (["wine", exe] if harness.IS_WINE else [exe]) + list(switches)
    env = harness.wine_environment() if harness.IS_WINE else dict(os.environ)
    with tempfile.TemporaryFile() as out:
        # The program was just copied: a test thread beside this one may still hold it open.
        proc = harness.start_fresh_program(cmd, cwd=folder, env=env, stdin=subprocess.DEVNULL,
                                           stdout=out)
        try:
            code = proc.wait(timeout=120)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            raise
        out.seek(0)
        return code, out.read().decode("utf-8").replace("\r\n", "\n")


class VersionTest(harness.LauncherTestCase):
    def test_the_readme_launcher_cfg_example_works_as_written(self):
        folder = self.folder("game")
        harness.install_launcher(folder)
        example = readme_block("<!-- launcher.cfg example -->")
        with open(os.path.join(folder, "launcher.cfg"), "w", encoding="utf-8", newline="\n") as f:
            f.write(example)
        code, shown = launcher_version(folder)
        self.assertEqual(code, 0, shown)
        lines = shown.split("\n")
        written = [line for line in example.split("\n") if line]
        self.assertEqual(len(written), 6, example)
        for line in written:
            key, value = line.split("=", 1)
            matching = [l for l in lines if l.startswith(key + "=")]
            self.assertEqual(len(matching), 1, shown)
            self.assertTrue(matching[0].startswith(line), (line, matching[0]))
            self.assertTrue(matching[0].endswith("  (launcher.cfg)"), matching[0])

    def test_version_shows_the_key_and_the_settings_and_touches_nothing(self):
        folder = self.folder("game")
        harness.install_launcher(folder)
        harness.write_launcher_cfg(folder, url="https://vorand-user:s3cret@www.example.com",
                                   extra="connections=99\nmaxrate=250\nrunlimit=2h\n"
                                         "mirror=https://m-user:s3cret@m1.example.net\n"
                                         "mirror=https://m2.example.org\n"
                                         "proxy=http://p-user:s3cret@proxy.example.net:3128\n")
        before = sorted(os.listdir(folder))
        code, shown = launcher_version(folder)
        self.assertEqual(code, 0, shown)
        self.assertRegex(shown, r"^Vorand launcher \d+\.\d+\.\d+\n")
        self.assertIn("file list key: %s  (first 16 hex digits of the SHA-256 of the key's 64 "
                      "bytes X||Y)" % dev_key_fingerprint(), shown)
        self.assertIn("url=https://***@www.example.com  (launcher.cfg)", shown)
        self.assertRegex(shown, r"\npatch=https://\S+  \(built in\)\n")
        self.assertIn("exe=vorand.bin  (built in)", shown)
        self.assertIn('connections=6  (launcher.cfg says "99": not a whole number from 1 to 16)',
                      shown)
        self.assertIn("maxrate=250 KiB/s  (launcher.cfg)", shown)
        self.assertIn('runlimit=172800 s  (launcher.cfg says "2h": not a plain number)', shown)
        self.assertEqual([l for l in shown.split("\n") if l.startswith(("mirror=", "proxy="))],
                         ["mirror=https://***@m1.example.net  (launcher.cfg)",
                          "mirror=https://m2.example.org  (launcher.cfg)",
                          "proxy=http://***@proxy.example.net:3128  (launcher.cfg)"])
        for secret in ("s3cret", "vorand-user", "m-user", "p-user"):
            self.assertNotIn(secret, shown)
        # No log, no marker of the rights change: the folder is as it was.
        self.assertEqual(sorted(os.listdir(folder)), before)

    def test_help_and_version_only_show_and_exit_0(self):
        usage = "usage: %s [--update-only [--repair]] [--version] [--help]\n" % harness.LAUNCHER_NAME
        # switches, the start of what is shown
        cases = [
            (["--help"], usage),
            (["--update-only", "--help"], usage),  # a look, not a run
            (["--repair", "--help", "--version"], usage),
            (["--version"], "Vorand launcher "),
        ]
        for switches, start in cases:
            with self.subTest(switches=switches):
                folder = self.folder("game-%d" % len(os.listdir(self.tmp)))
                harness.install_launcher(folder)
                address = "http://127.0.0.1:%d" % local_ports.closed_port(self)
                harness.write_launcher_cfg(folder, url=address, patch=address)
                before = sorted(os.listdir(folder))
                code, shown = launcher_version(folder, switches)
                self.assertEqual(code, 0, shown)
                self.assertTrue(shown.startswith(start), shown)
                # No launcher.log, no rights marker, no download: the folder is as it was.
                self.assertEqual(sorted(os.listdir(folder)), before)


class CredentialsTest(harness.UpdateTestCase):
    def test_a_user_name_and_password_in_the_addresses_never_reach_launcher_log(self):
        self.publish({"vorand.bin": b"client", "data/a.bin": b"a" * 3000})
        url = self.server.url.replace("http://", "http://vorand-user:s3cret-word@")
        harness.write_launcher_cfg(self.game, url=url + "/site", patch=url)
        run = self.run_update()
        self.assert_up_to_date(run)
        self.assertIn("game files from " + url.replace("vorand-user:s3cret-word@", "***@"),
                      run.log_lines)
        # A list that does not verify, and a closed port: the lines that name the address.
        with open(os.path.join(self.store, "manifest.signed"), "r+b") as f:
            f.seek(20)
            changed = b"0" if f.read(1) != b"0" else b"1"
            f.seek(20)  # the read moved on by one
            f.write(changed)
        self.assertEqual(self.run_update().code, 0)
        closed = "http://vorand-user:s3cret-word@127.0.0.1:%d" % local_ports.closed_port(self)
        harness.write_launcher_cfg(self.game, url=closed, patch=closed)
        self.assertEqual(self.run_update().code, 0)
        with open(os.path.join(self.game, "launcher.log"), "rb") as f:
            log = f.read()
        for secret in (b"s3cret", b"vorand-user"):
            self.assertNotIn(secret, log)
        self.assertIn(b"does not verify with this launcher's key", log)
        self.assertIn(b"request http://127.0.0.1:", log)  # a request names no credentials

    def test_hostile_addresses_show_no_secret_in_the_log_or_in_version(self):
        self.publish({"vorand.bin": b"client", "data/a.bin": b"a" * 3000})
        closed = "127.0.0.1:%d" % local_ports.closed_port(self)
        served = self.server.url
        # name, the keys of launcher.cfg; every password holds "pw1x" and "pw2y" apart, so
        # that no piece of one is written whichever character split it
        cases = [
            ("slash", "url=http://vorand-user:pw1x/pw2y@%s/site\n"
                      "patch=http://vorand-user:pw1x/pw2y@%s/base\n" % (closed, closed)),
            ("question mark", "url=%s\npatch=http://vorand-user:pw1x?pw2y@%s\n" % (served, closed)),
            ("hash", "url=%s\npatch=https://vorand-user:pw1x#pw2y@%s/x\n" % (served, closed)),
            ("at sign", "url=http://vorand-user:pw1x@pw2y@%s\npatch=%s\n" % (closed, served)),
            ("slash and at sign", "url=%s\npatch=http://vorand-user:pw1x/@pw2y@%s/b\n"
                                  % (served, closed)),
            ("mirror", "url=%s\npatch=%s\nmirror=http://vorand-user:pw1x?/pw2y@%s\n"
                       % (served, served, closed)),
            ("mistyped proxy scheme", "url=%s\npatch=%s\nproxy=htp://vorand-user:pw1x@pw2y@%s\n"
                                      % (served, served, closed)),
            ("closed proxy", "url=%s\npatch=%s\nproxy=http://vorand-user:pw1x/pw2y@%s\n"
                             % (served, served, closed)),
            ("proxy without a scheme", "url=%s\npatch=%s\nproxy=vorand-user:pw1x#pw2y@%s\n"
                                       % (served, served, closed)),
        ]

        def check(case):
            name, keys = case
            game = self.folder("hostile-" + name.replace(" ", "-"))
            harness.install_launcher(game)
            with open(os.path.join(game, "launcher.cfg"), "w", encoding="utf-8",
                      newline="\n") as f:
                f.write(keys)
            code, shown = launcher_version(game)
            self.assertEqual(code, 0, shown)
            self.assertIn("***@", shown)
            run = harness.run_launcher(game, timeout=120)
            self.assertIn(run.code, (0, 1), run.log_lines)
            with open(os.path.join(game, "launcher.log"), "rb") as f:
                log = f.read().decode("utf-8", "replace")
            if "mirror=" not in keys:  # the mirror is asked only when the patch server fails
                self.assertIn("***@", log)
            for secret in ("vorand-user", "pw1x", "pw2y"):
                self.assertNotIn(secret, shown, name)
                self.assertNotIn(secret, log, name)

        harness.run_in_parallel(self, cases, check)


def nginx_config(prefix, port, sites):
    return """\
master_process off;
daemon off;
pid {prefix}/nginx.pid;
error_log {prefix}/error.log;
events {{}}
http {{
    access_log off;
    types {{ }}
    default_type application/octet-stream;
    client_body_temp_path {prefix}/body;
    proxy_temp_path {prefix}/proxy;
    fastcgi_temp_path {prefix}/fastcgi;
    uwsgi_temp_path {prefix}/uwsgi;
    scgi_temp_path {prefix}/scgi;
{sites}
}}
""".format(prefix=prefix, sites=sites)


def on_port(site, port):
    """A site as written, moved to 127.0.0.1:port (IPv6 listens dropped)."""
    lines = [l for l in site.split("\n") if not re.match(r"\s*listen \[::\]:80", l)]
    return re.sub(r"listen 80\b", "listen 127.0.0.1:%d" % port, "\n".join(lines))


@unittest.skipIf(harness.IS_WINE, "the file server's setup is the same for both builds")
class NginxSiteTest(harness.LauncherTestCase):
    def test_the_readme_site_answers_beside_debians_default_site(self):
        game, store, www, prefix = (self.folder(n) for n in ("game", "store", "www", "nginx"))
        harness.write_files(game, {"vorand.bin": b"client", "data/a.bin": b"a" * 5000})
        harness.pack(game, store)
        harness.write_files(www, {"index.html": b"the default site"})
        default = DEFAULT_SITE
        if os.path.exists(DEBIAN_DEFAULT_SITE):
            with open(DEBIAN_DEFAULT_SITE) as f:
                default = f.read()
        site = readme_block("<!-- nginx site -->")
        self.assertIn("server_name patch.example.com;", site)

        def start_on(port):
            sites = on_port(default, port).replace("/var/www/html", www) + "\n" + \
                on_port(site, port).replace("/srv/vorand-store", store)
            with open(os.path.join(prefix, "nginx.conf"), "w") as f:
                f.write(nginx_config(prefix, port, sites))
            server = subprocess.Popen(["nginx", "-p", prefix, "-c", "nginx.conf"],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if local_ports.listening(port, server, 10.0):
                self.addCleanup(server.wait)
                self.addCleanup(server.terminate)
                return True
            server.terminate()
            server.wait()
            return False

        port = local_ports.start_on_free_port(start_on)
        self.assertIsNotNone(port, "nginx did not start; error.log: %s"
                             % open(os.path.join(prefix, "error.log")).read())

        def get(path, host):
            request = urllib.request.Request("http://127.0.0.1:%d%s" % (port, path),
                                             headers={"Host": host})
            for _ in range(100):
                try:
                    with urllib.request.urlopen(request, timeout=5) as answer:
                        return answer.status, answer.headers, answer.read()
                except urllib.error.HTTPError as error:
                    return error.code, error.headers, b""
                except OSError:
                    time.sleep(0.05)
            raise AssertionError("nginx did not answer; error.log: %s"
                                 % open(os.path.join(prefix, "error.log")).read())

        with open(os.path.join(store, "manifest.signed"), "rb") as f:
            listed = f.read()
        status, headers, body = get("/manifest.signed", "patch.example.com")
        self.assertEqual((status, body), (200, listed))
        self.assertEqual(headers["Cache-Control"], "no-cache")
        digest = hashlib.sha256(b"a" * 5000).hexdigest()
        status, headers, body = get("/files/" + digest, "patch.example.com")
        self.assertEqual((status, body), (200, b"a" * 5000))
        self.assertEqual(headers["Cache-Control"], "public, max-age=31536000, immutable")
        self.assertEqual(get("/files/" + "0" * 64, "patch.example.com")[0], 404)
        # Any other name still reaches the default site, which has no store.
        self.assertEqual(get("/manifest.signed", "www.example.org")[0], 404)
        self.assertEqual(get("/", "www.example.org")[2], b"the default site")


@unittest.skipIf(harness.IS_WINE, "the quick start builds and runs the native programs")
class QuickStartTest(unittest.TestCase):
    def test_the_readme_quick_start_installs_the_game(self):
        work = tempfile.mkdtemp(prefix="vorand-quickstart-")
        self.addCleanup(shutil.rmtree, work, True)
        os.chmod(work, 0o755)
        env = dict(os.environ, PORT=str(local_ports.free_port()), JOBS="4")
        log_path = os.path.join(tempfile.gettempdir(), os.path.basename(work) + ".log")
        self.addCleanup(lambda: os.path.exists(log_path) and os.remove(log_path))
        with open(log_path, "wb") as log:
            code = subprocess.run([os.path.join(harness.SOURCE_DIR, "scripts", "operator-quickstart"),
                                   work], env=env, stdin=subprocess.DEVNULL, stdout=log,
                                  stderr=subprocess.STDOUT, timeout=1100).returncode
        with open(log_path, "rb") as log:
            output = log.read().decode("utf-8", "replace")
        self.assertEqual(code, 0, output[-4000:])
        game, install = os.path.join(work, "game"), os.path.join(work, "install")
        listed = harness.tree_files(game)
        self.assertEqual(len(listed), 3)
        for rel in listed:
            self.assertEqual(harness.read_file(install, rel), harness.read_file(game, rel), rel)
        with open(os.path.join(install, "launcher.log"), encoding="utf-8") as f:
            self.assertTrue(f.read().rstrip("\n").endswith(
                "Your game is up to date. Enjoy your adventure!"))
        self.assertIn("store is good: 3 files", output)
        # The key went where the README said, and nowhere near the store.
        self.assertTrue(os.path.exists(os.path.join(work, "keys", "release.key")))
        self.assertFalse(os.path.exists(os.path.join(work, "nginx", "nginx.pid")))

        # The demo runs on that build too, given the key it was configured with.
        demo = [sys.executable, os.path.join(harness.SOURCE_DIR, "scripts", "demo.py")]
        demo_env = dict(os.environ, VORAND_NATIVE_BUILD_DIR=os.path.join(work, "build"))
        refused = subprocess.run(demo, env=demo_env, capture_output=True, text=True, timeout=300)
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn("is not the key this build trusts (VORAND_MANIFEST_PUBLIC_KEY", refused.stderr)
        done = subprocess.run(demo + ["--key", os.path.join(work, "keys", "release.key")],
                              env=demo_env, capture_output=True, text=True, timeout=300)
        self.assertEqual(done.returncode, 0, done.stdout[-3000:] + done.stderr[-3000:])
        self.assertIn("Exit codes: 0 and 0", done.stdout)


if __name__ == "__main__":
    unittest.main()
