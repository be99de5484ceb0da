"""A client that waits for good on its own clipboard file system at the end of a session (sdl-freerdp3 3.15
does) still ends, with its own status, and the exit report runs; a client waiting on any other FUSE file
system is left alone.

The stand-in clients mount a real FUSE file system through /dev/fuse, answer the kernel's first request and
then look at their mount point with nobody left to answer, as FreeRDP's clipboard does. Mounting needs root;
the cases run in namespaces of their own (a mount namespace among them), where the FUSE control folder is
mounted for them and the mounts end with the run.
"""
import os
import subprocess
import time
import unittest

from peers import namespace
from peers.contract import hand_off
from peers.processes import wait_until

from test_client_adapter import CONNECTION, Lab

NEEDS_ROOT = "mounting a FUSE file system needs root"
CONNECTIONS = "/sys/fs/fuse/connections"

# A FreeRDP client whose clipboard file system stops answering before the client's last look at it: the look
# waits in the kernel until the connection is aborted, then the client exits with EXIT.
STALLING_CLIENT = r'''#!/usr/bin/python3
import ctypes, os, struct, sys
libc = ctypes.CDLL(None, use_errno=True)
folder = os.path.join(os.environ.get("TMPDIR", "/tmp"), NAME.format(pid=os.getpid()))
os.makedirs(folder, exist_ok=True)
device = os.open("/dev/fuse", os.O_RDWR)
options = f"fd={device},rootmode=40000,user_id={os.getuid()},group_id={os.getgid()}".encode()
if libc.mount(b"quenlark-test", folder.encode(), b"fuse", 6, options) != 0:  # MS_NOSUID | MS_NODEV
    sys.exit(f"mount: {os.strerror(ctypes.get_errno())}")
# FUSE_INIT, answered as protocol 7.31 (or, as a serving thread that stopped at once, not at all); nothing
# after it is.
if ANSWER_INIT:
    request = os.read(device, 1 << 20)
    _, opcode, unique = struct.unpack_from("<IIQ", request)
    assert opcode == 26, opcode
    answer = struct.pack("<IIIIHHIIHHI28x", 7, 31, 0, 0, 12, 9, 4096, 1, 1, 0, 0)
    os.write(device, struct.pack("<IiQ", 16 + len(answer), 0, unique) + answer)
if IGNORE_TERM:
    import signal
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
with open(MOUNTED, "w") as f:
    f.write(folder)
try:
    os.stat(folder)
except OSError as error:
    print(f"stat: {error}", file=sys.stderr)
sys.exit(EXIT)
'''


# A healthy FreeRDP client in mid-session: its clipboard's serving thread takes each request (a paste waits on
# the server for the answer) and is back at the next one at once, while its main thread waits on another FUSE
# file system that answers nothing.
PASTING_CLIENT = r'''#!/usr/bin/python3
import ctypes, os, struct, sys, threading
libc = ctypes.CDLL(None, use_errno=True)
def mounted(name):
    folder = os.path.join(os.environ.get("TMPDIR", "/tmp"), name.format(pid=os.getpid()))
    os.makedirs(folder, exist_ok=True)
    device = os.open("/dev/fuse", os.O_RDWR)
    options = f"fd={device},rootmode=40000,user_id={os.getuid()},group_id={os.getgid()}".encode()
    if libc.mount(b"quenlark-test", folder.encode(), b"fuse", 6, options) != 0:
        sys.exit(f"mount: {os.strerror(ctypes.get_errno())}")
    request = os.read(device, 1 << 20)
    _, opcode, unique = struct.unpack_from("<IIQ", request)
    assert opcode == 26, opcode
    answer = struct.pack("<IIIIHHIIHHI28x", 7, 31, 0, 0, 12, 9, 4096, 1, 1, 0, 0)
    os.write(device, struct.pack("<IiQ", 16 + len(answer), 0, unique) + answer)
    return folder, device
clipboard, clipboard_device = mounted("com.freerdp.client.cliprdr.{pid}")
elsewhere, _ = mounted("somebody-elses-files.{pid}")
def serve():
    while True:
        try:
            os.read(clipboard_device, 1 << 20)
        except OSError:
            return
threading.Thread(target=serve, daemon=True).start()
with open(MOUNTED, "w") as f:
    f.write(clipboard + "\n" + elsewhere)
try:
    os.stat(elsewhere)
except OSError as error:
    print(f"stat: {error}", file=sys.stderr)
sys.exit(EXIT)
'''


def client_text(lab, name, code, answer_init, ignore_term=False):
    return (STALLING_CLIENT.replace("NAME", repr(name)).replace("EXIT", str(code))
            .replace("ANSWER_INIT", repr(answer_init)).replace("IGNORE_TERM", repr(ignore_term))
            .replace("MOUNTED", repr(os.path.join(lab.folder, "mounted"))))


def mount_control_folder():
    """The FUSE control folder, mounted in this run's own mount namespace when the machine has not."""
    if os.path.ismount(CONNECTIONS):
        return
    subprocess.run(["/usr/bin/mount", "-t", "fusectl", "quenlark-fusectl", CONNECTIONS], check=True)


def connection_of(folder):
    """The FUSE connection number of the file system mounted at folder, from this process's mountinfo."""
    with open("/proc/self/mountinfo") as f:
        for line in f:
            fields = line.split()
            if fields[4] == folder:
                return int(fields[2].split(":")[1])
    return None


