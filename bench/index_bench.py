#!/usr/bin/env python3
"""The bytes of the chunk index against the change: the build's launcher with the index fetched
by need (files/<sha256>.ctop, then the groups of files/<sha256>.chunks its old copy lacks)
against zsync and casync, side by side in one run, all from nginx on 127.0.0.1 through
bench/delay_proxy.py (bytes and requests from nginx's log).

Cases:
  synthetic  64 MiB from a fixed seed (bench/delta_bench.py's): 50 scattered 4 KiB edits,
             1 MiB inserted in the middle, 64 KiB removed
  insert     bench/real_delta_bench.py's "insert" pair (a glibc tar, a file put in front)
  source     bench/real_delta_bench.py's "source" pair (glibc tars a Debian revision apart)

Each case at two links: the issue's 40 ms round trip at 100 Mbit/s, where the launcher's cost
model keeps the whole index unless the index is larger than what the link moves in a round trip,
and a slow line, 40 ms at --slow-mbit (default 8), whose rate the launcher knows from
launcher.cfg's maxrate= (a run's rate limit), where fetching by need saves time too. For ours,
the index's bytes (.ctop, .chunks and .zindex), the whole delta's bytes, requests and seconds;
zsync's control file and casync's index the same way.

    bench/index_bench.py [BUILD_DIR] [--only synthetic,insert,source] [--cache DIR]
        [--slow-mbit 8]

BUILD_DIR defaults to build/native; the real pairs' data is fetched as
bench/real_delta_bench.py does (apt-get download, kept in the cache). Not a test.
"""

import argparse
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

import real_delta_bench as real  # noqa: E402
from delay_proxy import DelayProxy  # noqa: E402
from file_digest import sha256_file  # noqa: E402
from nginx_fixture import NginxServer  # noqa: E402

MiB = 1 << 20
KiB = 1 << 10
CASES = ("synthetic", "insert", "source")
INDEX_ENDINGS = (".ctop", ".chunks", ".zindex")


def synthetic(cache, notes):
    old_path = os.path.join(cache, "index-bench-old.bin")
    new_path = os.path.join(cache, "index-bench-new.bin")
    if not (os.path.exists(old_path) and os.path.exists(new_path)):
        r = random.Random(1)
        old = b"".join(r.randbytes(MiB) for _ in range(64))
        r = random.Random(2)
        edited = bytearray(old)
        for _ in range(50):
            at = r.randrange(0, len(edited) - 4 * KiB)
            edited[at:at + 4 * KiB] = r.randbytes(4 * KiB)
        mid = len(edited) // 2
        edited[mid:mid] = r.randbytes(MiB)
        cut = len(edited) // 4
        del edited[cut:cut + 64 * KiB]
        real.write(old_path, old)
        real.write(new_path, bytes(edited))
    notes.append("64 MiB of random bytes: 50 edits of 4 KiB, 1 MiB inserted, 64 KiB removed")
    return old_path, new_path, "big.bin"


def split(lines):
    """(all bytes, requests, index bytes, index requests) of nginx's answers."""
    index = [sent for _, sent, _, path in lines if path.endswith(INDEX_ENDINGS)
             or path.endswith((".zsync", ".caibx"))]
    return sum(sent for _, sent, _, _ in lines), len(lines), sum(index), len(index)


def run_ours(build, base, work, case, name, old, digest, maxrate):
    game = os.path.join(work, "game")
    shutil.rmtree(game, ignore_errors=True)
    os.makedirs(os.path.join(game, "data"))
    shutil.copyfile(old, os.path.join(game, "data", name))
    shutil.copy2(os.path.join(build, "vorand-launcher"), game)
    with open(os.path.join(game, "launcher.cfg"), "w") as f:
        f.write("url=%s/none\npatch=%s/%s/store\n" % (base, base, case))
        if maxrate:
            f.write("maxrate=%d\n" % maxrate)
    seconds = real.timed([os.path.join(game, "vorand-launcher"), "--update-only"], cwd=game,
                         timeout=900)
    if sha256_file(os.path.join(game, "data", name)) != digest:
        sys.exit("%s: the launcher's copy differs from the new file" % case)
    with open(os.path.join(game, "launcher.log"), encoding="utf-8", errors="replace") as f:
        how = [line[9:].strip() for line in f if "data/" + name in line
               and "updated " not in line]
    shutil.rmtree(game, ignore_errors=True)
    return seconds, "; ".join(how)


