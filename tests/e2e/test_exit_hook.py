"""The exit hook as the client runs it, through the built bundle: it still names the launcher after a
package upgrade has renamed a new launcher over the running one, and the exit report it starts runs with
the user's own configuration folder, not the launcher's folder the client reads its settings from."""
import os
import shutil
import tempfile
import unittest

from peers import contract
from peers.bundle import make_test_bundle
from peers.desktop import Desktop
from peers.devservice import DevService
from peers.paths import BUILD
from peers.processes import needs_root_to_look_into_the_launcher, stop
from peers.recording import RECORDING_CLIENT, Records, configure_recording
from peers.user import UserFolders

RDP_FILE = b"full address:s:127.0.0.1:3389\r\nusername:s:someone\r\npassword:s:pw of the file\r\n"
# The notice of code 1, which the test's client ends with: it stays up until answered.
REMOTE_ENDED = "远程电脑那边结束了这次连接（比如正在重启）。\n\n等一两分钟，再" + contract.RETRY + "。"


def environ_of(pid):
    with open(f"/proc/{pid}/environ", "rb") as file:
        entries = [entry for entry in file.read().split(b"\0") if entry]
    return dict(entry.decode("utf-8", "surrogateescape").split("=", 1) for entry in entries)


class ExitHookTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = cls.enterClassContext(Desktop(width=1280, height=800))

    def setUp(self):
        self.folder = self.enterContext(tempfile.TemporaryDirectory(prefix="quenlark-hook-"))
        self.user = UserFolders(self.folder)

    def finish(self, process, timeout=30):
        out, err = process.communicate(timeout=timeout)
        self.assertEqual(out + err, b"", "the launcher and its client print nothing")
        return process.returncode

    @needs_root_to_look_into_the_launcher
    def test_an_upgrade_while_the_question_waits_leaves_the_hook_naming_the_launcher(self):
        records = Records(os.path.join(self.folder, "records"))
        launcher = make_test_bundle(os.path.join(self.folder, "bundle"), client=RECORDING_CLIENT)
        configure_recording(launcher, records.folder, 0)
        opened = os.path.join(self.user.home, "办公室.rdp")
        with open(opened, "wb") as file:
            file.write(RDP_FILE)
        process = self.desktop.start([launcher, opened], env=self.user.environment())
        self.addCleanup(stop, process)
        question = self.desktop.wait_for_notice(process.pid, timeout=20)
        self.assertIsNotNone(question, "no question appeared")

        # What a package manager does: the new file under a temporary name, renamed over the old one.
        shutil.copy2(BUILD.launcher, launcher + ".dpkg-new")
        os.rename(launcher + ".dpkg-new", launcher)
        self.assertTrue(os.readlink(f"/proc/{process.pid}/exe").endswith(" (deleted)"))

        question.press("连接")
        self.assertEqual(self.finish(process), 0)
        self.assertTrue(records.wait_for("done", 10), "the client did not finish")
        self.assertEqual(records.environment()["QUENLARK_EXIT_HOOK"], launcher)
        # The new launcher ran as the exit report, silently for code 0.
        self.assertEqual(records.hook_status(), "0")

    @needs_root_to_look_into_the_launcher
    def test_the_exit_report_runs_with_the_users_own_configuration_folder(self):
        service = self.enterContext(DevService([{"name": "办公室电脑", "host": "127.0.0.1", "port": 3390,
                                                 "username": "demo", "password": "pw-hook"}]))
        # The real adapter, and a client that ends at once with code 1.
        launcher = make_test_bundle(os.path.join(self.folder, "bundle"), client=BUILD.adapter,
                                    info={"QuenlarkAPI": service.api, "QuenlarkWeb": service.api + "/"})
        clients = os.path.join(self.folder, "clients")
        os.makedirs(clients)
        with open(os.path.join(clients, "xfreerdp"), "w") as file:
            file.write("#!/bin/sh\nexit 1\n")
        os.chmod(os.path.join(clients, "xfreerdp"), 0o755)
        for name, config_home in [("the user's folder", self.user.config), ("none", None)]:
            with self.subTest(name):
                environment = self.user.environment(PATH=clients, XDG_CONFIG_HOME=config_home)
                process = self.desktop.start([launcher, service.mint(0)["link"]], env=environment)
                self.addCleanup(stop, process)
                # Launcher, adapter and exit report are one process, each replacing the one before.
                notice = self.desktop.wait_for_notice(process.pid, timeout=30)
                self.assertIsNotNone(notice, f"no notice; status {process.poll()}")
                self.assertEqual(notice.text, REMOTE_ENDED)
                self.assertEqual(os.readlink(f"/proc/{process.pid}/exe"), launcher)
                report = environ_of(process.pid)
                self.assertEqual(report.get("XDG_CONFIG_HOME"), config_home)
                self.assertNotIn("QUENLARK_XDG_CONFIG_HOME", report)
                notice.press(contract.OK_BUTTON)
                self.assertEqual(self.finish(process), 1)


if __name__ == "__main__":
    unittest.main()
