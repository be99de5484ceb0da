"""Real peers for sessions on loopback: an Xvfb display of our own, a freerdp-shadow-cli RDP server that
requires NLA, and the X11 calls a window manager would make to close a client window."""
import ctypes
import os
import re
import shutil
import subprocess
import tempfile

from support.desktop import free_port, wait_until
from support.secret_scan import all_processes, descendants, exposures  # noqa: F401 (the session tests use them)


SESSION_PROGRAMS = ("xfreerdp", "freerdp-shadow-cli", "winpr-hash", "Xvfb", "xdotool", "stdbuf")


def require_session_programs():
    """A real session needs these; scripts/test installs them, so a missing one is a failure, not a skip."""
    missing = [program for program in SESSION_PROGRAMS if shutil.which(program) is None]
    if missing:
        raise RuntimeError(f"not installed: {', '.join(missing)} (scripts/test installs them)")


def stop(process, grace=5):
    """Ends a process started in a session of its own, with everything it started there."""
    if process is None or process.poll() is not None:
        return
    for signal_number, wait in ((15, grace), (9, 5)):
        try:
            os.killpg(process.pid, signal_number)
        except ProcessLookupError:
            return
        try:
            process.wait(wait)
            return
        except subprocess.TimeoutExpired:
            continue


class XDisplay:
    """Context manager: an Xvfb display of its own (-noreset, no TCP); display is its name (":N")."""

    def __init__(self, width=1280, height=800):
        self.width, self.height = width, height
        self.process = None

    def __enter__(self):
        read_end, write_end = os.pipe()
        # Xvfb picks a free display number itself and writes it on the pipe.
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{self.width}x{self.height}x24", "-noreset",
             "-nolisten", "tcp"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            pass_fds=(write_end,), start_new_session=True)
        os.close(write_end)
        with os.fdopen(read_end) as announced:
            number = announced.readline().strip()
        if not number:
            stop(self.process)
            raise RuntimeError("Xvfb did not start")
        self.display = f":{number}"
        return self

    def __exit__(self, *exc):
        stop(self.process)
        return False

    def window_ids(self, name_pattern):
        """The windows whose name matches the regular expression (xdotool search --name)."""
        result = subprocess.run(["xdotool", "search", "--name", name_pattern], capture_output=True, text=True,
                                env={"DISPLAY": self.display, "PATH": os.environ.get("PATH", "/usr/bin:/bin")},
                                timeout=10)
        return [int(line) for line in result.stdout.split()]

    def close_window(self, window):
        """Asks the window to close the way a window manager does: a WM_DELETE_WINDOW client message."""
        close_with_delete_message(self.display, window)


class _ClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _ClientMessageEvent), ("pad", ctypes.c_long * 24)]


def close_with_delete_message(display_name, window):
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_XEvent)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(display_name.encode())
    if not display:
        raise RuntimeError(f"cannot open display {display_name}")
    try:
        event = _XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        if not x11.XSendEvent(display, window, 0, 0, ctypes.byref(event)):
            raise RuntimeError("XSendEvent failed")
        x11.XFlush(display)
    finally:
        x11.XCloseDisplay(display)


class ShadowServer:
    """Context manager: freerdp-shadow-cli on 127.0.0.1 and a free port, sharing display, requiring NLA
    with one account (user, password) from a SAM file made by winpr-hash."""

    def __init__(self, display, user, password):
        self.display, self.user, self.password = display, user, password
        self.process = None

    def __enter__(self):
        self.folder = tempfile.mkdtemp(prefix="quenlark-shadow-")
        hashed = subprocess.run(["winpr-hash", "-u", self.user, "-p", self.password], capture_output=True,
                                text=True, check=True, timeout=10).stdout.strip()
        if not re.fullmatch(r"[0-9a-f]{32}", hashed):
            raise RuntimeError(f"winpr-hash gave {hashed!r}")
        sam = os.path.join(self.folder, "SAM")
        with open(sam, "w") as f:
            f.write(f"{self.user}:::{hashed}:::\n")
        self.port = free_port()
        self.log_path = os.path.join(self.folder, "server.log")
        with open(self.log_path, "wb") as log:
            # Line-buffered, so the log shows each login as it happens.
            self.process = subprocess.Popen(
                ["stdbuf", "-oL", "freerdp-shadow-cli", "/bind-address:127.0.0.1", f"/port:{self.port}",
                 "/sec:nla", f"/sam-file:{sam}"],
                env={"DISPLAY": self.display, "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                     "HOME": self.folder, "WLOG_LEVEL": "INFO"},
                stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        if not self.wait_for_log(f"Listening on [127.0.0.1]:{self.port}", 15):
            self.__exit__()
            raise RuntimeError("freerdp-shadow-cli did not start listening")
        return self

    def __exit__(self, *exc):
        self.kill()
        shutil.rmtree(self.folder, ignore_errors=True)
        return False

    def log(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def wait_for_log(self, text, timeout):
        return wait_until(lambda: text in self.log(), timeout, 0.1)

    def kill(self):
        """Ends the server at once, as a crash or a power cut would."""
        if self.process is not None and self.process.poll() is None:
            os.killpg(self.process.pid, 9)
            self.process.wait(10)

    def address(self):
        return f"127.0.0.1:{self.port}"
