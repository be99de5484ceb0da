"""freerdp-shadow-cli on loopback, requiring NLA with one account: the real RDP server the sessions of
the tests, the demo and the benchmarks log in to; its certificate, and the fingerprint a service vouches
for it with."""
import os
import shlex
import shutil
import subprocess
import tempfile

from peers.processes import ReservedPort, stop, wait_until
from peers.sam import sam_line

# The server of FreeRDP 2.11 and of FreeRDP 3.
SHADOW_2 = "freerdp-shadow-cli"
SHADOW_3 = "freerdp-shadow-cli3"
SESSION_PROGRAMS = ("xfreerdp", "xfreerdp3", "sdl-freerdp3", SHADOW_2, SHADOW_3, "Xvfb", "xdotool", "stdbuf")
# FreeRDP 2.11's client and server: Debian 12 has them beside FreeRDP 3; Debian 13 has FreeRDP 3 only.
FREERDP_2_PROGRAMS = ("xfreerdp", SHADOW_2)
OS_RELEASE = "/etc/os-release"


def os_release(path=OS_RELEASE):
    """The fields of an os-release file (NAME, VERSION_CODENAME, ...); empty when there is none."""
    fields = {}
    try:
        with open(path, encoding="utf-8") as file:
            for line in file:
                name, equals, value = line.strip().partition("=")
                if equals and not name.startswith("#"):
                    fields[name] = " ".join(shlex.split(value))
    except OSError:
        pass
    return fields


def freerdp2_skip_reason(path=OS_RELEASE):
    """Why cases that need FreeRDP 2 are skipped here, or None where they run. On Debian 12 scripts/test
    installs it, so there a missing program is never a skip (require_session_programs fails); a release
    without FreeRDP 2 skips those cases and says so."""
    missing = [program for program in FREERDP_2_PROGRAMS if shutil.which(program) is None]
    release = os_release(path)
    if not missing or release.get("VERSION_CODENAME") == "bookworm":
        return None
    return f"FreeRDP 2 is not in {release.get('PRETTY_NAME', 'this system')} (no {', '.join(missing)})"


def needs_freerdp2(row):
    """True when a row of a case table names a FreeRDP 2 program."""
    return any(isinstance(part, str) and part in FREERDP_2_PROGRAMS for part in row)


def default_server():
    """The server a session meets unless a test names one: 2.11's where the machine has it, since 2.11's
    client fails against the 3.x server with +multitransport; otherwise FreeRDP 3's."""
    return SHADOW_2 if shutil.which(SHADOW_2) else SHADOW_3


def require_session_programs(programs=SESSION_PROGRAMS):
    """A real session needs these; scripts/test installs them, so a missing one is a failure, not a skip.
    Where the release has no FreeRDP 2, its programs are not asked for: the cases that need them skip."""
    if freerdp2_skip_reason() is not None:
        programs = [program for program in programs if program not in FREERDP_2_PROGRAMS]
    missing = [program for program in programs if shutil.which(program) is None]
    if missing:
        raise RuntimeError(f"not installed: {', '.join(missing)} (scripts/test installs them)")


def make_certificate(folder, name="shadow"):
    """A new self-signed certificate for 127.0.0.1 with its key, as a server makes one on first start:
    (certificate path, key path) in folder."""
    certificate, key = os.path.join(folder, name + ".crt"), os.path.join(folder, name + ".key")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", certificate,
                    "-days", "2", "-subj", "/CN=127.0.0.1"], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return certificate, key


def fingerprint(certificate_path):
    """The SHA-256 fingerprint of a PEM certificate, as openssl writes it but in lower case: hex pairs with
    colons. (The servers' own file holds more than the certificate, which openssl skips.)"""
    output = subprocess.run(["openssl", "x509", "-in", certificate_path, "-noout", "-fingerprint", "-sha256"],
                            check=True, capture_output=True, text=True).stdout
    return output.strip().split("=", 1)[1].lower()


class ShadowServer:
    """Context manager: an RDP server (program: freerdp-shadow-cli or freerdp-shadow-cli3, by default
    default_server()) sharing display on bind_address (127.0.0.1, or ::1) and a port the kernel handed out (or
    port), requiring NLA of the one account (user, password, and the account's domain when one is given). It
    presents certificate (a (certificate, key) pair of paths) or the one it makes on its first start;
    fingerprint is that certificate's."""

    def __init__(self, display, user, password, program=None, log_path=None, port=None, certificate=None,
                 domain="", bind_address="127.0.0.1"):
        self.display, self.user, self.password = display, user, password
        self.program = program or default_server()
        self.domain = domain
        self.bind_address = bind_address
        self.process = None
        self.log_path = log_path
        self.requested_port = port
        self.certificate = certificate
        self.fingerprint = None

    def __enter__(self):
        self.folder = tempfile.mkdtemp(prefix="quenlark-shadow-")
        try:
            self._start()
        except BaseException:
            self.__exit__()
            raise
        return self

    def _start(self):
        sam = os.path.join(self.folder, "SAM")
        with open(os.open(sam, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600), "w") as file:
            file.write(sam_line(self.user, self.password, self.domain))
        self.log_path = self.log_path or os.path.join(self.folder, "server.log")
        # Both servers keep their certificate here (HOME, without XDG_CONFIG_HOME) and make one when it is
        # missing.
        shadow_folder = os.path.join(self.folder, ".config", "freerdp", "shadow")
        os.makedirs(shadow_folder)
        if self.certificate is not None:
            shutil.copy(self.certificate[0], os.path.join(shadow_folder, "shadow.crt"))
            shutil.copy(self.certificate[1], os.path.join(shadow_folder, "shadow.key"))
        with ReservedPort(self.requested_port) as reserved, open(self.log_path, "wb") as log:
            self.port = reserved.port
            # Line-buffered, so the log shows each login as it happens.
            self.process = subprocess.Popen(
                ["stdbuf", "-oL", self.program, f"/bind-address:{self.bind_address}", f"/port:{self.port}", "/sec:nla",
                 f"/sam-file:{sam}"],
                env={"DISPLAY": self.display, "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                     "HOME": self.folder, "WLOG_LEVEL": "INFO"},
                stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
            listening = f"Listening on [{self.bind_address}]:{self.port}"
            if not wait_until(lambda: listening in self.log() or self.process.poll() is not None, 15, 0.1) \
                    or self.process.poll() is not None:
                raise RuntimeError(f"{self.program} did not start listening:\n{self.log()}")
        self.fingerprint = fingerprint(os.path.join(shadow_folder, "shadow.crt"))

    def __exit__(self, *exc):
        self.kill()
        shutil.rmtree(self.folder, ignore_errors=True)
        return False

    def log(self):
        try:
            with open(self.log_path, "rb") as file:
                return file.read().decode("utf-8", "replace")
        except OSError:
            return ""

    def wait_for_log(self, text, timeout):
        return wait_until(lambda: text in self.log(), timeout, 0.1)

    def kill(self):
        """Ends the server at once, as a crash or a power cut would."""
        if self.process is not None and self.process.poll() is None:
            os.killpg(self.process.pid, 9)
            self.process.wait(10)

    def stop(self):
        """Ends the server as its owner would (SIGTERM first)."""
        stop(self.process)

    def address(self):
        if ":" in self.bind_address:
            return f"[{self.bind_address}]:{self.port}"
        return f"{self.bind_address}:{self.port}"
