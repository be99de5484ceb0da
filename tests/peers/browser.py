"""Debian's real browsers, chromium and firefox-esr, each with a throw-away profile and only inside a network
namespace that holds nothing but loopback; driven the way a user drives them: the page's 「连接」 and the
browser's own question clicked with the pointer. Also the desktop's handler registered as the package
registers it, the administrator's policies that let a site open the links without asking, and a watch
on the launcher the browser starts.

Buttons are found on screenshots by their colours: the page's 「连接」 is #1f6feb (devservice's page), the
button of each browser's question that opens the link has a colour of its own."""
import contextlib
import fcntl
import json
import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time
from dataclasses import dataclass

from peers.namespace import only_loopback_problem, own_network
from peers.paths import SOURCE_DIR
from peers.processes import executable, wait_until
from peers.screen import capture, centre

CONNECT_BUTTON = (0x1F, 0x6F, 0xEB)
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


@dataclass
class BrowserKind:
    name: str            # the Debian package and its command
    real_binary: str     # the program that becomes the browser's process (the command may be a wrapper)
    open_button: tuple   # the colour of the button in the browser's question that opens the link
    question_rows: tuple  # the rows (from, to) where the question shows: below the browser's bars, above
                          # the status line that shows a link's address
    button_delay: float  # seconds the question ignores clicks once shown (Firefox, against click-jacking)

    def command(self, profile, page, width, height):
        if self.name == "chromium":
            sandbox = ["--no-sandbox"] if os.geteuid() == 0 else []  # Chromium's sandbox refuses to run as root
            return ["/usr/bin/chromium", *sandbox, f"--user-data-dir={profile}", "--no-first-run",
                    "--no-default-browser-check", "--password-store=basic", "--lang=en-US",
                    "--window-position=0,0", f"--window-size={width},{height}", page]
        # A fresh profile opens welcome and privacy pages from outside hosts: the namespace stops them, but
        # they would still take the foreground.
        prefs = {"browser.aboutwelcome.enabled": False, "browser.shell.checkDefaultBrowser": False,
                 "browser.startup.homepage_override.mstone": "ignore", "datareporting.policy.firstRunURL": "",
                 "datareporting.policy.dataSubmissionEnabled": False, "app.update.enabled": False,
                 "toolkit.telemetry.reportingpolicy.firstRun": False, "startup.homepage_welcome_url": ""}
        with open(os.path.join(profile, "user.js"), "w") as file:
            for key, value in prefs.items():
                file.write(f"user_pref({json.dumps(key)}, {json.dumps(value)});\n")
        return ["/usr/bin/firefox-esr", "--no-remote", "--profile", profile, "--width", str(width),
                "--height", str(height), page]

    def open_button_at(self, picture):
        """Where the question's button that opens the link is, when the question is on screen; else None.
        It is the rightmost of the question's buttons, looked for with the pointer away from them."""
        top, bottom = self.question_rows
        area = (0, top, picture.width - 1, bottom)
        if self.name == "firefox-esr":
            # Firefox dims the page behind its question, so only the question itself is still white.
            if picture.colour_at(10, picture.height - 10) == (255, 255, 255):
                return None
            white = picture.find((255, 255, 255), tolerance=0, inside=area)
            if not white:
                return None
            area = (min(x for x, _ in white), min(y for _, y in white),
                    max(x for x, _ in white), max(y for _, y in white))
            if area[2] - area[0] > picture.width * 0.6:
                return None
        # Groups too small for a button are the anti-aliased corners and edges of the question's frame.
        buttons = [group for group in columns_apart(picture.find(self.open_button, tolerance=1, inside=area))
                   if len(group) > 800]
        return centre(buttons[-1]) if buttons else None


def columns_apart(points, gap=3):
    """The points in groups that stand apart by more than gap columns, left to right."""
    groups = []
    for point in sorted(points):
        if groups and point[0] - groups[-1][-1][0] <= gap:
            groups[-1].append(point)
        else:
            groups.append([point])
    return groups


BROWSERS = [
    BrowserKind("chromium", "/usr/lib/chromium/chromium", (0xD3, 0xE3, 0xFD), (100, 500), 0.0),
    BrowserKind("firefox-esr", "/usr/lib/firefox-esr/firefox-esr", (0xEE, 0xEE, 0xEF), (90, 500), 1.2),
]


def installed_browsers():
    return [kind for kind in BROWSERS if shutil.which(kind.name) and os.access(kind.real_binary, os.X_OK)]


