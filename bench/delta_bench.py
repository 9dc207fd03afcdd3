#!/usr/bin/env python3
"""Delta updates of the native build against zsync and casync, side by side in one run, with
nginx on loopback serving all three (bytes counted from nginx's log of each answer):

  edits       a 256 MiB file from a fixed seed; 50 scattered 4 KiB edits, 1 MiB inserted in
              the middle, 64 KiB removed
  unchanged   the old copy already holds the new content
  everything  a new content of the same size that shares nothing with the old one

For each: bytes fetched (our chunk index, zsync's control file and casync's index included)
and seconds, ours (DownloadFile with its delta build, bench/delta_bench; and for the edits a
whole `--update-only` run too) against `zsync -i OLD` (control file by `zsyncmake`) and
`casync extract --seed=OLD` (store made by `casync make`). Then packing a 1 GiB file with
`vorand-publish pack` with chunk indexes against `--no-chunks` and against `casync make`.

Usage: bench/delta_bench.py [BUILD_DIR] [--size MiB] [--pack-size MiB] [--delay SECONDS]
(default build/native, 256 and 1024). With --delay every tool reaches nginx through
bench/delay_proxy.py, which holds each piece back that long each way (0.020: a 40 ms round trip). Installs zsync and casync with apt-get when they are
missing. Files go to a temporary folder under $VORAND_BENCH_DIR or the build folder.
"""

import argparse
import json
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

from nginx_fixture import NginxServer  # noqa: E402
from delay_proxy import DelayProxy  # noqa: E402
from file_digest import sha256_file  # noqa: E402

MiB = 1 << 20
KiB = 1 << 10


def ensure_tools():
    missing = [p for p, tool in (("zsync", "zsyncmake"), ("casync", "casync"))
               if not shutil.which(tool)]
    if missing:
        subprocess.run(["apt-get", "install", "-y"] + missing, check=True,
                       env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"),
                       stdout=subprocess.DEVNULL)


