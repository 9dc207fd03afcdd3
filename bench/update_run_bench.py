#!/usr/bin/env python3
"""Whole headless update runs of the native launcher, each beside an anchor measured in the
same run on the same files:

    first install   launcher --update-only into an empty folder  vs  curl fetching every file
                    over one connection, then sha256sum of them
    unchanged run   launcher --update-only again                 vs  find printing size and
                                                                     time of every file
    repair run      launcher --update-only --repair              vs  sha256sum of every file

The store is served by nginx on 127.0.0.1. Not a test: it prints seconds and ratios. An
unchanged run is mostly fixed costs (start, file list, signature, the process list, the
progress reporter's last tick), so its ratio falls as the game grows.

    bench/update_run_bench.py [--files N] [--kib K] [--build DIR]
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


def timed(args, **kwargs):
    began = time.monotonic()
    done = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, **kwargs)
    elapsed = time.monotonic() - began
    if done.returncode != 0:
        sys.exit("%s failed (%d): %s" % (args[0], done.returncode, done.stderr.decode()[-500:]))
    return elapsed


def make_game(folder, count, kib):
    files = []
    for i in range(count):
        rel = os.path.join("data%02d" % (i % 16), "file%05d.bin" % i)
        path = os.path.join(folder, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        size = max(1, (kib * 1024 * (50 + (i * 37) % 100)) // 100)
        seed = hashlib.sha256(rel.encode()).digest()
        with open(path, "wb") as f:
            f.write((seed * (size // 32 + 1))[:size])
        files.append(rel)
    return files


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--files", type=int, default=2000)
    parser.add_argument("--kib", type=int, default=64, help="mean file size in KiB")
    parser.add_argument("--build", default=os.path.join(SOURCE_DIR, "build", "native"))
    options = parser.parse_args()
    launcher_program = os.path.join(options.build, "vorand-launcher")
    publish = os.path.join(options.build, "tools", "vorand-publish")
    key = os.path.join(options.build, "dev-manifest.key")

    tmp = tempfile.mkdtemp(prefix="vorand-bench-")
    try:
        source, store, game, anchor = (os.path.join(tmp, n)
                                       for n in ("source", "store", "game", "anchor"))
        files = make_game(source, options.files, options.kib)
        total = sum(os.path.getsize(os.path.join(source, f)) for f in files)
        timed([publish, "pack", "--game", source, "--store", store, "--key", key, "--build", "1"])
        digests = {rel: hashlib.sha256(open(os.path.join(source, rel), "rb").read()).hexdigest()
                   for rel in files}
        os.makedirs(game)
        launcher = os.path.join(game, "vorand-launcher")
        shutil.copy2(launcher_program, launcher)
        with NginxServer(store) as nginx:
            with open(os.path.join(game, "launcher.cfg"), "w") as f:
                f.write("url=%s\npatch=%s\n" % (nginx.url, nginx.url))
            os.makedirs(anchor)
            config = os.path.join(tmp, "curl.cfg")
            with open(config, "w") as f:
                for i, rel in enumerate(files):
                    f.write('url = "%s/files/%s"\noutput = "%s/%d"\n' % (nginx.url, digests[rel],
                                                                          anchor, i))
            rows = []
            install = timed([launcher, "--update-only"], cwd=game)
            fetch = timed(["curl", "-s", "-K", config])
            fetch += timed(["sh", "-c", "sha256sum * > /dev/null"], cwd=anchor)
            rows.append(("first install", install, fetch, "curl + sha256sum"))
            unchanged = timed([launcher, "--update-only"], cwd=game)
            listing = timed(["find", game, "-type", "f", "-printf", "%s %T@\\n"])
            rows.append(("unchanged run", unchanged, listing, "find -printf size, time"))
            repair = timed([launcher, "--update-only", "--repair"], cwd=game)
            hashing = timed(["sh", "-c", "find . -type f -name '*.bin' -print0 | "
                             "xargs -0 sha256sum > /dev/null"], cwd=game)
            rows.append(("repair run", repair, hashing, "sha256sum"))
        print("%d files, %.1f MiB, nginx on 127.0.0.1" % (len(files), total / 1048576))
        print("%-14s %10s %10s %7s  anchor" % ("", "launcher", "anchor", "ratio"))
        for name, ours, theirs, what in rows:
            print("%-14s %9.3fs %9.3fs %6.2fx  %s" % (name, ours, theirs, ours / theirs, what))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
