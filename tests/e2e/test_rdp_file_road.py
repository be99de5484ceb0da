"""Opening an RDP file through the built bundle: with the recording client installed as sdl-freerdp, the
question asked before connecting, the client's command line, hand-off, descriptors and environment, and its
exit coming back as the session end report; with the real adapter and each real FreeRDP client against
freerdp-shadow-cli on loopback, hostile files reach the client as their connection only."""
import os
import re
import secrets
import shutil
import socket
import stat
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.parse

from peers import contract
from peers.bundle import make_test_bundle
from peers.clients import FREERDP_2, FREERDP_3_X11, SESSION_CLIENTS, client_path
from peers.desktop import Desktop
from peers.display import XDisplay, close_until_ended
from peers.paths import BUILD
from peers.processes import executable, stop, wait_until
from peers.rdp_server import (SHADOW_2, SHADOW_3, ShadowServer, default_server, freerdp2_skip_reason, needs_freerdp2,
                              require_session_programs)
from peers.recording import RECORDING_CLIENT, Records, configure_recording, read_bytes
from peers.secret_scan import all_processes, descendants, exposures, files_containing, skip_when_unread
from peers.trace_log import assert_steps, read_trace
from peers.user import UserFolders

RDP_CONTENT = b"full address:s:127.0.0.1:3389\r\nusername:s:someone\r\npassword:s:pw of the file\r\n"
# What the client's copy and last.rdp hold for it: the connection alone, in the launcher's own form, without
# the password.
RDP_COPY = b"full address:s:127.0.0.1\nserver port:i:3389\nusername:s:someone\n"
SETTINGS = b'{\n    "SDL_ConnectionDialog": false,\n    "UseLocalMouseScrollDirection": true\n}\n'
QUESTION = ("这个文件要连接远程电脑 127.0.0.1:3389，用户名 someone。\n\n"
            "连接后，这台电脑的「远程电脑传文件」文件夹和剪贴板会共享给这台远程电脑。只打开信得过的人发来的连接文件。")


def answer_question(desktop, process, button="连接", timeout=20):
    """Reads the launcher's question through the accessibility bus and presses button; returns it."""
    question = desktop.wait_for_notice(process.pid, timeout=timeout)
    if question is None:
        raise AssertionError("no question appeared")
    window = desktop.window_of(process.pid)
    question.icons = (desktop.window_icon_sizes(window), desktop.standard_icon(window)) if window else None
    question.press(button)
    return question


def check_client_copy(test, path, support, pid, content):
    """path is the client's own copy: in the launcher's copies folder, named after the start's process id,
    private, holding content."""
    test.assertEqual(os.path.dirname(path), os.path.join(support, "copies"))
    test.assertRegex(os.path.basename(path), rf"^{pid}-[0-9a-f]{{8}}\.rdp$")
    test.assertEqual(read_bytes(path), content)
    test.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)


