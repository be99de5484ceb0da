"""The launcher's windows under real Wayland desktops: GNOME Shell and KWin, each with XWayland and without,
at scale 1 and 2. Another program's window has the focus first; then the exit notice, the tunnel warning and
the RDP file's question each must show (read through the accessibility bus), take the focus, lie on top,
sit in the middle of the screen and, at scale 2, be drawn twice as large as at scale 1, whichever Qt platform
the launcher ends up on: its own choice (X where XWayland runs, Wayland where it does not) or the user's
QT_QPA_PLATFORM=wayland. Where the compositor has the last word on placement (GNOME puts a Wayland window
without a parent where nothing lies, not in the middle) the place is recorded, not asserted.

The compositors may call out on their own, so everything runs in a network namespace of the test's own with
only loopback. Screenshots, named <desktop>-<platform>-<window>-scale<N>.png, and a table of what the
compositor said go to <build>/desktop-sessions/.
"""
import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from peers import contract, namespace
from peers.bundle import make_test_bundle
from peers.desktop import Desktop
from peers.clients import client_path
from peers.devservice import DevService
from peers.display import XDisplay
from peers.paths import BUILD
from peers.browser import LauncherWatch, browsers_to_ourselves, installed_browsers, register_handler
from peers.processes import command_line, executable, has_ended, stop, wait_for_exit, wait_until
from peers.rdp_server import SHADOW_3, ShadowServer
from peers.secret_scan import descendants
from peers.user import UserFolders
from peers.wayland_session import GNOME, KWIN, FocusHolder, WaylandBrowser, WaylandSession, shell_version, unavailable
from peers.window_stage import (TUNNEL_DEVICE, TUNNEL_HOST, add_tunnel, enter_tunnel_namespace, keys_shown,
                                press_keys, recorded_bundle, remove_tunnel, write_file)

OUTPUT = os.path.join(BUILD.folder, "desktop-sessions")

DEAD_ENDS = (TUNNEL_DEVICE,)
COMPUTERS = [{"name": "隧道后的电脑", "host": TUNNEL_HOST, "port": 3389, "username": "demo", "password": "pw"},
             {"name": "本机", "host": "127.0.0.1", "port": 3389, "username": "demo", "password": "pw"}]
TUNNEL, DIRECT = 0, 1
# What Chromium hands the scheme handler: the compositor's permission for the started program to take the focus.
TOKEN = "token-from-the-browser"
RDP_CONTENT = b"full address:s:127.0.0.1:3389\r\nusername:s:someone\r\n"

# (platform as the report names it, the launcher's environment changes, whether it lands on X)
ON_XWAYLAND = [("x11-in-wayland", {}, True), ("wayland", {"QT_QPA_PLATFORM": "wayland"}, False)]
WITHOUT_X = [("wayland-without-x", {}, False)]
SCREEN = (2560, 1600)
MIN_HEIGHT_AT_2 = 310
# The notice's X window alone, without the frame, is about 200 pixels tall at 1x.
MIN_X_HEIGHT_AT_2 = 360


# Real key events into the launcher's X window, as the compositor gave it the focus: at scale 1 each window's
# affirmative key, at scale 2 the other. (keys, exit status or None for a window still shown a moment later,
# whether the client started)
KEYS = {
    ("notice", 1): (["Return"], 1, False),
    ("notice", 2): (["Escape"], 1, False),
    ("tunnel-warning", 1): (["Return"], 0, True),
    ("tunnel-warning", 2): (["Escape"], 0, False),
    ("file-question", 1): ([("type", "pw"), "Return"], 0, True),
    # The password field still empty: Return does nothing, Escape then declines.
    ("file-question", 2): (["Return"], None, False),
}


def screen_at(scale):
    """The same logical screen at each scale: 1280 x 800 points."""
    return SCREEN[0] * scale // 2, SCREEN[1] * scale // 2


def settled(session, pid):
    """The window of pid once the compositor has given it the focus (a moment after it maps), or as it is
    after a few seconds."""
    def focused():
        window = session.window_of(pid, timeout=0)
        return window if window is not None and window.focused else None

    return wait_until(focused, 5, 0.3) or session.window_of(pid)


