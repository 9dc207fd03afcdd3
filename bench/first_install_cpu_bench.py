#!/usr/bin/env python3
"""A first install's CPU (user + system) against the floor of the same work, in one run:

    launcher   first install of a tree (default /usr/include, several thousand small files) from
               a default store (packs of the small files, .z of the others) on nginx at 127.0.0.1
    floor      the same bytes hashed by `sha256sum`, the store's compressed objects inflated by
               python's zlib, and the tree written by `cp -r`, each its own process

Prints the launcher's best user + sys of --runs, the floor's, their ratio (aim: at most 1.5),
and the launcher's system calls by `strace -c -f` (total, newfstatat, openat, unlink). Not a test.

    bench/first_install_cpu_bench.py [--tree /usr/include] [--build DIR] [--runs 3]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "servers"))
sys.path.insert(0, os.path.join(SOURCE_DIR, "bench"))
from nginx_fixture import NginxServer  # noqa: E402
from compressed_install_bench import copy_tree  # noqa: E402

INFLATE = r"""
import os, sys, zlib
for folder in sys.argv[1:]:
    for name in os.listdir(folder):
        with open(os.path.join(folder, name), "rb") as f:
            data = f.read()
        if folder.endswith("files") and not name.endswith(".z"):
            continue
        while data:  # a pack: zlib streams one after the other
            d = zlib.decompressobj()
            d.decompress(data)
            data = d.unused_data
"""


def cpu_of(args, cwd=None):
    """user + sys seconds of one process (and its children), which must succeed."""
    process = subprocess.Popen(args, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("%s failed: %s" % (args[0], process.stderr.read().decode()[-500:]))
    return usage.ru_utime + usage.ru_stime


def fresh_game(tmp, launcher, url):
    game = os.path.join(tmp, "game")
    shutil.rmtree(game, ignore_errors=True)
    os.makedirs(game)
    shutil.copy2(launcher, game)
    with open(os.path.join(game, "launcher.cfg"), "w") as cfg:
        cfg.write("url=%s/none\npatch=%s\n" % (url, url))
    return game


def syscalls(tmp, launcher, url):
    game = fresh_game(tmp, launcher, url)
    summary = os.path.join(tmp, "strace.txt")
    subprocess.run(["strace", "-c", "-f", "-o", summary, os.path.join(game, "vorand-launcher"),
                    "--update-only"], cwd=game, check=True, stdout=subprocess.DEVNULL)
    counts = {}
    with open(summary) as f:
        for line in f:
            fields = line.split()
            if len(fields) >= 5 and fields[3].isdigit():
                counts[fields[-1]] = int(fields[3])
    return counts


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tree", default="/usr/include")
    parser.add_argument("--build", default=os.path.join(SOURCE_DIR, "build", "native"))
    parser.add_argument("--runs", type=int, default=3)
    options = parser.parse_args()
    if not shutil.which("strace"):
        subprocess.run(["apt-get", "install", "-y", "-q", "strace"], check=True,
                       stdout=subprocess.DEVNULL)
    launcher = os.path.join(options.build, "vorand-launcher")
    tmp = tempfile.mkdtemp(prefix="vorand-cpubench-")
    try:
        source = os.path.join(tmp, "source")
        store = os.path.join(tmp, "store")
        count, total = copy_tree(options.tree, source)
        subprocess.run([os.path.join(options.build, "tools", "vorand-publish"), "pack", "--game",
                        source, "--store", store, "--key",
                        os.path.join(options.build, "dev-manifest.key"), "--build", "1"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        files = [os.path.join(root, name) for root, _, names in os.walk(source) for name in names]
        floor_parts = {"sha256sum": [], "inflate": [], "cp -r": []}
        ours = []
        with NginxServer(store) as nginx:
            for _ in range(options.runs):
                game = fresh_game(tmp, launcher, nginx.url)
                ours.append(cpu_of([os.path.join(game, "vorand-launcher"), "--update-only"],
                                   cwd=game))
                floor_parts["sha256sum"].append(cpu_of(["sha256sum", *files]))
                floor_parts["inflate"].append(cpu_of([sys.executable, "-c", INFLATE,
                                                      os.path.join(store, "packs"),
                                                      os.path.join(store, "files")]))
                copy = os.path.join(tmp, "copy")
                shutil.rmtree(copy, ignore_errors=True)
                floor_parts["cp -r"].append(cpu_of(["cp", "-r", source, copy]))
            counts = syscalls(tmp, launcher, nginx.url)
        floor = {name: min(values) for name, values in floor_parts.items()}
        floor_total = sum(floor.values())
        print("cores: %d; tree %s: %d files, %.1f MB" % (len(os.sched_getaffinity(0)), options.tree, count,
                                                          total / 1e6))
        print("first install, user + sys: %.2f s; floor %.2f s (%s); ratio %.2f (aim <= 1.5)"
              % (min(ours), floor_total,
                 ", ".join("%s %.2f" % (name, value) for name, value in floor.items()),
                 min(ours) / floor_total))
        print("system calls: %d in all, newfstatat %d, openat %d, unlink %d (%d files)"
              % (counts.get("total", 0), counts.get("newfstatat", 0), counts.get("openat", 0),
                 counts.get("unlink", 0), count))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
