#!/usr/bin/env python3
"""Ports on 127.0.0.1 for the test servers (standard library only).

A free port is one nobody held a moment ago: a server started on it may still lose it, before it
binds, to another program (a server or a closed port of a test running beside it), so
start_on_free_port tries such a server again on another one. A closed port is held bound, and not
listening, for a test's whole run, so no server can take it meanwhile.
"""

import socket
import subprocess
import time


def free_port():
    """A port on 127.0.0.1 that was free a moment ago."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def closed_port(test):
    """A port on 127.0.0.1 that nobody listens on, for the test's whole run: bound and not
    listening, so that a server of another test running beside it cannot take it meanwhile (a
    connection to it is refused)."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    test.addCleanup(s.close)
    s.bind(("127.0.0.1", 0))
    return s.getsockname()[1]


def listening(port, process, timeout, pause=0.05):
    """Whether 127.0.0.1:port takes a connection within the timeout while the process runs;
    false as soon as the process has ended."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if process.poll() is not None:
            return False
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return process.poll() is None
        except OSError:
            time.sleep(pause)
    return False


def start_on_free_port(start, tries=5):
    """Calls start(port) on a free port until it answers true, its server listening there, at
    most `tries` times; a server that lost its port gets another. The port it listens on, or
    None when every try failed."""
    for _ in range(tries):
        port = free_port()
        if start(port):
            return port
    return None


def stop_process(process, timeout):
    """Ends a server's process (terminate, then kill after timeout seconds) and returns what it
    wrote to its stderr pipe ("" for none); None gives ""."""
    if process is None:
        return ""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    text = process.stderr.read().decode(errors="replace") if process.stderr else ""
    if process.stderr:
        process.stderr.close()
    return text
