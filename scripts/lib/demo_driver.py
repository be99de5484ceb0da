#!/usr/bin/python3
"""Plays the launcher's whole road once on this machine and prints an account of it.

Started by scripts/demo once the bundle is built, with tests/ on PYTHONPATH for the peers it shares with
the end-to-end tests. It starts, each in a process group of its own:
  - an Xvfb display for the remote computer, showing a picture and a clock,
  - freerdp-shadow-cli sharing that display on 127.0.0.1, NLA only, one account with a fresh password,
  - the development service naming that server, on the port the bundle's Info.json names,
  - a session bus and the accessibility bus, so the exit report's notice can be read as a screen reader does,
  - without a desktop, a second Xvfb display for the client, with screenshots saved from it,
then opens a link with the built launcher, stops the RDP server after a while (or notices that the user closed
the window), reads the notice, and stops everything it started.

With a browser installed (chromium or firefox-esr), run as root on the private display, the link comes from
the browser: the whole demo then runs in a network namespace of its own with nothing but loopback (a browser
may call out on its own), the launcher is registered as the handler of quenlark: links as the package
registers it, the browser shows the service's 「我的电脑」 page (saved as page.png), the demo clicks 「连接」 and
answers the browser's question (question.png) as a user would. Otherwise it mints a link and passes it on the
launcher's command line.

The road (Road) records what happened in a Happened record; the account is written from that record alone.
The password lives only in a private temporary folder (mode 0700), in the processes that need it and on the
pipes between them; it is never printed. The launcher runs with HOME in the desktop's private home, so the
user's own home folder, settings and Downloads are untouched.
"""
import argparse
import contextlib
import dataclasses
import os
import pwd
import secrets
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

from peers import contract
from peers.browser import Browser, LauncherWatch, browsers_to_ourselves, installed_browsers, register_handler
from peers.desktop import Desktop, Notice
from peers.devservice import DevService
from peers.display import XDisplay
from peers import namespace
from peers.processes import command_line, executable, has_ended, start_group, stop, wait_until
from peers.screen import capture, click
from peers.rdp_server import ShadowServer
from peers.secret_scan import all_processes, descendants, exposures

CONVERT = "/usr/bin/convert"

USER = "demo"
COMPUTER_NAME = "演示电脑"
WINDOW_TITLE = contract.WINDOW_TITLE_PREFIX + COMPUTER_NAME
PICTURE_TEXT = "Quenlark 演示远程电脑"
REMOTE_SCREEN = (1280, 800)
LOCAL_SCREEN = (1440, 900)
# Long enough that the end counts as a session that broke, not as one that never came up (the report tells
# the two apart at 30 seconds from the client's start; the client's reconnect attempts add about 10).
SESSION_SECONDS = 25
# What the adapter's choice says, by the program it ran: it takes the fastest client that keeps the contract.
CLIENT_NOTES = {
    "xfreerdp3": "FreeRDP 3's X11 client, the adapter's first choice: the fastest client that keeps the contract",
    "xfreerdp": "FreeRDP 2.11's X11 client: this machine has no xfreerdp3",
    "sdl-freerdp3": "FreeRDP 3's SDL client with console callbacks: the only client this machine has",
}
# The user may read the notice on a desktop this long before the demo dismisses it.
DESKTOP_NOTICE_SECONDS = 120


class DemoFailed(Exception):
    """A step that the rest of the road needs did not happen; the message says which."""


class Interrupted(Exception):
    pass


def interrupt(signum, frame):
    raise Interrupted(signal.Signals(signum).name)


@dataclasses.dataclass
class Happened:
    """What the road saw, in the order it can happen; None where it did not get that far."""
    private_desktop: bool = True
    home: str = ""
    browser: str = ""        # the browser the link was clicked in; empty: passed on the command line
    browser_steps: str = ""  # what the browser did, or why there was none
    redeem_line: str = ""
    pinned_fingerprint: str = ""  # the certificate the service vouched for
    adapter: str = ""
    client: str = ""
    client_options: list = dataclasses.field(default_factory=list)
    password_checks: int = 0
    machine_checks: int = 0
    exposures: list = dataclasses.field(default_factory=list)
    early_notice: Notice = None
    session_up_at: float = None
    login_line: str = ""
    window: int = None
    server_stopped_at: float = None
    code: int = None
    ended_at: float = None
    notice: Notice = None
    status: int = None
    screenshots: list = dataclasses.field(default_factory=list)
    logs_folder: str = ""
    cut_short: str = ""


