"""Every window of the built bundle fits the screen, read back through the accessibility bus as a screen
reader has it (each window's, label's and button's extents against the screen): the file question with
the longest host and account a file may name, and the notice of a failed redeem whose `error` string is
200 lines (by any of the line breaks), 3 MB or just under the 16 MiB body cap. The service's text is cut to its
bound and the notice comes at once, with no bidirectional control left in it; the time from start to notice is
printed."""
import os
import sys
import tempfile
import time
import unittest

from peers import contract
from peers.bundle import make_test_bundle
from peers.desktop import Desktop
from peers.fault_servers import FaultServer, answering, json_bytes
from peers.processes import stop, wait_for_exit
from peers.window_stage import recorded_bundle, write_file

WIDTH, HEIGHT = 1512, 982
# 150 characters of host, and a user name and a domain at the longest a file may give.
HOST = ".".join(["h" * 49] * 3) + "x"
USER, DOMAIN = "u" * 199, "d" * 199
TOKEN = "fits0123456789abcdefABCDEF"
# The body cap is 16 MiB; the object around the string takes a few bytes of it.
NEAR_CAP = (16 << 20) - 64


def inside(box, area):
    x, y, w, h = box
    ax, ay, aw, ah = area
    return x >= ax and y >= ay and x + w <= ax + aw and y + h <= ay + ah


class WindowsFitTheScreen(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = cls.enterClassContext(Desktop(width=WIDTH, height=HEIGHT))
        cls.folder = cls.enterClassContext(tempfile.TemporaryDirectory(prefix="quenlark-fits-"))
        cls.times = []

    @classmethod
    def tearDownClass(cls):
        lines = [f"{name:<40} {seconds:6.2f} s" for name, seconds in cls.times]
        print("\nStart to notice\n" + "\n".join(lines), file=sys.stderr)
        super().tearDownClass()

    def assert_fits(self, notice):
        screen = [0, 0, WIDTH, HEIGHT]
        self.assertIsNotNone(notice.extents, "the bus gives no place for the window")
        self.assertTrue(inside(notice.extents, screen), f"window {notice.extents} leaves the screen")
        self.assertTrue(notice.buttons)
        for name, box in notice.button_extents.items():
            self.assertTrue(box is not None and box[2] > 0 and box[3] > 0, f"button {name} is not drawn")
            self.assertTrue(inside(box, notice.extents), f"button {name} {box} is outside its window")
        for box in notice.label_extents:
            self.assertTrue(box is not None and inside(box, screen), f"label {box} leaves the screen")

    def test_file_question_with_the_longest_host_and_account(self):
        folder = tempfile.mkdtemp(dir=self.folder)
        launcher, records = recorded_bundle(folder)
        opened = write_file(os.path.join(folder, "long.rdp"),
                            f"full address:s:{HOST}:3389\r\nusername:s:{USER}\r\ndomain:s:{DOMAIN}\r\n")
        process = self.desktop.start([launcher, opened], env={"HOME": folder})
        self.addCleanup(stop, process)
        question = self.desktop.wait_for_notice(process.pid, timeout=20)
        self.assertIsNotNone(question, "no question appeared")
        self.assert_fits(question)
        # The whole account is there to read, not cut.
        self.assertIn(f"{HOST}:3389", question.text)
        self.assertIn(f"{DOMAIN}\\{USER}", question.text)
        self.assertEqual(question.buttons, ["连接", "取消"])
        self.assertTrue(question.press("取消"))
        self.assertEqual(wait_for_exit(process, 10), 0)
        self.assertFalse(records.exists("argv"))

    def test_service_errors_of_any_length(self):
        def two_hundred_lines(separator):
            return separator.join(f"服务出错了，第 {i} 行" for i in range(200))

        def first_twenty(separator):
            return separator.join(two_hundred_lines(separator).split(separator)[:20]) + "…"

        cases = [
            ("200 lines", two_hundred_lines("\n"), first_twenty("\n")),
            # Each of these starts a line in the window as a line feed does.
            ("200 lines broken by carriage returns", two_hundred_lines("\r"), first_twenty("\r")),
            ("200 lines broken by line separators", two_hundred_lines("\u2028"), first_twenty("\u2028")),
            ("200 lines broken by paragraph separators", two_hundred_lines("\u2029"), first_twenty("\u2029")),
            # A right-to-left override would show the name reversed, as "exe.png".
            ("bidirectional controls", "请打开 \u202egnp.exe\u202c 和 \u2067x\u2069\u200f",
             "请打开 \ufffdgnp.exe\ufffd 和 \ufffdx\ufffd\ufffd"),
            ("3 MB in one word", "x" * 3_000_000, "x" * 500 + "…"),
            ("just under the 16 MiB cap", "错" * (NEAR_CAP // 3), "错" * 500 + "…"),
        ]
        for index, (name, error, shown) in enumerate(cases):
            with self.subTest(error=name), FaultServer(answering(403, json_bytes({"error": error}))) as server:
                folder = tempfile.mkdtemp(dir=self.folder)
                launcher = make_test_bundle(os.path.join(folder, "bundle"), info={"QuenlarkAPI": server.base})
                began = time.monotonic()
                # A link of its own each: a launcher leaves one that another took in the last minute.
                process = self.desktop.start([launcher, f"quenlark://connect?t={TOKEN}{index}"], env={"HOME": folder})
                self.addCleanup(stop, process)
                # Today's hang lasted minutes; the bound only tells a hang from a notice.
                notice = self.desktop.wait_for_notice(process.pid, timeout=20)
                self.times.append((name, time.monotonic() - began))
                self.assertIsNotNone(notice, "no notice appeared")
                self.assertEqual(notice.text, shown)
                self.assertEqual(notice.buttons, [contract.OK_BUTTON])
                self.assert_fits(notice)
                self.assertTrue(notice.press(contract.OK_BUTTON))
                self.assertEqual(wait_for_exit(process, 10), 1)


if __name__ == "__main__":
    unittest.main()
