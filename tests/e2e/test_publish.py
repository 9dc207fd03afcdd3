"""vorand-publish of this build: key pairs, packing a game folder into a store, checking a store.

The Windows build's tool runs under Wine; its paths are given as Z: paths. Signatures are also
checked with the openssl command line, an implementation of its own.
"""

import base64
import hashlib
import json
import os
import shutil
import stat
import subprocess
import tempfile
import threading
import time
import unittest
import zlib

import harness

PLATFORM = os.environ.get("VORAND_PLATFORM", "posix")
SOURCE_DIR = os.environ.get("VORAND_SOURCE_DIR",
                            os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
BUILD_DIR = os.environ.get("VORAND_BUILD_DIR", os.path.join(SOURCE_DIR, "build", "native"))
IS_WINE = PLATFORM == "win32"
TOOL = os.path.join(BUILD_DIR, "tools", "vorand-publish.exe" if IS_WINE else "vorand-publish")

SIG_MAGIC = b"VORAND-SIG1 "
# Files of the launcher's own that a game folder may hold (one packed after a run of the launcher
# in it): never listed.
LAUNCHER_OWN_FILES = {
    "launcher.log": b"12:00:00 start\n",
    "launcher.cache": b"1:2\tabc\tx\n",
    "launcher.cache.tmp": b"1:2\tab",
    "launcher.created": b"1700000000\n",
    "launcher.created.tmp": b"17",
    "vorand-rights.ok": b"",
    "kovarn.cfg.saving": b"BPP 32\n",
    "interface.cfg.saving": b"",
    "locale.cfg.saving": b"",
    "data/big.bin.launcher-part": b"partial",
    "data/map.bin.launcher-part.sha256": b"ab" * 32,
    "data/map.bin.launcher-part.ranges": b"ab" * 32 + b" 9\n0 4\n",
    "data/map.bin.zchunks.launcher-part": b"chunks",
    "vorand.bin.launcher-part": b"part",
    "_removed_by_launcher/old.dll": b"old",
    "launcher.installed": b"VORAND-INSTALLED1 1 0\n",
    "vorand-setup/uninstall.exe": b"MZ",
}


def tool_path(path):
    """A path as the tool under test takes it."""
    return "Z:" + path.replace("/", "\\") if IS_WINE else path


class ToolRun:
    """A run of the tool whose output goes to files: Wine's helper processes inherit the output
    handles and outlive the program, so a pipe would only end when they do."""

    def __init__(self, cmd, env):
        self.out = tempfile.TemporaryFile()
        self.err = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(cmd, env=env, stdin=subprocess.DEVNULL, stdout=self.out,
                                     stderr=self.err)

    def poll(self):
        return self.proc.poll()

    def wait(self, timeout=600):
        self.returncode = self.proc.wait(timeout=timeout)
        self.out.seek(0)
        self.err.seek(0)
        self.stdout = self.out.read()
        self.stderr = self.err.read()
        self.out.close()
        self.err.close()
        return self


def run_tool(*args, timeout=600, background=False):
    args = [a if not isinstance(a, PathArg) else tool_path(a.path) for a in args]
    if IS_WINE:
        cmd = ["wine", TOOL] + args
        env = dict(os.environ, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=", LC_ALL="C.UTF-8")
    else:
        cmd = [TOOL] + args
        env = dict(os.environ)
    run = ToolRun(cmd, env)
    return run if background else run.wait(timeout)


class PathArg:
    def __init__(self, path):
        self.path = path


def der_integer(value):
    value = value.lstrip(b"\0") or b"\0"
    if value[0] & 0x80:
        value = b"\0" + value
    return b"\x02" + bytes([len(value)]) + value


def openssl_verifies(public_hex, envelope, scratch):
    """Verifies the envelope's r||s over its body with `openssl dgst`."""
    signature = bytes.fromhex(envelope[12:140].decode("ascii"))
    seq = der_integer(signature[:32]) + der_integer(signature[32:])
    der_signature = b"\x30" + bytes([len(seq)]) + seq
    spki = bytes.fromhex("3059301306072a8648ce3d020106082a8648ce3d030107034200") + b"\x04" + \
        bytes.fromhex(public_hex)
    pem = b"-----BEGIN PUBLIC KEY-----\n" + base64.encodebytes(spki) + b"-----END PUBLIC KEY-----\n"
    files = {"pub.pem": pem, "sig.der": der_signature, "body.bin": envelope[141:]}
    for name, data in files.items():
        with open(os.path.join(scratch, name), "wb") as f:
            f.write(data)
    done = subprocess.run(["openssl", "dgst", "-sha256", "-verify", os.path.join(scratch, "pub.pem"),
                           "-signature", os.path.join(scratch, "sig.der"),
                           os.path.join(scratch, "body.bin")], capture_output=True)
    return done.returncode == 0


class PublishTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="vorand-publish-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.key = os.path.join(self.root, "keys", "signing.key")
        os.makedirs(os.path.dirname(self.key))
        done = run_tool("keygen", "--out", PathArg(self.key))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.public_hex = done.stdout.decode().strip()

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def pack(self, game, store, *extra):
        return run_tool("pack", "--game", PathArg(game), "--store", PathArg(store),
                        "--key", PathArg(self.key), *extra)

    def verify(self, store, public_hex=None):
        done = run_tool("verify", "--store", PathArg(store), "--public-key", public_hex or self.public_hex)
        return done.returncode, done.stdout.decode("utf-8", "replace")

    def envelope(self, store):
        with open(os.path.join(store, "manifest.signed"), "rb") as f:
            return f.read()

    def body(self, store):
        return json.loads(self.envelope(store)[141:].decode("utf-8"))

    def assertNoTemporaries(self, store):
        if not os.path.isdir(store):
            return
        names = os.listdir(store) + [os.path.join("files", n)
                                     for n in os.listdir(os.path.join(store, "files"))]
        self.assertEqual([n for n in names if "tmp" in n], [])

    def test_key_file_form_and_refusal_to_overwrite(self):
        with open(self.key, "rb") as f:
            text = f.read()
        lines = text.split(b"\n")
        self.assertEqual(lines[0], b"VORAND-KEY1")
        self.assertRegex(lines[1].decode(), r"^[0-9a-f]{64}$")
        self.assertEqual(lines[2].decode(), self.public_hex)
        self.assertRegex(self.public_hex, r"^[0-9a-f]{128}$")
        self.assertEqual(lines[3:], [b""])
        if not IS_WINE:
            self.assertEqual(stat.S_IMODE(os.stat(self.key).st_mode), 0o600)

        again = run_tool("keygen", "--out", PathArg(self.key))
        self.assertEqual(again.returncode, 1)
        with open(self.key, "rb") as f:
            self.assertEqual(f.read(), text)

    def test_pack_of_a_game_folder_verifies_with_the_tool_and_with_openssl(self):
        game = self.path("gäme folder")
        store = self.path("store")
        content = {
            "vorand.bin": b"client" * 1000,
            "with space.txt": b"spaces",
            "données/été.bin": b"accents",
            "日本/ゲーム.dat": b"kana",
            "data/empty.bin": b"",
            "data/copy one.bin": b"same content",
            "data/sub/copy two.bin": b"same content",
            "settings/kovarn.cfg": b"seeded",
            "a.dll": b"dll",
            "screens/shot.tmp": b"excluded",
            "data/deep/x.tmp": b"excluded too",
        }
        harness.write_files(game, content)
        harness.write_files(game, LAUNCHER_OWN_FILES)
        with open(os.path.join(game, "publishing.lock"), "wb") as f:
            f.write(b"left over by a crashed tool\n")

        done = self.pack(game, store, "--build", "Build \"7\"\\", "--note", "hotfix\tone",
                         "--created", "1700000000", "--seed", "settings/kovarn.cfg",
                         "--clean-top", ".dll", "--clean-top", ".exe", "--clean-dir", "data/",
                         "--exclude", "screens/**", "--exclude", "**/*.TMP")
        self.assertEqual(done.returncode, 0, done.stderr.decode("utf-8", "replace"))
        self.assertIn(b"hashing:", done.stderr)
        self.assertFalse(os.path.exists(os.path.join(game, "publishing.lock")))

        body = self.body(store)
        self.assertEqual(body["format"], 1)
        self.assertEqual(body["build"], "Build \"7\"\\")
        self.assertEqual(body["note"], "hotfix\tone")
        self.assertEqual(body["created"], 1700000000)
        self.assertEqual(body["clean"], {"top": [".dll", ".exe"], "dirs": ["data"]})
        listed = {f["path"]: f for f in body["files"]}
        expected = {p: d for p, d in content.items() if not p.endswith(".tmp")}
        self.assertEqual(set(listed), set(expected))
        paths = [f["path"] for f in body["files"]]
        self.assertEqual(paths, sorted(paths, key=lambda p: p.encode("utf-8")))
        for path, data in expected.items():
            entry = listed[path]
            self.assertEqual(entry["size"], len(data), path)
            self.assertEqual(entry["sha256"], hashlib.sha256(data).hexdigest(), path)
            self.assertEqual(entry.get("seed", False), path == "settings/kovarn.cfg", path)
        # Each content raw; every one is small, so its compressed form is its pack member and no
        # files/<sha256>.z is written beside it.
        stored = sorted(os.listdir(os.path.join(store, "files")))
        self.assertEqual(stored, sorted({hashlib.sha256(d).hexdigest() for d in expected.values()}))
        self.assertFalse([p for p, e in listed.items() if "compressed" in e])
        # The client's repeated bytes are deflated in their member; the short texts are stored.
        client_length = listed["vorand.bin"]["pack"][2]
        self.assertLess(client_length, len(content["vorand.bin"]) // 10)
        self.assertEqual(sorted(os.listdir(store)), ["files", "manifest.signed", "packs"])
        # Every content below 256 KiB (but an empty one) is also a member of a pack, in list
        # order, each member a zlib stream of its own that decodes alone.
        seen, offsets = set(), []
        for f in body["files"]:
            if not f["size"]:
                self.assertNotIn("pack", f)
                continue
            number, offset, length = f["pack"]
            member = dict(body["packs"][number], offset=offset, length=length)
            pack = harness.read_file(store, "packs/" + member["sha256"])
            self.assertEqual(len(pack), member["size"])
            self.assertEqual(hashlib.sha256(pack).hexdigest(), member["sha256"])
            piece = pack[member["offset"]:member["offset"] + member["length"]]
            self.assertEqual(zlib.decompress(piece), expected[f["path"]], f["path"])
            if f["sha256"] not in seen:
                seen.add(f["sha256"])
                offsets.append((member["sha256"], member["offset"]))
        self.assertEqual(len(os.listdir(os.path.join(store, "packs"))), 1)
        self.assertEqual(offsets, sorted(offsets))

        self.assertEqual(self.verify(store)[0], 0)
        envelope = self.envelope(store)
        self.assertEqual(envelope[:12], SIG_MAGIC)
        self.assertRegex(envelope[12:140].decode(), r"^[0-9a-f]{128}$")
        self.assertEqual(envelope[140:141], b"\n")
        self.assertTrue(openssl_verifies(self.public_hex, envelope, self.root))

        # A second pack finds every content in the store already.
        again = self.pack(game, store, "--build", "8", "--exclude", "screens/**", "--exclude", "**/*.TMP")
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertIn(b"(0 new", again.stdout)
        self.assertEqual(self.verify(store)[0], 0)

    def test_pack_never_lists_the_launchers_own_names(self):
        game, store = self.path("game"), self.path("store")
        game_files = {
            "vorand.bin": b"client",
            # Names the launcher keeps directly in the game folder only, and names that only look
            # like its own: game files.
            "data/launcher.log": b"a game's log",
            "data/launcher.cache.tmp": b"a game's temporary",
            "data/kovarn.cfg.saving": b"a game's file",
            "data/_removed_by_launcher/kept.bin": b"in a game's folder",
            "_removed_by_launcher.txt": b"a game's note",
            "data/map.bin.sha256": b"a game's digest",
            "launcher.cfg.example": b"url=",
            # The operator's settings for players: shipped when the game folder holds them.
            "launcher.cfg": b"patch=http://127.0.0.1:1\n",
        }
        harness.write_files(game, game_files)
        harness.write_files(game, LAUNCHER_OWN_FILES)
        # No --exclude: the tool's own rule alone leaves them out (and its publishing.lock).
        done = self.pack(game, store, "--build", "1")
        self.assertEqual(done.returncode, 0, done.stderr.decode("utf-8", "replace"))
        self.assertEqual({f["path"] for f in self.body(store)["files"]}, set(game_files))

    def test_prune_removes_the_objects_no_kept_list_names(self):
        game, store = self.path("game"), self.path("store")
        first = {"a.bin": b"alpha" * 400, "b.bin": b"bravo" * 400, "same.bin": b"kept" * 400}
        harness.write_files(game, first)
        self.assertEqual(self.pack(game, store, "--build", "1").returncode, 0)
        older = self.path("lists", "build-1.signed")
        os.makedirs(os.path.dirname(older), exist_ok=True)
        shutil.copy2(os.path.join(store, "manifest.signed"), older)
        os.remove(os.path.join(game, "b.bin"))
        harness.write_files(game, {"a.bin": b"alpha2" * 400, "c.bin": b"charlie" * 400})
        self.assertEqual(self.pack(game, store, "--build", "2").returncode, 0)
        files = os.path.join(store, "files")
        stray = ["notes.txt", "0" * 64 + ".publish-tmp", "A" * 64]
        for name in stray:
            harness.write_files(files, {name: b"not the store's"})

        def objects(data):
            digest = hashlib.sha256(data).hexdigest()
            return {n for n in os.listdir(files) if n.startswith(digest)}

        gone = objects(first["a.bin"]) | objects(first["b.bin"])
        self.assertEqual(len(gone), 2)  # each raw; their compressed form is in build 1's pack
        packs = os.path.join(store, "packs")
        pack_of = lambda listed: {p["sha256"] for p in json.loads(listed.split(b"\n", 1)[1])["packs"]}
        with open(older, "rb") as f:
            old_pack = pack_of(f.read())
        new_pack = pack_of(self.envelope(store))
        self.assertEqual(set(os.listdir(packs)), old_pack | new_pack)
        harness.write_files(packs, {"notes.txt": b"not the store's"})
        before = set(os.listdir(files))
        other_key = self.path("keys", "other.key")
        other_public = run_tool("keygen", "--out", PathArg(other_key)).stdout.decode().strip()
        one_list = "that the 1 kept list does not name"
        # name, extra options, removed names, exit code, the total's start and end (none: no total)
        cases = [
            ("kept by the older list", ["--keep", PathArg(older)], set(), 0,
             ("removed 0 objects (", "that none of the 2 kept lists names")),
            ("dry run", ["--dry-run"], set(), 0, ("would remove 3 objects (", one_list)),
            ("a list of another key removes nothing", ["--public-key-other"], set(), 1, None),
            ("the current list only", [], gone, 0, ("removed 3 objects (", one_list)),
        ]
        for name, extra, removed, code, total in cases:
            with self.subTest(name):
                key = self.public_hex
                if extra == ["--public-key-other"]:
                    key, extra = other_public, []
                done = run_tool("prune", "--store", PathArg(store), "--public-key", key, *extra)
                self.assertEqual(done.returncode, code, done.stderr)
                self.assertEqual(set(os.listdir(files)), before - removed)
                self.assertEqual(set(os.listdir(packs)),
                                 (new_pack if removed else old_pack | new_pack) | {"notes.txt"})
                if name == "dry run":
                    self.assertEqual(done.stdout.count(b"would remove files/"), 2)
                    self.assertEqual(done.stdout.count(b"would remove packs/"), 1)
                lines = done.stdout.decode().splitlines()
                if total:
                    self.assertTrue(lines[-1].startswith(total[0]), lines)
                    self.assertTrue(lines[-1].endswith(total[1]), lines)
                else:
                    self.assertEqual(lines, [])
        self.assertEqual(self.verify(store)[0], 0)
        for name in stray:
            self.assertTrue(os.path.exists(os.path.join(files, name)), name)

    def test_damaged_stores_fail_verify(self):
        game = self.path("game")
        harness.write_files(game, {"a.bin": b"alpha" * 100, "sub/b.bin": b"bravo" * 100})
        digest_a = hashlib.sha256(b"alpha" * 100).hexdigest()
        other_key = self.path("keys", "other.key")
        other_public = run_tool("keygen", "--out", PathArg(other_key)).stdout.decode().strip()

        def flip_body(store):
            path = os.path.join(store, "manifest.signed")
            data = bytearray(self.envelope(store))
            data[data.index(b'"build"') + 9] ^= 1
            with open(path, "wb") as f:
                f.write(bytes(data))

        def append_line_feed(store):
            with open(os.path.join(store, "manifest.signed"), "ab") as f:
                f.write(b"\n")

        def same_size_new_content(store):
            with open(os.path.join(store, "files", digest_a), "r+b") as f:
                f.write(b"A")

        def cut_short(store):
            with open(os.path.join(store, "files", digest_a), "r+b") as f:
                f.truncate(10)

        def remove(store):
            os.remove(os.path.join(store, "files", digest_a))

        def flip_compressed(store):
            path = os.path.join(store, "files", digest_a + ".z")
            data = bytearray(harness.read_file(store, "files/" + digest_a + ".z"))
            data[len(data) // 2] ^= 0x40
            with open(path, "wb") as f:
                f.write(bytes(data))

        def other_compressed_content(store):
            with open(os.path.join(store, "files", digest_a + ".z"), "wb") as f:
                f.write(zlib.compress(b"alphA" * 100, 9))

        def remove_compressed(store):
            os.remove(os.path.join(store, "files", digest_a + ".z"))

        def the_pack(store):
            names = os.listdir(os.path.join(store, "packs"))
            self.assertEqual(len(names), 1)
            return os.path.join(store, "packs", names[0])

        def flip_pack(store):
            with open(the_pack(store), "r+b") as f:
                f.seek(10)
                byte = f.read(1)
                f.seek(10)
                f.write(bytes([byte[0] ^ 0x40]))

        def remove_pack(store):
            os.remove(the_pack(store))

        cases = [
            ("body byte changed", flip_body, None, "signature"),
            ("compressed object damaged", flip_compressed, None, digest_a + ".z"),
            ("compressed object of other content", other_compressed_content, None, digest_a + ".z"),
            ("compressed object missing", remove_compressed, None, digest_a + ".z: missing"),
            ("line feed added after signing", append_line_feed, None, "signature"),
            ("pack changed", flip_pack, None, "holds other bytes than listed"),
            ("pack missing", remove_pack, None, ": missing"),
            ("stored file changed", same_size_new_content, None, digest_a),
            ("stored file cut short", cut_short, None, digest_a),
            ("stored file missing", remove, None, digest_a),
            ("another public key", lambda store: None, other_public, "signature"),
        ]
        for name, damage, public_hex, named in cases:
            with self.subTest(name):
                store = self.path("store-" + name.replace(" ", "-"))
                # The small contents' compressed objects are written only without packs.
                packs = ["--no-packs"] if "compressed" in name else []
                self.assertEqual(self.pack(game, store, "--build", "1", *packs).returncode, 0)
                damage(store)
                code, out = self.verify(store, public_hex)
                self.assertEqual(code, 1, out)
                self.assertIn(named, out)

        # Packing again into a damaged store mends it: a wrong-sized content is written anew.
        store = self.path("store-stored-file-cut-short")
        self.assertEqual(self.pack(game, store, "--build", "1").returncode, 0)
        self.assertEqual(self.verify(store)[0], 0)

    def test_compressed_chunks_of_large_contents(self):
        import random
        r = random.Random(3)
        words = [b"%x" % r.getrandbits(24) for _ in range(200)]
        text = b" ".join(r.choice(words) for _ in range(300000))[:1536 * 1024]
        content = {"text.bin": text, "random.bin": harness.random_content(1, 1536 * 1024),
                   "small.txt": b"small " * 100}
        game = self.path("game")
        harness.write_files(game, content)
        digest = {p: hashlib.sha256(d).hexdigest() for p, d in content.items()}
        files = lambda store: os.path.join(store, "files")

        def read(path):
            with open(path, "rb") as f:
                return f.read()

        def leb(data, at):
            value, shift = 0, 0
            while True:
                byte = data[at]
                at += 1
                value |= (byte & 0x7F) << shift
                shift += 7
                if not byte & 0x80:
                    return value, at

        # With --zchunks, compressed chunks beside the index of the content that shrinks, named
        # by the list;
        # read back here by their documented form, not by the tool.
        store = self.path("store")
        self.assertEqual(self.pack(game, store, "--build", "1", "--zchunks").returncode, 0)
        listed = {f["path"]: f for f in self.body(store)["files"]}
        self.assertEqual({p for p, e in listed.items() if "zchunks" in e}, {"text.bin"})
        base = os.path.join(files(store), digest["text.bin"])
        zindex = read(base + ".zindex")
        self.assertEqual(listed["text.bin"]["zchunks"], hashlib.sha256(zindex).hexdigest())
        self.assertEqual(zindex[:8], b"VZCHUNK1")
        count = int.from_bytes(zindex[8:16], "little")
        stored = read(base + ".zchunks")
        at, offset, restored = 16, 0, []
        for _ in range(count):
            value, at = leb(zindex, at)
            piece = stored[offset:offset + (value >> 1)]
            offset += value >> 1
            restored.append(piece if value & 1 else zlib.decompress(piece))
        self.assertEqual((at, offset), (len(zindex), len(stored)))
        self.assertEqual(b"".join(restored), text)
        self.assertLess(len(stored), len(text) * 0.97)
        self.assertEqual(self.verify(store)[0], 0)
        self.assertTrue(os.path.exists(os.path.join(files(store), digest["text.bin"] + ".chunks")))

        # --no-compress writes none of them.
        plain = self.path("plain")
        self.assertEqual(self.pack(game, plain, "--build", "1", "--no-compress").returncode, 0)
        self.assertFalse([n for n in os.listdir(files(plain)) if n.endswith((".zchunks", ".zindex"))])
        self.assertFalse([e for e in self.body(plain)["files"] if "zchunks" in e])

        def flip(ending, at):
            def damage(store):
                path = os.path.join(files(store), digest["text.bin"] + ending)
                data = bytearray(read(path))
                data[at(len(data))] ^= 0x40
                with open(path, "wb") as f:
                    f.write(bytes(data))
            return damage

        def remove(ending):
            return lambda store: os.remove(os.path.join(files(store), digest["text.bin"] + ending))

        cases = [
            ("compressed chunk damaged", flip(".zchunks", lambda n: n // 2)),
            ("compressed chunks missing", remove(".zchunks")),
            ("zindex damaged", flip(".zindex", lambda n: n - 1)),
            ("zindex missing", remove(".zindex")),
        ]
        for name, damage in cases:
            with self.subTest(name):
                damaged = self.path("store-" + name.replace(" ", "-"))
                self.assertEqual(self.pack(game, damaged, "--build", "1", "--zchunks").returncode, 0)
                damage(damaged)
                code, out = self.verify(damaged)
                self.assertEqual(code, 1, out)
                self.assertIn("files/" + digest["text.bin"] + ".zchunks: ", out)

        # A pack again keeps them; prune removes them with their content.
        again = self.pack(game, store, "--build", "2", "--zchunks")
        self.assertEqual(again.returncode, 0, again.stderr)
        relisted = {f["path"]: f for f in self.body(store)["files"]}
        self.assertEqual(relisted["text.bin"]["zchunks"], listed["text.bin"]["zchunks"])
        os.remove(os.path.join(game, "text.bin"))
        self.assertEqual(self.pack(game, store, "--build", "3", "--zchunks").returncode, 0)
        done = run_tool("prune", "--store", PathArg(store), "--public-key", self.public_hex)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertFalse([n for n in os.listdir(files(store)) if n.startswith(digest["text.bin"])])
        self.assertEqual(self.verify(store)[0], 0)

    def test_chunk_offsets_of_large_contents(self):
        import random
        r = random.Random(4)
        words = [b"%x" % r.getrandbits(24) for _ in range(200)]
        text = b" ".join(r.choice(words) for _ in range(300000))[:1536 * 1024]
        # Large enough to be deflated in blocks on every core.
        big = (text * 6)[:9 << 20]
        content = {"text.bin": text, "big.bin": big,
                   "random.bin": harness.random_content(1, 1536 * 1024)}
        game = self.path("game")
        harness.write_files(game, content)
        digest = {p: hashlib.sha256(d).hexdigest() for p, d in content.items()}
        files = lambda store: os.path.join(store, "files")

        def read(path):
            with open(path, "rb") as f:
                return f.read()

        def leb(data, at):
            value, shift = 0, 0
            while True:
                byte = data[at]
                at += 1
                value |= (byte & 0x7F) << shift
                shift += 7
                if not byte & 0x80:
                    return value, at

        # By default one .z, a sync point at each chunk's end, and the offsets beside it; read
        # back here by their documented form: each chunk inflates alone, raw, from its offset
        # with the 32 KiB before it as the dictionary. No .zchunks.
        store = self.path("store")
        self.assertEqual(self.pack(game, store, "--build", "1").returncode, 0)
        listed = {f["path"]: f for f in self.body(store)["files"]}
        self.assertEqual({p for p, e in listed.items() if "zoffsets" in e}, {"text.bin", "big.bin"})
        self.assertFalse([e for e in listed.values() if "zchunks" in e])
        self.assertFalse([n for n in os.listdir(files(store)) if n.endswith((".zchunks", ".zindex"))])
        for path in ("text.bin", "big.bin"):
            base = os.path.join(files(store), digest[path])
            offsets, packed = read(base + ".zoffsets"), read(base + ".z")
            self.assertEqual(listed[path]["zoffsets"], hashlib.sha256(offsets).hexdigest())
            self.assertEqual(zlib.decompress(packed), content[path])
            self.assertEqual(offsets[:8], b"VZOFFS01")
            count = int.from_bytes(offsets[8:16], "little")
            at, start, made = 16, 2, b""
            for n in range(count):
                length, at = leb(offsets, at)
                inflater = zlib.decompressobj(-15, zdict=made[-32768:]) if made else \
                    zlib.decompressobj(-15)
                made += inflater.decompress(packed[start:start + length])
                self.assertEqual(inflater.eof, n == count - 1, (path, n))
                start += length
            self.assertEqual((at, start + 4), (len(offsets), len(packed)), path)
            self.assertEqual(made, content[path], path)
        self.assertEqual(self.verify(store)[0], 0)

        def flip(ending, at):
            def damage(store):
                path = os.path.join(files(store), digest["text.bin"] + ending)
                data = bytearray(read(path))
                data[at(len(data))] ^= 0x01
                with open(path, "wb") as f:
                    f.write(bytes(data))
            return damage

        cases = [
            ("offsets damaged", flip(".zoffsets", lambda n: n - 1), ".zoffsets: "),
            ("offsets missing",
             lambda s: os.remove(os.path.join(files(s), digest["text.bin"] + ".zoffsets")),
             ".zoffsets: its .zoffsets is missing"),
        ]
        for name, damage, said in cases:
            with self.subTest(name):
                damaged = self.path("store-" + name.replace(" ", "-"))
                self.assertEqual(self.pack(game, damaged, "--build", "1").returncode, 0)
                damage(damaged)
                code, out = self.verify(damaged)
                self.assertEqual(code, 1, out)
                self.assertIn("files/" + digest["text.bin"] + said, out)

        # A store of --zchunks packed again by default: the .z is made again with its offsets.
        older = self.path("older")
        self.assertEqual(self.pack(game, older, "--build", "1", "--zchunks").returncode, 0)
        self.assertFalse([n for n in os.listdir(files(older)) if n.endswith(".zoffsets")])
        self.assertEqual(self.pack(game, older, "--build", "2").returncode, 0)
        relisted = {f["path"]: f for f in self.body(older)["files"]}
        self.assertEqual(relisted["text.bin"]["zoffsets"], listed["text.bin"]["zoffsets"])
        self.assertEqual(self.verify(older)[0], 0)

        # Prune removes them with their content.
        os.remove(os.path.join(game, "text.bin"))
        self.assertEqual(self.pack(game, store, "--build", "2").returncode, 0)
        done = run_tool("prune", "--store", PathArg(store), "--public-key", self.public_hex)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertFalse([n for n in os.listdir(files(store)) if n.startswith(digest["text.bin"])])
        self.assertEqual(self.verify(store)[0], 0)

    def test_chunk_indexes_for_large_contents(self):
        game = self.path("game")
        content = {
            "big.bin": harness.random_content(1, 1536 * 1024),
            "edge.bin": harness.random_content(2, 1 << 20),
            "below.bin": harness.random_content(3, (1 << 20) - 1),
            "small.bin": harness.random_content(4, 5000),
        }
        harness.write_files(game, content)
        digest = {p: hashlib.sha256(d).hexdigest() for p, d in content.items()}

        def indexes(store):
            return sorted(n[:-len(".chunks")] for n in os.listdir(os.path.join(store, "files"))
                          if n.endswith(".chunks"))

        # name, options, files that get an index
        cases = [
            ("default", (), ["big.bin", "edge.bin"]),
            ("threshold", ("--chunks-from", "5000"), ["big.bin", "below.bin", "edge.bin", "small.bin"]),
            ("none", ("--no-chunks",), []),
        ]
        for name, options, indexed in cases:
            with self.subTest(case=name):
                store = self.path("store-" + name)
                done = self.pack(game, store, "--build", "1", *options)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(indexes(store), sorted(digest[p] for p in indexed))
                for entry in self.body(store)["files"]:
                    if entry["path"] in indexed:
                        with open(os.path.join(store, "files", entry["sha256"] + ".chunks"), "rb") as f:
                            self.assertEqual(entry["chunks"], hashlib.sha256(f.read()).hexdigest())
                    else:
                        self.assertNotIn("chunks", entry)
                self.assertEqual(self.verify(store)[0], 0)

        # A store packed without indexes gets them by a later pack.
        store = self.path("store-none")
        self.assertEqual(self.pack(game, store, "--build", "2").returncode, 0)
        self.assertEqual(indexes(store), sorted([digest["big.bin"], digest["edge.bin"]]))
        self.assertEqual(self.verify(store)[0], 0)

        index = os.path.join(store, "files", digest["big.bin"] + ".chunks")
        with open(index, "rb") as f:
            good = f.read()
        name = "files/%s.chunks" % digest["big.bin"]

        fake = os.path.join(store, "files", "f" * 64)

        def write(path, data):
            with open(path, "wb") as f:
                f.write(data)

        def unlisted_index_of_other_content():
            changed = bytearray(content["big.bin"])
            changed[100000] ^= 0xFF
            write(fake, changed)
            write(fake + ".chunks", good)

        # damage, words in the problem line
        damages = [
            (lambda: write(index, b"X" + good[1:]), name + ": its digest is"),
            (lambda: os.remove(index), name + ": missing"),
            (unlisted_index_of_other_content, "files/%s.chunks: chunk " % ("f" * 64)),
        ]
        for damage, words in damages:
            with self.subTest(damage=words):
                damage()
                code, out = self.verify(store)
                self.assertEqual(code, 1)
                self.assertIn(words, out)
                for leftover in (fake, fake + ".chunks"):
                    if os.path.exists(leftover):
                        os.remove(leftover)
                write(index, good)
        self.assertEqual(self.verify(store)[0], 0)

        for bad in (("--chunks-from", "1M"), ("--chunks-from", "5", "--no-chunks"),
                    ("--no-chunks", "--no-chunks")):
            with self.subTest(usage=bad):
                done = self.pack(game, self.path("store-bad"), "--build", "1", *bad)
                self.assertEqual(done.returncode, 2, done.stderr)

    def test_bad_usage_exits_2_and_help_exits_0(self):
        game = self.path("game")
        harness.write_files(game, {"a": b"a"})
        base = ["--game", PathArg(game), "--store", PathArg(self.path("s")), "--key", PathArg(self.key)]
        cases = [
            [],
            ["publish"],
            ["keygen"],
            ["keygen", "--out"],
            ["keygen", "--out", PathArg(self.path("k1")), "--force"],
            ["pack"] + base,
            ["pack", "--build", "1"],
            ["pack"] + base + ["--build", "1", "--build", "2"],
            ["pack"] + base + ["--build", "1", "--created", "yesterday"],
            ["pack"] + base + ["--build", "1", "--created", "-5"],
            ["pack"] + base + ["--build", "1", "--clean-top", ".DLL"],
            ["pack"] + base + ["--build", "1", "--clean-dir", "../x"],
            ["pack"] + base + ["--build", "1", "--clean-dir", "C:/x"],
            ["pack"] + base + ["--build", "1", "--clean-dir", "./data"],
            ["pack"] + base + ["--build", "1", "stray"],
            ["verify", "--store", PathArg(self.path("s")), "--key", PathArg(self.key),
             "--public-key", "ab" * 64],
            ["verify", "--store", PathArg(self.path("s")), "--public-key", "ab" * 63 + "zz"],
        ]
        for args in cases:
            with self.subTest(" ".join(a if isinstance(a, str) else "PATH" for a in args)):
                done = run_tool(*args)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertIn(b"usage", done.stderr)
        self.assertFalse(os.path.exists(self.path("s")))
        for args in (["--help"], ["help"], ["keygen", "--help"], ["pack", "--help"],
                     ["verify", "--help"], ["prune", "--help"], ["prune", "-h"]):
            with self.subTest(" ".join(args)):
                done = run_tool(*args)
                self.assertEqual(done.returncode, 0)
                self.assertIn(b"usage: vorand-publish", done.stdout)
        # What prune and verify look at beyond files/.
        for command in ("prune", "verify"):
            self.assertIn(b"packs/", run_tool(command, "--help").stdout, command)

    def test_names_the_launcher_cannot_carry_stop_the_pack(self):
        cases = [
            ("a..b.txt", "a..b.txt"),
            ("nul.txt", "nul.txt"),
            ("trailing.", "trailing."),
            ("Aux/inner.bin", "aux"),
            ("Mixed.TXT", "mixed.txt"),  # with mixed.txt beside it: one file to the launcher
        ]
        if not IS_WINE:
            # Wine shows these Linux names to Windows programs under other characters.
            cases += [("a:b", "a:b"), ("back\\slash", "back\\slash"), ("what?", "what?"),
                      ("space ", "space ")]
        for bad, named in cases:
            with self.subTest(bad):
                game = self.path("game-" + str(len(os.listdir(self.root))))
                store = self.path("store-" + os.path.basename(game))
                harness.write_files(game, {"good.txt": b"good", "sub/mixed.txt": b"mixed", "sub/" + bad: b"bad"})
                self.assertEqual(self.pack(game, store, "--build", "1",
                                           "--exclude", "sub/**").returncode, 0)
                before = self.envelope(store)

                done = self.pack(game, store, "--build", "2")
                self.assertEqual(done.returncode, 1)
                self.assertIn(("sub/" + named).encode("utf-8"), done.stderr.lower())
                self.assertEqual(self.envelope(store), before)
                self.assertNoTemporaries(store)
                self.assertFalse(os.path.exists(os.path.join(game, "publishing.lock")))

                fresh = self.path("fresh-" + os.path.basename(game))
                self.assertEqual(self.pack(game, fresh, "--build", "2").returncode, 1)
                self.assertFalse(os.path.exists(fresh))  # not even an empty files/

    @unittest.skipIf(IS_WINE, "Wine shows a Unix link to a file as the file")
    def test_links_in_the_game_folder_stop_the_pack(self):
        outside = self.path("outside")
        harness.write_files(outside, {"x.bin": b"outside", "tree/y.bin": b"outside tree"})
        for name, target in (("link.bin", "x.bin"), ("linked-folder", "tree")):
            with self.subTest(name):
                game = self.path("game-" + name)
                harness.write_files(game, {"good.txt": b"good", "sub/other.txt": b"other"})
                os.symlink(os.path.join(outside, target), os.path.join(game, "sub", name))
                done = self.pack(game, self.path("store-" + name), "--build", "1")
                self.assertEqual(done.returncode, 1)
                self.assertIn(("\"sub/%s\": a link" % name).encode(), done.stderr)

    def test_pack_refuses_a_created_lower_than_the_store_list_unless_allowed(self):
        game = self.path("game")
        store = self.path("store")
        harness.write_files(game, {"a.bin": b"a"})
        self.assertEqual(self.pack(game, store, "--build", "2", "--created", "2000").returncode, 0)
        before = self.envelope(store)

        older = self.pack(game, store, "--build", "1", "--created", "1999")
        self.assertEqual(older.returncode, 1, older.stderr)
        self.assertIn(b"--created 1999 is lower than 2000", older.stderr)
        self.assertEqual(self.envelope(store), before)
        self.assertFalse(os.path.exists(os.path.join(game, "publishing.lock")))

        # A store whose list another key signed sets no floor for this key's lists.
        other_key = self.path("keys", "other.key")
        run_tool("keygen", "--out", PathArg(other_key))
        other = run_tool("pack", "--game", PathArg(game), "--store", PathArg(store), "--key",
                         PathArg(other_key), "--build", "x", "--created", "9000")
        self.assertEqual(other.returncode, 0, other.stderr)
        # Then an equal value, then a lower one allowed.
        for created, extra in (("1999", []), ("1999", []), ("5", ["--allow-older"])):
            with self.subTest(created=created, extra=extra):
                done = self.pack(game, store, "--build", created, "--created", created, *extra)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(self.body(store)["created"], int(created))

    def test_pack_refuses_an_equal_created_for_another_list_and_raises_the_default(self):
        game = self.path("game")
        store = self.path("store")
        harness.write_files(game, {"a.bin": b"a"})
        # Later than the clock (within the day pack allows), so that the default must go above it.
        far = str(int(time.time()) + 3600)
        self.assertEqual(self.pack(game, store, "--build", "1", "--created", far).returncode, 0)
        before = self.envelope(store)

        harness.write_files(game, {"a.bin": b"other content"})
        equal = self.pack(game, store, "--build", "1", "--created", far)
        self.assertEqual(equal.returncode, 1, equal.stderr)
        self.assertIn(("--created %s is the created value of the store's current list, which "
                       "lists other files" % far).encode(), equal.stderr)
        self.assertEqual(self.envelope(store), before)
        self.assertFalse(os.path.exists(os.path.join(game, "publishing.lock")))

        # Without --created the value goes above the current list's.
        done = self.pack(game, store, "--build", "2")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.body(store)["created"], int(far) + 1)

    def test_refusals_leave_no_lock_and_no_list(self):
        game = self.path("game")
        harness.write_files(game, {"a.txt": b"a"})
        broken_key = self.path("keys", "broken.key")
        with open(broken_key, "wb") as f:
            f.write(b"VORAND-KEY1\nnot hex\n" + b"00" * 64 + b"\n")

        def list_in_the_way(store):
            os.makedirs(os.path.join(store, "manifest.signed"))

        cases = [
            ("missing game folder", ["--game", PathArg(self.path("nowhere"))], None, "nowhere"),
            ("unreadable key", ["--key", PathArg(self.path("keys", "absent.key"))], None, "absent.key"),
            ("broken key", ["--key", PathArg(broken_key)], None, "hexadecimal"),
            ("seed of no file", ["--seed", "b.txt"], None, "b.txt"),
            ("list cannot be renamed into place", [], list_in_the_way, "manifest.signed"),
        ]
        for name, override, prepare, named in cases:
            with self.subTest(name):
                store = self.path("store-" + name.replace(" ", "-"))
                if prepare:
                    prepare(store)
                args = {"--game": PathArg(game), "--store": PathArg(store), "--key": PathArg(self.key)}
                extra = []
                if override and override[0] in args:
                    args[override[0]] = override[1]
                else:
                    extra = override
                flat = [x for pair in args.items() for x in pair]
                done = run_tool("pack", *flat, "--build", "1", *extra)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertIn(named.encode(), done.stderr)
                self.assertFalse(os.path.isfile(os.path.join(store, "manifest.signed")))
                self.assertNoTemporaries(store)
                self.assertFalse(os.path.exists(os.path.join(game, "publishing.lock")))

    def snapshot(self, folder):
        """Every file below the folder with its bytes, and every folder."""
        seen = {}
        for root, dirs, files in os.walk(folder):
            for name in dirs:
                seen[os.path.relpath(os.path.join(root, name), folder) + "/"] = None
            for name in files:
                with open(os.path.join(root, name), "rb") as f:
                    seen[os.path.relpath(os.path.join(root, name), folder)] = f.read()
        return seen

    def test_pack_refuses_what_would_publish_a_key_or_cut_launchers_off(self):
        clean_game = self.path("clean-game")
        harness.write_files(clean_game, {"a.bin": b"a", "data/b.bin": b"b"})
        with open(self.key, "rb") as f:
            key_text = f.read()
        now = int(time.time())

        def key_inside(game):
            harness.write_files(game, {"keys/release.key": key_text})
            return {"--key": PathArg(os.path.join(game, "keys", "release.key"))}

        def key_excluded_inside(game):
            # Left out of the list, but still in a folder that is published.
            harness.write_files(game, {"secret/release.key": key_text})
            return {"--key": PathArg(os.path.join(game, "secret", "release.key")),
                    "extra": ["--exclude", "secret/**"]}

        def other_private_key(game):
            harness.write_files(game, {"backup of the key.txt": key_text.replace(b"\n", b"\r\n")})
            return {}

        def store_inside(game):
            return {"--store": PathArg(os.path.join(game, "store"))}

        def store_list_inside(game):
            self.assertEqual(self.pack(clean_game, os.path.join(game, "old-store"),
                                       "--build", "0").returncode, 0)
            return {}

        def key_inside_store(game):
            return {"--key": PathArg(os.path.join(self.store_of(game), "release.key")),
                    "existing store only": True}

        # name, prepare(game) -> options, words of the message
        cases = [
            ("key file inside the game", key_inside, "lies inside the game folder"),
            ("key file inside the game, excluded", key_excluded_inside, "lies inside the game folder"),
            ("another copy of a private key", other_private_key,
             "\"backup of the key.txt\" is a private signing key"),
            ("store inside the game", store_inside, "lies inside the game folder"),
            ("a store's list inside the game", store_list_inside,
             "\"old-store/manifest.signed\" is the signed file list of a store"),
            ("key file inside the store", key_inside_store, "lies inside the store"),
            ("created two days ahead",
             lambda g: {"extra": ["--created", str(now + 2 * 86400)]}, "more than a day in the future"),
            ("clean-top matching everything", lambda g: {"extra": ["--clean-top", ""]},
             "launcher.cfg, launcher.log, launcher.cache"),
            ("clean-top .cfg", lambda g: {"extra": ["--clean-top", ".dll", "--clean-top", ".cfg"]},
             "--clean-top \".cfg\" would sweep the launcher's own files (launcher.cfg)"),
            ("clean-top .ok", lambda g: {"extra": ["--clean-top", ".ok"]}, "(vorand-rights.ok)"),
            ("clean-top .log", lambda g: {"extra": ["--clean-top", ".log"]}, "(launcher.log)"),
            ("clean-top -part", lambda g: {"extra": ["--clean-top", "-part"]},
             "(vorand.bin.launcher-part)"),
            ("clean-dir of the aside folder",
             lambda g: {"extra": ["--clean-dir", "_removed_by_launcher/old"]},
             "the launcher's own folder of moved files"),
            ("clean-dir of the setup folder", lambda g: {"extra": ["--clean-dir", "vorand-setup"]},
             "the setup program's folder"),
        ]
        for number, (name, prepare, words) in enumerate(cases):
            with self.subTest(name):
                game = self.path("game-%d" % number)
                harness.write_files(game, {"a.bin": b"a", "data/b.bin": b"b"})
                options = prepare(game)
                store = options.get("--store")
                store = store.path if store else self.store_of(game)
                if options.get("--key") and os.path.dirname(options["--key"].path) == store:
                    os.makedirs(store, exist_ok=True)
                    shutil.copy(self.key, options["--key"].path)
                # The store holds a list already; the refusal leaves it as it was.
                self.assertEqual(run_tool("pack", "--game", PathArg(clean_game), "--store",
                                          PathArg(store), "--key", PathArg(self.key),
                                          "--build", "1").returncode, 0)
                before_store = self.snapshot(store)
                before_game = self.snapshot(game)
                fresh = self.path("fresh-%d" % number) if "--store" not in options else \
                    os.path.join(game, "fresh-store")
                for target in (store,) if options.get("existing store only") else (store, fresh):
                    args = {"--game": PathArg(game), "--store": PathArg(target),
                            "--key": options.get("--key", PathArg(self.key))}
                    flat = [x for pair in args.items() for x in pair]
                    done = run_tool("pack", *flat, "--build", "2", *options.get("extra", []))
                    message = done.stderr.decode("utf-8", "replace")
                    self.assertEqual(done.returncode, 1, message)
                    self.assertIn(words, message)
                self.assertEqual(self.snapshot(store), before_store)
                self.assertFalse(os.path.exists(fresh))
                self.assertEqual(self.snapshot(game), before_game)  # no publishing.lock left

        # A created value within the day ahead is packed.
        done = self.pack(clean_game, self.path("store-soon"), "--build", "1",
                         "--created", str(now + 3600))
        self.assertEqual(done.returncode, 0, done.stderr)

    def store_of(self, game):
        return game + "-store"

    def test_storing_line_counts_each_content_once(self):
        game = self.path("game")
        big = harness.random_content(7, 3 << 20)
        harness.write_files(game, {"big.bin": big, "small.bin": b"s" * 1000})
        done = self.pack(game, self.path("store"), "--build", "1")
        self.assertEqual(done.returncode, 0, done.stderr)
        # The line is redrawn after carriage returns; Windows ends it with CR LF.
        lines = [l.rstrip("\r").split("\r")[-1].strip() for l in done.stderr.decode().split("\n")]
        storing = [l for l in lines if l.startswith("storing:")]
        self.assertEqual(storing, ["storing: 2/2 files, 3.0 MB of 3.0 MB, 1/1 chunk indexes"])

    def test_verify_checks_with_the_build_key_a_key_file_or_a_public_key(self):
        game = self.path("game")
        store = self.path("store")
        harness.write_files(game, {"a.bin": b"a"})
        packed = self.pack(game, store, "--build", "1")
        self.assertEqual(packed.returncode, 0)
        # Counts of one are singular.
        self.assertEqual(packed.stdout.decode().splitlines(),
                         ["packed build 1: 1 file, 1 content (1 new, 1 B), 1 B in all, 0 chunk "
                          "indexes (0 new), 0 compressed (0 new), 1 pack of 1 content (1 new)"])
        own = hashlib.sha256(bytes.fromhex(self.public_hex)).hexdigest()[:16]
        version = run_tool("--version")
        self.assertEqual(version.returncode, 0)
        built_in = version.stdout.decode().split("launcher key of this build: ")[1][:16]
        self.assertRegex(built_in, "^[0-9a-f]{16}$")
        keygen = run_tool("keygen", "--out", PathArg(self.path("keys", "third.key")))
        third = hashlib.sha256(bytes.fromhex(keygen.stdout.decode().strip())).hexdigest()[:16]
        self.assertIn(("fingerprint " + third).encode(), keygen.stderr)

        # options, exit code, words of the output
        cases = [
            (["--key", PathArg(self.key)], 0, "checking with key %s (the public half of" % own),
            (["--public-key", self.public_hex], 0,
             'store is good: 1 file, 1 content, 0 chunk indexes, 1 pack, build "1"'),
            (["--public-key", self.public_hex], 0, "checking with key %s (given with" % own),
            (["--key", PathArg(self.path("keys", "third.key"))], 1,
             "signature does not verify with this public key"),
            ([], 1 if built_in != own else 0, "checking with key %s (built into this build)" % built_in),
        ]
        for options, code, words in cases:
            with self.subTest(" ".join(o if isinstance(o, str) else "PATH" for o in options)):
                done = run_tool("verify", "--store", PathArg(store), *options)
                out = done.stdout.decode()
                self.assertEqual(done.returncode, code, out)
                self.assertIn(words, out)
                used = out.split("checking with key ")[1][:16]
                self.assertEqual("note: the launchers of this build trust another key" in out,
                                 used != built_in, out)

    def test_publishing_lock_is_there_while_the_folder_is_read(self):
        game = self.path("game")
        store = self.path("store")
        os.makedirs(game)
        with open(os.path.join(game, "big.bin"), "wb") as f:
            for i in range(256):
                f.write(bytes([i]) * (1 << 20))
        lock = os.path.join(game, "publishing.lock")
        seen = []
        proc = run_tool("pack", "--game", PathArg(game), "--store", PathArg(store),
                        "--key", PathArg(self.key), "--build", "slow one", background=True)
        watcher_done = threading.Event()

        def watch():
            while proc.poll() is None:
                try:
                    with open(lock, "rb") as f:
                        seen.append(f.read())
                except OSError:
                    pass
                time.sleep(0.002)
            watcher_done.set()

        threading.Thread(target=watch, daemon=True).start()
        proc.wait()
        watcher_done.wait(10)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertTrue(seen, "publishing.lock was never seen during the pack")
        self.assertTrue(any(s.startswith(b"vorand-publish: packing build slow one") for s in seen), seen[:3])
        self.assertFalse(os.path.exists(lock))
        self.assertEqual([f["path"] for f in self.body(store)["files"]], ["big.bin"])


if __name__ == "__main__":
    unittest.main()