class StartedByTheBrowser:
    """The launcher's process when the browser started it, watched through /proc. Its exit status goes to the
    browser, its parent: once it has ended, poll() and wait() give ENDED instead of a status."""
    ENDED = "ended (its status went to the browser that started it)"

    def __init__(self, pid):
        self.pid = pid
        self.stdin = self.stdout = self.stderr = None

    def poll(self):
        return self.ENDED if has_ended(self.pid) else None

    def wait(self, timeout):
        if wait_until(lambda: has_ended(self.pid), timeout, 0.05):
            return self.ENDED
        raise subprocess.TimeoutExpired("launcher", timeout)

    def send_signal(self, number):
        try:
            os.kill(self.pid, number)
        except ProcessLookupError:
            pass


def browser_for_demo():
    """(the browser to click the link in, None) or (None, why the link goes on the command line)."""
    if os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY"):
        return None, "your desktop is in use, and the demo never moves your pointer"
    kinds = installed_browsers()
    if not kinds:
        return None, "no browser is installed (chromium or firefox-esr)"
    if os.geteuid() != 0 or not os.path.exists("/usr/bin/unshare"):
        return None, "a browser runs only in a network namespace of the demo's own, which needs root"
    return kinds[0], ""


class ExitHookWatch(threading.Thread):
    """Catches the exit hook's code on the command line of the launcher's process: the adapter replaces itself
    with `launcher --exited CODE`, and a report that stays silent ends within milliseconds, too soon for the
    road's main loop to see."""

    def __init__(self, process):
        super().__init__(daemon=True)
        self.process = process
        self.code = None
        self.seen_at = None
        self.start()

    def run(self):
        while self.process.poll() is None:
            arguments = command_line(self.process.pid)
            if len(arguments) >= 3 and arguments[1] == "--exited":
                self.seen_at = time.monotonic()
                self.code = arguments[2]
                return
            time.sleep(0.0005)


def users_display():
    """The X variables of the user's display (DISPLAY, XAUTHORITY) when one is set and answers; None otherwise."""
    display = os.environ.get("DISPLAY", "")
    if not display:
        if os.environ.get("WAYLAND_DISPLAY"):
            print("· This desktop is Wayland without an X server (XWayland); the demo watches an X display, so the\n"
                  "  session runs on a private display instead, with screenshots.")
        return None
    x_env = {"DISPLAY": display}
    xauthority = os.environ.get("XAUTHORITY", "")
    if not xauthority:
        # HOME changes for the launcher, so the display's cookie is named explicitly.
        homes = [os.environ.get("HOME", "")]
        if os.environ.get("SUDO_USER"):
            try:
                homes.append(pwd.getpwnam(os.environ["SUDO_USER"]).pw_dir)
            except KeyError:
                pass
        xauthority = next((os.path.join(h, ".Xauthority") for h in homes
                           if h and os.path.exists(os.path.join(h, ".Xauthority"))), "")
    if xauthority:
        x_env["XAUTHORITY"] = xauthority
    answered = subprocess.run(["xdpyinfo"], env={"PATH": os.environ.get("PATH", "/usr/bin:/bin"), **x_env},
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=10).returncode == 0
    if not answered:
        print(f"· DISPLAY={display} is set but does not answer; the session runs on a private display instead.")
        return None
    return x_env


def read_text(path):
    try:
        with open(path, "rb") as file:
            return file.read().decode("utf-8", "replace")
    except OSError:
        return ""


def relative(path):
    shown = os.path.relpath(path, os.getcwd())
    return path if shown.startswith("..") else shown


