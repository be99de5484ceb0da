"""The account an RDP file's question names is the one every real client logs in with: through the built
bundle, its adapter and each FreeRDP client, against two freerdp-shadow-cli servers on loopback whose SAM
files hold alice in one domain each. FreeRDP 2.11 takes a domain only from the user name and FreeRDP 3
prefers a domain line, so a copy holding both would log the two in as different accounts."""
import os
import secrets
import subprocess
import tempfile
import unittest

from peers.bundle import make_test_bundle
from peers.clients import SESSION_CLIENTS, client_path
from peers.desktop import Desktop
from peers.display import XDisplay
from peers.paths import BUILD
from peers.processes import stop, wait_until
from peers.rdp_server import (SHADOW_2, SHADOW_3, ShadowServer, freerdp2_skip_reason, needs_freerdp2,
                              require_session_programs)
from peers.recording import read_bytes
from peers.user import UserFolders

DOMAINS = ("SHOWN", "HIDDEN")

# The file's account lines, the name typed into the question (none: it asks for none), what the question
# shows, what the copy holds and the domain that holds that account.
ACCOUNTS = [
    ("a domain in the name beside a domain line", "username:s:SHOWN\\alice\ndomain:s:HIDDEN\n", None,
     "，用户名 SHOWN\\alice", "SHOWN\\alice", "SHOWN"),
    ("a domain line beside a plain name", "username:s:alice\ndomain:s:HIDDEN\n", None, "，用户名 HIDDEN\\alice",
     "HIDDEN\\alice", "HIDDEN"),
    ("a domain line and a typed name", "domain:s:HIDDEN\n", "alice", "，域 HIDDEN", "HIDDEN\\alice", "HIDDEN"),
]


class FileAccounts(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        require_session_programs()
        cls.desktop = cls.enterClassContext(Desktop(width=1280, height=800))
        server_display = cls.enterClassContext(XDisplay(1024, 768))
        cls.password = "pw " + secrets.token_hex(8)
        cls.servers = {(program, domain): cls.enterClassContext(
            ShadowServer(server_display.display, "alice", cls.password, program=program, domain=domain))
            for program in (SHADOW_2, SHADOW_3) for domain in DOMAINS
            if not (freerdp2_skip_reason() and needs_freerdp2([program]))}

    def setUp(self):
        self.folder = self.enterContext(tempfile.TemporaryDirectory(prefix="quenlark-accounts-"))

    def open_file(self, client, server, lines, typed):
        """Opens a file naming server with the account lines and the password; types the user name when one is
        given, presses 「连接」 on its question and gives the launcher's process, the question and the user's
        folders."""
        case = tempfile.mkdtemp(dir=self.folder)
        user = UserFolders(case)
        launcher = make_test_bundle(os.path.join(case, "bundle"), client=BUILD.adapter)
        opened = os.path.join(user.home, "account.rdp")
        with open(opened, "w") as file:
            file.write(f"full address:s:127.0.0.1:{server.port}\n{lines}password:s:{self.password}\n")
        output = open(os.path.join(case, "output"), "wb")
        self.addCleanup(output.close)
        environment = dict(self.desktop.env, **user.environment(dead_proxies=False),
                           PATH=client_path(os.path.join(case, "bin"), [client]))
        process = subprocess.Popen([launcher, opened], env=environment, stdin=subprocess.DEVNULL, stdout=output,
                                   stderr=subprocess.STDOUT, start_new_session=True)
        self.addCleanup(stop, process)
        question = self.desktop.wait_for_notice(process.pid, timeout=20)
        self.assertIsNotNone(question, "no question appeared")
        self.assertEqual(question.fields, [] if typed is None else ["用户名"])
        if typed is not None:
            question.type("用户名", typed)
            self.assertTrue(wait_until(lambda: self.desktop.wait_for_notice(process.pid, 5).disabled == [], 10))
        question.press("连接")
        return process, question, user

    def outcome(self, process, question, server, logins):
        """"logged in" once the server activated one more session; "refused" once the launcher (the exit
        hook by then, under the same process id) shows a notice other than the question, or ends."""
        def seen():
            if server.log().count("is activated") > logins:
                return "logged in"
            if process.poll() is not None:
                return "refused"
            notice = self.desktop.wait_for_notice(process.pid, timeout=1)
            return "refused" if notice is not None and notice.text != question.text else None
        return wait_until(seen, 60, 0.2)

    def test_the_question_names_the_account_every_client_logs_in_with(self):
        for client, program in SESSION_CLIENTS:
            if freerdp2_skip_reason() and needs_freerdp2([client, program]):
                with self.subTest(client=client):
                    self.skipTest(freerdp2_skip_reason())
                continue
            for name, lines, typed, shown, account, domain in ACCOUNTS:
                for target in DOMAINS:
                    with self.subTest(client=client, file=name, server=target):
                        server = self.servers[(program, target)]
                        logins = server.log().count("is activated")
                        process, question, user = self.open_file(client, server, lines, typed)
                        self.assertTrue(question.text.startswith(
                            f"这个文件要连接远程电脑 127.0.0.1:{server.port}{shown}。"), question.text)
                        self.assertEqual(self.outcome(process, question, server, logins),
                                         "logged in" if target == domain else "refused",
                                         f"{account} against the server that holds {target}\\alice")
                        # The copy names the account as one user name, no domain line beside it.
                        self.assertEqual(read_bytes(os.path.join(user.support, "last.rdp")),
                                         f"full address:s:127.0.0.1\nserver port:i:{server.port}\n"
                                         f"username:s:{account}\n".encode())
                        stop(process)

if __name__ == "__main__":
    unittest.main()
