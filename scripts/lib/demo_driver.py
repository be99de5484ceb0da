#!/usr/bin/python3
"""Plays the launcher's whole road once on this machine and prints an account of it.

Started by scripts/demo once the bundle is built. It starts, each in a process group of its own:
  - an Xvfb display for the remote computer, showing a picture and a clock,
  - freerdp-shadow-cli sharing that display on 127.0.0.1, NLA only, one account with a fresh password,
  - the development service naming that server, on the port the bundle's Info.json names,
  - a session bus and the accessibility bus, so the exit report's notice can be read as a screen reader does,
  - without a desktop, a second Xvfb display for the client, with screenshots saved from it,
then mints a link, opens it with the built launcher, stops the RDP server after a while (or notices that the
user closed the window), reads the notice, and stops everything it started.

The password lives only in a private temporary folder (mode 0700), in the processes that need it and on the
pipes between them; it is never printed. The launcher runs with HOME in that folder, so the user's own home
folder, settings and Downloads are untouched. Debian's python3 runs this file (the accessibility probe needs
its pyatspi); standard library only.
"""
import argparse
import json
import os
import pwd
import secrets
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SERVICE = os.path.join(REPO, "devservice", "server.py")
PROBE = os.path.join(REPO, "tests", "e2e", "support", "atspi_probe.py")
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
from support.secret_scan import all_processes, descendants, exposures  # noqa: E402
PYTHON = "/usr/bin/python3"
CONVERT = "/usr/bin/convert"
IMPORT = "/usr/bin/import"

USER = "demo"
COMPUTER_NAME = "演示电脑"
WINDOW_TITLE = "远程电脑 - " + COMPUTER_NAME
PICTURE_TEXT = "Quenlark 演示远程电脑"
REMOTE_SCREEN = (1280, 800)
LOCAL_SCREEN = (1440, 900)
# Long enough that the end counts as a session that broke, not as one that never came up (the report tells
# the two apart at 30 seconds from the client's start; the client's reconnect attempts add about 10).
SESSION_SECONDS = 25
# Exit codes the report ends silently on: a normal end needs no explanation.
SILENT_CODES = {0, 2, 11, 145}
# The user may read the notice on a desktop this long before the demo dismisses it.
DESKTOP_NOTICE_SECONDS = 120


class DemoFailed(Exception):
    """A step that the rest of the road needs did not happen; the message says which."""


class Interrupted(Exception):
    pass


def interrupt(signum, frame):
    raise Interrupted(signal.Signals(signum).name)


def nt_hash(password):
    """The NT hash winpr-hash prints: MD4 of the UTF-16LE password. Computed here so the password is on no
    command line; Python's hashlib has no MD4 where OpenSSL 3 keeps it in its legacy provider."""
    data = password.encode("utf-16-le")
    mask = 0xFFFFFFFF

    def rotate(value, bits):
        value &= mask
        return ((value << bits) | (value >> (32 - bits))) & mask

    message = data + b"\x80" + b"\0" * ((55 - len(data)) % 64) + struct.pack("<Q", len(data) * 8)
    state = [0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476]
    rounds = [
        (lambda x, y, z: (x & y) | (~x & z), 0, [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15], (3, 7, 11, 19)),
        (lambda x, y, z: (x & y) | (x & z) | (y & z), 0x5A827999, [0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15],
         (3, 5, 9, 13)),
        (lambda x, y, z: x ^ y ^ z, 0x6ED9EBA1, [0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15], (3, 9, 11, 15)),
    ]
    for offset in range(0, len(message), 64):
        words = struct.unpack("<16I", message[offset:offset + 64])
        a, b, c, d = state
        for function, constant, order, shifts in rounds:
            for step, index in enumerate(order):
                value = rotate(a + function(b, c, d) + words[index] + constant, shifts[step % 4])
                a, b, c, d = d, value, b, c
        state = [(old + new) & mask for old, new in zip(state, (a, b, c, d))]
    return struct.pack("<4I", *state).hex()


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_until(predicate, timeout, interval=0.1):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(interval)


def read_text(path):
    try:
        with open(path, "rb") as file:
            return file.read().decode("utf-8", "replace")
    except OSError:
        return ""


