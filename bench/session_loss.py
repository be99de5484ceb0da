#!/usr/bin/python3
"""A silent network loss in the middle of a session, per FreeRDP client and server, through the built bundle
(launcher, adapter, real client against a shadow server on loopback): nft DROP rules for the server's port
from a moment of the session on, lifted after --loss seconds (or never, with --loss 0), while the client's log
(through the adapter) and the server's log are watched. A measurement to run and read:

    bench/run session_loss BUILD_DIR [--pairs xfreerdp:freerdp-shadow-cli,...] [--loss 12] [--watch 40]
                                     [--lines] [--direct "OPTIONS"] [--screenshots DIR] [--scale 2]

--direct runs the client itself (no launcher, no adapter) with only the connection, auto-reconnect and OPTIONS,
to tell which option or which side makes a behaviour.

Needs root: everything runs in a network namespace of its own with only loopback, where the rules stay.
Prints, per pair, the seconds from the DROP to the client's first log line of the loss and to the sign's
window, from the restore to the sign's end, the logins the server saw after the restore, and how the session
ended; --lines also prints every line the client logged, with its time after the DROP.
"""
import argparse
import os
import re
import secrets
import shutil
import subprocess
import tempfile
import threading
import time

from peers.bundle import make_test_bundle
from peers.clients import client_path
from peers.desktop import Desktop
from peers.devservice import DevService
from peers.display import XDisplay
from peers.network_loss import NetworkLoss
from peers.paths import Build
from peers.processes import stop, wait_until
from peers.rdp_server import SHADOW_2, SHADOW_3, ShadowServer

from own_namespace import enter_own_namespace

PAIRS = [("xfreerdp", SHADOW_2), ("xfreerdp3", SHADOW_3), ("sdl-freerdp3", SHADOW_3), ("xfreerdp", SHADOW_3),
         ("xfreerdp3", SHADOW_2), ("sdl-freerdp3", SHADOW_2)]
LOSS_LINE = "ERRCONNECT_CONNECT_TRANSPORT_FAILED"


class Log:
    """The lines of a pipe, each with the monotonic time it came."""

    def __init__(self, stream):
        self.lines = []
        self.thread = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self.thread.start()

    def _read(self, stream):
        for raw in iter(stream.readline, b""):
            self.lines.append((time.monotonic(), raw.decode("utf-8", "replace").rstrip("\n")))

    def first(self, pattern, after=0.0):
        for moment, line in list(self.lines):
            if moment >= after and re.search(pattern, line):
                return moment
        return None


def sign_windows(display, adapter):
    """The ids of the showing windows of the reconnecting sign, the adapter's child quenlark-notice."""
    windows = []
    for child in subprocess.run(["pgrep", "-P", str(adapter), "-x", "quenlark-notice"], capture_output=True,
                                text=True).stdout.split():
        windows += subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", child], capture_output=True,
                                  text=True, env={"DISPLAY": display, "PATH": "/usr/bin:/bin"}).stdout.split()
    return windows


