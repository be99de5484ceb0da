"""The link road through the built bundle: a 「连接」 link of the development service becomes a
recording client started with the connection's arguments, and the password travels only through
the hand-off pipe."""
import os
import tempfile
import time
import unittest
import uuid

from peers import contract
from peers.bundle import make_test_bundle
from peers.desktop import Desktop
from peers.devservice import DevService
from peers.recording import RECORDING_CLIENT, Records, configure_recording
from peers.secret_scan import files_containing
from peers.user import UserFolders

USED_NOTICE = "这个连接链接已经用过了，请回网站重新点「连接」。"


class LinkRoad(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = cls.enterClassContext(Desktop(width=1280, height=800))

    def setUp(self):
        self.folder = self.enterContext(tempfile.TemporaryDirectory(prefix="quenlark-link-"))
        self.user = UserFolders(self.folder)
        self.records = Records(os.path.join(self.folder, "records"))
        # Unique, so a hit anywhere on the machine can only come from this test.
        self.password = "p,w " + uuid.uuid4().hex + " 密码"
        self.service = self.enterContext(DevService([{"name": "办公室电脑", "host": "127.0.0.1", "port": 3390,
                                                      "username": "demo", "password": self.password}]))
        self.launcher = make_test_bundle(os.path.join(self.folder, "bundle"), client=RECORDING_CLIENT,
                                         info={"QuenlarkAPI": self.service.api, "QuenlarkWeb": self.service.api + "/"})
        configure_recording(self.launcher, self.records.folder)

    def finish(self, process, timeout=60):
        out, err = process.communicate(timeout=timeout)
        self.assertEqual(out + err, b"", "the launcher and its client print nothing")
        return process.returncode

    def refused(self, link, text):
        """Opens link, expects the notice text and an end without a client."""
        process = self.desktop.start([self.launcher, link], env=self.user.environment())
        notice = self.desktop.wait_for_notice(process.pid, timeout=30)
        self.assertIsNotNone(notice, "no notice appeared")
        self.assertEqual(notice.title, contract.TITLE)
        self.assertEqual(notice.text, text)
        notice.press(notice.buttons[0])
        self.assertEqual(self.finish(process), 1)
        self.assertEqual(self.records.names(), [])

    def test_link_starts_the_client_with_the_connection(self):
        link = self.service.mint(0)["link"]
        started = time.time()
        process = self.desktop.start([self.launcher, link], env=self.user.environment(temporary=True))
        self.assertEqual(self.finish(process), 0)
        self.assertTrue(self.records.wait_for("done", 10), "the client did not finish")

        self.assertFalse(self.records.exists("args-error"))
        lines = self.records.hand_off_lines()
        self.assertEqual(lines[-1], "", "every argument ends with a line feed")
        self.assertEqual(lines[:-1], ["/v:127.0.0.1:3390", "/u:demo", "/p:" + self.password,
                                      "/title:远程电脑 - 办公室电脑", "/size:1280x800", *contract.FIXED_OPTIONS,
                                      "/drive:本机传文件," + self.user.transfer])
        self.assertIn("POST /api/connect/redeem 200 computer 0", self.service.stdout)

        argv = self.records.argv()
        self.assertEqual(len(argv), 2, argv)
        self.assertRegex(argv[1], r"^/args-from:fd:[0-9]+$")
        # The HTTP exchange's sockets, the display and accessibility connections all stay behind.
        self.assertEqual(self.records.descriptors(), sorted({0, 1, 2, int(argv[1].rsplit(":", 1)[1])}))
        for argument in argv:
            self.assertNotIn(self.password, argument)
        for entry in self.records.environment_entries():
            self.assertNotIn(self.password, entry)
        # The service's own configuration and the client's record of the pipe hold it by design. The launcher's
        # TMPDIR is in the test's folder; of the machine's temporary folder only what this run wrote is read.
        skipped = [self.service.folder, self.records.folder]
        self.assertEqual(files_containing(self.password.encode("utf-8"), [self.folder], skipped), [])
        self.assertEqual(files_containing(self.password.encode("utf-8"), [tempfile.gettempdir()], skipped,
                                          since=started - 1), [])
        self.assertEqual(self.records.hook_status(), "0", "a normal end is silent")

    def test_link_used_before_shows_the_service_refusal(self):
        minted = self.service.mint(0)
        self.assertEqual(self.service.redeem(minted["token"])[0], 200)
        self.refused(minted["link"], USED_NOTICE)

    def test_malformed_link_sends_nothing(self):
        token = self.service.mint(0)["token"]
        self.refused("quenlark://CONNECT?t=" + token, contract.LINK_INVALID)
        self.assertNotIn("/api/connect/redeem", self.service.stdout)


if __name__ == "__main__":
    unittest.main()
