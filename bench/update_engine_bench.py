#!/usr/bin/env python3
"""The update engine's benchmarks beside their anchors, measured in the same run.

    bench/update_engine_bench.py BUILD_DIR WORK_DIR [--scale S]

BUILD_DIR is a native build with the bench programs; WORK_DIR receives the
generated files (about 3.5 GB at scale 1). Prints:

  - the run's check of 100,000 listed files, all cached, against the bare
    attribute queries of the same files (aim: at most 1.2 times);
  - the run's repair check of 2 GiB in 2,000 files, hashed on several threads,
    against `openssl dgst -sha256` over the same files (aim: at least
    0.7 x min(cores, 8) times openssl's speed; the core count is printed);
  - a far-away server: 500 files of 4 KiB and 50 of 1 MiB from nginx behind a
    proxy that delays each direction by 20 ms, the run's downloads with the
    default connections against `curl --parallel --parallel-max 8 -K` and
    `aria2c -j 8` on the same addresses (aim: no slower than the faster);
  - downloading 10,000 files of 4 KiB, and one of 1 GiB, from nginx (the run's
    downloads, default connections) against curl fetching the same addresses
    in one process over one connection (aim: 0.95 or better);
  - the peak memory of whole headless update runs with a list of 460,000 entries (62 MiB): the
    native launcher, and with --win32 BUILD the 32-bit Windows program under Wine (its peak
    resident size read from /proc of the Wine process that runs it). Aim: above the run without a
    list, at most the list's bytes (--entries from 10,000 to 460,000).

    bench/update_engine_bench.py BUILD_DIR WORK_DIR --only memory [--win32 BUILD] [--entries N]
    bench/update_engine_bench.py BUILD_DIR WORK_DIR --only check|repair|latency|download

Ratios above 1 mean "faster than the anchor" for the repair and downloads. The anchors
(curl, aria2c, openssl) are installed with apt when they are missing.
"""

import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "servers"))
sys.path.insert(0, HERE)

from nginx_fixture import NginxServer  # noqa: E402
from delay_proxy import DelayProxy  # noqa: E402

ANCHORS = {"curl": "curl", "aria2c": "aria2", "openssl": "openssl"}


def install_anchors():
    missing = [package for tool, package in ANCHORS.items() if not shutil.which(tool)]
    if missing:
        subprocess.run(["apt-get", "install", "-y", "-q", *missing], check=True,
                       stdout=subprocess.DEVNULL)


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

    def ours(*threads):
        runs = [run_bench(build, "repair", folder, *threads).split() for _ in range(2)]
        return min(float(seconds) for seconds, _ in runs), int(runs[0][1])

    parallel, threads = ours()
    serial, _ = ours("1")
    theirs = min(timed(["openssl", "dgst", "-sha256", *paths]) for _ in range(2))
    cores = os.cpu_count()
    aim = 0.7 * min(cores, 8)
    print("repair check of %d files (%.2f GiB), %d cores: %.2f s on %d threads, %.2f s on one; "
          "openssl dgst: %.2f s; ratio %.2f (aim >= %.1f), one thread %.2f"
          % (count, count * size / 2**30, cores, parallel, threads, serial, theirs,
             theirs / parallel, aim, theirs / serial))


def bench_latency(build, work, delay=0.020):
    """Small and large files from nginx behind a proxy that delays each direction."""
    store = os.path.join(work, "latency-store")
    source = os.path.join(work, "latency-source")
    listed = write_files(source, 500, 4096, "s") + write_files(source, 50, 1 << 20, "m")
    os.makedirs(os.path.join(store, "files"), exist_ok=True)
    for path, _, digest in listed:
        target = os.path.join(store, "files", digest)
        if not os.path.exists(target):
            os.link(os.path.join(source, path), target)
    total = sum(size for _, size, _ in listed)
    with NginxServer(store) as nginx, \
            DelayProxy("127.0.0.1", int(nginx.url.rsplit(":", 1)[1]), delay) as proxy:
        results = []
        ours_dir = os.path.join(work, "latency-ours")
        for connections in (6, 8):  # the default, and as many as the anchors use
            shutil.rmtree(ours_dir, ignore_errors=True)
            write_list(ours_dir, listed)
            results.append(("ours, connections=%d" % connections,
                            float(run_bench(build, "download", proxy.url, ours_dir,
                                            str(connections)).split()[0])))
        anchor_dir = os.path.join(work, "latency-anchor")
        curl_config = os.path.join(work, "latency-curl.cfg")
        aria_input = os.path.join(work, "latency-aria2.txt")
        with open(curl_config, "w") as curl, open(aria_input, "w") as aria:
            for index, (_, _, digest) in enumerate(listed):
                url = "%s/files/%s" % (proxy.url, digest)
                curl.write('url = "%s"\noutput = "%s/%d"\n' % (url, anchor_dir, index))
                aria.write("%s\n  out=%d\n" % (url, index))
        for name, command in (
                ("curl --parallel --parallel-max 8 -K",
                 ["curl", "-s", "--no-progress-meter", "--parallel", "--parallel-max", "8", "-K",
                  curl_config]),
                ("aria2c -j 8",
                 ["aria2c", "-q", "-j", "8", "-i", aria_input, "-d", anchor_dir,
                  "--allow-overwrite=true", "--auto-file-renaming=false",
                  "--file-allocation=none", "--summary-interval=0"])):
            shutil.rmtree(anchor_dir, ignore_errors=True)
            os.makedirs(anchor_dir)
            results.append((name, timed(command)))
        shutil.rmtree(ours_dir, ignore_errors=True)
        shutil.rmtree(anchor_dir, ignore_errors=True)
    print("far-away server (%d ms each way): 500 files of 4 KiB and 50 of 1 MiB (%.1f MiB)"
          % (delay * 1000, total / 2**20))
    fastest_anchor = min(seconds for name, seconds in results[2:])
    for name, seconds in results:
        print("  %-38s %6.2f s" % (name, seconds))
    print("  ratio to the faster anchor: %.2f with the default connections, %.2f with 8 "
          "(aim >= 1.00)" % (fastest_anchor / results[0][1], fastest_anchor / results[1][1]))


