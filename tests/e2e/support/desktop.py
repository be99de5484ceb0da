"""A private desktop for end-to-end tests: an Xvfb display, a D-Bus session bus and the accessibility
bus, so tests read and answer the launcher's notices the way a screen reader does."""
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

BUILD_DIR = os.environ.get("QUENLARK_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "..", "build"))
SOURCE_DIR = os.environ.get("QUENLARK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", "..", ".."))
BUNDLE_DIR = os.path.join(BUILD_DIR, "bundle", "lib", "quenlark")
TEST_PROGRAMS = os.path.join(BUILD_DIR, "test-programs")
PROBE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "atspi_probe.py")


class Notice:
    """One window of the launcher as the accessibility bus shows it."""

    def __init__(self, desktop, pid, window):
        self._desktop, self._pid = desktop, pid
        self.title = window["title"]
        labels = [label for label in window["labels"] if label]
        self.heading = labels[0] if labels else ""
        self.text = "\n".join(labels[1:])
        self.buttons = window["buttons"]
        self.disabled = window.get("disabled", [])
        self.fields = window.get("fields", [])

    def press(self, button):
        self._desktop.probe("press", self._pid, button)

    def type(self, field, text):
        """Puts text into the named field, as a screen reader's user would."""
        result = self._desktop.probe("type", self._pid, field, text)
        if result.returncode != 0:
            raise RuntimeError(result.stderr)

    def __repr__(self):
        return f"Notice(title={self.title!r}, heading={self.heading!r}, text={self.text!r}, buttons={self.buttons!r})"


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(predicate, timeout, interval=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    return predicate()


class Desktop:
    """Context manager: starts Xvfb (-noreset), a session bus and the accessibility bus; env holds
    what a program started on this desktop needs."""

    def __init__(self, width=1280, height=800):
        self.width, self.height = width, height
        self._processes = []

    def __enter__(self):
        self.home = tempfile.mkdtemp(prefix="quenlark-desktop-")
        # Xvfb picks a free display itself and names it on a pipe, so parallel tests never collide.
        read_end, write_end = os.pipe()
        server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                   f"{self.width}x{self.height}x24", "-noreset", "-nolisten", "tcp"],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  pass_fds=(write_end,), start_new_session=True)
        self._processes.append(server)
        os.close(write_end)
        with os.fdopen(read_end) as announced:
            number = announced.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display_number = int(number)
        self.display = f":{number}"
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self._processes.append(bus)
        address = bus.stdout.readline().strip()
        bus.stdout.close()
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "DISPLAY": self.display,
            "DBUS_SESSION_BUS_ADDRESS": address,
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
            "XDG_RUNTIME_DIR": tempfile.mkdtemp(prefix="quenlark-runtime-"),
            "LANG": "zh_CN.UTF-8",
            "NO_AT_BRIDGE": "0",
        }
        os.chmod(self.env["XDG_RUNTIME_DIR"], 0o700)
        self._start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env=self.env)
        # The registry must answer before the first application looks for it.
        wait_until(lambda: self.probe_ok(), 10, 0.1)
        return self

    def __exit__(self, *exc):
        for process in reversed(self._processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        shutil.rmtree(self.home, ignore_errors=True)
        shutil.rmtree(self.env["XDG_RUNTIME_DIR"], ignore_errors=True)
        return False

    def _start(self, command, env=None):
        process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, start_new_session=True)
        self._processes.append(process)
        return process

    def probe(self, *arguments):
        result = subprocess.run(["/usr/bin/python3", PROBE, *[str(a) for a in arguments]], env=self.env,
                                capture_output=True, text=True, timeout=30)
        return result

    def probe_ok(self):
        return self.probe("dump", 1).returncode == 0

    def windows(self, pid):
        result = self.probe("dump", pid)
        if result.returncode != 0 or not result.stdout.strip():
            return []
        return json.loads(result.stdout)

    def wait_for_notice(self, pid, timeout=15):
        """The first showing window of process pid, as a Notice; None when none appeared in time."""
        def showing():
            return [w for w in self.windows(pid) if w["showing"] and (w["labels"] or w["buttons"])]

        def ended():
            # A process that has exited (or is a zombie waiting to be reaped) shows nothing any more.
            try:
                with open(f"/proc/{pid}/stat") as f:
                    return f.read().rsplit(")", 1)[1].split()[0] in ("Z", "X")
            except OSError:
                return True
        windows = wait_until(lambda: showing() or ended(), timeout, 0.2)
        windows = windows if isinstance(windows, list) else []
        return Notice(self, pid, windows[0]) if windows else None

    def start(self, command, env=None, **kwargs):
        """Starts a program on this desktop; env adds to (or, with None values, removes from) the desktop's."""
        merged = dict(self.env)
        for key, value in (env or {}).items():
            if value is None:
                merged.pop(key, None)
            else:
                merged[key] = value
        return subprocess.Popen(command, env=merged, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, **kwargs)


def make_test_bundle(directory, client=None, info=None):
    """Copies the built bundle into directory (lib/quenlark layout); client, when given, is installed
    as sdl-freerdp; info, when given, replaces Info.json (None values leave the key out). Returns the
    path of the copied launcher executable."""
    target = os.path.join(directory, "lib", "quenlark")
    os.makedirs(os.path.join(target, "Frameworks"), exist_ok=True)
    shutil.copy2(os.path.join(BUNDLE_DIR, "quenlark"), target)
    modules = os.path.realpath(os.path.join(BUNDLE_DIR, "Frameworks", "ossl-modules"))
    os.symlink(modules, os.path.join(target, "Frameworks", "ossl-modules"))
    if client is not None:
        shutil.copy2(client, os.path.join(target, "sdl-freerdp"))
    if info is None:
        shutil.copy2(os.path.join(BUNDLE_DIR, "Info.json"), target)
    else:
        with open(os.path.join(target, "Info.json"), "w", encoding="utf-8") as f:
            json.dump({k: v for k, v in info.items() if v is not None}, f, ensure_ascii=False)
    return os.path.join(target, "quenlark")
