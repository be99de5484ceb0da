"""The folders of a user the launcher runs for: a home, XDG folders of its own, and a Chinese desktop's
Downloads folder (~/下载) named through the XDG user dirs."""
import os

from peers.contract import PROXIES, TRANSFER_FOLDER

# Nothing listens there: a request sent through a proxy would fail.
DEAD_PROXY = "http://127.0.0.1:9"


class UserFolders:
    """Under folder: home, config, data, cache, tmp."""

    def __init__(self, folder):
        self.folder = folder
        self.home = os.path.join(folder, "home")
        self.config = os.path.join(folder, "config")
        self.data = os.path.join(folder, "data")
        self.cache = os.path.join(folder, "cache")
        # A temporary folder of the user's own: what the launcher and its client leave there is this test's,
        # so a search for a secret reads a few files rather than the whole machine's /tmp.
        self.temporary = os.path.join(folder, "tmp")
        for path in (self.home, self.config, self.temporary):
            os.makedirs(path, exist_ok=True)
        with open(os.path.join(self.config, "user-dirs.dirs"), "w", encoding="utf-8") as file:
            file.write('XDG_DOWNLOAD_DIR="$HOME/下载"\n')
        self.downloads = os.path.join(self.home, "下载")
        # Where the launcher keeps last.rdp and the client's settings: its folder in the XDG data home.
        self.support = os.path.join(self.data, "quenlark")

    @property
    def transfer(self):
        """The folder the session shares with the remote computer."""
        return os.path.join(self.downloads, TRANSFER_FOLDER)

    def environment(self, dead_proxies=True, temporary=False, **more):
        """The variables that point the launcher at these folders; with dead_proxies, every proxy variable
        names a port where nothing listens, so a request that used one would fail; with temporary, TMPDIR is
        the user's own temporary folder. Not for a real client, which mounts its clipboard's file system
        there (left behind when it dies, the folder cannot be removed), nor for a browser, whose singleton
        socket's path would be too long there."""
        env = {"HOME": self.home, "XDG_CONFIG_HOME": self.config, "XDG_DATA_HOME": self.data,
               "XDG_CACHE_HOME": self.cache}
        if temporary:
            env["TMPDIR"] = self.temporary
        if dead_proxies:
            env.update({name: DEAD_PROXY for name in PROXIES})
        env.update(more)
        return env


def runtime_folder(parent):
    """A runtime folder in parent, the user's alone, as a login makes $XDG_RUNTIME_DIR."""
    folder = os.path.join(parent, "runtime")
    os.mkdir(folder, 0o700)
    return folder