class ClipboardStall(unittest.TestCase):
    """The adapter frees a client stuck on its own clipboard file system, and only then."""

    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            raise unittest.SkipTest(NEEDS_ROOT)
        mount_control_folder()

    def setUp(self):
        self.lab = Lab(self)

    def trace_path(self):
        return os.path.join(self.lab.folder, "trace.txt")

    def trace(self):
        try:
            with open(self.trace_path()) as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def start_client(self, name, code, answer_init=True, ignore_term=False, text=None):
        self.lab._write_program(os.path.join(self.lab.bin, "sdl-freerdp3"),
                                text or client_text(self.lab, name, code, answer_init, ignore_term))
        environment = self.lab.environment(TMPDIR=self.lab.folder, QUENLARK_LOG=self.trace_path())
        began = time.monotonic()
        process = self.lab.start(hand_off(CONNECTION), environment)
        mounted = wait_until(lambda: os.path.exists(os.path.join(self.lab.folder, "mounted")), 15, 0.05)
        self.assertTrue(mounted, self.lab.adapter_output())
        with open(os.path.join(self.lab.folder, "mounted")) as f:
            folders = f.read().split("\n")
        for folder in folders:
            self.addCleanup(subprocess.run, ["/usr/bin/umount", "-l", folder], stderr=subprocess.DEVNULL)
        return process, folders[0] if len(folders) == 1 else folders, began

    def test_a_client_stuck_on_its_own_clipboard_ends_with_its_own_status(self):
        # The look waits for its answer, or, where the serving thread never answered the kernel's first
        # request, for the connection to take any request at all.
        for answer_init, error in ((True, "Software caused connection abort"),
                                   (False, "Transport endpoint is not connected")):
            with self.subTest(first_request_answered=answer_init):
                self.lab = Lab(self)
                process, folder, began = self.start_client("com.freerdp.client.cliprdr.{pid}", 131, answer_init)
                connection = connection_of(folder)
                self.assertIsNotNone(connection)
                process.wait(20)
                took = time.monotonic() - began
                output = self.lab.adapter_output()
                self.assertEqual(self.lab.record("hook")["argv"][1:], ["--exited", "131"], output)
                # The first seconds of a client are looked at every second: freed about 2 s after its wait began.
                self.assertLess(took, 10)
                self.assertIn(f"its connection {connection} was aborted", output)
                self.assertIn(error, output)

    def test_a_client_stuck_where_no_abort_can_be_written_is_ended(self):
        # No FUSE control folder, as on many containers and some desktops: the client is terminated, killed when
        # it takes no notice, and the end is reported as a signal passed on.
        subprocess.run(["/usr/bin/mount", "-t", "tmpfs", "quenlark-no-fusectl", CONNECTIONS], check=True)
        self.addCleanup(subprocess.run, ["/usr/bin/umount", CONNECTIONS], check=True)
        for ignore_term, signal_name in ((False, "SIGTERM"), (True, "SIGKILL")):
            with self.subTest(terminate_signal_ignored=ignore_term):
                self.lab = Lab(self)
                process, _, began = self.start_client("com.freerdp.client.cliprdr.{pid}", 131,
                                                      ignore_term=ignore_term)
                try:
                    process.wait(20)
                except subprocess.TimeoutExpired:
                    process.kill()
                    self.fail(f"the session did not end: {self.lab.adapter_output()}")
                took = time.monotonic() - began
                output = self.lab.adapter_output()
                self.assertEqual(self.lab.record("hook")["argv"][1:], ["--exited", "11"], output)
                self.assertLess(took, 15)
                self.assertIn("cannot be aborted", output)
                self.assertEqual(self.trace().count(f"client sent {signal_name}"), 1, output)

    def test_a_paste_while_the_client_waits_on_another_file_system_is_left_alone(self):
        process, (clipboard, elsewhere), _ = self.start_client(
            None, None, text=PASTING_CLIENT.replace("EXIT", "131").replace(
                "MOUNTED", repr(os.path.join(self.lab.folder, "mounted"))))
        # A file manager pasting from the remote clipboard: its request waits while the client fetches the data.
        paste = subprocess.Popen(["/usr/bin/stat", os.path.join(clipboard, "report.pdf")],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.addCleanup(paste.kill)
        time.sleep(6)
        self.assertIsNone(paste.poll(), paste.stderr.read() if paste.poll() is not None else "")
        self.assertIsNone(process.poll(), "the adapter ended while its client pasted")
        self.assertNotIn("aborted", self.lab.adapter_output())
        # Once the other file system lets the client go, the session ends as usual.
        with open(os.path.join(CONNECTIONS, str(connection_of(elsewhere)), "abort"), "w") as f:
            f.write("1")
        process.wait(20)
        self.assertEqual(self.lab.record("hook")["argv"][1:], ["--exited", "131"])

    def test_a_client_waiting_on_another_file_system_is_left_alone(self):
        process, folder, _ = self.start_client("somebody-elses-files.{pid}", 131)
        connection = connection_of(folder)
        time.sleep(6)
        self.assertIsNone(process.poll(), "the adapter ended while its client waited")
        self.assertIsNone(self.lab.record("hook"))
        self.assertNotIn("aborted", self.lab.adapter_output())
        # The client still waits on the file system; aborting it by hand ends the session as usual.
        with open(os.path.join(CONNECTIONS, str(connection), "abort"), "w") as f:
            f.write("1")
        process.wait(20)
        self.assertEqual(self.lab.record("hook")["argv"][1:], ["--exited", "131"])


load_tests = namespace.load_tests_running(ClipboardStall, __file__, timeout=120)
