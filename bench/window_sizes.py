#!/usr/bin/python3
"""What the fixed options give the remote desktop's window on scaled screens: for each desktop (GNOME Shell,
KWin), scale and way of drawing (an X11 client through XWayland, the SDL client on Wayland without X), the
launcher's /size option (read from the recording client) and the real client's window as the compositor has it
(against freerdp-shadow-cli3 on loopback), with a screenshot. A measurement to run and read:

    bench/run window_sizes BUILD_DIR OUTPUT_DIR [--cases gnome-1-x11,kwin-1.5-wayland,...]

Needs root: it runs everything in a network namespace of its own with only loopback (the desktops may call
out). GNOME 43 offers integer scales only; KWin takes 1.5 too. Prints a Markdown table.
"""
import argparse
import os
import subprocess
import tempfile
import time

from peers.bundle import make_test_bundle
from peers.clients import client_path
from peers.desktop import Desktop
from peers.devservice import DevService
from peers.display import XDisplay
from peers.paths import Build
from peers.processes import stop, wait_until
from peers.rdp_server import SHADOW_3, ShadowServer
from peers.recording import RECORDING_CLIENT, Records, configure_recording
from peers.secret_scan import descendants
from peers.wayland_session import WaylandSession

from own_namespace import enter_own_namespace

# The logical screen is 1440 x 900 points at every scale.
POINTS = (1440, 900)
CASES = [f"{shell}-{scale}-{way}" for shell, scales in (("gnome", ("1", "2")), ("kwin", ("1", "1.5", "2")))
         for scale in scales for way in ("x11", "wayland")]
CLIENT = {"x11": "xfreerdp3", "wayland": "sdl-freerdp3"}


def measure(build, output, case):
    shell, scale_text, way = case.split("-")
    scale = float(scale_text) if "." in scale_text else int(scale_text)
    size = (round(POINTS[0] * scale), round(POINTS[1] * scale))
    folder = tempfile.mkdtemp(prefix="quenlark-sizes-")
    env = {"HOME": os.path.join(folder, "home"), "XDG_DATA_HOME": os.path.join(folder, "data")}
    with WaylandSession(shell, *size, scale, xwayland=way == "x11") as session, \
            Desktop(x_env=session.env, session_bus=session.session_bus) as desktop:
        # The option the launcher computes, as the recording client receives it.
        with DevService([{"name": "尺寸", "host": "127.0.0.1", "port": 9, "username": "demo",
                          "password": "pw-size"}]) as service:
            recording = make_test_bundle(os.path.join(folder, "recording"), client=RECORDING_CLIENT,
                                         info={"QuenlarkAPI": service.api, "QuenlarkWeb": service.api + "/"},
                                         build=build)
            records = Records(os.path.join(folder, "records"))
            configure_recording(recording, records.folder, 0)
            process = desktop.start([recording, service.mint(0)["link"]], env=env)
            records.wait_for("args-from", 30)
            stop(process)
        options = [line for line in records.hand_off_lines() if line.startswith(("/size:", "/scale-desktop:"))]
        width, height = (int(v) for v in options[0].split(":")[1].split("x"))
        # A shadow server's session has the size of the screen it shares: the size a real server would give.
        with XDisplay(width, height) as server_display, \
                ShadowServer(server_display.display, "demo", "pw-size", program=SHADOW_3) as server, \
                DevService([{"name": "尺寸", "host": "127.0.0.1", "port": server.port, "username": "demo",
                             "password": "pw-size"}]) as service:
            # Something to read on the remote screen.
            text = subprocess.Popen(["xmessage", "-geometry", "+40+40", "-fn", "-*-*-*-*-*-*-24-*-*-*-*-*-*-*",
                                     "远程电脑 remote text, as large as it is drawn"],
                                    env=server_display.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            real = make_test_bundle(os.path.join(folder, "real"), client=build.adapter,
                                    info={"QuenlarkAPI": service.api, "QuenlarkWeb": service.api + "/"}, build=build)
            clients = client_path(os.path.join(folder, "clients"), [CLIENT[way]])
            log = open(os.path.join(folder, "client.log"), "wb")
            process = desktop.start([real, service.mint(0)["link"]], env={**env, "PATH": clients}, stdout=log,
                                    stderr=subprocess.STDOUT)
            try:
                client = wait_until(lambda: (descendants(process.pid)[1:] or [None])[0]
                                    if "is activated" in server.log() else None, 60, 0.2)
                window = session.window_of(client, 30) if client else None
                time.sleep(2)
                window = session.window_of(client, 5) if client else None
                shot = os.path.join(output, f"client-{case}.png")
                session.screenshot(shot)
            finally:
                stop(process)
                stop(text)
                log.close()
    option = " ".join(options)
    if window is None:
        return f"| {case} | {CLIENT[way]} | {option} | no window | | {os.path.basename(shot)} |"
    ax, ay, aw, ah = window.area
    fits = ax <= window.x and ay <= window.y and window.x + window.width <= ax + aw \
        and window.y + window.height <= ay + ah
    return (f"| {case} | {CLIENT[way]} | {option} | {window.width}x{window.height}+{window.x}+{window.y} "
            f"in {aw}x{ah}+{ax}+{ay} | {'fits' if fits else 'runs off'} | {os.path.basename(shot)} |")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("output_dir")
    parser.add_argument("--cases", default=",".join(CASES))
    arguments = parser.parse_args()
    enter_own_namespace()
    os.makedirs(arguments.output_dir, exist_ok=True)
    build = Build(os.path.abspath(arguments.build_dir))
    print("| desktop-scale-way | client | launcher's option | window (device pixels) in work area | | screenshot |")
    print("|---|---|---|---|---|---|")
    for case in arguments.cases.split(","):
        try:
            print(measure(build, os.path.abspath(arguments.output_dir), case), flush=True)
        except Exception as error:  # noqa: BLE001 (a measurement reports what went wrong and goes on)
            print(f"| {case} | error: {error} |", flush=True)


if __name__ == "__main__":
    main()
