#!/usr/bin/env python3
"""One compression pass, side by side in one run: `vorand-publish pack` by default against a
plain pack (--no-compress --no-packs), against --level 1 and against --zchunks (the second
deflate pass of the publisher before .zoffsets), the store's size against the game's and a casync store's, and the
bytes of a delta from the store against zsync, casync and rsync -z.

Pack, of two games of one file each:
  mixed   192 MiB: 4 MiB of text, 4 MiB of random bytes, and so on
  tar     the glibc-2.36.tar of bench/real_delta_bench.py's "source" pair (fetched into its
          cache with apt-get download), or with --tar PATH any large file
each packed into a fresh store --runs times, the best time kept.

Delta bytes of bench/real_delta_bench.py's pairs (--pairs, default source,insert,game): ours
is a whole `--update-only` run with the old file in the game folder, from the default store
and from the --zchunks one; zsync is `zsync -i OLD`, casync `casync extract --seed=OLD`, all
from nginx on 127.0.0.1 (bytes from its log); rsync -z is `rsync -z --no-whole-file` of the
new file onto a copy of the old one from an rsync daemon on 127.0.0.1 (bytes received, from
its --stats). Bytes only, on loopback: the times of a delta are real_delta_bench.py's.
Aims: pack at most 1.5x the plain pack; fewer delta bytes than zsync, casync and rsync -z.

    bench/pack_bench.py [BUILD_DIR] [--runs 3] [--tar PATH] [--pairs source,insert,game]
        [--cache DIR]

Work files go to a temporary folder under $VORAND_BENCH_DIR or the build folder. Not a test.
"""

import argparse
import os
import random
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE, "bench"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "servers"))

import real_delta_bench as real  # noqa: E402
from file_digest import sha256_file  # noqa: E402
from nginx_fixture import NginxServer  # noqa: E402

MIB = 1 << 20


