"""What the window tests set up alike: a copy of the built bundle whose client records how it was started, and,
inside a network namespace of the module's own, the tun device whose route makes the launcher warn of a tunnel
(a route lookup sends nothing, and nothing sent there leaves)."""
import os
import subprocess
import unittest

from peers import namespace
from peers.bundle import make_test_bundle
from peers.recording import RECORDING_CLIENT, Records, configure_recording

TUNNEL_DEVICE = "utun4"
TUNNEL_HOST = "192.0.2.1"
_TUNNEL_SETUP = [["tuntap", "add", "dev", TUNNEL_DEVICE, "mode", "tun"], ["link", "set", TUNNEL_DEVICE, "up"],
                 ["route", "add", TUNNEL_HOST + "/32", "dev", TUNNEL_DEVICE]]


def recorded_bundle(folder, exit_code=0, service=None):
    """A copy of the built bundle under folder whose client records into the returned Records and ends with
    exit_code; with service (a DevService), the copy asks that service. Returns (launcher, records)."""
    info = {"QuenlarkAPI": service.api, "QuenlarkWeb": service.api + "/"} if service is not None else None
    launcher = make_test_bundle(os.path.join(folder, "bundle"), client=RECORDING_CLIENT, info=info)
    records = Records(os.path.join(folder, "records"))
    configure_recording(launcher, records.folder, exit_code)
    return launcher, records


def add_tunnel():
    for command in _TUNNEL_SETUP:
        subprocess.run(["/usr/sbin/ip", *command], check=True)


def remove_tunnel():
    subprocess.run(["/usr/sbin/ip", "link", "delete", TUNNEL_DEVICE], check=True)


def enter_tunnel_namespace():
    """In a setUpClass: skips outside the module's own namespace; inside it brings loopback up and adds the
    tunnel's route."""
    if not namespace.inside():
        raise unittest.SkipTest("runs inside the network namespace its module makes")
    namespace.bring_up_loopback()
    add_tunnel()


def write_file(path, content):
    """Writes content (bytes or text) to path, as the file a user opens."""
    with open(path, "wb") as f:
        f.write(content if isinstance(content, bytes) else content.encode("utf-8"))
    return path


def press_keys(env, keys):
    """Real key events through XTEST into the X display of env, to whichever window has the focus there: each
    key an xdotool key name, or ("type", TEXT)."""
    run_env = {**{name: env[name] for name in ("DISPLAY", "XAUTHORITY") if name in env}, "PATH": os.environ["PATH"]}
    for key in keys:
        arguments = ["type", "--delay", "30", key[1]] if isinstance(key, tuple) else ["key", key]
        subprocess.run(["xdotool", *arguments], env=run_env, capture_output=True, timeout=10, check=True)


def keys_shown(keys):
    """The keys as a table prints them: "type:pw Return"."""
    return " ".join(key if isinstance(key, str) else f"{key[0]}:{key[1]}" for key in keys)
