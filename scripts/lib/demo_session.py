"""Following the session: the launcher becoming the adapter and the client, the login, the window, the end
and the exit report's notice."""
import os
import subprocess
import threading
import time

from peers import contract
from peers.processes import command_line, executable, parent, program_name, wait_until
from peers.screen import capture
from peers.secret_scan import all_processes, descendants, exposures

from demo_common import DESKTOP_NOTICE_SECONDS, SESSION_SECONDS, WINDOW_TITLE, DemoFailed

# The program the launcher replaces itself with, as its command line names it.
ADAPTER = "sdl-freerdp"
# How often a running session is told of, so the demo is never silent for long.
SESSION_NOTE_SECONDS = 10


class ExitHookWatch(threading.Thread):
    """Catches the exit hook's code on the command line of the launcher's process: the adapter replaces itself
    with `launcher --exited CODE`, and a report that stays silent ends within milliseconds, too soon for the
    road's main loop to see."""

    def __init__(self, process):
        super().__init__(daemon=True)
        self.process = process
        self.code = None
        self.seen_at = None
        self.start()

    def run(self):
        while self.process.poll() is None:
            arguments = command_line(self.process.pid)
            if len(arguments) >= 3 and arguments[1] == "--exited":
                self.seen_at = time.monotonic()
                self.code = arguments[2]
                return
            time.sleep(0.0005)


