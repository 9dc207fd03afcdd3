#!/usr/bin/env python3
"""The launcher at work on this machine: a sample game of a few hundred files is packed into a
store with vorand-publish, served by nginx on 127.0.0.1, and installed into a new game folder by
a headless update run; a second build with files changed, added and removed then shows an
incremental update and the sweep of unknown files. Everything lives in one temporary folder,
and the servers are stopped at the end.

    scripts/demo.py [--wine] [--keep] [--key KEYFILE]

--wine runs the Windows program under Wine instead of the native one; --keep leaves the
temporary folder in place; --key signs with that key file, which a build configured with
VORAND_MANIFEST_PUBLIC_KEY needs (without it the build's development key is used). The programs come from build/native and build/win32 (or the folders
named by VORAND_NATIVE_BUILD_DIR and VORAND_WIN32_BUILD_DIR)."""

import argparse
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "servers"))
from nginx_fixture import NginxServer  # noqa: E402

NATIVE_BUILD = os.environ.get("VORAND_NATIVE_BUILD_DIR", os.path.join(SOURCE_DIR, "build", "native"))
WIN32_BUILD = os.environ.get("VORAND_WIN32_BUILD_DIR", os.path.join(SOURCE_DIR, "build", "win32"))
FOLDERS = ["", "data", "data/maps", "data/maps/north", "sound", "sound/music", "textures", "ui"]


def say(text=""):
    print(text, flush=True)


