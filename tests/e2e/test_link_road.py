"""The link road through the built bundle: a 「连接」 link of the development service becomes a
recording client started with the connection's arguments, and the password travels only through
the hand-off pipe."""
import os
import shutil
import tempfile
import unittest
import uuid

from devservice_process import DevService
from support.desktop import Desktop, make_test_bundle, wait_until
from support.secret_scan import files_containing
from support.recording_client import FIXED_OPTIONS, PROXIES, RECORDING_CLIENT, nul_separated, read_bytes

LINK_NOTICE = "连接链接不正确，请回网站重新点「连接」。"
USED_NOTICE = "这个连接链接已经用过了，请回网站重新点「连接」。"

class LinkRoad(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop(width=1280, height=800).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.desktop.__exit__(None, None, None)

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="quenlark-link-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.home = os.path.join(self.folder, "home")
        self.records = os.path.join(self.folder, "records")
        self.config = os.path.join(self.folder, "config")
        for folder in [self.home, self.records, self.config]:
            os.makedirs(folder)
        with open(os.path.join(self.config, "user-dirs.dirs"), "w", encoding="utf-8") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/下载"\n')
        self.downloads = os.path.join(self.home, "下载")
        # Unique, so a hit anywhere on the machine can only come from this test.
        self.password = "p,w " + uuid.uuid4().hex + " 密码"
        self.service = DevService([{"name": "办公室电脑", "host": "127.0.0.1", "port": 3390,
                                    "username": "demo", "password": self.password}]).__enter__()
        self.addCleanup(self.service.__exit__, None, None, None)
        self.launcher = make_test_bundle(os.path.join(self.folder, "bundle"), client=RECORDING_CLIENT,
                                         info={"QuenlarkAPI": self.service.api, "QuenlarkWeb": self.service.api + "/"})
        with open(os.path.join(os.path.dirname(self.launcher), "sdl-freerdp.config"), "w") as f:
            f.write(f"record={self.records}\nexit=0\n")

    def environment(self):
        env = {"HOME": self.home, "XDG_CONFIG_HOME": self.config,
               "XDG_DATA_HOME": os.path.join(self.folder, "data"),
               "XDG_CACHE_HOME": os.path.join(self.folder, "cache")}
        # Nothing listens there: a request sent through a proxy would fail.
        env.update({name: "http://127.0.0.1:9" for name in PROXIES})
        return env

    def record(self, name):
        return os.path.join(self.records, name)

    def finish(self, process, timeout=60):
        out, err = process.communicate(timeout=timeout)
        self.assertEqual(out + err, b"", "the launcher and its client print nothing")
        return process.returncode

    def test_link_starts_the_client_with_the_connection(self):
        link = self.service.mint(0)["link"]
        process = self.desktop.start([self.launcher, link], env=self.environment())
        self.assertEqual(self.finish(process), 0)
        self.assertTrue(wait_until(lambda: os.path.exists(self.record("done")), 10), "the client did not finish")

        self.assertFalse(os.path.exists(self.record("args-error")))
        lines = read_bytes(self.record("args-from")).decode("utf-8").split("\n")
        self.assertEqual(lines[-1], "", "every argument ends with a line feed")
        self.assertEqual(lines[:-1], ["/v:127.0.0.1:3390", "/u:demo", "/p:" + self.password,
                                      "/title:远程电脑 - 办公室电脑", "/size:1280x800", *FIXED_OPTIONS,
                                      "/drive:本机传文件," + os.path.join(self.downloads, "远程电脑传文件")])
        self.assertIn("POST /api/connect/redeem 200 computer 0", self.service.stdout)

        argv = nul_separated(self.record("argv"))
        self.assertEqual(len(argv), 2, argv)
        self.assertRegex(argv[1], r"^/args-from:fd:[0-9]+$")
        # The HTTP exchange's sockets, the display and accessibility connections all stay behind.
        with open(self.record("descriptors")) as f:
            descriptors = [int(line) for line in f.read().split()]
        self.assertEqual(descriptors, sorted({0, 1, 2, int(argv[1].rsplit(":", 1)[1])}))
        secret = self.password.encode("utf-8")
        for argument in argv:
            self.assertNotIn(self.password, argument)
        for entry in nul_separated(self.record("environment")):
            self.assertNotIn(self.password, entry)
        # The service's own configuration and the client's record of the pipe hold it by design.
        skipped = [self.service.folder, self.records]
        self.assertEqual(files_containing(secret, [self.folder, tempfile.gettempdir()], skipped), [])

        with open(self.record("hook-status")) as f:
            self.assertEqual(f.read().strip(), "0", "a normal end is silent")

    def test_link_used_before_shows_the_service_refusal(self):
        minted = self.service.mint(0)
        self.assertEqual(self.service.redeem(minted["token"])[0], 200)
        process = self.desktop.start([self.launcher, minted["link"]], env=self.environment())
        notice = self.desktop.wait_for_notice(process.pid, timeout=30)
        self.assertIsNotNone(notice, "no notice appeared")
        self.assertEqual(notice.title, "远程电脑")
        self.assertEqual(notice.text, USED_NOTICE)
        notice.press(notice.buttons[0])
        self.assertEqual(self.finish(process), 1)
        self.assertEqual(os.listdir(self.records), [])

    def test_malformed_link_sends_nothing(self):
        token = self.service.mint(0)["token"]
        process = self.desktop.start([self.launcher, "quenlark://CONNECT?t=" + token], env=self.environment())
        notice = self.desktop.wait_for_notice(process.pid, timeout=30)
        self.assertIsNotNone(notice, "no notice appeared")
        self.assertEqual(notice.text, LINK_NOTICE)
        notice.press(notice.buttons[0])
        self.assertEqual(self.finish(process), 1)
        self.assertNotIn("/api/connect/redeem", self.service.stdout)
        self.assertEqual(os.listdir(self.records), [])


if __name__ == "__main__":
    unittest.main()
