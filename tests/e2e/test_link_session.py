"""A whole remote session from a link: the built bundle redeems a link of the development service, starts
its client adapter, the real xfreerdp logs in to freerdp-shadow-cli with NLA on loopback, and when the
session ends the launcher's exit report tells the user why, read through the accessibility bus."""
import os
import secrets
import subprocess
import tempfile
import time
import unittest

from peers import contract
from peers.bundle import make_test_bundle
from peers.clients import FREERDP_2, client_path
from peers.contract import CONNECTION_BROKE, NOT_REACHABLE
from peers.desktop import Desktop
from peers.devservice import DevService
from peers.display import XDisplay, close_with_delete_message
from peers.paths import BUILD
from peers.processes import stop
from peers.rdp_server import ShadowServer, require_session_programs
from peers.secret_scan import all_processes, descendants, exposures, files_containing


class LinkSessionTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        require_session_programs()
        cls.desktop = cls.enterClassContext(Desktop(width=1440, height=900))
        cls.server_display = cls.enterClassContext(XDisplay(1024, 768))

    def setUp(self):
        self.folder = self.enterContext(tempfile.TemporaryDirectory(prefix="quenlark-session-"))
        # FreeRDP 2's client, whichever others the machine has: the server is FreeRDP 2's too.
        self.client_path = client_path(os.path.join(self.folder, "clients"), [FREERDP_2])
        self.home = os.path.join(self.folder, "home")
        os.makedirs(self.home)
        # Unique, so a hit anywhere on the machine can only come from this test.
        self.password = "p,w " + secrets.token_hex(8) + " 密码"
        self.server = self.enterContext(ShadowServer(self.server_display.display, "demo", self.password))
        self.mark = secrets.token_hex(6)
        self.launcher = None

    def open_link(self, password):
        self.service = service = self.enterContext(DevService([{
            "name": f"测试机 {self.mark}", "host": "127.0.0.1", "port": self.server.port, "username": "demo",
            "password": password}]))
        self.launcher = make_test_bundle(os.path.join(self.folder, "bundle"), client=BUILD.adapter,
                                         info={"QuenlarkAPI": service.api, "QuenlarkWeb": service.api + "/"})
        environment = dict(self.desktop.env, HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.folder, "config"),
                           PATH=self.client_path)
        self.output = open(os.path.join(self.folder, "output"), "w+b")
        self.addCleanup(self.output.close)
        # The client writes its log here: a pipe nobody reads could fill and stop it.
        process = subprocess.Popen([self.launcher, service.mint(0)["link"]], env=environment,
                                   stdin=subprocess.DEVNULL, stdout=self.output, stderr=subprocess.STDOUT,
                                   start_new_session=True)
        self.addCleanup(stop, process)
        return process

    def client_output(self):
        self.output.seek(0)
        return self.output.read().decode("utf-8", "replace")

    def client_windows(self):
        # Only the ASCII part of the title: xdotool matches in the C locale.
        result = subprocess.run(["xdotool", "search", "--name", f" {self.mark}$"], capture_output=True, text=True,
                                env={"DISPLAY": self.desktop.display, "PATH": os.environ["PATH"]}, timeout=10)
        return [int(line) for line in result.stdout.split()]

    def wait_for_session(self, process):
        """Waits for the login, looking all along for the password in every process's command line and
        environment; returns the client window."""
        secret = self.password.encode()
        deadline = time.monotonic() + 60
        rounds, windows = 0, []
        while time.monotonic() < deadline:
            self.assertEqual(exposures(descendants(process.pid), secret), [])
            if rounds % 25 == 0:
                self.assertEqual(exposures(all_processes(), secret), [])
            rounds += 1
            windows = self.client_windows()
            if windows and "is activated" in self.server.log():
                break
            self.assertIsNone(process.poll(), self.client_output())
        self.assertTrue(windows, f"no session: {self.client_output()}\n{self.server.log()}")
        self.assertIn("Client from 127.0.0.1 is activated", self.server.log())
        # The launcher's process became the adapter, which runs the client as its child.
        self.assertEqual(os.path.basename(os.readlink(f"/proc/{process.pid}/exe")), "sdl-freerdp")
        self.assertEqual(len(descendants(process.pid)), 2)
        return windows[0]

    def read_notice(self, process, timeout):
        notice = self.desktop.wait_for_notice(process.pid, timeout=timeout)
        self.assertIsNotNone(notice, f"no notice appeared: {self.client_output()}")
        self.assertEqual(notice.title, contract.TITLE)
        notice.press(notice.buttons[0])
        self.assertEqual(process.wait(15), 1)
        return notice

    def test_a_server_lost_after_a_long_session_gives_the_connection_broke_notice(self):
        started = time.time()
        process = self.open_link(self.password)
        self.wait_for_session(process)
        # More than 30 s after the launcher wrote QUENLARK_START, which it rounds to whole seconds.
        time.sleep(max(0.0, started + 32 - time.time()))
        for _ in range(10):
            self.assertEqual(exposures(descendants(process.pid), self.password.encode()), [])
        self.server.kill()
        notice = self.read_notice(process, 90)
        self.assertEqual(notice.text, CONNECTION_BROKE)
        # Nothing the session left behind or printed holds the password: no file under the test's home,
        # configuration or the temporary folder, no line of the launcher's, adapter's or client's output,
        # no line of the development service's log.
        # The development service's own list of computers is where the password belongs.
        self.assertEqual(files_containing(self.password.encode(), [self.folder, tempfile.gettempdir()],
                                          skipped=[self.service.config_path],
                                          since=started - 1), [])
        self.assertNotIn(self.password, self.client_output())
        self.assertNotIn(self.password, self.service.stdout + self.service.stderr)

    def test_a_wrong_password_gives_the_not_reachable_notice(self):
        # FreeRDP 2 reports the refused login as a failed transport (147): this server just closes.
        process = self.open_link(self.password + "x")
        notice = self.read_notice(process, 60)
        self.assertEqual(notice.text, NOT_REACHABLE)
        self.assertIn("client authentication failure", self.server.log())
        self.assertEqual(self.client_windows(), [])

    def test_closing_the_client_window_ends_silently(self):
        process = self.open_link(self.password)
        window = self.wait_for_session(process)
        close_with_delete_message(self.desktop.display, window)
        # The exit report of a normal end shows nothing and exits 0; a notice would wait to be dismissed.
        self.assertEqual(process.wait(30), 0)


if __name__ == "__main__":
    unittest.main()
