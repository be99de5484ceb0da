"""The tunnel warning through the built bundle: a link whose host the kernel routes through a
tunnel-named interface brings up the real two-button alert, read and answered through the
accessibility bus; a host routed through an ordinary interface starts the client directly.

The routes live in a network namespace of the test's own, and so does everything else: the display,
the session and accessibility buses (their abstract sockets belong to a network namespace) and the
development service on that namespace's 127.0.0.1. The hosts are TEST-NET addresses: a route lookup
sends no packet, and the recording client connects nowhere.
"""
import os
import shutil
import subprocess
import tempfile
import unittest
from dataclasses import dataclass

from peers import contract, namespace
from peers.bundle import make_test_bundle
from peers.desktop import Desktop
from peers.devservice import DevService
from peers.processes import stop
from peers.recording import RECORDING_CLIENT, Records, configure_recording

NEEDS_ROOT = "making a network namespace with a tunnel interface needs root"

# A silent code of the exit report, so the client's own exit status is what the launcher ends with.
CLIENT_EXIT = 11

# The namespace's links and routes, as `ip` commands: a tun device (no program holds it, which a
# route lookup does not mind) and a veth pair as the ordinary interface.
NAMESPACE_SETUP = [
    ["link", "set", "lo", "up"],
    ["tuntap", "add", "dev", "utun4", "mode", "tun"],
    ["link", "set", "utun4", "up"],
    ["route", "add", "192.0.2.1/32", "dev", "utun4"],
    ["link", "add", "eth7", "type", "veth", "peer", "name", "eth7-peer"],
    ["link", "set", "eth7-peer", "up"],
    ["link", "set", "eth7", "up"],
    ["route", "add", "198.51.100.0/24", "dev", "eth7"],
]
# The development service's computers, by index, and the interface the namespace routes each through.
COMPUTERS = [
    {"name": "隧道后的电脑", "host": "192.0.2.1", "port": 3389, "username": "demo", "password": "pw-tunnel"},
    {"name": "局域网电脑", "host": "198.51.100.7", "port": 3389, "username": "demo", "password": "pw-eth7"},
    {"name": "本机", "host": "127.0.0.1", "port": 3389, "username": "demo", "password": "pw-lo"},
]
INTERFACES = ["utun4", "eth7", "lo"]
TUNNEL = 0


@dataclass
class Answer:
    button: str
    status: int
    client_starts: bool


ANSWERS = [
    Answer(contract.NOT_NOW, status=0, client_starts=False),
    Answer(contract.CONNECT_ANYWAY, status=CLIENT_EXIT, client_starts=True),
]
# The computers behind an ordinary interface.
DIRECT = [1, 2]


def ip(*arguments):
    return subprocess.run(["/usr/sbin/ip", *arguments], check=True, capture_output=True, text=True).stdout


@unittest.skipUnless(os.geteuid() == 0, NEEDS_ROOT)
class TunnelWarning(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not namespace.inside():
            raise unittest.SkipTest("runs inside the network namespace its module makes")
        for command in NAMESPACE_SETUP:
            ip(*command)
        for computer, interface in zip(COMPUTERS, INTERFACES):
            answer = ip("-o", "route", "get", computer["host"]).split()
            if answer[answer.index("dev") + 1] != interface:
                raise RuntimeError(f"the namespace routes {computer['host']} wrong: {' '.join(answer)}")

        cls.folder = cls.enterClassContext(tempfile.TemporaryDirectory(prefix="quenlark-tunnel-"))
        cls.desktop = cls.enterClassContext(Desktop(width=1280, height=800))
        cls.service = cls.enterClassContext(DevService(COMPUTERS))
        cls.launcher = make_test_bundle(os.path.join(cls.folder, "bundle"), client=RECORDING_CLIENT,
                                        info={"QuenlarkAPI": cls.service.api, "QuenlarkWeb": cls.service.api + "/"})

    def fresh_run(self):
        """A folder for one launcher run, and the client's records going into it."""
        self.own = tempfile.mkdtemp(dir=self.folder)
        self.addCleanup(shutil.rmtree, self.own, True)
        self.records = Records(os.path.join(self.own, "records"))
        configure_recording(self.launcher, self.records.folder, CLIENT_EXIT)

    def start(self, computer):
        link = self.service.mint(computer)["link"]
        env = {"HOME": os.path.join(self.own, "home"), "XDG_CONFIG_HOME": os.path.join(self.own, "config"),
               "XDG_DATA_HOME": os.path.join(self.own, "data"), "XDG_CACHE_HOME": os.path.join(self.own, "cache")}
        process = self.desktop.start([self.launcher, link], env=env)
        self.addCleanup(stop, process)
        return process

    def finish(self, process, timeout=20):
        """The launcher's exit status, once it and its client are done."""
        try:
            out, err = process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.fail(f"the launcher did not end within {timeout} s (waiting on a notice?)")
        self.assertEqual(out + err, b"", "the launcher and its client print nothing")
        return process.returncode

    def assert_client_started_with(self, computer):
        self.assertFalse(self.records.exists("args-error"))
        lines = self.records.hand_off_lines()
        details = COMPUTERS[computer]
        self.assertEqual(lines[:4], [f"/v:{details['host']}:3389", "/u:demo", "/p:" + details["password"],
                                     "/title:" + contract.WINDOW_TITLE_PREFIX + details["name"]])
        self.assertEqual(self.records.hook_status(), "0",
                         "the exit report of a silent code shows nothing")

    def test_tunnel_route_warns_and_the_answer_decides(self):
        for answer in ANSWERS:
            with self.subTest(button=answer.button):
                self.fresh_run()
                process = self.start(TUNNEL)
                notice = self.desktop.wait_for_notice(process.pid, timeout=15)
                self.assertIsNotNone(notice, f"no warning appeared; launcher status {process.poll()}")
                self.assertEqual((notice.title, notice.heading, notice.text, notice.buttons),
                                 (contract.TITLE, contract.TITLE, contract.TUNNEL_WARNING,
                                  [contract.CONNECT_ANYWAY, contract.NOT_NOW]))
                window = self.desktop.window_of(process.pid)
                self.assertEqual(self.desktop.window_icon_sizes(window), contract.ICON_SIZES)
                self.assertEqual(self.desktop.standard_icon(window), "question")
                notice.press(answer.button)
                self.assertEqual(self.finish(process), answer.status)
                if answer.client_starts:
                    self.assert_client_started_with(TUNNEL)
                else:
                    self.assertEqual(self.records.names(), [], "the client must not start")

    def test_ordinary_route_starts_the_client_without_a_question(self):
        for computer in DIRECT:
            with self.subTest(interface=INTERFACES[computer]):
                self.fresh_run()
                process = self.start(computer)
                # A warning would hold the launcher until answered.
                self.assertEqual(self.finish(process), CLIENT_EXIT)
                self.assert_client_started_with(computer)


# When the run ends, however it ends, every process it started goes with it, and with the last of them the
# network namespace and its links; process numbers read in /proc there (the tests', the sanitizers') are the
# namespace's own.
load_tests = namespace.load_tests_running(TunnelWarning, __file__, timeout=120)


if __name__ == "__main__":
    unittest.main()
