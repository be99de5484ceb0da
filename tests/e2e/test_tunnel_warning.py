"""The tunnel warning through the built bundle: a link whose host the kernel routes through a tunnel
(a link of a tunnel's kind, whatever its name, or one named like a tunnel) brings up the real two-button
alert, read and answered through the accessibility bus; a host routed through an ordinary interface
starts the client directly, an IPv6 host with its address in brackets.

The routes live in a network namespace of the test's own, and so does everything else: the display,
the session and accessibility buses (their abstract sockets belong to a network namespace) and the
development service on that namespace's 127.0.0.1. A route lookup sends no packet, and the recording
client connects nowhere.
"""
import os
import re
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
from peers.secret_scan import files_containing
from peers.trace_log import assert_steps, read_trace

NEEDS_ROOT = "making a network namespace with a tunnel interface needs root"

# A silent code of the exit report, so the client's own exit status is what the launcher ends with.
CLIENT_EXIT = 11

# The namespace's links and routes, as `ip` commands: tun and tap devices (no program holds them, which a
# route lookup does not mind) and veth pairs as ordinary interfaces, one of them named like a tunnel.
NAMESPACE_SETUP = [
    ["link", "set", "lo", "up"],
    ["tuntap", "add", "dev", "utun4", "mode", "tun"],
    ["link", "set", "utun4", "up"],
    ["route", "add", "192.0.2.1/32", "dev", "utun4"],
    ["link", "add", "eth7", "type", "veth", "peer", "name", "eth7-peer"],
    ["link", "set", "eth7-peer", "up"],
    ["link", "set", "eth7", "up"],
    ["route", "add", "198.51.100.0/24", "dev", "eth7"],
    ["-6", "route", "add", "2001:db8:7::/64", "dev", "eth7"],
    ["tuntap", "add", "dev", "tailscale0", "mode", "tun"],
    ["link", "set", "tailscale0", "up"],
    ["route", "add", "100.64.0.0/10", "dev", "tailscale0"],
    ["-6", "route", "add", "fd7a:115c:a1e0::/48", "dev", "tailscale0"],
    ["tuntap", "add", "dev", "corpvpn", "mode", "tap"],
    ["link", "set", "corpvpn", "up"],
    ["route", "add", "192.0.2.12/32", "dev", "corpvpn"],
    ["link", "add", "tun7", "type", "veth", "peer", "name", "tun7-peer"],
    ["link", "set", "tun7-peer", "up"],
    ["link", "set", "tun7", "up"],
    ["route", "add", "192.0.2.21/32", "dev", "tun7"],
]
# A WireGuard link, where the kernel has WireGuard.
WIREGUARD_SETUP = [
    ["link", "add", "nordlynx", "type", "wireguard"],
    ["link", "set", "nordlynx", "up"],
    ["route", "add", "10.5.0.0/16", "dev", "nordlynx"],
]


def computer(name, host, password):
    return {"name": name, "host": host, "port": 3389, "username": "demo", "password": password}


# The development service's computers, by index, and the interface the namespace routes each through.
COMPUTERS = [
    computer("隧道后的电脑", "192.0.2.1", "pw-tunnel"),
    computer("局域网电脑", "198.51.100.7", "pw-eth7"),
    computer("本机", "127.0.0.1", "pw-lo"),
    computer("局域网 IPv6", "2001:db8:7::7", "pw-eth7-6"),
    computer("Tailscale 后的电脑", "100.100.1.2", "pw-tailscale"),
    computer("Tailscale IPv6", "fd7a:115c:a1e0::2", "pw-tailscale-6"),
    computer("公司 VPN", "192.0.2.12", "pw-corpvpn"),
    computer("名字像隧道", "192.0.2.21", "pw-tun7"),
    computer("WireGuard 后的电脑", "10.5.0.2", "pw-nordlynx"),
]
INTERFACES = ["utun4", "eth7", "lo", "eth7", "tailscale0", "tailscale0", "corpvpn", "tun7", "nordlynx"]
TUNNEL = 0
# The computers behind an ordinary interface.
DIRECT = [1, 2, 3]
# Behind tunnels that are not named like one (and tun7, an ordinary link that is): each warns too.
OTHER_TUNNELS = [4, 5, 6, 7]
WIREGUARD = 8


@dataclass
class Answer:
    button: str
    status: int
    client_starts: bool


ANSWERS = [
    Answer(contract.NOT_NOW, status=0, client_starts=False),
    Answer(contract.CONNECT_ANYWAY, status=CLIENT_EXIT, client_starts=True),
]


def ip(*arguments, check=True):
    return subprocess.run(["/usr/sbin/ip", *arguments], check=check, capture_output=True, text=True)


def server_option(host, port):
    """The client's server option: an IPv6 address in brackets."""
    return f"/v:[{host}]:{port}" if ":" in host else f"/v:{host}:{port}"