def kb(n):
    return "%.1f KB" % (n / 1e3)


def bench_case(build, work, case, make, slow_mbit):
    notes = []
    old, new, name = make(notes)
    digest = sha256_file(new)
    print("\n%s: old %s (%.1f MB), new %s (%.1f MB)" % (case, old, os.path.getsize(old) / 1e6,
                                                       new, os.path.getsize(new) / 1e6))
    for note in notes:
        print("  " + note)
    real.prepare(build, work, case, new, name)
    files = os.path.join(work, "www", case, "store", "files")
    sizes = {e: os.path.getsize(os.path.join(files, digest + e))
             for e in INDEX_ENDINGS if os.path.exists(os.path.join(files, digest + e))}
    print("  store: " + ", ".join("%s %s" % (e, kb(s)) for e, s in sizes.items()))
    rows = []
    for mbit in (100.0, slow_mbit):
        rate = mbit * 1e6 / 8
        maxrate = int(rate / 1024) if mbit != 100.0 else 0
        with NginxServer(os.path.join(work, "www"), access_log=True) as nginx, \
                DelayProxy("127.0.0.1", nginx.port, delay=0.020, rate=rate) as proxy:
            nginx.access_lines()
            link = "40 ms, %g Mbit/s" % mbit
            seconds, how = run_ours(build, proxy.url, work, case, name, old, digest, maxrate)
            rows.append((link, "ours" + (" (maxrate=%d)" % maxrate if maxrate else ""),
                         split(nginx.access_lines()), seconds, how))
            seconds = real.run_zsync(proxy.url, work, case, name, old, digest)
            rows.append((link, "zsync -i OLD", split(nginx.access_lines()), seconds, ""))
            seconds = real.run_casync(proxy.url, work, case, old, digest)
            rows.append((link, "casync --seed=OLD", split(nginx.access_lines()), seconds, ""))
    shutil.rmtree(os.path.join(work, "www", case), ignore_errors=True)
    shutil.rmtree(os.path.join(work, "src", case), ignore_errors=True)
    print("  %-18s %-22s %12s %9s %14s %9s" % ("link", "", "bytes", "requests", "index bytes",
                                               "seconds"))
    for link, label, (sent, requests, index, _), seconds, how in rows:
        print("  %-18s %-22s %12s %9d %14s %9.2f" % (link, label, kb(sent), requests, kb(index),
                                                     seconds))
        if how:
            print("      " + how)
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", nargs="?", default=os.path.join(SOURCE, "build", "native"))
    parser.add_argument("--only", default=",".join(CASES))
    parser.add_argument("--cache")
    parser.add_argument("--slow-mbit", type=float, default=8.0)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    cache = os.path.abspath(args.cache or os.environ.get("VORAND_BENCH_CACHE")
                            or os.path.join(build, "bench-cache"))
    os.makedirs(cache, exist_ok=True)
    makers = {"synthetic": lambda notes: synthetic(cache, notes),
              "insert": lambda notes: real.pair_insert(cache, notes),
              "source": lambda notes: real.pair_source(cache, notes)}
    chosen = [c for c in args.only.split(",") if c]
    for case in chosen:
        if case not in CASES:
            sys.exit("unknown case %r (of %s)" % (case, ", ".join(CASES)))
    real.ensure_tools()
    began = time.monotonic()
    work = tempfile.mkdtemp(prefix="index-bench-", dir=os.environ.get("VORAND_BENCH_DIR", build))
    results = {}
    try:
        print("cores: %d; build %s" % (os.cpu_count(), build))
        for case in chosen:
            results[case] = bench_case(build, work, case, makers[case], args.slow_mbit)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("\n| case | link | ours: index, all | zsync: control file, all | casync: index, all |")
    print("|---|---|---|---|---|")
    for case, rows in results.items():
        for at in range(0, len(rows), 3):
            cells = ["%s, %s in %d, %.2f s" % (kb(r[2][2]), kb(r[2][0]), r[2][1], r[3])
                     for r in rows[at:at + 3]]
            print("| %s | %s | %s |" % (case, rows[at][0], " | ".join(cells)))
    print("\nthe bench took %.0f s" % (time.monotonic() - began))


if __name__ == "__main__":
    main()
