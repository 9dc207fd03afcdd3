#!/usr/bin/env python3
"""What taking a game folder over costs, beside its anchors in the same run.

    bench/adoption_bench.py BUILD_DIR WORK_DIR [--small N] [--large N]

BUILD_DIR is a native build with bench/update_engine_bench; WORK_DIR receives a game tree of
N small files of 32 KiB in 50 folders and N large files of 32 MiB (default 20,000 and 20,
about 1.3 GiB). Prints the core count and, each the best of two runs on files in the page
cache:

  - the ordinary full check (the repair check: every file hashed, nothing written);
  - the check of the run that takes the folder over: every file copied into a part of the
    launcher's own while it is hashed and moved over the old one, then the volume flushed;
  - the anchor: `cp -a` of the same tree into a new folder, then `sha256sum` of every file,
    one process each (the copy and the hash a shell user would run), and `sync`.
"""

import argparse
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from update_engine_bench import run_bench, write_files, write_list  # noqa: E402


def timed(command, **kwargs):
    start = time.monotonic()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, **kwargs)
    return time.monotonic() - start


def anchor(folder, copy, paths):
    shutil.rmtree(copy, ignore_errors=True)
    copied = timed(["cp", "-a", folder, copy])
    hashed = timed(["xargs", "-0", "sha256sum"], input=b"\0".join(p.encode() for p in paths))
    synced = timed(["sync", "-f", copy])
    shutil.rmtree(copy, ignore_errors=True)
    return copied, hashed, synced


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("work")
    parser.add_argument("--small", type=int, default=20000)
    parser.add_argument("--large", type=int, default=20)
    args = parser.parse_args()
    folder = os.path.join(args.work, "adopt")
    listed = write_files(folder, args.small, 32 << 10, "s") + \
        write_files(folder, args.large, 32 << 20, "l")
    write_list(folder, listed)
    paths = [os.path.join(folder, p) for p, _, _ in listed]
    total = sum(size for _, size, _ in listed)
    subprocess.run(["sync", "-f", folder], check=True)

    check = min(float(run_bench(args.build, "repair", folder).split()[0]) for _ in range(2))
    adoptions = [run_bench(args.build, "adopt", folder).split() for _ in range(2)]
    best = min(adoptions, key=lambda run: float(run[0]) + float(run[2]))
    adopt, threads, flush = float(best[0]), int(best[1]), float(best[2])
    anchors = [anchor(folder, folder + "-copy", paths) for _ in range(2)]
    copied, hashed, synced = min(anchors, key=sum)
    print("%d cores, %d hashing threads; %d files, %.2f GiB" %
          (os.cpu_count(), threads, len(listed), total / 2**30))
    print("full check (hashing only): %.2f s" % check)
    print("adoption check (copy while hashing, moved in place): %.2f s, flush %.2f s; "
          "%.2f times the full check" % (adopt, flush, (adopt + flush) / check))
    print("anchor: cp -a %.2f s + sha256sum %.2f s + sync %.2f s = %.2f s; adoption %.2f times "
          "its time" % (copied, hashed, synced, copied + hashed + synced,
                        (adopt + flush) / (copied + hashed + synced)))


if __name__ == "__main__":
    main()