@unittest.skipUnless(os.geteuid() == 0, NEEDS_ROOT)
class TunnelWarning(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not namespace.inside():
            raise unittest.SkipTest("runs inside the network namespace its module makes")
        for command in NAMESPACE_SETUP:
            ip(*command)
        made = ip(*WIREGUARD_SETUP[0], check=False)
        cls.wireguard = made.returncode == 0
        if cls.wireguard:
            for command in WIREGUARD_SETUP[1:]:
                ip(*command)
        elif "Unknown device type" not in made.stderr and "not supported" not in made.stderr:
            raise RuntimeError(f"ip could not make the WireGuard link: {made.stderr}")
        for details, interface in zip(COMPUTERS, INTERFACES):
            if interface == "nordlynx" and not cls.wireguard:
                continue
            answer = ip("-o", "route", "get", details["host"]).stdout.split()
            if answer[answer.index("dev") + 1] != interface:
                raise RuntimeError(f"the namespace routes {details['host']} wrong: {' '.join(answer)}")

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

    def start(self, computer, **more):
        self.minted = self.service.mint(computer)
        link = self.minted["link"]
        env = {"HOME": os.path.join(self.own, "home"), "XDG_CONFIG_HOME": os.path.join(self.own, "config"),
               "XDG_DATA_HOME": os.path.join(self.own, "data"), "XDG_CACHE_HOME": os.path.join(self.own, "cache"),
               **more}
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
        self.assertEqual(lines[:4], [server_option(details["host"], 3389), "/u:demo", "/p:" + details["password"],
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
                                 (contract.TITLE, "检测到这台电脑开着代理、VPN 或加速器，连接会绕路，画面更卡。", contract.TUNNEL_WARNING,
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

    def test_a_traced_warning_names_the_interface_and_the_answer(self):
        self.fresh_run()
        trace = os.path.join(self.own, "trace.txt")
        process = self.start(TUNNEL, QUENLARK_LOG=trace)
        notice = self.desktop.wait_for_notice(process.pid, timeout=15)
        self.assertIsNotNone(notice, f"no warning appeared; launcher status {process.poll()}")
        notice.press(contract.CONNECT_ANYWAY)
        self.assertEqual(self.finish(process), CLIENT_EXIT)
        self.assert_client_started_with(TUNNEL)

        pid, hook = process.pid, int(self.records.text("hook-pid"))
        client = re.escape(os.path.join(os.path.dirname(os.path.realpath(self.launcher)), "sdl-freerdp"))
        assert_steps(self, read_trace(self, trace), [
            ("quenlark", pid, "link road: link accepted"),
            ("quenlark", pid, "link road: link claimed"),
            ("quenlark", pid,
             "link road: redeem request sent to " + re.escape(self.service.api + "/api/connect/redeem")),
            ("quenlark", pid, "link road: redeem answer: accepted, status 200"),
            ("quenlark", pid,
             "link road: connection details: 192\\.0\\.2\\.1 port 3389, user demo, 0 pinned certificates"),
            ("quenlark", pid, "tunnel check: route through utun4 \\(kind tun\\), a tunnel: warned"),
            ("quenlark", pid, "notice shown: " + re.escape(contract.TUNNEL_WARNING.split("\n")[0])),
            ("quenlark", pid, "notice closed: button 0"),
            ("quenlark", pid, "tunnel check: answered 仍然连接, going on"),
            ("quenlark", pid, "link road: computer claimed"),
            ("quenlark", pid, "settings file: written"),
            ("quenlark", pid, f"start: \\d+ lines handed off, executing {client}"),
            ("quenlark", hook, f"exit report: code {CLIENT_EXIT}, short session, silent"),
        ])
        for secret in (COMPUTERS[TUNNEL]["password"], self.minted["token"]):
            self.assertEqual(files_containing(secret.encode(), [trace]), [])

    def assert_warns_and_declines(self, computer):
        self.fresh_run()
        process = self.start(computer)
        notice = self.desktop.wait_for_notice(process.pid, timeout=15)
        self.assertIsNotNone(notice, f"no warning appeared; launcher status {process.poll()}")
        self.assertEqual((notice.text, notice.buttons),
                         (contract.TUNNEL_WARNING, [contract.CONNECT_ANYWAY, contract.NOT_NOW]))
        notice.press(contract.NOT_NOW)
        self.assertEqual(self.finish(process), 0)
        self.assertEqual(self.records.names(), [], "the client must not start")

    def test_tunnels_of_any_name_and_tunnel_names_warn(self):
        for computer in OTHER_TUNNELS:
            with self.subTest(interface=INTERFACES[computer], host=COMPUTERS[computer]["host"]):
                self.assert_warns_and_declines(computer)

    def test_a_wireguard_link_of_any_name_warns(self):
        if not self.wireguard:
            self.skipTest("this kernel makes no WireGuard links")
        self.assert_warns_and_declines(WIREGUARD)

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
