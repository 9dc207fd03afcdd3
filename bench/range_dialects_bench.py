#!/usr/bin/env python3
"""One delta update through every server's way with ranges, side by side in one run: the same
store (a 64 MiB file from a fixed seed, 50 scattered 4 KiB edits; packed by default, so with its
compressed object and compressed chunks) served by

  nginx      multipart/byteranges, up to 50 ranges a request (the launcher's own maximum)
  varnish    Varnish in front of nginx: a request for several ranges is answered 416
  lighttpd   at most 10 parts an answer
  no-ranges  the project's fault server answering every range request with 200

each reached through bench/delay_proxy.py (a 40 ms round trip and 100 Mbit/s unless told
otherwise). For each: a whole `--update-only` run of the launcher (seconds, bytes of the answers'
bodies and requests, as the server logged them), against zsync (`zsync -i OLD`, the control
file by `zsyncmake`) through the same server, and curl fetching the file whole.

Usage: bench/range_dialects_bench.py [BUILD_DIR] [--size MiB] [--delay SECONDS] [--rate BYTES/S]
(default build/native, 64, 0.020 each way, 12.5e6). Installs zsync when it is missing. Files go
to a temporary folder under $VORAND_BENCH_DIR or the build folder.
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE, "tests", "servers"))
sys.path.insert(0, os.path.join(SOURCE, "bench"))

from delay_proxy import DelayProxy  # noqa: E402
from fault_server import FaultServer  # noqa: E402
from file_digest import sha256_file  # noqa: E402
from lighttpd_fixture import LighttpdServer  # noqa: E402
from nginx_fixture import NginxServer  # noqa: E402
from varnish_fixture import VarnishCache  # noqa: E402

MiB = 1 << 20
KiB = 1 << 10


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def contents(size):
    r = random.Random(1)
    old = b"".join(r.randbytes(MiB) for _ in range(size // MiB))
    new = bytearray(old)
    r = random.Random(2)
    for _ in range(50):
        at = r.randrange(0, len(new) - 4 * KiB)
        new[at:at + 4 * KiB] = r.randbytes(4 * KiB)
    return old, bytes(new)


def timed(cmd, timeout=300, **kw):
    """Seconds and exit code; -1 for a program that did not end within the timeout (zsync
    waits for ever on a server that answers its ranges in its own way)."""
    began = time.monotonic()
    try:
        done = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              timeout=timeout, **kw)
    except subprocess.TimeoutExpired:
        return time.monotonic() - began, -1
    return time.monotonic() - began, done.returncode


class Served:
    """One server of the store, with what it sent since the last call of sent()."""

    def __init__(self, name, url, sent):
        self.name = name
        self.url = url
        self.sent = sent  # () -> (body bytes, requests)


def fault_sent(server):
    seen = [0]

    def sent():
        requests = server.requests()
        pieces = server.sent_pieces()
        fresh, seen[0] = pieces[seen[0]:], len(pieces)
        server.clear_requests()
        return sum(p["length"] for p in fresh), len(requests)
    return sent


def lines_sent(access_lines):
    seen = [0]

    def sent():
        lines = access_lines()
        fresh, seen[0] = lines[seen[0]:], len(lines)
        return sum(line[1] for line in fresh), len(fresh)
    return sent


def run_launcher(build, work, served, old, digest):
    game = os.path.join(work, "game")
    shutil.rmtree(game, ignore_errors=True)
    write(os.path.join(game, "data", "big.bin"), old)
    shutil.copy2(os.path.join(build, "vorand-launcher"), game)
    with open(os.path.join(game, "launcher.cfg"), "w") as f:
        f.write("url=%s/none\npatch=%s/store\n" % (served.url, served.url))
    served.sent()
    seconds, code = timed([os.path.join(game, "vorand-launcher"), "--update-only"], cwd=game)
    ok = code == 0 and sha256_file(os.path.join(game, "data", "big.bin")) == digest
    with open(os.path.join(game, "launcher.log"), encoding="utf-8") as f:
        lines = [l[9:] for l in f.read().splitlines() if " delta data/big.bin: " in l]
    shutil.rmtree(game, ignore_errors=True)
    return (seconds,) + served.sent() + (ok, lines)


def run_zsync(work, served, old_path, digest):
    out = os.path.join(work, "zsync-out.bin")
    for leftover in (out, out + ".part"):
        if os.path.exists(leftover):
            os.remove(leftover)
    served.sent()
    seconds, code = timed(["zsync", "-q", "-i", old_path, "-o", out,
                           served.url + "/zsync/new.bin.zsync"], timeout=60, cwd=work)
    ok = code == 0 and os.path.exists(out) and sha256_file(out) == digest
    return (seconds,) + served.sent() + ("" if ok else "(timed out)" if code < 0 else
                                          "(failed)",)


def run_curl(work, served, path):
    out = os.path.join(work, "curl-out.bin")
    served.sent()
    seconds, _ = timed(["curl", "-s", "-o", out, served.url + path])
    os.remove(out)
    return (seconds,) + served.sent()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.path.join(SOURCE, "build", "native"))
    parser.add_argument("--size", type=int, default=64)
    parser.add_argument("--delay", type=float, default=0.020)
    parser.add_argument("--rate", type=float, default=12.5e6)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    if not shutil.which("zsyncmake"):
        subprocess.run(["apt-get", "install", "-y", "zsync"], check=True,
                       env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"),
                       stdout=subprocess.DEVNULL)
    work = tempfile.mkdtemp(prefix="vorand-range-dialects-",
                            dir=os.environ.get("VORAND_BENCH_DIR") or build)
    os.chmod(work, 0o755)
    try:
        old, new = contents(args.size * MiB)
        digest = __import__("hashlib").sha256(new).hexdigest()
        root = os.path.join(work, "www")
        write(os.path.join(work, "src", "data", "big.bin"), new)
        subprocess.run([os.path.join(build, "tools", "vorand-publish"), "pack", "--game",
                        os.path.join(work, "src"), "--store", os.path.join(root, "store"),
                        "--key", os.path.join(build, "dev-manifest.key"), "--build", "bench"],
                       check=True, stdout=subprocess.DEVNULL)
        write(os.path.join(root, "zsync", "new.bin"), new)
        subprocess.run(["zsyncmake", "-u", "new.bin", "-o", "new.bin.zsync", "new.bin"],
                       cwd=os.path.join(root, "zsync"), check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        for folder, _, files in os.walk(root):
            os.chmod(folder, 0o755)
            for name in files:
                os.chmod(os.path.join(folder, name), 0o644)
        old_path = os.path.join(work, "old.bin")
        write(old_path, old)
        content = "/store/files/" + digest

        nginx = NginxServer(root, access_log=True).start()
        varnish = VarnishCache(nginx.port, storage="%dm" % (3 * args.size + 64)).start()
        lighttpd = LighttpdServer(root).start()
        fault = FaultServer(root).start()
        fault.set_route("/", mode="ignore-range")
        servers = [(Served("nginx", None, lines_sent(lambda: nginx.access_lines(forget=False))),
                    nginx.port),
                   (Served("varnish", None, lines_sent(varnish.access_lines)), varnish.port),
                   (Served("lighttpd", None, lines_sent(lighttpd.access_lines)), lighttpd.port),
                   (Served("no-ranges", None, fault_sent(fault)), fault.port)]
        sys.stdout.reconfigure(line_buffering=True)
        print("%d MiB, 50 edits of 4 KiB; %.0f ms round trip, %.1f Mbit/s; %d cores"
              % (args.size, args.delay * 2000, args.rate * 8 / 1e6, len(os.sched_getaffinity(0))))
        print("%-10s %-9s %8s %12s %9s  %s" % ("server", "tool", "seconds", "bytes", "requests",
                                             "delta lines"))
        try:
            for served, port in servers:
                with DelayProxy("127.0.0.1", port, delay=args.delay, rate=args.rate) as proxy:
                    served.url = proxy.url
                    s, b, n, ok, lines = run_launcher(build, work, served, old, digest)
                    print("%-10s %-9s %8.2f %12d %9d  %s%s" % (
                        served.name, "launcher", s, b, n, "; ".join(lines) or "-",
                        "" if ok else "  (FAILED)"))
                    s, b, n, how = run_zsync(work, served, old_path, digest)
                    print("%-10s %-9s %8.2f %12d %9d  %s" % (served.name, "zsync", s, b, n, how))
                    s, b, n = run_curl(work, served, content)
                    print("%-10s %-9s %8.2f %12d %9d" % (served.name, "curl", s, b, n))
        finally:
            fault.stop()
            lighttpd.stop()
            varnish.stop()
            nginx.stop()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
