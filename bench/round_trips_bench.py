#!/usr/bin/env python3
"""Round trips of an update run whose only change is a small delta of one file, against
zsync in the same run: the build's launcher (`--update-only`), optionally the launcher of
the commit before this work (--previous), and `zsync -i OLD`, all through
bench/delay_proxy.py to nginx on 127.0.0.1.

The game: a 16 MiB data file (random bytes) and 40 small files; the new build changes 3
scattered 4 KiB pieces of the data file, nothing else. For each tool: requests (nginx's
log), connections (accepted by the proxy), the time at a round trip of --delay x 2 and at
no delay, and from these the round trips waited in series, (time at the delay - time
without) / round trip. The launcher's run also logs its own count ("round trips: ..."),
shown as it is. Ours includes the website's status, asked for at once with the list;
zsync has no list and no status: its floor is the control file, then the ranges.

    bench/round_trips_bench.py [BUILD_DIR] [--delay 0.020] [--runs 3] [--previous]

BUILD_DIR defaults to build/native. --previous builds the launcher of commit 290f17a once
into BUILD_DIR/bench-cache (a minute or two). zsync is installed with apt-get when missing. Not a test.
"""

import argparse
import io
import os
import random
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE, "tests", "servers"))
sys.path.insert(0, os.path.join(SOURCE, "bench"))

from nginx_fixture import NginxServer  # noqa: E402
from delay_proxy import DelayProxy  # noqa: E402
from file_digest import sha256_file  # noqa: E402
from real_delta_bench import build_setting  # noqa: E402

PREVIOUS_COMMIT = "290f17a"
DATA_SIZE = 16 << 20
EDITS = (3 << 20, 9 << 20, 14 << 20)
EDIT_SIZE = 4096


def run(cmd, **kw):
    done = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, **kw)
    if done.returncode != 0:
        sys.exit("%s failed (%d): %s" % (" ".join(cmd[:3]), done.returncode,
                                         done.stderr.decode(errors="replace")[-1500:]))


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def previous_launcher(build):
    """vorand-launcher of PREVIOUS_COMMIT, built once (3 jobs) into BUILD_DIR/bench-cache."""
    build_type = build_setting(build, "CMAKE_BUILD_TYPE") or "RelWithDebInfo"
    cache = os.path.join(build, "bench-cache")
    kept = os.path.join(cache, "launcher-%s-%s" % (PREVIOUS_COMMIT, build_type))
    if os.path.exists(kept):
        return kept
    root = os.path.join(cache, "trips-launcher-build")
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(os.path.join(root, "build"))
    archive = subprocess.run(["git", "-C", SOURCE, "archive", "--format=tar", PREVIOUS_COMMIT],
                             check=True, stdout=subprocess.PIPE).stdout
    with tarfile.open(fileobj=io.BytesIO(archive)) as tar:
        tar.extractall(os.path.join(root, "src"))
    shutil.copy2(os.path.join(build, "dev-manifest.key"), os.path.join(root, "build"))
    run(["cmake", "-S", os.path.join(root, "src"), "-B", os.path.join(root, "build"),
         "-DCMAKE_BUILD_TYPE=" + build_type, "-DBUILD_TESTING=OFF"])
    run(["cmake", "--build", os.path.join(root, "build"), "-j3", "--target", "vorand-launcher"])
    shutil.copyfile(os.path.join(root, "build", "vorand-launcher"), kept + ".tmp")
    os.chmod(kept + ".tmp", 0o755)
    os.replace(kept + ".tmp", kept)
    shutil.rmtree(root, ignore_errors=True)
    return kept


def make_game(work):
    """The old and new game folders' files (the new one packed), and the new data file."""
    rng = random.Random(28)
    data = bytearray(rng.randbytes(DATA_SIZE))
    small = {"cfg/file%02d.txt" % i: rng.randbytes(2000 + 97 * i) for i in range(40)}
    old = os.path.join(work, "old")
    new = os.path.join(work, "new")
    for name, body in small.items():
        write(os.path.join(old, name), body)
        write(os.path.join(new, name), body)
    write(os.path.join(old, "data", "world.dat"), bytes(data))
    for at in EDITS:
        data[at:at + EDIT_SIZE] = rng.randbytes(EDIT_SIZE)
    write(os.path.join(new, "data", "world.dat"), bytes(data))
    return old, new


