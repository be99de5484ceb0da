"""Starting, waiting for and ending the processes a test or the demo starts, and ports the kernel hands
out so that tests run side by side never meet on one."""
import os
import signal
import socket
import subprocess
import time
import unittest

# The launcher, the adapter and the notice program make themselves undumpable (a password must not reach a core
# file), so only root may read their /proc/PID/exe, maps and environ.
needs_root_to_look_into_the_launcher = unittest.skipUnless(
    os.geteuid() == 0, "the launcher's processes are not dumpable: only root may look into their /proc entries")


def wait_until(predicate, timeout, interval=0.05):
    """The first true value of predicate() within timeout seconds; its last value otherwise."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    return predicate()


def wait_for_exit(process, timeout):
    """The process's exit status, or None when it is still running after timeout seconds."""
    try:
        return process.wait(timeout)
    except subprocess.TimeoutExpired:
        return None


def stop(process, grace=5):
    """Ends a process with everything it started in its process group: SIGTERM, then SIGKILL after grace
    seconds. A process that shares the caller's group is ended alone."""
    if process is None or process.poll() is not None:
        if process is not None:
            _close_pipes(process)
        return
    try:
        own_group = os.getpgid(process.pid) == process.pid
    except ProcessLookupError:
        own_group = False

    def send(number):
        try:
            if own_group:
                os.killpg(process.pid, number)
            else:
                process.send_signal(number)
        except (ProcessLookupError, PermissionError):
            pass

    for number, wait in ((signal.SIGTERM, grace), (signal.SIGKILL, 5)):
        send(number)
        if wait_for_exit(process, wait) is not None:
            break
    _close_pipes(process)


def _close_pipes(process):
    for stream in (process.stdin, process.stdout, process.stderr):
        if stream is not None:
            stream.close()


def start_group(command, env, **options):
    """Starts command in a session (and process group) of its own, with standard input from the null device."""
    options.setdefault("stdin", subprocess.DEVNULL)
    return subprocess.Popen(command, env=env, start_new_session=True, **options)


class ReservedPort:
    """A port on 127.0.0.1 the kernel handed out, held bound but not listening: no other caller is given
    it, while a server that binds it with SO_REUSEADDR (FreeRDP's listener does) still can. For servers
    that must be told their port, since they cannot take a listening socket or choose one themselves.
    Context manager; release() once the server listens. With port, that port is held again (for a server
    that takes the place of another one)."""

    def __init__(self, port=None):
        self._socket = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._socket.bind(("127.0.0.1", port or 0))
        self.port = self._socket.getsockname()[1]

    def release(self):
        self._socket.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.release()
        return False


class ClosedPort:
    """A port on 127.0.0.1 where nothing listens, for as long as the context lasts: bound and never
    listening, so a connection there is refused and no other test is handed the port meanwhile."""

    def __init__(self):
        self._socket = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._socket.bind(("127.0.0.1", 0))
        self.port = self._socket.getsockname()[1]

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self._socket.close()
        return False


def command_line(pid):
    """The command line of pid as strings; empty when it is gone."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as file:
            return [part.decode("utf-8", "replace") for part in file.read().split(b"\0")[:-1]]
    except OSError:
        return []


def executable(pid):
    """The program pid runs; empty when it is gone, or when it is not dumpable and this process is not root
    (the launcher, the adapter and the notice program): program_name and parent tell those apart."""
    try:
        return os.readlink(f"/proc/{pid}/exe")
    except OSError:
        return ""


def program_name(pid):
    """The name of the program pid was started as (its command line's first word, without folders): the
    kernel shows a command line to every process, of an undumpable one too. Empty when it is gone, or
    caught in its exec."""
    arguments = command_line(pid)
    return os.path.basename(arguments[0]) if arguments else ""


def parent(pid):
    """The parent process id of pid, from its stat line (readable whatever the process's dumpable flag);
    None when it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as file:
            return int(file.read().rsplit(")", 1)[1].split()[1])
    except (OSError, IndexError, ValueError):
        return None


def has_ended(pid):
    """True when pid has exited, or is a zombie waiting to be reaped."""
    try:
        with open(f"/proc/{pid}/stat") as file:
            return file.read().rsplit(")", 1)[1].split()[0] in ("Z", "X")
    except OSError:
        return True


def thread_waits(pid):
    """Where each thread of pid sleeps, counted: "state:wait channel" -> threads, for a failure's message."""
    counted = {}
    try:
        threads = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return counted
    for thread in threads:
        try:
            with open(f"/proc/{pid}/task/{thread}/stat") as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
            with open(f"/proc/{pid}/task/{thread}/wchan") as f:
                channel = f.read()
        except OSError:
            continue
        counted[f"{state}:{channel}"] = counted.get(f"{state}:{channel}", 0) + 1
    return counted
