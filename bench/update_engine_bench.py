#!/usr/bin/env python3
"""The update engine's benchmarks beside their anchors, measured in the same run.

    bench/update_engine_bench.py BUILD_DIR WORK_DIR [--scale S]

BUILD_DIR is a native build with the bench programs; WORK_DIR receives the
generated files (about 3.5 GB at scale 1). Prints:

  - the check of 100,000 listed files, all cached, against the bare attribute
    queries of the same files (aim: at most 1.5 times);
  - a repair check of 2 GiB in 2,000 files against `openssl dgst -sha256`
    over the same files (aim: 0.95 or better);
  - downloading 10,000 files of 4 KiB, and one of 1 GiB, from nginx against
    curl fetching the same addresses in one process over one connection
    (aim: 0.95 or better);
  - the peak memory of reading and checking a 100,000-entry list.

Ratios above 1 mean "faster than the anchor" for the repair and downloads.
"""

import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "servers"))

from nginx_fixture import NginxServer  # noqa: E402


def pattern(size, seed):
    block = bytes((i * 31 + seed) % 256 for i in range(4096))
    return (block * (size // len(block) + 1))[:size]


def write_files(folder, count, size, prefix):
    """count files of size bytes under folder; their (path, size, sha256)."""
    listed = []
    for i in range(count):
        path = "%s%d/%s%d.bin" % (prefix, i % 50, prefix, i)
        full = os.path.join(folder, path)
        data = pattern(size, i) if size <= (64 << 20) else None
        os.makedirs(os.path.dirname(full), exist_ok=True)
        digest = hashlib.sha256()
        if not os.path.exists(full) or os.path.getsize(full) != size:
            with open(full, "wb") as out:
                if data is not None:
                    out.write(data)
                else:
                    piece = pattern(1 << 20, i)
                    for _ in range(size >> 20):
                        out.write(piece)
        with open(full, "rb") as source:
            for block in iter(lambda: source.read(1 << 20), b""):
                digest.update(block)
        listed.append((path, size, digest.hexdigest()))
    return listed


def write_list(folder, listed):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "list.txt"), "w") as out:
        for path, size, digest in listed:
            out.write("%s %d %s\n" % (path, size, digest))


def run_bench(build, *args):
    program = os.path.join(build, "bench", "update_engine_bench")
    result = subprocess.run([program, *args], check=True, capture_output=True, text=True)
    return result.stdout.strip()


def timed(command, **kwargs):
    start = time.monotonic()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, **kwargs)
    return time.monotonic() - start


def bench_repair(build, work, count, size):
    folder = os.path.join(work, "repair")
    listed = write_files(folder, count, size, "r")
    write_list(folder, listed)
    paths = [os.path.join(folder, p) for p, _, _ in listed]
    ours = min(float(run_bench(build, "repair", folder).split()[0]) for _ in range(2))
    theirs = min(timed(["openssl", "dgst", "-sha256", *paths]) for _ in range(2))
    print("repair check of %d files (%.2f GiB): %.2f s; openssl dgst: %.2f s; ratio %.2f (aim >= 0.95)"
          % (count, count * size / 2**30, ours, theirs, theirs / ours))


def bench_download(build, work, count, size, label):
    store = os.path.join(work, "store")
    source = os.path.join(work, "source-" + label)
    listed = write_files(source, count, size, label)
    os.makedirs(os.path.join(store, "files"), exist_ok=True)
    for path, _, digest in listed:
        target = os.path.join(store, "files", digest)
        if not os.path.exists(target):
            os.link(os.path.join(source, path), target)
    with NginxServer(store) as nginx:
        ours_dir = os.path.join(work, "ours-" + label)
        shutil.rmtree(ours_dir, ignore_errors=True)
        write_list(ours_dir, listed)
        ours = float(run_bench(build, "download", nginx.url, ours_dir).split()[0])
        curl_dir = os.path.join(work, "curl-" + label)
        shutil.rmtree(curl_dir, ignore_errors=True)
        os.makedirs(curl_dir)
        config = os.path.join(work, "curl-%s.cfg" % label)
        with open(config, "w") as out:
            for index, (_, _, digest) in enumerate(listed):
                out.write('url = "%s/files/%s"\noutput = "%s/%d"\n' % (nginx.url, digest, curl_dir, index))
        theirs = timed(["curl", "-s", "-K", config])
        shutil.rmtree(ours_dir, ignore_errors=True)
        shutil.rmtree(curl_dir, ignore_errors=True)
    print("download of %d files of %s: %.2f s; curl, one process: %.2f s; ratio %.2f (aim >= 0.95)"
          % (count, label_size(size), ours, theirs, theirs / ours))


def label_size(size):
    return "%d KiB" % (size >> 10) if size < (1 << 20) else "%d MiB" % (size >> 20)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("work")
    parser.add_argument("--scale", type=float, default=1.0)
    args = parser.parse_args()
    scale = args.scale
    os.makedirs(args.work, exist_ok=True)
    print(run_bench(args.build, "check", os.path.join(args.work, "check"), str(int(100000 * scale))))
    bench_repair(args.build, args.work, max(1, int(2000 * scale)), 1 << 20)
    bench_download(args.build, args.work, max(1, int(10000 * scale)), 4096, "small")
    bench_download(args.build, args.work, 1, max(1 << 20, int((1 << 30) * scale)) >> 20 << 20, "large")
    print(run_bench(args.build, "memory", os.path.join(args.work, "memory"), str(int(100000 * scale))))


if __name__ == "__main__":
    main()
