#!/usr/bin/env python3
"""One large file from a server that caps each connection, side by side in one run:

    launcher --update-only    (the store's one 96 MiB file; the launcher's default 6 connections)
    aria2c -x 6 -s 6          (the same file, six connections)
    aria2c -x 6 -s 24 -k 4M   (the same, in ranges of 4 MiB)
    curl -o                   (the same file, one connection)

twice: from nginx on 127.0.0.1 with `limit_rate 4m;` (each answer at most 4 MiB/s, but nginx
lets the first second's worth of every answer go at once, so a range of 4 MiB or less is not
slowed at all), and from nginx without a limit behind a proxy in this script that holds every
connection to 4 MiB/s with no such burst (a CDN's per-connection cap). Prints each one's best
time of --runs, its requests and the launcher's "split" log line. The file is random bytes, so
the store has no compressed object for it. Not a test.

    bench/split_download_bench.py [--mib 96] [--rate 4m] [--build DIR] [--runs 3] [--wine]

With --wine the Windows build's launcher runs too, under Wine (WINEPREFIX as set).
"""

import argparse
import asyncio
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import time

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "servers"))
from nginx_fixture import NginxServer  # noqa: E402


class CappedProxy:
    """A TCP proxy on 127.0.0.1 that passes each connection's answers at most `rate` bytes a
    second, with no burst beyond 64 KiB (a per-connection cap like a CDN's, which nginx's
    limit_rate is not: it lets each answer's first second go at once)."""

    def __init__(self, upstream_port, rate):
        self.upstream_port = upstream_port
        self.rate = rate
        self.port = None
        self._loop = None
        self._thread = None

    async def _pump(self, reader, writer, capped):
        began = time.monotonic()
        sent = 0
        try:
            while True:
                data = await reader.read(65536)
                if not data:
                    break
                if capped:
                    sent += len(data)
                    wait = began + (sent - 65536) / self.rate - time.monotonic()
                    if wait > 0:
                        await asyncio.sleep(wait)
                writer.write(data)
                await writer.drain()
        except (ConnectionError, OSError):
            pass
        finally:
            writer.close()

    async def _serve(self, client_reader, client_writer):
        try:
            up_reader, up_writer = await asyncio.open_connection("127.0.0.1", self.upstream_port)
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(self._pump(client_reader, up_writer, False),
                             self._pump(up_reader, client_writer, True))

    def __enter__(self):
        import threading
        started = threading.Event()

        def run():
            self._loop = asyncio.new_event_loop()
            server = self._loop.run_until_complete(
                asyncio.start_server(self._serve, "127.0.0.1", 0))
            self.port = server.sockets[0].getsockname()[1]
            started.set()
            self._loop.run_forever()

        self._thread = threading.Thread(target=run, daemon=True)
        self._thread.start()
        started.wait()
        return self

    def __exit__(self, *exc):
        self._loop.call_soon_threadsafe(self._loop.stop)
        self._thread.join(timeout=5)


def wine_environment():
    env = dict(os.environ)
    env.setdefault("WINEDEBUG", "-all")
    env.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=")
    return env


def need(program, package):
    if shutil.which(program):
        return
    subprocess.run(["apt-get", "install", "-y", package], check=True)