class DesktopSessions(unittest.TestCase):
    sizes = {}  # (desktop, platform, window) -> (width, height) in device pixels at scale 1
    table = []

    @classmethod
    def setUpClass(cls):
        enter_tunnel_namespace()
        os.makedirs(OUTPUT, exist_ok=True)
        cls.folder = cls.enterClassContext(tempfile.TemporaryDirectory(prefix="quenlark-sessions-"))
        cls.service = cls.enterClassContext(DevService(COMPUTERS))
        cls.launcher, cls.records = recorded_bundle(cls.folder, 0, cls.service)
        cls.user = UserFolders(os.path.join(cls.folder, "user"))
        cls.server_program = shutil.which(SHADOW_3) or SHADOW_3
        cls.server_display = cls.enterClassContext(XDisplay(1024, 768))
        cls.rdp_file = write_file(os.path.join(cls.user.home, "办公室.rdp"), RDP_CONTENT)

    @classmethod
    def tearDownClass(cls):
        if not cls.table:
            return
        # CTest runs each case in a process of its own: the rows of earlier ones stay, those of a case run
        # again are replaced.
        path = os.path.join(OUTPUT, "windows.json")
        try:
            with open(path) as f:
                rows = json.load(f)
        except (OSError, ValueError):
            rows = []
        # Rows are told apart by their name: without screenshots (KWin 6) every row names the same reason.
        names = {row["name"] for row in cls.table}
        rows = [row for row in rows if row.get("name") not in names] + cls.table
        with open(path, "w") as f:
            json.dump(rows, f, ensure_ascii=False, indent=1)

    # The launcher's three windows: how to bring each up, what it says, and the button that ends it.
    def windows(self):
        return [
            # The OK button's label is the platform's own: "确定", or "确定(O)" with GNOME's mnemonic.
            ("notice", lambda: [self.launcher, "--exited", "147"], contract.NOT_REACHABLE, None),
            ("tunnel-warning", lambda: [self.launcher, self.service.mint(TUNNEL)["link"]], contract.TUNNEL_WARNING,
             contract.NOT_NOW),
            ("file-question", lambda: [self.launcher, self.rdp_file], "这个文件要连接远程电脑 127.0.0.1:3389", "取消"),
        ]

    def check_session(self, shell, xwayland, scale):
        problem = unavailable(shell, xwayland, DEAD_ENDS)
        if problem:
            self.skipTest(problem)
        width, height = screen_at(scale)
        with WaylandSession(shell, width, height, scale, xwayland, DEAD_ENDS) as session, \
                Desktop(x_env=session.env, session_bus=session.session_bus) as desktop:
            for platform, changes, on_x in ON_XWAYLAND if xwayland else WITHOUT_X:
                for window_name, command, text, button in self.windows():
                    with self.subTest(platform=platform, window=window_name):
                        self.check_window(session, desktop, platform, changes, on_x, window_name, command(), text,
                                          button)
                with self.subTest(platform=platform, window="size option"):
                    # The client is an X client wherever XWayland is there, whichever platform Qt took for the
                    # launcher's own windows; GNOME's XWayland leaves its window in device pixels, and so does
                    # KWin's where X clients draw at the scale themselves.
                    self.check_size_option(desktop, changes, xwayland and (shell == GNOME or session.x_clients_scale),
                                           scale)
                if scale == 1:
                    with self.subTest(platform=platform, window="activation-token"):
                        self.check_activation_token(desktop, changes, on_x)
            if scale == 1:
                for how in ("closed", "server lost"):
                    with self.subTest(window="client", end=how):
                        self.check_real_client(session, desktop, xwayland, how)

    def check_real_client(self, session, desktop, xwayland, how):
        """The real adapter picks its client among all FreeRDP clients on PATH: xfreerdp3 where XWayland
        runs, the SDL client without X (never wlfreerdp3, whose codes say nothing). Its window shows with the
        focus; closed by the compositor the session ends silently, a lost server brings the notice."""
        if not os.access(self.server_program, os.X_OK):
            self.skipTest("freerdp-shadow-cli3 is not installed")
        folder = self.enterContext(tempfile.TemporaryDirectory(prefix="quenlark-real-client-"))
        server = self.enterContext(ShadowServer(self.server_display.display, "demo", "pw-real", program=SHADOW_3))
        service = self.enterContext(DevService([{"name": "真机", "host": "127.0.0.1", "port": server.port,
                                                 "username": "demo", "password": "pw-real"}]))
        launcher = make_test_bundle(os.path.join(folder, "bundle"), client=BUILD.adapter,
                                    info={"QuenlarkAPI": service.api, "QuenlarkWeb": service.api + "/"})
        user = UserFolders(os.path.join(folder, "user"))
        clients = client_path(os.path.join(folder, "clients"), ["wlfreerdp3", "sdl-freerdp3", "xfreerdp3"])
        output = self.enterContext(open(os.path.join(folder, "output"), "w+b"))
        process = desktop.start([launcher, service.mint(0)["link"]], env={**user.environment(), "PATH": clients},
                                stdout=output, stderr=subprocess.STDOUT)
        self.addCleanup(stop, process)

        def client():
            children = descendants(process.pid)
            return children[1] if len(children) >= 2 and "is activated" in server.log() else None

        client_pid = wait_until(client, 60, 0.2)
        self.assertIsNotNone(client_pid, "no session")
        self.assertEqual(executable(client_pid), os.path.realpath(shutil.which("xfreerdp3" if xwayland else "sdl-freerdp3")))
        window = session.window_of(client_pid, timeout=30)
        self.assertIsNotNone(window, "the client's window does not show")
        platform = "x11-in-wayland" if xwayland else "wayland-without-x"
        name = f"{session.shell}-{platform}-client-{how.replace(' ', '-')}-scale{session.scale}"
        window = settled(session, client_pid)
        shot = session.screenshot(os.path.join(OUTPUT, name + ".png"))
        self.table.append({"name": name, "screenshot": name + ".png" if shot else session.no_screenshots,
                           "desktop": session.shell, "platform": platform, "window": "client", "scale": session.scale,
                           "x11": window.x11, "focused": window.focused, "on_top": window.on_top,
                           "centre_offset": list(window.centre_offset()), "size": [window.width, window.height],
                           "area": list(window.area)})
        self.assertEqual(window.title, contract.WINDOW_TITLE_PREFIX + "真机")
        self.assertTrue(window.focused, f"{name}: the client's window did not take the focus")
        self.assertTrue(window.on_top, f"{name}: another window lies above the client's: {session.windows()}")
        if how == "closed":
            session.close(client_pid)
            self.assertEqual(wait_for_exit(process, 30), 0, "a session the user closed ends silently")
            return
        server.kill()
        notice = desktop.wait_for_notice(process.pid, timeout=60)
        self.assertIsNotNone(notice, "no notice after the server was lost")
        self.assertEqual(notice.text, contract.NOT_REACHABLE)
        shown = session.window_of(process.pid)
        self.assertIsNotNone(shown)
        self.assertTrue(shown.focused and shown.on_top, f"the notice after the session: {shown}")
        self.assertTrue(notice.press(notice.buttons[0]))
        self.assertEqual(wait_for_exit(process, 20), 1)

    def client_environment(self, desktop, changes, computer, answer=None):
        """The environment the recording client got on the link road to computer, the launcher started with
        the browser's activation token; answer is pressed in the launcher's window first."""
        self.records.clear()
        process = desktop.start([self.launcher, self.service.mint(computer)["link"]],
                                env={**self.user.environment(), **changes, "XDG_ACTIVATION_TOKEN": TOKEN})
        self.addCleanup(stop, process)
        if answer:
            notice = desktop.wait_for_notice(process.pid, timeout=30)
            self.assertIsNotNone(notice)
            self.assertTrue(notice.press(answer))
        self.assertTrue(self.records.wait_for("environment", 30), "the client did not start")
        self.assertIsNotNone(wait_for_exit(process, 20))
        return self.records.environment()

    def check_size_option(self, desktop, changes, device_pixels, scale):
        """The remote desktop's size: in device pixels, drawn at the screen's scale, where the client's window
        counts in them (an X client on GNOME, whose XWayland does not scale it); in points elsewhere, where the
        compositor scales the window."""
        self.client_environment(desktop, changes, DIRECT)
        sizes = [line for line in self.records.hand_off_lines() if line.startswith(("/size:", "/scale-desktop:"))]
        if device_pixels and scale != 1:
            self.assertEqual(sizes, [f"/size:{1280 * scale}x{800 * scale}", f"/scale-desktop:{100 * scale}"])
        else:
            self.assertEqual(sizes, ["/size:1280x800"])

    def check_activation_token(self, desktop, changes, on_x):
        # No window of the launcher's: the client's window is the one the token is for.
        self.assertEqual(self.client_environment(desktop, changes, DIRECT).get("XDG_ACTIVATION_TOKEN"), TOKEN)
        # The launcher's warning came first: on Wayland its window took the token (it is good for one
        # window); an X window cannot use it, and the client still may.
        after_warning = self.client_environment(desktop, changes, TUNNEL, contract.CONNECT_ANYWAY)
        self.assertEqual(after_warning.get("XDG_ACTIVATION_TOKEN"), TOKEN if on_x else None)

    def check_window(self, session, desktop, platform, changes, on_x, window_name, command, text, button):
        shell, scale = session.shell, session.scale
        self.records.clear()
        env = {**self.user.environment(), **changes}
        with FocusHolder(session, desktop.environment()):
            process = desktop.start(command, env=env)
            # Ended whatever the checks say: a window left open would take the next one's focus.
            try:
                notice = desktop.wait_for_notice(process.pid, timeout=30)
                self.assertIsNotNone(notice, f"no window of the launcher on the accessibility bus:\n"
                                             f"{session.log()[-1500:]}")
                if text not in notice.text:
                    # The bus may have the heading a moment after the rest of the window.
                    notice = wait_until(lambda: self.notice_saying(desktop, process.pid, text), 5, 0.3) or notice
                self.assertIn(text, notice.text)
                window = session.window_of(process.pid)
                self.assertIsNotNone(window, "the compositor shows no window of the launcher")
                name = f"{shell}-{platform}-{window_name}-scale{scale}"
                window = settled(session, process.pid)
                shot = session.screenshot(os.path.join(OUTPUT, name + ".png"))
                dx, dy = window.centre_offset()
                self.table.append({"name": name, "screenshot": name + ".png" if shot else session.no_screenshots,
                                   "desktop": shell, "platform": platform, "window": window_name, "scale": scale,
                                   "x11": window.x11, "focused": window.focused, "on_top": window.on_top,
                                   "centre_offset": [dx, dy], "size": [window.width, window.height]})
                self.assertEqual(window.x11, on_x, "the launcher is on another Qt platform than expected")
                self.assertTrue(window.focused, f"{name}: the launcher's window did not take the focus")
                self.assertTrue(window.on_top,
                                f"{name}: another window lies above the launcher's: {session.windows()}")
                if on_x or shell == KWIN:
                    ax, ay, aw, ah = window.area
                    self.assertLessEqual(abs(dx), aw * 0.05, f"{name}: not centred ({window})")
                    self.assertLessEqual(abs(dy), ah * 0.1, f"{name}: not centred ({window})")
                # Readable: drawn in device pixels at the screen's scale. Each window is 199 to 290 pixels tall at
                # scale 1 and 330 or more at scale 2 (the tunnel warning, whose long first sentence makes it wide
                # and low), so one drawn at scale 1 on a scale-2 screen stays below MIN_HEIGHT_AT_2.
                if scale == 2:
                    self.assertGreaterEqual(window.height, MIN_HEIGHT_AT_2, f"{name}: drawn at half size")
                if on_x:
                    self.check_x_window_size(desktop, process, window, name, session.x_clients_scale)
                key = (shell, platform, window_name)
                if scale == 1:
                    self.sizes[key] = (window.width, window.height)
                elif key in self.sizes:
                    # When both scales ran in this process: twice as large, give or take the frame.
                    self.assertGreaterEqual(window.height, 1.8 * self.sizes[key][1], f"{name}: drawn too small")
                if len(notice.buttons) == 2:
                    # The affirmative answer on the desktop's side: GNOME's right, KDE's left.
                    accept = next(name for name in notice.buttons if name in (contract.CONNECT_ANYWAY, "连接"))
                    decline = next(name for name in notice.buttons if name != accept)
                    accept_right = notice.button_extents[accept][0] > notice.button_extents[decline][0]
                    self.assertEqual(accept_right, shell == GNOME, f"{name}: {notice.button_extents}")
                if button is None:
                    self.assertEqual(len(notice.buttons), 1, notice.buttons)
                    self.assertTrue(notice.buttons[0].startswith(contract.OK_BUTTON), notice.buttons)
                    button = notice.buttons[0]
                if on_x:
                    self.check_keys(session, desktop, process, window_name, name)
                    return
                self.assertTrue(notice.press(button), f"no button {button} in {notice.buttons}")
                self.assertIsNotNone(wait_for_exit(process, 20), "the launcher did not end after the answer")
            finally:
                stop(process)

    @staticmethod
    def notice_saying(desktop, pid, text):
        notice = desktop.notice_of(pid)
        return notice if notice is not None and text in notice.text else None

    def check_x_window_size(self, desktop, process, shown, name, unscaled):
        """The X window's own size beside the size the compositor shows, in the table. Where the compositor
        leaves X windows unscaled, the window is drawn at the screen's scale by itself: its X window is as
        large as the compositor shows it (no enlargement, so no soft text), which at scale 2 is as large as a
        window drawn at 2x (MIN_HEIGHT_AT_2). Returns the X window's size."""
        window = desktop.window_of(process.pid)
        # The desktop peer asks X without the X authority GNOME 48's XWayland wants: there it finds none.
        if window is None and not unscaled:
            return None
        self.assertIsNotNone(window, f"{name}: no X window of the launcher")
        x_width, x_height = desktop.window_size(window)
        self.table[-1]["x_window_size"] = [x_width, x_height]
        if not unscaled:
            return x_width, x_height
        # The frame adds its title bar above; the sides have none.
        self.assertLessEqual(abs(shown.width - x_width), 4, f"{name}: X window {x_width} wide shown as {shown}")
        self.assertLess(x_height, shown.height, f"{name}: X window {x_height} tall shown as {shown}")
        return x_width, x_height

    def check_keys(self, session, desktop, process, window_name, name):
        """The window's keys pressed as a person presses them, into the focused X window."""
        keys, status, client = KEYS[(window_name, session.scale)]
        press_keys(session.env, keys)
        if status is None:
            time.sleep(1.5)
            self.assertFalse(has_ended(process.pid), f"{name}: the window closed after {keys_shown(keys)}")
            self.assertIsNotNone(desktop.notice_of(process.pid), f"{name}: the window is gone")
            press_keys(session.env, ["Escape"])
            keys, status = keys + ["Escape"], 0
        self.assertEqual(wait_for_exit(process, 20), status, f"{name}: after {keys_shown(keys)}")
        self.assertEqual(self.records.exists("argv"), client, f"{name}: after {keys_shown(keys)}")
        self.table[-1]["keys"] = {"keys": keys_shown(keys), "status": status, "client": client}