def mixed(path, size=192 * MIB, part=4 * MIB):
    r = random.Random(28)
    words = [b"%x" % r.getrandbits(24) for _ in range(300)] + [b"the", b"map", b"\n"]
    text = b" ".join(r.choice(words) for _ in range(part // 4))[:part]
    with open(path, "wb") as f:
        for n in range(size // part):
            f.write(text[n % 7:] + text[:n % 7] if n % 2 == 0 else r.randbytes(part))


def tree_bytes(folder):
    return sum(os.path.getsize(os.path.join(d, n)) for d, _, names in os.walk(folder)
               for n in names)


def pack(build, game, store, options):
    shutil.rmtree(store, ignore_errors=True)
    began = time.monotonic()
    real.run([os.path.join(build, "tools", "vorand-publish"), "pack", "--game", game, "--store",
              store, "--key", os.path.join(build, "dev-manifest.key"), "--build", "1"] + options)
    return time.monotonic() - began


def casync_store(work, path):
    store = os.path.join(work, "castr")
    shutil.rmtree(store, ignore_errors=True)
    real.run(["casync", "make", "--store=" + store, os.path.join(work, "c.caibx"), path])
    size = tree_bytes(store) + os.path.getsize(os.path.join(work, "c.caibx"))
    shutil.rmtree(store)
    return size


def bench_pack(build, work, name, path, runs):
    game = os.path.join(work, "game-" + name)
    os.makedirs(os.path.join(game, "data"))
    os.link(path, os.path.join(game, "data", os.path.basename(path)))
    size = os.path.getsize(path)
    store = os.path.join(work, "store-" + name)
    ways = [("plain", ["--no-compress", "--no-packs"]), ("default", []),
            ("level 1", ["--level", "1"]), ("zchunks", ["--zchunks"])]
    rows = {}
    for _ in range(runs):  # alternating, so that a busy spell of the machine hits all
        for way, options in ways:
            seconds = pack(build, game, store, options)
            rows[way] = (min(seconds, rows.get(way, (seconds,))[0]), tree_bytes(store))
    objects = {}
    for n in os.listdir(os.path.join(store, "files")):
        ending = n[64:] or "(raw)"
        objects[ending] = objects.get(ending, 0) + os.path.getsize(os.path.join(store, "files", n))
    shutil.rmtree(store)
    casync = casync_store(work, path)
    print("\n%s: %s (%s)" % (name, path, real.mb(size)))
    for way, options in ways:
        seconds, stored = rows[way]
        print("  pack %-8s %-26s %6.2f s (%.2fx plain)  store %s (%.2fx the game)"
              % (way, " ".join(options) or "(default)", seconds, seconds / rows["plain"][0],
                 real.mb(stored), stored / size))
    print("  objects of --zchunks: " + ", ".join("%s %s" % (k, real.mb(v))
                                                for k, v in sorted(objects.items())))
    print("  casync store %s (%.2fx the game)" % (real.mb(casync), casync / size))
    return rows, size, casync


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run_rsync(work, new, old, name, digest):
    """Bytes received by rsync -z of new onto a copy of old, from a daemon on 127.0.0.1."""
    served = os.path.join(work, "rsync-served")
    shutil.rmtree(served, ignore_errors=True)
    os.makedirs(served)
    os.link(new, os.path.join(served, name))
    config = os.path.join(work, "rsyncd.conf")
    with open(config, "w") as f:
        f.write("use chroot = no\nuid = root\ngid = root\n[m]\npath = %s\nread only = yes\n"
                % served)
    port = free_port()
    daemon = subprocess.Popen(["rsync", "--daemon", "--no-detach", "--config=" + config,
                               "--address=127.0.0.1", "--port=%d" % port],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for _ in range(100):
            with socket.socket() as s:
                if s.connect_ex(("127.0.0.1", port)) == 0:
                    break
            time.sleep(0.05)
        out = os.path.join(work, "rsync-out")
        os.makedirs(out, exist_ok=True)
        shutil.copyfile(old, os.path.join(out, name))
        done = subprocess.run(["rsync", "-z", "--no-whole-file", "--stats",
                               "rsync://127.0.0.1:%d/m/%s" % (port, name),
                               os.path.join(out, name)], capture_output=True, text=True,
                              timeout=900)
        if done.returncode != 0 or sha256_file(os.path.join(out, name)) != digest:
            sys.exit("rsync failed or its copy differs: %s" % done.stderr[-1000:])
        received = re.search(r"Total bytes received: ([\d,.]+)", done.stdout).group(1)
        shutil.rmtree(out)
        return int(re.sub(r"[,.]", "", received))
    finally:
        daemon.terminate()
        daemon.wait()


def bench_delta(build, work, pair, make):
    notes = []
    old, new, name = make(notes)
    digest = sha256_file(new)
    www = os.path.join(work, "www")
    source = os.path.join(work, "src-" + pair)
    os.makedirs(os.path.join(source, "data"))
    os.link(new, os.path.join(source, "data", name))
    for variant, options in (("default", []), ("zchunks", ["--zchunks"])):
        pack(build, source, os.path.join(www, pair + "-" + variant, "store"), options)
    zdir = os.path.join(www, pair + "-default", "zsync")
    os.makedirs(zdir)
    os.link(new, os.path.join(zdir, name))
    real.run(["zsyncmake", "-u", name, "-o", name + ".zsync", name], cwd=zdir)
    cdir = os.path.join(www, pair + "-default", "casync")
    os.makedirs(cdir)
    real.run(["casync", "make", "--store=" + os.path.join(cdir, "store.castr"),
              os.path.join(cdir, "new.caibx"), new])
    rows = {}
    with NginxServer(www, access_log=True) as nginx:
        nginx.access_lines()
        for variant in ("default", "zchunks"):
            _, how = real.run_ours(build, nginx.url, work, pair + "-" + variant, name, old,
                                   digest)
            rows["ours, " + variant] = real.traffic(nginx)
            if variant == "default":
                rows["how"] = how
        real.run_zsync(nginx.url, work, pair + "-default", name, old, digest)
        rows["zsync"] = real.traffic(nginx)
        real.run_casync(nginx.url, work, pair + "-default", old, digest)
        rows["casync"] = real.traffic(nginx)
    rows["rsync -z"] = (run_rsync(work, new, old, name, digest), 1)
    shutil.rmtree(www, ignore_errors=True)
    shutil.rmtree(source, ignore_errors=True)
    print("\n%s: old %s (%s) -> new %s (%s)" % (pair, old, real.mb(os.path.getsize(old)), new,
                                               real.mb(os.path.getsize(new))))
    print("  ours: " + rows.pop("how"))
    for key, (sent, requests) in rows.items():
        print("  %-20s %12s in %d" % (key, real.mb(sent), requests))
    ours = rows["ours, default"][0]
    print("  " + "; ".join("bytes ours/%s %.2f (%s)" % (k, ours / rows[k][0],
                                                      "met" if ours < rows[k][0] else "not met")
                           for k in ("zsync", "casync", "rsync -z")))
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", nargs="?", default=os.path.join(SOURCE, "build", "native"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--tar")
    parser.add_argument("--pairs", default="source,insert,game")
    parser.add_argument("--cache")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    cache = os.path.abspath(args.cache or os.environ.get("VORAND_BENCH_CACHE")
                            or os.path.join(build, "bench-cache"))
    os.makedirs(cache, exist_ok=True)
    real.ensure_tools()
    if not shutil.which("rsync"):
        real.run(["apt-get", "install", "-y", "-q", "rsync"],
                 env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
    began = time.monotonic()
    work = tempfile.mkdtemp(prefix="pack-bench-", dir=os.environ.get("VORAND_BENCH_DIR", build))
    makers = {"source": lambda notes: real.pair_source(cache, notes),
              "insert": lambda notes: real.pair_insert(cache, notes),
              "game": lambda notes: real.pair_game(cache, notes)}
    try:
        print("cores: %d; build %s; %s" % (os.cpu_count(), build, subprocess.run(
            ["rsync", "--version"], capture_output=True, text=True).stdout.splitlines()[0]))
        path = os.path.join(work, "mixed.bin")
        mixed(path)
        tar = args.tar or real.pair_source(cache, [])[1]
        packs = [("mixed", bench_pack(build, work, "mixed", path, args.runs)),
                 ("tar", bench_pack(build, work, "tar", tar, args.runs))]
        deltas = [(p, bench_delta(build, work, p, makers[p]))
                  for p in args.pairs.split(",") if p]
    finally:
        shutil.rmtree(work, ignore_errors=True)
    ways = ("default", "level 1", "zchunks")
    print("\n| game | plain pack | " + " | ".join("%s pack | %s store" % (w, w) for w in ways)
          + " | casync store |")
    print("|---|---|" + "---|---|" * len(ways) + "---|")
    for name, (rows, size, casync) in packs:
        cells = ["%.2f s (%.2fx) | %.2fx" % (rows[w][0], rows[w][0] / rows["plain"][0],
                                             rows[w][1] / size) for w in ways]
        print("| %s (%s) | %.2f s | %s | %.2fx |" % (name, real.mb(size), rows["plain"][0],
                                                    " | ".join(cells), casync / size))
    keys = ("ours, default", "ours, zchunks", "zsync", "casync", "rsync -z")
    print("\n| pair | " + " | ".join(keys) + " |")
    print("|---|" + "---|" * len(keys))
    for pair, rows in deltas:
        print("| %s | %s |" % (pair, " | ".join(real.mb(rows[k][0]) for k in keys)))
    print("\nthe bench took %.0f s" % (time.monotonic() - began))


if __name__ == "__main__":
    main()