def bench_download(build, work, count, size, label):
    store = os.path.join(work, "store")
    source = os.path.join(work, "source-" + label)
    listed = write_files(source, count, size, label)
    os.makedirs(os.path.join(store, "files"), exist_ok=True)
    for path, _, digest in listed:
        target = os.path.join(store, "files", digest)
        if not os.path.exists(target):
            os.link(os.path.join(source, path), target)
    rounds = 3 if count == 1 else 1
    with NginxServer(store) as nginx:
        ours_dir = os.path.join(work, "ours-" + label)
        curl_dir = os.path.join(work, "curl-" + label)
        config = os.path.join(work, "curl-%s.cfg" % label)
        with open(config, "w") as out:
            for index, (_, _, digest) in enumerate(listed):
                out.write('url = "%s/files/%s"\noutput = "%s/%d"\n' % (nginx.url, digest, curl_dir, index))
        # One file is fetched as curl -o does it; many over curl's one connection.
        anchor = ["curl", "-s", "-K", config]
        anchor_name = "curl, one process"
        if count == 1:
            anchor = ["curl", "-s", "-o", os.path.join(curl_dir, "0"),
                      "%s/files/%s" % (nginx.url, listed[0][2])]
            anchor_name = "curl -o"
        ours, theirs = [], []
        for _ in range(rounds):
            shutil.rmtree(ours_dir, ignore_errors=True)
            write_list(ours_dir, listed)
            ours.append(float(run_bench(build, "download", nginx.url, ours_dir).split()[0]))
            shutil.rmtree(curl_dir, ignore_errors=True)
            os.makedirs(curl_dir)
            theirs.append(timed(anchor))
        shutil.rmtree(ours_dir, ignore_errors=True)
        shutil.rmtree(curl_dir, ignore_errors=True)
    ours, theirs = min(ours), min(theirs)
    print("download of %d files of %s, %d connections: %.2f s; %s: %.2f s; ratio %.2f (aim >= 0.95)"
          % (count, label_size(size), 6, ours, anchor_name, theirs, theirs / ours))


def label_size(size):
    return "%d KiB" % (size >> 10) if size < (1 << 20) else "%d MiB" % (size >> 20)


