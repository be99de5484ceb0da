"""Faults of the redeem exchange against real servers on 127.0.0.1, through the built bundle with the
recording client as sdl-freerdp: each fault ends in its exact notice (read through the accessibility
bus) within its bound, or, where the road goes on, in a started client; none hangs. The fault table
(fault, outcome, status, seconds) is printed at the end.

The two time limits of the exchange (15 s without a byte, 60 s in all) are waited once, by the redeem
road tests (tests/roads/connect), which run the same product code against a silent and a dripping
server; here every fault ends well within seconds."""
import contextlib
import os
import sys
import tempfile
import time
import unittest

from peers import contract
from peers.bundle import make_test_bundle
from peers.clients import FREERDP_2, FREERDP_3_X11, client_path
from peers.contract import BAD_CONTENT, CONNECTION_FAILED, NOT_REACHABLE, UNREACHABLE
from peers.desktop import Desktop
from peers.devservice import DevService
from peers.fault_servers import (Certificates, FaultServer, answering, flooding, json_bytes, redirecting,
                                 reset_mid_answer, trusting)
from peers.paths import BUILD
from peers.processes import ClosedPort, stop, wait_for_exit
from peers.rdp_server import freerdp2_skip_reason
from peers.recording import RECORDING_CLIENT, Records, configure_recording

ADAPTER = BUILD.adapter
SERVICE_DOWN = "服务暂时不可用，请稍后再试。"
MARKUP = '<b>这个链接</b>已经<a href="https://example.com/">用过</a>了 &amp; <br>请重新点「连接」'
# The development service's answer to a GET of the redeem address.
GET_REFUSED = "请求内容不正确。"
CLIENT = "client started"
COMPUTER = {"host": "127.0.0.1", "port": 3389, "username": "fault-user", "password": "fault-pass-密码",
            "name": "故障测试"}
REDEEM = "/api/connect/redeem"


class Case:
    """A fault: the server to start (behaviour, certificate kind), the expected outcome and the bound in
    seconds from the launcher's start to the notice (or to the client's end). The bound lies below the
    exchange's 15 s without a byte, so a fault noticed only by waiting that out fails."""

    def __init__(self, name, behaviour, expected, bound=8, certificate=None, trusted=False,
                 client=RECORDING_CLIENT):
        self.name, self.behaviour, self.expected, self.bound = name, behaviour, expected, bound
        self.certificate, self.trusted, self.client = certificate, trusted, client