def timed(args, **kwargs):
    began = time.monotonic()
    done = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, **kwargs)
    elapsed = time.monotonic() - began
    if done.returncode != 0:
        sys.exit("%s failed (%d): %s" % (args[0], done.returncode, done.stderr.decode()[-500:]))
    return elapsed


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def split_lines(game):
    with open(os.path.join(game, "launcher.log"), encoding="utf-8", errors="replace") as f:
        return [line for line in f.read().splitlines() if " split " in line]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--mib", type=int, default=96)
    parser.add_argument("--rate", default="4m", help="nginx limit_rate of each answer")
    parser.add_argument("--build", default=os.path.join(SOURCE_DIR, "build", "native"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--wine", action="store_true",
                        help="also the Windows launcher (VorandLauncher.exe of --win32-build) "
                             "under Wine, through WinHTTP")
    parser.add_argument("--win32-build", default=os.path.join(SOURCE_DIR, "build", "win32"))
    options = parser.parse_args()
    need("aria2c", "aria2")
    need("curl", "curl")
    launcher_program = os.path.join(options.build, "vorand-launcher")
    publish = os.path.join(options.build, "tools", "vorand-publish")
    key = os.path.join(options.build, "dev-manifest.key")

    tmp = tempfile.mkdtemp(prefix="vorand-splitbench-")
    try:
        source = os.path.join(tmp, "source")
        os.makedirs(os.path.join(source, "data"))
        big = os.path.join(source, "data", "big.bin")
        with open(big, "wb") as f:
            for _ in range(options.mib):
                f.write(os.urandom(1 << 20))
        want = digest(big)
        www = os.path.join(tmp, "www")
        store = os.path.join(www, "store")
        timed([publish, "pack", "--game", source, "--store", store, "--key", key, "--build", "1"])
        raw = [name for name in os.listdir(os.path.join(store, "files")) if len(name) == 64]
        assert raw == [want], raw
        if options.wine:  # signed with the key the Windows build trusts
            timed([publish, "pack", "--game", source, "--store", store + "-win32", "--key",
                   os.path.join(options.win32_build, "dev-manifest.key"), "--build", "1"])

        tools = [("launcher", None),
                 ("aria2c -x 6 -s 6", ["-x", "6", "-s", "6"]),
                 ("aria2c -x 6 -s 24 -k 4M", ["-x", "6", "-s", "24", "-k", "4M",
                                              "--min-split-size=4M"]),
                 ("curl -o", None)]
        if options.wine:
            tools.insert(1, ("launcher under Wine", None))
        rows = []
        logs = {}
        rate = int(options.rate[:-1]) << 20 if options.rate[-1] in "mM" else int(options.rate)
        with NginxServer(www, access_log=True, extra="        limit_rate %s;\n" % options.rate) \
                as capped, NginxServer(www, access_log=True) as plain, \
                CappedProxy(int(plain.url.rsplit(":", 1)[1]), rate) as proxy:
            servers = (("nginx limit_rate %s" % options.rate, capped, capped.url),
                       ("a proxy capping each connection at %.1f MiB/s" % (rate / (1 << 20)), plain,
                        "http://127.0.0.1:%d" % proxy.port))
            for server_name, nginx, base in servers:
                for name, aria_args in tools:
                    best = None
                    for _ in range(options.runs):
                        out = os.path.join(tmp, "out")
                        shutil.rmtree(out, ignore_errors=True)
                        os.makedirs(out)
                        nginx.access_lines()
                        got = os.path.join(out, "big.bin")
                        url = base + "/store/files/" + want
                        if name.startswith("launcher"):
                            wine = name.endswith("Wine")
                            program = (os.path.join(options.win32_build, "VorandLauncher.exe")
                                       if wine else launcher_program)
                            shutil.copy2(program, out)
                            with open(os.path.join(out, "launcher.cfg"), "w") as f:
                                f.write("url=%s/none\npatch=%s/store%s\n"
                                        % (base, base, "-win32" if wine else ""))
                            exe = os.path.join(out, os.path.basename(program))
                            t = timed((["wine", exe] if wine else [exe]) + ["--update-only"],
                                      cwd=out, env=wine_environment() if wine else None)
                            got = os.path.join(out, "data", "big.bin")
                            logs[(server_name, name)] = split_lines(out)
                        elif aria_args:
                            t = timed(["aria2c"] + aria_args + [
                                "--allow-overwrite=true", "--file-allocation=none", "-d", out,
                                "-o", "big.bin", url])
                        else:
                            t = timed(["curl", "-sS", "-o", got, url])
                        if digest(got) != want:
                            sys.exit("%s: the file does not check" % name)
                        requests = len([line for line in nginx.access_lines() if want in line[3]])
                        best = t if best is None else min(best, t)
                    rows.append((server_name, name, requests, best))
        print("cores: %d (nproc %s); one file of %d MiB; best of %d runs"
              % (os.cpu_count(), subprocess.run(["nproc"], capture_output=True,
                                                 text=True).stdout.strip(), options.mib,
                 options.runs))
        for server_name, _, _ in servers:
            print("\n%s" % server_name)
            print("  %-26s %9s %9s" % ("download", "requests", "seconds"))
            mine = anchor = None
            for where, name, requests, seconds in rows:
                if where != server_name:
                    continue
                print("  %-26s %9d %8.2fs" % (name, requests, seconds))
                mine = seconds if name == "launcher" else mine
                anchor = seconds if name == "aria2c -x 6 -s 6" else anchor
            print("  launcher: %.2fx the time of aria2c -x 6 -s 6" % (mine / anchor))
            for (where, name), lines in sorted(logs.items()):
                for line in lines if where == server_name else []:
                    print("  log (%s): %s" % (name, line))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