def make_empty_game(folder, count):
    """count empty files whose list lines are about 141 bytes each (460,000 of them: 62 MiB)."""
    marker = os.path.join(folder, ".complete-%d" % count)
    if os.path.exists(marker):
        return
    shutil.rmtree(folder, ignore_errors=True)
    for i in range(count):
        zone = os.path.join(folder, "data", "zone%03d" % (i // 1000), "texture")
        if i % 1000 == 0:
            os.makedirs(zone)
        open(os.path.join(zone, "t%07d_diffuse_a.dds" % i), "wb").close()
    open(marker, "wb").close()


def proc_status_kib(pid, field):
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def wine_processes_of(prefix, name):
    """The pids of the Wine processes of this prefix whose command line names the program."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                cmdline = f.read()
            program = os.path.basename(cmdline.split(b"\0")[0]).lower()
            if name.encode() not in cmdline or program.startswith(b"wine"):
                continue
            with open("/proc/%s/environ" % entry, "rb") as f:
                if ("WINEPREFIX=" + prefix).encode() not in f.read().split(b"\0"):
                    continue
        except OSError:
            continue
        found.append(int(entry))
    return found


def run_headless(launcher, game, env, prefix):
    """(exit code, peak resident KiB) of one headless run of the launcher in game."""
    command = [launcher, "--update-only"]
    if prefix:
        command = ["wine", launcher, "--update-only"]
    process = subprocess.Popen(command, cwd=game, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    if not prefix:
        _, status, usage = os.wait4(process.pid, 0)
        process.returncode = os.waitstatus_to_exitcode(status)
        return process.returncode, usage.ru_maxrss
    peak = 0
    while process.poll() is None:
        for pid in wine_processes_of(prefix, os.path.basename(launcher)):
            peak = max(peak, proc_status_kib(pid, "VmHWM") or 0)
        time.sleep(0.02)
    return process.returncode, peak


def bench_list_memory(build, work, count, win32_build, skip_native=False):
    game_source = os.path.join(work, "list-game")
    make_empty_game(game_source, count)
    programs = [] if skip_native else [("native", os.path.join(build, "vorand-launcher"), None)]
    if win32_build:
        programs.append(("win32 under Wine", os.path.join(win32_build, "VorandLauncher.exe"),
                         os.environ.get("WINEPREFIX", os.path.join(tempfile.gettempdir(), "wine-bench"))))
    for label, program, prefix in programs:
        # Each build signs with its own development key.
        key = os.path.join(os.path.dirname(program), "dev-manifest.key")
        with open(key, "rb") as key_file:
            store = os.path.join(work, "list-store-%d-%s" % (
                count, hashlib.sha256(key_file.read()).hexdigest()[:12]))
        if not os.path.exists(os.path.join(store, "manifest.signed")):
            subprocess.run([os.path.join(build, "tools", "vorand-publish"), "pack", "--game", game_source,
                            "--store", store, "--key", key, "--build", "memory"],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        list_bytes = os.path.getsize(os.path.join(store, "manifest.signed"))
        print("list of %d entries: %.1f MiB" % (count, list_bytes / 2**20))
        with NginxServer(store) as nginx:
            env = dict(os.environ)
            if prefix:
                env.update(WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
                if not os.path.exists(os.path.join(prefix, "system.reg")):
                    subprocess.run(["wineboot", "-i"], env=env, check=True, capture_output=True)
                    subprocess.run(["wineserver", "-w"], env=env, check=True)
            game = os.path.join(work, "list-run-" + ("wine" if prefix else "native"))
            shutil.rmtree(game, ignore_errors=True)
            shutil.copytree(game_source, game)
            target = os.path.join(game, os.path.basename(program))
            shutil.copy2(program, target)
            cfg_path = os.path.join(game, "launcher.cfg")
            with open(cfg_path, "w") as cfg:  # a file server without a list: the fixed cost
                cfg.write("url=%s\npatch=%s/none\n" % (nginx.url, nginx.url))
            _, alone = run_headless(target, game, env, prefix)
            print("%s, a run without a list: peak %.0f MiB" % (label, alone / 1024))
            with open(cfg_path, "w") as cfg:
                cfg.write("url=%s\npatch=%s\n" % (nginx.url, nginx.url))
            for run in ("first run (no cache)", "second run (all cached)"):
                began = time.monotonic()
                code, peak = run_headless(target, game, env, prefix)
                if code != 0:
                    with open(os.path.join(game, "launcher.log"), errors="replace") as log:
                        print("".join(log.readlines()[-4:]), end="")
                print("%s, %s: peak %.0f MiB = %.2f x the list, %.2f x above the run without "
                      "a list (exit %d, %.0f s; aim <= 1)"
                      % (label, run, peak / 1024, peak * 1024 / list_bytes,
                         (peak - alone) * 1024 / list_bytes, code, time.monotonic() - began))
            shutil.rmtree(game, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("work")
    parser.add_argument("--scale", type=float, default=1.0)
    parser.add_argument("--only", choices=("memory", "check", "repair", "latency", "download"),
                        help="run only one bench")
    parser.add_argument("--win32", help="a win32 build whose program is measured under Wine too")
    parser.add_argument("--skip-native", action="store_true", help="memory bench: only under Wine")
    parser.add_argument("--entries", type=int, default=460000, help="entries of the memory bench's list")
    args = parser.parse_args()
    scale = args.scale
    os.makedirs(args.work, exist_ok=True)
    if args.only == "memory":
        bench_list_memory(args.build, args.work, args.entries, args.win32, args.skip_native)
        return
    install_anchors()
    wanted = lambda name: args.only in (None, name)
    if wanted("check"):
        print(run_bench(args.build, "check", os.path.join(args.work, "check"), str(int(100000 * scale))))
    if wanted("repair"):
        bench_repair(args.build, args.work, max(1, int(2000 * scale)), 1 << 20)
    if wanted("latency"):
        bench_latency(args.build, args.work)
    if wanted("download"):
        bench_download(args.build, args.work, max(1, int(10000 * scale)), 4096, "small")
        bench_download(args.build, args.work, 1, max(1 << 20, int((1 << 30) * scale)) >> 20 << 20,
                       "large")
    if args.only is None:
        bench_list_memory(args.build, args.work, int(args.entries * scale), args.win32)
        print(run_bench(args.build, "cacheload", os.path.join(args.work, "cacheload")))


if __name__ == "__main__":
    main()
