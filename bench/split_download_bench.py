#!/usr/bin/env python3
"""One large file from a server that caps each connection, side by side in one run:

    launcher --update-only   (the store's one 96 MiB file; the launcher's default 6 connections)
    aria2c -x 6 -s 6         (the same file, six connections)
    curl -o                  (the same file, one connection)

from nginx on 127.0.0.1 with `limit_rate 4m;` (each answer at most 4 MiB/s; nginx lets the
first second's worth of an answer go at once). Prints each one's best time of --runs, its
requests and the launcher's "split" log line. The file is random bytes, so the store has no
compressed object for it. Not a test.

    bench/split_download_bench.py [--mib 96] [--rate 4m] [--build DIR] [--runs 3]
"""

import argparse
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
        lines = f.read().splitlines()
    return [line for line in lines if " split " in line or "split " in line.split(": ", 1)[-1][:6]]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--mib", type=int, default=96)
    parser.add_argument("--rate", default="4m", help="nginx limit_rate of each answer")
    parser.add_argument("--build", default=os.path.join(SOURCE_DIR, "build", "native"))
    parser.add_argument("--runs", type=int, default=3)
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

        rows = []
        split_log = []
        extra = "        limit_rate %s;\n" % options.rate
        with NginxServer(www, access_log=True, extra=extra) as nginx:
            url = nginx.url + "/store/files/" + want
            for name in ("launcher", "aria2c -x 6 -s 6", "curl -o"):
                best = None
                for _ in range(options.runs):
                    out = os.path.join(tmp, "out")
                    shutil.rmtree(out, ignore_errors=True)
                    os.makedirs(out)
                    nginx.access_lines()
                    if name == "launcher":
                        shutil.copy2(launcher_program, out)
                        with open(os.path.join(out, "launcher.cfg"), "w") as f:
                            f.write("url=%s/none\npatch=%s/store\n" % (nginx.url, nginx.url))
                        t = timed([os.path.join(out, "vorand-launcher"), "--update-only"], cwd=out)
                        got = os.path.join(out, "data", "big.bin")
                        split_log = split_lines(out)
                    elif name.startswith("aria2c"):
                        t = timed(["aria2c", "-x", "6", "-s", "6", "--allow-overwrite=true",
                                   "--file-allocation=none", "-d", out, "-o", "big.bin", url])
                        got = os.path.join(out, "big.bin")
                    else:
                        t = timed(["curl", "-sS", "-o", os.path.join(out, "big.bin"), url])
                        got = os.path.join(out, "big.bin")
                    if digest(got) != want:
                        sys.exit("%s: the file does not check" % name)
                    requests = len([line for line in nginx.access_lines() if want in line[3]])
                    best = t if best is None else min(best, t)
                rows.append((name, requests, best))
        print("cores: %d; one file of %d MiB; nginx limit_rate %s" % (os.cpu_count(), options.mib,
                                                                     options.rate))
        print("%-20s %9s %9s" % ("download", "requests", "seconds"))
        for name, requests, seconds in rows:
            print("%-20s %9d %8.2fs" % (name, requests, seconds))
        print("launcher, %s: %.2fx aria2c's time" % (rows[0][0], rows[0][2] / rows[1][2]))
        for line in split_log:
            print("log: " + line)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