class SessionFollowing:
    """The part of the road (Road) that watches the session and reads the notice."""

    def client_window(self):
        """The client's window, found by its class and its exact title. (xdotool search --name cannot match the
        title: xfreerdp 2 stores the UTF-8 title in WM_NAME as if it were Latin-1.)"""
        env = self.desktop.env
        # xfreerdp, xfreerdp3 or sdl-freerdp3, whichever the adapter chose.
        found = subprocess.run(["xdotool", "search", "--class", "freerdp"], capture_output=True, text=True, env=env,
                               timeout=10)
        for window in found.stdout.split():
            name = subprocess.run(["xdotool", "getwindowname", window], capture_output=True, env=env, timeout=10)
            if name.stdout.decode("utf-8", "replace").strip() == WINDOW_TITLE:
                return int(window)
        return None

    def screenshot(self, name, window="root"):
        if not self.desktop.private:
            return
        path = os.path.join(self.output, name)
        # xwd reads the window from the X server without waiting on anything (ImageMagick's import could
        # hang for a minute with the browser on the same display).
        try:
            capture(self.desktop.display, window, path=path)
        except (subprocess.CalledProcessError, subprocess.TimeoutExpired):
            # Some clients' windows (SDL's) cannot be read on their own; the screen shows them on top.
            try:
                capture(self.desktop.display, path=path)
            except (subprocess.CalledProcessError, subprocess.TimeoutExpired) as error:
                print(f"· Screenshot {name} failed: {error}")
                return
        self.happened.screenshots.append(path)

    def follow_session(self):
        """Watches the launcher become the adapter and the client, the login, the window and the end."""
        pid = self.launcher.pid
        secret = self.password.encode()
        happened = self.happened
        last_notice_look = time.monotonic()
        session_shot = False
        while True:
            now = time.monotonic()
            ended = self.launcher.poll() is not None
            if ended:
                self.hook_watch.join(1)
            if self.hook_watch.code is not None:
                happened.code = int(self.hook_watch.code)
                happened.ended_at = self.hook_watch.seen_at
                return
            if ended:
                return
            tree = descendants(pid)
            found = exposures(tree, secret, happened.unreadable_own)
            if happened.password_checks % 20 == 0:
                elsewhere = []
                found += exposures(all_processes(), secret, elsewhere)
                happened.unreadable_elsewhere = max(happened.unreadable_elsewhere,
                                                    len(set(elsewhere) - set(happened.unreadable_own)))
                happened.machine_checks += 1
            happened.password_checks += 1
            happened.exposures += [f for f in found if f not in happened.exposures]

            if not happened.client and len(tree) > 1:
                # The launcher's own helpers (the route lookup) and the adapter's child before its exec look
                # alike: wait until the adapter runs and a child of its runs another program. Both are told
                # by their command lines and parents, which the kernel shows their own user: the adapter is
                # not dumpable, so only root may read where its /proc/PID/exe points.
                if program_name(pid) == ADAPTER:
                    children = [entry for entry in tree[1:] if parent(entry) == pid]
                    client = next((entry for entry in children if program_name(entry) not in ("", ADAPTER)), None)
                    if client is not None:
                        options = command_line(client)
                        happened.adapter = ADAPTER
                        happened.client = executable(client) or options[0]
                        happened.client_options = options[1:]
                        print(f"· Client started: the launcher became {happened.adapter}, which runs "
                              f"{happened.client} (pid {client})")
            if not happened.client and now - last_notice_look > 2:
                # Still the launcher after a while: it may be telling the user why it cannot go on.
                last_notice_look = now
                notice = self.desktop.notice_of(pid)
                if notice:
                    happened.early_notice = notice
                    return
                if now - self.started_at > 40:
                    raise DemoFailed("the launcher did not start the client within 40 s")

            if happened.client and happened.session_up_at is None:
                window = self.client_window() if "is activated" in self.server.log() else None
                if window:
                    happened.session_up_at = now
                    happened.window = window
                    seconds = "" if self.desktop.private else " (close the window to end it sooner)"
                    print(f"· Session up: the RDP server logged the login; window \"{WINDOW_TITLE}\" is on "
                          f"screen. The RDP server is stopped in {SESSION_SECONDS} s{seconds}.")
                elif now - self.started_at > 60:
                    raise DemoFailed("no session within 60 s:\n" + self.tail(self.client_log) + "\n"
                                     + self.tail(self.server_log))
            up_at = happened.session_up_at
            if up_at is not None and happened.server_stopped_at is None:
                if now - up_at > 4 and not session_shot:
                    session_shot = True
                    self.screenshot("session.png", happened.window)
                told = happened.session_told_at or up_at
                if now - told >= SESSION_NOTE_SECONDS and now - up_at < SESSION_SECONDS:
                    happened.session_told_at = now
                    print(f"· The session has run {now - up_at:.0f} s of {SESSION_SECONDS}.")
                if now - up_at >= SESSION_SECONDS:
                    self.server.stop()
                    happened.server_stopped_at = now
                    print(f"· Stopped the RDP server after {SESSION_SECONDS} s of session; the client now tries "
                          "to reconnect, then gives up.")
            stopped_at = happened.server_stopped_at
            if stopped_at is not None and now - stopped_at > 90:
                raise DemoFailed("the client did not end within 90 s of the server's end")
            time.sleep(0.1)

    def follow_report(self):
        happened = self.happened
        pid = self.launcher.pid
        notice = happened.early_notice
        if notice is None and happened.code is not None and happened.code not in contract.SILENT_CODES:
            print(f"· The client ended with code {happened.code}; the launcher's exit report runs.")
            notice = self.desktop.wait_for_notice(pid, timeout=20)
        happened.notice = notice
        if notice and notice.buttons:
            button = notice.buttons[0]
            # The accessibility bus may name the window a moment before it is painted.
            time.sleep(0.5)
            self.screenshot("notice.png")
            if self.desktop.private:
                notice.press(button)
            else:
                print(f"· The notice is on your desktop; press 「{button}」 to finish (or the demo dismisses it in "
                      f"{DESKTOP_NOTICE_SECONDS} s).")
                if not wait_until(lambda: self.launcher.poll() is not None, DESKTOP_NOTICE_SECONDS, 0.2):
                    notice.press(button)
        try:
            happened.status = self.launcher.wait(15)
        except subprocess.TimeoutExpired:
            happened.status = None
