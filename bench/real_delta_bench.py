#!/usr/bin/env python3
"""Delta updates of real data, side by side in one run: the build's launcher against zsync,
casync and a whole download, all from nginx on 127.0.0.1 (bytes and requests from its log).

Pairs (old -> new), from Debian's packages and this repository's history:

  source   a real source tree as tar: glibc-2.36.tar (unpacked from the glibc-2.36.tar.xz of
           glibc-source 2.36-9+deb12u14 -> 2.36-9+deb12u15)
  game     a real game archive: pak6-patch085.pk3 of openarena-085-data 0.8.5split-14, rebuilt
           with Python's zipfile in its own member order (deflate level 6), against the same
           rebuild with 4 members replaced by their versions in pak6-patch088.pk3 of
           openarena-088-data 0.8.8-12, the first member of over 100 kB that only 0.8.8 has
           added at the end, and maps/ctf_gate1.bsp removed
  insert   a tar with a file inserted at the front: the new glibc-2.36.tar of "source", and
           the same with debian/changelog of that package in front of its first member
  binary   the launcher's own program between two commits: vorand-launcher of --old-commit
           (default 8895014) and of --new-commit (default HEAD of BUILD_DIR's source tree),
           each built from `git archive` in one and the same folder with BUILD_DIR's build
           type (so that the paths written into the programs do not differ)

For each pair: ours is a whole `--update-only` run with the old file in the game folder and
the store packed by the build's `vorand-publish pack` with its default options; zsync is
`zsync -i OLD` of a control file made by `zsyncmake`; casync is `casync extract --seed=OLD` of
a `casync make` store; the whole download is `curl -o` of `files/<sha256>`. Ours, zsync and
the whole download go through bench/delay_proxy.py at a 40 ms round trip and 100 Mbit/s
(--delay, --mbit), and are timed there, best of --runs; casync runs on loopback (bytes and
requests only).
Aims: fewer bytes than zsync and than casync, less time than zsync and than the whole download.

    bench/real_delta_bench.py [BUILD_DIR] [--only source,game,insert,binary]
        [--old-commit COMMIT] [--new-commit COMMIT] [--cache DIR] [--runs 2]

BUILD_DIR defaults to build/native. The packages are fetched with `apt-get download` (run
`apt-get update` first if they are not found) into the cache folder (default
BUILD_DIR/bench-cache, or $VORAND_BENCH_CACHE), where the data and the old launcher stay for
the next run. zsync, casync and curl are installed with apt-get when they are missing. Work
files go to a temporary folder under $VORAND_BENCH_DIR or the build folder. Not a test.
"""

import argparse
import gzip
import io
import lzma
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time
import zipfile

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE, "tests", "servers"))
sys.path.insert(0, os.path.join(SOURCE, "bench"))

from nginx_fixture import NginxServer  # noqa: E402
from delay_proxy import DelayProxy  # noqa: E402
from file_digest import sha256_file  # noqa: E402

GLIBC = ("glibc-source", "2.36-9+deb12u14", "2.36-9+deb12u15")
GLIBC_TAR = "usr/src/glibc/glibc-2.36.tar.xz"
OPENARENA_OLD = ("openarena-085-data", "0.8.5split-14",
                 "usr/share/games/openarena/baseoa/pak6-patch085.pk3")
OPENARENA_NEW = ("openarena-088-data", "0.8.8-12",
                 "usr/share/games/openarena/baseoa/pak6-patch088.pk3")
REPLACED = ["maps/ps9ctf.bsp", "maps/ps9ctf.aas", "levelshots/ps9ctf.tga",
            "scripts/cosmoflash.shader"]
REMOVED = "maps/ctf_gate1.bsp"
OLD_COMMIT = "8895014"
PAIRS = ("source", "game", "insert", "binary")


def run(cmd, **kw):
    done = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, **kw)
    if done.returncode != 0:
        sys.exit("%s failed (%d): %s" % (" ".join(cmd[:3]), done.returncode,
                                         done.stderr.decode(errors="replace")[-1500:]))


def timed(cmd, **kw):
    began = time.monotonic()
    run(cmd, **kw)
    return time.monotonic() - began


