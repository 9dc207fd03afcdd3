#!/usr/bin/env python3
"""First install of a compressible game folder (a real source tree: the host's /usr/include,
several thousand headers), side by side in one run:

    launcher, store packed with --no-compress --no-packs   (files/<sha256> only)
    launcher, store packed with --no-packs                 (files/<sha256>.z where it saves)
    launcher, store packed by default                      (packs of the small files, .z of the others)
    casync extract of the same tree             (casync make: zstd-compressed chunks)

each on nginx at 127.0.0.1 without delay and through bench/delay_proxy.py with a 40 ms round
trip. Prints the bytes every one fetched (nginx's access log: bodies only), its requests and its
best time of --runs; and the pack time of each store. Not a test.

    bench/compressed_install_bench.py [--tree /usr/include] [--build DIR] [--runs 3]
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
sys.path.insert(0, os.path.join(SOURCE_DIR, "bench"))
from nginx_fixture import NginxServer  # noqa: E402
from delay_proxy import DelayProxy  # noqa: E402


def timed(args, **kwargs):
    began = time.monotonic()
    done = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, **kwargs)
    elapsed = time.monotonic() - began
    if done.returncode != 0:
        sys.exit("%s failed (%d): %s" % (args[0], done.returncode, done.stderr.decode()[-500:]))
    return elapsed


def copy_tree(source, target):
    """The regular files of source, leaving out links and any name that differs from an earlier
    one only in letter case (the launcher keeps one file for both)."""
    seen = set()
    count = total = 0
    for root, dirs, names in os.walk(source):
        dirs.sort()
        for name in sorted(names):
            path = os.path.join(root, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            rel = os.path.relpath(path, source)
            if rel.lower() in seen:
                continue
            seen.add(rel.lower())
            os.makedirs(os.path.join(target, os.path.dirname(rel)), exist_ok=True)
            shutil.copyfile(path, os.path.join(target, rel))
            count += 1
            total += os.path.getsize(path)
    return count, total


def fetched(nginx):
    lines = nginx.access_lines()
    return sum(sent for _, sent, _, _ in lines), len(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tree", default="/usr/include")
    parser.add_argument("--build", default=os.path.join(SOURCE_DIR, "build", "native"))
    parser.add_argument("--runs", type=int, default=3)
    options = parser.parse_args()
    launcher_program = os.path.join(options.build, "vorand-launcher")
    publish = os.path.join(options.build, "tools", "vorand-publish")
    key = os.path.join(options.build, "dev-manifest.key")

    tmp = tempfile.mkdtemp(prefix="vorand-zbench-")
    try:
        source = os.path.join(tmp, "source")
        www = os.path.join(tmp, "www")
        count, total = copy_tree(options.tree, source)
        packs = {}
        stores = (("raw", ["--no-compress", "--no-packs"]), ("compressed", ["--no-packs"]),
                  ("packed", []))
        for name, extra in stores:
            best = None
            for _ in range(options.runs):
                store = os.path.join(www, name)
                shutil.rmtree(store, ignore_errors=True)
                t = timed([publish, "pack", "--game", source, "--store", store, "--key", key,
                           "--build", "1"] + extra)
                best = t if best is None else min(best, t)
            packs[name] = best
        castr = os.path.join(www, "casync", "store.castr")
        os.makedirs(os.path.dirname(castr))
        packs["casync make"] = timed(["casync", "make", "--store=" + castr,
                                      os.path.join(www, "casync", "tree.caidx"), source])

        rows = []
        with NginxServer(www, access_log=True) as nginx:
            for delay in (0.0, 0.020):
                proxy = DelayProxy("127.0.0.1", int(nginx.url.rsplit(":", 1)[1]), delay=delay)
                with proxy:
                    base = proxy.url
                    for name in ("raw", "compressed", "packed", "casync"):
                        best = None
                        for _ in range(options.runs):
                            game = os.path.join(tmp, "game")
                            shutil.rmtree(game, ignore_errors=True)
                            os.makedirs(game)
                            nginx.access_lines()
                            if name == "casync":
                                t = timed(["casync", "extract", "--store=" + base + "/casync/store.castr",
                                           base + "/casync/tree.caidx", game])
                            else:
                                shutil.copy2(launcher_program, game)
                                with open(os.path.join(game, "launcher.cfg"), "w") as f:
                                    f.write("url=%s/none\npatch=%s/%s\n" % (base, base, name))
                                t = timed([os.path.join(game, "vorand-launcher"), "--update-only"],
                                          cwd=game)
                            got = fetched(nginx)
                            best = t if best is None else min(best, t)
                        rows.append((delay * 2000, name, got[0], got[1], best))
        print("cores: %d; tree %s: %d files, %.1f MB" % (os.cpu_count(), options.tree, count,
                                                          total / 1e6))
        print("pack: --no-compress --no-packs %.2f s, --no-packs %.2f s (%.2fx), default %.2f s "
              "(%.2fx), casync make %.2f s"
              % (packs["raw"], packs["compressed"], packs["compressed"] / packs["raw"],
                 packs["packed"], packs["packed"] / packs["raw"], packs["casync make"]))
        print("%-6s %-12s %12s %9s %9s" % ("rtt", "install", "bytes", "requests", "seconds"))
        for rtt, name, sent, requests, seconds in rows:
            print("%4.0fms %-12s %12d %9d %8.2fs" % (rtt, name, sent, requests, seconds))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
