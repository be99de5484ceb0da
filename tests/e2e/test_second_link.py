"""A new link to a computer whose session runs, through the built bundle: the launcher brings that session's
window forward and starts no second client (the real clients against a shadow server, the session's record
written by the real adapter).

As root the real-session cases run in a network namespace of their own with only loopback."""
import ctypes
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest

from peers import namespace
from peers.bundle import make_test_bundle
from peers.clients import FREERDP_3_SDL, SESSION_CLIENTS, client_path, for_each
from peers.devservice import DevService
from peers.display import windows_named
from peers.processes import needs_root_to_look_into_the_launcher, stop, wait_until
from peers.recording import RECORDING_CLIENT, Records, configure_recording
from peers.secret_scan import descendants
from peers.session_stage import SessionStage
from peers.trace_log import read_trace
from peers.user import UserFolders, runtime_folder
from test_link_session import Session

# A session's window as a client may show it: mapped, titled, and naming no process (no _NET_WM_PID, which
# Xlib never sets by itself). It prints the window's id, then stays until its standard input closes.
SILENT_WINDOW = """
import ctypes, sys
lib = ctypes.CDLL("libX11.so.6")
lib.XOpenDisplay.restype = ctypes.c_void_p
lib.XDefaultRootWindow.restype = ctypes.c_ulong
lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
lib.XCreateSimpleWindow.restype = ctypes.c_ulong
lib.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                    ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
lib.XStoreName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_char_p]
lib.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
display = lib.XOpenDisplay(None)
window = lib.XCreateSimpleWindow(display, lib.XDefaultRootWindow(display), 0, 0, 800, 600, 0, 0, 0)
lib.XStoreName(display, window, b"session without a process")
lib.XMapWindow(display, window)
lib.XSync(display, 0)
print(window, flush=True)
sys.stdin.read()
"""


class _X:
    """Enough of Xlib to put a window over the session and ask what is on top and focused."""

    def __init__(self, display):
        self.lib = ctypes.CDLL("libX11.so.6")
        lib = self.lib
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XDefaultRootWindow.restype = ctypes.c_ulong
        lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        lib.XCreateSimpleWindow.restype = ctypes.c_ulong
        lib.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                            ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
        lib.XMapRaised.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        lib.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
        lib.XGetInputFocus.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int)]
        lib.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                   ctypes.POINTER(ctypes.c_uint)]
        lib.XFree.argtypes = [ctypes.c_void_p]
        lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        lib.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = lib.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError(f"cannot open display {display}")
        self.root = lib.XDefaultRootWindow(self.display)

    def cover(self, width, height):
        """A window over everything, with the focus."""
        window = self.lib.XCreateSimpleWindow(self.display, self.root, 0, 0, width, height, 0, 0, 0)
        self.lib.XMapRaised(self.display, window)
        self.lib.XSync(self.display, 0)
        self.lib.XSetInputFocus(self.display, window, 2, 0)
        self.lib.XSync(self.display, 0)
        return window

    def focus(self):
        window, revert = ctypes.c_ulong(), ctypes.c_int()
        self.lib.XGetInputFocus(self.display, ctypes.byref(window), ctypes.byref(revert))
        return window.value

    def stacking(self):
        """The root's children, bottom first."""
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        self.lib.XQueryTree(self.display, self.root, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(children),
                            ctypes.byref(count))
        order = [children[index] for index in range(count.value)]
        if children:
            self.lib.XFree(children)
        return order

    def close(self, window):
        self.lib.XDestroyWindow(self.display, window)
        self.lib.XCloseDisplay(self.display)


