"""Opening an RDP file through the built bundle, with the recording client installed as sdl-freerdp:
the client's command line, hand-off, descriptors and environment, and its exit coming back as the
session end report."""
import os
import shutil
import stat
import tempfile
import time
import unittest
import urllib.parse

from peers import contract
from peers.bundle import make_test_bundle
from peers.desktop import Desktop
from peers.recording import RECORDING_CLIENT, Records, configure_recording, read_bytes
from peers.user import UserFolders

RDP_CONTENT = b"full address:s:127.0.0.1:3389\r\nusername:s:someone\r\n"
SETTINGS = b'{\n    "SDL_ConnectionDialog": false,\n    "UseLocalMouseScrollDirection": true\n}\n'


class RdpFileRoad(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = cls.enterClassContext(Desktop(width=1280, height=800))

    def setUp(self):
        self.folder = self.enterContext(tempfile.TemporaryDirectory(prefix="quenlark-rdp-"))
        self.user = UserFolders(self.folder)
        self.records = Records(os.path.join(self.folder, "records"))
        self.support = self.user.support
        self.opened = os.path.join(self.user.home, "文档", "办公室 1.rdp")
        os.makedirs(os.path.dirname(self.opened))
        with open(self.opened, "wb") as f:
            f.write(RDP_CONTENT)

    def environment(self):
        return self.user.environment(SOME_USER_SETTING="kept as it was")

    def bundle(self, client=RECORDING_CLIENT, exit_code=0):
        launcher = make_test_bundle(os.path.join(self.folder, "bundle"), client=client)
        if client == RECORDING_CLIENT:
            configure_recording(launcher, self.records.folder, exit_code)
        return launcher

    def wait_for_record(self, name, timeout=30):
        self.assertTrue(self.records.wait_for(name, timeout), f"no {name} record")

    def finish(self, process, timeout=30):
        out, err = process.communicate(timeout=timeout)
        self.assertEqual(out + err, b"", "the launcher and its client print nothing")
        return process.returncode

    def expected_lines(self):
        copy = os.path.join(self.support, "last.rdp")
        return [copy, "/size:1280x800", *contract.FIXED_OPTIONS, "/drive:本机传文件," + self.user.transfer]

    def test_client_receives_exactly_what_the_launcher_prepared(self):
        launcher = self.bundle(exit_code=0)
        # Started through a symlink, as from P/bin: the exit hook must still be the executable itself.
        link = os.path.join(self.folder, "quenlark-link")
        os.symlink(launcher, link)
        for form in ["path", "file URL"]:
            with self.subTest(form=form):
                self.records.clear()
                argument = self.opened if form == "path" else "file://" + urllib.parse.quote(self.opened)
                before = time.time()
                process = self.desktop.start([link, argument], env=self.environment())
                status = self.finish(process)
                after = time.time()
                self.assertEqual(status, 0)
                self.wait_for_record("done", 5)

                client = os.path.join(os.path.dirname(os.path.realpath(launcher)), "sdl-freerdp")
                argv = self.records.argv()
                self.assertEqual(len(argv), 2, argv)
                self.assertEqual(argv[0], client)
                self.assertRegex(argv[1], r"^/args-from:fd:[0-9]+$")
                descriptor = int(argv[1].rsplit(":", 1)[1])

                self.assertFalse(self.records.exists("args-error"))
                self.assertEqual(self.records.bytes("args-from"), contract.hand_off(self.expected_lines()))
                self.assertTrue(os.path.isdir(self.user.transfer))

                # Only the pipe's read end and the standard three reach the client.
                self.assertEqual(self.records.descriptors(), sorted({0, 1, 2, descriptor}))

                environment = self.records.environment()
                for name in contract.PROXIES:
                    self.assertNotIn(name, environment)
                self.assertEqual(environment["XDG_CONFIG_HOME"], self.support)
                self.assertEqual(environment["OPENSSL_MODULES"],
                                 os.path.join(os.path.dirname(os.path.realpath(launcher)), "Frameworks", "ossl-modules"))
                self.assertTrue(os.path.exists(os.path.join(environment["OPENSSL_MODULES"], "legacy.so")))
                self.assertEqual(environment["QUENLARK_EXIT_HOOK"], os.path.realpath(launcher))
                self.assertRegex(environment["QUENLARK_START"], r"^[0-9]+$")
                self.assertGreaterEqual(int(environment["QUENLARK_START"]), int(before) - 1)
                self.assertLessEqual(int(environment["QUENLARK_START"]), int(after) + 1)
                self.assertEqual(environment["SOME_USER_SETTING"], "kept as it was")
                self.assertEqual(environment["HOME"], self.user.home)

                # The copy is what the client got; the opened file is untouched.
                self.assertEqual(read_bytes(os.path.join(self.support, "last.rdp")), RDP_CONTENT)
                self.assertEqual(read_bytes(self.opened), RDP_CONTENT)
                self.assertEqual(read_bytes(os.path.join(self.support, "freerdp", "sdl-freerdp.json")), SETTINGS)
                self.assertEqual(self.records.hook_status(), "0", "a normal end is silent")

    def test_second_start_leaves_the_settings_file_untouched(self):
        launcher = self.bundle()
        self.assertEqual(self.finish(self.desktop.start([launcher, self.opened], env=self.environment())), 0)
        settings = os.path.join(self.support, "freerdp", "sdl-freerdp.json")
        first = read_bytes(settings)
        os.utime(settings, (1000000000, 1000000000))
        inode = os.stat(settings).st_ino
        os.remove(self.records.path("done"))
        self.assertEqual(self.finish(self.desktop.start([launcher, self.opened], env=self.environment())), 0)
        self.wait_for_record("done", 5)
        self.assertEqual(read_bytes(settings), first)
        self.assertEqual(os.stat(settings).st_mtime, 1000000000)
        self.assertEqual(os.stat(settings).st_ino, inode)

    def test_opening_last_rdp_through_a_symlink_keeps_it(self):
        launcher = self.bundle()
        copy = os.path.join(self.support, "last.rdp")
        os.makedirs(self.support)
        with open(copy, "wb") as f:
            f.write(RDP_CONTENT)
        shortcut = os.path.join(self.user.home, "shortcut.rdp")
        os.symlink(copy, shortcut)
        self.assertEqual(self.finish(self.desktop.start([launcher, shortcut], env=self.environment())), 0)
        self.assertEqual(read_bytes(copy), RDP_CONTENT)
        self.assertEqual(self.records.bytes("args-from").split(b"\n")[0], copy.encode("utf-8"))

    def test_connection_failure_exit_gives_the_notice_and_keeps_the_code(self):
        launcher = self.bundle(exit_code=141)
        process = self.desktop.start([launcher, self.opened], env=self.environment())
        self.wait_for_record("hook-pid")
        hook = int(self.records.text("hook-pid"))
        notice = self.desktop.wait_for_notice(hook, timeout=20)
        self.assertIsNotNone(notice, "no notice appeared")
        self.assertEqual(notice.title, contract.TITLE)
        self.assertEqual(notice.heading, contract.TITLE)
        self.assertEqual(notice.text, contract.NOT_REACHABLE)
        self.assertIsNone(process.poll(), "the client waits for its exit hook")
        notice.press(notice.buttons[0])
        self.assertEqual(self.finish(process), 141)
        self.assertEqual(self.records.hook_status(), "1")

    def test_client_that_cannot_be_started_gives_the_start_failure_notice(self):
        not_executable = os.path.join(self.folder, "sdl-freerdp-not-executable")
        shutil.copy(RECORDING_CLIENT, not_executable)
        os.chmod(not_executable, stat.S_IRUSR | stat.S_IWUSR | stat.S_IRGRP | stat.S_IROTH)
        for name, client in [("missing", None), ("not executable", not_executable)]:
            with self.subTest(client=name):
                shutil.rmtree(os.path.join(self.folder, "bundle"), ignore_errors=True)
                launcher = self.bundle(client=client)
                process = self.desktop.start([launcher, self.opened], env=self.environment())
                notice = self.desktop.wait_for_notice(process.pid, timeout=20)
                self.assertIsNotNone(notice, "no notice appeared")
                self.assertEqual(notice.title, contract.TITLE)
                self.assertEqual(notice.text, contract.START_FAILURE)
                notice.press(notice.buttons[0])
                self.assertEqual(self.finish(process), 1)
                self.assertEqual(self.records.names(), [])


class WindowFromTheScreen(unittest.TestCase):
    def test_window_height_follows_the_screen_proportions(self):
        # 1280 x 491 / 756 = 831.3, and the largest even number not above it is 830.
        with Desktop(width=756, height=491) as desktop, tempfile.TemporaryDirectory() as folder:
            records = Records(os.path.join(folder, "records"))
            launcher = make_test_bundle(os.path.join(folder, "bundle"), client=RECORDING_CLIENT)
            configure_recording(launcher, records.folder)
            opened = os.path.join(folder, "a.rdp")
            with open(opened, "wb") as f:
                f.write(RDP_CONTENT)
            process = desktop.start([launcher, opened], env={"HOME": folder})
            process.communicate(timeout=30)
            self.assertEqual(process.returncode, 0)
            self.assertEqual(records.hand_off_lines()[1], "/size:1280x830")


if __name__ == "__main__":
    unittest.main()
