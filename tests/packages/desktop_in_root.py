#!/usr/bin/python3
"""The installed package on a private desktop inside a fresh Debian root, read through the accessibility bus
as a screen reader would (scripts/test-packages runs it with the root's own python3 and pyatspi):

  desktop_in_root.py notice OUT NAME COMMAND ...
      runs COMMAND on the desktop, prints its first notice as JSON and saves the screen as OUT/NAME.xwd.
  desktop_in_root.py session OUT NAME LAUNCHER
      opens a link of the development service (port 8765, as the package was built for) with the installed
      LAUNCHER; its client connects to a server on loopback that holds the connection without an answer.
      Once the client is connected, OUT/connected is written; when OUT/go-on appears, the server refuses
      the connection, the client ends, and its exit hook's notice is printed as JSON and saved as
      OUT/NAME.xwd.

The display is an Xvfb of its own whose screen is a file in OUT (-fbdir), copied at the moment the notice
shows, so the screenshot is taken without any picture tool in the root."""
import json
import os
import shutil
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from peers.desktop import Desktop  # noqa: E402
from peers.devservice import DevService  # noqa: E402
from peers.processes import has_ended, stop, wait_for_exit, wait_until  # noqa: E402

SERVICE_PORT = 8765


class ScreenFile:
    """Xvfb on display :7 (the root's namespaces are the test's own), its screen kept as an XWD file."""

    def __init__(self, folder):
        self.folder = folder

    def __enter__(self):
        self.process = subprocess.Popen(
            ["Xvfb", ":7", "-screen", "0", "1280x800x24", "-fbdir", self.folder, "-noreset", "-nolisten", "tcp"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        if not wait_until(lambda: os.path.exists("/tmp/.X11-unix/X7") or self.process.poll() is not None, 15):
            raise RuntimeError("Xvfb did not start")
        if self.process.poll() is not None:
            raise RuntimeError(f"Xvfb ended at once ({self.process.returncode})")
        return self

    def __exit__(self, *exc):
        stop(self.process)
        return False

    def save(self, path):
        shutil.copyfile(os.path.join(self.folder, "Xvfb_screen0"), path)


# An X.224 connection confirm that carries an RDP negotiation failure (SSL_NOT_ALLOWED_BY_SERVER): the
# client gives up at once, with a connection failure, and tries no reconnection (a connection merely closed
# is tried again for minutes, as a network lost in a session is).
NEGOTIATION_FAILURE = bytes([0x03, 0x00, 0x00, 0x13,  # TPKT, 19 bytes
                             0x0E, 0xD0, 0x00, 0x00, 0x12, 0x34, 0x00,  # X.224 CC
                             0x03, 0x00, 0x08, 0x00, 0x02, 0x00, 0x00, 0x00])  # failure code 2


class HoldingServer:
    """A server on 127.0.0.1 that takes the client's connection request and answers nothing until release()
    refuses it."""

    def __init__(self):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.connections = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            self.connections.append(connection)

    def release(self):
        self.listener.close()
        for connection in self.connections:
            try:
                connection.sendall(NEGOTIATION_FAILURE)
            except OSError:
                pass
            connection.close()


def processes_below(pid):
    """pid and the processes below it, one "PID COMMAND LINE" line each: what still runs when no notice came."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as file:
                    parents[int(entry)] = int(file.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                pass
    lines, queue = [], [pid]
    while queue:
        current = queue.pop(0)
        try:
            with open(f"/proc/{current}/cmdline", "rb") as file:
                command = file.read().replace(b"\0", b" ").decode(errors="replace").strip()
        except OSError:
            continue
        lines.append(f"{current} {command}")
        queue.extend(child for child, parent in parents.items() if parent == current)
    return "\n".join(lines)


def notice_json(notice):
    return json.dumps({"title": notice.title, "heading": notice.heading, "text": notice.text,
                       "buttons": notice.buttons}, ensure_ascii=False)


def show_notice(desktop, screen, process, out, name):
    """Prints the process's notice, saves the screen, answers the notice; the process's exit status."""
    notice = desktop.wait_for_notice(process.pid, timeout=60)
    if notice is None:
        print(f"no notice appeared (process {'ended' if has_ended(process.pid) else 'still running'}):\n"
              f"{processes_below(process.pid)}", file=sys.stderr)
        return None
    # The window is mapped before its text is read out; a moment more lets Xvfb's file hold the drawing.
    time.sleep(1)
    screen.save(os.path.join(out, f"{name}.xwd"))
    print(notice_json(notice), flush=True)
    if notice.buttons:
        notice.press(notice.buttons[0])
    return wait_for_exit(process, 30)


def notice(out, name, command):
    with ScreenFile(out) as screen, Desktop(x_env={"DISPLAY": ":7"}) as desktop:
        process = desktop.start(command)
        try:
            status = show_notice(desktop, screen, process, out, name)
        finally:
            stop(process)
        return 0 if status is not None else 1


def session(out, name, launcher):
    server = HoldingServer()
    computer = {"name": "升级前的电脑", "host": "127.0.0.1", "port": server.port, "username": "demo",
                "password": "pw"}
    with ScreenFile(out) as screen, Desktop(x_env={"DISPLAY": ":7"}) as desktop, \
            DevService([computer], port=SERVICE_PORT) as service:
        link = service.mint(0)["link"]
        # The launcher becomes the adapter in the same process, which starts the client and, at its end,
        # the exit hook.
        process = desktop.start([launcher, link], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            if not wait_until(lambda: server.connections or process.poll() is not None, 60, 0.2) \
                    or not server.connections:
                print(f"the client never connected (status {process.poll()}):\n{service.stdout}", file=sys.stderr)
                return 1
            with open(os.path.join(out, "connected"), "w") as file:
                file.write(f"{process.pid}\n")
            if not wait_until(lambda: os.path.exists(os.path.join(out, "go-on")), 900, 0.2):
                print("nobody said to go on", file=sys.stderr)
                return 1
            # The adapter still runs the program it was started as; the exit hook runs what is installed now.
            with open(os.path.join(out, "adapter-exe"), "w") as file:
                file.write(os.readlink(f"/proc/{process.pid}/exe") + "\n")
            server.release()
            status = show_notice(desktop, screen, process, out, name)
        finally:
            stop(process)
        return 0 if status is not None else 1


def main(arguments):
    if len(arguments) >= 4 and arguments[0] == "notice":
        return notice(arguments[1], arguments[2], arguments[3:])
    if len(arguments) == 4 and arguments[0] == "session":
        return session(arguments[1], arguments[2], arguments[3])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
