"""Two RDP files opened at once, as a double click on two overlapping questions does it: each names a
listener of its own on 127.0.0.1, both questions are answered a chosen gap apart, and each listener tells
which launcher's client reached it. Shared by the end-to-end test and the benchmark of crossed files."""
import dataclasses
import os
import socket
import subprocess
import threading
import time

from peers.processes import stop, wait_until


def _loopback_address(text):
    """127.0.0.1:port of /proc/net/tcp's hexadecimal form, or None for another address."""
    address, port = text.split(":")
    return int(port, 16) if address == "0100007F" else None


def socket_holder(client_port, server_port):
    """The process that holds the loopback connection from client_port to server_port, or None."""
    inode = None
    with open("/proc/net/tcp") as table:
        for line in table.readlines()[1:]:
            fields = line.split()
            if _loopback_address(fields[1]) == client_port and _loopback_address(fields[2]) == server_port:
                inode = fields[9]
                break
    if inode is None:
        return None
    target = f"socket:[{inode}]"
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            for descriptor in os.listdir(f"/proc/{entry}/fd"):
                if os.readlink(f"/proc/{entry}/fd/{descriptor}") == target:
                    return int(entry)
        except OSError:
            continue
    return None


def ancestry(pid):
    """pid and its parents up to the first process."""
    chain = []
    while pid and pid not in chain:
        chain.append(pid)
        try:
            with open(f"/proc/{pid}/stat") as file:
                pid = int(file.read().rsplit(")", 1)[1].split()[1])
        except OSError:
            break
    return chain


class WitnessListener:
    """A listener on 127.0.0.1 that speaks no RDP: it holds each connection open, so the client stays alive
    while it is looked up, and records for each the holder's process and its ancestors (empty when the
    holder could not be found)."""

    def __init__(self):
        self._socket = socket.socket()
        self._socket.bind(("127.0.0.1", 0))
        self._socket.listen(16)
        self.port = self._socket.getsockname()[1]
        self.connections = []
        self._held = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                connection, (_, client_port) = self._socket.accept()
            except OSError:
                return
            self._held.append(connection)
            holder = socket_holder(client_port, self.port)
            self.connections.append(ancestry(holder) if holder else [])

    def close(self):
        self._socket.close()
        for connection in self._held:
            connection.close()


@dataclasses.dataclass
class Trial:
    gap: float        # seconds between the two presses, as measured
    seen: list        # per listener, the launchers whose clients reached it: 0, 1, or None for a process of neither
    launchers: list   # the two launchers' process ids, which their clients' starts keep

    def crossed(self):
        """True when a listener saw a client of the other launcher (or of neither)."""
        return any(owner != index for index, owners in enumerate(self.seen) for owner in owners)

    def complete(self):
        """True when each listener saw a connection."""
        return all(self.seen)


def open_two_files(desktop, launcher, environment, folder, gap, timeout=30):
    """Opens two files with launcher (environment as for Popen, the same user for both), each naming a
    WitnessListener of its own and holding its password, answers both questions gap seconds apart, and
    returns the Trial once each listener has seen a connection (or timeout seconds have passed)."""
    listeners = [WitnessListener(), WitnessListener()]
    processes = []
    try:
        for index, listener in enumerate(listeners):
            opened = os.path.join(folder, f"file {index}.rdp")
            with open(opened, "w") as file:
                file.write(f"full address:s:127.0.0.1:{listener.port}\nusername:s:user{index}\n"
                           f"password:s:pw {index}\n")
            output = open(os.path.join(folder, f"output {index}"), "wb")
            processes.append(subprocess.Popen([launcher, opened], env=environment, stdin=subprocess.DEVNULL,
                                              stdout=output, stderr=subprocess.STDOUT, start_new_session=True))
            output.close()
        for process in processes:
            if desktop.wait_for_notice(process.pid, timeout=timeout) is None:
                raise RuntimeError(f"no question from launcher {process.pid}")
        times = desktop.press_each([process.pid for process in processes], "连接", gap)
        wait_until(lambda: all(listener.connections for listener in listeners), timeout, 0.05)
        # A client that retries, or one that went to the other listener, shows within a moment.
        time.sleep(1)
        launchers = [process.pid for process in processes]

        def whose(chain):
            owners = [index for index, pid in enumerate(launchers) if pid in chain]
            return owners[0] if owners else None

        return Trial(gap=times[1] - times[0],
                     seen=[[whose(chain) for chain in listener.connections] for listener in listeners],
                     launchers=launchers)
    finally:
        for process in processes:
            stop(process)
        for listener in listeners:
            listener.close()
