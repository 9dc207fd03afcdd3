#!/usr/bin/env python3
"""Mirrors by speed: a first install of a few hundred MB in many files from three nginx servers
on 127.0.0.1 serving the same store, each capped per connection with `limit_rate` (the list's
server 2 MB/s, the mirrors 8 MB/s and 20 MB/s, as far servers and CDNs cap), side by side in
one run:

    today's launcher (a build of --old, default 290f17a): files from the list's server first,
        the mirrors only for what it cannot give (the fixed order)
    this launcher, the same three servers: the faster ones take more of the files
    this launcher, the fastest server alone (what the fastest can give)
    this launcher, a fourth server first among the mirrors that answers every file with 500
        or resets the connection (nginx's 444): it moves down

Prints each install's time, its rate, each server's share of the bytes sent (nginx's access
logs), and the launcher's "file servers" lines. Not a test.

    bench/mirror_speed_bench.py [--build DIR] [--old COMMIT] [--megabytes 300] [--files 120]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "servers"))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))
from nginx_fixture import NginxServer  # noqa: E402

RATES = (("slow", "2m"), ("mid", "8m"), ("fast", "20m"))  # nginx: MiB/s per connection


def old_launcher(commit):
    """The native launcher of the commit, built once beside this build's tests."""
    os.environ.setdefault("VORAND_PLATFORM", "posix")
    from test_store_compat import old_build  # noqa: E402
    return old_build(commit)[0]


def make_game(folder, megabytes, count):
    """count files of four sizes, 1 to 4 units (random bytes, so nothing compresses), about megabytes in all."""
    total = 0
    unit = megabytes * 1024 * 1024 // (count * 25 // 10)  # sizes 1, 2, 3, 4 units: 2.5 average
    for i in range(count):
        size = unit * (1 + i % 4)
        path = os.path.join(folder, "data%d" % (i % 8), "part%03d.bin" % i)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(os.urandom(size))
        total += size
    return total


def install(launcher, tmp, patch, mirrors):
    """A first install into a new folder: (seconds, the launcher's "file servers" lines)."""
    game = os.path.join(tmp, "game")
    shutil.rmtree(game, ignore_errors=True)
    os.makedirs(game)
    shutil.copy2(launcher, os.path.join(game, "vorand-launcher"))
    with open(os.path.join(game, "launcher.cfg"), "w") as f:
        f.write("url=%s/none\npatch=%s\n" % (patch, patch))
        f.write("".join("mirror=%s\n" % m for m in mirrors))
    began = time.monotonic()
    done = subprocess.run([os.path.join(game, "vorand-launcher"), "--update-only"], cwd=game,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.monotonic() - began
    with open(os.path.join(game, "launcher.log"), encoding="utf-8") as f:
        lines = [line.rstrip("\n")[9:] for line in f]
    if done.returncode != 0:
        sys.exit("the install failed (%d): %s" % (done.returncode, "\n".join(lines[-10:])))
    return elapsed, [line for line in lines if line.startswith("file servers")]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(SOURCE_DIR, "build", "native"))
    parser.add_argument("--old", default="290f17a", help="the commit of today's launcher")
    parser.add_argument("--megabytes", type=int, default=300)
    parser.add_argument("--files", type=int, default=60)
    options = parser.parse_args()
    os.environ["VORAND_BUILD_DIR"] = options.build
    launcher = os.path.join(options.build, "vorand-launcher")
    publish = os.path.join(options.build, "tools", "vorand-publish")
    key = os.path.join(options.build, "dev-manifest.key")
    today = old_launcher(options.old)

    tmp = tempfile.mkdtemp(prefix="vorand-mirrorbench-")
    servers = {}
    try:
        source, store = os.path.join(tmp, "source"), os.path.join(tmp, "www")
        total = make_game(source, options.megabytes, options.files)
        subprocess.run([publish, "pack", "--game", source, "--store", store, "--key", key,
                        "--build", "1", "--no-compress", "--no-packs"], check=True,
                       stdout=subprocess.DEVNULL)
        for name, rate in RATES:
            servers[name] = NginxServer(store, access_log=True, extra="        limit_rate %s;\n"
                                        % rate).start()
        servers["500"] = NginxServer(store, access_log=True,
                                     extra="        location /files/ { return 500; }\n").start()
        servers["reset"] = NginxServer(store, access_log=True,
                                       extra="        location /files/ { return 444; }\n").start()
        url = {name: server.url for name, server in servers.items()}
        runs = [
            ("today (%s), fixed order" % options.old, today, "slow", ["mid", "fast"]),
            ("this launcher, by speed", launcher, "slow", ["mid", "fast"]),
            ("this launcher, the fastest alone", launcher, "fast", []),
            ("this launcher, a mirror answers 500", launcher, "slow", ["500", "mid", "fast"]),
            ("this launcher, a mirror resets", launcher, "slow", ["reset", "mid", "fast"]),
        ]
        rows = []
        for title, program, patch, mirrors in runs:
            for server in servers.values():
                server.access_lines()
            seconds, lines = install(program, tmp, url[patch], [url[m] for m in mirrors])
            sent = {}
            for name, server in servers.items():
                got = [(status, size) for status, size, _, uri in server.access_lines()
                       if uri.startswith("/files/")]
                if got:
                    sent[name] = (sum(size for _, size in got), len(got))
            rows.append((title, seconds, sent, lines))
        print("cores (nproc): %d; first install of %d files, %.1f MB; servers capped per connection: "
              "slow 2 MB/s (the list's), mid 8 MB/s, fast 20 MB/s; 6 connections"
              % (len(os.sched_getaffinity(0)), options.files, total / 2**20))
        print("%-40s %8s %9s  %s" % ("install", "seconds", "MB/s", "bytes (requests) per server"))
        for title, seconds, sent, lines in rows:
            all_sent = sum(size for size, _ in sent.values()) or 1
            shares = ", ".join("%s %.0f%% (%d)" % (name, 100.0 * size / all_sent, requests)
                               for name, (size, requests) in sent.items())
            print("%-40s %7.2fs %9.1f  %s" % (title, seconds, total / 2**20 / seconds, shares))
        for title, _, _, lines in rows:
            if lines:
                print("\n%s:" % title)
                for line in lines:
                    print("  " + line)
    finally:
        for server in servers.values():
            server.stop()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
