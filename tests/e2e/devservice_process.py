"""Runs the development service as a process on 127.0.0.1 for end-to-end tests and talks to it."""
import http.client
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time

SOURCE_DIR = os.environ.get("QUENLARK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
SERVER = os.path.join(SOURCE_DIR, "devservice", "server.py")


class DevService:
    """Context manager: the service with the given computers (a list of dicts) on a free port."""

    def __init__(self, computers, token_lifetime=None):
        self.computers = computers
        self.token_lifetime = token_lifetime

    def __enter__(self):
        self.folder = tempfile.mkdtemp(prefix="quenlark-devservice-")
        config = os.path.join(self.folder, "computers.json")
        with open(config, "w", encoding="utf-8") as file:
            json.dump({"computers": self.computers}, file, ensure_ascii=False)
        port_file = os.path.join(self.folder, "port")
        command = ["/usr/bin/python3", SERVER, "--config", config, "--port", "0", "--port-file", port_file]
        if self.token_lifetime is not None:
            command += ["--token-lifetime", str(self.token_lifetime)]
        self._stdout = open(os.path.join(self.folder, "stdout"), "w+")
        self._stderr = open(os.path.join(self.folder, "stderr"), "w+")
        self.process = subprocess.Popen(command, stdout=self._stdout, stderr=self._stderr)
        deadline = time.monotonic() + 10
        while not os.path.exists(port_file):
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise RuntimeError(f"development service did not start: {self.stderr}")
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
        status, _, answer = self.request("POST", "/api/connect/redeem", body,
                                         {"Content-Type": "application/json"})
        return status, json.loads(answer)

    def mint(self, computer=0):
        """The development mint's answer for computer: link, token, expires_in..."""
        status, _, answer = self.request("GET", f"/api/dev/mint?computer={computer}")
        if status != 200:
            raise RuntimeError(f"mint answered {status}: {answer!r}")
        return json.loads(answer)