def run_pair(lab, client, server_program, loss_seconds, watch_seconds, show_lines, direct=None, shots=None,
             scale=1):
    user, password = "alice", "Pw-" + secrets.token_hex(6)
    folder = tempfile.mkdtemp(prefix="quenlark-loss-", dir=lab.folder)
    with ShadowServer(lab.server_display.display, user, password, program=server_program) as server, \
            DevService([{"name": "测试 " + secrets.token_hex(3), "host": "127.0.0.1", "port": server.port,
                         "username": user, "password": password}]) as service, NetworkLoss(server.port) as loss:
        launcher = make_test_bundle(os.path.join(folder, "bundle"), client=lab.build.adapter,
                                    info={"QuenlarkAPI": service.api}, build=lab.build)
        env = dict(lab.desktop.env, PATH=client_path(os.path.join(folder, "clients"), [client]),
                   HOME=os.path.join(folder, "home"), XDG_DATA_HOME=os.path.join(folder, "data"),
                   QUENLARK_LOG=os.path.join(folder, "trace"))
        if scale != 1:
            # The sign is a Qt window: drawn at the scale of a high-density screen.
            env["QT_SCALE_FACTOR"] = str(scale)
        command = [launcher, service.mint(0)["link"]]
        if direct is not None:
            # The client alone with the options given, to tell what the launcher's options do.
            command = [shutil.which(client), f"/v:127.0.0.1:{server.port}", f"/u:{user}", f"/p:{password}",
                       "/cert:ignore", "+auto-reconnect", "/auto-reconnect-max-retries:15", *direct.split()]
        process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
        log = Log(process.stdout)
        try:
            if not wait_until(lambda: "is activated" in server.log() or process.poll() is not None, 30) \
                    or process.poll() is not None:
                return f"no session: {log.lines[-3:]}"
            time.sleep(2)
            logins_before = server.log().count("is activated")
            dropped = time.monotonic()
            loss.drop()
            noticed = wait_until(lambda: log.first(LOSS_LINE, dropped), 30) or None
            signed = wait_until(lambda: sign_windows(lab.desktop.display, process.pid) and time.monotonic(), 10) or None
            row = {"noticed": noticed and noticed - dropped, "sign": signed and signed - dropped}
            if shots and signed:
                time.sleep(1)
                shot = os.path.join(shots, f"sign-{client}-scale{scale}.png")
                subprocess.run(["import", "-display", lab.desktop.display, "-window", "root", shot], check=True)
                row["screenshot"] = shot
            if loss_seconds:
                time.sleep(max(0.0, dropped + loss_seconds - time.monotonic()))
                restored = time.monotonic()
                loss.restore()
                back = wait_until(lambda: server.log().count("is activated") > logins_before and time.monotonic(),
                                  30) or None
                gone = wait_until(lambda: not sign_windows(lab.desktop.display, process.pid) and time.monotonic(),
                                  30) or None
                row["back"] = back and back - restored
                row["sign gone"] = gone and gone - restored
                wait_until(lambda: process.poll() is not None, watch_seconds)
                after = server.log().count("is activated") - logins_before
                row["logins after restore"] = after
                row["channel errors after restore"] = sum(
                    1 for moment, line in log.lines if moment >= restored and "checkChannelErrorEvent" in line)
            else:
                wait_until(lambda: process.poll() is not None, watch_seconds)
            row["ended"] = "running" if process.poll() is None else f"status {process.returncode}"
            row["ended after drop"] = f"{time.monotonic() - dropped:.1f} s"
            with open(os.path.join(folder, "trace"), encoding="utf-8") as trace:
                row["trace"] = [line.split(" ", 2)[2].strip() for line in trace if "sdl-freerdp" in line][-4:]
            if show_lines:
                row["lines"] = "\n".join(f"    {moment - dropped:+7.2f} {line}" for moment, line in log.lines)
            return row
        finally:
            stop(process)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("--pairs", default=",".join(f"{c}:{s}" for c, s in PAIRS))
    parser.add_argument("--loss", type=float, default=12.0, help="seconds of loss; 0: never restored")
    parser.add_argument("--watch", type=float, default=40.0, help="seconds to watch after the restore")
    parser.add_argument("--lines", action="store_true")
    parser.add_argument("--direct", help="run the client itself, without the launcher, with these options")
    parser.add_argument("--screenshots", help="a folder for a screenshot of the desktop with the sign")
    parser.add_argument("--scale", type=float, default=1)
    arguments = parser.parse_args()
    enter_own_namespace()
    build = Build(os.path.abspath(arguments.build_dir))
    lab = type("Lab", (), {})()
    lab.build, lab.folder = build, tempfile.mkdtemp(prefix="quenlark-session-loss-")
    with Desktop(1440, 900) as lab.desktop, XDisplay(1024, 768) as lab.server_display:
        for pair in arguments.pairs.split(","):
            client, server = pair.split(":")
            row = run_pair(lab, client, server, arguments.loss, arguments.watch, arguments.lines,
                           arguments.direct, arguments.screenshots, arguments.scale)
            lines = row.pop("lines", None) if isinstance(row, dict) else None
            print(f"{client} against {server}: {row}", flush=True)
            if lines:
                print(lines, flush=True)
    shutil.rmtree(lab.folder, ignore_errors=True)


if __name__ == "__main__":
    main()
