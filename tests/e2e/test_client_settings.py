"""The settings file the launcher writes is the one the SDL client reads: a session from a link through the
built bundle on sdl-freerdp3 (the only client on PATH) against freerdp-shadow-cli3, with a disconnect key of
the user's own in the launcher's settings file. The launcher keeps that member beside its own two; the
client takes the file from the XDG_CONFIG_HOME it inherits, so its built-in key does nothing and the
user's key ends the session, silently, as the user's own end.

Then a FIFO at the settings path, with the recording client: the launcher still starts the client at once,
writes a file of its own there and keeps the FIFO beside it as sdl-freerdp.json.old."""
import json
import os
import secrets
import stat
import subprocess
import tempfile
import time
import unittest

from peers.bundle import make_test_bundle
from peers.clients import FREERDP_3_SDL, client_path
from peers.desktop import Desktop
from peers.devservice import DevService
from peers.display import XDisplay, windows_named
from peers.paths import BUILD
from peers.processes import has_ended, stop, wait_until
from peers.rdp_server import SHADOW_3, ShadowServer, require_session_programs
from peers.recording import RECORDING_CLIENT, Records, configure_recording
from peers.secret_scan import descendants
from peers.user import UserFolders

# The user's own members: Left Control with F12 disconnects, in place of the client's Right Shift with D.
USER_MEMBERS = {"SDL_Disconnect": "SDL_SCANCODE_F12", "SDL_KeyModMask": ["KMOD_LCTRL"],
                "UseLocalMouseScrollDirection": False}


class SdlClientSettingsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        require_session_programs()
        cls.desktop = cls.enterClassContext(Desktop(width=1440, height=900))
        cls.server_display = cls.enterClassContext(XDisplay(1024, 768))

    def setUp(self):
        self.folder = self.enterContext(tempfile.TemporaryDirectory(prefix="quenlark-settings-"))
        self.user = UserFolders(self.folder)
        self.settings = os.path.join(self.user.support, "freerdp", "sdl-freerdp.json")
        os.makedirs(os.path.dirname(self.settings))
        with open(self.settings, "w", encoding="utf-8") as file:
            json.dump(USER_MEMBERS, file)
        password = "pw-" + secrets.token_hex(8)
        self.server = self.enterContext(ShadowServer(self.server_display.display, "demo", password, program=SHADOW_3))
        self.mark = secrets.token_hex(6)
        service = self.enterContext(DevService([{"name": f"测试机 {self.mark}", "host": "127.0.0.1",
                                                 "port": self.server.port, "username": "demo",
                                                 "password": password}]))
        launcher = make_test_bundle(os.path.join(self.folder, "bundle"), client=BUILD.adapter,
                                    info={"QuenlarkAPI": service.api, "QuenlarkWeb": service.api + "/"})
        environment = self.desktop.environment(self.user.environment(
            PATH=client_path(os.path.join(self.folder, "clients"), [FREERDP_3_SDL])))
        self.output = open(os.path.join(self.folder, "output"), "w+b")
        self.addCleanup(self.output.close)
        self.process = subprocess.Popen([launcher, service.mint(0)["link"]], env=environment,
                                        stdin=subprocess.DEVNULL, stdout=self.output, stderr=subprocess.STDOUT,
                                        start_new_session=True)
        self.addCleanup(stop, self.process)

    def client_output(self):
        self.output.seek(0)
        return self.output.read().decode("utf-8", "replace")

    def xdotool(self, *arguments):
        subprocess.run(["xdotool", *arguments], env={"DISPLAY": self.desktop.display, "PATH": os.environ["PATH"]},
                       check=True, capture_output=True, timeout=10)

    def window(self):
        return [str(window) for window in windows_named(self.desktop.display, f" {self.mark}$")]

    def press(self, keys):
        # The SDL client may make its window anew at any moment: the keys go to the window there is now, looked up
        # again when the one found went away in between.
        for attempt in range(3):
            windows = wait_until(self.window, 10, 0.1)
            self.assertTrue(windows, f"the client has no window: {self.client_output()}")
            try:
                self.xdotool("mousemove", "--window", windows[0], "100", "100")
                self.xdotool("windowfocus", "--sync", windows[0])
                self.xdotool("key", "--delay", "100", keys)
                return
            except subprocess.CalledProcessError:
                if attempt == 2:
                    raise

    def test_a_disconnect_key_in_the_launchers_file_ends_the_session_silently(self):
        self.assertTrue(wait_until(lambda: self.window() and "is activated" in self.server.log(), 30, 0.1),
                        f"no session: {self.client_output()}\n{self.server.log()}")
        # The launcher set its two members and kept the user's.
        with open(self.settings, encoding="utf-8") as file:
            self.assertEqual(json.load(file), dict(USER_MEMBERS, SDL_ConnectionDialog=False))
        # The client runs with the folder that holds that file as its configuration home.
        client = descendants(self.process.pid)[1]
        with open(f"/proc/{client}/environ", "rb") as file:
            environment = dict(entry.split(b"=", 1) for entry in file.read().split(b"\0") if b"=" in entry)
        config_home = environment[b"XDG_CONFIG_HOME"].decode()
        self.assertTrue(os.path.samefile(os.path.join(config_home, "freerdp", "sdl-freerdp.json"), self.settings))
        # Its built-in key no longer disconnects: the file was read.
        time.sleep(1)
        self.press("Shift_R+d")
        time.sleep(2)
        self.assertIsNone(self.process.poll(), self.client_output())
        self.assertFalse(has_ended(client))
        # The user's key does, and the adapter tells the user's end from a lost connection.
        self.press("ctrl+F12")
        self.assertEqual(self.process.wait(30), 0, self.client_output())
        self.assertIn("ERRCONNECT_CONNECT_CANCELLED", self.client_output())


