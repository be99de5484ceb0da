"""Measures what the client adapter costs during an idle remote session: its resident memory and the CPU
time it uses while the real xfreerdp is connected to freerdp-shadow-cli on loopback. A benchmark to run
and read, not a test:

    QUENLARK_BUILD_DIR=build /usr/bin/python3 tests/e2e/measure_adapter_idle.py [seconds]
"""
import os
import secrets
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from rdp_server import ShadowServer, XDisplay, stop  # noqa: E402
from support.desktop import BUILD_DIR, wait_until  # noqa: E402

ADAPTER = os.path.join(BUILD_DIR, "bundle", "lib", "quenlark", "sdl-freerdp")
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
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 60
    password = secrets.token_hex(8)
    with XDisplay(1024, 768) as server_display, XDisplay(1440, 900) as client_display, \
            ShadowServer(server_display.display, "alice", password) as server, \
            tempfile.TemporaryDirectory() as folder:
        arguments = [f"/v:{server.address()}", "/u:alice", f"/p:{password}", "/size:1280x800", "/sec:nla",
                     "/cert:ignore", "+auto-reconnect", "/auto-reconnect-max-retries:15", "/log-level:WARN"]
        read_end, write_end = os.pipe()
        os.write(write_end, "".join(a + "\n" for a in arguments).encode())
        os.close(write_end)
        environment = {"PATH": "/usr/bin:/bin", "HOME": folder, "DISPLAY": client_display.display,
                       "XDG_CONFIG_HOME": folder, "QUENLARK_EXIT_HOOK": "/bin/true"}
        adapter = subprocess.Popen([ADAPTER, f"/args-from:fd:{read_end}"], env=environment, pass_fds=(read_end,),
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
            for name, (start, end) in (("adapter", (before[0], after[0])), ("xfreerdp", (before[1], after[1]))):
                print(f"{name}: resident {end[0]} KiB (peak {end[1]} KiB), "
                      f"CPU {end[2] - start[2]:.2f} s over {seconds:.0f} s idle "
                      f"(total since start {end[2]:.2f} s), {end[3] - start[3]} context switches, "
                      f"sleeping in {end[4]}")
        finally:
            stop(adapter)


if __name__ == "__main__":
    main()