def browser_processes(group, binary):
    """The processes of process group group that run the browser's binary (its helpers and renderers)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or group is None:
            continue
        try:
            same_group = os.getpgid(int(entry)) == group
        except ProcessLookupError:
            continue
        if same_group and executable(entry) == binary:
            found.append(int(entry))
    return found


def process_state(pid):
    try:
        with open(f"/proc/{pid}/stat") as file:
            return file.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return None


class Browser:
    """Context manager: one browser showing page on display, with a profile of its own that goes with it.
    It refuses to start outside a network namespace that has only loopback, and checks the namespace of
    the process that becomes the browser, before that process loads anything and again once it runs."""

    def __init__(self, kind, display, page, env, width=1280, height=800):
        self.kind, self.display, self.page, self.env = kind, display, page, env
        self.width, self.height = width, height
        self.process = None

    def __enter__(self):
        problem = only_loopback_problem()
        if problem:
            raise RuntimeError(f"no browser here: {problem}")
        self.profile = tempfile.mkdtemp(prefix=f"quenlark-{self.kind.name}-")
        try:
            self._start()
        except BaseException:
            self.__exit__()
            raise
        return self

    def _start(self):
        command = self.kind.command(self.profile, self.page, self.width, self.height)
        # Stopped before its exec: the process that becomes the browser is looked at before it can load
        # anything. The Debian wrapper execs too, so the process number stays the browser's.
        self.process = subprocess.Popen(["/bin/sh", "-c", 'kill -STOP $$ && exec "$@"', "browser", *command],
                                        env={**self.env, "DISPLAY": self.display}, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        if not wait_until(lambda: process_state(self.process.pid) == "T", 10, 0.005):
            raise RuntimeError("the browser's process did not stop before its exec")
        self.network_before = os.readlink(f"/proc/{self.process.pid}/ns/net")
        if self.network_before != own_network():
            raise RuntimeError(f"the browser's process is in {self.network_before}, not in {own_network()}")
        os.kill(self.process.pid, signal.SIGCONT)
        if not wait_until(lambda: executable(self.process.pid) == self.kind.real_binary, 10, 0.005):
            raise RuntimeError(f"{self.kind.real_binary} did not start: {executable(self.process.pid)!r}")
        self.network = os.readlink(f"/proc/{self.process.pid}/ns/net")
        if self.network != own_network():
            raise RuntimeError(f"the browser runs in {self.network}, not in {own_network()}")

    def __exit__(self, *exc):
        # The browser's own processes only: a launcher it started shares its process group, and lives on
        # after the browser, as on any desktop.
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        for pid in browser_processes(self.process.pid if self.process else None, self.kind.real_binary):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        shutil.rmtree(self.profile, ignore_errors=True)
        return False

    def screen(self):
        """The screen now; None when the X server could not be read this time (the next look tries again)."""
        try:
            return capture(self.display)
        except subprocess.CalledProcessError:
            return None

    def wait_for_connect_button(self, timeout=60):
        """The middle of the page's 「连接」 button once the page is drawn; None if it never was."""
        def button():
            picture = self.screen()
            found = picture.find(CONNECT_BUTTON, top=80, tolerance=2) if picture else []
            return centre(found) if len(found) > 1000 else None
        return wait_until(button, timeout, 0.2)

    def wait_for_question(self, timeout=15, screenshot=None):
        """Where the question's open button is once the question is on screen, fully drawn and taking clicks
        (saved as a PNG at screenshot too); None if no question came."""
        def question():
            picture = self.screen()
            return self.kind.open_button_at(picture) if picture else None
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            point = question()
            if not point:
                time.sleep(0.1)
                continue
            # A question still being drawn can show some of its buttons only: the same answer after the
            # delay in which it ignores clicks is the one to take.
            time.sleep(max(self.kind.button_delay, 0.3))
            if question() == point:
                if screenshot:
                    capture(self.display, path=screenshot)
                return point
        return None


def started_at(pid):
    """When the process started, in seconds since 1970 (the kernel counts clock ticks since boot)."""
    with open(f"/proc/{pid}/stat") as file:
        ticks = int(file.read().rsplit(")", 1)[1].split()[19])
    return time.time() - time.clock_gettime(time.CLOCK_BOOTTIME) + ticks / CLOCK_TICKS


class LauncherWatch:
    """Watches every process of the namespace for the launcher at path: its command line while it is still
    the launcher, when it started, and when that same process became the client at client_path."""

    def __init__(self, path, client_path):
        self.path, self.client_path = path, client_path
        self.pid = self.argv = self.started = self.client_started = None
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()
        return False

    def _run(self):
        while not self._stop.is_set():
            if self.pid is None:
                self._look_for_launcher()
            else:
                program = executable(self.pid)
                if program == self.client_path:
                    self.client_started = time.time()
                    return
                if not program:
                    return
            time.sleep(0.001)

    def _look_for_launcher(self):
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or executable(entry) != self.path:
                continue
            try:
                with open(f"/proc/{entry}/cmdline", "rb") as file:
                    argv = file.read().split(b"\0")[:-1]
                started = started_at(entry)
            except OSError:
                continue
            # Looked at again: a launcher that became its client meanwhile shows the client's command line.
            # Right at the exec the command line can still read empty; the next round sees it.
            if argv and executable(entry) == self.path:
                self.pid, self.argv, self.started = int(entry), argv, started
                return

    def wait_for_client(self, timeout):
        return wait_until(lambda: self.client_started is not None, timeout, 0.01)


