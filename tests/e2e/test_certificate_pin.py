"""The remote computer's identity, on every FreeRDP client the adapter may choose: the development service
vouches for the certificate of the computer it names (certSha256), the built bundle pins it, and the real
client (xfreerdp 2.11 against freerdp-shadow-cli, xfreerdp3 and sdl-freerdp3 against freerdp-shadow-cli3)
meets the computer, another RDP server in its place, or an impostor that records what a client hands it,
all on loopback. The launcher's exit report is read through the accessibility bus.

As root the whole module runs in a network namespace of its own with only loopback."""
import os
import secrets
import subprocess
import sys
import tempfile
import time
import unittest

from peers import contract, namespace
from peers.bundle import make_test_bundle
from peers.clients import FREERDP_2, FREERDP_3_SDL, SESSION_CLIENTS, client_path, for_each
from peers.devservice import DevService
from peers.display import windows_named
from peers.paths import BUILD
from peers.processes import command_line, stop
from peers.rdp_impostor import RdpImpostor
from peers.rdp_server import ShadowServer, fingerprint, make_certificate
from peers.session_stage import SessionStage

USER = "demo"
# The client whose certificate store a client's own earlier session filled: FreeRDP 3's SDL client shares
# its library, and so its store, with xfreerdp3.
STORE_FILLER = {FREERDP_2: "xfreerdp", "xfreerdp3": "xfreerdp3", FREERDP_3_SDL: "xfreerdp3"}


def bare_upper(fingerprint_text):
    """The other way a service may write a fingerprint: 64 hex digits, upper case."""
    return fingerprint_text.replace(":", "").upper()


class PinnedSession:
    """One launcher run on the test's desktop for one client, against a computer at port whose certificate
    the service vouches for with cert_sha256 (None: no such member)."""

    def __init__(self, test, client, port, password, cert_sha256):
        self.test = test
        self.client = client
        self.folder = test.enterContext(tempfile.TemporaryDirectory(prefix="quenlark-pin-"))
        self.mark = secrets.token_hex(6)
        computer = {"name": f"测试机 {self.mark}", "host": "127.0.0.1", "port": port, "username": USER,
                    "password": password}
        if cert_sha256 is not None:
            computer["certSha256"] = cert_sha256
        self.service = test.enterContext(DevService([computer]))
        self.launcher = make_test_bundle(os.path.join(self.folder, "bundle"), client=BUILD.adapter,
                                         info={"QuenlarkAPI": self.service.api,
                                               "QuenlarkWeb": self.service.api + "/"})
        self.home = os.path.join(self.folder, "home")
        os.makedirs(self.home)
        # The launcher's folder, which it makes the client's XDG_CONFIG_HOME.
        self.client_configuration = os.path.join(self.home, ".local", "share", "quenlark")
        self.environment = dict(test.desktop.env, HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.folder, "config"),
                                PATH=client_path(os.path.join(self.folder, "clients"), [client]))
        self.process = None

    def store_certificate_of(self, port, password):
        """Fills the client's store in the launcher's folder as an earlier session of the client's own would
        have: it trusts the certificate at port on first use and keeps it."""
        program = STORE_FILLER[self.client]
        run = subprocess.run([program, f"/v:127.0.0.1:{port}", f"/u:{USER}", f"/p:{password}", "/sec:nla",
                              "/cert:tofu", "+auth-only", "/log-level:ERROR"],
                             env=dict(self.environment, XDG_CONFIG_HOME=self.client_configuration,
                                      PATH=os.environ["PATH"]),
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             timeout=60)
        entries = self.stored_entries(port)
        self.test.assertTrue(entries, f"{program} stored nothing (status {run.returncode})")
        return entries

    def stored_entries(self, port):
        """What the client's certificate stores in the launcher's folder hold for 127.0.0.1:port: 2.11's lines
        of known_hosts2, 3.x's certificate file (and anything at all in the older certs/ folder)."""
        folder = os.path.join(self.client_configuration, "freerdp")
        entries = []
        try:
            with open(os.path.join(folder, "known_hosts2")) as file:
                entries += [line for line in file if line.startswith(f"127.0.0.1 {port} ")]
        except FileNotFoundError:
            pass
        entries += [path for path in [os.path.join(folder, "server", f"127.0.0.1_{port}.pem")] if os.path.exists(path)]
        for root, _, files in os.walk(os.path.join(folder, "certs")):
            entries += [os.path.join(root, file) for file in files]
        return entries

    def start(self):
        self.output = open(os.path.join(self.folder, "output"), "w+b")
        self.test.addCleanup(self.output.close)
        self.started = time.monotonic()
        self.process = subprocess.Popen([self.launcher, self.service.mint(0)["link"]], env=self.environment,
                                        stdin=subprocess.DEVNULL, stdout=self.output, stderr=subprocess.STDOUT,
                                        start_new_session=True)
        self.test.addCleanup(stop, self.process)
        return self

    def client_output(self):
        self.output.seek(0)
        return self.output.read().decode("utf-8", "replace")

    def wait_for_session(self, server):
        windows = []
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and not (windows and "is activated" in server.log()):
            self.test.assertIsNone(self.process.poll(), self.client_output())
            windows = windows_named(self.test.desktop.display, f" {self.mark}$")
            time.sleep(0.2)
        self.test.assertTrue(windows, f"no session: {self.client_output()}\n{server.log()}")
        self.test.assertIn("Client from 127.0.0.1 is activated", server.log())

    def read_end(self, timeout=60):
        """(the exit hook's code, the notice text, seconds from the launcher's start to the notice)."""
        notice = self.test.desktop.wait_for_notice(self.process.pid, timeout=timeout)
        self.test.assertIsNotNone(notice, f"no notice appeared: {self.client_output()}")
        seconds = time.monotonic() - self.started
        self.test.assertEqual(notice.title, contract.TITLE)
        # The report runs in the launcher's process, as the adapter's exit hook.
        arguments = command_line(self.process.pid)
        code = int(arguments[2]) if len(arguments) == 3 and arguments[1] == "--exited" else None
        notice.press(notice.buttons[0])
        # The sanitized build on a busy machine once took more than 15 s to end after the answer.
        self.test.assertEqual(self.process.wait(30), 1)
        return code, notice.text, seconds

    def note(self, case, code, text, seconds, impostor="-"):
        """One row of what was seen, for the log of the run."""
        names = {contract.IDENTITY_UNCONFIRMED: "identity", contract.NOT_REACHABLE: "not reachable"}
        print(f"\n  observed: {self.client} | {case} | code {code} | notice {names.get(text, text[:12])} | "
              f"{seconds:.1f} s | impostor received: {impostor}", file=sys.stderr, flush=True)


