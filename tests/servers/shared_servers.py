#!/usr/bin/env python3
"""The servers shared by one run of the unit tests: nginx and the fault server
over a small fixed folder, started in the background once per ctest run.

    python3 shared_servers.py start STATE_DIR   # returns once both answer
    python3 shared_servers.py stop STATE_DIR

"start" makes STATE_DIR/root with files of known content, starts a background
process that runs both servers, and writes STATE_DIR/servers.json:

    {"nginx": "http://127.0.0.1:P", "fault": "http://127.0.0.1:Q",
     "nginx_tls": "https://localhost:R",
     "root": "/abs/STATE_DIR/root",
     "files": {"hello.txt": {"size": N, "sha256": "..."}, ...}}

Every file is also served as /files/<its sha256>, the way the file server names
contents. The fault server serves the same folder, and so does nginx over HTTPS with a
certificate for localhost by a test CA that nothing trusts (made in STATE_DIR/certs).
"""

import hashlib
import json
import os
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from fault_server import FaultServer  # noqa: E402
from nginx_fixture import NginxServer  # noqa: E402
from tls_certs import TestCertificates  # noqa: E402


def pattern_bytes(size):
    """Deterministic content whose period (251) does not divide any power of two,
    so a byte at the wrong offset shows."""
    block = bytes(range(251))
    return (block * (size // len(block) + 1))[:size]


FIXED_FILES = {
    "hello.txt": b"Hello, Vorand!\n",
    "empty.bin": b"",
    "big.bin": pattern_bytes(3 * 1024 * 1024),
}


def make_root(root):
    os.makedirs(os.path.join(root, "files"), exist_ok=True)
    listing = {}
    for name, data in FIXED_FILES.items():
        digest = hashlib.sha256(data).hexdigest()
        for path in (os.path.join(root, name), os.path.join(root, "files", digest)):
            with open(path, "wb") as out:
                out.write(data)
        listing[name] = {"size": len(data), "sha256": digest}
    return listing


def serve(state):
    """The background process: runs both servers until SIGTERM."""
    root = os.path.join(state, "root")
    files = make_root(root)
    certs = TestCertificates(os.path.join(state, "certs"))
    nginx = NginxServer(root).start()
    nginx_tls = NginxServer(root, tls=certs.pair("good")).start()
    fault = FaultServer(root).start()
    stopping = []
    for number in (signal.SIGTERM, signal.SIGINT):
        signal.signal(number, lambda *_: stopping.append(True))
    info = {
        "nginx": nginx.url,
        "fault": fault.url,
        "nginx_tls": nginx_tls.url,
        "root": root,
        "files": files,
        "pid": os.getpid(),
    }
    temporary = os.path.join(state, "servers.json.tmp")
    with open(temporary, "w") as out:
        json.dump(info, out, indent=1)
    os.replace(temporary, os.path.join(state, "servers.json"))
    try:
        while not stopping:
            time.sleep(0.2)
    finally:
        fault.stop()
        nginx_tls.stop()
        nginx.stop()


def stop(state):
    info_file = os.path.join(state, "servers.json")
    try:
        with open(info_file) as text:
            pid = json.load(text)["pid"]
    except (OSError, ValueError, KeyError):
        return 0
    try:
        os.kill(pid, signal.SIGTERM)
        for _ in range(100):
            os.kill(pid, 0)
            time.sleep(0.1)
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    os.remove(info_file)
    return 0


def start(state):
    state = os.path.abspath(state)
    os.makedirs(state, exist_ok=True)
    stop(state)  # servers left by an interrupted run
    info_file = os.path.join(state, "servers.json")
    log = open(os.path.join(state, "servers.log"), "w")
    process = subprocess.Popen([sys.executable, os.path.abspath(__file__), "serve", state],
                               stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                               start_new_session=True)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        if os.path.exists(info_file):
            with open(info_file) as text:
                print(text.read())
            return 0
        if process.poll() is not None:
            break
        time.sleep(0.05)
    process.kill()
    log.close()
    with open(os.path.join(state, "servers.log")) as text:
        sys.stderr.write("the test servers did not start:\n" + text.read())
    return 1


def main(argv):
    if len(argv) != 3 or argv[1] not in ("start", "stop", "serve"):
        sys.stderr.write(__doc__)
        return 2
    command, state = argv[1], argv[2]
    if command == "serve":
        serve(state)
        return 0
    return start(state) if command == "start" else stop(state)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
