"""A private desktop: an X display, a D-Bus session bus and the accessibility bus, so that the launcher's
notices are read and answered the way a screen reader does it."""
import dataclasses
import json
import os
import re
import shutil
import subprocess
import tempfile

from peers import contract
from peers.display import XDisplay
from peers.paths import SYSTEM_PYTHON
from peers.processes import has_ended, stop, wait_until
from peers.screen import capture, x_environment
from peers.secret_scan import descendants

PROBE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "atspi_probe.py")


@dataclasses.dataclass
class Notice:
    """One showing window of the launcher as the accessibility bus shows it."""
    title: str
    heading: str
    text: str
    buttons: list
    pid: int
    desktop: "Desktop" = dataclasses.field(repr=False, compare=False)
    disabled: list = dataclasses.field(default_factory=list)  # buttons that cannot be pressed now
    fields: list = dataclasses.field(default_factory=list)    # names of its text fields
    # Where the window, its labels (the empty ones too) and its buttons are on the screen: [x, y, w, h].
    extents: list = None
    label_extents: list = dataclasses.field(default_factory=list)
    button_extents: dict = dataclasses.field(default_factory=dict)

    @classmethod
    def of(cls, desktop, pid, window):
        labels = [label for label in window["labels"] if label]
        # Under a heading that repeats the title (the file question) the text is the rest; a notice shows its
        # first sentence as its heading and the rest beneath, and its text is both, as the launcher gave it.
        if labels and labels[0] == window["title"]:
            text = "\n".join(labels[1:])
        else:
            text = "\n\n".join(labels)
        return cls(title=window["title"], heading=labels[0] if labels else "", text=text,
                   buttons=window["buttons"], pid=pid, desktop=desktop, disabled=window.get("disabled", []),
                   fields=window.get("fields", []), extents=window.get("extents"),
                   label_extents=window.get("label_extents", []), button_extents=window.get("button_extents", {}))

    def press(self, button):
        """Presses the button of that name; False when the bus had no such button."""
        return self.desktop.probe("press", self.pid, button).returncode == 0

    def type(self, field, text):
        """Puts text into the named field, as a screen reader's user would."""
        result = self.desktop.probe("type", self.pid, field, text)
        if result.returncode != 0:
            raise RuntimeError(result.stderr)