# The file the launcher writes where nothing of the user's can be kept.
TWO_MEMBERS = b'{\n    "SDL_ConnectionDialog": false,\n    "UseLocalMouseScrollDirection": true\n}\n'


class UntrustedSettingsEntriesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = cls.enterClassContext(Desktop(width=1280, height=800))

    def setUp(self):
        self.folder = self.enterContext(tempfile.TemporaryDirectory(prefix="quenlark-settings-entry-"))
        self.user = UserFolders(self.folder)
        self.settings = os.path.join(self.user.support, "freerdp", "sdl-freerdp.json")
        os.makedirs(os.path.dirname(self.settings))
        self.records = Records(os.path.join(self.folder, "records"))
        self.service = self.enterContext(DevService([{"name": "办公室电脑", "host": "127.0.0.1", "port": 3390,
                                                      "username": "demo", "password": "pw-settings"}]))
        self.launcher = make_test_bundle(os.path.join(self.folder, "bundle"), client=RECORDING_CLIENT,
                                         info={"QuenlarkAPI": self.service.api, "QuenlarkWeb": self.service.api + "/"})
        configure_recording(self.launcher, self.records.folder)

    def connect(self):
        """One link through the launcher; fails unless the client starts and the launcher ends in time."""
        process = self.desktop.start([self.launcher, self.service.mint(0)["link"]], env=self.user.environment())
        self.addCleanup(stop, process)
        try:
            out, err = process.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            self.fail("the launcher hung on the settings path")
        self.assertEqual((process.returncode, out + err), (0, b""))
        self.assertTrue(self.records.wait_for("done", 10), "the client did not start")

    def assert_own_file(self, expected):
        self.assertTrue(stat.S_ISREG(os.lstat(self.settings).st_mode), "no file of the launcher's own")
        with open(self.settings, "rb") as file:
            self.assertEqual(file.read(), expected)

    def test_a_fifo_at_the_settings_path_neither_holds_up_the_start_nor_is_lost(self):
        # The road tests take every kind of entry; this one, a FIFO no one writes, would hang a real process.
        os.mkfifo(self.settings)
        self.connect()
        self.assert_own_file(TWO_MEMBERS)
        self.assertTrue(stat.S_ISFIFO(os.lstat(self.settings + ".old").st_mode), "the FIFO is not beside the new file")


if __name__ == "__main__":
    unittest.main()
