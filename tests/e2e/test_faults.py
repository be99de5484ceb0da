"""Faults of the redeem exchange against real servers on 127.0.0.1, through the built bundle with the
recording client as sdl-freerdp: each fault ends in its exact notice (read through the accessibility
bus) within its bound, or, where the road goes on, in a started client; none hangs. The slow faults
run while the quick ones are tried. The fault table (fault, outcome, status, seconds) is printed at
the end."""
import contextlib
import json
import os
import shutil
import sys
import tempfile
import time
import unittest

from devservice_process import DevService
from fault_servers import (Certificates, FaultServer, answering, closed_port, dripping, flooding,
                           redirecting, reset_mid_answer, silent, trusting)
from support.desktop import BUNDLE_DIR, TEST_PROGRAMS, Desktop, make_test_bundle, wait_until

RECORDING_CLIENT = os.path.join(TEST_PROGRAMS, "recording_client")
ADAPTER = os.path.join(BUNDLE_DIR, "sdl-freerdp")
UNREACHABLE = "连不上服务器，请检查网络后回网站重新点「连接」。"
BAD_CONTENT = "服务器返回的内容不正确，请联系客服。"
CONNECTION_FAILED = "连接失败，请回网站重新点「连接」。"
SERVICE_DOWN = "服务暂时不可用，请稍后再试。"
MARKUP = '<b>这个链接</b>已经<a href="https://example.com/">用过</a>了 &amp; <br>请重新点「连接」'
# The development service's answer to a GET of the redeem address.
GET_REFUSED = "请求内容不正确。"
NOT_REACHABLE = ("连不上远程电脑。\n\n可能是远程电脑正在开机或重启，或者这边网络不通。请等一两分钟，再回网站「我的电脑」重新点「连接」"
                 "；一直连不上请联系客服。\n\n连接时请先关掉代理、VPN 或加速器软件，我们的线路国内直连就通，开着反而更慢。")
CLIENT = "client started"
COMPUTER = {"host": "127.0.0.1", "port": 3389, "username": "fault-user", "password": "fault-pass-密码",
            "name": "故障测试"}
REDEEM = "/api/connect/redeem"


class Case:
    """A fault: the server to start (behaviour, certificate kind), the expected outcome and the bounds
    in seconds, from the launcher's start to the notice (or to the client's end)."""

    def __init__(self, name, behaviour, expected, bounds=(0, 8), certificate=None, trusted=False,
                 client=RECORDING_CLIENT):
        self.name, self.behaviour, self.expected, self.bounds = name, behaviour, expected, bounds
        self.certificate, self.trusted, self.client = certificate, trusted, client