@needs_root_to_look_into_the_launcher
class SecondLinkToARunningSession(SessionStage):
    def test_a_new_link_to_a_computer_in_session_raises_its_window_and_starts_no_client(self):
        # One client at a time: the raise is judged by what the one desktop shows on top.
        for row in SESSION_CLIENTS:
            for_each(self, self.raise_case, [row])

    def test_a_session_window_that_names_no_process_is_found_by_the_process_the_server_knows(self):
        # The X server knows which process made each window; the window's own word (_NET_WM_PID) may be missing.
        folder = self.enterContext(tempfile.TemporaryDirectory(prefix="quenlark-second-"))
        runtime = runtime_folder(folder)
        trace = os.path.join(folder, "trace")
        service = self.enterContext(DevService([{"name": "办公室电脑", "host": "127.0.0.1", "port": 3390,
                                                 "username": "demo", "password": "pw"}]))
        launcher = make_test_bundle(os.path.join(folder, "bundle"), client=RECORDING_CLIENT,
                                    info={"QuenlarkAPI": service.api, "QuenlarkWeb": service.api + "/"})
        records = Records(os.path.join(folder, "records"))
        configure_recording(launcher, records.folder)
        session = subprocess.Popen([sys.executable, "-c", SILENT_WINDOW], env=self.desktop.env, text=True,
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.addCleanup(stop, session)
        window = int(session.stdout.readline())
        self.assertFalse(self.names_its_process(window))
        # The record the adapter would write, the window's process standing for both adapter and client.
        with open(f"/proc/{session.pid}/stat") as stat:
            mark = stat.read().rsplit(")", 1)[1].split()[19]
        os.mkdir(os.path.join(runtime, "quenlark"), 0o700)
        with open(os.path.join(runtime, "quenlark", f"session-{session.pid}"), "w") as record:
            record.write(f"address=127.0.0.1:3390\nadapter={session.pid}\nstarted={mark}\nclient={session.pid}\n")

        x = _X(self.desktop.display)
        cover = x.cover(1440, 900)
        try:
            environment = UserFolders(folder).environment(XDG_RUNTIME_DIR=runtime, QUENLARK_LOG=trace)
            second = self.desktop.start([launcher, service.mint(0)["link"]], env=environment)
            out, err = second.communicate(timeout=30)
            self.assertEqual((second.returncode, out + err), (0, b""))
            steps = [step for _, _, step in read_trace(self, trace)]
            self.assertIn(f"link road: a session to 127.0.0.1:3390 runs already (process {session.pid}), its window "
                          "brought forward", steps)
            self.assertEqual(records.names(), [])
            order = x.stacking()
            self.assertGreater(order.index(window), order.index(cover))
            self.assertEqual(x.focus(), window)
        finally:
            x.close(cover)

    def lasting_window(self, session, seconds):
        """The session's one shown window, once it has been the same for that many seconds."""
        seen, since = None, time.monotonic()
        deadline = since + 20
        while time.monotonic() < deadline:
            shown = windows_named(self.desktop.display, f" {session.mark}$", shown_only=True)
            if shown != seen:
                seen, since = shown, time.monotonic()
            elif len(shown) == 1 and time.monotonic() - since >= seconds:
                return shown[0]
            time.sleep(0.1)
        self.fail(f"the session's shown windows did not settle: {seen}")

    def names_its_process(self, window):
        shown = subprocess.run(["xprop", "-id", str(window), "_NET_WM_PID"], capture_output=True, text=True,
                               env={"DISPLAY": self.desktop.display, "PATH": os.environ["PATH"]}, timeout=10)
        return re.search(r"= \d+", shown.stdout) is not None

    def raise_case(self, client, server):
        folder = self.enterContext(tempfile.TemporaryDirectory(prefix="quenlark-second-"))
        runtime = runtime_folder(folder)
        trace = os.path.join(folder, "trace")
        session = Session(self, client, server, XDG_RUNTIME_DIR=runtime)
        session.wait_for_session()
        # sdl-freerdp3 (SDL2 on Debian 12, SDL3 on 13) shows a first window and replaces it with another within
        # a second or so; a person's second click comes to the one that stays.
        window = self.lasting_window(session, 2.5 if client == FREERDP_3_SDL else 0.5)
        names = self.names_its_process(window)
        records = lambda: [name for name in os.listdir(os.path.join(runtime, "quenlark")) if "session" in name]
        self.assertEqual(records(), [f"session-{session.process.pid}"])

        x = _X(self.desktop.display)
        cover = x.cover(1440, 900)
        try:
            self.assertEqual(x.focus(), cover)
            link = session.service.mint(0)["link"]
            started = time.monotonic()
            second = self.desktop.start(
                [session.launcher, link],
                env=dict(HOME=session.home, XDG_RUNTIME_DIR=runtime, QUENLARK_LOG=trace,
                         PATH=client_path(os.path.join(folder, "clients"), [client])))
            out, err = second.communicate(timeout=30)
            took = time.monotonic() - started
            self.assertEqual((second.returncode, out + err), (0, b""))
            print(f"observed: {client}: the second link ended in {took:.2f} s, its session's window on top; the "
                  f"window {'named' if names else 'named no'} process")
            # Redeemed, then no client: the service gave the details, and nothing but the first session runs.
            self.assertEqual(session.service.stdout.count("POST /api/connect/redeem 200"), 2)
            steps = [step for _, _, step in read_trace(self, trace)]
            self.assertTrue(any(re.fullmatch(f"link road: a session to 127\\.0\\.0\\.1:{session.server.port} runs "
                                             f"already \\(process {session.process.pid}\\), its window brought "
                                             "forward", step) for step in steps), steps)
            self.assertFalse(any(step.startswith("start:") for step in steps), steps)
            self.assertEqual(len(descendants(session.process.pid)), 2)
            self.assertIsNone(session.process.poll())
            # The session's window is above the cover and has the focus.
            order = x.stacking()
            self.assertIn(window, order)
            self.assertGreater(order.index(window), order.index(cover))
            self.assertEqual(x.focus(), window)
        finally:
            x.close(cover)
        stop(session.process)
        self.assertTrue(wait_until(lambda: not records(), 10), f"the adapter left its record behind: {records()}")


load_tests = namespace.load_tests_running(SecondLinkToARunningSession, __file__, timeout=300)


if __name__ == "__main__":
    unittest.main()
