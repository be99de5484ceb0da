"""The road from the browser: Debian's chromium and firefox-esr show the development service's 「我的电脑」
page, a pointer click on 「连接」 (xdotool, trusted input) makes the browser hand the link to the desktop's
handler, registered as the package registers it, and the launcher redeems it and starts its client.

Each browser twice: the user's way, where the browser asks first ("Open 远程电脑?" in Chromium, "Allow
this site to open the quenlark link with 远程电脑?" in Firefox) and the test answers with a click and keeps
a screenshot of the question; and the administrator's way, where a managed policy under /etc lets the page's
origin open quenlark: links without asking. Once, the real client logs in to freerdp-shadow-cli.

A browser may call out on its own, so everything runs in a network namespace of the test's own with only
loopback: the display, the buses, the development service, the browser, the launcher. Screenshots and the
timings (click, launcher start, client start) go to <build>/browser-road/.
"""
import contextlib
import json
import os
import re
import secrets
import sys
import tempfile
import time
import unittest

from peers import contract
from peers.browser import (LEDGER, Browser, LauncherWatch, Policy, browsers_to_ourselves, cannot_take_turns,
                           installed_browsers, register_handler, undo_ledger)
from peers.bundle import make_test_bundle
from peers.desktop import Desktop
from peers.devservice import DevService
from peers.display import XDisplay, close_with_delete_message, windows_named
from peers import namespace
from peers.paths import BUILD
from peers.processes import command_line, executable, has_ended, wait_until
from peers.rdp_server import ShadowServer, require_session_programs
from peers.recording import RECORDING_CLIENT, Records, configure_recording
from peers.screen import capture, click
from peers.user import UserFolders

NEEDS_ROOT = "making a network namespace and writing browser policies under /etc need root"
OUTPUT = os.path.join(BUILD.folder, "browser-road")
LINK = re.compile(rb"quenlark://connect\?t=[A-Za-z0-9_-]+")
COMPUTER = {"name": "办公室电脑", "host": "127.0.0.1", "port": 3390, "username": "demo"}


@contextlib.contextmanager
def policies_taken_back():
    """Held while the cases run inside their namespace: the machine's browsers are this run's alone, and every
    policy the run wrote under /etc goes again, also after a run that was killed."""
    with tempfile.TemporaryDirectory(prefix="quenlark-browser-ledger-") as folder:
        ledger = os.path.join(folder, "written-under-etc")
        os.environ[LEDGER] = ledger
        try:
            with browsers_to_ourselves():
                yield
        finally:
            del os.environ[LEDGER]
            undo_ledger(ledger)
    left = [path for path in Policy.PATHS.values() if os.path.lexists(path)]
    if left:
        raise AssertionError(f"{left} were left behind")


