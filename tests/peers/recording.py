"""The recording client (tests/support/programs/recording_client.cpp) installed as a bundle's sdl-freerdp,
and what it records of its start: argv, environment, descriptors, the hand-off text, the exit hook."""
import os

from peers.paths import BUILD
from peers.processes import wait_until

RECORDING_CLIENT = BUILD.recording_client


def read_bytes(path):
    with open(path, "rb") as file:
        return file.read()


def nul_separated(path):
    """A record of NUL-terminated entries (argv, environment) as strings."""
    parts = read_bytes(path).split(b"\0")
    assert parts[-1] == b"", "record does not end with NUL"
    return [part.decode("utf-8", "surrogateescape") for part in parts[:-1]]


def configure_recording(launcher, records, exit_code=0):
    """Tells the recording client beside launcher to record into records and end with exit_code."""
    with open(os.path.join(os.path.dirname(launcher), "sdl-freerdp.config"), "w") as file:
        file.write(f"record={records}\nexit={exit_code}\n")


class Records:
    """The folder the recording client writes into, read back."""

    def __init__(self, folder):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)

    def path(self, name):
        return os.path.join(self.folder, name)

    def exists(self, name):
        return os.path.exists(self.path(name))

    def names(self):
        return os.listdir(self.folder)

    def clear(self):
        for name in self.names():
            os.remove(self.path(name))

    def wait_for(self, name, timeout=30):
        """True once the record exists (the client writes "done" last)."""
        return bool(wait_until(lambda: self.exists(name), timeout))

    def bytes(self, name):
        return read_bytes(self.path(name))

    def text(self, name):
        return self.bytes(name).decode("utf-8")

    def argv(self):
        return nul_separated(self.path("argv"))

    def environment(self):
        """The client's environment as a dict."""
        return dict(entry.split("=", 1) for entry in nul_separated(self.path("environment")))

    def environment_entries(self):
        return nul_separated(self.path("environment"))

    def descriptors(self):
        """The open descriptors the client found at its start, sorted."""
        return [int(line) for line in self.text("descriptors").split()]

    def hand_off_lines(self):
        """The hand-off text split at line feeds (the last item is empty when every line ended)."""
        return self.text("args-from").split("\n")

    def hook_status(self):
        """The exit status of the exit hook the client ran."""
        return self.text("hook-status").strip()
