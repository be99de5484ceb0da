"""A real desktop session on Wayland: GNOME Shell (headless, one virtual monitor) or KWin (virtual output),
with XWayland or without, at a given scale. Both may call out on their own, so a session starts only in a
network namespace with nothing but loopback (namespace.py), as root, with a private system bus and a session
bus of its own. The compositor itself says where each window is, which has the focus and which lies on top,
and takes the screenshots; programs reach it through env (an absolute WAYLAND_DISPLAY, and DISPLAY where
XWayland runs)."""
import dataclasses
import json
import os
import re
import shutil
import subprocess
import tempfile
import threading
import time

from peers import namespace
from peers.browser import Browser
from peers.display import remove_stale_x_locks
from peers.processes import stop, wait_until
from peers.screen import Picture
from peers.secret_scan import descendants

GNOME, KWIN = "gnome", "kwin"
PROGRAMS = {GNOME: "/usr/bin/gnome-shell", KWIN: "/usr/bin/kwin_wayland"}
XWAYLAND = "/usr/bin/Xwayland"


def unavailable(shell, xwayland=True, dead_ends=()):
    """Why a session of shell cannot start here, or None; dead_ends as for namespace.only_loopback_problem."""
    if os.geteuid() != 0:
        return "a desktop session runs as root in a namespace of its own"
    problem = namespace.only_loopback_problem(dead_ends)
    if problem:
        return problem
    for program in [PROGRAMS[shell], *([XWAYLAND] if xwayland else [])]:
        if not os.access(program, os.X_OK):
            return f"{program} is not installed (scripts/test installs it)"
    version = shell_version(shell)
    if not version.startswith(KNOWN_VERSIONS[shell]):
        # The calls this peer makes (the Shell's Eval and screenshots, KWin's scripts and ScreenShot2) and what
        # the tests expect of window placement are those of these versions.
        known = " and ".join(KNOWN_VERSIONS[shell])
        return f"{PROGRAMS[shell]} is {version or 'of an unknown version'}; these sessions know {known}"
    return None


def _kwin_output_config(width, height, scale):
    """KWin 6's kwinoutputconfig.json for its one virtual output of width x height device pixels at scale."""
    output = {"connectorName": "Virtual-0", "mode": {"width": width, "height": height, "refreshRate": 60000},
              "scale": scale, "transform": "Normal", "overscan": 0, "rgbRange": "Automatic", "vrrPolicy": "Never"}
    setup = {"lidClosed": False, "outputs": [{"enabled": True, "outputIndex": 0, "position": {"x": 0, "y": 0},
                                             "priority": 0}]}
    return [{"name": "outputs", "data": [output]}, {"name": "setups", "data": [setup]}]


# The desktops of Debian 12 and 13 that this peer drives.
KNOWN_VERSIONS = {GNOME: ("43.", "48."), KWIN: ("5.27.", "6.3.")}


def shell_version(shell):
    """The version of the shell's package ("43.9-0+deb12u2", "5.27.5-3"), or empty."""
    package = {GNOME: "gnome-shell", KWIN: "kwin-wayland"}[shell]
    try:
        printed = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", package], capture_output=True, text=True,
                                 timeout=30).stdout.strip()
    except (OSError, subprocess.TimeoutExpired):
        return ""
    return printed.split(":", 1)[-1]


@dataclasses.dataclass
class Window:
    """One window as the compositor has it; geometry in device pixels."""
    title: str
    pid: int
    x: int
    y: int
    width: int
    height: int
    focused: bool
    on_top: bool  # no other normal window lies above it
    x11: bool
    area: tuple  # the work area of its monitor, (x, y, width, height) in device pixels

    def centre_offset(self):
        """How far its centre lies from the work area's, (dx, dy)."""
        ax, ay, aw, ah = self.area
        return (self.x + self.width / 2 - (ax + aw / 2), self.y + self.height / 2 - (ay + ah / 2))


def _bus(address):
    from gi.repository import Gio
    return Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)