def command_line(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as file:
            return [part.decode("utf-8", "replace") for part in file.read().split(b"\0")[:-1]]
    except OSError:
        return []


def executable(pid):
    try:
        return os.readlink(f"/proc/{pid}/exe")
    except OSError:
        return ""


class ExitHookWatch(threading.Thread):
    """Catches the exit hook's code on the command line of the launcher's process: the adapter replaces itself
    with `launcher --exited CODE`, and a report that stays silent ends within milliseconds, too soon for the
    demo's main loop to see."""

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


class Processes:
    """Everything the demo starts, each in a session of its own, stopped in reverse order."""

    def __init__(self):
        self.started = []

    def start(self, command, env, log=None, **options):
        options.setdefault("stdout", log if log is not None else subprocess.DEVNULL)
        options.setdefault("stderr", subprocess.STDOUT if log is not None else subprocess.DEVNULL)
        process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, start_new_session=True, **options)
        self.started.append(process)
        return process

    @staticmethod
    def stop(process, grace=3):
        """Ends the process and whatever it started in its group."""
        for signal_number, wait in ((signal.SIGTERM, grace), (signal.SIGKILL, 5)):
            try:
                os.killpg(process.pid, signal_number)
            except (ProcessLookupError, PermissionError):
                pass
            try:
                process.wait(wait)
                return
            except subprocess.TimeoutExpired:
                continue

    def stop_all(self):
        for process in reversed(self.started):
            self.stop(process)


def start_xvfb(processes, env, size):
    """A display of its own (-noreset, no TCP); Xvfb picks a free number and names it on a pipe."""
    read_end, write_end = os.pipe()
    processes.start(["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{size[0]}x{size[1]}x24", "-noreset",
                     "-nolisten", "tcp"], env, pass_fds=(write_end,))
    os.close(write_end)
    with os.fdopen(read_end) as announced:
        number = announced.readline().strip()
    if not number:
        raise DemoFailed("Xvfb did not start")
    return f":{number}"


class Desktop:
    """Where the client runs: the user's own display, or a private Xvfb display when there is none."""

    def __init__(self, display, xauthority, private):
        self.display, self.xauthority, self.private = display, xauthority, private

    def x_env(self, base):
        env = dict(base, DISPLAY=self.display)
        if self.xauthority:
            env["XAUTHORITY"] = self.xauthority
        return env