class Desktop:
    """Context manager: a display (a private Xvfb one, or the one x_env names), a session bus and the
    accessibility bus. env holds what a program started on this desktop needs; home is a private home
    folder, removed with everything else at the end."""

    def __init__(self, width=1280, height=800, x_env=None, language="zh_CN.UTF-8", session_bus=None):
        self.width, self.height = width, height
        self.private = x_env is None
        self._x_env, self._language = x_env, language
        # A desktop session's own bus (a Wayland session's): its accessibility bus comes by activation.
        self._session_bus = session_bus
        self._processes = []

    def __enter__(self):
        try:
            return self._start()
        except BaseException:
            self.__exit__()
            raise

    def _start(self):
        self._folder = tempfile.mkdtemp(prefix="quenlark-desktop-")
        self.home = os.path.join(self._folder, "home")
        runtime = os.path.join(self._folder, "runtime")
        os.makedirs(self.home)
        os.makedirs(runtime, mode=0o700)
        if self._x_env is None:
            self._display = XDisplay(self.width, self.height).__enter__()
            x_env = {"DISPLAY": self._display.display}
        else:
            self._display = None
            x_env = dict(self._x_env)
        # A Wayland session without X has no DISPLAY.
        self.display = x_env.get("DISPLAY")
        address = self._session_bus or self._start_session_bus()
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            **x_env,
            "DBUS_SESSION_BUS_ADDRESS": address,
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
            "XDG_RUNTIME_DIR": runtime,
            "LANG": self._language,
            "NO_AT_BRIDGE": "0",
        }
        # On a display of someone else's the bus launcher gets no display, so it leaves that desktop's own
        # accessibility bus alone.
        self._bus_env = dict(self.env)
        if self._display is None:
            for name in x_env:
                self._bus_env.pop(name, None)
        if self._session_bus is None:
            self._processes.append(subprocess.Popen(
                ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env=self._bus_env,
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True))
        # The registry must answer before the first application looks for it.
        if not wait_until(lambda: self.probe("dump", 1).returncode == 0, 15, 0.1):
            raise RuntimeError("the accessibility bus did not answer")
        return self

    def _start_session_bus(self):
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               text=True, start_new_session=True)
        self._processes.append(bus)
        address = bus.stdout.readline().strip()
        bus.stdout.close()
        if not address:
            raise RuntimeError("dbus-daemon did not start a session bus")
        return address

    def __exit__(self, *exc):
        for process in reversed(self._processes):
            stop(process)
        self._processes = []
        if getattr(self, "_display", None) is not None:
            self._display.__exit__()
        if hasattr(self, "_folder"):
            shutil.rmtree(self._folder, ignore_errors=True)
        return False

    def environment(self, changes=None):
        """The desktop's environment with changes: a value replaces, None removes."""
        merged = dict(self.env)
        for key, value in (changes or {}).items():
            if value is None:
                merged.pop(key, None)
            else:
                merged[key] = value
        return merged

    def start(self, command, env=None, **options):
        """Starts a program on this desktop (env as for environment()); its output goes to pipes unless
        options say otherwise."""
        options.setdefault("stdin", subprocess.DEVNULL)
        options.setdefault("stdout", subprocess.PIPE)
        options.setdefault("stderr", subprocess.PIPE)
        return subprocess.Popen(command, env=self.environment(env), **options)

    def probe(self, *arguments):
        return subprocess.run([SYSTEM_PYTHON, PROBE, *[str(a) for a in arguments]], env=self._bus_env,
                              capture_output=True, text=True, timeout=30)

    def press_each(self, pids, button, gap):
        """Presses button in a notice of each of pids in turn, gap seconds apart (a user's quick clicks on
        overlapping questions); the seconds from the first press to each press."""
        result = self.probe("press-each", button, gap, *pids)
        if result.returncode != 0:
            raise RuntimeError(result.stderr)
        return json.loads(result.stdout)

    def windows(self, pid):
        result = self.probe("dump", pid)
        if result.returncode != 0 or not result.stdout.strip():
            return []
        return json.loads(result.stdout)

    def notice_of(self, pid):
        """The first showing window of pid with a text or a button, as a Notice; None when there is none."""
        for window in self.windows(pid):
            # The adapter's reconnecting sign shows beside a session, and is no notice.
            if window["title"] == contract.RECONNECTING_SIGN_TITLE:
                continue
            if window["showing"] and (window["labels"] or window["buttons"]):
                return Notice.of(self, pid, window)
        return None

    def wait_for_notice(self, pid, timeout=15):
        """The first notice of process pid; None when none appeared in time or the process ended first."""
        found = wait_until(lambda: self.notice_of(pid) or has_ended(pid), timeout, 0.2)
        return found if isinstance(found, Notice) else None

    # ---- The notice windows as the X server has them ------------------------------------------------

    def window_of(self, pid):
        """The showing X window of process pid or of a process below it (the notice program), or None."""
        for member in descendants(pid):
            ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(member)],
                                 env=x_environment(self.display), capture_output=True, text=True, timeout=30).stdout.split()
            if ids:
                return int(ids[-1])
        return None

    def window_size(self, window):
        """The X window's own (width, height), as the X server has it."""
        text = subprocess.run(["xwininfo", "-id", str(window)], env=x_environment(self.display), capture_output=True,
                              text=True, timeout=30).stdout
        return (int(re.search(r"Width: (\d+)", text).group(1)), int(re.search(r"Height: (\d+)", text).group(1)))

    def window_icon_sizes(self, window):
        """The sizes of the window's icon (_NET_WM_ICON), which task bars and title bars show."""
        # xprop draws each size in turn under "Icon (W x H):"; -len keeps it from stopping early.
        text = subprocess.run(["xprop", "-len", "16777216", "-id", str(window), "_NET_WM_ICON"],
                              env=x_environment(self.display), capture_output=True, timeout=30).stdout
        return sorted({int(size) for size in re.findall(rb"Icon \((\d+) x \1\)", text)})

    def standard_icon(self, window):
        """The standard icon in the notice's corner, told by its colours: "warning" (the yellow sign),
        "question" (the blue question mark) or None."""
        corner = capture(self.display, window, crop="64x64+0+0")
        if corner.count(lambda r, g, b: r > 200 and g > 170 and b < 90) > 50:
            return "warning"
        if corner.count(lambda r, g, b: b > 150 and b > r + 60) > 20:
            return "question"
        return None