def _call(bus, name, path, interface, method, parameters=None, reply=None, timeout=30000):
    from gi.repository import Gio, GLib
    return bus.call_sync(name, path, interface, method, parameters, GLib.VariantType(reply) if reply else None,
                         Gio.DBusCallFlags.NONE, timeout, None).unpack()


class WaylandSession:
    """Context manager: the compositor, its buses and XWayland; env is what a program started in the
    session needs (its own XDG_RUNTIME_DIR, session bus and accessibility bus come from a Desktop)."""

    def __init__(self, shell, width=1280, height=800, scale=1, xwayland=True, dead_ends=(), x_clients_scale=False):
        self.shell, self.width, self.height, self.scale, self.xwayland = shell, width, height, scale, xwayland
        # KWin: X clients draw at the scale themselves (Plasma 5.26+'s "Apply scaling themselves"), where
        # KWin 5 would otherwise enlarge them; KWin 6.3 leaves them to it even with XwaylandClientsScale=false.
        self.x_clients_scale = x_clients_scale or (shell == KWIN and shell_version(KWIN).startswith("6."))
        self.dead_ends = dead_ends
        self._processes = []
        # Scripts are told apart by their output in KWin's log: one at a time.
        self._script_lock = threading.Lock()

    def __enter__(self):
        problem = unavailable(self.shell, self.xwayland, self.dead_ends)
        if problem:
            raise RuntimeError(problem)
        remove_stale_x_locks()
        try:
            self._start()
        except BaseException:
            self.__exit__()
            raise
        return self

    def __exit__(self, *exc):
        for process in reversed(self._processes):
            stop(process)
        self._processes = []
        if getattr(self, "_log", None):
            self._log.close()
        if hasattr(self, "folder"):
            shutil.rmtree(self.folder, ignore_errors=True)
        return False

    def _daemon(self, command, env):
        process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, text=True, start_new_session=True)
        self._processes.append(process)
        address = process.stdout.readline().strip()
        process.stdout.close()
        if not address:
            raise RuntimeError(f"{command[0]} did not start")
        return address

    def _start(self):
        self.folder = tempfile.mkdtemp(prefix=f"quenlark-{self.shell}-")
        self.runtime = os.path.join(self.folder, "runtime")
        self.home = os.path.join(self.folder, "home")
        os.makedirs(self.runtime, mode=0o700)
        os.makedirs(self.home)
        base = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.home, "XDG_RUNTIME_DIR": self.runtime,
                "LANG": "C.UTF-8", "XDG_SESSION_TYPE": "wayland"}
        self.session_bus = self._daemon(["dbus-daemon", "--session", "--nofork", "--print-address=1"], base)
        base["DBUS_SESSION_BUS_ADDRESS"] = self.session_bus
        self._log = open(os.path.join(self.folder, "compositor.log"), "w")
        if self.shell == GNOME:
            self._start_gnome(base)
        else:
            self._start_kwin(base)
        self.env = {"WAYLAND_DISPLAY": os.path.join(self.runtime, "wayland-0"), "XDG_SESSION_TYPE": "wayland",
                    "XDG_CURRENT_DESKTOP": "GNOME" if self.shell == GNOME else "KDE"}
        if self.shell == KWIN:
            # What a Plasma session adds, by which Qt takes KDE's dialog order and colours.
            self.env.update({"KDE_FULL_SESSION": "true", "KDE_SESSION_VERSION": shell_version(KWIN).split(".")[0] or "5"})
        if self.xwayland:
            self.env.update(self._x_env())

    def _x_env(self):
        env = {"DISPLAY": self.display}
        if getattr(self, "xauthority", None):
            env["XAUTHORITY"] = self.xauthority
        return env

    def log(self):
        self._log.flush()
        with open(self._log.name, errors="replace") as f:
            return f.read()

    # ---- GNOME Shell ------------------------------------------------------------------------------------

    def _start_gnome(self, base):
        # The Shell takes logind for a session's when /run/systemd/seats exists, and there is none in here.
        if os.path.isdir("/run/systemd/seats"):
            if not namespace.inside():
                raise RuntimeError("hiding /run/systemd takes the namespace's own mounts")
            subprocess.run(["mount", "-t", "tmpfs", "quenlark-no-logind", "/run/systemd"], check=True)
        with open("/usr/share/dbus-1/system.conf") as f:
            config = f.read()
        socket = os.path.join(self.folder, "system_bus_socket")
        config = (config.replace("<listen>unix:path=/run/dbus/system_bus_socket</listen>",
                                 f"<listen>unix:path={socket}</listen>")
                  .replace("<includedir>system.d</includedir>", "<includedir>/usr/share/dbus-1/system.d</includedir>"))
        config = "\n".join(line for line in config.splitlines() if "<pidfile>" not in line and "<user>" not in line)
        system_conf = os.path.join(self.folder, "system.conf")
        with open(system_conf, "w") as f:
            f.write(config)
        base["DBUS_SYSTEM_BUS_ADDRESS"] = self._daemon(
            ["dbus-daemon", f"--config-file={system_conf}", "--nofork", "--print-address=1"], base)
        command = ["gnome-shell", "--headless", "--wayland", "--unsafe-mode", "--wayland-display", "wayland-0",
                   "--virtual-monitor", f"{self.width}x{self.height}"]
        if not self.xwayland:
            command.append("--no-x11")
        self._shell_bus = _bus(self.session_bus)
        # Now and then the Shell's first child (the input method daemon it spawns) hangs between its fork and
        # its exec, and the Shell waits for it for good: a second start gets past it.
        for attempt in range(2):
            shell = subprocess.Popen(command, env=base, stdin=subprocess.DEVNULL, stdout=self._log,
                                     stderr=subprocess.STDOUT, start_new_session=True)
            self._processes.append(shell)
            if wait_until(lambda: self._eval_or_none("1") == 1, 45, 0.5):
                break
            stop(shell)
            for name in ("wayland-0", "wayland-0.lock"):
                if os.path.lexists(os.path.join(self.runtime, name)):
                    os.remove(os.path.join(self.runtime, name))
        else:
            raise RuntimeError("GNOME Shell did not start:\n" + self.log()[-3000:])
        if self.xwayland:
            self.display = wait_until(lambda: self._eval_or_none("GLib.getenv('DISPLAY')"), 30, 0.2)
            if not self.display:
                raise RuntimeError("GNOME Shell started no XWayland")
            # Its XWayland lets in only the holders of the cookie it wrote.
            self.xauthority = self.eval("GLib.getenv('XAUTHORITY')")
        if self.scale != 1:
            self._set_gnome_scale()
        # The overview shows at start and the notice of a privileged user would cover the top: neither is
        # part of the session a user works in.
        # The overview shows once the start-up animation ends: hide it only after that.
        wait_until(lambda: self.eval("!Main.layoutManager._startingUp"), 30, 0.2)

        def overview_hidden():
            self.eval("Main.overview.hide(); Main.messageTray.getSources().forEach(s => s.destroy()); true")
            time.sleep(0.5)
            return self.eval("!Main.overview.visible && !Main.overview.animationInProgress")

        if not wait_until(overview_hidden, 20, 0.2):
            raise RuntimeError("GNOME Shell keeps its overview showing")
        if self.xwayland:
            # The desktop's settings daemon tells X clients the scale (Xft.dpi), as in a GNOME session.
            self._processes.append(subprocess.Popen(
                ["/usr/libexec/gsd-xsettings"], env={**base, **self._x_env()}, stdin=subprocess.DEVNULL,
                stdout=self._log, stderr=subprocess.STDOUT, start_new_session=True))
            wait_until(lambda: self._x_resource_dpi() == 96 * self.scale, 20, 0.2)

    def _x_resource_dpi(self):
        # The X resources as xrdb would list them: the root window's RESOURCE_MANAGER.
        result = subprocess.run(["xprop", "-root", "RESOURCE_MANAGER"],
                                env={**self._x_env(), "PATH": "/usr/bin:/bin"}, capture_output=True, text=True)
        found = re.search(r"Xft\.dpi:\\t(\d+)", result.stdout)
        return float(found.group(1)) if found else None

    def _eval_or_none(self, code):
        try:
            return self.eval(code)
        except Exception:
            return None

    def eval(self, code):
        """The value of JavaScript code in the Shell (unsafe mode), through JSON."""
        from gi.repository import GLib
        ok, result = _call(self._shell_bus, "org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell", "Eval",
                           GLib.Variant("(s)", (code,)), "(bs)")
        if not ok:
            raise RuntimeError(f"the Shell could not run {code!r}: {result}")
        return json.loads(result) if result else None

    def _set_gnome_scale(self):
        from gi.repository import GLib
        config = ("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                  "org.gnome.Mutter.DisplayConfig")
        serial, monitors, _, _ = _call(self._shell_bus, *config, "GetCurrentState", None,
                                       "(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})")
        (connector, *_), modes, _ = monitors[0]
        mode = next(m for m in modes if m[6].get("is-current")) if any(m[6].get("is-current") for m in modes) \
            else modes[0]
        _call(self._shell_bus, *config, "ApplyMonitorsConfig",
              GLib.Variant("(uua(iiduba(ssa{sv}))a{sv})",
                           (serial, 1, [(0, 0, float(self.scale), 0, True, [(connector, mode[0], {})])], {})))
        if not wait_until(lambda: self.eval("global.display.get_monitor_scale(0)") == self.scale, 10, 0.2):
            raise RuntimeError(f"GNOME Shell kept its scale instead of {self.scale}")

    # ---- KWin -------------------------------------------------------------------------------------------

    def _start_kwin(self, base):
        # Debian's kwin_wayland carries a file capability that a namespace's root may not have; a copy
        # carries none.
        program = os.path.join(self.folder, "kwin_wayland")
        shutil.copy(PROGRAMS[KWIN], program)
        announce = os.path.join(self.folder, "display")
        env = {**base, "KWIN_SCREENSHOT_NO_PERMISSION_CHECKS": "1", "QT_LOGGING_RULES": "kwin_scripting=true",
               "XDG_CURRENT_DESKTOP": "KDE"}
        config = os.path.join(self.home, ".config")
        os.makedirs(config, exist_ok=True)
        if shell_version(KWIN).startswith("6."):
            # KWin 6 keeps each output's scale in kwinoutputconfig.json and, with none there, chooses 1 for a
            # virtual output of any size: the output is given its scale as Plasma's display settings save it.
            # X clients draw at the scale themselves (Plasma 6's default); KWin writes the scale into kwinrc for
            # Plasma's font settings to tell them.
            with open(os.path.join(config, "kwinoutputconfig.json"), "w") as f:
                json.dump(_kwin_output_config(self.width, self.height, self.scale), f)
        elif self.x_clients_scale:
            # The setting Plasma 5's display settings write for it.
            with open(os.path.join(config, "kwinrc"), "w") as f:
                f.write(f"[Xwayland]\nScale={self.scale}\n")
        # Its output's size is given in logical pixels.
        command = [program, "--virtual", "--socket", "wayland-0", "--width", str(round(self.width / self.scale)),
                   "--height", str(round(self.height / self.scale)), "--scale", str(self.scale)]
        if self.xwayland:
            # KWin starts the programs it is given once XWayland is up, with DISPLAY set.
            # (a script of its own: KWin would read the options of a command it is given as its own)
            script = os.path.join(self.folder, "announce-display")
            with open(script, "w") as f:
                f.write(f'#!/bin/sh\nprintf %s "$DISPLAY" > {announce}\nexec sleep infinity\n')
            os.chmod(script, 0o755)
            command += ["--xwayland", script]
        self._processes.append(subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=self._log,
                                                stderr=subprocess.STDOUT, start_new_session=True))
        self._shell_bus = _bus(self.session_bus)
        if not wait_until(lambda: self._kwin_answers(), 60, 0.5):
            raise RuntimeError("KWin did not start:\n" + self.log()[-3000:])
        if self.xwayland:
            if not wait_until(lambda: os.path.exists(announce) and os.path.getsize(announce) > 0, 30, 0.2):
                raise RuntimeError("KWin started no XWayland:\n" + self.log()[-3000:])
            with open(announce) as f:
                self.display = f.read()
            if self.x_clients_scale:
                self._tell_x_clients_the_scale()
        self._scripts = 0
        # KWin 6 composites a virtual output with QPainter where there is no render node, and its screenshot
        # effect needs OpenGL; KWin 5.27 draws it with OpenGL in software.
        # KWin takes its bus name before it has loaded its effects: /Effects may be missing for a moment.
        answer = wait_until(self._screenshots_supported, 30, 0.2)
        if answer is None:
            raise RuntimeError("KWin never served /Effects:\n" + self.log()[-3000:])
        if not answer[0]:
            self.no_screenshots = "KWin's screenshot effect needs OpenGL, and this KWin composites with QPainter"

    def _screenshots_supported(self):
        """(whether KWin's screenshot effect is supported,), or None while KWin serves no /Effects yet."""
        from gi.repository import GLib
        try:
            return _call(self._shell_bus, "org.kde.KWin", "/Effects", "org.kde.kwin.Effects", "isEffectSupported",
                         GLib.Variant("(s)", ("screenshot",)), "(b)")
        except GLib.Error as error:
            if "UnknownObject" not in error.message:
                raise
            return None

    def _tell_x_clients_the_scale(self):
        """What Plasma's font settings (kcminit kcm_fonts_init) do at the session's start, and KWin 6 runs
        whenever it sets XWayland's scale: Xft.dpi at 96 times kwinrc's [Xwayland] Scale, merged into the X
        resources. The resources may be loaded afresh just after XWayland starts: merged again until it stays."""
        # Without a Scale in kwinrc the font settings take 1.
        if shell_version(KWIN).startswith("6.") and not wait_until(
                lambda: (self._kwinrc_x_scale() or 1) == self.scale, 10, 0.2):
            raise RuntimeError(f"KWin did not set XWayland's scale to {self.scale}: {self._kwinrc_x_scale()}")

        def merged():
            if self._x_resource_dpi() != 96 * self.scale:
                subprocess.run(["xrdb", "-merge", "-nocpp"], input=f"Xft.dpi: {96 * self.scale}\n", text=True,
                               env={**self._x_env(), "PATH": "/usr/bin:/bin"}, check=True, timeout=10)
                return False
            return True

        kept = 0
        deadline = time.monotonic() + 15
        while kept < 3 and time.monotonic() < deadline:
            kept = kept + 1 if merged() else 0
            time.sleep(0.3)
        if kept < 3:
            raise RuntimeError("Xft.dpi did not stay in the X resources")

    def _kwinrc_x_scale(self):
        try:
            with open(os.path.join(self.home, ".config", "kwinrc")) as f:
                found = re.search(r"^\[Xwayland\][^\[]*^Scale=([\d.]+)", f.read(), re.M)
        except OSError:
            return None
        return float(found.group(1)) if found else None

    def _kwin_answers(self):
        try:
            _call(self._shell_bus, "org.kde.KWin", "/KWin", "org.freedesktop.DBus.Peer", "Ping")
            return True
        except Exception:
            return False

    def _kwin_script(self, source):
        """Runs a KWin script that ends with print(MARK + "end"); what it prints, one line per print()."""
        with self._script_lock:
            return self._run_kwin_script(source)

    def _run_kwin_script(self, source):
        from gi.repository import GLib
        self._scripts += 1
        name = f"quenlark-probe-{self._scripts}"
        path = os.path.join(self.folder, name + ".js")
        marker = f"quenlark-{self._scripts}:"
        # KWin 5 names windows clients; KWin 6 (Debian 13) windows.
        source = (source.replace("WINDOWS", "(workspace.windowList ? workspace.windowList() : workspace.clientList())")
                  .replace("ACTIVE", "(workspace.activeWindow !== undefined ? workspace.activeWindow"
                                     " : workspace.activeClient)")
                  .replace("MARK", json.dumps(marker)))
        with open(path, "w") as f:
            f.write(source)
        before = len(self.log())
        _call(self._shell_bus, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "loadScript",
              GLib.Variant("(ss)", (path, name)), "(i)")
        # start() runs the scripts loaded since.
        _call(self._shell_bus, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "start")

        # The log is read while KWin writes it: only a script that has printed its closing "end" line has
        # printed every line whole.
        def printed():
            lines = [line.split(marker, 1)[1] for line in self.log()[before:].splitlines() if marker in line]
            return lines if lines and lines[-1].strip() == "end" else None

        lines = wait_until(printed, 10, 0.1)
        _call(self._shell_bus, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "unloadScript",
              GLib.Variant("(s)", (name,)), "(b)")
        if not lines:
            raise RuntimeError("the KWin script printed nothing:\n" + self.log()[before:][-2000:])
        return lines

    # ---- What the compositor shows ----------------------------------------------------------------------

    def windows(self):
        """The normal windows, bottom to top, as Window."""
        if self.shell == GNOME:
            listed = self.eval("""(() => {
                const windows = global.display.sort_windows_by_stacking(
                    global.get_window_actors().map(a => a.meta_window)
                        .filter(w => w.get_window_type() === Meta.WindowType.NORMAL
                                  || w.get_window_type() === Meta.WindowType.DIALOG
                                  || w.get_window_type() === Meta.WindowType.MODAL_DIALOG));
                const focus = global.display.get_focus_window();
                return windows.map((w, i) => {
                    const r = w.get_frame_rect(), a = w.get_work_area_current_monitor();
                    return {title: w.get_title() || '', pid: w.get_pid(), x: r.x, y: r.y, width: r.width,
                            height: r.height, focused: w === focus, on_top: i === windows.length - 1,
                            x11: w.get_client_type() === Meta.WindowClientType.X11,
                            area: [a.x, a.y, a.width, a.height]};
                });
            })()""")
            return [Window(**{**w, "area": tuple(w["area"])}) for w in listed]
        lines = self._kwin_script("""
            const windows = WINDOWS.filter(c => c.normalWindow || c.dialog)
                .sort((a, b) => a.stackingOrder - b.stackingOrder);
            const active = ACTIVE;
            windows.forEach((c, i) => {
                const r = c.frameGeometry, a = workspace.clientArea(KWin.PlacementArea, c);
                print(MARK + JSON.stringify({title: c.caption, pid: c.pid, x: r.x, y: r.y, width: r.width,
                    height: r.height, focused: c === active, on_top: i === windows.length - 1,
                    x11: c.windowId !== undefined ? c.windowId !== 0 : null, area: [a.x, a.y, a.width, a.height]}));
            });
            print(MARK + "end");""")
        windows = []
        x11_pids = None
        for line in lines:
            if line.strip() == "end":
                continue
            w = json.loads(line)
            if w["x11"] is None:
                # KWin 6 no longer tells its scripts an X11 window's id: the X server says whose windows it holds.
                x11_pids = self._x11_pids() if x11_pids is None else x11_pids
                w["x11"] = w["pid"] in x11_pids
            # KWin speaks in logical pixels.
            s = self.scale
            windows.append(Window(**{**w, "x": round(w["x"] * s), "y": round(w["y"] * s),
                                     "width": round(w["width"] * s), "height": round(w["height"] * s),
                                     "area": tuple(round(v * s) for v in w["area"])}))
        return windows

    def _x11_pids(self):
        """The processes whose windows the X window manager manages on XWayland (their _NET_WM_PID)."""
        if not self.xwayland:
            return set()
        env = {**self._x_env(), "PATH": "/usr/bin:/bin"}
        listed = subprocess.run(["xprop", "-root", "-notype", "_NET_CLIENT_LIST"], env=env, capture_output=True,
                                text=True, timeout=10).stdout
        pids = set()
        for window in re.findall(r"0x[0-9a-f]+", listed):
            printed = subprocess.run(["xprop", "-id", window, "-notype", "_NET_WM_PID"], env=env, capture_output=True,
                                     text=True, timeout=10).stdout
            found = re.search(r"= (\d+)", printed)
            if found:
                pids.add(int(found.group(1)))
        return pids

    def activate(self, pid):
        """Gives the focus to the window of process pid, as a user's click on it would."""
        if self.shell == GNOME:
            self.eval(f"""global.get_window_actors().map(a => a.meta_window).filter(w => w.get_pid() === {pid})
                          .forEach(w => w.activate(global.get_current_time())); true""")
        else:
            self._kwin_script(f"""WINDOWS.filter(c => c.pid === {pid})
                                  .forEach(c => {{ if (workspace.activeWindow !== undefined)
                                                       workspace.activeWindow = c;
                                                   else workspace.activeClient = c; }});
                                  print(MARK + "end");""")

    def click(self, point, then_to=None):
        """A pointer click at point (device pixels) through a virtual pointer of the Shell's, input as trusted
        as a user's mouse; the pointer moves on to then_to afterwards. The time of the click."""
        if self.shell != GNOME:
            raise NotImplementedError("pointer clicks are made in GNOME sessions only")

        def send(action):
            self.eval("""(() => {
                const Clutter = imports.gi.Clutter;
                const pointer = globalThis.quenlarkPointer, now = GLib.get_monotonic_time();
                """ + action + """;
                return true;
            })()""")

        if not self.eval("globalThis.quenlarkPointer !== undefined"):
            self.eval("""(() => {
                const Clutter = imports.gi.Clutter;
                globalThis.quenlarkPointer = Clutter.get_default_backend().get_default_seat()
                    .create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);
                return true;
            })()""")
            # GNOME 48 adds a new device to its seat a moment later and drops the events sent before.
            time.sleep(1)

        send(f"pointer.notify_absolute_motion(now, {point[0]}, {point[1]})")
        # A press that comes with the motion is taken for a drag by some clients.
        time.sleep(0.15)
        at = time.time()
        send("pointer.notify_button(now, Clutter.BUTTON_PRIMARY, Clutter.ButtonState.PRESSED)")
        time.sleep(0.08)
        send("pointer.notify_button(now, Clutter.BUTTON_PRIMARY, Clutter.ButtonState.RELEASED)")
        if then_to:
            time.sleep(0.1)
            send(f"pointer.notify_absolute_motion(now, {then_to[0]}, {then_to[1]})")
        return at

    def close(self, pid):
        """Asks the windows of process pid to close, as their title bar's close button does."""
        if self.shell == GNOME:
            self.eval(f"""global.get_window_actors().map(a => a.meta_window).filter(w => w.get_pid() === {pid})
                          .forEach(w => w.delete(global.get_current_time())); true""")
        else:
            self._kwin_script(f"""WINDOWS.filter(c => c.pid === {pid})
                                  .forEach(c => c.closeWindow());
                                  print(MARK + "end");""")

    def window_of(self, pid, timeout=20):
        """The window of process pid, or of a process it started (the launcher's windows belong to its notice
        program), once the compositor shows one; or None."""
        def found():
            ours = set(descendants(pid))
            return next((w for w in reversed(self.windows()) if w.pid in ours), None)
        return wait_until(found, timeout, 0.3)

    # Why the compositor takes no screenshots, or None.
    no_screenshots = None

    def screenshot(self, path):
        """The whole screen in device pixels as a Picture, saved as a PNG at path; None where the compositor
        takes none (no_screenshots says why)."""
        if self.no_screenshots:
            return None
        if self.shell == GNOME:
            # The Shell's own banners (no screen lock without a display manager, ...) are no part of it.
            self.eval("Main.messageTray.getSources().forEach(s => s.destroy()); true")
            time.sleep(0.5)
            ok, _ = _call(self._shell_bus, "org.gnome.Shell", "/org/gnome/Shell/Screenshot",
                          "org.gnome.Shell.Screenshot", "Screenshot", _variant("(bbs)", (False, False, path)), "(bs)")
            if not ok:
                raise RuntimeError("the Shell took no screenshot")
        else:
            self._kwin_screenshot(path)
        size = subprocess.run(["convert", path, "-format", "%w %h", "info:"], capture_output=True, check=True,
                              timeout=30).stdout.split()
        pixels = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True,
                                timeout=30).stdout
        return Picture(int(size[0]), int(size[1]), pixels)

    def _kwin_screenshot(self, path):
        from gi.repository import Gio, GLib
        read_end, write_end = os.pipe()
        descriptors = Gio.UnixFDList.new()
        index = descriptors.append(write_end)
        os.close(write_end)
        result, _ = self._shell_bus.call_with_unix_fd_list_sync(
            # KWin 5 also names the service org.kde.KWin.ScreenShot2, KWin 6 no more; the object is on both.
            "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", "CaptureWorkspace",
            GLib.Variant("(a{sv}h)", ({"native-resolution": GLib.Variant("b", True)}, index)),
            GLib.VariantType("(a{sv})"), Gio.DBusCallFlags.NONE, 30000, descriptors, None)
        del descriptors
        (info,) = result.unpack()
        with os.fdopen(read_end, "rb") as pipe:
            data = pipe.read()
        width, height, stride = info["width"], info["height"], info["stride"]
        rows = b"".join(data[y * stride:y * stride + 4 * width] for y in range(height))
        # QImage's 32-bit formats lie in memory as B, G, R, A.
        subprocess.run(["convert", "-size", f"{width}x{height}", "-depth", "8", "bgra:-", "-alpha", "off", path],
                       input=rows, check=True, timeout=30)