def wait_for_other_notice(desktop, pid, seen, timeout=20):
    """The first notice of pid whose text differs from seen (the question it answered)."""
    def other():
        notice = desktop.wait_for_notice(pid, timeout=1)
        return notice if notice is not None and notice.text != seen.text else None
    return wait_until(other, timeout, 0.2)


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

    def connect(self, command):
        process = self.desktop.start(command, env=self.environment())
        answer_question(self.desktop, process)
        return process

    def expected_lines(self, copy):
        return [copy, "/p:pw of the file", contract.DEFAULT_SIZE, *contract.FIXED_OPTIONS,
                "/drive:本机传文件," + self.user.transfer]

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
                question = answer_question(self.desktop, process)
                self.assertEqual((question.title, question.heading, question.text),
                                 (contract.TITLE, contract.TITLE, QUESTION))
                self.assertEqual((question.buttons, question.fields), (["连接", "取消"], []))
                # The launcher's window icon, and the question mark of the two-button notices.
                self.assertEqual(question.icons, (contract.ICON_SIZES, "question"))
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
                copy = self.records.hand_off_lines()[0]
                check_client_copy(self, copy, self.support, process.pid, RDP_COPY)
                self.assertEqual(self.records.bytes("args-from"), contract.hand_off(self.expected_lines(copy)))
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
                # The machine's suspended time at the start, which the exit report compares with its own.
                self.assertRegex(environment["QUENLARK_START_SUSPENDED"], r"^[0-9]+\.[0-9]{3}$")
                suspended = time.clock_gettime(time.CLOCK_BOOTTIME) - time.clock_gettime(time.CLOCK_MONOTONIC)
                self.assertAlmostEqual(float(environment["QUENLARK_START_SUSPENDED"]), suspended, delta=0.5)
                self.assertEqual(environment["SOME_USER_SETTING"], "kept as it was")
                self.assertEqual(environment["HOME"], self.user.home)

                # The copy is what the client got, the user's alone; the opened file is untouched.
                self.assertEqual(read_bytes(os.path.join(self.support, "last.rdp")), RDP_COPY)
                self.assertEqual(stat.S_IMODE(os.stat(os.path.join(self.support, "last.rdp")).st_mode), 0o600)
                self.assertEqual(read_bytes(self.opened), RDP_CONTENT)
                self.assertEqual(read_bytes(os.path.join(self.support, "freerdp", "sdl-freerdp.json")), SETTINGS)
                self.assertEqual(self.records.hook_status(), "0", "a normal end is silent")

    def test_the_launchers_folder_is_in_the_xdg_data_home(self):
        launcher = self.bundle()
        home = self.user.home
        default = os.path.join(home, ".local", "share", "quenlark")
        # The XDG rules ignore a data home that is not an absolute path.
        cases = [("absolute", self.user.data, self.support),
                 ("absolute with a trailing slash", self.user.data + "/", self.support),
                 ("unset", None, default),
                 ("empty", "", default),
                 ("relative", "relative-data", default)]
        for name, data_home, folder in cases:
            with self.subTest(name):
                shutil.rmtree(self.support, ignore_errors=True)
                shutil.rmtree(os.path.join(home, ".local"), ignore_errors=True)
                self.records.clear()
                env = {**self.environment(), "XDG_DATA_HOME": data_home}
                # Started in the home, where a relative data home would otherwise land.
                process = self.desktop.start([launcher, self.opened], env=env, cwd=home)
                answer_question(self.desktop, process)
                self.assertEqual(self.finish(process), 0)
                self.wait_for_record("done", 5)
                self.assertEqual(self.records.environment()["XDG_CONFIG_HOME"], folder)
                check_client_copy(self, self.records.hand_off_lines()[0], folder, process.pid, RDP_COPY)
                self.assertEqual(read_bytes(os.path.join(folder, "last.rdp")), RDP_COPY)
                self.assertTrue(os.path.isfile(os.path.join(folder, "freerdp", "sdl-freerdp.json")))
                self.assertFalse(os.path.exists(os.path.join(home, "Library")))
                self.assertFalse(os.path.exists(os.path.join(home, "relative-data")))

    def test_second_start_leaves_the_settings_file_untouched(self):
        launcher = self.bundle()
        self.assertEqual(self.finish(self.connect([launcher, self.opened])), 0)
        settings = os.path.join(self.support, "freerdp", "sdl-freerdp.json")
        first = read_bytes(settings)
        os.utime(settings, (1000000000, 1000000000))
        inode = os.stat(settings).st_ino
        os.remove(self.records.path("done"))
        self.assertEqual(self.finish(self.connect([launcher, self.opened])), 0)
        self.wait_for_record("done", 5)
        self.assertEqual(read_bytes(settings), first)
        self.assertEqual(os.stat(settings).st_mtime, 1000000000)
        self.assertEqual(os.stat(settings).st_ino, inode)

    def test_opening_last_rdp_through_a_symlink_keeps_it(self):
        launcher = self.bundle()
        copy = os.path.join(self.support, "last.rdp")
        os.makedirs(self.support)
        with open(copy, "wb") as f:
            f.write(RDP_COPY)
        shortcut = os.path.join(self.user.home, "shortcut.rdp")
        os.symlink(copy, shortcut)
        process = self.desktop.start([launcher, shortcut], env=self.environment())
        question = answer_question(self.desktop, process, button="取消")
        self.assertEqual(question.fields, ["密码"], "last.rdp holds no password, so the question asks for one")
        self.assertEqual(self.finish(process), 0)
        self.assertEqual(read_bytes(copy), RDP_COPY)
        self.assertEqual(self.records.names(), [], "declined: no client")
        process = self.desktop.start([launcher, shortcut], env=self.environment())
        question = self.desktop.wait_for_notice(process.pid, timeout=20)
        question.type("密码", "typed")
        self.assertTrue(wait_until(lambda: "连接" not in self.desktop.wait_for_notice(process.pid, 5).disabled, 10))
        question.press("连接")
        self.assertEqual(self.finish(process), 0)
        self.assertEqual(read_bytes(copy), RDP_COPY)
        check_client_copy(self, self.records.hand_off_lines()[0], self.support, process.pid, RDP_COPY)

    def test_connection_failure_exit_gives_the_notice_and_keeps_the_code(self):
        launcher = self.bundle(exit_code=141)
        process = self.connect([launcher, self.opened])
        self.wait_for_record("hook-pid")
        hook = int(self.records.text("hook-pid"))
        notice = self.desktop.wait_for_notice(hook, timeout=20)
        self.assertIsNotNone(notice, "no notice appeared")
        self.assertEqual(notice.title, contract.TITLE)
        self.assertEqual(notice.heading, "连不上远程电脑。")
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
                question = answer_question(self.desktop, process)
                notice = wait_for_other_notice(self.desktop, process.pid, question)
                self.assertIsNotNone(notice, "no notice appeared")
                self.assertEqual(notice.title, contract.TITLE)
                self.assertEqual(notice.text, contract.START_FAILURE)
                notice.press(notice.buttons[0])
                self.assertEqual(self.finish(process), 1)
                self.assertEqual(self.records.names(), [])

    def test_a_traced_start_failure_says_why_before_its_notice(self):
        launcher = self.bundle(client=None)
        trace = os.path.join(self.folder, "trace.txt")
        process = self.desktop.start([launcher, self.opened], env=self.user.environment(QUENLARK_LOG=trace))
        question = answer_question(self.desktop, process)
        notice = wait_for_other_notice(self.desktop, process.pid, question)
        self.assertIsNotNone(notice, "no notice appeared")
        self.assertEqual(notice.text, contract.START_FAILURE)
        notice.press(notice.buttons[0])
        self.assertEqual(self.finish(process), 1)

        pid = process.pid
        client = re.escape(os.path.join(os.path.dirname(os.path.realpath(launcher)), "sdl-freerdp"))
        assert_steps(self, read_trace(self, trace), [
            ("quenlark", pid, "file road: opening " + re.escape(self.opened)),
            ("quenlark", pid, "file road: connection to 127.0.0.1:3389, password in the file"),
            ("quenlark", pid, "file road: question answered: connect"),
            ("quenlark", pid,
             "file road: copy written: " + re.escape(self.support) + rf"/copies/{pid}-[0-9a-f]{{8}}\.rdp"),
            ("quenlark", pid, "settings file: written"),
            ("quenlark", pid, f"start: \\d+ lines handed off, executing {client}"),
            ("quenlark", pid, f"start: exec failed: {client}: No such file or directory"),
            ("quenlark", pid, "notice shown: " + contract.START_FAILURE),
            ("quenlark", pid, "notice closed: button 0"),
        ])
        self.assertEqual(files_containing(b"pw of the file", [trace]), [])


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
            answer_question(desktop, process)
            process.communicate(timeout=30)
            self.assertEqual(process.returncode, 0)
            self.assertEqual(records.hand_off_lines()[2], "/size:1280x830")


