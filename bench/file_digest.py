"""A file's SHA-256, as the benchmarks check what they installed (standard library only)."""

import hashlib

_BLOCK = 1 << 20


def sha256_file(path):
    """The hex SHA-256 of the file's bytes, read 1 MiB at a time."""
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(_BLOCK), b""):
            h.update(block)
    return h.hexdigest()
