"""The client adapter sdl-freerdp run as the launcher runs it: a command line of /args-from:fd:N with the
arguments on a pipe, and an exit hook that records how it was called. First with recording clients on a
private PATH, then with the real xfreerdp against freerdp-shadow-cli on loopback."""
import ctypes
import json
import os
import platform
import secrets
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from peers import contract
from peers.clients import FREERDP_2, FREERDP_3_SDL, FREERDP_3_X11, SESSION_CLIENTS, client_path, for_each
from peers.contract import hand_off
from peers.display import XDisplay
from peers.paths import BUILD
from peers.processes import stop, wait_until
from peers.rdp_server import ShadowServer, require_session_programs
from peers.secret_scan import all_processes, descendants, exposures, skip_when_unread

ADAPTER = BUILD.adapter

# Records how it was called, then ends: it stands in for the launcher's exit report.
HOOK = r'''#!/usr/bin/python3
import json, os, sys
with open("/proc/self/environ", "rb") as f:
    environment = [entry.decode("utf-8", "surrogateescape") for entry in f.read().split(b"\0") if entry]
listed = os.listdir("/proc/self/fd")
descriptors = sorted(int(d) for d in listed if os.path.exists(f"/proc/self/fd/{d}"))
with open(RECORD, "w") as f:
    json.dump({"argv": sys.argv, "pid": os.getpid(), "environment": environment, "descriptors": descriptors}, f)
'''

# A FreeRDP client that records what it was given, then behaves as its behaviour file says.
CLIENT = r'''#!/usr/bin/python3
import json, os, signal, sys, time
signal.signal(signal.SIGINT, signal.SIG_DFL)
with open("/proc/self/environ", "rb") as f:
    environment = [entry.decode("utf-8", "surrogateescape") for entry in f.read().split(b"\0") if entry]
listed = os.listdir("/proc/self/fd")
descriptors = sorted(int(d) for d in listed if os.path.exists(f"/proc/self/fd/{d}"))
def read_all(descriptor):
    data = b""
    while True:
        chunk = os.read(descriptor, 65536)
        if not chunk:
            return data
        data += chunk
record = {"argv": sys.argv, "pid": os.getpid(), "ppid": os.getppid(), "environment": environment,
          "descriptors": descriptors, "stdin": read_all(0).decode("utf-8", "surrogateescape")}
for argument in sys.argv[1:]:
    if argument.startswith("/args-from:fd:"):
        record["argumentText"] = read_all(int(argument[len("/args-from:fd:"):])).decode("utf-8", "surrogateescape")
with open(RECORD + ".partial", "w") as f:
    json.dump(record, f)
os.rename(RECORD + ".partial", RECORD)
with open(BEHAVIOUR) as f:
    behaviour = json.load(f)
if "stderr" in behaviour:
    os.write(2, behaviour["stderr"].encode())
if "sleep" in behaviour:
    time.sleep(behaviour["sleep"])
if "signal" in behaviour:
    os.kill(os.getpid(), behaviour["signal"])
    time.sleep(10)
sys.exit(behaviour.get("exit", 0))
'''

SYSTEM_MODULES = subprocess.run(["pkg-config", "--variable=modulesdir", "libcrypto"], capture_output=True,
                                text=True).stdout.strip()

CONNECTION = ["/v:10.20.30.40:3389", "/u:alice", "/p:S3cret pass,é", "/title:远程电脑 - 办公室"]
# The options after the connection, as the launcher hands them over.
FIXED_OPTIONS = [contract.DEFAULT_SIZE, *contract.FIXED_OPTIONS]


def read_wait_channel(pid, thread):
    try:
        with open(f"/proc/{pid}/task/{thread}/wchan") as f:
            return f.read()
    except OSError:
        return ""


def signal_thread(pid, thread, number):
    """Sends signal number to one thread of another process (tgkill)."""
    call = {"x86_64": 234, "aarch64": 131}[platform.machine()]
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.syscall(call, pid, thread, number) != 0:
        raise OSError(ctypes.get_errno(), "tgkill")


def environment_dict(entries):
    return dict(entry.split("=", 1) for entry in entries)


class Lab:
    """A private folder with a PATH of recording clients, the recording exit hook and a start helper."""

    def __init__(self, test):
        self.test = test
        self.folder = tempfile.mkdtemp(prefix="quenlark-adapter-")
        test.addCleanup(shutil.rmtree, self.folder, True)
        self.bin = os.path.join(self.folder, "bin")
        self.records = os.path.join(self.folder, "records")
        os.makedirs(self.bin)
        os.makedirs(self.records)
        self.hook = os.path.join(self.folder, "exit hook")
        self._write_program(self.hook, HOOK.replace("RECORD", repr(os.path.join(self.records, "hook.json"))))

    def _write_program(self, path, text):
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, 0o755)

    def install_client(self, name, behaviour=None, folder=None):
        behaviour_path = os.path.join(self.folder, f"{name}.behaviour.json")
        with open(behaviour_path, "w") as f:
            json.dump(behaviour or {"exit": 0}, f)
        record = os.path.join(self.records, f"{name}.json")
        text = CLIENT.replace("RECORD", repr(record)).replace("BEHAVIOUR", repr(behaviour_path))
        self._write_program(os.path.join(folder or self.bin, name), text)

    def environment(self, **changes):
        environment = {"PATH": self.bin, "HOME": self.folder, "LANG": "C.UTF-8", "DISPLAY": ":97",
                       "OPENSSL_MODULES": SYSTEM_MODULES, "QUENLARK_EXIT_HOOK": self.hook,
                       "QUENLARK_START": str(int(time.time())),
                       "XDG_CONFIG_HOME": os.path.join(self.folder, "Library", "Application Support", "Quenlark")}
        for key, value in changes.items():
            if value is None:
                environment.pop(key, None)
            else:
                environment[key] = value
        return environment

    def start(self, text, environment, command=None, extra_descriptors=()):
        """Starts the adapter with text on a pipe named by /args-from:fd:N (or with command after the
        program name, N filled in); its standard streams go to files."""
        read_end, write_end = os.pipe()
        os.write(write_end, text)
        os.close(write_end)
        arguments = [f"/args-from:fd:{read_end}"] if command is None else [a.format(fd=read_end) for a in command]
        self.output = open(os.path.join(self.folder, "adapter.out"), "w+b")
        process = subprocess.Popen([ADAPTER, *arguments], env=environment, stdin=subprocess.DEVNULL,
                                   stdout=self.output, stderr=subprocess.STDOUT,
                                   pass_fds=(read_end, *extra_descriptors), start_new_session=True)
        os.close(read_end)
        self.test.addCleanup(stop, process)
        self.test.addCleanup(self.output.close)
        return process

    def run(self, text, environment, **options):
        process = self.start(text, environment, **options)
        status = process.wait(30)
        return process, status

    def adapter_output(self):
        self.output.seek(0)
        return self.output.read().decode("utf-8", "replace")

    def record(self, name):
        path = os.path.join(self.records, f"{name}.json")
        if not os.path.exists(path):
            return None
        with open(path) as f:
            return json.load(f)

    def wait_for_record(self, name, timeout=15):
        return wait_until(lambda: self.record(name), timeout)