def random_bytes(r, size):
    pieces = [r.randbytes(MiB) for _ in range(size // MiB)]
    pieces.append(r.randbytes(size % MiB))
    return b"".join(pieces)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def make_contents(size):
    """{scenario: new bytes} and the old bytes, all from fixed seeds."""
    old = random_bytes(random.Random(1), size)
    r = random.Random(2)
    edited = bytearray(old)
    for _ in range(50):
        at = r.randrange(0, len(edited) - 4 * KiB)
        edited[at:at + 4 * KiB] = r.randbytes(4 * KiB)
    mid = len(edited) // 2
    edited[mid:mid] = r.randbytes(MiB)
    cut = len(edited) // 4
    del edited[cut:cut + 64 * KiB]
    return old, {"edits": bytes(edited), "unchanged": old,
                 "everything": random_bytes(random.Random(3), size)}


def timed(cmd, **kw):
    began = time.monotonic()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)
    return time.monotonic() - began


class Reached:
    """nginx as the tools reach it: at url (the delay proxy's, when there is one)."""

    def __init__(self, nginx, url):
        self.nginx = nginx
        self.url = url

    def access_lines(self):
        return self.nginx.access_lines()


def fetched(nginx):
    lines = nginx.access_lines()
    return sum(sent for _, sent, _, _ in lines), len(lines)


def publish(build, source, store, *extra):
    tool = os.path.join(build, "tools", "vorand-publish")
    key = os.path.join(build, "dev-manifest.key")
    return timed([tool, "pack", "--game", source, "--store", store, "--key", key,
                  "--build", "bench"] + list(extra))


def prepare(build, work, name, new):
    """The store, the zsync files and the casync store for one new content."""
    root = os.path.join(work, "www", name)
    write(os.path.join(work, "src", name, "data", "big.bin"), new)
    publish(build, os.path.join(work, "src", name), os.path.join(root, "store"))
    zdir = os.path.join(root, "zsync")
    write(os.path.join(zdir, "new.bin"), new)
    subprocess.run(["zsyncmake", "-u", "new.bin", "-o", "new.bin.zsync", "new.bin"], cwd=zdir,
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    cdir = os.path.join(root, "casync")
    os.makedirs(cdir, exist_ok=True)
    subprocess.run(["casync", "make", "--store=" + os.path.join(cdir, "store.castr"),
                    os.path.join(cdir, "new.caibx"), os.path.join(zdir, "new.bin")], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(os.path.join(root, "store", "manifest.signed"), "rb") as f:
        body = json.loads(f.read()[141:])
    return [e for e in body["files"] if e["path"] == "data/big.bin"][0]


def run_ours(build, nginx, work, name, entry, old):
    game = os.path.join(work, "game-" + name)
    shutil.rmtree(game, ignore_errors=True)
    write(os.path.join(game, "data", "big.bin"), old)
    nginx.access_lines()
    out = subprocess.run([os.path.join(build, "bench", "delta_bench"),
                          nginx.url + "/" + name + "/store", game, "data/big.bin",
                          str(entry["size"]), entry["sha256"], entry.get("chunks", "")],
                         check=True, capture_output=True, text=True).stdout.split()
    seconds, reused, got, built = float(out[0]), int(out[1]), int(out[2]), out[3] == "1"
    assert sha256_file(os.path.join(game, "data", "big.bin")) == entry["sha256"]
    total, requests = fetched(nginx)
    shutil.rmtree(game, ignore_errors=True)
    return seconds, total, requests, "delta" if built else "whole"


def run_launcher(build, nginx, work, name, entry, old):
    """A whole headless run of the launcher: list, check (hashing the old copy), delta build."""
    game = os.path.join(work, "run-" + name)
    shutil.rmtree(game, ignore_errors=True)
    write(os.path.join(game, "data", "big.bin"), old)
    shutil.copy2(os.path.join(build, "vorand-launcher"), game)
    with open(os.path.join(game, "launcher.cfg"), "w") as f:
        f.write("url=%s/none\npatch=%s/%s/store\n" % (nginx.url, nginx.url, name))
    nginx.access_lines()
    seconds = timed([os.path.join(game, "vorand-launcher"), "--update-only"], cwd=game)
    assert sha256_file(os.path.join(game, "data", "big.bin")) == entry["sha256"]
    total, requests = fetched(nginx)
    shutil.rmtree(game, ignore_errors=True)
    return seconds, total, requests


def run_zsync(nginx, work, name, old_path):
    out = os.path.join(work, "zsync-out.bin")
    for leftover in (out, out + ".part"):
        if os.path.exists(leftover):
            os.remove(leftover)
    nginx.access_lines()
    seconds = timed(["zsync", "-q", "-i", old_path, "-o", out,
                     nginx.url + "/" + name + "/zsync/new.bin.zsync"], cwd=work)
    digest = sha256_file(out)
    os.remove(out)
    total, requests = fetched(nginx)
    return seconds, total, requests, digest


def run_casync(nginx, work, name, old_path):
    out = os.path.join(work, "casync-out.bin")
    if os.path.exists(out):
        os.remove(out)
    nginx.access_lines()
    base = nginx.url + "/" + name + "/casync/"
    seconds = timed(["casync", "extract", "--store=" + base + "store.castr",
                     "--seed=" + old_path, base + "new.caibx", out], cwd=work)
    digest = sha256_file(out)
    os.remove(out)
    total, requests = fetched(nginx)
    return seconds, total, requests, digest


def mb(n):
    return "%.2f MB" % (n / 1e6)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.path.join(SOURCE, "build", "native"))
    parser.add_argument("--size", type=int, default=256)
    parser.add_argument("--pack-size", type=int, default=1024)
    parser.add_argument("--delay", type=float, default=0.0)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    ensure_tools()
    base = os.environ.get("VORAND_BENCH_DIR", build)
    work = tempfile.mkdtemp(prefix="delta-bench-", dir=base)
    try:
        print("cores: %d" % os.cpu_count())
        old, contents = make_contents(args.size * MiB)
        old_path = os.path.join(work, "old.bin")
        write(old_path, old)
        entries = {name: prepare(build, work, name, new) for name, new in contents.items()}
        with NginxServer(os.path.join(work, "www"), access_log=True) as served, \
                DelayProxy("127.0.0.1", served.port, delay=args.delay) as proxy:
            nginx = Reached(served, proxy.url if args.delay > 0 else served.url)
            if args.delay > 0:
                print("through the delay proxy: %.0f ms round trip" % (args.delay * 2000))
            for name, new in contents.items():
                whole = len(new)
                ours = run_ours(build, nginx, work, name, entries[name], old)
                zs = run_zsync(nginx, work, name, old_path)
                ca = run_casync(nginx, work, name, old_path)
                for digest in (zs[3], ca[3]):
                    assert digest == entries[name]["sha256"], name
                print("\n%s (new file %s):" % (name, mb(whole)))
                print("  ours (%s)  %10s in %3d requests, %6.2f s  (%.2f%% of the file)"
                      % (ours[3], mb(ours[1]), ours[2], ours[0], 100.0 * ours[1] / whole))
                if name == "edits":
                    run = run_launcher(build, nginx, work, name, entries[name], old)
                    print("  ours, whole run %10s in %3d requests, %6.2f s"
                          % (mb(run[1]), run[2], run[0]))
                print("  zsync         %10s in %3d requests, %6.2f s" % (mb(zs[1]), zs[2], zs[0]))
                print("  casync        %10s in %3d requests, %6.2f s" % (mb(ca[1]), ca[2], ca[0]))
                print("  bytes ours/zsync %.2f, time ours/zsync %.2f"
                      % (ours[1] / max(zs[1], 1), ours[0] / max(zs[0], 0.001)))
        shutil.rmtree(os.path.join(work, "www"), ignore_errors=True)
        shutil.rmtree(os.path.join(work, "src"), ignore_errors=True)

        # Packing one large file.
        source = os.path.join(work, "pack-src")
        write(os.path.join(source, "big.bin"), random_bytes(random.Random(4), args.pack_size * MiB))
        times = {}
        for label, extra in (("with chunk indexes", ()), ("--no-chunks", ("--no-chunks",))):
            best = None
            for round_ in range(3):
                store = os.path.join(work, "pack-store")
                shutil.rmtree(store, ignore_errors=True)
                t = publish(build, source, store, *extra)
                best = t if best is None else min(best, t)
            times[label] = best
        best = None
        for round_ in range(3):
            castr = os.path.join(work, "pack.castr")
            shutil.rmtree(castr, ignore_errors=True)
            t = timed(["casync", "make", "--store=" + castr, os.path.join(work, "pack.caibx"),
                       os.path.join(source, "big.bin")])
            best = t if best is None else min(best, t)
        times["casync make"] = best
        print("\npacking a %d MiB file (best of 3):" % args.pack_size)
        for label, t in times.items():
            print("  %-20s %6.2f s" % (label, t))
        print("  with/without chunk indexes %.2f (aim <= 1.5); with indexes / casync make %.2f"
              % (times["with chunk indexes"] / times["--no-chunks"],
                 times["with chunk indexes"] / times["casync make"]))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
