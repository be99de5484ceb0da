"""Measures what the client adapter costs during an idle remote session: its resident memory and the CPU
time it uses while a real client is connected on loopback (xfreerdp to freerdp-shadow-cli, the 3.x clients
to freerdp-shadow-cli3). A benchmark to run and read, not a test:

    bench/run adapter_idle BUILD_DIR [seconds] [--client xfreerdp|xfreerdp3|sdl-freerdp3]
"""
import argparse
import os
import secrets
import subprocess
import sys
import tempfile
import time

from peers import contract
from peers.clients import FREERDP_2, SESSION_CLIENTS, client_path
from peers.display import XDisplay
from peers.paths import Build
from peers.processes import stop, wait_until
from peers.rdp_server import ShadowServer

TICKS = os.sysconf("SC_CLK_TCK")


def usage(pid):
    """(resident KiB, peak resident KiB, CPU seconds user + system, wake-ups, where it sleeps) of pid."""
    with open(f"/proc/{pid}/status") as f:
        fields = dict(line.split(":", 1) for line in f if ":" in line)
    with open(f"/proc/{pid}/stat") as f:
        stat = f.read().rsplit(")", 1)[1].split()
    cpu = (int(stat[11]) + int(stat[12])) / TICKS
    with open(f"/proc/{pid}/wchan") as f:
        sleeping_in = f.read()
    wake_ups = int(fields["voluntary_ctxt_switches"]) + int(fields["nonvoluntary_ctxt_switches"])
    return int(fields["VmRSS"].split()[0]), int(fields["VmHWM"].split()[0]), cpu, wake_ups, sleeping_in


def main():
    parser = argparse.ArgumentParser(description="The adapter's cost during an idle session.")
    parser.add_argument("build_dir")
    parser.add_argument("seconds", nargs="?", type=float, default=60)
    parser.add_argument("--client", default=FREERDP_2, choices=[client for client, _ in SESSION_CLIENTS])
    arguments = parser.parse_args()
    # The server the client's sessions meet.
    server_program = dict(SESSION_CLIENTS)[arguments.client]
    program, seconds = Build(arguments.build_dir).adapter, arguments.seconds
    password = secrets.token_hex(8)
    with XDisplay(1024, 768) as server_display, XDisplay(1440, 900) as client_display, \
            ShadowServer(server_display.display, "alice", password, program=server_program) as server, \
            tempfile.TemporaryDirectory() as folder:
        handed = [f"/v:{server.address()}", "/u:alice", f"/p:{password}", contract.DEFAULT_SIZE, "/sec:nla",
                  "/cert:ignore", "+auto-reconnect", "/auto-reconnect-max-retries:15", "/log-level:WARN"]
        read_end, write_end = os.pipe()
        os.write(write_end, contract.hand_off(handed))
        os.close(write_end)
        # Only that client on the PATH, so the adapter takes it.
        environment = {"PATH": client_path(os.path.join(folder, "clients"), [arguments.client]), "HOME": folder,
                       "DISPLAY": client_display.display, "XDG_CONFIG_HOME": folder, "QUENLARK_EXIT_HOOK": "/bin/true"}
        adapter = subprocess.Popen([program, f"/args-from:fd:{read_end}"], env=environment, pass_fds=(read_end,),
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   start_new_session=True)
        os.close(read_end)
        try:
            if not wait_until(lambda: "is activated" in server.log(), 30, 0.2):
                sys.exit("no session")
            client = int(open(f"/proc/{adapter.pid}/task/{adapter.pid}/children").read().split()[0])
            before = usage(adapter.pid), usage(client)
            time.sleep(seconds)
            after = usage(adapter.pid), usage(client)
            for name, (start, end) in (("adapter", (before[0], after[0])), (arguments.client, (before[1], after[1]))):
                print(f"{name}: resident {end[0]} KiB (peak {end[1]} KiB), "
                      f"CPU {end[2] - start[2]:.2f} s over {seconds:.0f} s idle "
                      f"(total since start {end[2]:.2f} s), {end[3] - start[3]} context switches, "
                      f"sleeping in {end[4]}")
        finally:
            stop(adapter)


if __name__ == "__main__":
    main()