class Faults(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="quenlark-faults-")
        os.makedirs(os.path.join(cls.scratch, "certificates"))
        cls.certificates = Certificates(os.path.join(cls.scratch, "certificates"))
        cls.desktop = Desktop(width=1280, height=800).__enter__()
        cls.service = DevService([COMPUTER]).__enter__()
        cls.table = []

    @classmethod
    def tearDownClass(cls):
        cls.service.__exit__(None, None, None)
        cls.desktop.__exit__(None, None, None)
        shutil.rmtree(cls.scratch, ignore_errors=True)
        width = max([len(row[0]) for row in cls.table] + [5])
        lines = [f"{'fault':<{width}}  {'status':>6}  {'seconds':>7}  outcome"]
        lines += [f"{fault:<{width}}  {status!s:>6}  {seconds:7.2f}  {outcome}"
                  for fault, outcome, status, seconds in cls.table]
        print("\nFault table\n" + "\n".join(lines), file=sys.stderr)

    def cases(self):
        api = self.service.api + REDEEM
        return [
            Case("connection refused", None, UNREACHABLE),
            Case("accept and silence", silent, UNREACHABLE, bounds=(14.5, 22)),
            Case("drip-feed, a byte a second", dripping(1.0), UNREACHABLE, bounds=(59.5, 68)),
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
                 answering(200, json_bytes({**COMPUTER, "port": closed_port()})), NOT_REACHABLE, client=ADAPTER),
        ]

    def test_every_fault_ends_in_its_outcome_within_its_bound(self):
        cases = self.cases()
        slow = [case for case in cases if case.bounds[0] > 0]
        with contextlib.ExitStack() as stack:
            # The slow faults only wait; they run while the quick ones are tried one by one.
            started = [(case, self.start(case, stack)) for case in slow]
            for case in cases:
                if case in slow:
                    continue
                with self.subTest(fault=case.name), contextlib.ExitStack() as own:
                    run = self.start(case, own)
                    if run is None:
                        self.skipTest("trusting the test CA needs a mount namespace, made as root")
                    self.conclude(case, run)
            for case, run in started:
                with self.subTest(fault=case.name):
                    self.conclude(case, run)

    # ---- One case ----------------------------------------------------------------------------

    def start(self, case, stack):
        """Starts the case's server and the launcher on a fresh link; None when it cannot run here."""
        if case.trusted and os.geteuid() != 0:
            return None
        if case.behaviour is None:
            base = f"http://127.0.0.1:{closed_port()}"
        else:
            certificate = getattr(self.certificates, case.certificate) if case.certificate else None
            server = stack.enter_context(FaultServer(case.behaviour, certificate))
            base = server.base
        folder = tempfile.mkdtemp(dir=self.scratch)
        records = os.path.join(folder, "records")
        os.makedirs(records)
        launcher = make_test_bundle(os.path.join(folder, "bundle"), client=case.client,
                                    info={"QuenlarkAPI": base, "QuenlarkWeb": "https://example.invalid/"})
        with open(os.path.join(os.path.dirname(launcher), "sdl-freerdp.config"), "w") as f:
            f.write(f"record={records}\nexit=0\n")
        minted = self.service.mint(0)
        command = [launcher, minted["link"]]
        if case.trusted:
            command = trusting(self.certificates.trust_folder, command)
        env = {"HOME": os.path.join(folder, "home"), "XDG_CONFIG_HOME": os.path.join(folder, "config")}
        began = time.monotonic()
        process = self.desktop.start(command, env=env)
        stack.callback(stop, process)
        return {"process": process, "began": began, "records": records, "token": minted["token"]}

    def conclude(self, case, run):
        process, records = run["process"], run["records"]
        lowest, highest = case.bounds
        if case.expected == CLIENT:
            status = wait_for_exit(process, highest + 5)
            seconds = time.monotonic() - run["began"]
            self.assertIsNotNone(status, "the launcher did not end")
            self.assertTrue(wait_until(lambda: os.path.exists(os.path.join(records, "done")), 5), "no client ran")
            with open(os.path.join(records, "args-from"), "rb") as f:
                lines = f.read().decode("utf-8").split("\n")
            self.assertEqual(lines[:3], ["/v:127.0.0.1:3389", "/u:fault-user", "/p:fault-pass-密码"])
            outcome = CLIENT
        else:
            notice = self.desktop.wait_for_notice(process.pid, timeout=highest + 5)
            seconds = time.monotonic() - run["began"]
            self.assertIsNotNone(notice, f"no notice within {highest + 5} s")
            self.assertEqual(notice.text, case.expected)
            self.assertEqual(notice.title, "远程电脑")
            self.assertFalse(os.path.exists(os.path.join(records, "argv")), "the client must not start")
            notice.press(notice.buttons[0])
            status = wait_for_exit(process, 10)
            outcome = notice.text
        out, err = process.communicate(timeout=10) if status is not None else (b"", b"")
        self.table.append((case.name, outcome.split("\n")[0], status, seconds))
        if case.client == RECORDING_CLIENT:
            # (FreeRDP itself writes to standard error, so this holds only with the recording client.)
            self.assertEqual(out + err, b"", "the launcher prints nothing")
        self.assertEqual(status, 0 if case.expected == CLIENT else 1)
        self.assertGreaterEqual(seconds, lowest)
        self.assertLessEqual(seconds, highest)
        if case.name == "redirect https to http":
            # The token never reached the plain-text address: the service still redeems it.
            self.assertEqual(self.service.redeem(run["token"])[0], 200)


def json_bytes(value):
    return json.dumps(value, ensure_ascii=False).encode("utf-8")


def wait_for_exit(process, timeout):
    try:
        return process.wait(timeout)
    except Exception:
        return None


def stop(process):
    if process.poll() is None:
        process.kill()
    process.communicate()


if __name__ == "__main__":
    unittest.main()