@unittest.skipUnless(os.geteuid() == 0, NEEDS_ROOT)
class BrowserRoad(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not namespace.inside():
            raise unittest.SkipTest("runs inside the network namespace its module makes")
        namespace.bring_up_loopback()
        cls.browsers = installed_browsers()
        if not cls.browsers:
            raise RuntimeError("neither chromium nor firefox-esr is installed (scripts/test installs them)")
        os.makedirs(OUTPUT, exist_ok=True)
        cls.timings = []
        cls.folder = cls.enterClassContext(tempfile.TemporaryDirectory(prefix="quenlark-browser-"))
        cls.desktop = cls.enterClassContext(Desktop(width=1280, height=800))
        cls.password = "p,w " + secrets.token_hex(6) + " 密码"
        cls.service = cls.enterClassContext(DevService([{**COMPUTER, "password": cls.password}]))

    @classmethod
    def tearDownClass(cls):
        with open(os.path.join(OUTPUT, "timings.json"), "w") as file:
            json.dump(cls.timings, file, indent=2, ensure_ascii=False)
        sys.stderr.write("\nbrowser       way            client                 click→launcher  launcher→client\n")
        for row in cls.timings:
            sys.stderr.write(f"{row['browser']:<13} {row['way']:<14} {row['client']:<22} "
                             f"{row['click_to_launcher_ms']:>10.0f} ms {row['launcher_to_client_ms']:>12.0f} ms\n")

    def fresh_user(self):
        """A user of their own for one road: home, XDG folders, bundle, records."""
        self.own = tempfile.mkdtemp(dir=self.folder)
        self.user = UserFolders(self.own)
        self.bundle_root = os.path.join(self.own, "bundle")

    def launcher(self, client, info):
        launcher = make_test_bundle(self.bundle_root, client=client, info=info)
        return launcher, os.path.join(os.path.dirname(launcher), "sdl-freerdp")

    def user_environment(self):
        """What the user's session hands the browser, and so the launcher: the desktop, the user's folders."""
        return self.desktop.environment(self.user.environment(dead_proxies=False))

    def click_connect(self, kind, way, service, launcher, client, client_name, timeout=30):
        """Shows service's page in the browser, clicks 「连接」 (and, the user's way, answers the question),
        and watches the launcher start and become the client. The watch."""
        env = self.user_environment()
        register_handler(self.bundle_root, self.user.data, self.user.config, env)
        with Browser(kind, self.desktop.display, service.api + "/", env) as browser:
            button = browser.wait_for_connect_button()
            self.assertIsNotNone(button, f"{kind.name} did not show the page")
            capture(self.desktop.display, path=os.path.join(OUTPUT, f"{kind.name}-page.png"))
            with LauncherWatch(launcher, client) as watch:
                # The pointer leaves the page's button for an empty part of the page, away from the question.
                clicked = click(self.desktop.display, button, then_to=(640, 700))
                if way == "user":
                    question = os.path.join(OUTPUT, f"{kind.name}-question.png")
                    open_button = browser.wait_for_question(screenshot=question)
                    if open_button is None:
                        capture(self.desktop.display, path=os.path.join(OUTPUT, f"{kind.name}-no-question.png"))
                    self.assertIsNotNone(open_button, f"{kind.name} asked nothing before opening the link")
                    self.assertIsNone(watch.pid, "the launcher started before the question was answered")
                    clicked = self.answer(browser, watch, open_button)
                self.assertTrue(watch.wait_for_client(timeout), f"no client started after the click ({watch.argv})")
                if way == "administrator":
                    self.assertIsNone(kind.open_button_at(capture(self.desktop.display)),
                                      "the browser asked though the policy allows the page")
        self.timings.append({"browser": kind.name, "way": way, "client": client_name,
                             "argv": [part.decode("utf-8", "replace") for part in watch.argv],
                             "click_to_launcher_ms": 1000 * (watch.started - clicked),
                             "launcher_to_client_ms": 1000 * (watch.client_started - watch.started)})
        return watch

    def answer(self, browser, watch, open_button, tries=3):
        """Clicks the question's open button, and again, as a user would, while the question still stands and
        nothing started: a busy Firefox can take the first click within its delay. When the click was made."""
        for _ in range(tries):
            clicked = click(self.desktop.display, open_button, then_to=(640, 700))
            if wait_until(lambda: watch.pid is not None, 4, 0.02):
                break
            open_button = browser.wait_for_question(timeout=1) or open_button
        return clicked

    def assert_launcher_got_the_pages_link(self, watch, launcher, service):
        # Exactly one argument besides the program: the link as the page holds it.
        self.assertEqual(len(watch.argv), 2, watch.argv)
        self.assertEqual(watch.argv[0], launcher.encode())
        self.assertTrue(LINK.fullmatch(watch.argv[1]), watch.argv[1])
        # The page is where the only token came from; the launcher spent it, so it was that one, byte for byte.
        token = watch.argv[1].decode().split("=", 1)[1]
        status, answer = service.redeem(token)
        self.assertEqual((status, answer.get("error")), (403, "这个连接链接已经用过了，请回网站重新点「连接」。"))

    def road_to_the_recording_client(self, kind, way):
        self.fresh_user()
        records = Records(os.path.join(self.own, "records"))
        launcher, client = self.launcher(RECORDING_CLIENT, {"QuenlarkAPI": self.service.api,
                                                            "QuenlarkWeb": self.service.api + "/"})
        configure_recording(launcher, records.folder)
        watch = self.click_connect(kind, way, self.service, launcher, client, "recording")
        self.assert_launcher_got_the_pages_link(watch, launcher, self.service)
        self.assertTrue(records.wait_for("done", 15), "the recording client did not finish")
        self.assertEqual(records.hand_off_lines()[:4],
                         [f"/v:127.0.0.1:{COMPUTER['port']}", "/u:demo", "/p:" + self.password,
                          "/title:" + contract.WINDOW_TITLE_PREFIX + COMPUTER["name"]])
        self.assertEqual(records.hook_status(), "0", "a normal end is silent")

    def test_the_users_way_asks_first_and_the_answer_opens_the_link(self):
        for kind in self.browsers:
            with self.subTest(kind.name):
                self.road_to_the_recording_client(kind, "user")

    def test_the_administrators_policy_opens_the_link_without_asking(self):
        origin = f"http://127.0.0.1:{self.service.port}"
        for kind in self.browsers:
            with self.subTest(kind.name), Policy(kind, origin):
                self.road_to_the_recording_client(kind, "administrator")

    def test_the_real_client_logs_in_from_the_page(self):
        require_session_programs()
        kind = self.browsers[0]
        self.fresh_user()
        # xdotool matches window names in the C locale: the name ends in a mark of ASCII letters.
        mark = secrets.token_hex(4)
        computer = {**COMPUTER, "name": f"测试机 {mark}", "password": self.password}
        with XDisplay(1024, 768) as server_display, \
                ShadowServer(server_display.display, "demo", self.password) as server, \
                DevService([{**computer, "port": server.port}]) as service, \
                Policy(kind, f"http://127.0.0.1:{service.port}"):
            launcher, adapter = self.launcher(BUILD.adapter, {"QuenlarkAPI": service.api,
                                                              "QuenlarkWeb": service.api + "/"})
            watch = self.click_connect(kind, "administrator", service, launcher, adapter, "FreeRDP")
            self.assert_launcher_got_the_pages_link(watch, launcher, service)
            self.assertTrue(server.wait_for_log("is activated", 60), f"no login:\n{server.log()}")
            self.assertIn("Client from 127.0.0.1 is activated", server.log())
            self.timings[-1]["client"] = "FreeRDP: " + " ".join(os.path.basename(executable(pid))
                                                                 for pid in children(watch.pid))
            window = wait_until(lambda: self.lasting_window(f" {mark}$"), 30, 0.1)
            self.assertTrue(window, "the client's window did not appear")
            close_with_delete_message(self.desktop.display, window)
            # The client runs the launcher's exit report as it ends; whatever it says is answered, so the
            # session ends as the user would end it.
            self.answer_exit_report(launcher, watch.pid, timeout=30)
            self.assertTrue(wait_until(lambda: has_ended(watch.pid), 30),
                            f"the session did not end: {namespace_processes()}")

    def answer_exit_report(self, launcher, session, timeout):
        """Waits for the session's end: a silent exit report ends it at once; a report with a notice (the
        launcher run as --exited <code>) is read, noted and answered."""
        def report():
            for entry in os.listdir("/proc"):
                if entry.isdigit() and executable(entry) == launcher and command_line(entry)[1:2] == ["--exited"]:
                    return int(entry), command_line(entry)[2]
            return None
        found = wait_until(lambda: has_ended(session) or report(), timeout, 0.02)
        self.assertTrue(found, "the session did not end")
        if found is True:
            self.timings[-1]["exit_report"] = {"notice": None}
            return
        pid, code = found
        notice = self.desktop.wait_for_notice(pid, timeout=10)
        self.timings[-1]["exit_report"] = {"code": code, "notice": notice.text if notice else None}
        if notice:
            notice.press(notice.buttons[0])

    def lasting_window(self, pattern):
        """A window named so that is still there a second later (a client may replace its first window)."""
        before = set(windows_named(self.desktop.display, pattern))
        time.sleep(1)
        lasting = [window for window in windows_named(self.desktop.display, pattern) if window in before]
        return lasting[-1] if lasting else None


def children(pid):
    found = []
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/stat") as file:
                if entry.isdigit() and int(file.read().rsplit(")", 1)[1].split()[1]) == pid:
                    found.append(int(entry))
        except (OSError, ValueError):
            continue
    return found


def namespace_processes():
    return [(entry, executable(entry)) for entry in os.listdir("/proc") if entry.isdigit()]


# As root outside the namespace, the cases run again inside one of their own.
load_tests = namespace.load_tests_running(BrowserRoad, __file__, timeout=500, around=policies_taken_back,
                                         needs=cannot_take_turns)


if __name__ == "__main__":
    unittest.main()