def prepare(build, work, new):
    www = os.path.join(work, "www")
    run([os.path.join(build, "tools", "vorand-publish"), "pack", "--game", new,
         "--store", os.path.join(www, "store"),
         "--key", os.path.join(build, "dev-manifest.key"), "--build", "2"])
    zdir = os.path.join(www, "zsync")
    os.makedirs(zdir)
    shutil.copyfile(os.path.join(new, "data", "world.dat"), os.path.join(zdir, "world.dat"))
    run(["zsyncmake", "-u", "world.dat", "-o", "world.dat.zsync", "world.dat"], cwd=zdir)
    return www


def run_launcher(launcher, base, work, old, digest):
    game = os.path.join(work, "game")
    shutil.rmtree(game, ignore_errors=True)
    shutil.copytree(old, game)
    shutil.copy2(launcher, os.path.join(game, "vorand-launcher"))
    with open(os.path.join(game, "launcher.cfg"), "w") as f:
        f.write("url=%s/site\npatch=%s/store\n" % (base, base))
    began = time.monotonic()
    run([os.path.join(game, "vorand-launcher"), "--update-only"], cwd=game, timeout=300)
    seconds = time.monotonic() - began
    if sha256_file(os.path.join(game, "data", "world.dat")) != digest:
        sys.exit("the launcher's copy differs from the new file")
    with open(os.path.join(game, "launcher.log"), encoding="utf-8", errors="replace") as f:
        lines = [line[9:].strip() for line in f]
    told = [line for line in lines if line.startswith("round trips: ")]
    return seconds, told[-1] if told else "(no round trips line)"


def run_zsync(base, work, old, digest):
    out = os.path.join(work, "zsync-out")
    if os.path.exists(out):
        os.remove(out)
    began = time.monotonic()
    run(["zsync", "-q", "-i", os.path.join(old, "data", "world.dat"), "-o", out,
         base + "/zsync/world.dat.zsync"], cwd=work, timeout=300)
    seconds = time.monotonic() - began
    if sha256_file(out) != digest:
        sys.exit("zsync's copy differs from the new file")
    return seconds, ""


def measure(nginx, delay, runs, once):
    """Best time of the runs through a proxy of the given delay, with the requests and
    connections of the last run."""
    best = None
    for _ in range(runs):
        with DelayProxy("127.0.0.1", nginx.port, delay=delay) as proxy:
            nginx.access_lines()
            seconds, told = once(proxy.url)
            requests = len(nginx.access_lines())
            row = (seconds, requests, proxy.connections, told)
        best = row if best is None or row[0] < best[0] else best
    return best


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.path.join(SOURCE, "build", "native"))
    parser.add_argument("--delay", type=float, default=0.020, help="seconds each way")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--previous", action="store_true",
                        help="also the launcher of commit %s" % PREVIOUS_COMMIT)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    if not shutil.which("zsyncmake"):
        run(["apt-get", "install", "-y", "-q", "zsync"],
            env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
    tools = [("ours", os.path.join(build, "vorand-launcher"))]
    if args.previous:
        tools.append(("previous (%s)" % PREVIOUS_COMMIT, previous_launcher(build)))
    work = tempfile.mkdtemp(prefix="vorand-trips-",
                            dir=os.environ.get("VORAND_BENCH_DIR") or build)
    try:
        old, new = make_game(work)
        digest = sha256_file(os.path.join(new, "data", "world.dat"))
        www = prepare(build, work, new)
        round_trip = 2 * args.delay
        api = {"/site/api/launcher": '{"site":"https://example.invalid/"}'}
        rows = []
        with NginxServer(www, access_log=True, api=api) as nginx:
            for name, launcher in tools:
                def once(base, launcher=launcher):
                    return run_launcher(launcher, base, work, old, digest)
                rows.append((name, measure(nginx, args.delay, args.runs, once),
                             measure(nginx, 0, args.runs, once)))
            def zsync(base):
                return run_zsync(base, work, old, digest)
            rows.append(("zsync -i OLD", measure(nginx, args.delay, args.runs, zsync),
                         measure(nginx, 0, args.runs, zsync)))
        cores = len(os.sched_getaffinity(0))
        print("cores: %d; round trip %.0f ms; best of %d; one 16 MiB file with 3 edits of "
              "4 KiB among 41 files" % (cores, round_trip * 1000, args.runs))
        print("\n| tool | requests | connections | time at %.0f ms | time at 0 ms | round trips "
              "in series |" % (round_trip * 1000))
        print("|---|---|---|---|---|---|")
        for name, far, near in rows:
            print("| %s | %d | %d | %.3f s | %.3f s | %.1f |" % (
                name, far[1], far[2], far[0], near[0], (far[0] - near[0]) / round_trip))
        for name, far, _ in rows:
            if far[3]:
                print("%s logs: %s" % (name, far[3]))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
