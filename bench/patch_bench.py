#!/usr/bin/env python3
"""Patches from the last build on real pairs, side by side in one run: the build's launcher
(old copy of the last build, store packed by the build's `vorand-publish pack` over the store
of the old build, so that it holds the patch) against `rsync -z` from a local rsync daemon,
zsync and casync.

Pairs (old -> new); the first three are those of bench/real_delta_bench.py:

  source   glibc-2.36.tar of glibc-source 2.36-9+deb12u14 -> 2.36-9+deb12u15
  game     pak6-patch.pk3 rebuilt from openarena-085-data, 4 members of openarena-088-data
           replaced, one added, one removed
  binary   vorand-launcher of --old-commit (default 8895014) -> of --new-commit (default
           290f17a), both built in one folder
  jdk      lib/modules, the JDK module image, of openjdk-17-jre-headless 17.0.19+10-1~deb12u2
           -> 17.0.21.1+2-1~deb12u1

For each pair: ours is an `--update-only` run with the old file in the game folder (not in the
digest cache: it is hashed as it is read); rsync is `rsync -z --stats` of rsync://127.0.0.1
(a daemon of this run) onto a copy of the old file, bytes from its "Total bytes sent" and
"received"; zsync is `zsync -i OLD`; casync is `casync extract --seed=OLD`. Ours, rsync and
zsync go through bench/delay_proxy.py at a 40 ms round trip and 100 Mbit/s and are timed
there, best of --runs; casync runs on loopback (bytes only). Ours' bytes are every byte nginx
sent for the run (the list, the patch, anything else); "ours, chunk delta" is the same run
against the same two builds packed with --no-patches. The pack of the new build (patch
included) is timed too. Aim: fewer bytes than rsync -z on every pair.

    bench/patch_bench.py [BUILD_DIR] [--only source,game,binary,jdk] [--cache DIR] [--runs 2]

The data is fetched with `apt-get download` into the cache (BUILD_DIR/bench-cache or
$VORAND_BENCH_CACHE), like bench/real_delta_bench.py. rsync, zsync, casync and curl are
installed with apt-get when missing. Not a test.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE, "bench"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "servers"))

import real_delta_bench as real  # noqa: E402
from delay_proxy import DelayProxy  # noqa: E402
from file_digest import sha256_file  # noqa: E402
from local_ports import free_port, listening, stop_process  # noqa: E402
from nginx_fixture import NginxServer  # noqa: E402

JDK = ("openjdk-17-jre-headless", "17.0.19+10-1~deb12u2", "17.0.21.1+2-1~deb12u1")
JDK_MODULES = "usr/lib/jvm/java-17-openjdk-amd64/lib/modules"
PAIRS = ("source", "game", "binary", "jdk")


def jdk_modules(cache, version, notes):
    name = "%s_%s_amd64.deb" % (JDK[0], version.replace(":", "%3a"))
    path = os.path.join(cache, name)
    if not os.path.exists(path):
        real.run(["apt-get", "download", "-q", "%s=%s" % (JDK[0], version)], cwd=cache)
    notes.append("from %s (sha256 %s)" % (name, sha256_file(path)))
    return real.cached(cache, "jdk-modules-%s" % version,
                       lambda: real.deb_member(path, JDK_MODULES))


def pair_jdk(cache, notes):
    return jdk_modules(cache, JDK[1], notes), jdk_modules(cache, JDK[2], notes), "modules"


def ensure_tools():
    real.ensure_tools()
    if not shutil.which("rsync"):
        real.run(["apt-get", "install", "-y", "-q", "rsync"],
                 env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))


def publish(build, source, store, label, *options):
    return real.timed([os.path.join(build, "tools", "vorand-publish"), "pack", "--game", source,
                       "--store", store, "--key", os.path.join(build, "dev-manifest.key"),
                       "--build", label] + list(options))


def listed_patch(store, name):
    with open(os.path.join(store, "manifest.signed"), encoding="utf-8") as f:
        body = f.read().split("\n", 1)[1]
    for entry in json.loads(body)["files"]:
        if entry["path"] == "data/" + name:
            return entry.get("patches", []), entry.get("compressed", 0)
    return [], 0


def prepare(build, work, pair, old, new, name):
    """The store (old build, then the new one over it), the zsync and casync files, the rsync
    module: (pack seconds of the new build, the listed patches, compressed size)."""
    root = os.path.join(work, "www", pair)
    source = os.path.join(work, "src", pair)
    store = os.path.join(root, "store")
    os.makedirs(os.path.join(source, "data"), exist_ok=True)
    # The same two builds without patches, for our chunk delta.
    plain = os.path.join(work, "www", pair + "-delta", "store")
    shutil.copyfile(old, os.path.join(source, "data", name))
    publish(build, source, store, "1")
    publish(build, source, plain, "1", "--no-patches")
    shutil.copyfile(new, os.path.join(source, "data", name))
    pack = publish(build, source, store, "2")
    publish(build, source, plain, "2", "--no-patches")
    zdir = os.path.join(root, "zsync")
    os.makedirs(zdir)
    os.link(os.path.join(source, "data", name), os.path.join(zdir, name))
    real.run(["zsyncmake", "-u", name, "-o", name + ".zsync", name], cwd=zdir)
    cdir = os.path.join(root, "casync")
    os.makedirs(cdir)
    real.run(["casync", "make", "--store=" + os.path.join(cdir, "store.castr"),
              os.path.join(cdir, "new.caibx"), os.path.join(zdir, name)])
    return (pack,) + listed_patch(store, name)


class RsyncDaemon:
    """rsync --daemon on 127.0.0.1 serving work/www as the module "www"."""

    def __init__(self, work):
        self.work = work

    def __enter__(self):
        self.port = free_port()
        conf = os.path.join(self.work, "rsyncd.conf")
        with open(conf, "w") as f:
            f.write("address = 127.0.0.1\nport = %d\nuse chroot = false\npid file = %s\n"
                    "uid = 0\ngid = 0\n[www]\npath = %s\nread only = true\n"
                    % (self.port, os.path.join(self.work, "rsyncd.pid"),
                       os.path.join(self.work, "www")))
        self.process = subprocess.Popen(["rsync", "--daemon", "--no-detach", "--config=" + conf],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not listening(self.port, self.process, 10):
            sys.exit("rsync --daemon did not start")
        return self

    def __exit__(self, *exc):
        stop_process(self.process, 5)


def run_rsync(port, work, pair, name, old, digest):
    """(bytes, seconds) of rsync -z onto a copy of the old file."""
    out = os.path.join(work, "rsync-out")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    shutil.copyfile(old, os.path.join(out, name))
    os.utime(os.path.join(out, name), (1000000000, 1000000000))
    began = time.monotonic()
    done = subprocess.run(["rsync", "-z", "--stats", "rsync://127.0.0.1:%d/www/%s/zsync/%s"
                           % (port, pair, name), os.path.join(out, name)],
                          capture_output=True, text=True, timeout=900)
    seconds = time.monotonic() - began
    if done.returncode != 0:
        sys.exit("rsync failed: " + done.stderr[-1500:])
    if sha256_file(os.path.join(out, name)) != digest:
        sys.exit("%s: rsync's copy differs from the new file" % pair)
    sent = int(re.search(r"Total bytes sent: ([\d,]+)", done.stdout).group(1).replace(",", ""))
    received = int(re.search(r"Total bytes received: ([\d,]+)",
                             done.stdout).group(1).replace(",", ""))
    shutil.rmtree(out, ignore_errors=True)
    return sent + received, seconds


def bench_pair(build, work, pair, make, delay, rate, runs):
    began = time.monotonic()
    notes = []
    old, new, name = make(notes)
    digest = sha256_file(new)
    print("\n%s: old %s (%s)\n  new %s (%s)" % (pair, old, real.mb(os.path.getsize(old)), new,
                                               real.mb(os.path.getsize(new))))
    for note in notes:
        print("  " + note)
    pack, patches, compressed = prepare(build, work, pair, old, new, name)
    rows = {}
    with NginxServer(os.path.join(work, "www"), access_log=True) as nginx, \
            RsyncDaemon(work) as daemon, \
            DelayProxy("127.0.0.1", nginx.port, delay=delay, rate=rate) as proxy, \
            DelayProxy("127.0.0.1", daemon.port, delay=delay, rate=rate) as rsync_proxy:
        nginx.access_lines()
        for _ in range(runs):
            seconds, how = real.run_ours(build, proxy.url, work, pair, name, old, digest)
            rows["ours"] = real.best(rows.get("ours"), real.traffic(nginx) + (seconds,))
            seconds, delta_how = real.run_ours(build, proxy.url, work, pair + "-delta", name, old,
                                               digest)
            rows["delta"] = real.best(rows.get("delta"), real.traffic(nginx) + (seconds,))
            sent, seconds = run_rsync(rsync_proxy.port, work, pair, name, old, digest)
            rows["rsync"] = real.best(rows.get("rsync"), (sent, 1, seconds))
            seconds = real.run_zsync(proxy.url, work, pair, name, old, digest)
            rows["zsync"] = real.best(rows.get("zsync"), real.traffic(nginx) + (seconds,))
        real.run_casync(nginx.url, work, pair, old, digest)
        rows["casync"] = real.traffic(nginx) + (None,)
    for folder in (os.path.join(work, "www", pair), os.path.join(work, "www", pair + "-delta"),
                   os.path.join(work, "src", pair)):
        shutil.rmtree(folder, ignore_errors=True)
    print("  pack of the new build %.2f s; listed patches %s; compressed object %s"
          % (pack, ", ".join(real.mb(p["size"]) for p in patches) or "none", real.mb(compressed)))
    print("  ours: " + how)
    print("  ours without patches: " + delta_how)
    link = "%.0f ms + %.0f Mbit/s" % (2000 * delay, rate * 8 / 1e6)
    print("  %-26s %12s %9s %20s" % ("", "bytes", "requests", "best of %d at %s" % (runs, link)))
    labels = {"ours": "ours (--update-only)", "delta": "ours, chunk delta",
              "rsync": "rsync -z (daemon)",
              "zsync": "zsync -i OLD", "casync": "casync --seed=OLD"}
    for key in ("ours", "delta", "rsync", "zsync", "casync"):
        sent, requests, seconds = rows[key]
        print("  %-26s %12s %9s %20s" % (labels[key], real.mb(sent),
                                         "-" if key == "rsync" else str(requests),
                                         "%.2f s" % seconds if seconds is not None
                                         else "(loopback, not timed)"))
    ours = rows["ours"]
    checks = [("bytes ours/rsync -z", ours[0] / max(rows["rsync"][0], 1)),
              ("bytes ours/zsync", ours[0] / max(rows["zsync"][0], 1)),
              ("bytes ours/casync", ours[0] / max(rows["casync"][0], 1)),
              ("time ours/rsync -z", ours[2] / rows["rsync"][2]),
              ("time ours/zsync", ours[2] / rows["zsync"][2])]
    print("  " + "; ".join("%s %.2f (%s)" % (label, ratio, "met" if ratio < 1 else "not met")
                           for label, ratio in checks))
    print("  (%s took %.0f s)" % (pair, time.monotonic() - began))
    return rows, pack


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", nargs="?", default=os.path.join(SOURCE, "build", "native"))
    parser.add_argument("--only", default=",".join(PAIRS))
    parser.add_argument("--old-commit", default=real.OLD_COMMIT)
    parser.add_argument("--new-commit", default="290f17a")
    parser.add_argument("--cache")
    parser.add_argument("--delay", type=float, default=0.020, help="seconds each way")
    parser.add_argument("--mbit", type=float, default=100.0)
    parser.add_argument("--runs", type=int, default=2, help="timed runs of each tool")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    cache = os.path.abspath(args.cache or os.environ.get("VORAND_BENCH_CACHE")
                            or os.path.join(build, "bench-cache"))
    os.makedirs(cache, exist_ok=True)
    chosen = [p for p in args.only.split(",") if p]
    for pair in chosen:
        if pair not in PAIRS:
            sys.exit("unknown pair %r (of %s)" % (pair, ", ".join(PAIRS)))
    began = time.monotonic()
    ensure_tools()
    makers = {"source": lambda notes: real.pair_source(cache, notes),
              "game": lambda notes: real.pair_game(cache, notes),
              "binary": lambda notes: real.pair_binary(cache, notes, build, args.old_commit,
                                                          args.new_commit),
              "jdk": lambda notes: pair_jdk(cache, notes)}
    work = tempfile.mkdtemp(prefix="patch-bench-", dir=os.environ.get("VORAND_BENCH_DIR", build))
    results = {}
    try:
        print("cores: %d; build %s; %s; zsync %s, casync %s" % (
            os.cpu_count(), build,
            subprocess.run(["rsync", "--version"], capture_output=True,
                           text=True).stdout.splitlines()[0],
            *[subprocess.run([tool, flag], capture_output=True, text=True).stdout.split()[1]
              for tool, flag in (("zsync", "-V"), ("casync", "--version"))]))
        for pair in chosen:
            results[pair] = bench_pair(build, work, pair, makers[pair], args.delay,
                                       args.mbit * 1e6 / 8, args.runs)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("\n| pair | ours (patch) | ours, chunk delta (--no-patches) | rsync -z | zsync | casync "
          "| pack of the new build |")
    print("|---|---|---|---|---|---|---|")
    for pair, (rows, pack) in results.items():
        cells = []
        for key in ("ours", "delta", "rsync", "zsync", "casync"):
            sent, requests, seconds = rows[key]
            cells.append("%s%s" % (real.mb(sent), ", %.2f s" % seconds
                                   if seconds is not None else ""))
        print("| %s | %s | %.1f s |" % (pair, " | ".join(cells), pack))
    print("\nthe bench took %.0f s" % (time.monotonic() - began))


if __name__ == "__main__":
    main()