def ensure_tools():
    missing = [package for package, tool in (("zsync", "zsyncmake"), ("casync", "casync"),
                                             ("curl", "curl")) if not shutil.which(tool)]
    if missing:
        run(["apt-get", "install", "-y", "-q"] + missing,
            env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path + ".tmp", "wb") as f:
        f.write(data)
    os.replace(path + ".tmp", path)


# -- data ------------------------------------------------------------------------------------

def deb(cache, package, version, notes):
    """The .deb of package at version in the cache, fetched with apt-get download."""
    name = "%s_%s_all.deb" % (package, version.replace(":", "%3a"))
    path = os.path.join(cache, name)
    if not os.path.exists(path):
        spec = "%s=%s" % (package, version)
        if subprocess.run(["apt-get", "download", "-q", spec], cwd=cache,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode:
            run(["apt-get", "update", "-q"])
            run(["apt-get", "download", "-q", spec], cwd=cache)
    notes.append("from %s (sha256 %s)" % (name, sha256_file(path)))
    return path


def deb_member(deb_path, member):
    """The bytes of one file of a .deb."""
    data = subprocess.run(["dpkg-deb", "--fsys-tarfile", deb_path], check=True,
                          stdout=subprocess.PIPE).stdout
    with tarfile.open(fileobj=io.BytesIO(data)) as tar:
        return tar.extractfile("./" + member).read()


def cached(cache, name, make):
    """cache/name, made by make() -> bytes the first time."""
    path = os.path.join(cache, name)
    if not os.path.exists(path):
        write(path, make())
    return path


def glibc_tar(cache, version, notes):
    source = deb(cache, GLIBC[0], version, notes)
    return cached(cache, "glibc-2.36-%s.tar" % version,
                  lambda: lzma.decompress(deb_member(source, GLIBC_TAR)))


def pair_source(cache, notes):
    package, old, new = GLIBC
    return glibc_tar(cache, old, notes), glibc_tar(cache, new, notes), "glibc-2.36.tar"


def pair_insert(cache, notes):
    package, _, version = GLIBC
    old = glibc_tar(cache, version, notes)
    member = "usr/share/doc/%s/changelog.Debian.gz" % package

    def make():
        changelog = gzip.decompress(deb_member(deb(cache, package, version, []), member))
        head = io.BytesIO()
        tar = tarfile.open(fileobj=head, mode="w", format=tarfile.GNU_FORMAT)
        info = tarfile.TarInfo("glibc-2.36/debian/changelog")
        info.size, info.mtime, info.mode = len(changelog), 1700000000, 0o644
        tar.addfile(info, io.BytesIO(changelog))
        with open(old, "rb") as f:  # the member without the end blocks, then the old archive
            return head.getvalue() + f.read()
    new = cached(cache, "glibc-2.36-%s-inserted.tar" % version, make)
    notes.append("inserted: glibc-2.36/debian/changelog, %d bytes with its header (the package's"
                 " %s)" % (os.path.getsize(new) - os.path.getsize(old), member))
    return old, new, "glibc-2.36.tar"


def rebuild_zip(members, order):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        for name in order:
            info, data = members[name]
            copy = zipfile.ZipInfo(info.filename, info.date_time)
            copy.compress_type = info.compress_type
            copy.external_attr = info.external_attr
            copy.create_system = info.create_system
            z.writestr(copy, data)
    return out.getvalue()


def pair_game(cache, notes):
    def members(package, version, member):
        data = deb_member(deb(cache, package, version, notes), member)
        with zipfile.ZipFile(io.BytesIO(data)) as z:
            return {i.filename: (i, z.read(i)) for i in z.infolist()}, \
                [i.filename for i in z.infolist()]

    old_path = os.path.join(cache, "pak6-old.pk3")
    new_path = os.path.join(cache, "pak6-new.pk3")
    if not (os.path.exists(old_path) and os.path.exists(new_path)):
        old_members, old_order = members(*OPENARENA_OLD)
        new_members, new_order = members(*OPENARENA_NEW)
        write(old_path, rebuild_zip(old_members, old_order))
        changed = dict(old_members)
        for name in REPLACED:
            changed[name] = (old_members[name][0], new_members[name][1])
        added = next(n for n in new_order if n not in old_members and not n.endswith("/")
                     and len(new_members[n][1]) > 100000)
        changed[added] = new_members[added]
        order = [n for n in old_order if n != REMOVED] + [added]
        write(new_path, rebuild_zip(changed, order))
    else:
        for package, version, _ in (OPENARENA_OLD, OPENARENA_NEW):
            deb(cache, package, version, notes)
    with zipfile.ZipFile(old_path) as old_zip, zipfile.ZipFile(new_path) as new_zip:
        old_names = set(old_zip.namelist())
        added = [n for n in new_zip.namelist() if n not in old_names]
    notes.append("replaced %s; added %s; removed %s" % (", ".join(REPLACED), ", ".join(added),
                                                        REMOVED))
    return old_path, new_path, "pak6-patch.pk3"


def build_setting(build, name):
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        for line in f:
            m = re.match(r"%s:[A-Z]+=(.*)$" % name, line.strip())
            if m:
                return m.group(1)
    return ""


def launcher_of(cache, repo, commit, build_type, key):
    """vorand-launcher of a commit, built in the same folder whatever the commit (the paths
    that the compiler writes into the program stay the same, as on a release machine) and
    kept in the cache."""
    kept = os.path.join(cache, "launcher-%s-%s" % (commit[:12], build_type))
    if os.path.exists(kept):
        return kept
    root = os.path.join(cache, "launcher-build")
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(os.path.join(root, "build"))
    archive = subprocess.run(["git", "-C", repo, "archive", "--format=tar", commit],
                             check=True, stdout=subprocess.PIPE).stdout
    with tarfile.open(fileobj=io.BytesIO(archive)) as tar:
        tar.extractall(os.path.join(root, "src"))
    # The same development key for both, as a release keeps its key.
    shutil.copy2(key, os.path.join(root, "build", "dev-manifest.key"))
    began = time.monotonic()
    run(["cmake", "-S", os.path.join(root, "src"), "-B", os.path.join(root, "build"),
         "-DCMAKE_BUILD_TYPE=" + build_type, "-DBUILD_TESTING=OFF"])
    run(["cmake", "--build", os.path.join(root, "build"), "-j6", "--target", "vorand-launcher"])
    print("  (built the launcher of %s in %.0f s)" % (commit[:12], time.monotonic() - began))
    shutil.copyfile(os.path.join(root, "build", "vorand-launcher"), kept + ".tmp")
    os.replace(kept + ".tmp", kept)
    shutil.rmtree(root, ignore_errors=True)
    return kept


def pair_binary(cache, notes, build, old_commit, new_commit):
    build_type = build_setting(build, "CMAKE_BUILD_TYPE") or "RelWithDebInfo"
    repo = build_setting(build, "CMAKE_HOME_DIRECTORY") or SOURCE
    commits = [subprocess.run(["git", "-C", repo, "rev-parse", c + "^{commit}"], check=True,
                              capture_output=True, text=True).stdout.strip()
               for c in (old_commit, new_commit)]
    key = os.path.join(build, "dev-manifest.key")
    old, new = (launcher_of(cache, repo, c, build_type, key) for c in commits)
    notes.append("vorand-launcher (%s) of commit %s -> of commit %s (%s of %s), both built in "
                 "one folder" % (build_type, commits[0], commits[1], new_commit, repo))
    return old, new, "vorand-launcher.bin"


# -- runs ------------------------------------------------------------------------------------

def traffic(nginx):
    lines = nginx.access_lines()
    return sum(sent for _, sent, _, _ in lines), len(lines)


def prepare(build, work, pair, new, name):
    """The store, the zsync control file and the casync store of the new file."""
    root = os.path.join(work, "www", pair)
    source = os.path.join(work, "src", pair)
    os.makedirs(os.path.join(source, "data"), exist_ok=True)
    shutil.copyfile(new, os.path.join(source, "data", name))
    pack = timed([os.path.join(build, "tools", "vorand-publish"), "pack", "--game", source,
                  "--store", os.path.join(root, "store"),
                  "--key", os.path.join(build, "dev-manifest.key"), "--build", "2"])
    zdir = os.path.join(root, "zsync")
    os.makedirs(zdir)
    os.link(os.path.join(source, "data", name), os.path.join(zdir, name))
    run(["zsyncmake", "-u", name, "-o", name + ".zsync", name], cwd=zdir)
    cdir = os.path.join(root, "casync")
    os.makedirs(cdir)
    run(["casync", "make", "--store=" + os.path.join(cdir, "store.castr"),
         os.path.join(cdir, "new.caibx"), os.path.join(zdir, name)])
    return pack


def run_ours(build, base, work, pair, name, old, digest):
    game = os.path.join(work, "game")
    shutil.rmtree(game, ignore_errors=True)
    os.makedirs(os.path.join(game, "data"))
    shutil.copyfile(old, os.path.join(game, "data", name))
    shutil.copy2(os.path.join(build, "vorand-launcher"), game)
    with open(os.path.join(game, "launcher.cfg"), "w") as f:
        f.write("url=%s/none\npatch=%s/%s/store\n" % (base, base, pair))
    seconds = timed([os.path.join(game, "vorand-launcher"), "--update-only"], cwd=game,
                    timeout=900)
    if sha256_file(os.path.join(game, "data", name)) != digest:
        sys.exit("%s: the launcher's copy differs from the new file" % pair)
    with open(os.path.join(game, "launcher.log"), encoding="utf-8", errors="replace") as f:
        lines = [line[9:].strip() for line in f]
    how = [line for line in lines if "data/" + name in line and not line.startswith("updated ")]
    shutil.rmtree(game, ignore_errors=True)
    return seconds, "; ".join(how) or "no line of the file but its \"updated\" (a whole download)"


def run_zsync(base, work, pair, name, old, digest):
    out = os.path.join(work, "zsync-out")
    for leftover in (out, out + ".part"):
        if os.path.exists(leftover):
            os.remove(leftover)
    seconds = timed(["zsync", "-q", "-i", old, "-o", out,
                     "%s/%s/zsync/%s.zsync" % (base, pair, name)], cwd=work, timeout=900)
    if sha256_file(out) != digest:
        sys.exit("%s: zsync's copy differs from the new file" % pair)
    os.remove(out)
    return seconds


def run_casync(base, work, pair, old, digest):
    out = os.path.join(work, "casync-out")
    if os.path.exists(out):
        os.remove(out)
    url = "%s/%s/casync/" % (base, pair)
    seconds = timed(["casync", "extract", "--store=" + url + "store.castr", "--seed=" + old,
                     url + "new.caibx", out], cwd=work, timeout=900)
    if sha256_file(out) != digest:
        sys.exit("%s: casync's copy differs from the new file" % pair)
    os.remove(out)
    return seconds


def run_whole(base, work, pair, digest):
    out = os.path.join(work, "curl-out")
    seconds = timed(["curl", "-s", "--fail", "-o", out,
                     "%s/%s/store/files/%s" % (base, pair, digest)], timeout=900)
    if sha256_file(out) != digest:
        sys.exit("%s: curl's copy differs from the new file" % pair)
    os.remove(out)
    return seconds


def mb(n):
    return "%.2f MB" % (n / 1e6)


def best(kept, row):
    """The row of the faster run: (bytes, requests, seconds)."""
    return row if kept is None or row[2] < kept[2] else kept


def bench_pair(build, work, pair, make, delay, rate, runs):
    began = time.monotonic()
    notes = []
    old, new, name = make(notes)
    digest = sha256_file(new)
    print("\n%s: old %s (%s, sha256 %s)\n  new %s (%s, sha256 %s)"
          % (pair, old, mb(os.path.getsize(old)), sha256_file(old)[:16], new,
             mb(os.path.getsize(new)), digest[:16]))
    for note in notes:
        print("  " + note)
    pack = prepare(build, work, pair, new, name)
    rows = {}
    with NginxServer(os.path.join(work, "www"), access_log=True) as nginx, \
            DelayProxy("127.0.0.1", nginx.port, delay=delay, rate=rate) as proxy:
        nginx.access_lines()
        for _ in range(runs):  # alternating, so that a busy spell of the machine hits all
            seconds, how = run_ours(build, proxy.url, work, pair, name, old, digest)
            rows["ours"] = best(rows.get("ours"), traffic(nginx) + (seconds,))
            seconds = run_zsync(proxy.url, work, pair, name, old, digest)
            rows["zsync"] = best(rows.get("zsync"), traffic(nginx) + (seconds,))
            seconds = run_whole(proxy.url, work, pair, digest)
            rows["whole"] = best(rows.get("whole"), traffic(nginx) + (seconds,))
        run_casync(nginx.url, work, pair, old, digest)
        rows["casync"] = traffic(nginx) + (None,)
    shutil.rmtree(os.path.join(work, "www", pair), ignore_errors=True)
    shutil.rmtree(os.path.join(work, "src", pair), ignore_errors=True)
    link = "%.0f ms + %.0f Mbit/s" % (2000 * delay, rate * 8 / 1e6)
    print("  pack %.2f s; ours: %s" % (pack, how))
    print("  %-24s %12s %9s %20s" % ("", "bytes", "requests",
                                      "best of %d at %s" % (runs, link)))
    labels = {"ours": "ours (--update-only)", "zsync": "zsync -i OLD",
              "casync": "casync --seed=OLD", "whole": "whole download (curl)"}
    for key in ("ours", "zsync", "casync", "whole"):
        sent, requests, seconds = rows[key]
        print("  %-24s %12s %9d %20s" % (labels[key], mb(sent), requests,
                                         "%.2f s" % seconds if seconds is not None
                                         else "(loopback, not timed)"))
    ours = rows["ours"]
    checks = [("bytes ours/zsync", ours[0] / max(rows["zsync"][0], 1)),
              ("bytes ours/casync", ours[0] / max(rows["casync"][0], 1)),
              ("time ours/zsync", ours[2] / rows["zsync"][2]),
              ("time ours/whole", ours[2] / rows["whole"][2])]
    print("  " + "; ".join("%s %.2f (%s)" % (label, ratio, "met" if ratio < 1 else "not met")
                           for label, ratio in checks))
    print("  (%s took %.0f s)" % (pair, time.monotonic() - began))
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", nargs="?", default=os.path.join(SOURCE, "build", "native"))
    parser.add_argument("--only", default=",".join(PAIRS))
    parser.add_argument("--old-commit", default=OLD_COMMIT)
    parser.add_argument("--new-commit", default="HEAD",
                        help="of the build's source tree (uncommitted changes are left out)")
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
    makers = {"source": lambda notes: pair_source(cache, notes),
              "game": lambda notes: pair_game(cache, notes),
              "insert": lambda notes: pair_insert(cache, notes),
              "binary": lambda notes: pair_binary(cache, notes, build, args.old_commit,
                                                     args.new_commit)}
    work = tempfile.mkdtemp(prefix="real-delta-bench-",
                            dir=os.environ.get("VORAND_BENCH_DIR", build))
    results = {}
    try:
        print("cores: %d; build %s; zsync %s, casync %s, curl %s" % (
            os.cpu_count(), build, *[subprocess.run([tool, flag], capture_output=True,
                                                    text=True).stdout.split()[1]
                                     for tool, flag in (("zsync", "-V"), ("casync", "--version"),
                                                        ("curl", "--version"))]))
        for pair in chosen:
            results[pair] = bench_pair(build, work, pair, makers[pair], args.delay,
                                       args.mbit * 1e6 / 8, args.runs)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("\n| pair | ours | zsync | casync | whole download |")
    print("|---|---|---|---|---|")
    for pair, rows in results.items():
        cells = []
        for key in ("ours", "zsync", "casync", "whole"):
            sent, requests, seconds = rows[key]
            cells.append("%s in %d, %s" % (mb(sent), requests,
                                           "%.2f s" % seconds if seconds is not None else "-"))
        print("| %s | %s |" % (pair, " | ".join(cells)))
    print("\nthe bench took %.0f s" % (time.monotonic() - began))


if __name__ == "__main__":
    main()
