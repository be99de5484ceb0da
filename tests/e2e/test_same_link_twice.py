"""The same link opened twice, as a browser that starts the handler twice opens it, through the built bundle
with a recording client: one redeem, one session, and neither launcher shows a notice."""
import os
import tempfile
import time
import unittest

from peers.bundle import make_test_bundle
from peers.desktop import Desktop
from peers.devservice import DevService
from peers.recording import RECORDING_CLIENT, Records, configure_recording
from peers.user import UserFolders, runtime_folder


class SameLinkTwice(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = cls.enterClassContext(Desktop(width=1280, height=800))

    def test_the_same_link_opened_twice_gives_one_session_and_no_notice(self):
        # The gaps a browser that starts the handler twice leaves between the two.
        for gap in (0.0, 0.05, 0.3):
            with self.subTest(gap=gap):
                folder = self.enterContext(tempfile.TemporaryDirectory(prefix="quenlark-twice-"))
                user = UserFolders(folder)
                records = Records(os.path.join(folder, "records"))
                service = self.enterContext(DevService([{"name": "办公室电脑", "host": "127.0.0.1", "port": 3390,
                                                         "username": "demo", "password": "pw"}]))
                launcher = make_test_bundle(os.path.join(folder, "bundle"), client=RECORDING_CLIENT,
                                            info={"QuenlarkAPI": service.api, "QuenlarkWeb": service.api + "/"})
                configure_recording(launcher, records.folder)
                environment = user.environment(XDG_RUNTIME_DIR=runtime_folder(folder))
                link = service.mint(0)["link"]

                first = self.desktop.start([launcher, link], env=environment)
                time.sleep(gap)
                second = self.desktop.start([launcher, link], env=environment)
                # A notice would hold its launcher until answered: both end by themselves, silently.
                for process in (first, second):
                    out, err = process.communicate(timeout=30)
                    self.assertEqual((process.returncode, out + err), (0, b""))
                self.assertEqual(service.stdout.count("POST /api/connect/redeem"), 1, service.stdout)
                self.assertIn("POST /api/connect/redeem 200", service.stdout)
                self.assertTrue(records.wait_for("done", 10), "the client did not finish")
                self.assertEqual(records.hook_status(), "0")


if __name__ == "__main__":
    unittest.main()
