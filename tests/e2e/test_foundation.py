"""The built bundle as a process: run modes, the exit report's notices and the website fallback."""
import os
import stat
import subprocess
import tempfile
import time
import unittest

from peers import contract
from peers.bundle import make_test_bundle
from peers.desktop import Desktop
from peers.processes import wait_until


def read_text(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def finish(process, timeout=15):
    out, err = process.communicate(timeout=timeout)
    return process.returncode, out, err


class SilentExitReport(unittest.TestCase):
    """Normal ends leave at once and touch no display, even when there is none."""

    def setUp(self):
        self.folder = self.enterContext(tempfile.TemporaryDirectory(prefix="quenlark-foundation-"))
        self.launcher = make_test_bundle(self.folder)
        self.env = {"PATH": os.environ["PATH"], "HOME": self.folder}

    def test_silent_codes_without_any_display(self):
        for code in ["0", "2", "11", "145", "letters", ""]:
            with self.subTest(code=code):
                # How fast they leave is bench/exit_statuses.py's to measure, not an assertion's.
                result = subprocess.run([self.launcher, "--exited", code], env=self.env, capture_output=True,
                                        timeout=10)
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stdout + result.stderr, b"")

    def test_notice_code_without_display_ends_with_status_one(self):
        result = subprocess.run([self.launcher, "--exited", "135"], env=self.env, capture_output=True, timeout=10)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout + result.stderr, b"")


class NoticesOnADesktop(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = cls.enterClassContext(Desktop())
        cls.folder = cls.enterClassContext(tempfile.TemporaryDirectory(prefix="quenlark-foundation-"))

    def launcher(self, info=None):
        return make_test_bundle(tempfile.mkdtemp(dir=self.folder), info=info)

    def read_and_dismiss(self, process):
        notice = self.desktop.wait_for_notice(process.pid, timeout=20)
        self.assertIsNotNone(notice, "no notice appeared")
        self.assertEqual(process.poll(), None, "the launcher must wait for the notice to be dismissed")
        window = self.desktop.window_of(process.pid)
        self.assertIsNotNone(window, "the notice has no X window")
        notice.icons = (self.desktop.window_icon_sizes(window), self.desktop.standard_icon(window))
        notice.press(notice.buttons[0])
        status, out, err = finish(process)
        self.assertEqual(out + err, b"")
        return notice, status

    def test_exit_report_notices(self):
        now = time.time()
        # The machine's own suspended time: what a start 120 s of sleep ago would have written is less.
        suspended = time.clock_gettime(time.CLOCK_BOOTTIME) - time.clock_gettime(time.CLOCK_MONOTONIC)
        cases = [
            ("135", None, None, contract.ACCOUNT_LOCKED),
            ("141", f"{now - 40:.0f}", None, contract.CONNECTION_BROKE),
            ("141", f"{now:.0f}", None, contract.NOT_REACHABLE),
            ("-3", None, None, contract.unexpected_end("-3")),
            ("131", f"{now - 400:.0f}", f"{suspended - 120:.3f}", contract.MACHINE_SLEPT),
            ("131", f"{now - 400:.0f}", f"{suspended:.3f}", contract.CONNECTION_BROKE),
        ]
        launcher = self.launcher()
        for code, start, start_suspended, text in cases:
            with self.subTest(code=code, start=start, start_suspended=start_suspended):
                process = self.desktop.start([launcher, "--exited", code],
                                             env={"QUENLARK_START": start, "QUENLARK_START_SUSPENDED": start_suspended})
                notice, status = self.read_and_dismiss(process)
                self.assertEqual(notice.title, contract.TITLE)
                self.assertEqual(notice.text, text)
                # The title stays in the title bar; the notice's first sentence is its heading.
                self.assertEqual(notice.heading, text.split("\n\n")[0])
                # One button, labelled by the platform in the user's language.
                self.assertEqual(notice.buttons, [contract.OK_BUTTON])
                # The launcher's own icon for the window, at every size it is drawn, and a warning sign.
                self.assertEqual(notice.icons, (contract.ICON_SIZES, "warning"))
                self.assertEqual(status, 1)

    def test_plain_start_without_website_tells_where_the_links_are(self):
        for info in [{"QuenlarkWeb": None}, {"QuenlarkWeb": "ftp://files.example.com/"}, {"QuenlarkWeb": 7}]:
            with self.subTest(info=info):
                process = self.desktop.start([self.launcher(info=info)])
                notice, status = self.read_and_dismiss(process)
                self.assertEqual(notice.text, contract.PLAIN_START)
                self.assertEqual(notice.icons, (contract.ICON_SIZES, "warning"))
                self.assertEqual(status, 1)

    def test_plain_start_opens_the_website_after_one_second(self):
        # A stand-in for the desktop's URL opener records what it is asked to open.
        tools = tempfile.mkdtemp(dir=self.folder)
        record = os.path.join(tools, "opened")
        opener = os.path.join(tools, "xdg-open")
        with open(opener, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$@" >> "{record}"\n')
        os.chmod(opener, stat.S_IRWXU)
        address = "https://www.example.com/我的电脑?from=launcher"
        launcher = self.launcher(info={"QuenlarkWeb": address})
        for arguments in [[], ["--exited"], ["--exited", "5", "x"], ["relative-name"]]:
            with self.subTest(arguments=arguments):
                if os.path.exists(record):
                    os.remove(record)
                started = time.monotonic()
                process = self.desktop.start([launcher, *arguments], env={"PATH": tools + ":" + os.environ["PATH"]})
                status, out, err = finish(process)
                elapsed = time.monotonic() - started
                self.assertEqual(status, 0)
                self.assertEqual(out + err, b"")
                # Not sooner: an open request may still come in that second. How much later it opens is
                # measured by bench/run_benchmarks.py plain-start, not bounded here.
                self.assertGreaterEqual(elapsed, 1.0)
                # The opener runs on after the launcher has ended, and its shell makes the file before it writes
                # the line: the address is there once the line has ended.
                self.assertTrue(wait_until(lambda: read_text(record).endswith("\n"), 5), "nothing was opened")
                opened = read_text(record).strip()
                self.assertIn(opened, [address, "https://www.example.com/%E6%88%91%E7%9A%84%E7%94%B5%E8%84%91?from=launcher"])


if __name__ == "__main__":
    unittest.main()
