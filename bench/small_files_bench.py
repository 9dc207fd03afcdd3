#!/usr/bin/env python3
"""Fresh installs of many small files from a far-away server, side by side in one run:

  mixed   500 files of 4 KiB and 50 of 1 MiB
  small   10,000 files of 4 KiB

The store is packed by the build's `vorand-publish pack` with its default options (whatever
the publisher writes by default), served by nginx on 127.0.0.1 behind bench/delay_proxy.py
(20 ms each way: a 40 ms round trip). A whole `--update-only` run of the build's launcher into
an empty game folder (default launcher.cfg settings) is timed against
`curl --parallel --parallel-max 8` fetching the same files as `files/<sha256>` through the same
proxy. The contents are random bytes from fixed seeds, so that compression cannot stand in for
fewer round trips. Prints the best time of --runs for each, the ratio to curl (aims: at most 0.5
for mixed, 0.2 for small), and the requests and body bytes of each from nginx's log, sorted by
kind of object.

    bench/small_files_bench.py [BUILD_DIR] [--runs 2] [--only mixed|small]

BUILD_DIR defaults to build/native. curl is installed with apt-get when it is missing. Files go
to a temporary folder under $VORAND_BENCH_DIR or the build folder. Not a test.
"""

import argparse
import collections
import hashlib
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE, "tests", "servers"))
sys.path.insert(0, os.path.join(SOURCE, "bench"))

from nginx_fixture import NginxServer  # noqa: E402
from delay_proxy import DelayProxy  # noqa: E402
from file_digest import sha256_file  # noqa: E402

KiB = 1 << 10
MiB = 1 << 20
CASES = {
    "mixed": ("500 files of 4 KiB and 50 of 1 MiB", [(500, 4 * KiB), (50, MiB)], 0.5),
    "small": ("10,000 files of 4 KiB", [(10000, 4 * KiB)], 0.2),
}


def ensure_curl():
    if not shutil.which("curl"):
        subprocess.run(["apt-get", "install", "-y", "-q", "curl"], check=True,
                       env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"),
                       stdout=subprocess.DEVNULL)


def make_game(folder, groups, seed):
    """Writes the files of groups [(count, size)] into folder, 50 to a folder; returns
    [(relative path, sha256)]."""
    r = random.Random(seed)
    listed = []
    number = 0
    for count, size in groups:
        for _ in range(count):
            rel = "data/d%02d/f%05d.bin" % (number % 50, number)
            data = r.randbytes(size)
            path = os.path.join(folder, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
            listed.append((rel, hashlib.sha256(data).hexdigest()))
            number += 1
    return listed


def timed(cmd, **kw):
    began = time.monotonic()
    done = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, **kw)
    seconds = time.monotonic() - began
    if done.returncode != 0:
        sys.exit("%s failed (%d): %s" % (cmd[0], done.returncode,
                                         done.stderr.decode(errors="replace")[-800:]))
    return seconds


def kind_of(uri):
    """A request's object with its digests and numbers left out: files/<sha256>.z, ..."""
    path = uri.split("?", 1)[0]
    path = re.sub(r"\d+", "N", re.sub(r"[0-9a-f]{64}", "#", path))
    return path.replace("#", "<sha256>")


def traffic(nginx):
    lines = nginx.access_lines()
    kinds = collections.Counter(kind_of(uri) for _, _, _, uri in lines)
    return {"requests": len(lines), "bytes": sum(sent for _, sent, _, _ in lines),
            "kinds": kinds}


def store_objects(store):
    """How many objects of each kind the store holds."""
    kinds = collections.Counter()
    for root, _, names in os.walk(store):
        for name in names:
            rel = os.path.relpath(os.path.join(root, name), store).replace(os.sep, "/")
            kinds[kind_of(rel)] += 1
    return kinds


def run_ours(build, proxy, work, listed):
    game = os.path.join(work, "game")
    shutil.rmtree(game, ignore_errors=True)
    os.makedirs(game)
    shutil.copy2(os.path.join(build, "vorand-launcher"), game)
    with open(os.path.join(game, "launcher.cfg"), "w") as f:
        f.write("url=%s/none\npatch=%s/store\n" % (proxy.url, proxy.url))
    seconds = timed([os.path.join(game, "vorand-launcher"), "--update-only"], cwd=game,
                    timeout=900)
    for rel, digest in listed:
        if sha256_file(os.path.join(game, rel)) != digest:
            sys.exit("the launcher's copy of %s differs from the source" % rel)
    shutil.rmtree(game, ignore_errors=True)
    return seconds


