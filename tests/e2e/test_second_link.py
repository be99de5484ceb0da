"""A new link to a computer whose session runs, through the built bundle: the launcher brings that session's
window forward and starts no second client (the real clients against a shadow server, the session's record
written by the real adapter).

As root the real-session cases run in a network namespace of their own with only loopback."""
import ctypes
import os
import re
import subprocess
import tempfile
import time
import unittest

from peers import namespace
from peers.clients import SESSION_CLIENTS, client_path, for_each
from peers.processes import needs_root_to_look_into_the_launcher, stop, wait_until
from peers.secret_scan import descendants
from peers.session_stage import SessionStage
from peers.trace_log import read_trace
from peers.user import runtime_folder
from test_link_session import Session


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

    def names_its_process(self, window):
        shown = subprocess.run(["xprop", "-id", str(window), "_NET_WM_PID"], capture_output=True, text=True,
                               env={"DISPLAY": self.desktop.display, "PATH": os.environ["PATH"]}, timeout=10)
        return re.search(r"= \d+", shown.stdout) is not None

    def raise_case(self, client, server):
        folder = self.enterContext(tempfile.TemporaryDirectory(prefix="quenlark-second-"))
        runtime = runtime_folder(folder)
        trace = os.path.join(folder, "trace")
        session = Session(self, client, server, XDG_RUNTIME_DIR=runtime)
        window = session.wait_for_session()
        # The launcher finds a session's windows by the process they name (_NET_WM_PID), which a client may set
        # a moment after its window shows; a person's second click never comes that soon. Debian 13's
        # sdl-freerdp3 (SDL3) sometimes shows a window that names none: no program can find it by its process.
        if not wait_until(lambda: self.names_its_process(window), 10):
            self.skipTest(f"{client}'s window names no process (_NET_WM_PID): it cannot be found to bring forward")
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
            print(f"observed: {client}: the second link ended in {took:.2f} s, its session's window on top")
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
