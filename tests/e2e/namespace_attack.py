"""The attack model of the rights tests, natively: the launcher runs as root of a fresh user
namespace (its root is host id ROOT, so it has power over the throwaway tree only, see
userns_root.py) and an ordinary user (host id ATTACKER, the namespace's 1000) could write the
game folder before the first run. Needs the host's root, setpriv and user namespaces."""

import os
import shutil
import stat
import subprocess
import sys

ROOT = 300000            # host id of the namespace's root
ATTACKER = ROOT + 1000   # host id of the ordinary user who made the game folder
HERE = os.path.dirname(os.path.abspath(__file__))


def as_attacker(*command):
    return ("setpriv", "--reuid=%d" % ATTACKER, "--regid=%d" % ATTACKER, "--clear-groups") + command


def as_namespace_root():
    return (sys.executable, os.path.join(HERE, "userns_root.py"), str(ROOT),
            "unshare", "--pid", "--fork", "--mount-proc")


def give(folder, owner, mode=None):
    for root, dirs, files in os.walk(folder):
        for path in [root] + [os.path.join(root, n) for n in dirs + files]:
            os.lchown(path, owner, owner)
            if mode is not None and not os.path.islink(path):
                kept = stat.S_IMODE(os.lstat(path).st_mode) & 0o111  # programs stay programs
                os.chmod(path, mode if os.path.isdir(path) else (mode & 0o666) | kept)


def snapshot(folder):
    """Every entry below folder: kind, mode, owner, group and bytes or link target."""
    seen = {}
    for root, dirs, files in os.walk(folder):
        for name in [""] + dirs + files:
            path = os.path.join(root, name) if name else root
            info = os.lstat(path)
            rel = os.path.relpath(path, folder)
            facts = (stat.S_IFMT(info.st_mode), stat.S_IMODE(info.st_mode), info.st_uid,
                     info.st_gid)
            if stat.S_ISLNK(info.st_mode):
                seen[rel] = facts + (os.readlink(path),)
            elif stat.S_ISREG(info.st_mode):
                with open(path, "rb") as f:
                    seen[rel] = facts + (f.read(),)
            else:
                seen[rel] = facts
    return seen


def default_list_for(uid):
    """A POSIX default access list granting uid everything (the kernel's binary form)."""
    import struct
    entries = [(0x01, 7, 0xffffffff), (0x02, 7, uid), (0x04, 5, 0xffffffff),
               (0x10, 7, 0xffffffff), (0x20, 5, 0xffffffff)]
    return struct.pack("<I", 2) + b"".join(struct.pack("<HHI", *e) for e in entries)


def namespaces_work():
    try:
        done = subprocess.run(as_namespace_root() + ("true",), capture_output=True, timeout=30)
    except (OSError, subprocess.TimeoutExpired):
        return False
    return done.returncode == 0


def attack_possible():
    """Whether this host can run the model at all."""
    return os.geteuid() == 0 and shutil.which("setpriv") is not None and namespaces_work()
