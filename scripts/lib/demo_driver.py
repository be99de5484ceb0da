#!/usr/bin/python3
"""Plays the launcher's whole road once on this machine and prints an account of it.

Started by scripts/demo once the bundle is built, with tests/ on PYTHONPATH for the peers it shares with
the end-to-end tests. It starts, each in a process group of its own:
  - an Xvfb display for the remote computer, showing a picture and a clock,
  - freerdp-shadow-cli (freerdp-shadow-cli3 on Debian 13) sharing that display on 127.0.0.1, NLA only, one
    account with a fresh password,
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
import os
import pwd
import secrets
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from peers import namespace
from peers.browser import browsers_to_ourselves
from peers.desktop import Desktop
from peers.devservice import DevService
from peers.display import XDisplay
from peers.processes import start_group, stop
from peers.rdp_server import ShadowServer, default_server

from demo_browser import BrowserClicks, browser_for_demo
from demo_common import (COMPUTER_NAME, CONVERT, LOCAL_SCREEN, PICTURE_TEXT, REMOTE_SCREEN, USER, DemoFailed,
                         read_text, relative)
from demo_record import Happened, account, succeeded
from demo_session import ExitHookWatch, SessionFollowing


class Interrupted(Exception):
    pass


def interrupt(signum, frame):
    raise Interrupted(signal.Signals(signum).name)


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


class Road(SessionFollowing, BrowserClicks):
    """The road, played once: every peer it starts is entered on one stack and ended in reverse order. Clicking in
    the browser (demo_browser) and following the session (demo_session) are parts of it of their own."""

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
        # Its steps (ImageMagick's drawing, the server's start) may take a while on a busy machine.
        print("· Starting the remote computer: a display, its picture and clock, an RDP server sharing it ...")
        display = self.stack.enter_context(XDisplay(*REMOTE_SCREEN))
        env = display.env(HOME=self.folder)
        picture = os.path.join(self.folder, "remote-desktop.png")
        width, height = REMOTE_SCREEN
        # 2.11's server where the machine has it; Debian 13 has only FreeRDP 3's.
        server_program = default_server()
        drawn = subprocess.run(
            [CONVERT, "-size", f"{width}x{height}", "gradient:#0b3d91-#3a86ff", "-fill", "white", "-gravity", "center",
             "-font", "Noto-Sans-CJK-SC-Bold", "-pointsize", "96", "-annotate", "+0-50", PICTURE_TEXT,
             "-font", "Noto-Sans-CJK-SC", "-pointsize", "30", "-annotate", "+0+70",
             f"这是本机上的演示 RDP 服务器（{server_program}）的屏幕",
             "-pointsize", "26", "-annotate", "+0+120", "右上角的钟在走：画面是实时传过来的", picture],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, timeout=60)
        if drawn.returncode != 0:
            raise DemoFailed(f"ImageMagick could not draw the remote computer's picture: {drawn.stderr.strip()}")
        # The picture becomes the root window's background; display itself ends at once. It is only the remote
        # computer's wallpaper: where ImageMagick's display hangs (seen with ImageMagick 7 on a loaded Debian 13),
        # the session goes on before a plain background.
        try:
            subprocess.run(["display", "-window", "root", picture], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=15)
        except subprocess.TimeoutExpired:
            print("· ImageMagick's display did not end within 15 s: the remote computer keeps a plain background")
        clock = start_group(["xclock", "-geometry", "220x220-30+30", "-update", "1"], env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.stack.callback(stop, clock)
        try:
            self.server = self.stack.enter_context(ShadowServer(display.display, USER, self.password,
                                                                program=server_program, log_path=self.server_log))
        except RuntimeError as error:
            raise DemoFailed(str(error).split("\n")[0] + "\n" + self.tail(self.server_log)) from None
        print(f"· Remote computer: display {display.display} with a picture and a clock, shared by "
              f"{server_program} on {self.server.address()} (NLA, user {USER}, a fresh password that is "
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
