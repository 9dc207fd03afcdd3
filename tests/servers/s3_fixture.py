#!/usr/bin/env python3
"""An S3-compatible object store on 127.0.0.1 for the launcher's tests: s3rver from the npm
registry (`npm install -g s3rver`) run by node through s3_server.js, with its own request log.

    with S3Server(data_dir) as s3:
        s3.aws("s3", "mb", "s3://vorand")            # the aws command line, at this server
        ... patch=s3.url + "/vorand" ...              # "http://127.0.0.1:PORT/vorand"
        s3.requests()                                 # what it answered, one dict a request

Each server gets a free port; its objects live in data_dir (the test's temporary folder) and
it needs no root. available() says whether node, s3rver and the aws command are there.
"""

import json
import os
import shutil
import subprocess

import local_ports

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "s3_server.js")
# The access key s3rver knows; any region does.
CREDENTIALS = {"AWS_ACCESS_KEY_ID": "S3RVER", "AWS_SECRET_ACCESS_KEY": "S3RVER",
               "AWS_DEFAULT_REGION": "us-east-1"}


def node_modules():
    """The global node_modules folder that holds s3rver, or None."""
    if not shutil.which("node") or not shutil.which("npm"):
        return None
    try:
        root = subprocess.run(["npm", "root", "-g"], capture_output=True, text=True,
                              timeout=60).stdout.strip()
    except (OSError, subprocess.TimeoutExpired):
        return None
    return root if os.path.isdir(os.path.join(root, "s3rver")) else None


def available():
    """"" when the server and the upload tool can run here, else what is missing."""
    if node_modules() is None:
        return "s3rver is not installed (npm install -g s3rver)"
    if not shutil.which("aws"):
        return "the aws command is not installed (Debian's awscli)"
    return ""


class S3Server:
    def __init__(self, data_dir):
        self.data_dir = os.path.abspath(data_dir)
        self.log_file = os.path.join(self.data_dir, "requests.jsonl")
        self.port = None
        self._process = None
        self._seen = 0

    @property
    def url(self):
        return "http://127.0.0.1:%d" % self.port

    def start(self, timeout=20.0):
        """Starts the server on a free port; raises RuntimeError with its output when it does
        not come up."""
        modules = node_modules()
        if modules is None:
            raise RuntimeError(available())
        objects = os.path.join(self.data_dir, "objects")
        os.makedirs(objects, exist_ok=True)
        env = dict(os.environ, NODE_PATH=modules)
        errors = [""]

        def start_on(port):
            self.port = port
            self._process = subprocess.Popen(
                ["node", SCRIPT, objects, str(port), self.log_file], env=env,
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            if local_ports.listening(port, self._process, timeout):
                return True
            errors.append(self._stop_process())
            return False

        if local_ports.start_on_free_port(start_on) is None:
            raise RuntimeError("s3rver did not start: " + errors[-1])
        return self

    def answer_several_ranges_whole(self, whole=True):
        """With whole, a request for several ranges is answered with the whole object (200),
        as S3 answers it; without, with s3rver's own one range."""
        mark = os.path.join(self.data_dir, "objects.several-ranges-whole")
        if whole:
            open(mark, "wb").close()
        elif os.path.exists(mark):
            os.remove(mark)

    def aws(self, *args, timeout=300):
        """Runs the aws command line against this server; raises with its output when it
        fails. Its own configuration and credentials files are never read."""
        return self.run(["aws", "--endpoint-url", self.url] + list(args), timeout)

    def aws_environment(self):
        """The environment for the aws command at this server: s3rver's access key, and none
        of the user's configuration or credentials files."""
        env = dict(os.environ, **CREDENTIALS)
        env["AWS_CONFIG_FILE"] = os.path.join(self.data_dir, "aws-config")
        env["AWS_SHARED_CREDENTIALS_FILE"] = os.path.join(self.data_dir, "aws-credentials")
        env["AWS_PAGER"] = ""
        return env

    def run(self, command, timeout=300):
        """Runs a command (the aws command line, or a script of them) in aws_environment();
        raises with its output when it fails, else gives its output."""
        done = subprocess.run(command, env=self.aws_environment(), capture_output=True,
                              text=True, timeout=timeout)
        if done.returncode != 0:
            raise AssertionError("%s failed (%d): %s%s" % (" ".join(command), done.returncode,
                                                           done.stdout, done.stderr))
        return done.stdout

    def requests(self, forget=True):
        """The requests answered since the last call (or all of them without forget): dicts
        of method, url, range (None without), status, bytes (body bytes sent), type and
        finished (false when the client closed the connection before the body's end)."""
        if not os.path.exists(self.log_file):
            return []
        with open(self.log_file) as f:
            lines = f.read().splitlines()
        found = [json.loads(line) for line in lines[self._seen if forget else 0:]]
        if forget:
            self._seen = len(lines)
        return found

    def _stop_process(self):
        process, self._process = self._process, None
        return local_ports.stop_process(process, 10)

    def stop(self):
        self._stop_process()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
