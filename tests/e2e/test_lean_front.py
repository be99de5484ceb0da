"""The launcher loads no GUI toolkit; the bundle's notice program does, and only while it shows a window.

Read from the real processes: the libraries the programs link (ldd), the files the launcher has mapped
(/proc/PID/maps) while its notice program shows the start-failure notice it gives right after a failed
execv of the client, and while it shows the file question; the typed password comes back from the
program to the launcher and on to the client without appearing in any process's command line or
environment. The screen the client's window follows is asked of the X server itself: the primary RandR
monitor of a display with several; on a Wayland session without X the front has no screen to ask and
the client gets the size of no screen, and a notice that no compositor shows still ends the launcher
with its status."""
import os
import subprocess
import tempfile
import unittest
import uuid

from peers.processes import needs_root_to_look_into_the_launcher
from peers import contract
from peers.bundle import make_test_bundle
from peers.desktop import Desktop
from peers.devservice import DevService
from peers.paths import BUILD
from peers.recording import RECORDING_CLIENT, Records, configure_recording
from peers.screen import x_environment
from peers.secret_scan import descendants, exposures
from peers.user import UserFolders

GUI_LIBRARIES = ("libQt6Gui.so", "libQt6Widgets.so", "libqxcb.so", "libQt6XcbQpa.so")


def linked(program):
    return subprocess.run(["ldd", program], capture_output=True, text=True, check=True, timeout=30).stdout


def mapped_files(pid):
    with open(f"/proc/{pid}/maps") as f:
        return {os.path.basename(line.split()[-1]) for line in f if len(line.split()) >= 6}


def gui_in(names):
    return sorted(name for name in names if name.startswith(GUI_LIBRARIES))