def users_display(base_env):
    """The user's X display as (display, xauthority) when one is set and answers; None otherwise."""
    display = os.environ.get("DISPLAY", "")
    if not display:
        if os.environ.get("WAYLAND_DISPLAY"):
            print("· This desktop is Wayland without an X server (XWayland); FreeRDP 2's client needs X, so the\n"
                  "  session runs on a private display instead, with screenshots.")
        return None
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
    env = dict(base_env, DISPLAY=display)
    if xauthority:
        env["XAUTHORITY"] = xauthority
    answered = subprocess.run(["xdpyinfo"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              timeout=10).returncode == 0
    if not answered:
        print(f"· DISPLAY={display} is set but does not answer; the session runs on a private display instead.")
        return None
    return display, xauthority


class Demo:
    def __init__(self, arguments):
        self.arguments = arguments
        self.processes = Processes()
        self.folder = tempfile.mkdtemp(prefix="quenlark-demo-")  # mode 0700
        self.home = os.path.join(self.folder, "home")
        self.runtime = os.path.join(self.folder, "runtime")
        for path in (self.home, self.runtime):
            os.makedirs(path, mode=0o700)
        self.output = os.path.abspath(arguments.output)
        self.password = secrets.token_urlsafe(18)
        self.base_env = {"PATH": os.environ.get("PATH") or "/usr/bin:/bin", "HOME": self.folder,
                         "XDG_RUNTIME_DIR": self.runtime}
        self.facts = {}
        self.screenshots = []
        self.logs = {}
        # Why the demo stopped before the road's end, if it did.
        self.cut_short = ""

    # ----- the remote computer

    def start_remote_computer(self):
        self.remote_display = start_xvfb(self.processes, self.base_env, REMOTE_SCREEN)
        env = dict(self.base_env, DISPLAY=self.remote_display)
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
        self.processes.start(["xclock", "-geometry", "220x220-30+30", "-update", "1"], env)

        self.rdp_port = free_port()
        sam = os.path.join(self.folder, "SAM")
        with open(os.open(sam, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600), "w") as file:
            file.write(f"{USER}:::{nt_hash(self.password)}:::\n")
        server_home = os.path.join(self.folder, "server-home")
        os.makedirs(server_home, mode=0o700)
        self.server_log = os.path.join(self.folder, "rdp-server.log")
        with open(self.server_log, "wb") as log:
            # Line-buffered, so the log shows the login as it happens.
            self.server = self.processes.start(
                ["stdbuf", "-oL", "freerdp-shadow-cli", "/bind-address:127.0.0.1", f"/port:{self.rdp_port}",
                 "/sec:nla", f"/sam-file:{sam}"],
                dict(env, HOME=server_home, WLOG_LEVEL="INFO"), log=log, cwd=server_home)
        listening = f"Listening on [127.0.0.1]:{self.rdp_port}"
        if not wait_until(lambda: listening in read_text(self.server_log) or self.server.poll() is not None, 20):
            raise DemoFailed("freerdp-shadow-cli did not start listening:\n" + self.tail(self.server_log))
        if self.server.poll() is not None:
            raise DemoFailed("freerdp-shadow-cli ended at once:\n" + self.tail(self.server_log))
        print(f"· Remote computer: display {self.remote_display} with a picture and a clock, shared by "
              f"freerdp-shadow-cli on 127.0.0.1:{self.rdp_port} (NLA, user {USER}, a fresh password that is "
              f"never shown)")

    # ----- the service

    def start_service(self):
        config = os.path.join(self.folder, "computers.json")
        with open(os.open(config, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600), "w", encoding="utf-8") as file:
            json.dump({"computers": [{"name": COMPUTER_NAME, "host": "127.0.0.1", "port": self.rdp_port,
                                      "username": USER, "password": self.password}]}, file, ensure_ascii=False)
        port_file = os.path.join(self.folder, "service-port")
        self.service_log = os.path.join(self.folder, "devservice.log")
        with open(self.service_log, "wb") as log:
            self.service = self.processes.start(
                [PYTHON, SERVICE, "--config", config, "--port", str(self.arguments.port), "--port-file", port_file],
                self.base_env, log=log)
        if not wait_until(lambda: os.path.exists(port_file) or self.service.poll() is not None, 15):
            raise DemoFailed("the development service did not start:\n" + self.tail(self.service_log))
        if self.service.poll() is not None:
            raise DemoFailed(f"the development service could not listen on 127.0.0.1:{self.arguments.port} (a "
                             "program took that port after the build?); run scripts/demo again.\n"
                             + self.tail(self.service_log))
        self.service_address = f"http://127.0.0.1:{self.arguments.port}"
        print(f"· Development service: {self.service_address}/ (the 「我的电脑」 page; the bundle's API)")

    def mint_link(self):
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        with opener.open(f"{self.service_address}/api/dev/mint?computer=0", timeout=10) as answer:
            minted = json.load(answer)
        print(f"· Minted a one-time link for 「{minted['name']}」: quenlark://connect?t=… "
              f"(valid {minted['expires_in']} s, used once)")
        return minted["link"]

    # ----- the user's side

    def prepare_desktop(self):
        found = users_display(self.base_env)
        if found:
            self.desktop = Desktop(found[0], found[1], private=False)
            print(f"· Your desktop: DISPLAY={found[0]}; the session window opens there.")
        else:
            display = start_xvfb(self.processes, self.base_env, LOCAL_SCREEN)
            self.desktop = Desktop(display, "", private=True)
            print(f"· No desktop: the client runs on a private display {display}; screenshots go to "
                  f"{self.relative(self.output)}/")
        # A session bus and accessibility bus of the demo's own. On the user's desktop the bus launcher gets no
        # display, so it does not take over the desktop's own accessibility bus.
        bus = self.processes.start(["dbus-daemon", "--session", "--nofork", "--print-address=1"], self.base_env,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.bus_address = bus.stdout.readline().strip()
        bus.stdout.close()
        if not self.bus_address:
            raise DemoFailed("dbus-daemon did not start a session bus")
        self.probe_env = dict(self.base_env, DBUS_SESSION_BUS_ADDRESS=self.bus_address)
        if self.desktop.private:
            self.probe_env["DISPLAY"] = self.desktop.display
        self.processes.start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], self.probe_env)
        if not wait_until(lambda: self.probe("dump", 1).returncode == 0, 15, 0.2):
            raise DemoFailed("the accessibility bus did not answer")

        language = os.environ.get("LANG", "")
        if self.desktop.private or not language or language.startswith(("C", "POSIX")):
            language = "zh_CN.UTF-8"
        self.launcher_env = dict(self.desktop.x_env(self.base_env), HOME=self.home, LANG=language,
                                 DBUS_SESSION_BUS_ADDRESS=self.bus_address, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                                 QT_ACCESSIBILITY="1", NO_AT_BRIDGE="0")

    def probe(self, *arguments):
        return subprocess.run([PYTHON, PROBE, *[str(a) for a in arguments]], env=self.probe_env,
                              capture_output=True, text=True, timeout=30)

    def notice_of(self, pid):
        """The showing window of pid as {title, heading, text, buttons}; None when there is none."""
        result = self.probe("dump", pid)
        if result.returncode != 0 or not result.stdout.strip():
            return None
        for window in json.loads(result.stdout):
            labels = [label for label in window["labels"] if label]
            if window["showing"] and (labels or window["buttons"]):
                return {"title": window["title"], "heading": labels[0] if labels else "",
                        "text": "\n".join(labels[1:]), "buttons": window["buttons"]}
        return None

    def client_window(self):
        """The client's window, found by its class and its exact title. (xdotool search --name cannot match the
        title: xfreerdp 2 stores the UTF-8 title in WM_NAME as if it were Latin-1.)"""
        env = self.desktop.x_env(self.base_env)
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
        result = subprocess.run([IMPORT, "-window", str(window), path], env=self.desktop.x_env(self.base_env),
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, timeout=60)
        if result.returncode == 0:
            self.screenshots.append(path)
        else:
            print(f"· Screenshot {name} failed: {result.stderr.strip()}")

    # ----- the road

    def run(self):
        os.makedirs(self.output, exist_ok=True)
        for old in ("session.png", "notice.png"):
            if os.path.exists(os.path.join(self.output, old)):
                os.remove(os.path.join(self.output, old))
        shutil.rmtree(os.path.join(self.output, "logs"), ignore_errors=True)

        self.start_remote_computer()
        self.start_service()
        self.prepare_desktop()
        launcher_path = os.path.join(os.path.abspath(self.arguments.bundle), "lib", "quenlark", "quenlark")
        link = self.mint_link()
        print(f"· Opening the link with {self.relative(launcher_path)}; the launcher runs with HOME={self.home}, a "
              "temporary folder, so your own home folder is untouched.")
        self.client_log = os.path.join(self.folder, "client.log")
        with open(self.client_log, "wb") as log:
            self.launcher = self.processes.start([launcher_path, link], self.launcher_env, log=log)
        self.hook_watch = ExitHookWatch(self.launcher)
        self.started_at = time.monotonic()
        self.follow_session()
        self.follow_report()

    def follow_session(self):
        """Watches the launcher become the adapter and the client, the login, the window and the end."""
        pid = self.launcher.pid
        secret = self.password.encode()
        facts = self.facts
        facts.update(password_checks=0, machine_checks=0, exposures=[])
        last_notice_look = time.monotonic()
        rounds = 0
        while True:
            now = time.monotonic()
            ended = self.launcher.poll() is not None
            if ended:
                self.hook_watch.join(1)
            if self.hook_watch.code is not None:
                facts["code"] = self.hook_watch.code
                facts["ended_at"] = self.hook_watch.seen_at
                return
            if ended:
                return
            tree = descendants(pid)
            found = exposures(tree, secret)
            if rounds % 20 == 0:
                found += exposures(all_processes(), secret)
                facts["machine_checks"] += 1
            facts["password_checks"] += 1
            facts["exposures"] += [f for f in found if f not in facts["exposures"]]
            rounds += 1

            if "client" not in facts and len(tree) > 1:
                # The launcher's own helpers (the route lookup) and the adapter's child before its exec look
                # alike: wait until the adapter runs and its child runs another program.
                adapter = executable(pid)
                child = executable(tree[1])
                if os.path.basename(adapter) == "sdl-freerdp" and child and child != adapter:
                    facts["adapter"] = os.path.basename(adapter)
                    facts["client"] = child
                    facts["client_options"] = command_line(tree[1])[1:]
                    print(f"· Client started: the launcher became {facts['adapter']}, which runs {child} "
                          f"(pid {tree[1]})")
            if "client" not in facts and now - last_notice_look > 2:
                # Still the launcher after a while: it may be telling the user why it cannot go on.
                last_notice_look = now
                notice = self.notice_of(pid)
                if notice:
                    facts["early_notice"] = notice
                    return
                if now - self.started_at > 40:
                    raise DemoFailed("the launcher did not start the client within 40 s")

            if "client" in facts and "session_up_at" not in facts:
                window = self.client_window() if "is activated" in read_text(self.server_log) else None
                if window:
                    facts["session_up_at"] = now
                    facts["window"] = window
                    seconds = "" if self.desktop.private else " (close the window to end it sooner)"
                    print(f"· Session up: the RDP server logged the login; window \"{WINDOW_TITLE}\" is on "
                          f"screen. The RDP server is stopped in {SESSION_SECONDS} s{seconds}.")
                elif now - self.started_at > 60:
                    raise DemoFailed("no session within 60 s:\n" + self.tail(self.client_log) + "\n"
                                     + self.tail(self.server_log))
            up_at = facts.get("session_up_at")
            if up_at is not None and "server_stopped_at" not in facts:
                if now - up_at > 4 and "session_screenshot" not in facts:
                    facts["session_screenshot"] = True
                    self.screenshot("session.png", facts["window"])
                if now - up_at >= SESSION_SECONDS:
                    self.processes.stop(self.server)
                    facts["server_stopped_at"] = now
                    print(f"· Stopped the RDP server after {SESSION_SECONDS} s of session; the client now tries "
                          "to reconnect, then gives up.")
            stopped_at = facts.get("server_stopped_at")
            if stopped_at is not None and now - stopped_at > 90:
                raise DemoFailed("the client did not end within 90 s of the server's end")
            time.sleep(0.1)

    def follow_report(self):
        facts = self.facts
        pid = self.launcher.pid
        if "early_notice" in facts:
            notice = facts["early_notice"]
        elif "code" in facts and int(facts["code"]) not in SILENT_CODES:
            print(f"· The client ended with code {facts['code']}; the launcher's exit report runs.")
            notice = wait_until(lambda: self.notice_of(pid) or self.launcher.poll() is not None, 20, 0.2)
            notice = notice if isinstance(notice, dict) else None
        else:
            notice = None
        facts["notice"] = notice
        if notice and notice["buttons"]:
            button = notice["buttons"][0]
            # The accessibility bus may name the window a moment before it is painted.
            time.sleep(0.5)
            self.screenshot("notice.png")
            if self.desktop.private:
                self.probe("press", pid, button)
            else:
                print(f"· The notice is on your desktop; press 「{button}」 to finish (or the demo dismisses it in "
                      f"{DESKTOP_NOTICE_SECONDS} s).")
                if not wait_until(lambda: self.launcher.poll() is not None, DESKTOP_NOTICE_SECONDS, 0.2):
                    self.probe("press", pid, button)
        try:
            facts["status"] = self.launcher.wait(15)
        except subprocess.TimeoutExpired:
            facts["status"] = None

    # ----- the end

    def finish(self):
        self.processes.stop_all()
        self.keep_logs()
        shutil.rmtree(self.folder, ignore_errors=True)

    def keep_logs(self):
        """Reads the logs for the account and copies each to the output folder, unless it holds the password."""
        self.logs = {}
        folder = os.path.join(self.output, "logs")
        for name in ("service_log", "server_log", "client_log"):
            path = getattr(self, name, None)
            if not path or not os.path.exists(path):
                continue
            with open(path, "rb") as file:
                content = file.read()
            self.logs[name] = content.decode("utf-8", "replace")
            if self.password.encode() in content:
                continue
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, os.path.basename(path)), "wb") as file:
                file.write(content)

    def tail(self, path, lines=15):
        text = read_text(path)
        if self.password in text:
            return "(log withheld: it holds the password)"
        return "\n".join("    " + line for line in text.splitlines()[-lines:])

    def relative(self, path):
        relative = os.path.relpath(path, os.getcwd())
        return path if relative.startswith("..") else relative

    def account(self):
        facts = self.facts
        service = self.logs.get("service_log", "")
        server = self.logs.get("server_log", "")
        redeems = [line for line in service.splitlines() if line.startswith("POST /api/connect/redeem")]
        rows = []
        rows.append(("redeem answered", f"yes: {redeems[0]}" if redeems else "no redeem request reached the service"))
        if "client" in facts:
            exposed = facts["exposures"]
            password = ("THE PASSWORD WAS SEEN in " + ", ".join(exposed) if exposed else
                        f"the password was on no command line and in no environment ({facts['password_checks']} "
                        f"looks at the launcher's processes, {facts['machine_checks']} at all processes)")
            options = facts.get("client_options", [])
            stdin = " (password on its standard input: /from-stdin:force)" if "/from-stdin:force" in options else ""
            rows.append(("client started", f"yes: {facts['adapter']} ran {facts['client']}{stdin}; {password}"))
        else:
            rows.append(("client started", "no"))
        if "session_up_at" in facts:
            logins = [line.strip() for line in server.splitlines() if "is activated" in line]
            login = logins[0].rsplit("] - ", 1)[-1] if logins else "a login"
            rows.append(("session up", f"yes: the RDP server logged \"{login}\"; client window \"{WINDOW_TITLE}\" "
                                       f"(id {facts['window']:#x}) existed (xdotool search)"))
            if "server_stopped_at" in facts:
                ended = f"the RDP server was stopped after {SESSION_SECONDS} s of session"
            elif "code" not in facts and self.cut_short:
                ended = f"cut short: {self.cut_short.splitlines()[0]}"
            elif self.desktop.private:
                ended = "the session ended by itself, before the RDP server was stopped"
            else:
                ended = "the session ended before the RDP server was stopped: you closed the window?"
            rows.append(("session end", ended))
        else:
            rows.append(("session up", "no"))
        if "code" in facts:
            code = int(facts["code"])
            detail = ""
            if "server_stopped_at" in facts and "ended_at" in facts:
                detail = (f" (the client gave up {facts['ended_at'] - facts['server_stopped_at']:.1f} s after the "
                          "server stopped, having tried to reconnect)")
            silent = " (a normal end: the report stays silent)" if code in SILENT_CODES else ""
            rows.append(("exit code", f"{code}{detail}{silent}"))
        elif "early_notice" in facts:
            rows.append(("exit code", "none: the launcher stopped before the client"))
        elif self.cut_short:
            rows.append(("exit code", "none: the demo stopped the client"))
        else:
            rows.append(("exit code", "not seen (the exit report ended at once, as it does for a normal end)"))
        notice = facts.get("notice")
        if notice:
            text = "\n".join((" " * 20 + line).rstrip() for line in notice["text"].splitlines())
            rows.append(("notice shown", f"yes, read through the accessibility bus: title \"{notice['title']}\", "
                                         f"heading \"{notice['heading']}\", button {notice['buttons']}, text:\n{text}"))
        else:
            rows.append(("notice shown", "none"))
        status = facts.get("status")
        rows.append(("launcher status", "still running (stopped by the demo)" if status is None else str(status)))
        if self.screenshots:
            rows.append(("screenshots", ", ".join(self.relative(path) for path in self.screenshots)))
        rows.append(("your home", f"untouched: the launcher's HOME was {self.home}, now removed"))
        print("\nWhat happened")
        for name, value in rows:
            print(f"  {name:<17} {value}")

    def succeeded(self):
        facts = self.facts
        if facts.get("exposures") or "session_up_at" not in facts:
            return False
        if "server_stopped_at" not in facts:
            # The user ended the session on the desktop: a normal end, reported silently.
            return not self.desktop.private and not facts.get("notice") and facts.get("status") == 0
        return bool(facts.get("notice")) and facts.get("status") == 1


def main():
    parser = argparse.ArgumentParser(description="Plays the launcher's whole road once (see scripts/demo).")
    parser.add_argument("--bundle", required=True, help="the built bundle folder (<build>/bundle)")
    parser.add_argument("--port", required=True, type=int, help="the development service's port, as in Info.json")
    parser.add_argument("--output", required=True, help="folder for screenshots and logs")
    arguments = parser.parse_args()
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, interrupt)
    demo = Demo(arguments)
    failure = None
    try:
        demo.run()
    except DemoFailed as error:
        failure = str(error)
    except Interrupted as name:
        failure = f"interrupted ({name})"
    finally:
        demo.cut_short = failure or ""
        # A second signal must not cut the cleaning up short.
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(number, signal.SIG_IGN)
        demo.finish()
    demo.account()
    if failure:
        print(f"\ndemo: {failure}", file=sys.stderr)
        return 1
    if not demo.succeeded():
        print("\ndemo: the road did not play through as expected (see above and the logs in "
              f"{demo.relative(os.path.join(demo.output, 'logs'))}/)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