class HandOffTest(unittest.TestCase):
    """What the adapter hands each kind of client, and what it keeps to itself."""

    def setUp(self):
        self.lab = Lab(self)

    def test_freerdp2_gets_the_arguments_without_the_password_and_the_password_on_standard_input(self):
        self.lab.install_client("xfreerdp", {"exit": 0})
        arguments = CONNECTION + FIXED_OPTIONS
        process, status = self.lab.run(hand_off(arguments), self.lab.environment())
        client = self.lab.record("xfreerdp")
        self.assertIsNotNone(client, self.lab.adapter_output())
        self.assertEqual(client["argv"], [os.path.join(self.lab.bin, "xfreerdp"), "/v:10.20.30.40:3389", "/u:alice",
                                          "/title:远程电脑 - 办公室", *FIXED_OPTIONS, contract.FROM_STDIN])
        self.assertEqual(client["stdin"], "S3cret pass,é\n")
        self.assertEqual(client["ppid"], process.pid)
        # Only the standard streams: no pipe or file of the adapter's reaches the client.
        self.assertEqual(client["descriptors"], [0, 1, 2])
        self.assertFalse(any("S3cret" in entry for entry in client["environment"]))
        self.assertEqual(status, 0)
        self.assertEqual(self.lab.record("hook")["argv"], [self.lab.hook, "--exited", "0"])

    def test_freerdp2_keeps_an_rdp_file_first_and_reads_the_adapters_own_standard_input(self):
        self.lab.install_client("xfreerdp", {"exit": 0})
        rdp_file = os.path.join(self.lab.folder, "Library", "Application Support", "Quenlark", "last.rdp")
        self.lab.run(hand_off([rdp_file, *FIXED_OPTIONS]), self.lab.environment())
        client = self.lab.record("xfreerdp")
        self.assertEqual(client["argv"][1:], [rdp_file, *FIXED_OPTIONS, contract.FROM_STDIN])
        self.assertEqual(client["stdin"], "")
        self.assertEqual(client["descriptors"], [0, 1, 2])

    def test_a_hand_off_on_the_adapters_standard_input_still_leaves_the_password_on_the_clients(self):
        self.lab.install_client("xfreerdp", {"exit": 0})
        process = subprocess.Popen([ADAPTER, "/args-from:fd:0"], env=self.lab.environment(), stdin=subprocess.PIPE,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(stop, process)
        process.communicate(hand_off(CONNECTION), timeout=30)
        client = self.lab.record("xfreerdp")
        self.assertEqual(client["stdin"], "S3cret pass,é\n")
        self.assertEqual(client["descriptors"], [0, 1, 2])
        self.assertEqual(self.lab.record("hook")["argv"][1:], ["--exited", "0"])

    def test_freerdp3_reads_the_same_text_from_a_new_pipe(self):
        for name in ("xfreerdp3", "xfreerdp"):
            self.lab.install_client(name, {"exit": 0})
        text = hand_off(CONNECTION + FIXED_OPTIONS)
        self.lab.run(text, self.lab.environment())
        client = self.lab.record("xfreerdp3")
        self.assertIsNone(self.lab.record("xfreerdp"))
        self.assertEqual(len(client["argv"]), 2)
        self.assertEqual(client["argv"][0], os.path.join(self.lab.bin, "xfreerdp3"))
        self.assertRegex(client["argv"][1], r"^/args-from:fd:\d+$")
        descriptor = int(client["argv"][1].rsplit(":", 1)[1])
        self.assertEqual(client["argumentText"].encode(), text)
        self.assertEqual(client["descriptors"], sorted([0, 1, 2, descriptor]))
        self.assertEqual(client["stdin"], "")
        self.assertEqual(self.lab.record("hook")["argv"][1:], ["--exited", "0"])

    def test_the_client_is_chosen_by_what_is_installed_and_the_desktop(self):
        x11 = {}
        wayland_only = {"WAYLAND_DISPLAY": "wayland-0", "DISPLAY": None}
        # The same table as the unit test of the choice, here with programs on PATH.
        cases = [
            ("all three", ["sdl-freerdp3", "xfreerdp3", "xfreerdp"], x11, "xfreerdp3"),
            ("xfreerdp3 and sdl", ["sdl-freerdp3", "xfreerdp3"], x11, "xfreerdp3"),
            ("xfreerdp3 and 2", ["xfreerdp3", "xfreerdp"], x11, "xfreerdp3"),
            ("xfreerdp3 only", ["xfreerdp3"], x11, "xfreerdp3"),
            ("freerdp 2 before sdl", ["sdl-freerdp3", "xfreerdp"], x11, "xfreerdp"),
            ("xfreerdp 2 only", ["xfreerdp"], x11, "xfreerdp"),
            ("sdl only", ["sdl-freerdp3"], x11, "sdl-freerdp3"),
            ("nothing", [], x11, None),
            ("Wayland clients on X11", ["wlfreerdp3", "wlfreerdp"], x11, None),
            ("Wayland clients beside sdl on X11", ["wlfreerdp3", "sdl-freerdp3"], x11, "sdl-freerdp3"),
            ("freerdp 2 on X11 with Wayland", ["wlfreerdp", "xfreerdp"], {"WAYLAND_DISPLAY": "wayland-0"},
             "xfreerdp"),
            ("everything on Wayland only", ["xfreerdp", "xfreerdp3", "sdl-freerdp3", "wlfreerdp", "wlfreerdp3"],
             wayland_only, "sdl-freerdp3"),
            ("Wayland clients never run on Wayland only", ["wlfreerdp3", "wlfreerdp"], wayland_only, None),
            ("sdl before wlfreerdp on Wayland only", ["wlfreerdp3", "sdl-freerdp3", "wlfreerdp", "xfreerdp3"],
             wayland_only, "sdl-freerdp3"),
            ("sdl before the X11 clients on Wayland only", ["xfreerdp3", "sdl-freerdp3", "xfreerdp"], wayland_only,
             "sdl-freerdp3"),
            ("X11 clients as a last resort on Wayland only", ["xfreerdp", "xfreerdp3"], wayland_only, "xfreerdp3"),
            ("no Wayland client", ["xfreerdp"], wayland_only, "xfreerdp"),
        ]
        for name, installed, environment, chosen in cases:
            with self.subTest(name):
                lab = Lab(self)
                for program in installed:
                    lab.install_client(program, {"exit": 0})
                lab.run(hand_off(CONNECTION), lab.environment(**environment))
                self.assertEqual([p for p in installed if lab.record(p)], [chosen] if chosen else [])
                self.assertEqual(lab.record("hook")["argv"][1:], ["--exited", "0" if chosen else "127"])

    def test_the_sdl_client_gets_console_callbacks_and_its_log_runs_through_the_adapter(self):
        self.lab.install_client("sdl-freerdp3", {"exit": 0, "stderr": "[WARN] from the client\n"})
        self.lab.run(hand_off(CONNECTION + FIXED_OPTIONS), self.lab.environment())
        client = self.lab.record("sdl-freerdp3")
        # No dialogs of its own: the launcher's notices are the only ones the user sees.
        self.assertEqual(client["argumentText"].encode(),
                         hand_off(CONNECTION + FIXED_OPTIONS + ["+force-console-callbacks"]))
        descriptor = int(client["argv"][1].rsplit(":", 1)[1])
        # Descriptor 2 is now the adapter's pipe; nothing else of the adapter's reaches the client.
        self.assertEqual(client["descriptors"], sorted([0, 1, 2, descriptor]))
        self.assertIn("[WARN] from the client", self.lab.adapter_output())

    def test_freerdp3_never_sees_an_empty_line_or_one_that_starts_with_white_space(self):
        cases = [("empty arguments left out", ["/v:10.20.30.40", "", "/u:alice", ""], "0",
                  hand_off(["/v:10.20.30.40", "/u:alice"])),
                 ("leading space refused", ["/v:10.20.30.40", " /p:secret"], "126", None),
                 ("trailing carriage return refused", ["/v:10.20.30.40", "/p:secret\r"], "126", None)]
        for client_name in ("xfreerdp3", "sdl-freerdp3"):
            for name, arguments, code, text in cases:
                with self.subTest(f"{client_name}: {name}"):
                    lab = Lab(self)
                    lab.install_client(client_name, {"exit": 0})
                    lab.run(hand_off(arguments), lab.environment())
                    client = lab.record(client_name)
                    if text is None:
                        self.assertIsNone(client)
                        self.assertIn("white space", lab.adapter_output())
                    else:
                        added = ["+force-console-callbacks"] if client_name == "sdl-freerdp3" else []
                        self.assertEqual(client["argumentText"].encode(), text + hand_off(added))
                    self.assertEqual(lab.record("hook")["argv"][1:], ["--exited", code])

    def test_clients_are_found_only_in_absolute_folders_of_path(self):
        other = os.path.join(self.lab.folder, "other bin")
        os.makedirs(other)
        self.lab.install_client("xfreerdp", {"exit": 0}, folder=other)
        # A relative PATH entry that names the client's folder from the adapter's working folder.
        environment = self.lab.environment(PATH=f"other bin:{self.lab.bin}")
        process = subprocess.Popen([ADAPTER, "/args-from:fd:0"], env=environment, cwd=self.lab.folder,
                                   stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   start_new_session=True)
        self.addCleanup(stop, process)
        process.communicate(hand_off(CONNECTION), timeout=30)
        self.assertIsNone(self.lab.record("xfreerdp"))
        self.assertEqual(self.lab.record("hook")["argv"][1:], ["--exited", "127"])

    def test_the_modules_folder_is_kept_only_when_it_holds_the_providers(self):
        providers = os.path.join(self.lab.folder, "Frameworks", "ossl-modules")
        os.makedirs(providers)
        open(os.path.join(providers, "legacy.so"), "w").close()
        empty = os.path.join(self.lab.folder, "empty modules")
        os.makedirs(empty)
        cases = [("holds legacy.so", providers, providers),
                 ("empty folder", empty, SYSTEM_MODULES),
                 ("missing folder", os.path.join(self.lab.folder, "missing"), SYSTEM_MODULES),
                 ("empty value", "", SYSTEM_MODULES),
                 ("unset", None, SYSTEM_MODULES)]
        for name, given, expected in cases:
            with self.subTest(name):
                lab = Lab(self)
                lab.install_client("xfreerdp", {"exit": 0})
                environment = lab.environment(OPENSSL_MODULES=given)
                lab.run(hand_off(CONNECTION), environment)
                client = environment_dict(lab.record("xfreerdp")["environment"])
                self.assertEqual(client.get("OPENSSL_MODULES"), expected)
                # Everything else reaches the client as the launcher left it.
                client.pop("OPENSSL_MODULES", None)
                environment.pop("OPENSSL_MODULES", None)
                self.assertEqual(client, environment)
                # The hook runs in the environment the adapter started with, the launcher's folder included.
                self.assertEqual(environment_dict(lab.record("hook")["environment"]),
                                 lab.environment(OPENSSL_MODULES=given, QUENLARK_START=environment["QUENLARK_START"]))

    def test_descriptors_the_adapter_inherits_reach_neither_client_nor_hook(self):
        self.lab.install_client("xfreerdp", {"exit": 0})
        leaked = os.open(os.path.join(self.lab.folder, "leaked"), os.O_CREAT | os.O_WRONLY)
        self.addCleanup(os.close, leaked)
        self.lab.run(hand_off(CONNECTION), self.lab.environment(), extra_descriptors=(leaked,))
        self.assertEqual(self.lab.record("xfreerdp")["descriptors"], [0, 1, 2])
        self.assertEqual(self.lab.record("hook")["descriptors"], [0, 1, 2])

    def test_the_largest_hand_off_is_taken_and_one_byte_more_is_a_start_failure(self):
        # 6000 lines of nine characters and a line end: 60000 bytes.
        lines = [f"/opt:{1000 + n}" for n in range(6000)]
        for name, text, started, code in [("60000 bytes", hand_off(lines), True, "0"),
                                          ("60001 bytes", hand_off(lines) + b"x", False, "126")]:
            with self.subTest(name):
                lab = Lab(self)
                lab.install_client("xfreerdp3", {"exit": 0})
                lab.run(text, lab.environment())
                client = lab.record("xfreerdp3")
                self.assertEqual(client is not None, started)
                if started:
                    self.assertEqual(client["argumentText"].encode(), text)
                self.assertEqual(lab.record("hook")["argv"][1:], ["--exited", code])


class SessionEndTest(unittest.TestCase):
    """The code the exit hook receives, and that the hook replaces the adapter."""

    def setUp(self):
        self.lab = Lab(self)

    def test_a_normal_exit_passes_its_status_through_to_the_hook_in_place_of_the_adapter(self):
        for status in (0, 1, 131, 147, 255):
            with self.subTest(status=status):
                lab = Lab(self)
                lab.install_client("xfreerdp", {"exit": status})
                process, _ = lab.run(hand_off(CONNECTION), lab.environment())
                hook = lab.record("hook")
                self.assertEqual(hook["argv"], [lab.hook, "--exited", str(status)])
                self.assertEqual(hook["pid"], process.pid)  # execv, not a new process
                self.assertEqual(hook["descriptors"], [0, 1, 2])

    def test_signals_passed_on_by_the_adapter_end_the_session_as_the_users_doing(self):
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=number.name):
                lab = Lab(self)
                lab.install_client("xfreerdp", {"sleep": 60})
                process = lab.start(hand_off(CONNECTION), lab.environment())
                client = lab.wait_for_record("xfreerdp")
                self.assertIsNotNone(client, lab.adapter_output())
                os.kill(process.pid, number)
                process.wait(30)
                self.assertEqual(lab.record("hook")["argv"][1:], ["--exited", "11"])
                self.assertFalse(os.path.exists(f"/proc/{client['pid']}"))

    def test_other_deaths_by_a_signal_name_the_signal(self):
        cases = [("client crashes", {"signal": int(signal.SIGSEGV)}, None, 256 + signal.SIGSEGV),
                 ("client killed from outside", {"sleep": 60}, signal.SIGKILL, 256 + signal.SIGKILL),
                 ("client terminated from outside", {"sleep": 60}, signal.SIGTERM, 256 + signal.SIGTERM)]
        for name, behaviour, sent, code in cases:
            with self.subTest(name):
                lab = Lab(self)
                lab.install_client("xfreerdp", behaviour)
                process = lab.start(hand_off(CONNECTION), lab.environment())
                client = lab.wait_for_record("xfreerdp")
                if sent is not None:
                    os.kill(client["pid"], sent)
                process.wait(30)
                self.assertEqual(lab.record("hook")["argv"][1:], ["--exited", str(code)])

    def test_the_sdl_clients_logged_cancel_makes_its_failure_status_the_users_close(self):
        cancelled = ("[ERROR][com.freerdp.core] - [freerdp_abort_connect_context]: "
                     "ERRCONNECT_CONNECT_CANCELLED [0x0002000B]\n")
        lost = "[ERROR][com.freerdp.core] - [transport_default_write]: ERRCONNECT_CONNECT_TRANSPORT_FAILED\n"
        cases = [("sdl closed by the user", "sdl-freerdp3", {"exit": 131, "stderr": lost + cancelled}, "11"),
                 ("sdl closed, status 1", "sdl-freerdp3", {"exit": 1, "stderr": cancelled}, "11"),
                 ("sdl lost the connection", "sdl-freerdp3", {"exit": 131, "stderr": lost * 20}, "131"),
                 ("sdl crashed after a cancel", "sdl-freerdp3", {"signal": int(signal.SIGSEGV), "stderr": cancelled},
                  str(256 + signal.SIGSEGV)),
                 # A log bigger than the pipe holds, the cancel at its very end.
                 ("sdl with a long log", "sdl-freerdp3", {"exit": 131, "stderr": lost * 2000 + cancelled}, "11"),
                 # Only the SDL client's log is read: the others' statuses say it themselves.
                 ("xfreerdp3 status stands", "xfreerdp3", {"exit": 131, "stderr": cancelled}, "131")]
        for name, program, behaviour, code in cases:
            with self.subTest(name):
                lab = Lab(self)
                lab.install_client(program, behaviour)
                lab.run(hand_off(CONNECTION), lab.environment())
                self.assertEqual(lab.record("hook")["argv"][1:], ["--exited", code])
                self.assertIn(behaviour["stderr"][-60:], lab.adapter_output())

    def test_every_clients_logged_certificate_refusal_becomes_the_identity_code(self):
        # As FreeRDP 3.10 and 2.11 write them.
        refused3 = ("[08:09:14:593] [4252:000010b2] [ERROR][com.freerdp.crypto] - [freerdp_tls_handshake]: "
                    "certificate not trusted, aborting.\n")
        refused2 = "[08:09:11:727] [3612:3619] [ERROR][com.freerdp.crypto] - certificate not trusted, aborting.\n"
        tls_failed = ("[ERROR][com.freerdp.core] - [transport_default_connect_tls]: ERRCONNECT_TLS_CONNECT_FAILED "
                      "[0x00020008]\n")
        code = str(contract.CERTIFICATE_REFUSED_CODE)
        cases = []
        for program, refused in ((FREERDP_2, refused2), (FREERDP_3_X11, refused3), (FREERDP_3_SDL, refused3)):
            cases += [(f"{program} refused the certificate", program, {"exit": 143, "stderr": refused + tls_failed},
                       code),
                      # 2.11 meets an impostor on a reconnect: its status is the lost connection's.
                      (f"{program} refused it on a reconnect", program, {"exit": 131, "stderr": refused}, code),
                      # A TLS alert, say: the status of before.
                      (f"{program} other TLS failure", program, {"exit": 143, "stderr": tls_failed}, "143"),
                      (f"{program} ended normally", program, {"exit": 0, "stderr": refused}, "0"),
                      (f"{program} crashed after it", program, {"signal": int(signal.SIGSEGV), "stderr": refused},
                       str(256 + signal.SIGSEGV)),
                      # The line at the end of a log bigger than the pipe holds.
                      (f"{program} with a long log", program, {"exit": 143, "stderr": tls_failed * 2000 + refused},
                       code)]
        # The SDL client's cancel comes after the refusal when it gives up: the refusal names the end.
        cases.append(("sdl refusal then cancel", FREERDP_3_SDL,
                      {"exit": 131, "stderr": refused3 + "ERRCONNECT_CONNECT_CANCELLED [0x0002000B]\n"}, code))
        for name, program, behaviour, expected in cases:
            with self.subTest(name):
                lab = Lab(self)
                lab.install_client(program, behaviour)
                lab.run(hand_off(CONNECTION), lab.environment())
                self.assertEqual(lab.record("hook")["argv"][1:], ["--exited", expected])
                # Every client's log still reaches the adapter's own standard error.
                self.assertIn(behaviour["stderr"][-60:], lab.adapter_output())

    def test_every_session_still_ends_in_the_hook_when_nobody_reads_the_adapters_standard_error(self):
        refused = "[ERROR][com.freerdp.crypto] - certificate not trusted, aborting.\n"
        for program in (FREERDP_2, FREERDP_3_X11, FREERDP_3_SDL):
            with self.subTest(program):
                lab = Lab(self)
                lab.install_client(program, {"exit": 143, "stderr": refused * 2000})
                read_end, write_end = os.pipe()
                os.close(read_end)
                text_read, text_write = os.pipe()
                os.write(text_write, hand_off(CONNECTION))
                os.close(text_write)
                process = subprocess.Popen([ADAPTER, f"/args-from:fd:{text_read}"], env=lab.environment(),
                                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=write_end,
                                           pass_fds=(text_read,), start_new_session=True)
                os.close(write_end)
                os.close(text_read)
                self.addCleanup(stop, process)
                process.wait(30)
                hook = lab.record("hook")
                self.assertIsNotNone(hook, f"the adapter ended without the hook (status {process.returncode})")
                self.assertEqual(hook["argv"][1:], ["--exited", str(contract.CERTIFICATE_REFUSED_CODE)])

    def test_the_sdl_session_still_ends_in_the_hook_when_nobody_reads_the_adapters_standard_error(self):
        # Standard error is a pipe whose reader is gone (a closed terminal, say): copying the client's log
        # there fails, and must not end the adapter before the hook runs.
        self.lab.install_client("sdl-freerdp3", {"exit": 131, "stderr": "ERRCONNECT_CONNECT_CANCELLED\n" * 100})
        read_end, write_end = os.pipe()
        os.close(read_end)
        text_read, text_write = os.pipe()
        os.write(text_write, hand_off(CONNECTION))
        os.close(text_write)
        process = subprocess.Popen([ADAPTER, f"/args-from:fd:{text_read}"], env=self.lab.environment(),
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=write_end,
                                   pass_fds=(text_read,), start_new_session=True)
        os.close(write_end)
        os.close(text_read)
        self.addCleanup(stop, process)
        process.wait(30)
        hook = self.lab.record("hook")
        self.assertIsNotNone(hook, f"the adapter ended without the hook (status {process.returncode})")
        self.assertEqual(hook["argv"][1:], ["--exited", "11"])

    def test_messages_to_a_standard_error_nobody_reads_never_keep_the_hook_from_running(self):
        # Each of these says why on standard error before the hook runs; with nobody reading there, the
        # write fails, and the adapter must live on to run the hook.
        cases = [("no client installed", None, hand_off(CONNECTION), "127"),
                 ("argument FreeRDP 3 cannot read", "xfreerdp3", hand_off(["/v:10.20.30.40", " /p:secret"]), "126"),
                 ("client not executable", "broken", hand_off(CONNECTION), "126")]
        for name, client, text, code in cases:
            with self.subTest(name):
                lab = Lab(self)
                if client == "broken":
                    with open(os.path.join(lab.bin, "xfreerdp"), "w") as f:
                        f.write("#!/nonexistent/interpreter\n")
                    os.chmod(os.path.join(lab.bin, "xfreerdp"), 0o755)
                elif client is not None:
                    lab.install_client(client, {"exit": 0})
                read_end, write_end = os.pipe()
                os.close(read_end)
                text_read, text_write = os.pipe()
                os.write(text_write, text)
                os.close(text_write)
                process = subprocess.Popen([ADAPTER, f"/args-from:fd:{text_read}"], env=lab.environment(),
                                           stdin=subprocess.DEVNULL, stdout=write_end, stderr=write_end,
                                           pass_fds=(text_read,), start_new_session=True)
                os.close(write_end)
                os.close(text_read)
                self.addCleanup(stop, process)
                process.wait(30)
                hook = lab.record("hook")
                self.assertIsNotNone(hook, f"the adapter ended without the hook (status {process.returncode})")
                self.assertEqual(hook["argv"][1:], ["--exited", code])

    def test_the_client_and_the_hook_get_sigpipe_as_the_adapter_was_given_it(self):
        # Shell programs: Python would set SIGPIPE its own way before a record could show what it inherited.
        record_ignored = ("/bin/grep '^SigIgn:' /proc/self/status > {record}.partial "
                          "&& /bin/mv {record}.partial {record}\n")
        sigpipe = 1 << (signal.SIGPIPE - 1)
        for given, ignored in [("default", False), ("ignored", True)]:
            with self.subTest(given):
                lab = Lab(self)
                client_record, hook_record = (os.path.join(lab.records, name) for name in ("client", "hook"))
                for path, record in [(os.path.join(lab.bin, "xfreerdp"), client_record), (lab.hook, hook_record)]:
                    with open(path, "w") as f:
                        f.write("#!/bin/sh\n" + record_ignored.format(record=record))
                    os.chmod(path, 0o755)
                preexec = (lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN)) if ignored else None
                text_read, text_write = os.pipe()
                os.write(text_write, hand_off(CONNECTION))
                os.close(text_write)
                process = subprocess.Popen([ADAPTER, f"/args-from:fd:{text_read}"], env=lab.environment(),
                                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL, pass_fds=(text_read,), preexec_fn=preexec,
                                           start_new_session=True)
                os.close(text_read)
                self.addCleanup(stop, process)
                process.wait(30)
                for who, record in [("client", client_record), ("hook", hook_record)]:
                    self.assertTrue(os.path.exists(record), f"no record of the {who}")
                    with open(record) as f:
                        mask = int(f.read().split()[1], 16)
                    self.assertEqual(bool(mask & sigpipe), ignored, f"SIGPIPE of the {who}")

    def test_the_hook_gets_the_users_own_configuration_folder_back(self):
        launchers_folder = os.path.join(self.lab.folder, "Library", "Application Support", "Quenlark")
        users_folder = os.path.join(self.lab.folder, "my config")
        cases = [("the user's folder", users_folder, users_folder), ("none", "", None)]
        for name, handed_over, expected in cases:
            with self.subTest(name):
                lab = Lab(self)
                lab.install_client("xfreerdp", {"exit": 0})
                environment = lab.environment(XDG_CONFIG_HOME=launchers_folder, QUENLARK_XDG_CONFIG_HOME=handed_over)
                lab.run(hand_off(CONNECTION), environment)
                # The client reads its settings from the launcher's folder ...
                client = environment_dict(lab.record("xfreerdp")["environment"])
                self.assertEqual(client["XDG_CONFIG_HOME"], launchers_folder)
                # ... the exit report runs with the user's own, and with nothing else changed.
                hook = environment_dict(lab.record("hook")["environment"])
                self.assertEqual(hook.get("XDG_CONFIG_HOME"), expected)
                self.assertNotIn("QUENLARK_XDG_CONFIG_HOME", hook)
                unchanged = {key: value for key, value in environment.items()
                             if key not in ("XDG_CONFIG_HOME", "QUENLARK_XDG_CONFIG_HOME")}
                hook.pop("XDG_CONFIG_HOME", None)
                self.assertEqual(hook, unchanged)

    def test_the_sdl_session_ends_when_the_client_does_even_if_its_log_stays_open(self):
        # A process the client left behind still holds the client's standard error.
        self.lab.install_client("sdl-freerdp3", {"exit": 131})
        path = os.path.join(self.lab.bin, "sdl-freerdp3")
        with open(path) as f:
            text = f.read()
        with open(path, "w") as f:
            f.write(text.replace("sys.exit(behaviour.get(\"exit\", 0))",
                                 "import subprocess\nleft = subprocess.Popen(['/bin/sleep', '60'])\n"
                                 f"open({self.lab.folder + '/left.pid'!r}, 'w').write(str(left.pid))\n"
                                 "sys.exit(behaviour.get(\"exit\", 0))"))
        began = time.monotonic()
        self.lab.run(hand_off(CONNECTION), self.lab.environment())
        with open(os.path.join(self.lab.folder, "left.pid")) as f:
            left = int(f.read())
        self.addCleanup(os.kill, left, signal.SIGKILL)
        self.assertTrue(os.path.exists(f"/proc/{left}"))
        self.assertEqual(self.lab.record("hook")["argv"][1:], ["--exited", "131"])
        self.assertLess(time.monotonic() - began, 20)

    def test_no_client_installed_gives_a_code_that_is_not_silent(self):
        process, _ = self.lab.run(hand_off(CONNECTION), self.lab.environment())
        self.assertEqual(self.lab.record("hook")["argv"][1:], ["--exited", "127"])
        self.assertIn("no FreeRDP client", self.lab.adapter_output())

    def test_a_client_that_cannot_be_executed_gives_a_start_failure_code(self):
        broken = os.path.join(self.lab.bin, "xfreerdp")
        with open(broken, "w") as f:
            f.write("#!/nonexistent/interpreter\n")
        os.chmod(broken, 0o755)
        self.lab.run(hand_off(CONNECTION), self.lab.environment())
        self.assertEqual(self.lab.record("hook")["argv"][1:], ["--exited", "126"])

    def test_without_an_exit_hook_the_adapter_exits_with_the_code(self):
        cases = [("status", {"exit": 131}, 131), ("signal", {"signal": int(signal.SIGSEGV)}, 128 + signal.SIGSEGV)]
        for name, behaviour, status in cases:
            with self.subTest(name):
                lab = Lab(self)
                lab.install_client("xfreerdp", behaviour)
                _, adapter_status = lab.run(hand_off(CONNECTION), lab.environment(QUENLARK_EXIT_HOOK=None))
                self.assertEqual(adapter_status, status)
                self.assertIn("QUENLARK_EXIT_HOOK", lab.adapter_output())

    def test_other_command_lines_are_refused_without_the_hook(self):
        command_lines = [[], ["/args-from:fd:{fd}", "/v:host"], ["/v:10.20.30.40"], ["/args-from:stdin"],
                         ["/args-from:fd:"], ["/args-from:fd:-{fd}"], ["--exited", "0"]]
        for command in command_lines:
            with self.subTest(command=command):
                lab = Lab(self)
                lab.install_client("xfreerdp", {"exit": 0})
                _, status = lab.run(hand_off(CONNECTION), lab.environment(), command=command)
                self.assertEqual(status, 64)
                self.assertIn("usage: sdl-freerdp /args-from:fd:N", lab.adapter_output())
                self.assertIsNone(lab.record("hook"))
                self.assertIsNone(lab.record("xfreerdp"))