def _variant(signature, value):
    from gi.repository import GLib
    return GLib.Variant(signature, value)


class FocusHolder:
    """Context manager: an ordinary window of another program that has the focus before the launcher starts
    (GTK, Wayland where it can, X otherwise)."""

    SOURCE = """
import gi, sys
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
window = Gtk.Window(title="其他程序")
window.set_default_size(900, 600)
window.connect("destroy", Gtk.main_quit)
window.show_all()
window.present()
Gtk.main()
"""

    def __init__(self, session, env):
        self.session, self.env = session, env

    def __enter__(self):
        self.process = subprocess.Popen(["/usr/bin/python3", "-c", self.SOURCE], env=self.env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, start_new_session=True)
        # A compositor may keep the focus where it was for a window that came without an activation token.
        def focused():
            window = self.session.window_of(self.process.pid, timeout=0)
            if window is not None and not window.focused:
                self.session.activate(self.process.pid)
            return window if window is not None and window.focused else None

        window = wait_until(focused, 30, 0.3)
        if window is None:
            stop(self.process)
            raise RuntimeError("the other program's window did not take the focus")
        self.window = window
        # The compositor settles the focus before another window may take it.
        time.sleep(0.5)
        return self

    def __exit__(self, *exc):
        stop(self.process)
        return False


class WaylandBrowser(Browser):
    """A Browser (peers/browser.py) drawing on the session's Wayland display itself, its screen read through
    the compositor."""

    def __init__(self, session, kind, page, env):
        super().__init__(_on_wayland(kind), session.env.get("DISPLAY", ""), page, env)
        self.session = session
        self._shot = None

    def screen(self):
        if self._shot is None:
            self._shot = os.path.join(self.profile, "screen.png")
        try:
            return self.session.screenshot(self._shot)
        except Exception:
            return None


def _on_wayland(kind):
    class OnWayland(type(kind)):
        def command(self, *arguments):
            command = super().command(*arguments)
            if self.name == "chromium":
                return [command[0], "--ozone-platform=wayland", *command[1:]]
            return command
    return OnWayland(**dataclasses.asdict(kind))
