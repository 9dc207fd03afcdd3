#!/usr/bin/env python3
"""Certificates for the TLS tests, made at test time with the openssl command (never kept).

    certs = TestCertificates(folder)
    certs.pair("good")       # (certificate, key) for localhost and 127.0.0.1, by the test CA
    certs.pair("other-name") # the same CA, for other.invalid only
    certs.pair("expired")    # the same CA, for localhost and 127.0.0.1, valid in January 2020
    certs.pair("untrusted")  # localhost and 127.0.0.1, by a second CA that is never trusted
    certs.ca                 # the test CA's certificate (PEM)

    with SystemTrust(certs.ca):   # the host's trust store holds the test CA meanwhile
        ...

Each TestCertificates has CAs of its own, so a CA that one test run trusts is no CA of
another run's. SystemTrust adds the CA to /usr/local/share/ca-certificates and runs
update-ca-certificates (root only); it takes it out again on leaving, at exit and on SIGTERM,
and first removes test CAs that a crashed run left behind (their process is gone). The
changes of parallel test processes are serialised by a lock file.
"""

import atexit
import fcntl
import os
import re
import signal
import subprocess
import uuid

TRUST_DIR = "/usr/local/share/ca-certificates"
CERTS_DIR = "/etc/ssl/certs"
LOCK_FILE = "/run/lock/vorand-test-ca.lock"
_OWN = re.compile(r"^vorand-test-ca-(\d+)-[0-9a-f]+\.crt$")

_CA_CONFIG = """\
[ ca ]
default_ca = test
[ test ]
database = {folder}/index.txt
new_certs_dir = {folder}
serial = {folder}/serial
default_md = sha256
policy = any
unique_subject = no
[ any ]
commonName = supplied
"""


def _openssl(*args):
    done = subprocess.run(["openssl"] + list(args), capture_output=True, text=True, timeout=60)
    if done.returncode != 0:
        raise RuntimeError("openssl %s failed: %s" % (args[0], done.stderr))


class TestCertificates:
    def __init__(self, folder):
        self.folder = os.path.abspath(folder)
        os.makedirs(self.folder, exist_ok=True)
        tag = uuid.uuid4().hex[:8]
        self.ca = self._make_ca("ca", "Vorand test CA " + tag)
        self._make_ca("other-ca", "Vorand untrusted test CA " + tag)
        here = "DNS:localhost,IP:127.0.0.1"
        self._make_leaf("good", "ca", "localhost", here)
        self._make_leaf("other-name", "ca", "other.invalid", "DNS:other.invalid")
        self._make_leaf("expired", "ca", "localhost", here,
                        dates=("20200101000000Z", "20200201000000Z"))
        self._make_leaf("untrusted", "other-ca", "localhost", here)

    def path(self, name):
        return os.path.join(self.folder, name)

    def pair(self, name):
        return self.path(name + ".crt"), self.path(name + ".key")

    def _make_ca(self, name, subject):
        cert, key = self.pair(name)
        _openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                 "-days", "3", "-subj", "/CN=" + subject,
                 "-addext", "basicConstraints=critical,CA:TRUE",
                 "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        return cert

    def _make_leaf(self, name, ca, common_name, alt_names, dates=None):
        cert, key = self.pair(name)
        request = self.path(name + ".csr")
        extensions = self.path(name + ".ext")
        with open(extensions, "w") as out:
            out.write("subjectAltName=%s\nbasicConstraints=CA:FALSE\n"
                      "keyUsage=critical,digitalSignature,keyEncipherment\n"
                      "extendedKeyUsage=serverAuth\n" % alt_names)
        _openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", request,
                 "-subj", "/CN=" + common_name)
        ca_cert, ca_key = self.pair(ca)
        if dates is None:
            _openssl("x509", "-req", "-in", request, "-CA", ca_cert, "-CAkey", ca_key,
                     "-set_serial", "0x" + uuid.uuid4().hex[:16], "-days", "2",
                     "-extfile", extensions, "-out", cert)
            return
        # Only "openssl ca" sets a start date in the past.
        work = self.path(name + "-ca")
        os.makedirs(work, exist_ok=True)
        open(os.path.join(work, "index.txt"), "w").close()
        with open(os.path.join(work, "serial"), "w") as out:
            out.write(uuid.uuid4().hex[:16] + "\n")
        config = os.path.join(work, "ca.cnf")
        with open(config, "w") as out:
            out.write(_CA_CONFIG.format(folder=work))
        _openssl("ca", "-batch", "-config", config, "-cert", ca_cert, "-keyfile", ca_key,
                 "-in", request, "-out", cert, "-startdate", dates[0], "-enddate", dates[1],
                 "-extfile", extensions, "-notext")


def can_change_system_trust():
    return os.geteuid() == 0 and os.path.isdir(TRUST_DIR) and \
        subprocess.run(["which", "update-ca-certificates"], capture_output=True).returncode == 0


def _process_alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


def _update_store():
    done = subprocess.run(["update-ca-certificates"], capture_output=True, text=True, timeout=300)
    if done.returncode != 0:
        raise RuntimeError("update-ca-certificates failed: " + done.stderr)
    # It takes a removed certificate out of the bundle but leaves its links behind.
    for name in os.listdir(CERTS_DIR):
        link = os.path.join(CERTS_DIR, name)
        if os.path.islink(link) and "vorand-test-ca-" in os.readlink(link) \
                and not os.path.exists(link):
            os.remove(link)


class SystemTrust:
    """The host trusts the CA while the block runs."""

    def __init__(self, ca_cert):
        self.ca_cert = ca_cert
        self.name = "vorand-test-ca-%d-%s.crt" % (os.getpid(), uuid.uuid4().hex[:8])
        self.installed = None
        self._old_sigterm = None

    def __enter__(self):
        self._old_sigterm = signal.signal(signal.SIGTERM, _exit_on_sigterm)
        atexit.register(self.remove)
        with _StoreLock():
            for name in os.listdir(TRUST_DIR):
                match = _OWN.match(name)
                if match and not _process_alive(int(match.group(1))):
                    os.remove(os.path.join(TRUST_DIR, name))
            self.installed = os.path.join(TRUST_DIR, self.name)
            with open(self.ca_cert, "rb") as source, open(self.installed, "wb") as out:
                out.write(source.read())
            _update_store()
        return self

    def remove(self):
        if self.installed is None:
            return
        with _StoreLock():
            if os.path.exists(self.installed):
                os.remove(self.installed)
            self.installed = None
            _update_store()

    def __exit__(self, *exc):
        try:
            self.remove()
        finally:
            atexit.unregister(self.remove)
            if self._old_sigterm is not None:
                signal.signal(signal.SIGTERM, self._old_sigterm)


def _exit_on_sigterm(*_):
    raise SystemExit(143)  # runs the finally blocks and the exit handlers


class _StoreLock:
    def __enter__(self):
        self._file = open(LOCK_FILE, "a")
        fcntl.flock(self._file, fcntl.LOCK_EX)

    def __exit__(self, *exc):
        fcntl.flock(self._file, fcntl.LOCK_UN)
        self._file.close()
