"""Whole remote sessions from a link, on every FreeRDP client the adapter may choose: the built bundle
redeems a link of the development service, becomes its client adapter, the real client (xfreerdp 2.11
against freerdp-shadow-cli, xfreerdp3 and sdl-freerdp3 against freerdp-shadow-cli3) logs in with NLA on
loopback, and when the session ends the launcher's exit report tells the user why, read through the
accessibility bus. The clients of one case run side by side.

As root the whole module runs in a network namespace of its own with only loopback (the display, the buses,
the service and the servers with it): a host name that does not exist then fails at once, and nothing can
leave the machine."""
import os
import re
import secrets
import signal
import subprocess
import tempfile
import time
import unittest

from peers import contract, namespace
from peers.bundle import make_test_bundle
from peers.clients import FREERDP_2, FREERDP_3_SDL, FREERDP_3_X11, SESSION_CLIENTS, client_path, for_each
from peers.contract import CONNECTION_BROKE, NOT_REACHABLE, WRONG_PASSWORD
from peers.devservice import DevService
from peers.display import close_until_ended, windows_named
from peers.paths import BUILD
from peers.processes import (ClosedPort, has_ended, needs_root_to_look_into_the_launcher, stop, thread_waits,
                             wait_until)
from peers.rdp_server import SHADOW_2, SHADOW_3, ShadowServer
from peers.session_stage import SessionStage
from peers.secret_scan import all_processes, descendants, exposures, files_containing
from peers.trace_log import assert_steps, read_trace

# A name no resolver knows; only ever looked up inside the namespace, where no resolver can be reached.
UNKNOWN_HOST = "remote-pc.quenlark-test.invalid"


class Session:
    """One launcher run on the test's desktop for one client: a server of its own (unless the computer
    points elsewhere), the development service, a bundle copy, a PATH with only that client."""

    def __init__(self, test, client, server_program, login_password=None, host=None, port=None,
                 loopback="127.0.0.1", **more_environment):
        self.test = test
        self.folder = test.enterContext(tempfile.TemporaryDirectory(prefix="quenlark-session-"))
        # Unique, so a hit anywhere on the machine can only come from this session.
        self.password = "p,w " + secrets.token_hex(8) + " 密码"
        self.server = test.enterContext(ShadowServer(test.server_display.display, "demo", self.password,
                                                     program=server_program, bind_address=loopback))
        host = host or loopback
        self.mark = secrets.token_hex(6)
        self.service = test.enterContext(DevService([{
            "name": f"测试机 {self.mark}", "host": host, "port": port or self.server.port, "username": "demo",
            "password": self.password if login_password is None else login_password}]))
        launcher = make_test_bundle(os.path.join(self.folder, "bundle"), client=BUILD.adapter,
                                    info={"QuenlarkAPI": self.service.api, "QuenlarkWeb": self.service.api + "/"})
        self.home = home = os.path.join(self.folder, "home")
        os.makedirs(home)
        self.launcher = launcher
        environment = dict(test.desktop.env, HOME=home, XDG_CONFIG_HOME=os.path.join(self.folder, "config"),
                           PATH=client_path(os.path.join(self.folder, "clients"), [client]), **more_environment)
        self.output = open(os.path.join(self.folder, "output"), "w+b")
        test.addCleanup(self.output.close)
        self.started = time.time()
        # The client writes its log here: a pipe nobody reads could fill and stop it.
        self.minted = self.service.mint(0)
        self.process = subprocess.Popen([launcher, self.minted["link"]], env=environment,
                                        stdin=subprocess.DEVNULL, stdout=self.output, stderr=subprocess.STDOUT,
                                        start_new_session=True)
        test.addCleanup(stop, self.process)

    def client_output(self):
        self.output.seek(0)
        return self.output.read().decode("utf-8", "replace")

    def client_windows(self):
        # Only the ASCII part of the title: xdotool matches in the C locale.
        return windows_named(self.test.desktop.display, f" {self.mark}$")

    def wait_for_session(self):
        """Waits for the login, looking all along for the password in every process's command line and
        environment; returns the client window."""
        test, secret = self.test, self.password.encode()
        deadline = time.monotonic() + 60
        rounds, windows = 0, []
        while time.monotonic() < deadline:
            test.assertEqual(exposures(descendants(self.process.pid), secret), [])
            if rounds % 25 == 0:
                test.assertEqual(exposures(all_processes(), secret), [])
            rounds += 1
            windows = self.client_windows()
            if windows and "is activated" in self.server.log():
                break
            test.assertIsNone(self.process.poll(), self.client_output())
        test.assertTrue(windows, f"no session: {self.client_output()}\n{self.server.log()}")
        test.assertIn(f"Client from {self.server.bind_address} is activated", self.server.log())
        # The launcher's process became the adapter, which runs the client as its child.
        test.assertEqual(os.path.basename(os.readlink(f"/proc/{self.process.pid}/exe")), "sdl-freerdp")
        test.assertEqual(len(descendants(self.process.pid)), 2)
        return windows[0]

    def read_notice(self, timeout):
        notice = self.test.desktop.wait_for_notice(self.process.pid, timeout=timeout)
        self.test.assertIsNotNone(notice, f"no notice appeared: {self.client_output()}")
        self.test.assertEqual(notice.title, contract.TITLE)
        # A press the bus took before the window could act on it is made again, as a user clicks again.
        def pressed_and_ended():
            if self.process.poll() is None:
                notice.press(notice.buttons[0])
            return wait_until(lambda: self.process.poll() is not None, 3)

        self.test.assertTrue(wait_until(pressed_and_ended, 15, 0), "pressing the notice's button did not end the "
                             "launcher")
        self.test.assertEqual(self.process.wait(5), 1)
        return notice