def register_handler(bundle_root, data_home, config_home, env):
    """The package's own install step for the desktop entry, run for the bundle at bundle_root: the entry,
    the MIME package and the icon go into data_home; update-desktop-database, update-mime-database and
    xdg-mime (which writes config_home/mimeapps.list) make it the handler of quenlark: links."""
    staging = tempfile.mkdtemp(prefix="quenlark-desktop-entry-")
    packaging = os.path.join(SOURCE_DIR, "packaging")
    user_env = {**env, "XDG_DATA_HOME": data_home, "XDG_CONFIG_HOME": config_home}
    try:
        result = subprocess.run(
            ["cmake", f"-DCMAKE_INSTALL_PREFIX={bundle_root}",
             f"-DQUENLARK_DESKTOP_TEMPLATE={packaging}/quenlark.desktop.in",
             f"-DQUENLARK_MIME_PACKAGE={packaging}/quenlark-mime.xml", f"-DQUENLARK_ICONS_DIR={packaging}/icons",
             f"-DQUENLARK_STAGING_DIR={staging}", f"-DQUENLARK_DESKTOP_DATA_DIR={data_home}",
             "-P", f"{packaging}/install_desktop_entry.cmake"],
            env=user_env, capture_output=True, text=True, timeout=60)
    finally:
        shutil.rmtree(staging, ignore_errors=True)
    if result.returncode != 0 or "WARNING" in result.stderr or "not found" in result.stdout:
        raise RuntimeError(f"registering the handler failed:\n{result.stdout}\n{result.stderr}")
    default = subprocess.run(["xdg-mime", "query", "default", "x-scheme-handler/quenlark"], env=user_env,
                             capture_output=True, text=True, timeout=30).stdout.strip()
    if default != "quenlark.desktop":
        raise RuntimeError(f"xdg-mime names {default!r} as the handler of quenlark: links")


# Policies under /etc apply to every browser on the machine: runs that start browsers take turns on this lock.
POLICIES_LOCK = "/run/lock/quenlark-browser-policies"


def cannot_take_turns():
    """Why runs cannot take turns on this machine's browsers, or None: a machine's systemd makes /run/lock,
    a bare container may have none."""
    folder = os.path.dirname(POLICIES_LOCK)
    if not os.path.isdir(folder):
        return f"this machine has no {folder}, where the runs that start browsers take turns on a lock"
    return None


@contextlib.contextmanager
def browsers_to_ourselves(timeout=300):
    """Holds the machine's browsers for this run: no other run (a test, the demo) writes a browser policy
    or starts a browser that one could change, until the block ends."""
    with open(POLICIES_LOCK, "a") as lock:
        if not wait_until(lambda: _try_lock(lock), timeout, 0.2):
            raise RuntimeError(f"another run held {POLICIES_LOCK} for {timeout} s")
        try:
            yield
        finally:
            fcntl.flock(lock, fcntl.LOCK_UN)


def _try_lock(lock):
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return True
    except BlockingIOError:
        return False


# A file, named by the run that made the namespace, where a Policy notes every path before creating it:
# that run removes them again even when the run inside was killed.
LEDGER = "QUENLARK_POLICY_LEDGER"


class Policy:
    """Context manager: the managed policy of the browser that lets origin open quenlark: links without
    asking, where Debian's package reads it; the file and the folders made for it go again on the way out."""

    PATHS = {"chromium": "/etc/chromium/policies/managed/quenlark-browser-road.json",
             "firefox-esr": "/etc/firefox/policies/policies.json"}

    def __init__(self, kind, origin):
        self.path = self.PATHS[kind.name]
        content = {"AutoLaunchProtocolsFromOrigins": [{"protocol": "quenlark", "allowed_origins": [origin]}]}
        self.content = content if kind.name == "chromium" else {"policies": content}
        self.created = []

    def __enter__(self):
        if os.path.lexists(self.path):
            raise RuntimeError(f"{self.path} exists already: this machine has a policy of its own")
        missing = []
        folder = os.path.dirname(self.path)
        while not os.path.isdir(folder):
            missing.insert(0, folder)
            folder = os.path.dirname(folder)
        self.created = [*missing, self.path]
        if os.environ.get(LEDGER):
            with open(os.environ[LEDGER], "a") as ledger:
                ledger.write("".join(path + "\n" for path in self.created))
        for folder in missing:
            os.mkdir(folder)
        with open(self.path, "w") as file:
            json.dump(self.content, file, indent=2)
            file.write("\n")
        return self

    def __exit__(self, *exc):
        undo(self.created)
        return False


def undo(created):
    """Removes what was created, the last first: files, and folders once they are empty."""
    for path in reversed(created):
        if os.path.isdir(path) and not os.path.islink(path):
            if not os.listdir(path):
                os.rmdir(path)
        elif os.path.lexists(path):
            os.remove(path)


def undo_ledger(path):
    """Removes everything a ledger names (see LEDGER)."""
    if os.path.exists(path):
        with open(path) as ledger:
            undo([line.rstrip("\n") for line in ledger if line.strip()])