def exit_report_of(launcher):
    """The process of launcher running as the exit hook (--exited CODE), or None."""
    for entry in os.listdir("/proc"):
        if entry.isdigit() and executable(entry) == launcher and command_line(entry)[1:2] == ["--exited"]:
            return int(entry)
    return None


def test_gnome_browser_road_on_wayland(self):
    """Chromium on Wayland under GNOME: a pointer click on 「连接」, the browser's question answered, the
    launcher started through the desktop entry, the client started with Chromium's activation token, and the
    session's end notice on top with the focus."""
    chromium = next((kind for kind in installed_browsers() if kind.name == "chromium"), None)
    if chromium is None:
        self.skipTest("chromium is not installed (scripts/test installs it)")
    problem = unavailable(GNOME, True, DEAD_ENDS)
    if problem:
        self.skipTest(problem)
    # A browser meets nothing but loopback: the tunnel's dead end goes while it runs.
    remove_tunnel()
    self.addCleanup(add_tunnel)
    folder = self.enterContext(tempfile.TemporaryDirectory(prefix="quenlark-wayland-browser-"))
    # One computer on the page, so one 「连接」 button.
    service = self.enterContext(DevService([COMPUTERS[DIRECT]]))
    # A connection that failed at once: the exit report's notice follows.
    launcher, records = recorded_bundle(folder, 147, service)
    root = os.path.join(folder, "bundle")
    user = UserFolders(os.path.join(folder, "user"))
    # An administrator's policy of another run would let the page through without the question.
    with browsers_to_ourselves(), WaylandSession(GNOME, 1280, 800, 1, True, DEAD_ENDS) as session, \
            Desktop(x_env=session.env, session_bus=session.session_bus) as desktop:
        env = desktop.environment(user.environment(dead_proxies=False))
        register_handler(root, user.data, user.config, env)
        with WaylandBrowser(session, chromium, service.api + "/", env) as browser:
            button = browser.wait_for_connect_button()
            self.assertIsNotNone(button, "chromium did not show the page")
            page = session.window_of(browser.process.pid)
            self.assertIsNotNone(page)
            self.assertFalse(page.x11, "chromium is not on Wayland")
            session.screenshot(os.path.join(OUTPUT, "gnome-chromium-page.png"))
            client = os.path.join(os.path.dirname(launcher), "sdl-freerdp")
            with LauncherWatch(launcher, client) as watch:
                session.click(button, then_to=(640, 700))
                open_button = browser.wait_for_question()
                self.assertIsNotNone(open_button, "chromium asked nothing before opening the link")
                session.screenshot(os.path.join(OUTPUT, "gnome-chromium-question.png"))
                self.assertIsNone(watch.pid, "the launcher started before the question was answered")
                session.click(open_button, then_to=(640, 700))
                self.assertTrue(watch.wait_for_client(30), f"no client started after the click ({watch.argv})")
            self.assertEqual(watch.argv[0], launcher.encode())
            self.assertTrue(watch.argv[1].startswith(b"quenlark://connect?t="), watch.argv)
            self.assertTrue(records.wait_for("environment", 20))
            self.assertTrue(records.environment().get("XDG_ACTIVATION_TOKEN"),
                            "Chromium's activation token did not reach the client")
            report = wait_until(lambda: exit_report_of(launcher), 30, 0.05)
            self.assertIsNotNone(report, "no exit report")
            notice = desktop.wait_for_notice(report, timeout=30)
            self.assertIsNotNone(notice)
            self.assertEqual(notice.text, contract.NOT_REACHABLE)
            window = settled(session, report)
            session.screenshot(os.path.join(OUTPUT, "gnome-chromium-notice.png"))
            self.assertTrue(window.focused and window.on_top, f"the end notice: {window}")
            self.assertTrue(notice.press(notice.buttons[0]))