def content(name, size, build):
    seed = hashlib.sha256(("%s:%s" % (build, name)).encode()).digest()
    return (seed * (size // len(seed) + 1))[:size]


def archive(size, build):
    """Bytes that do not repeat, as a game archive's do (a repeated pattern would chunk badly)."""
    blocks = (hashlib.sha256(b"%d:%d" % (build, i)).digest() for i in range(size // 32))
    return b"".join(blocks)


# A large archive that the second build patches in a few places: the launcher builds the new
# one from its old copy and fetches only the changed chunks.
ARCHIVE = "data/world.pak"
ARCHIVE_SIZE = 8 << 20
ARCHIVE_EDITS = (1 << 20, 4 << 20, 7 << 20)


def write(folder, rel, data):
    path = os.path.join(folder, *rel.split("/"))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def sample_game(folder, count=300):
    """count files of 0.5 to 60 KB spread over a few folders, plus the game client."""
    for i in range(count):
        sub = FOLDERS[i % len(FOLDERS)]
        name = "%s%03d.%s" % (("map", "snd", "tex", "res")[i % 4], i, ("bin", "dat", "pak")[i % 3])
        rel = sub + "/" + name if sub else name
        write(folder, rel, content(rel, 512 + (i * 7919) % 60000, 1))
    write(folder, ARCHIVE, archive(ARCHIVE_SIZE, 1))
    write(folder, "vorand.bin", b"the game client of build 1")
    write(folder, "engine.dll", content("engine.dll", 20000, 1))


def second_build(folder):
    """Changes five files, adds four and removes three; returns what it did."""
    listed = sorted(os.path.relpath(os.path.join(r, n), folder).replace(os.sep, "/")
                    for r, _, names in os.walk(folder) for n in names)
    data = [rel for rel in listed if rel.startswith("data/") and rel != ARCHIVE]
    changed, removed = data[:5], data[5:8]
    for rel in changed:
        write(folder, rel, content(rel, 4000, 2))
    added = ["data/maps/east/map900.bin", "data/maps/east/map901.bin", "sound/snd902.dat",
             "patch2.dll"]
    for rel in added:
        write(folder, rel, content(rel, 3000, 2))
    for rel in removed:
        os.remove(os.path.join(folder, *rel.split("/")))
    path = os.path.join(folder, *ARCHIVE.split("/"))
    with open(path, "r+b") as f:
        for offset in ARCHIVE_EDITS:
            f.seek(offset)
            f.write(archive(4096, 2))
    return changed, added, removed


def pack(publish, key, game, store, build):
    args = [publish, "pack", "--game", game, "--store", store, "--key", key, "--build", build,
            "--note", "demo", "--clean-top", ".dll", "--clean-dir", "data"]
    done = subprocess.run(args, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit("vorand-publish pack failed:\n" + done.stderr)
    say("$ vorand-publish pack --build %s ..." % build)
    # The tool redraws its progress lines with carriage returns: show their final state.
    lines = [l.split("\r")[-1].strip() for l in (done.stdout + done.stderr).split("\n")]
    for line in [l for l in lines if l][-2:]:
        say("  " + line)


def public_key_of(key_file):
    with open(key_file) as f:
        lines = f.read().split("\n")
    return lines[2].strip().lower() if len(lines) > 2 else ""


def fingerprint(public_hex):
    return hashlib.sha256(bytes.fromhex(public_hex)).hexdigest()[:16]


def signing_key(build, given):
    """The key file whose lists the build's launcher accepts: the one given, or the build's
    development key. Ends the demo with a message when the build trusts another key."""
    configured = ""
    cache = os.path.join(build, "CMakeCache.txt")
    if os.path.exists(cache):
        with open(cache) as f:
            for line in f:
                if line.startswith("VORAND_MANIFEST_PUBLIC_KEY:"):
                    configured = line.split("=", 1)[1].strip().lower()
    dev_key = os.path.join(build, "dev-manifest.key")
    trusted = configured or (public_key_of(dev_key) if os.path.exists(dev_key) else "")
    key = given or dev_key
    if not os.path.exists(key):
        sys.exit("missing %s: give the key file of the key this build trusts with --key" % key)
    if not trusted or public_key_of(key) != trusted:
        sys.exit("%s is not the key this build trusts (%s, fingerprint %s): give that key's file "
                 "with --key, for example scripts/demo --key release.key"
                 % (key, "VORAND_MANIFEST_PUBLIC_KEY" if configured else "its development key",
                    fingerprint(trusted) if trusted else "unknown"))
    return key


def wine_prefix(tmp):
    prefix = os.environ.get("VORAND_WINEPREFIX") or os.path.join(tmp, "wine")
    env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    if not os.path.exists(os.path.join(prefix, "system.reg")):
        say("Making a Wine prefix in %s (the first start takes a while)..." % prefix)
        subprocess.run(["wineboot", "-i"], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=env)
    return env


def run_launcher(launcher, game, env, wine, repair=False):
    args = (["wine", launcher] if wine else [launcher]) + ["--update-only"]
    if repair:
        args.append("--repair")
    log = os.path.join(game, "launcher.log")
    start = os.path.getsize(log) if os.path.exists(log) else 0
    began = time.monotonic()
    code = subprocess.run(args, cwd=game, env=env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode
    elapsed = time.monotonic() - began
    with open(log, "rb") as f:
        f.seek(start)
        lines = f.read().decode("utf-8", "replace").splitlines()
    say("$ %s --update-only  (exit code %d, %.1f s)" % (os.path.basename(launcher), code, elapsed))
    say("  launcher.log:")
    shown_updates = 0
    hidden = []
    for line in lines:
        if " updated " in line and shown_updates >= 6:
            hidden.append(line)
            continue
        if " delta " in line and hidden:
            hidden, line = hidden[:-1], hidden[-1] + "\n    " + line  # a delta build shows its file
        if hidden:
            say("    ... %d more \"updated\" lines" % len(hidden))
            hidden = []
        shown_updates += " updated " in line
        say("    " + line)
    return code


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--wine", action="store_true", help="run the Windows program under Wine")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    parser.add_argument("--key", help="the key file of the key the build trusts")
    options = parser.parse_args()

    publish = os.path.join(NATIVE_BUILD, "tools", "vorand-publish")
    build = WIN32_BUILD if options.wine else NATIVE_BUILD
    launcher_file = "VorandLauncher.exe" if options.wine else "vorand-launcher"
    program = os.path.join(build, launcher_file)
    for needed in (publish, program):
        if not os.path.exists(needed):
            sys.exit("missing %s: build first (scripts/build)" % needed)
    # The launcher trusts only lists signed with the key its build embeds.
    key = signing_key(build, options.key)

    tmp = tempfile.mkdtemp(prefix="vorand-demo-")
    say("Demo folder: " + tmp)
    source, store, website, game = (os.path.join(tmp, n) for n in ("source", "store", "website", "game"))
    env = wine_prefix(tmp) if options.wine else dict(os.environ)
    try:
        sample_game(source)
        say("Sample game: %d files in %s" % (sum(len(n) for _, _, n in os.walk(source)), source))
        pack(publish, key, source, store, "1")
        write(website, "api/launcher", json.dumps(
            {"site": "http://127.0.0.1/", "maintenance": {"active": False}}).encode())
        with NginxServer(store) as files, NginxServer(website) as site:
            say("File server: nginx at %s, website: nginx at %s" % (files.url, site.url))
            os.makedirs(game)
            launcher = os.path.join(game, launcher_file)
            shutil.copy2(program, launcher)
            with open(os.path.join(game, "launcher.cfg"), "w") as f:
                f.write("url=%s\npatch=%s\n" % (site.url, files.url))
            say("Game folder: %s (the launcher and launcher.cfg only)" % game)
            say()
            say("== First run: a fresh install")
            first = run_launcher(launcher, game, env, options.wine)

            say()
            say("== Second build: five files changed, four added, three removed, %s patched in %d "
                "places" % (ARCHIVE, len(ARCHIVE_EDITS)))
            changed, added, removed = second_build(source)
            pack(publish, key, source, store, "2")
            write(game, "cheat.dll", b"not part of the game")
            say("An unknown cheat.dll is dropped into the game folder.")
            say()
            say("== Second run: an incremental update, a delta build and the sweep")
            second = run_launcher(launcher, game, env, options.wine)
            aside = os.path.join(game, "_removed_by_launcher")
            moved = sorted(os.path.relpath(os.path.join(r, n), aside)
                           for r, _, names in os.walk(aside) for n in names)
            say()
            say("Moved aside into _removed_by_launcher: " + ", ".join(moved))
            say("Exit codes: %d and %d (0: the game is up to date)" % (first, second))
        if options.wine:
            subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)
        return 0 if first == 0 and second == 0 else 1
    finally:
        if options.keep:
            say("Kept " + tmp)
        else:
            shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
