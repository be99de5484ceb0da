#!/usr/bin/python3
"""How each way a session ends reaches the user, per FreeRDP client, through the built bundle: the launcher
redeems a link of the development service, becomes the adapter, which runs the real client against a
shadow server on loopback (xfreerdp with freerdp-shadow-cli 2.11, the 3.x clients with freerdp-shadow-cli3),
and the exit hook's notice is read through the accessibility bus. A measurement to run and read:

    bench/run exit_statuses BUILD_DIR [--clients xfreerdp,xfreerdp3,sdl-freerdp3] [--cases window,...]
                                      [--desktop gnome|kwin]

With --desktop the launcher runs in a Wayland session without X of that desktop (tests/peers/wayland_session.py)
and the compositor closes the client's window.

Needs root: it runs everything in a network namespace of its own with only loopback, so that an unknown
host name fails at once without asking any resolver. Each client is the only one on the launcher's PATH,
so the adapter takes it. Prints a Markdown table: code the exit hook got, notice, seconds from the event
to the end of the session.
"""
import argparse
import concurrent.futures
import os
import secrets
import shutil
import signal
import subprocess
import tempfile
import time

from peers.bundle import make_test_bundle
from peers.clients import FREERDP_2, FREERDP_3_SDL, FREERDP_3_X11, client_path
from peers.desktop import Desktop
from peers.devservice import DevService
from peers.display import XDisplay, close_with_delete_message
from peers.paths import Build
from peers.processes import ClosedPort, stop
from peers.rdp_server import SHADOW_2, SHADOW_3, ShadowServer
from peers.wayland_session import WaylandSession

from own_namespace import enter_own_namespace

CLIENTS = [FREERDP_2, FREERDP_3_X11, FREERDP_3_SDL]
# Which server each client meets in a session: xfreerdp 2.11 fails against the 3.10 server with
# +multitransport ("Timeout waiting for activation").
SESSION_SERVER = {FREERDP_2: SHADOW_2, FREERDP_3_X11: SHADOW_3, FREERDP_3_SDL: SHADOW_3}
NOTICES = [
    ("password", "登录远程电脑失败（密码不对）"),
    ("connection broke", "和远程电脑的连接断了"),
    ("not reachable", "连不上远程电脑。"),
    ("remote side ended", "远程电脑那边结束了这次连接"),
    ("unexpected", "连接意外断开"),
]