class CertificatePinTest(SessionStage):
    def server(self, program, password, **options):
        return self.enterContext(ShadowServer(self.server_display.display, USER, password, program=program,
                                              **options))

    def other_fingerprint(self):
        """The fingerprint of a certificate no server here presents."""
        folder = self.enterContext(tempfile.TemporaryDirectory(prefix="quenlark-other-"))
        return fingerprint(make_certificate(folder)[0])

    def test_the_vouched_for_certificate_lets_the_session_come_up(self):
        def case(client, server_program, form):
            password = "pw " + secrets.token_hex(6)
            server = self.server(server_program, password)
            pins = {"one, bare upper case": bare_upper(server.fingerprint),
                    "two, the second right": [self.other_fingerprint(), server.fingerprint]}[form]
            session = PinnedSession(self, client, server.port, password, pins).start()
            session.wait_for_session(server)
            if client == FREERDP_2:
                # 2.11 takes its options on its command line: the pin is there, in the one form it reads.
                client_pid = int(open(f"/proc/{session.process.pid}/task/{session.process.pid}/children")
                                 .read().split()[0])
                pinned = [fingerprint_text if ":" in fingerprint_text else server.fingerprint
                          for fingerprint_text in ([pins] if isinstance(pins, str) else pins)]
                self.assertIn(contract.certificate_pin(pinned), command_line(client_pid))
            session.note(form, "-", "session up", time.monotonic() - session.started)

        for_each(self, case, [(client, server, form) for client, server in SESSION_CLIENTS
                              for form in ("one, bare upper case", "two, the second right")])

    def test_another_server_at_the_computers_address_gets_the_identity_notice(self):
        def case(client, server_program):
            password = "pw " + secrets.token_hex(6)
            computer = self.server(server_program, password)
            pinned, port = computer.fingerprint, computer.port
            computer.kill()
            # Another server in its place, with a certificate of its own and the same account: only the
            # certificate can tell them apart.
            other = self.server(server_program, password, port=port)
            self.assertNotEqual(other.fingerprint, pinned)
            session = PinnedSession(self, client, port, password, pinned).start()
            code, text, seconds = session.read_end()
            self.assertEqual(text, contract.IDENTITY_UNCONFIRMED)
            self.assertEqual(code, contract.CERTIFICATE_REFUSED_CODE)
            self.assertNotIn("is activated", other.log())
            session.note("another server, first one pinned", code, text, seconds)

        for_each(self, case, SESSION_CLIENTS)

    def test_another_server_met_on_a_reconnect_gets_the_identity_notice(self):
        def case(client, server_program):
            password = "pw " + secrets.token_hex(6)
            computer = self.server(server_program, password)
            session = PinnedSession(self, client, computer.port, password, computer.fingerprint).start()
            session.wait_for_session(computer)
            computer.kill()
            # The client reconnects by itself, and meets another server in the computer's place.
            other = self.server(server_program, password, port=computer.port)
            code, text, seconds = session.read_end(90)
            self.assertEqual(text, contract.IDENTITY_UNCONFIRMED)
            self.assertEqual(code, contract.CERTIFICATE_REFUSED_CODE)
            self.assertNotIn("is activated", other.log())
            session.note("another server on a reconnect", code, text, seconds)

        for_each(self, case, SESSION_CLIENTS)

    def test_an_impostor_receives_only_the_connection_cookie(self):
        def case(client, server_program, pinned):
            impostor = self.enterContext(RdpImpostor())
            password = "pw " + secrets.token_hex(6)
            session = PinnedSession(self, client, impostor.port, password,
                                    self.other_fingerprint() if pinned else None).start()
            code, text, seconds = session.read_end()
            received = impostor.snapshot()
            self.assertTrue(received)
            for connection in received:
                # The connection request names the account (the cookie) before any TLS: that much any
                # listener at the address gets.
                self.assertIn(f"Cookie: mstshash={USER}\r\n".encode(), connection.before_tls)
                self.assertNotIn(password.encode(), connection.before_tls + connection.in_tls)
            ntlm = sum(connection.ntlm_messages() for connection in received)
            if pinned:
                self.assertEqual(text, contract.IDENTITY_UNCONFIRMED)
                self.assertEqual(code, contract.CERTIFICATE_REFUSED_CODE)
                self.assertEqual([connection.in_tls for connection in received], [b""] * len(received))
                self.assertEqual(ntlm, 0)
            else:
                # Without a pin the client trusts the impostor and starts NTLM with it: what the pin prevents.
                self.assertGreaterEqual(ntlm, 1)
                self.assertNotEqual(text, contract.IDENTITY_UNCONFIRMED)
            session.note("impostor, " + ("pinned" if pinned else "no certSha256"), code, text, seconds,
                         f"{len(received)} connection(s), cookie, {ntlm} NTLM message(s), "
                         f"{sum(len(connection.in_tls) for connection in received)} bytes in TLS")

        for_each(self, case, [(client, server, pinned) for client, server in SESSION_CLIENTS
                              for pinned in (True, False)])

    def test_a_stored_certificate_of_an_earlier_session_does_not_outrank_the_pin(self):
        def case(client, server_program):
            password = "pw " + secrets.token_hex(6)
            other = self.server(server_program, password)
            session = PinnedSession(self, client, other.port, password, self.other_fingerprint())
            # The client trusted the server at this address once; the certificate vouched for is another.
            session.store_certificate_of(other.port, password)
            earlier = len(other.log())
            session.start()
            code, text, seconds = session.read_end()
            self.assertEqual(text, contract.IDENTITY_UNCONFIRMED)
            self.assertEqual(code, contract.CERTIFICATE_REFUSED_CODE)
            self.assertNotIn("is activated", other.log()[earlier:])
            self.assertEqual(session.stored_entries(other.port), [])
            session.note("stale store entry, pin of another", code, text, seconds)

        for_each(self, case, SESSION_CLIENTS)


load_tests = namespace.load_tests_running(CertificatePinTest, __file__, timeout=500)


if __name__ == "__main__":
    unittest.main()
