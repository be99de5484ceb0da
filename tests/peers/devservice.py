"""The development service as a process on 127.0.0.1, on a port it asks the kernel for and names in a
file, and a client that talks to it as the launcher and a browser would."""
import http.client
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time

from peers.paths import DEVSERVICE, SYSTEM_PYTHON


class DevService:
    """Context manager: the service with the given computers (a list of dicts). With port 0 the kernel
    chooses the port; the demo gives the one its bundle was built for."""

    def __init__(self, computers, token_lifetime=None, port=0, log_folder=None):
        self.computers = computers
        self.token_lifetime = token_lifetime
        self.requested_port = port
        self._log_folder = log_folder

    def __enter__(self):
        self.folder = tempfile.mkdtemp(prefix="quenlark-devservice-")
        config = os.path.join(self.folder, "computers.json")
        with open(os.open(config, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600), "w", encoding="utf-8") as file:
            json.dump({"computers": self.computers}, file, ensure_ascii=False)
        port_file = os.path.join(self.folder, "port")
        command = [SYSTEM_PYTHON, DEVSERVICE, "--config", config, "--port", str(self.requested_port),
                   "--port-file", port_file]
        if self.token_lifetime is not None:
            command += ["--token-lifetime", str(self.token_lifetime)]
        logs = self._log_folder or self.folder
        self.stdout_path = os.path.join(logs, "service.log")
        self.stderr_path = os.path.join(logs, "service.err")
        self._stdout = open(self.stdout_path, "w+")
        self._stderr = open(self.stderr_path, "w+")
        self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=self._stdout, stderr=self._stderr)
        deadline = time.monotonic() + 10
        while not os.path.exists(port_file):
            if self.process.poll() is not None or time.monotonic() > deadline:
                error = self.stderr
                self.__exit__()
                raise RuntimeError(f"development service did not start: {error}")
            time.sleep(0.02)
        with open(port_file) as file:
            self.port = int(file.read())
        self.api = f"http://127.0.0.1:{self.port}"
        return self

    def __exit__(self, *exc):
        self.stop()
        self._stdout.close()
        self._stderr.close()
        shutil.rmtree(self.folder, ignore_errors=True)
        return False

    def stop(self):
        """Ends the service with SIGTERM; its exit status."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        return self.process.returncode

    @property
    def stdout(self):
        self._stdout.seek(0)
        return self._stdout.read()

    @property
    def stderr(self):
        self._stderr.seek(0)
        return self._stderr.read()

    @property
    def config_path(self):
        """Where the service's list of computers, passwords included, is kept."""
        return os.path.join(self.folder, "computers.json")

    def request(self, method, path, body=None, headers=None, host="127.0.0.1"):
        """(status, headers, body bytes) of one request on a connection of its own (no proxy)."""
        connection = http.client.HTTPConnection(host, self.port, timeout=10)
        try:
            connection.request(method, path, body=body, headers=headers or {})
            response = connection.getresponse()
            return response.status, response.headers, response.read()
        finally:
            connection.close()

    def redeem(self, token):
        """(status, JSON object) of a redeem request for token, sent as the launcher sends it."""
        body = json.dumps({"token": token}, separators=(",", ":")).encode()
        status, _, answer = self.request("POST", "/api/connect/redeem", body, {"Content-Type": "application/json"})
        return status, json.loads(answer)

    def mint(self, computer=0):
        """The development mint's answer for computer: link, token, expires_in..."""
        status, _, answer = self.request("GET", f"/api/dev/mint?computer={computer}")
        if status != 200:
            raise RuntimeError(f"mint answered {status}: {answer!r}")
        return json.loads(answer)