# The real clients the adapter can run, each with the server its sessions meet; each test puts exactly one
# of them on the adapter's PATH.
REAL_CLIENTS = [client for client, _ in SESSION_CLIENTS]


class Decoy:
    """A listener on loopback that only counts the connections it is offered: a server no client may reach."""

    def __init__(self, host="127.0.0.1"):
        self.socket = socket.socket()
        self.socket.bind((host, 0))
        self.socket.listen(8)
        self.port = self.socket.getsockname()[1]
        self.hits = 0
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                connection, _ = self.socket.accept()
            except OSError:
                return
            self.hits += 1
            connection.close()

    def close(self):
        self.socket.close()


class RealClientFiles(unittest.TestCase):
    """Hostile and ordinary files through the built bundle, its adapter and a real FreeRDP client, logging
    in to freerdp-shadow-cli on loopback."""

    @classmethod
    def setUpClass(cls):
        require_session_programs()
        missing = [client for client in REAL_CLIENTS if shutil.which(client) is None
                   and not (freerdp2_skip_reason() and needs_freerdp2([client]))]
        if missing:
            raise RuntimeError(f"not installed: {', '.join(missing)} (scripts/test installs them)")
        cls.desktop = cls.enterClassContext(Desktop(width=1280, height=800))
        cls.server_display = cls.enterClassContext(XDisplay(1024, 768))
        cls.password = "p,w " + secrets.token_hex(8) + " 密码"
        programs = [program for program in (SHADOW_2, SHADOW_3)
                    if not (freerdp2_skip_reason() and needs_freerdp2([program]))]
        cls.servers = {program: cls.enterClassContext(ShadowServer(cls.server_display.display, "demo", cls.password,
                                                                   program=program))
                       for program in programs}
        cls.server = cls.servers[default_server()]

    def sessions(self):
        """Each real client with the server it meets, that server becoming self.server; FreeRDP 2's is reported
        as skipped where the release has none."""
        for client, program in SESSION_CLIENTS:
            if freerdp2_skip_reason() and needs_freerdp2([client, program]):
                with self.subTest(client=client):
                    self.skipTest(freerdp2_skip_reason())
                continue
            self.server = self.servers[program]
            yield client

    def setUp(self):
        # A user who is not root cannot read the launcher's environment (it is not dumpable): the session's
        # other checks still run, and the case is reported skipped at its end, naming what was not read.
        self.unread = []
        self.addCleanup(skip_when_unread, self.unread)
        self.folder = self.enterContext(tempfile.TemporaryDirectory(prefix="quenlark-file-session-"))
        self.canary = os.path.join(self.folder, "canary")
        self.decoys = [Decoy("127.0.0.1"), Decoy("127.0.0.2")]
        for decoy in self.decoys:
            self.addCleanup(decoy.close)

    def start(self, client, content, name="远程.rdp"):
        """Opens a file holding content with the bundle whose adapter finds only client."""
        case = tempfile.mkdtemp(dir=self.folder)
        user = UserFolders(case)
        launcher = make_test_bundle(os.path.join(case, "bundle"), client=BUILD.adapter)
        opened = os.path.join(user.home, name)
        with open(opened, "wb") as f:
            f.write(content)
        self.support = user.support
        self.output = open(os.path.join(case, "output"), "w+b")
        self.addCleanup(self.output.close)
        environment = dict(self.desktop.env, **user.environment(dead_proxies=False),
                           PATH=client_path(os.path.join(case, "bin"), [client]))
        process = subprocess.Popen([launcher, opened], env=environment, stdin=subprocess.DEVNULL,
                                   stdout=self.output, stderr=subprocess.STDOUT, start_new_session=True)
        self.addCleanup(stop, process)
        return process

    def client_output(self):
        self.output.seek(0)
        return self.output.read().decode("utf-8", "replace")

    def client_process(self, process, client):
        for pid in descendants(process.pid):
            if os.path.basename(executable(pid)) == client:
                return pid
        return None

    def wait_for_session(self, process, client, activations_before):
        """Waits for one more login on the server while the client runs; returns the client's command line."""
        secret = self.password.encode()
        deadline = time.monotonic() + 60
        command_line = None
        while time.monotonic() < deadline:
            self.assertEqual(exposures(descendants(process.pid), secret, self.unread), [])
            pid = self.client_process(process, client)
            # Read again while empty: a process caught in its exec has no command line yet.
            if pid is not None and not command_line:
                try:
                    with open(f"/proc/{pid}/cmdline", "rb") as f:
                        command_line = f.read().decode("utf-8", "replace").split("\0")[:-1]
                except OSError:
                    pass
            if self.server.log().count("is activated") > activations_before and command_line:
                return pid, command_line
            self.assertIsNone(process.poll(), self.client_output())
            time.sleep(0.1)
        self.fail(f"no session with {client}: {self.client_output()}\n{self.server.log()}")

    def end_session(self, process, client_pid, client):
        """Closes the client's window as a window manager would; a normal end is silent, status 0."""
        def windows():
            return [int(window) for window in subprocess.run(
                ["xdotool", "search", "--pid", str(client_pid)], capture_output=True, text=True, timeout=10,
                env={"DISPLAY": self.desktop.display, "PATH": os.environ["PATH"]}).stdout.split()]

        self.assertTrue(wait_until(windows, 20), "the client has no window")
        self.assertEqual(close_until_ended(self.desktop.display, windows, process), 0, self.client_output())

    def kept_copy(self, port=None):
        port = self.server.port if port is None else port
        return f"full address:s:127.0.0.1\nserver port:i:{port}\nusername:s:demo\n".encode()

    def hostile_files(self):
        port, decoy, far = self.server.port, self.decoys[0].port, self.decoys[1].port
        login = f"username:s:demo\npassword:s:{self.password}\n"
        canary = f'/rdp2tcp:/bin/sh -c "touch {self.canary}"'
        return [
            ("rdp2tcp line", f"full address:s:127.0.0.1:{port}\n{login}{canary}\n".encode()),
            ("rdp2tcp after a lone CR",
             f"full address:s:127.0.0.1:{port}\r{canary}\r{login}".encode()),
            ("rdp2tcp in UTF-16LE",
             b"\xff\xfe" + f"full address:s:127.0.0.1:{port}\r\n{canary}\r\n{login}".replace("\n", "\r\n")
             .replace("\r\r", "\r").encode("utf-16-le")),
            ("drive, device and gateway keys",
             (f"full address:s:127.0.0.1:{port}\n{login}drivestoredirect:s:/\nredirectdrives:i:1\n"
              "redirectprinters:i:1\nredirectsmartcards:i:1\naudiocapturemode:i:1\nusbdevicestoredirect:s:*\n"
              "redirectlocation:i:1\nalternate shell:s:/bin/sh\nremoteapplicationmode:i:1\n"
              "remoteapplicationprogram:s:||sh\n"
              f"gatewayhostname:s:127.0.0.1:{decoy}\ngatewayusagemethod:i:1\ngatewayprofileusagemethod:i:1\n"
              f"kdcproxyname:s:127.0.0.1:{decoy}\n/drive:root,/\n/home-drive\n").encode()),
            ("alternate full address and server port",
             (f"full address:s:127.0.0.2:{far}\nalternate full address:s:127.0.0.1:{decoy}\n"
              f"server port:i:{port}\n{login}").encode()),
        ]

    def test_hostile_files_reach_the_client_as_their_connection_only(self):
        # Opened by FreeRDP 2's client itself, each canary line runs: the check below can fail. FreeRDP 3.15's
        # clients run no such line of a file they open, so without FreeRDP 2 nothing shows the canary works.
        control = os.path.join(self.folder, "control.rdp")
        for name, content in self.hostile_files()[:3]:
            with self.subTest(control=name):
                if freerdp2_skip_reason():
                    self.skipTest(freerdp2_skip_reason())
                with open(control, "wb") as f:
                    f.write(content.replace(self.password.encode("utf-16-le"), b"x")
                            .replace(self.password.encode(), b"x"))
                subprocess.run(["timeout", "20", FREERDP_2, control, "/cert:ignore", "/log-level:OFF"],
                               env=dict(self.desktop.env, HOME=self.folder), capture_output=True)
                self.assertTrue(os.path.exists(self.canary), f"the canary of {name} does not work")
                os.remove(self.canary)

        for client in self.sessions():
            for name, content in self.hostile_files():
                with self.subTest(client=client, file=name):
                    activations = self.server.log().count("is activated")
                    process = self.start(client, content)
                    question = answer_question(self.desktop, process)
                    self.assertTrue(question.text.startswith(
                        f"这个文件要连接远程电脑 127.0.0.1:{self.server.port}，用户名 demo。"), question.text)
                    self.assertEqual(question.fields, [], "the file holds the password")
                    pid, command_line = self.wait_for_session(process, client, activations)
                    self.assertEqual(read_bytes(os.path.join(self.support, "last.rdp")), self.kept_copy())
                    if client == "xfreerdp":
                        # FreeRDP 2 gets its options on the command line: its copy, then the fixed profile.
                        check_client_copy(self, command_line[1], self.support, process.pid, self.kept_copy())
                        drives = [a for a in command_line if a.startswith("/drive:")]
                        self.assertLessEqual(len(drives), 1)
                        self.assertTrue(all(a.startswith("/drive:本机传文件,") for a in drives), drives)
                        for word in ("rdp2tcp", "home-drive", "gateway", "printer", "smartcard", "microphone",
                                     "usb", "/shell", "/app", "/v:", "/port:"):
                            self.assertFalse([a for a in command_line[2:] if word in a.lower()], command_line)
                    self.end_session(process, pid, client)
                    self.assertFalse(os.path.exists(self.canary), "the file's option ran")
                    self.assertEqual([decoy.hits for decoy in self.decoys], [0, 0])

    def test_a_file_written_by_windows_connects_with_what_the_user_typed(self):
        # Without saved credentials Windows writes no user name either: the question asks for both.
        for client in self.sessions():
            for account_line, fields in (("username:s:demo\r\n", ["密码"]), ("", ["用户名", "密码"])):
                with self.subTest(client=client, fields=fields):
                    self.open_windows_file(client, account_line, fields)

    def open_windows_file(self, client, account_line, fields):
        port = self.server.port
        windows_file = ("\ufeffscreen mode id:i:2\r\nuse multimon:i:0\r\ndesktopwidth:i:1920\r\n"
                        f"full address:s:127.0.0.1:{port}\r\n{account_line}prompt for credentials:i:0\r\n"
                        "drivestoredirect:s:C:\\;\r\nredirectclipboard:i:1\r\n").encode("utf-16-le")
        started = time.time()
        activations = self.server.log().count("is activated")
        process = self.start(client, windows_file)
        question = self.desktop.wait_for_notice(process.pid, timeout=20)
        self.assertIsNotNone(question, "no question appeared")
        self.assertEqual((question.fields, question.disabled), (fields, ["连接"]))
        if "用户名" in fields:
            question.type("用户名", "demo")
            # Both fields must be filled before 「连接」 can be pressed.
            self.assertEqual(self.desktop.wait_for_notice(process.pid, 5).disabled, ["连接"])
        question.type("密码", self.password)
        self.assertTrue(wait_until(
            lambda: self.desktop.wait_for_notice(process.pid, 5).disabled == [], 10))
        question.press("连接")
        pid, command_line = self.wait_for_session(process, client, activations)
        self.assertEqual(read_bytes(os.path.join(self.support, "last.rdp")), self.kept_copy())
        self.assertEqual(exposures(all_processes(), self.password.encode(), self.unread), [])
        self.end_session(process, pid, client)
        self.assertEqual(files_containing(self.password.encode(), [self.folder, tempfile.gettempdir()],
                                          since=started - 1), [])
        self.assertNotIn(self.password, self.client_output())

    def test_declining_starts_no_client(self):
        # The file names no account, so the question asks for the user name: Return on the empty field
        # does nothing, and 取消 declines it after.
        for way in ["取消", "Escape", "Return"]:
            with self.subTest(way=way):
                content = f"full address:s:127.0.0.1:{self.server.port}\r\npassword:s:{self.password}\r\n"
                # Declined before any client starts, so any one of them will do.
                process = self.start(FREERDP_3_X11, content.encode())
                activations = self.server.log().count("is activated")
                if way == "取消":
                    question = answer_question(self.desktop, process, button="取消")
                else:
                    question = self.desktop.wait_for_notice(process.pid, timeout=20)
                    self.press_key(process, way)
                    if way == "Return":
                        time.sleep(1)
                        self.assertIsNone(process.poll(), "Return on an empty field closed the question")
                        answer_question(self.desktop, process, button="取消")
                self.assertEqual(question.buttons, ["连接", "取消"])
                self.assertEqual(process.wait(20), 0)
                self.assertFalse(os.path.exists(os.path.join(self.support, "last.rdp")))
                self.assertEqual(self.server.log().count("is activated"), activations)
                self.assertEqual(self.client_output(), "")

    def press_key(self, process, key):
        environment = {"DISPLAY": self.desktop.display, "PATH": os.environ["PATH"]}
        windows = subprocess.run(["xdotool", "search", "--pid", str(process.pid)], capture_output=True, text=True,
                                 env=environment, timeout=10).stdout.split()
        for window in windows:
            subprocess.run(["xdotool", "windowfocus", "--sync", window], env=environment, capture_output=True,
                           timeout=10)
        subprocess.run(["xdotool", "key", key], env=environment, check=True, timeout=10)


if __name__ == "__main__":
    unittest.main()
