"""A private X display (Xvfb) and the few X11 calls the tests make on it: finding windows by name and
asking one to close as a window manager does."""
import ctypes
import glob
import os
import socket
import subprocess
import time

from peers.processes import stop


class XDisplay:
    """Context manager: an Xvfb display of its own (-noreset, no TCP); display is its name (":N")."""

    def __init__(self, width=1280, height=800):
        self.width, self.height = width, height
        self.process = None
        self.display = None

    def __enter__(self):
        # Xvfb picks a free display number itself and writes it on the pipe, so displays never collide. A server
        # started in a PID namespace of its own can take another namespace's live display for a stale one (the
        # process number its lock file names is not there) and then finds the socket taken: it ends at once, and
        # the next start picks another number.
        for _ in range(3):
            number = self._start()
            if number:
                self.display = f":{number}"
                return self
        raise RuntimeError("Xvfb did not start")

    def _start(self):
        read_end, write_end = os.pipe()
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
        return number

    def __exit__(self, *exc):
        stop(self.process)
        return False

    def env(self, **more):
        """An environment for an X program on this display alone."""
        return {"DISPLAY": self.display, "PATH": os.environ.get("PATH", "/usr/bin:/bin"), **more}

    def window_ids(self, name_pattern):
        """The windows whose name matches the regular expression (xdotool search --name, in the C locale)."""
        return windows_named(self.display, name_pattern)

    def close_window(self, window):
        """Asks the window to close the way a window manager does: a WM_DELETE_WINDOW client message."""
        close_with_delete_message(self.display, window)


def windows_named(display, name_pattern, shown_only=False):
    """The windows of X display whose name matches the regular expression (xdotool search --name), in the C
    locale and with no environment but the display's, so that the search sees the windows a user's would; with
    shown_only, only those mapped and viewable."""
    result = subprocess.run(["xdotool", "search", *(["--onlyvisible"] if shown_only else []), "--name", name_pattern],
                            capture_output=True, text=True,
                            env={"DISPLAY": display, "PATH": os.environ.get("PATH", "/usr/bin:/bin")}, timeout=10)
    return [int(line) for line in result.stdout.split()]


class _ClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _ClientMessageEvent), ("pad", ctypes.c_long * 24)]


# Xlib's default error handler ends the whole process; a window that is gone by the time the message reaches
# the server (a client closing one of its windows on its own) is no error of the test's.
_X_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
_ignore_x_errors = _X_ERROR_HANDLER(lambda display, event: 0)


def close_with_delete_message(display_name, window):
    """Sends WM_DELETE_WINDOW to window; a window that no longer exists is left alone."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XSetErrorHandler.restype = ctypes.c_void_p
    x11.XSetErrorHandler.argtypes = [_X_ERROR_HANDLER]
    x11.XSetErrorHandler(_ignore_x_errors)
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_XEvent)]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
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
        x11.XSync(display, 0)
    finally:
        x11.XCloseDisplay(display)


class PixelReader:
    """Reads one pixel of a display's root window (what is on the screen: Xvfb composes nothing)."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XGetImage.restype = ctypes.POINTER(ctypes.c_void_p)
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                       ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x11.XFree.argtypes = [ctypes.c_void_p]
        self.display = self.x11.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError(f"cannot open {display}")
        self.root = self.x11.XDefaultRootWindow(self.display)

    def rgb(self, x, y):
        image = self.x11.XGetImage(self.display, self.root, x, y, 1, 1, 0xFFFFFFFF, 2)  # ZPixmap
        # XImage: int width, height, xoffset, format; char* data (32 bits a pixel, BGRX).
        data = ctypes.cast(image, ctypes.POINTER(ctypes.c_void_p))[2]
        blue, green, red = ctypes.string_at(data, 3)
        self.x11.XFree(data)
        self.x11.XFree(image)
        return red, green, blue


def close_until_ended(display_name, find_windows, process, timeout=30, again_after=5):
    """Closes the windows find_windows() returns as a user would, and again every again_after seconds while
    process runs, as a user clicks once more: the SDL client makes its window anew after the session's first
    resize, and a close sent to the window it dropped is lost. Returns process's exit status; raises
    subprocess.TimeoutExpired when it still runs after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        for window in find_windows():
            close_with_delete_message(display_name, window)
        try:
            return process.wait(max(0.1, min(again_after, deadline - time.monotonic())))
        except subprocess.TimeoutExpired:
            if time.monotonic() >= deadline:
                raise


def remove_stale_x_locks():
    """Removes the lock files of X displays whose server is gone. A server killed in a PID namespace of its own
    (every test's namespace ends that way) leaves its /tmp/.X<N>-lock behind, naming a process number that
    another process of this namespace may well have, so the next X server takes the display for a live one;
    after fifty of them GNOME's XWayland finds no display at all. A display whose socket still answers is left
    alone."""
    for lock in glob.glob("/tmp/.X*-lock"):
        number = os.path.basename(lock)[2:-5]
        if not number.isdigit():
            continue
        # A server that is starting has its lock a moment before its socket: only an old lock can be stale.
        try:
            if time.time() - os.stat(lock).st_mtime < 60:
                continue
        except OSError:
            continue
        probe = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            probe.connect(f"/tmp/.X11-unix/X{number}")
            continue
        except OSError:
            pass
        finally:
            probe.close()
        try:
            os.remove(lock)
        except OSError:
            pass