@needs_root_to_look_into_the_launcher
class LinkSessionTest(SessionStage):
    def test_a_server_lost_after_a_long_session_gives_the_connection_broke_notice(self):
        def case(client, server):
            session = Session(self, client, server)
            session.wait_for_session()
            # More than 30 s after the launcher wrote QUENLARK_START, which it rounds to whole seconds.
            time.sleep(max(0.0, session.started + 32 - time.time()))
            for _ in range(10):
                self.assertEqual(exposures(descendants(session.process.pid), session.password.encode()), [])
            session.server.kill()
            self.assertEqual(session.read_notice(90).text, CONNECTION_BROKE)
            # Nothing the session left behind or printed holds the password: no file under the session's
            # folders or the temporary folder, no line of the launcher's, adapter's or client's output, no line
            # of the development service's log. The service's own list of computers is where it belongs.
            self.assertEqual(files_containing(session.password.encode(), [session.folder, tempfile.gettempdir()],
                                              skipped=[session.service.config_path],
                                              since=session.started - 1), [])
            self.assertNotIn(session.password, session.client_output())
            self.assertNotIn(session.password, session.service.stdout + session.service.stderr)

        for_each(self, case, SESSION_CLIENTS)

    def test_a_wrong_password_gives_the_notice_of_what_the_server_reports(self):
        def case(client, server, notice_text):
            session = Session(self, client, server, login_password="wrong " + secrets.token_hex(4))
            self.assertEqual(session.read_notice(60).text, notice_text)
            self.assertNotIn("is activated", session.server.log())
            self.assertEqual(session.client_windows(), [])

        # The 2.11 server just closes the connection on a refused login, which every client reports as a
        # failed transport (147); the 3.10 server says why, and the clients end with 132.
        for_each(self, case, [(FREERDP_2, SHADOW_2, NOT_REACHABLE), (FREERDP_3_X11, SHADOW_2, NOT_REACHABLE),
                              (FREERDP_3_SDL, SHADOW_2, NOT_REACHABLE), (FREERDP_2, SHADOW_3, WRONG_PASSWORD),
                              (FREERDP_3_X11, SHADOW_3, WRONG_PASSWORD), (FREERDP_3_SDL, SHADOW_3, WRONG_PASSWORD)])

    def test_the_user_ending_the_session_ends_it_silently(self):
        def case(client, server, how):
            session = Session(self, client, server)
            window = session.wait_for_session()
            client_pid = descendants(session.process.pid)[1]
            if how == "window closed":
                status = close_until_ended(self.desktop.display, lambda: session.client_windows() or [window],
                                           session.process)
            else:
                # The desktop ending the launcher's process, which is the adapter by now.
                session.process.send_signal(signal.SIGTERM)
                try:
                    status = session.process.wait(30)
                except subprocess.TimeoutExpired:
                    self.fail(f"still running 30 s after SIGTERM; the client's threads wait in "
                              f"{thread_waits(client_pid)}:\n{session.client_output()}")
            # The exit report of a normal end shows nothing and exits 0; a notice would wait to be dismissed.
            self.assertEqual(status, 0, session.client_output())
            self.assertTrue(has_ended(client_pid))
            # No XDG_DATA_HOME here: the launcher's folder is the data home's default one, where the real
            # client read its settings; nothing of the launcher's went anywhere else in the home.
            settings = os.path.join(session.home, ".local", "share", "quenlark", "freerdp", "sdl-freerdp.json")
            self.assertTrue(os.path.isfile(settings))
            self.assertFalse(os.path.exists(os.path.join(session.home, "Library")))

        for_each(self, case, [(client, server, how) for client, server in SESSION_CLIENTS
                              for how in ("window closed", "SIGTERM")])

    def test_a_traced_session_names_each_step_in_order_and_no_secret(self):
        # The launcher becomes the adapter, which runs the exit report: one process number throughout.
        def case(client, server):
            trace = os.path.join(self.enterContext(tempfile.TemporaryDirectory(prefix="quenlark-trace-")), "t.txt")
            session = Session(self, client, server, QUENLARK_LOG=trace)
            window = session.wait_for_session()
            status = close_until_ended(self.desktop.display, lambda: session.client_windows() or [window],
                                       session.process)
            self.assertEqual(status, 0, session.client_output())

            pid, port = session.process.pid, session.server.port
            bundle = re.escape(os.path.dirname(os.path.realpath(session.launcher)))
            family = "FreeRDP 2" if client == FREERDP_2 else "FreeRDP 3"
            assert_steps(self, read_trace(self, trace), [
                ("quenlark", pid, "link road: link accepted"),
                ("quenlark", pid, "link road: link claimed"),
                ("quenlark", pid, "link road: redeem request sent to "
                 + re.escape(session.service.api + "/api/connect/redeem")),
                ("quenlark", pid, "link road: redeem answer: accepted, status 200"),
                ("quenlark", pid, f"link road: connection details: 127\\.0\\.0\\.1 port {port}, user demo, "
                 "0 pinned certificates"),
                ("quenlark", pid, "tunnel check: route through lo \\(kind [^)]*\\), no tunnel"),
                ("quenlark", pid, "link road: computer claimed"),
                ("quenlark", pid, "settings file: written"),
                ("quenlark", pid, f"start: \\d+ lines handed off, executing {bundle}/sdl-freerdp"),
                ("sdl-freerdp", pid, "arguments read: \\d+ bytes"),
                ("sdl-freerdp", pid, f"client chosen: /\\S*/{re.escape(client)} \\({family}\\)"),
                ("sdl-freerdp", pid, f"starting /\\S*/{re.escape(client)}"),
                ("sdl-freerdp", pid, "client started: process \\d+"),
                ("sdl-freerdp", pid, f"session record written: /\\S*/quenlark/session-{pid}"),
                ("sdl-freerdp", pid, "client ended: exit status \\d+.*, code (?P<code>\\d+)"),
                ("sdl-freerdp", pid, "computer claim removed: /\\S*/quenlark/computer-[0-9a-f]{64}"),
                ("sdl-freerdp", pid, f"reporting code \\d+: running {bundle}/quenlark --exited \\d+"),
                ("quenlark", pid, "exit report: code \\d+, short session, silent"),
            ])
            for secret in (session.password, session.minted["token"]):
                self.assertEqual(files_containing(secret.encode(), [trace]), [])

        for_each(self, case, SESSION_CLIENTS)

    def test_an_ipv6_host_reaches_its_server(self):
        # The service names the computer by its IPv6 address; the clients take it only in brackets.
        def case(client, server):
            session = Session(self, client, server, loopback="::1")
            session.wait_for_session()
            # The session is there; the desktop ends it, which the exit report takes as the user's end.
            session.process.send_signal(signal.SIGTERM)
            self.assertEqual(session.process.wait(30), 0, session.client_output())

        for_each(self, case, SESSION_CLIENTS)

    def unreachable(self, client, server, **computer):
        session = Session(self, client, server, **computer)
        self.assertEqual(session.read_notice(60).text, NOT_REACHABLE)
        self.assertEqual(session.client_windows(), [])

    def test_nothing_listening_gives_the_not_reachable_notice(self):
        def case(client, server):
            self.unreachable(client, server, port=self.enterContext(ClosedPort()).port)

        for_each(self, case, SESSION_CLIENTS)

    @unittest.skipUnless(namespace.inside(), "a name is looked up only where no resolver can be asked: "
                         "needs root, for a network namespace")
    def test_an_unknown_host_gives_the_not_reachable_notice(self):
        for_each(self, lambda client, server: self.unreachable(client, server, host=UNKNOWN_HOST), SESSION_CLIENTS)


load_tests = namespace.load_tests_running(LinkSessionTest, __file__, timeout=500)


if __name__ == "__main__":
    unittest.main()