DesktopSessions.test_gnome_browser_road_on_wayland = test_gnome_browser_road_on_wayland


def test_kwin_at_scale_2_where_x_clients_scale_themselves(self):
    """Plasma 5.26+'s "Apply scaling themselves": KWin leaves X clients unscaled and Plasma tells them the scale
    through Xft.dpi. The notice is then drawn at 2x by itself: its X window is as large as the compositor shows
    it (no enlargement, so no soft text), and twice the height it has at 1x."""
    problem = unavailable(KWIN, True, DEAD_ENDS)
    if problem:
        self.skipTest(problem)
    if not shell_version(KWIN).startswith("5.27."):
        self.skipTest(f"KWin {shell_version(KWIN)} leaves every X client to draw at the scale: its scale-2 sessions "
                      "check the X windows")
    width, height = screen_at(2)
    with WaylandSession(KWIN, width, height, 2, True, DEAD_ENDS, x_clients_scale=True) as session, \
            Desktop(x_env=session.env, session_bus=session.session_bus) as desktop:
        process = desktop.start([self.launcher, "--exited", "147"], env=self.user.environment())
        self.addCleanup(stop, process)
        notice = desktop.wait_for_notice(process.pid, timeout=30)
        self.assertIsNotNone(notice, "no notice")
        shown = settled(session, process.pid)
        name = "kwin-x11-in-wayland-notice-scale2-x-clients-scale"
        shot = session.screenshot(os.path.join(OUTPUT, name + ".png"))
        self.table.append({"name": name, "screenshot": name + ".png" if shot else session.no_screenshots,
                           "desktop": KWIN, "platform": "x11-in-wayland, X clients scale", "window": "notice", "scale": 2,
                           "x11": shown.x11, "focused": shown.focused, "on_top": shown.on_top,
                           "centre_offset": list(shown.centre_offset()), "size": [shown.width, shown.height]})
        self.assertTrue(shown.x11)
        _, x_height = self.check_x_window_size(desktop, process, shown, name, True)
        self.assertGreaterEqual(x_height, MIN_X_HEIGHT_AT_2, "drawn at 1x")
        self.assertTrue(notice.press(notice.buttons[0]))
        self.assertEqual(wait_for_exit(process, 20), 1)


DesktopSessions.test_kwin_at_scale_2_where_x_clients_scale_themselves = \
    test_kwin_at_scale_2_where_x_clients_scale_themselves

for _shell in (GNOME, KWIN):
    for _xwayland in (True, False):
        for _scale in (1, 2):
            def _test(self, shell=_shell, xwayland=_xwayland, scale=_scale):
                self.check_session(shell, xwayland, scale)
            _name = f"test_{_shell}_{'with' if _xwayland else 'without'}_xwayland_scale_{_scale}"
            setattr(DesktopSessions, _name, _test)

load_tests = namespace.load_tests_running(DesktopSessions, __file__, timeout=560)