def run_curl(proxy, work, listed):
    out = os.path.join(work, "curl-out")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    config = os.path.join(work, "curl.cfg")
    with open(config, "w") as f:
        for index, (_, digest) in enumerate(listed):
            f.write('url = "%s/store/files/%s"\noutput = "%s/%d"\n' % (proxy.url, digest, out,
                                                                      index))
    seconds = timed(["curl", "-s", "--fail", "--parallel", "--parallel-max", "8", "-K", config],
                    timeout=900)
    for index, (rel, digest) in enumerate(listed):
        if sha256_file(os.path.join(out, str(index))) != digest:
            sys.exit("curl's copy of %s differs from the source" % rel)
    shutil.rmtree(out, ignore_errors=True)
    return seconds


def describe(kinds):
    return ", ".join("%s %d" % (kind, count) for kind, count in kinds.most_common())


def bench_case(build, work, name, delay, runs):
    title, groups, aim = CASES[name]
    source = os.path.join(work, "source-" + name)
    www = os.path.join(work, "www-" + name)
    listed = make_game(source, groups, seed=len(name))
    total = sum(count * size for count, size in groups)
    pack_seconds = timed([os.path.join(build, "tools", "vorand-publish"), "pack",
                          "--game", source, "--store", os.path.join(www, "store"),
                          "--key", os.path.join(build, "dev-manifest.key"), "--build", "1"])
    objects = store_objects(os.path.join(www, "store"))
    ours, theirs = [], []
    with NginxServer(www, access_log=True) as nginx, \
            DelayProxy("127.0.0.1", nginx.port, delay=delay) as proxy:
        for _ in range(runs):  # alternating, so that a busy spell of the machine hits both
            nginx.access_lines()
            ours.append(run_ours(build, proxy, work, listed))
            ours_traffic = traffic(nginx)
            theirs.append(run_curl(proxy, work, listed))
            curl_traffic = traffic(nginx)
    shutil.rmtree(source, ignore_errors=True)
    shutil.rmtree(www, ignore_errors=True)
    best, anchor = min(ours), min(theirs)
    print("\n%s (%.1f MB), round trip %.0f ms, best of %d:" % (title, total / 1e6,
                                                               2000 * delay, runs))
    print("  store (default pack, %.2f s): %s" % (pack_seconds, describe(objects)))
    print("  %-36s %7.2f s  %6d requests  %8.2f MB" % ("launcher --update-only", best,
                                                      ours_traffic["requests"],
                                                      ours_traffic["bytes"] / 1e6))
    print("  %-36s %7.2f s  %6d requests  %8.2f MB" % ("curl --parallel --parallel-max 8",
                                                      anchor, curl_traffic["requests"],
                                                      curl_traffic["bytes"] / 1e6))
    print("  launcher's requests: %s" % describe(ours_traffic["kinds"]))
    print("  time ours/curl %.2f (aim <= %.2f: %s); all runs ours %s, curl %s"
          % (best / anchor, aim, "met" if best / anchor <= aim else "not met",
             " ".join("%.2f" % s for s in ours), " ".join("%.2f" % s for s in theirs)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", nargs="?", default=os.path.join(SOURCE, "build", "native"))
    parser.add_argument("--runs", type=int, default=2)
    parser.add_argument("--only", choices=sorted(CASES))
    parser.add_argument("--delay", type=float, default=0.020, help="seconds each way")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    began = time.monotonic()
    ensure_curl()
    work = tempfile.mkdtemp(prefix="small-files-bench-",
                            dir=os.environ.get("VORAND_BENCH_DIR", build))
    try:
        print("cores: %d; build %s" % (os.cpu_count(), build))
        for name in CASES:
            if args.only in (None, name):
                bench_case(build, work, name, args.delay, args.runs)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("\nthe bench took %.0f s" % (time.monotonic() - began))


if __name__ == "__main__":
    main()