class RealClientTest(unittest.TestCase):
    """Every real client the adapter may choose, through the adapter, against a shadow server with NLA
    (xfreerdp 2.11 with freerdp-shadow-cli, the 3.x clients with freerdp-shadow-cli3), each on its own
    Xvfb; a PATH of that client alone keeps the adapter from choosing another the machine has. The clients
    of one case run side by side."""

    # The code each client's session ends with: the exit hook gets what the client reports.
    CODES = {
        "server lost": {FREERDP_2: 131, FREERDP_3_X11: 147, FREERDP_3_SDL: 131},
        # The 2.11 server just closes on a refused login; the 3.10 server says why.
        "wrong password": {FREERDP_2: 147, FREERDP_3_X11: 132, FREERDP_3_SDL: 132},
        # The SDL client exits 131 on a close too; its log tells the adapter it was the user's.
        "window closed": {FREERDP_2: 0, FREERDP_3_X11: 0, FREERDP_3_SDL: 11},
        # FreeRDP 2 dies of the forwarded signal; FreeRDP 3 handles it and exits, the SDL client with 131
        # after its log names the cancel.
        "adapter terminated": {FREERDP_2: 11, FREERDP_3_X11: 145, FREERDP_3_SDL: 11},
    }

    def setUp(self):
        # A user who is not root cannot read the adapter's environment (it is not dumpable): the session's other
        # checks still run, and the case is reported skipped at its end, naming what was not read.
        self.unread = []
        self.addCleanup(skip_when_unread, self.unread)

    @classmethod
    def setUpClass(cls):
        require_session_programs()
        cls.server_display = cls.enterClassContext(XDisplay(1024, 768))
        cls.client_display = cls.enterClassContext(XDisplay(1440, 900))

    def start_session(self, client, server_program, wrong_password=False):
        """A session of client through the adapter; returns (session state, adapter process)."""
        lab = Lab(self)
        password = "Pw " + secrets.token_hex(8) + ",密码é"
        server = self.enterContext(ShadowServer(self.server_display.display, "alice", password,
                                                program=server_program))
        mark = secrets.token_hex(6)
        transfer = os.path.join(lab.folder, "下载", "远程电脑传文件")
        os.makedirs(transfer)
        # A modules folder without the providers: with it FreeRDP 2's NLA would crash.
        bad_modules = os.path.join(lab.folder, "Frameworks", "ossl-modules")
        os.makedirs(bad_modules)
        clients = client_path(os.path.join(lab.folder, "clients"), [client])
        arguments = [f"/v:{server.address()}", "/u:alice", f"/p:{password + 'x' if wrong_password else password}",
                     f"/title:远程电脑 - 测试机 {mark}", *FIXED_OPTIONS, f"/drive:本机传文件,{transfer}"]
        environment = lab.environment(PATH=clients, DISPLAY=self.client_display.display, OPENSSL_MODULES=bad_modules)
        session = {"client": client, "lab": lab, "server": server, "password": password, "mark": mark,
                   "clients": clients, "environment": environment}
        return session, lab.start(hand_off(arguments), environment)

    def client_windows(self, session):
        # Only the ASCII part: xdotool matches in the C locale.
        return self.client_display.window_ids(f" {session['mark']}$")

    def wait_for_session(self, session, adapter):
        """Waits for the login while checking that the password never shows; returns the client window."""
        secret, lab, server = session["password"].encode(), session["lab"], session["server"]
        deadline = time.monotonic() + 30
        rounds, windows = 0, []
        settled_until = None
        while time.monotonic() < deadline:
            tree = descendants(adapter.pid)
            self.assertEqual(exposures(tree, secret, self.unread), [])
            if rounds % 25 == 0:
                self.assertEqual(exposures(all_processes(), secret, self.unread), [])
            rounds += 1
            if settled_until is None:
                windows = self.client_windows(session)
                if windows and "is activated" in server.log():
                    # Keep looking for a while once the session is up.
                    settled_until = time.monotonic() + 2
            elif time.monotonic() > settled_until:
                break
            self.assertIsNone(adapter.poll(), lab.adapter_output())
        self.assertIsNotNone(settled_until, f"no session: {lab.adapter_output()}\n{server.log()}")
        clients = descendants(adapter.pid)[1:]
        self.assertEqual(len(clients), 1)
        with open(f"/proc/{clients[0]}/cmdline", "rb") as f:
            command_line = f.read().split(b"\0")[:-1]
        client = session["client"]
        self.assertEqual(command_line[0], os.path.join(session["clients"], client).encode())
        self.assertEqual(os.path.realpath(f"/proc/{clients[0]}/exe"), f"/usr/bin/{client}")
        if client == FREERDP_2:
            self.assertIn(contract.FROM_STDIN.encode(), command_line)
            self.assertFalse(any(argument.startswith(b"/p:") for argument in command_line))
        else:
            # Everything, the password included, went through the pipe.
            self.assertEqual(len(command_line), 2)
            self.assertRegex(command_line[1], rb"^/args-from:fd:\d+$")
        self.assertGreater(rounds, 50)
        # Looked up again: the SDL client may have made its window anew meanwhile, and for a moment has none.
        windows = wait_until(lambda: (lambda found: found if len(found) == 1 else None)(self.client_windows(session)),
                             10) or self.client_windows(session)
        self.assertEqual(len(windows), 1)
        return windows[0]

    def hook_code(self, session, adapter, timeout):
        lab = session["lab"]
        try:
            adapter.wait(timeout)
        except subprocess.TimeoutExpired:
            self.fail(f"the session did not end: {lab.adapter_output()}")
        hook = lab.record("hook")
        self.assertIsNotNone(hook, lab.adapter_output())
        self.assertEqual(hook["argv"][:2], [lab.hook, "--exited"])
        self.assertEqual(environment_dict(hook["environment"]), session["environment"])
        return int(hook["argv"][2])

    def test_a_session_logs_in_without_showing_the_password_and_a_lost_server_ends_it(self):
        def case(client, server_program):
            session, adapter = self.start_session(client, server_program)
            self.wait_for_session(session, adapter)
            killed = time.monotonic()
            session["server"].kill()
            self.assertEqual(self.hook_code(session, adapter, 90), self.CODES["server lost"][client])
            # The client tried to get the session back before it gave up: a failed transport for each of
            # its attempts, over some seconds.
            self.assertGreater(time.monotonic() - killed, 3)
            self.assertGreaterEqual(session["lab"].adapter_output().count("ERRCONNECT_CONNECT_TRANSPORT_FAILED"), 10)

        for_each(self, case, SESSION_CLIENTS)

    def test_a_wrong_password_ends_the_session_before_it_starts(self):
        def case(client, server_program):
            session, adapter = self.start_session(client, server_program, wrong_password=True)
            self.assertEqual(self.hook_code(session, adapter, 60), self.CODES["wrong password"][client])
            self.assertNotIn("is activated", session["server"].log())
            self.assertEqual(self.client_windows(session), [])

        for_each(self, case, SESSION_CLIENTS)

    def test_the_user_ending_the_session_gives_a_silent_code(self):
        def case(client, server_program, how):
            session, adapter = self.start_session(client, server_program)
            window = self.wait_for_session(session, adapter)
            client_pid = descendants(adapter.pid)[1]
            if how == "window closed":
                self.client_display.close_window(window)
            else:
                adapter.send_signal(signal.SIGTERM)
            code = self.hook_code(session, adapter, 30)
            self.assertEqual(code, self.CODES[how][client])
            self.assertIn(code, contract.SILENT_CODES)
            self.assertFalse(os.path.exists(f"/proc/{client_pid}"))

        for_each(self, case, [(client, server, how) for client, server in SESSION_CLIENTS
                              for how in ("window closed", "adapter terminated")])

    def test_a_signal_taken_on_the_clipboard_thread_still_ends_the_session(self):
        # FreeRDP 3 handles SIGTERM on whichever thread takes it. On the thread that serves its clipboard's
        # file system, the handler looks at that file system's mount point and waits for an answer only that
        # thread could give: the session ends only because the adapter aborts the connection.
        def case(client, server_program):
            session, adapter = self.start_session(client, server_program)
            self.wait_for_session(session, adapter)
            client_pid = descendants(adapter.pid)[1]
            serving = [int(thread) for thread in os.listdir(f"/proc/{client_pid}/task")
                       if read_wait_channel(client_pid, thread) == "fuse_dev_do_read"]
            if not serving:
                raise unittest.SkipTest(f"{client} here mounts no clipboard file system")
            if not os.path.ismount("/sys/fs/fuse/connections"):
                raise unittest.SkipTest("the FUSE control folder is not mounted here: no abort can free the client")
            signal_thread(client_pid, serving[0], signal.SIGTERM)
            code = self.hook_code(session, adapter, 20)
            self.assertEqual(code, self.CODES["adapter terminated"][client])
            self.assertRegex(session["lab"].adapter_output(),
                             "the client waited for good on its own clipboard file system; its connection [0-9]+ "
                             "was aborted")

        for_each(self, case, [(client, server) for client, server in SESSION_CLIENTS if client != FREERDP_2])


if __name__ == "__main__":
    unittest.main()