class LeanFront(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = cls.enterClassContext(Desktop(width=1280, height=800))

    def setUp(self):
        self.folder = self.enterContext(tempfile.TemporaryDirectory(prefix="quenlark-lean-"))
        self.user = UserFolders(self.folder)
        self.records = Records(os.path.join(self.folder, "records"))

    def window_program_of(self, pid):
        """The process below the launcher that shows its window: the bundle's notice program."""
        below = [member for member in descendants(pid) if member != pid]
        self.assertEqual(len(below), 1, "one window program at a time")
        self.assertEqual(os.path.realpath(f"/proc/{below[0]}/exe"),
                         os.path.realpath(os.path.join(os.path.dirname(self.launcher), "quenlark-notice")))
        return below[0]

    def assert_lean_while_shown(self, pid):
        self.assertEqual(gui_in(mapped_files(pid)), [], "the launcher mapped a GUI library")
        shown_by = self.window_program_of(pid)
        self.assertIn("libQt6Widgets.so.6", {name.split(".so")[0] + ".so.6" for name in mapped_files(shown_by)})
        return shown_by

    def test_the_launcher_links_no_gui_and_the_notice_program_does(self):
        front = linked(BUILD.launcher)
        self.assertEqual(gui_in(os.path.basename(line.split()[0]) for line in front.splitlines() if line.split()), [])
        for library in ("libQt6Core.so", "libQt6Network.so", "libxcb.so", "libxcb-randr.so", "libxcb-res.so"):
            self.assertIn(library, front)
        self.assertIn("libQt6Widgets.so", linked(BUILD.notice_program))

    @needs_root_to_look_into_the_launcher
    def test_a_failed_client_start_is_told_by_the_notice_program(self):
        # No sdl-freerdp in the bundle: the road goes all the way to execv, which fails.
        with DevService([{"name": "办公室电脑", "host": "127.0.0.1", "port": 3390, "username": "demo",
                          "password": "pw"}]) as service:
            self.launcher = make_test_bundle(os.path.join(self.folder, "bundle"), info={"QuenlarkAPI": service.api})
            process = self.desktop.start([self.launcher, service.mint(0)["link"]], env=self.user.environment())
            notice = self.desktop.wait_for_notice(process.pid, timeout=30)
            self.assertIsNotNone(notice, "no notice appeared")
            self.assertEqual(notice.text, contract.START_FAILURE)
            self.assert_lean_while_shown(process.pid)
            self.assertTrue(notice.press(contract.OK_BUTTON))
            out, err = process.communicate(timeout=30)
            self.assertEqual((process.returncode, out + err), (1, b""))

    @needs_root_to_look_into_the_launcher
    def test_the_typed_password_comes_back_to_the_launcher_only(self):
        self.launcher = make_test_bundle(os.path.join(self.folder, "bundle"), client=RECORDING_CLIENT)
        configure_recording(self.launcher, self.records.folder)
        opened = os.path.join(self.folder, "a.rdp")
        with open(opened, "wb") as f:
            f.write(b"full address:s:127.0.0.1:3389\r\nusername:s:someone\r\n")
        password = "typed " + uuid.uuid4().hex
        process = self.desktop.start([self.launcher, opened], env=self.user.environment())
        question = self.desktop.wait_for_notice(process.pid, timeout=30)
        self.assertIsNotNone(question, "no question appeared")
        shown_by = self.assert_lean_while_shown(process.pid)
        question.type("密码", password)
        self.assertEqual(exposures([process.pid, shown_by], password.encode()), [])
        self.assertTrue(question.press("连接"))
        out, err = process.communicate(timeout=30)
        self.assertEqual((process.returncode, out + err), (0, b""))
        self.assertTrue(self.records.wait_for("done", 10))
        self.assertEqual(self.records.hand_off_lines()[1], "/p:" + password)


class ScreenWithoutTheToolkit(unittest.TestCase):
    """The window size the client gets on the link road, where no window is shown at all."""

    def road_size(self, env, desktop=None):
        with tempfile.TemporaryDirectory(prefix="quenlark-screen-") as folder, \
                DevService([{"name": "a", "host": "127.0.0.1", "port": 3390, "username": "u", "password": "p"}]) as service:
            records = Records(os.path.join(folder, "records"))
            launcher = make_test_bundle(os.path.join(folder, "bundle"), client=RECORDING_CLIENT,
                                        info={"QuenlarkAPI": service.api})
            configure_recording(launcher, records.folder)
            command = [launcher, service.mint(0)["link"]]
            if desktop is not None:
                process = desktop.start(command, env=dict(env, HOME=folder))
            else:
                process = subprocess.Popen(command, env=dict(env, HOME=folder), stdout=subprocess.PIPE,
                                           stderr=subprocess.PIPE)
            out, err = process.communicate(timeout=60)
            self.assertEqual((process.returncode, out + err), (0, b""))
            self.assertTrue(records.wait_for("done", 10))
            return next(line for line in records.hand_off_lines() if line.startswith("/size:"))

    def test_the_primary_monitor_of_several(self):
        with Desktop(width=1920, height=1080) as desktop:
            env = x_environment(desktop.display)
            # Two monitors side by side; without a primary one the first counts, as for the toolkit.
            for monitor in ["left 1000/260x500/150+0+0", "right 920/240x1080/280+1000+0"]:
                subprocess.run(["xrandr", "--setmonitor", *monitor.split(), "none"], env=env, check=True, timeout=30)
            # 1280 x 500 / 1000 = 640.
            self.assertEqual(self.road_size({}, desktop), "/size:1280x640")

    def wayland_only(self):
        # The launcher never talks to the compositor: no socket needs to be there.
        runtime = self.enterContext(tempfile.TemporaryDirectory(prefix="quenlark-runtime-"))
        return {"PATH": os.environ["PATH"], "WAYLAND_DISPLAY": "wayland-0", "XDG_RUNTIME_DIR": runtime}

    def test_a_wayland_session_without_x_gives_the_size_of_no_screen(self):
        self.assertEqual(self.road_size(self.wayland_only()), contract.DEFAULT_SIZE)

    def test_a_notice_no_compositor_can_show_still_ends_the_launcher_with_status_one(self):
        with tempfile.TemporaryDirectory(prefix="quenlark-screen-") as folder:
            launcher = make_test_bundle(os.path.join(folder, "bundle"))
            result = subprocess.run([launcher, "--exited", "135"], env=dict(self.wayland_only(), HOME=folder),
                                    capture_output=True, timeout=60)
            # No window could be shown at all: standard error is the last place the user may read the notice.
            told = ("quenlark: no window could be shown: 远程电脑: " + contract.ACCOUNT_LOCKED.replace("\n", "\\x0a")
                    + "\n").encode()
            self.assertEqual((result.returncode, result.stdout, result.stderr), (1, b"", told))


if __name__ == "__main__":
    unittest.main()