class Road:
    """The road, played once: every peer it starts is entered on one stack and ended in reverse order."""

    def __init__(self, arguments, stack):
        self.arguments, self.stack = arguments, stack
        self.folder = stack.enter_context(tempfile.TemporaryDirectory(prefix="quenlark-demo-"))  # mode 0700
        self.output = os.path.abspath(arguments.output)
        self.password = secrets.token_urlsafe(18)
        self.happened = Happened()
        self.base_env = {"PATH": os.environ.get("PATH") or "/usr/bin:/bin", "HOME": self.folder}
        self.server_log = os.path.join(self.folder, "rdp-server.log")
        self.client_log = os.path.join(self.folder, "client.log")
        self.service = None

    # ----- the remote computer

    def start_remote_computer(self):
        display = self.stack.enter_context(XDisplay(*REMOTE_SCREEN))
        env = display.env(HOME=self.folder)
        picture = os.path.join(self.folder, "remote-desktop.png")
        width, height = REMOTE_SCREEN
        drawn = subprocess.run(
            [CONVERT, "-size", f"{width}x{height}", "gradient:#0b3d91-#3a86ff", "-fill", "white", "-gravity", "center",
             "-font", "Noto-Sans-CJK-SC-Bold", "-pointsize", "96", "-annotate", "+0-50", PICTURE_TEXT,
             "-font", "Noto-Sans-CJK-SC", "-pointsize", "30", "-annotate", "+0+70",
             "这是本机上的演示 RDP 服务器（freerdp-shadow-cli）的屏幕",
             "-pointsize", "26", "-annotate", "+0+120", "右上角的钟在走：画面是实时传过来的", picture],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, timeout=60)
        if drawn.returncode != 0:
            raise DemoFailed(f"ImageMagick could not draw the remote computer's picture: {drawn.stderr.strip()}")
        # The picture becomes the root window's background; display itself ends at once.
        subprocess.run(["display", "-window", "root", picture], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60)
        clock = start_group(["xclock", "-geometry", "220x220-30+30", "-update", "1"], env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.stack.callback(stop, clock)
        try:
            self.server = self.stack.enter_context(ShadowServer(display.display, USER, self.password,
                                                                log_path=self.server_log))
        except RuntimeError as error:
            raise DemoFailed(str(error).split("\n")[0] + "\n" + self.tail(self.server_log)) from None
        print(f"· Remote computer: display {display.display} with a picture and a clock, shared by "
              f"freerdp-shadow-cli on {self.server.address()} (NLA, user {USER}, a fresh password that is "
              f"never shown; certificate SHA-256 {self.server.fingerprint[:23]}…)")

    # ----- the service

    def start_service(self):
        # The service vouches for the server's certificate, so the client accepts that one only.
        computer = {"name": COMPUTER_NAME, "host": "127.0.0.1", "port": self.server.port, "username": USER,
                    "password": self.password, "certSha256": self.server.fingerprint}
        self.happened.pinned_fingerprint = self.server.fingerprint
        try:
            self.service = self.stack.enter_context(DevService([computer], port=self.arguments.port,
                                                               log_folder=self.folder))
        except RuntimeError as error:
            raise DemoFailed(f"the development service could not listen on 127.0.0.1:{self.arguments.port} (a "
                             f"program took that port after the build?); run scripts/demo again.\n{error}") from None
        print(f"· Development service: {self.service.api}/ (the 「我的电脑」 page; the bundle's API)")

    def mint_link(self):
        minted = self.service.mint(0)
        print(f"· Minted a one-time link for 「{minted['name']}」: quenlark://connect?t=… "
              f"(valid {minted['expires_in']} s, used once)")
        return minted["link"]

    # ----- the user's side

    def prepare_desktop(self):
        x_env = users_display()
        # Without a desktop of the user's, a private display; either way a session bus and accessibility
        # bus of the demo's own.
        self.desktop = self.stack.enter_context(Desktop(*LOCAL_SCREEN, x_env=x_env, language=self.language(x_env)))
        self.happened.private_desktop = self.desktop.private
        self.happened.home = self.desktop.home
        if self.desktop.private:
            print(f"· No desktop: the client runs on a private display {self.desktop.display}; screenshots go to "
                  f"{relative(self.output)}/")
        else:
            print(f"· Your desktop: DISPLAY={self.desktop.display}; the session window opens there.")

    @staticmethod
    def language(x_env):
        language = os.environ.get("LANG", "")
        if x_env is None or not language or language.startswith(("C", "POSIX")):
            return "zh_CN.UTF-8"
        return language

    def client_window(self):
        """The client's window, found by its class and its exact title. (xdotool search --name cannot match the
        title: xfreerdp 2 stores the UTF-8 title in WM_NAME as if it were Latin-1.)"""
        env = self.desktop.env
        # xfreerdp, xfreerdp3 or sdl-freerdp3, whichever the adapter chose.
        found = subprocess.run(["xdotool", "search", "--class", "freerdp"], capture_output=True, text=True, env=env,
                               timeout=10)
        for window in found.stdout.split():
            name = subprocess.run(["xdotool", "getwindowname", window], capture_output=True, env=env, timeout=10)
            if name.stdout.decode("utf-8", "replace").strip() == WINDOW_TITLE:
                return int(window)
        return None

    def screenshot(self, name, window="root"):
        if not self.desktop.private:
            return
        path = os.path.join(self.output, name)
        # xwd reads the window from the X server without waiting on anything (ImageMagick's import could
        # hang for a minute with the browser on the same display).
        try:
            capture(self.desktop.display, window, path=path)
        except (subprocess.CalledProcessError, subprocess.TimeoutExpired):
            # Some clients' windows (SDL's) cannot be read on their own; the screen shows them on top.
            try:
                capture(self.desktop.display, path=path)
            except (subprocess.CalledProcessError, subprocess.TimeoutExpired) as error:
                print(f"· Screenshot {name} failed: {error}")
                return
        self.happened.screenshots.append(path)

    # ----- the road

    def run(self):
        os.makedirs(self.output, exist_ok=True)
        for old in ("page.png", "question.png", "session.png", "notice.png"):
            if os.path.exists(os.path.join(self.output, old)):
                os.remove(os.path.join(self.output, old))
        shutil.rmtree(os.path.join(self.output, "logs"), ignore_errors=True)

        self.start_remote_computer()
        self.start_service()
        self.prepare_desktop()
        launcher_path = os.path.join(os.path.abspath(self.arguments.bundle), "lib", "quenlark", "quenlark")
        kind, why_not = browser_for_demo() if namespace.inside() else (None, self.arguments.no_browser)
        if kind:
            self.launcher = self.click_in_browser(kind, launcher_path)
        else:
            self.happened.browser_steps = why_not
            link = self.mint_link()
            print(f"· Opening the link with {relative(launcher_path)}; the launcher runs with "
                  f"HOME={self.desktop.home}, a temporary folder, so your own home folder is untouched.")
            with open(self.client_log, "wb") as log:
                self.launcher = self.desktop.start([launcher_path, link], stdout=log, stderr=subprocess.STDOUT,
                                                   start_new_session=True)
        self.stack.callback(stop, self.launcher)
        self.hook_watch = ExitHookWatch(self.launcher)
        self.started_at = time.monotonic()
        self.follow_session()
        self.follow_report()

    def click_in_browser(self, kind, launcher_path):
        """The link the user's way: the handler registered as the package does it, the page in the browser,
        「连接」 clicked, the browser's question answered. The launcher's process, once the browser started it."""
        home = self.desktop.home
        data, config = os.path.join(home, ".local", "share"), os.path.join(home, ".config")
        env = self.desktop.environment({"XDG_DATA_HOME": data, "XDG_CONFIG_HOME": config})
        register_handler(os.path.dirname(os.path.dirname(os.path.dirname(launcher_path))), data, config, env)
        print(f"· Registered {relative(launcher_path)} as the handler of quenlark: links (desktop entry, "
              f"update-desktop-database, xdg-mime) in the private home {home}")
        browser = self.stack.enter_context(Browser(kind, self.desktop.display, self.service.api + "/", env,
                                                   *LOCAL_SCREEN))
        print(f"· Browser: {kind.name} with a throw-away profile, in the demo's own network namespace "
              f"({browser.network}, only loopback)")
        button = browser.wait_for_connect_button()
        if not button:
            raise DemoFailed(f"{kind.name} did not show the 「我的电脑」 page {self.service.api}/")
        self.keep_screenshot("page.png")
        watch = self.stack.enter_context(LauncherWatch(launcher_path, os.path.join(os.path.dirname(launcher_path),
                                                                                   "sdl-freerdp")))
        click(self.desktop.display, button, then_to=(LOCAL_SCREEN[0] // 2, LOCAL_SCREEN[1] - 100))
        open_button = browser.wait_for_question(screenshot=os.path.join(self.output, "question.png"))
        if not open_button:
            raise DemoFailed(f"{kind.name} did not ask before opening the link")
        self.happened.screenshots.append(os.path.join(self.output, "question.png"))
        answered = click(self.desktop.display, open_button)
        if not wait_until(lambda: watch.pid is not None, 20, 0.01):
            raise DemoFailed(f"{kind.name} did not start the launcher")
        self.happened.browser = kind.name
        self.happened.browser_steps = (f"showed the 「我的电脑」 page, 「连接」 clicked, its question answered; "
                                       f"the launcher started {1000 * (watch.started - answered):.0f} ms after the "
                                       f"answer with the one argument {watch.argv[1][:21].decode()}…")
        print(f"· Clicked 「连接」 in {kind.name} and answered its question; the launcher started (pid {watch.pid}, "
              f"HOME={home}, so your own home folder is untouched).")
        return StartedByTheBrowser(watch.pid)

    def keep_screenshot(self, name):
        """A screenshot of the private display into the output folder, always (the page shows what was clicked)."""
        path = os.path.join(self.output, name)
        capture(self.desktop.display, path=path)
        self.happened.screenshots.append(path)

    def follow_session(self):
        """Watches the launcher become the adapter and the client, the login, the window and the end."""
        pid = self.launcher.pid
        secret = self.password.encode()
        happened = self.happened
        last_notice_look = time.monotonic()
        session_shot = False
        while True:
            now = time.monotonic()
            ended = self.launcher.poll() is not None
            if ended:
                self.hook_watch.join(1)
            if self.hook_watch.code is not None:
                happened.code = int(self.hook_watch.code)
                happened.ended_at = self.hook_watch.seen_at
                return
            if ended:
                return
            tree = descendants(pid)
            found = exposures(tree, secret)
            if happened.password_checks % 20 == 0:
                found += exposures(all_processes(), secret)
                happened.machine_checks += 1
            happened.password_checks += 1
            happened.exposures += [f for f in found if f not in happened.exposures]

            if not happened.client and len(tree) > 1:
                # The launcher's own helpers (the route lookup) and the adapter's child before its exec look
                # alike: wait until the adapter runs and its child runs another program.
                adapter = executable(pid)
                child = executable(tree[1])
                if os.path.basename(adapter) == "sdl-freerdp" and child and child != adapter:
                    happened.adapter = os.path.basename(adapter)
                    happened.client = child
                    happened.client_options = command_line(tree[1])[1:]
                    print(f"· Client started: the launcher became {happened.adapter}, which runs {child} "
                          f"(pid {tree[1]})")
            if not happened.client and now - last_notice_look > 2:
                # Still the launcher after a while: it may be telling the user why it cannot go on.
                last_notice_look = now
                notice = self.desktop.notice_of(pid)
                if notice:
                    happened.early_notice = notice
                    return
                if now - self.started_at > 40:
                    raise DemoFailed("the launcher did not start the client within 40 s")

            if happened.client and happened.session_up_at is None:
                window = self.client_window() if "is activated" in self.server.log() else None
                if window:
                    happened.session_up_at = now
                    happened.window = window
                    seconds = "" if self.desktop.private else " (close the window to end it sooner)"
                    print(f"· Session up: the RDP server logged the login; window \"{WINDOW_TITLE}\" is on "
                          f"screen. The RDP server is stopped in {SESSION_SECONDS} s{seconds}.")
                elif now - self.started_at > 60:
                    raise DemoFailed("no session within 60 s:\n" + self.tail(self.client_log) + "\n"
                                     + self.tail(self.server_log))
            up_at = happened.session_up_at
            if up_at is not None and happened.server_stopped_at is None:
                if now - up_at > 4 and not session_shot:
                    session_shot = True
                    self.screenshot("session.png", happened.window)
                if now - up_at >= SESSION_SECONDS:
                    self.server.stop()
                    happened.server_stopped_at = now
                    print(f"· Stopped the RDP server after {SESSION_SECONDS} s of session; the client now tries "
                          "to reconnect, then gives up.")
            stopped_at = happened.server_stopped_at
            if stopped_at is not None and now - stopped_at > 90:
                raise DemoFailed("the client did not end within 90 s of the server's end")
            time.sleep(0.1)

    def follow_report(self):
        happened = self.happened
        pid = self.launcher.pid
        notice = happened.early_notice
        if notice is None and happened.code is not None and happened.code not in contract.SILENT_CODES:
            print(f"· The client ended with code {happened.code}; the launcher's exit report runs.")
            notice = self.desktop.wait_for_notice(pid, timeout=20)
        happened.notice = notice
        if notice and notice.buttons:
            button = notice.buttons[0]
            # The accessibility bus may name the window a moment before it is painted.
            time.sleep(0.5)
            self.screenshot("notice.png")
            if self.desktop.private:
                notice.press(button)
            else:
                print(f"· The notice is on your desktop; press 「{button}」 to finish (or the demo dismisses it in "
                      f"{DESKTOP_NOTICE_SECONDS} s).")
                if not wait_until(lambda: self.launcher.poll() is not None, DESKTOP_NOTICE_SECONDS, 0.2):
                    notice.press(button)
        try:
            happened.status = self.launcher.wait(15)
        except subprocess.TimeoutExpired:
            happened.status = None

    # ----- the end

    def keep_logs(self):
        """Reads from the logs what the account needs and copies each to the output folder, unless it holds
        the password. Runs after every peer has stopped, so the logs are complete."""
        happened = self.happened
        service_log = self.service.stdout_path if self.service else ""
        folder = os.path.join(self.output, "logs")
        for path in (service_log, self.server_log, self.client_log):
            if not path or not os.path.exists(path):
                continue
            with open(path, "rb") as file:
                content = file.read()
            if self.password.encode() in content:
                continue
            os.makedirs(folder, exist_ok=True)
            happened.logs_folder = folder
            with open(os.path.join(folder, os.path.basename(path)), "wb") as file:
                file.write(content)
        redeems = [line for line in read_text(service_log).splitlines() if line.startswith("POST /api/connect/redeem")]
        happened.redeem_line = redeems[0] if redeems else ""
        logins = [line.strip() for line in read_text(self.server_log).splitlines() if "is activated" in line]
        happened.login_line = logins[0].rsplit("] - ", 1)[-1] if logins else ""

    def tail(self, path, lines=15):
        text = read_text(path)
        if self.password in text:
            return "(log withheld: it holds the password)"
        return "\n".join("    " + line for line in text.splitlines()[-lines:])


# ----- the account, from the record alone

def account(happened):
    rows = [("link from", f"{happened.browser}: {happened.browser_steps}" if happened.browser
             else f"the command line ({happened.browser_steps})" if happened.browser_steps else "the command line"),
            ("redeem answered", f"yes: {happened.redeem_line}" if happened.redeem_line
             else "no redeem request reached the service")]
    if happened.pinned_fingerprint:
        pinned = ("the service vouched for the RDP server's certificate (SHA-256 "
                  f"{happened.pinned_fingerprint}); the client accepted that certificate only")
        if happened.session_up_at is None:
            pinned += ", and no session came up"
        rows.append(("certificate", pinned))
    if happened.client:
        exposed = happened.exposures
        password = ("THE PASSWORD WAS SEEN in " + ", ".join(exposed) if exposed else
                    f"the password was on no command line and in no environment ({happened.password_checks} "
                    f"looks at the launcher's processes, {happened.machine_checks} at all processes)")
        stdin = (f" (password on its standard input: {contract.FROM_STDIN})"
                 if contract.FROM_STDIN in happened.client_options else "")
        note = CLIENT_NOTES.get(os.path.basename(happened.client), "a client the adapter does not know")
        rows.append(("client started", f"yes: {happened.adapter} ran {happened.client} ({note}){stdin}; {password}"))
    else:
        rows.append(("client started", "no"))
    if happened.session_up_at is not None:
        rows.append(("session up", f"yes: the RDP server logged \"{happened.login_line or 'a login'}\"; client "
                                   f"window \"{WINDOW_TITLE}\" (id {happened.window:#x}) existed (xdotool search)"))
        if happened.server_stopped_at is not None:
            ended = f"the RDP server was stopped after {SESSION_SECONDS} s of session"
        elif happened.code is None and happened.cut_short:
            ended = f"cut short: {happened.cut_short.splitlines()[0]}"
        elif happened.private_desktop:
            ended = "the session ended by itself, before the RDP server was stopped"
        else:
            ended = "the session ended before the RDP server was stopped: you closed the window?"
        rows.append(("session end", ended))
    else:
        rows.append(("session up", "no"))
    if happened.code is not None:
        detail = ""
        if happened.server_stopped_at is not None and happened.ended_at is not None:
            detail = (f" (the client gave up {happened.ended_at - happened.server_stopped_at:.1f} s after the "
                      "server stopped, having tried to reconnect)")
        silent = " (a normal end: the report stays silent)" if happened.code in contract.SILENT_CODES else ""
        rows.append(("exit code", f"{happened.code}{detail}{silent}"))
    elif happened.early_notice:
        rows.append(("exit code", "none: the launcher stopped before the client"))
    elif happened.cut_short:
        rows.append(("exit code", "none: the demo stopped the client"))
    else:
        rows.append(("exit code", "not seen (the exit report ended at once, as it does for a normal end)"))
    notice = happened.notice
    if notice:
        text = "\n".join((" " * 20 + line).rstrip() for line in notice.text.splitlines())
        rows.append(("notice shown", f"yes, read through the accessibility bus: title \"{notice.title}\", "
                                     f"heading \"{notice.heading}\", button {notice.buttons}, text:\n{text}"))
    else:
        rows.append(("notice shown", "none"))
    status = happened.status
    rows.append(("launcher status", "still running (stopped by the demo)" if status is None else str(status)))
    if happened.screenshots:
        rows.append(("screenshots", ", ".join(relative(path) for path in happened.screenshots)))
    rows.append(("your home", f"untouched: the launcher's HOME was {happened.home}, now removed"))
    print("\nWhat happened")
    for name, value in rows:
        print(f"  {name:<17} {value}")


def succeeded(happened):
    if happened.exposures or happened.session_up_at is None:
        return False
    if happened.server_stopped_at is None:
        # The user ended the session on the desktop: a normal end, reported silently.
        return not happened.private_desktop and not happened.notice and happened.status == 0
    return bool(happened.notice) and happened.status in (1, StartedByTheBrowser.ENDED)


def main():
    parser = argparse.ArgumentParser(description="Plays the launcher's whole road once (see scripts/demo).")
    parser.add_argument("--bundle", required=True, help="the built bundle folder (<build>/bundle)")
    parser.add_argument("--port", required=True, type=int, help="the development service's port, as in Info.json")
    parser.add_argument("--output", required=True, help="folder for screenshots and logs")
    arguments = parser.parse_args()
    arguments.no_browser = ""  # why the link goes on the command line
    if not namespace.inside():
        kind, why_not = browser_for_demo()
        if kind:
            # The whole demo moves into a network namespace of its own, where the browser can reach the
            # service on loopback and nothing else.
            signal.signal(signal.SIGINT, signal.SIG_IGN)
            # A test's browser policy would keep the browser from asking.
            with browsers_to_ourselves():
                return namespace.run_in_own_namespace([sys.executable, os.path.abspath(__file__), *sys.argv[1:]])
        arguments.no_browser = why_not
    else:
        namespace.bring_up_loopback()
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, interrupt)
    failure = None
    with contextlib.ExitStack() as stack:
        road = Road(arguments, stack)
        # Registered first, so it runs last: after every peer has stopped and written its log.
        stack.callback(road.keep_logs)
        # A second signal must not cut the cleaning up short.
        stack.callback(lambda: [signal.signal(n, signal.SIG_IGN) for n in (signal.SIGINT, signal.SIGTERM,
                                                                           signal.SIGHUP)])
        try:
            road.run()
        except DemoFailed as error:
            failure = str(error)
        except Interrupted as name:
            failure = f"interrupted ({name})"
        road.happened.cut_short = failure or ""
    happened = road.happened
    account(happened)
    if failure:
        print(f"\ndemo: {failure}", file=sys.stderr)
        return 1
    if not succeeded(happened):
        print("\ndemo: the road did not play through as expected (see above and the logs in "
              f"{relative(os.path.join(road.output, 'logs'))}/)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
