"""No core file keeps the password: the launcher, killed by SIGABRT while its tunnel warning waits (the
redeem answer, password included, is in its memory then), the notice program, killed while the file
question holds a typed password, and the adapter, killed while the client runs (it holds the hand-off for
the whole session), all with RLIMIT_CORE unlimited, leave no core behind.

The kernel's core_pattern is left as it is; where it names a plain file ("core" here), the core of a
crashing process lands in its working folder, so each process runs in a folder of its own, and a
program that is dumpable (sleep) shows first that a core would appear there. The tunnel warning needs a
route through a tunnel device: the run has a network namespace of its own with nothing but loopback."""
import os
import resource
import secrets
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from peers import contract, namespace
from peers.bundle import make_test_bundle
from peers.desktop import Desktop
from peers.devservice import DevService
from peers.paths import BUILD
from peers.processes import stop, wait_until
from peers.recording import RECORDING_CLIENT
from peers.secret_scan import descendants

# A TEST-NET host routed through the tunnel device: the route lookup sends nothing.
TUNNEL_HOST = "192.0.2.1"


def unlimited_cores():
    """In the child before exec: core files of any size."""
    resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))


def ip(*arguments):
    subprocess.run(["/usr/sbin/ip", *arguments], check=True, capture_output=True)


@unittest.skipUnless(os.geteuid() == 0, "a network namespace with a tunnel device needs root")
class CoreFilesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not namespace.inside():
            raise unittest.SkipTest("runs inside the network namespace its module makes")
        with open("/proc/sys/kernel/core_pattern") as file:
            pattern = file.read().strip()
        if pattern.startswith("|") or "/" in pattern:
            raise unittest.SkipTest(f"cores go elsewhere here (core_pattern {pattern!r})")
        ip("link", "set", "lo", "up")
        ip("tuntap", "add", "dev", "utun4", "mode", "tun")
        ip("link", "set", "utun4", "up")
        ip("route", "add", TUNNEL_HOST + "/32", "dev", "utun4")
        cls.folder = cls.enterClassContext(tempfile.TemporaryDirectory(prefix="quenlark-core-"))

    def working_folder(self):
        folder = tempfile.mkdtemp(dir=self.folder)
        self.addCleanup(shutil.rmtree, folder, True)
        return folder

    def abort_and_collect(self, process, folder, timeout=120):
        """Sends SIGABRT, waits for the end (a core takes a while to write) and gives the files the
        process left in its working folder."""
        process.send_signal(signal.SIGABRT)
        try:
            process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.fail("the process did not end on SIGABRT")
        self.assertEqual(process.returncode, -signal.SIGABRT)
        return sorted(os.listdir(folder))

    def assert_cores_would_land(self):
        """A dumpable process aborted the same way leaves its core: the checks below can see one."""
        folder = self.working_folder()
        sleeper = subprocess.Popen(["/bin/sleep", "60"], cwd=folder, preexec_fn=unlimited_cores)
        self.addCleanup(stop, sleeper)
        time.sleep(0.2)
        left = self.abort_and_collect(sleeper, folder)
        self.assertTrue(any(name.startswith("core") for name in left), f"no core of sleep in {folder}: {left}")

    def assert_no_core_holds(self, folder, left, secret):
        holders = []
        for name in left:
            with open(os.path.join(folder, name), "rb") as file:
                content = file.read()
            # The toolkit keeps text as UTF-16.
            if secret in content or secret.decode().encode("utf-16-le") in content:
                holders.append(name)
        self.assertEqual(holders, [], "a core file holds the password")
        self.assertEqual([name for name in left if name.startswith("core")], [])

    def test_the_launcher_aborted_during_the_tunnel_warning_leaves_no_core(self):
        self.assert_cores_would_land()
        password = "pw-" + secrets.token_hex(12)
        desktop = self.enterContext(Desktop(width=1280, height=800))
        service = self.enterContext(DevService([{"name": "隧道后的电脑", "host": TUNNEL_HOST, "port": 3389,
                                                 "username": "demo", "password": password}]))
        launcher = make_test_bundle(os.path.join(self.folder, "bundle"), client=RECORDING_CLIENT,
                                    info={"QuenlarkAPI": service.api, "QuenlarkWeb": service.api + "/"})
        home = self.working_folder()
        env = {"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, "config"),
               "XDG_DATA_HOME": os.path.join(home, "data"), "XDG_CACHE_HOME": os.path.join(home, "cache")}
        folder = self.working_folder()
        process = desktop.start([launcher, service.mint(0)["link"]], env=env, cwd=folder,
                                preexec_fn=unlimited_cores)
        self.addCleanup(stop, process)
        notice = desktop.wait_for_notice(process.pid, timeout=30)
        self.assertIsNotNone(notice, f"no warning; launcher status {process.poll()}")
        self.assertEqual(notice.text, contract.TUNNEL_WARNING)
        self.assert_no_core_holds(folder, self.abort_and_collect(process, folder), password.encode())

    def test_the_notice_program_aborted_with_a_typed_password_leaves_no_core(self):
        self.assert_cores_would_land()
        password = "pw-" + secrets.token_hex(12)
        desktop = self.enterContext(Desktop(width=1280, height=800))
        launcher = make_test_bundle(os.path.join(self.folder, "bundle-file"), client=RECORDING_CLIENT)
        home = self.working_folder()
        opened = os.path.join(home, "办公室.rdp")
        # No password in the file: the question asks for one.
        with open(opened, "wb") as file:
            file.write(b"full address:s:127.0.0.1:3389\r\nusername:s:someone\r\n")
        env = {"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, "config"),
               "XDG_DATA_HOME": os.path.join(home, "data"), "XDG_CACHE_HOME": os.path.join(home, "cache")}
        folder = self.working_folder()
        process = desktop.start([launcher, opened], env=env, cwd=folder, preexec_fn=unlimited_cores)
        self.addCleanup(stop, process)
        question = desktop.wait_for_notice(process.pid, timeout=30)
        self.assertIsNotNone(question, f"no question; launcher status {process.poll()}")
        self.assertEqual(question.fields, ["密码"])
        question.type("密码", password)
        # The window is the notice program's, a child of the launcher in the same working folder.
        shown = [pid for pid in descendants(process.pid)[1:]
                 if os.path.basename(os.readlink(f"/proc/{pid}/exe")) == "quenlark-notice"]
        self.assertEqual(len(shown), 1, "no notice program below the launcher")
        os.kill(shown[0], signal.SIGABRT)
        self.assertTrue(wait_until(lambda: shown[0] not in descendants(process.pid), 60), "it did not end")
        self.assertTrue(wait_until(lambda: process.poll() is not None, 30), "the launcher did not end")
        left = sorted(os.listdir(folder))
        self.assert_no_core_holds(folder, left, password.encode())

    def test_the_adapter_aborted_during_the_session_leaves_no_core(self):
        self.assert_cores_would_land()
        password = "pw-" + secrets.token_hex(12)
        clients = self.working_folder()
        with open(os.path.join(clients, "xfreerdp"), "w") as file:
            file.write("#!/bin/sh\nexec /bin/sleep 60\n")
        os.chmod(os.path.join(clients, "xfreerdp"), 0o755)
        folder = self.working_folder()
        read_end, write_end = os.pipe()
        os.write(write_end, contract.hand_off(["/v:127.0.0.1:3389", "/u:demo", "/p:" + password]))
        os.close(write_end)
        adapter = subprocess.Popen([BUILD.adapter, f"/args-from:fd:{read_end}"], cwd=folder, pass_fds=(read_end,),
                                   env={"PATH": clients, "QUENLARK_EXIT_HOOK": "/bin/true"},
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   preexec_fn=unlimited_cores, start_new_session=True)
        os.close(read_end)
        self.addCleanup(stop, adapter)
        self.assertTrue(wait_until(lambda: len(descendants(adapter.pid)) > 1, 15), "the client did not start")
        self.assert_no_core_holds(folder, self.abort_and_collect(adapter, folder), password.encode())


load_tests = namespace.load_tests_running(CoreFilesTest, __file__, timeout=400)


if __name__ == "__main__":
    unittest.main()
