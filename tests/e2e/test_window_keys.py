"""The keys people press in the launcher's windows, and the side its buttons take, as GNOME and KDE tell Qt
(XDG_CURRENT_DESKTOP and what a Plasma session adds): real key events from xdotool into the focused window on
a private X display, the buttons' places read through the accessibility bus.

Each row starts the built bundle, presses its keys and says what must follow: the exit status and whether the
recording client started. The tunnel warning needs a route through a tunnel, so the module runs in a network
namespace of its own.
"""
import os
import subprocess
import tempfile
import time
import unittest
from dataclasses import dataclass

from peers import contract, namespace
from peers.desktop import Desktop
from peers.devservice import DevService
from peers.processes import has_ended, stop, wait_for_exit
from peers.user import UserFolders
from peers.window_stage import TUNNEL_HOST, enter_tunnel_namespace, keys_shown, press_keys, recorded_bundle, write_file

# A silent code of the exit report, so a started client shows as the launcher's own exit status.
CLIENT_EXIT = 11
ASKS_PASSWORD = b"full address:s:127.0.0.1:3389\r\nusername:s:someone\r\n"
ASKS_BOTH = b"full address:s:127.0.0.1:3389\r\n"
ASKS_NOTHING = b"full address:s:127.0.0.1:3389\r\nusername:s:someone\r\npassword:s:pw of the file\r\n"

# What the desktop's session tells its programs.
DESKTOPS = {
    "gnome": {"XDG_CURRENT_DESKTOP": "GNOME", "XDG_SESSION_DESKTOP": "gnome", "DESKTOP_SESSION": "gnome"},
    "kde": {"XDG_CURRENT_DESKTOP": "KDE", "XDG_SESSION_DESKTOP": "KDE", "DESKTOP_SESSION": "plasma",
            "KDE_FULL_SESSION": "true", "KDE_SESSION_VERSION": "5"},
}
# Which side the affirmative button takes on each desktop.
ACCEPT_SIDE = {"gnome": "right", "kde": "left"}


@dataclass
class Row:
    window: str      # notice, tunnel-warning, file-question
    content: bytes   # the opened file, for the file question
    keys: list       # each a key for xdotool, or ("type", TEXT)
    status: object   # the exit status, or None: the window is still there a second after the keys
    client: bool     # whether the client started


ROWS = [
    Row("notice", b"", ["Return"], 1, False),
    Row("notice", b"", ["Escape"], 1, False),
    Row("tunnel-warning", b"", ["Return"], CLIENT_EXIT, True),
    Row("tunnel-warning", b"", ["Escape"], 0, False),
    Row("file-question", ASKS_PASSWORD, [("type", "pw"), "Return"], CLIENT_EXIT, True),
    Row("file-question", ASKS_PASSWORD, ["Return"], None, False),
    Row("file-question", ASKS_PASSWORD, [("type", "pw"), "Escape"], 0, False),
    # Only the user name typed: the password is still empty.
    Row("file-question", ASKS_BOTH, [("type", "demo"), "Return"], None, False),
    Row("file-question", ASKS_BOTH, [("type", "demo"), "Tab", ("type", "pw"), "Return"], CLIENT_EXIT, True),
    # Nothing to type: connecting stays a deliberate choice.
    Row("file-question", ASKS_NOTHING, ["Return"], 0, False),
]


class WindowKeys(unittest.TestCase):
    table = []

    @classmethod
    def setUpClass(cls):
        enter_tunnel_namespace()
        cls.folder = cls.enterClassContext(tempfile.TemporaryDirectory(prefix="quenlark-keys-"))
        cls.desktop = cls.enterClassContext(Desktop(width=1280, height=800))
        cls.service = cls.enterClassContext(DevService([{"name": "隧道后的电脑", "host": TUNNEL_HOST, "port": 3389,
                                                         "username": "demo", "password": "pw"}]))
        cls.launcher, cls.records = recorded_bundle(cls.folder, CLIENT_EXIT, cls.service)
        cls.user = UserFolders(os.path.join(cls.folder, "user"))

    @classmethod
    def tearDownClass(cls):
        if cls.table:
            print("\n" + "\n".join(cls.table))

    def command(self, row):
        if row.window == "notice":
            return [self.launcher, "--exited", "147"]
        if row.window == "tunnel-warning":
            return [self.launcher, self.service.mint(0)["link"]]
        return [self.launcher, write_file(os.path.join(self.user.home, "办公室.rdp"), row.content)]

    def x_run(self, *arguments, check=True):
        return subprocess.run(["xdotool", *arguments], env={"DISPLAY": self.desktop.display, "PATH": os.environ["PATH"]},
                              capture_output=True, text=True, timeout=10, check=check)

    def press(self, process, keys):
        # No window manager here: the test gives the window the focus, as a desktop does when it maps.
        for window in self.x_run("search", "--onlyvisible", "--pid", str(process.pid), check=False).stdout.split():
            self.x_run("windowfocus", "--sync", window, check=False)
        press_keys({"DISPLAY": self.desktop.display}, keys)

    def check_sides(self, notice, name):
        """The affirmative button lies on the desktop's side of the other."""
        if len(notice.buttons) != 2:
            return
        accept, decline = notice.buttons if notice.buttons[0] in ("连接", contract.CONNECT_ANYWAY) else notice.buttons[::-1]
        accept_x, decline_x = notice.button_extents[accept][0], notice.button_extents[decline][0]
        side = "right" if accept_x > decline_x else "left"
        self.assertEqual(side, ACCEPT_SIDE[name], f"{accept} at {accept_x}, {decline} at {decline_x}")

    def run_row(self, name, row):
        self.records.clear()
        process = self.desktop.start(self.command(row), env={**self.user.environment(), **DESKTOPS[name]})
        self.addCleanup(stop, process)
        notice = self.desktop.wait_for_notice(process.pid, timeout=30)
        self.assertIsNotNone(notice, "no window")
        self.check_sides(notice, name)
        self.press(process, row.keys)
        if row.status is None:
            time.sleep(1.5)
            self.assertFalse(has_ended(process.pid), "the window closed")
            self.assertIsNotNone(self.desktop.notice_of(process.pid), "the window is gone")
            self.assertFalse(self.records.exists("argv"), "a client started")
            # Escape still declines it.
            self.press(process, ["Escape"])
            status = wait_for_exit(process, 20)
            self.assertEqual(status, 0)
        else:
            status = wait_for_exit(process, 20)
            self.assertEqual(status, row.status)
        self.assertEqual(self.records.exists("argv"), row.client)
        self.table.append(f"{name:6} {row.window:15} {keys_shown(row.keys):28} status {status} client {row.client}"
                          f"{'' if row.status is not None else ' (still shown after Return)'}")

    def test_keys_and_button_sides(self):
        for name in DESKTOPS:
            for row in ROWS:
                with self.subTest(desktop=name, window=row.window, keys=row.keys, content=row.content):
                    self.run_row(name, row)


load_tests = namespace.load_tests_running(WindowKeys, __file__, timeout=400)