class Run:
    """One launcher run on the desktop: its process, the last exit-hook code seen in its command line."""

    def __init__(self, lab, client, computer, modules_empty=False):
        self.lab, self.client = lab, client
        self.folder = tempfile.mkdtemp(prefix="quenlark-exit-", dir=lab.folder)
        self.mark = secrets.token_hex(5)
        computer = dict(computer, name=f"测试 {self.mark}")
        self.service = DevService([computer]).__enter__()
        launcher = make_test_bundle(os.path.join(self.folder, "bundle"), client=lab.build.adapter,
                                    info={"QuenlarkAPI": self.service.api}, build=lab.build)
        if modules_empty:
            modules = os.path.join(os.path.dirname(launcher), "Frameworks", "ossl-modules")
            os.remove(modules)
            os.makedirs(modules)
        # The one client the adapter can find.
        env = dict(lab.desktop.env, PATH=client_path(os.path.join(self.folder, "clients"), [client]),
                   HOME=os.path.join(self.folder, "home"), XDG_DATA_HOME=os.path.join(self.folder, "data"))
        self.output = open(os.path.join(self.folder, "output"), "w+b")
        self.process = subprocess.Popen([launcher, self.service.mint(0)["link"]], env=env, stdin=subprocess.DEVNULL,
                                        stdout=self.output, stderr=subprocess.STDOUT, start_new_session=True)
        self.code = None

    def windows(self):
        if self.lab.session is not None:
            pid = self.client_pid()
            window = self.lab.session.window_of(pid, timeout=0) if pid else None
            return [pid] if window else []
        result = subprocess.run(["xdotool", "search", "--name", f" {self.mark}$"], capture_output=True, text=True,
                                env={"DISPLAY": self.lab.desktop.display, "PATH": "/usr/bin:/bin"})
        return [int(line) for line in result.stdout.split()]

    def watch_code(self):
        try:
            with open(f"/proc/{self.process.pid}/cmdline", "rb") as f:
                words = f.read().split(b"\0")
        except OSError:
            return
        if len(words) >= 3 and words[1] == b"--exited":
            self.code = words[2].decode()

    def client_pid(self):
        try:
            with open(f"/proc/{self.process.pid}/task/{self.process.pid}/children") as f:
                return int(f.read().split()[0])
        except (OSError, IndexError, ValueError):
            return None

    def wait_for_session(self, server, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.windows() and "is activated" in server.log():
                time.sleep(1)
                return True
            if self.process.poll() is not None:
                return False
            time.sleep(0.1)
        return False

    def end(self, timeout):
        """Waits for the end of the session: a notice (read, then answered) or a silent exit."""
        began = time.monotonic()
        deadline = began + timeout
        while time.monotonic() < deadline:
            self.watch_code()
            if self.process.poll() is not None:
                return "silent" if self.process.returncode == 0 else f"exit {self.process.returncode}", \
                    time.monotonic() - began
            if self.code is not None:
                notice = self.lab.desktop.wait_for_notice(self.process.pid, timeout=max(1, deadline - time.monotonic()))
                elapsed = time.monotonic() - began
                if notice is None:
                    continue
                label = next((name for name, start in NOTICES if notice.text.startswith(start)), notice.text[:20])
                notice.press(notice.buttons[0])
                self.process.wait(15)
                return label, elapsed
            time.sleep(0.005)
        return "no end", timeout

    def close(self):
        stop(self.process)
        self.service.__exit__(None, None, None)
        self.output.close()


def run_case(lab, client, case):
    """(code, notice, seconds) of one case."""
    user, password = "alice", "Pw-" + secrets.token_hex(6)
    program = SESSION_SERVER[client]
    if case == "wrong password, 2.11 server":
        program = SHADOW_2
    if case == "wrong password, 3.10 server":
        program = SHADOW_3
    with ShadowServer(lab.server_display.display, user, password, program=program) as server, \
            ClosedPort() as closed:
        computer = {"host": "127.0.0.1", "port": server.port, "username": user, "password": password}
        if case.startswith("wrong password"):
            computer["password"] = password + "x"
        if case == "nothing listening":
            computer["port"] = closed.port
        if case == "unknown host":
            computer["host"] = "remote-pc.quenlark-test.invalid"
        run = Run(lab, client, computer, modules_empty=case == "OPENSSL_MODULES empty, window closed")
        try:
            if case in ("window closed by the window manager", "SIGTERM to the adapter", "SIGTERM to the client",
                        "server killed (auto-reconnect 15)", "OPENSSL_MODULES empty, window closed"):
                if not run.wait_for_session(server):
                    run.watch_code()
                    label, _ = run.end(30)
                    return run.code, f"no session ({label})", 0.0
                if "closed" in case and lab.session is not None:
                    lab.session.close(run.client_pid())
                elif "closed" in case:
                    close_with_delete_message(lab.desktop.display, run.windows()[0])
                elif case == "SIGTERM to the adapter":
                    os.kill(run.process.pid, signal.SIGTERM)
                elif case == "SIGTERM to the client":
                    os.kill(run.client_pid(), signal.SIGTERM)
                else:
                    server.kill()
            label, elapsed = run.end(90)
            return run.code, label, elapsed
        finally:
            run.close()


CASES = ["window closed by the window manager", "SIGTERM to the adapter", "SIGTERM to the client",
         "server killed (auto-reconnect 15)", "nothing listening", "wrong password, 2.11 server",
         "wrong password, 3.10 server", "unknown host", "OPENSSL_MODULES empty, window closed"]


class Lab:
    def __init__(self, build_dir, desktop=None):
        self.build = Build(build_dir)
        self.shell = desktop
        self.session = None

    def __enter__(self):
        self.folder = tempfile.mkdtemp(prefix="quenlark-exit-statuses-")
        if self.shell:
            self.session = WaylandSession(self.shell, 1440, 900, 1, xwayland=False).__enter__()
            self.desktop = Desktop(x_env=self.session.env, session_bus=self.session.session_bus).__enter__()
        else:
            self.desktop = Desktop(1440, 900).__enter__()
        self.server_display = XDisplay(1024, 768).__enter__()
        return self

    def __exit__(self, *exc):
        self.server_display.__exit__()
        self.desktop.__exit__(None, None, None)
        if self.session is not None:
            self.session.__exit__()
        shutil.rmtree(self.folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("--clients", default=",".join(CLIENTS))
    parser.add_argument("--cases", default="", help="comma-separated beginnings of case names")
    parser.add_argument("--parallel", type=int, default=4)
    parser.add_argument("--desktop", choices=["gnome", "kwin"], help="a Wayland session without X of this desktop")
    arguments = parser.parse_args()
    enter_own_namespace()
    clients = arguments.clients.split(",")
    cases = [c for c in CASES if not arguments.cases or any(c.startswith(p) for p in arguments.cases.split(","))]
    with Lab(os.path.abspath(arguments.build_dir), arguments.desktop) as lab, \
            concurrent.futures.ThreadPoolExecutor(arguments.parallel) as pool:
        futures = {(case, client): pool.submit(run_case, lab, client, case) for case in cases for client in clients}
        print("| case | " + " | ".join(clients) + " |")
        print("|---|" + "---|" * len(clients))
        for case in cases:
            cells = []
            for client in clients:
                try:
                    code, label, elapsed = futures[(case, client)].result()
                    cells.append(f"{code if code is not None else '?'}: {label}, {elapsed:.1f} s")
                except Exception as error:  # noqa: BLE001 (a measurement reports what went wrong and goes on)
                    cells.append(f"error: {error}")
            print(f"| {case} | " + " | ".join(cells) + " |", flush=True)


if __name__ == "__main__":
    main()