class Faults(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = cls.enterClassContext(tempfile.TemporaryDirectory(prefix="quenlark-faults-"))
        os.makedirs(os.path.join(cls.scratch, "certificates"))
        cls.certificates = Certificates(os.path.join(cls.scratch, "certificates"))
        cls.desktop = cls.enterClassContext(Desktop(width=1280, height=800))
        cls.service = cls.enterClassContext(DevService([COMPUTER]))
        # Nothing listens on either port while the class runs.
        cls.refusing_api = cls.enterClassContext(ClosedPort()).port
        cls.refusing_rdp = cls.enterClassContext(ClosedPort()).port
        # The real session road on FreeRDP 2's client, whichever others the machine has; on a release without
        # FreeRDP 2, on xfreerdp3, the adapter's first choice.
        cls.client_path = client_path(os.path.join(cls.scratch, "clients"),
                                      [FREERDP_3_X11 if freerdp2_skip_reason() else FREERDP_2])
        cls.table = []

    @classmethod
    def tearDownClass(cls):
        width = max([len(row[0]) for row in cls.table] + [5])
        lines = [f"{'fault':<{width}}  {'status':>6}  {'seconds':>7}  outcome"]
        lines += [f"{fault:<{width}}  {status!s:>6}  {seconds:7.2f}  {outcome}"
                  for fault, outcome, status, seconds in cls.table]
        print("\nFault table\n" + "\n".join(lines), file=sys.stderr)
        super().tearDownClass()

    def cases(self):
        api = self.service.api + REDEEM
        return [
            Case("connection refused", None, UNREACHABLE),
            Case("reset mid-answer", reset_mid_answer, UNREACHABLE),
            Case("redirect https to http", redirecting(307, api), UNREACHABLE, certificate="valid", trusted=True),
            Case("https with a trusted certificate (control)", answering(200, json_bytes(COMPUTER)), CLIENT,
                 certificate="valid", trusted=True),
            Case("self-signed certificate", answering(200, json_bytes(COMPUTER)), UNREACHABLE,
                 certificate="self_signed", trusted=True),
            Case("expired certificate of a trusted CA", answering(200, json_bytes(COMPUTER)), UNREACHABLE,
                 certificate="expired", trusted=True),
            # 301 and 302 turn the POST into a GET, as browsers do, so the token does not go on.
            Case("status 301", redirecting(301, api), GET_REFUSED),
            Case("status 302", redirecting(302, api), GET_REFUSED),
            Case("status 307", redirecting(307, api), CLIENT),
            Case("status 308", redirecting(308, api), CLIENT),
            Case("status 500 with an error string", answering(500, json_bytes({"error": SERVICE_DOWN})), SERVICE_DOWN),
            # Read back through the accessibility bus: rich text would come back without its tags.
            Case("status 403 with markup in the error string", answering(403, json_bytes({"error": MARKUP})), MARKUP),
            Case("status 500 without an error string", answering(500, b'{"detail": "down"}'), CONNECTION_FAILED),
            Case("status 500 with an HTML page", answering(500, b"<html><body>502 Bad Gateway</body></html>"),
                 BAD_CONTENT),
            Case("huge body: 20 MiB of JSON", answering(200, b'{"pad": "' + b"x" * (20 << 20) + b'"}'), BAD_CONTENT),
            Case("huge body: endless", flooding, BAD_CONTENT),
            # The client road's first fault; a server killed mid-session and a refused password are
            # tried by the adapter's own end-to-end tests against freerdp-shadow-cli.
            Case("RDP server absent (the real adapter and xfreerdp)",
                 answering(200, json_bytes({**COMPUTER, "port": self.refusing_rdp})), NOT_REACHABLE, client=ADAPTER),
        ]

    def test_every_fault_ends_in_its_outcome_within_its_bound(self):
        for case in self.cases():
            with self.subTest(fault=case.name), contextlib.ExitStack() as own:
                run = self.start(case, own)
                if run is None:
                    self.skipTest("trusting the test CA needs a mount namespace, made as root")
                self.conclude(case, run)

    # ---- One case ----------------------------------------------------------------------------

    def start(self, case, stack):
        """Starts the case's server and the launcher on a fresh link; None when it cannot run here."""
        if case.trusted and os.geteuid() != 0:
            return None
        if case.behaviour is None:
            base = f"http://127.0.0.1:{self.refusing_api}"
        else:
            certificate = getattr(self.certificates, case.certificate) if case.certificate else None
            server = stack.enter_context(FaultServer(case.behaviour, certificate))
            base = server.base
        folder = stack.enter_context(tempfile.TemporaryDirectory(dir=self.scratch))
        records = Records(os.path.join(folder, "records"))
        launcher = make_test_bundle(os.path.join(folder, "bundle"), client=case.client,
                                    info={"QuenlarkAPI": base, "QuenlarkWeb": "https://example.invalid/"})
        configure_recording(launcher, records.folder)
        minted = self.service.mint(0)
        command = [launcher, minted["link"]]
        if case.trusted:
            command = trusting(self.certificates.trust_folder, command)
        env = {"HOME": os.path.join(folder, "home"), "XDG_CONFIG_HOME": os.path.join(folder, "config")}
        if case.client == ADAPTER:
            env["PATH"] = self.client_path
        began = time.monotonic()
        process = self.desktop.start(command, env=env)
        stack.callback(stop, process)
        return {"process": process, "began": began, "records": records, "token": minted["token"]}

    def conclude(self, case, run):
        process, records = run["process"], run["records"]
        highest = case.bound
        if case.expected == CLIENT:
            status = wait_for_exit(process, highest + 5)
            seconds = time.monotonic() - run["began"]
            self.assertIsNotNone(status, "the launcher did not end")
            self.assertTrue(records.wait_for("done", 5), "no client ran")
            lines = records.hand_off_lines()
            self.assertEqual(lines[:3], ["/v:127.0.0.1:3389", "/u:fault-user", "/p:fault-pass-密码"])
            outcome = CLIENT
        else:
            notice = self.desktop.wait_for_notice(process.pid, timeout=highest + 5)
            seconds = time.monotonic() - run["began"]
            self.assertIsNotNone(notice, f"no notice within {highest + 5} s")
            self.assertEqual(notice.text, case.expected)
            self.assertEqual(notice.title, contract.TITLE)
            self.assertFalse(records.exists("argv"), "the client must not start")
            notice.press(notice.buttons[0])
            status = wait_for_exit(process, 10)
            outcome = notice.text
        out, err = process.communicate(timeout=10) if status is not None else (b"", b"")
        self.table.append((case.name, outcome.split("\n")[0], status, seconds))
        if case.client == RECORDING_CLIENT:
            # (FreeRDP itself writes to standard error, so this holds only with the recording client.)
            self.assertEqual(out + err, b"", "the launcher prints nothing")
        self.assertEqual(status, 0 if case.expected == CLIENT else 1)
        self.assertLessEqual(seconds, highest)
        if case.name == "redirect https to http":
            # The token never reached the plain-text address: the service still redeems it.
            self.assertEqual(self.service.redeem(run["token"])[0], 200)



if __name__ == "__main__":
    unittest.main()
