"""Hand-run benchmarks of the launcher, each a paired comparison: the variants run in turn, A B C
A B C ..., so that drifts of the machine fall on all of them alike. Wall time is measured from the
start of each command to its end (the client's end, for the link road).

  bench/run run_benchmarks BUILD_DIR [link|exit-report|answer-size|first-frame ...] [--rounds N]

With --compare OTHER_BUILD_DIR, lean-link, exit-report and windows run the launcher of that build too,
in the same rounds (the bundle of an earlier tree, for before and after).

BUILD_DIR is a build configured with -DQUENLARK_BENCH=ON (and built), whose bundle names the
development service's address in nothing: every variant gets its own Info.json. Runs on an Xvfb
display of its own, without the accessibility bus (users rarely have it on).

  lean-link    the link road through the bundle to a client that ends at once (bench/bare_exit.c as
               sdl-freerdp), against curl --noproxy '*' -s -X POST ... && exec <that client>
  tls-link     the link road over TLS, as users take it, to a client that ends at once: the bundle
               against the floor over TLS (bench/floor_tls_link.c: OpenSSL's POST and execv), the Qt
               floor program and curl --noproxy '*' -s -X POST ... && exec <that client>, all trusting
               a test CA added to Debian's full certificate store (a mount namespace of the run's own:
               as root)
  link         link to client execv through the bundle, against the development service; the floor
               program (bench/floor_link.cpp); curl --noproxy '*' -s -X POST ... && exec <client>;
               and the client alone, which every variant ends with
  plain-start  a start without a link to the website opened (a recording xdg-open), which waits one
               second for an open request by design: the row shows what it costs beyond that second
  exit-report  quenlark --exited 0 against a program linked with the same Qt libraries that returns, and
               a C program that returns (bench/bare_exit.c)
  windows      start to the mapped window (bench/map_watch.c sees it) of the notice of --exited 131 and
               of the file question
  answer-size  the link road against answers of 1 KB, 100 KB and 10 MB
  first-frame  click to first frame, a row per client: the link road through launcher, adapter and
               the client to a shadow server on loopback, against the adapter started with the
               launcher's hand-off and the same client started directly with the same options and
               password path; the first frame is the client display showing the server's picture,
               read once after each report of the X server's damage extension that the screen changed,
               so the benchmark sleeps while the client draws instead of asking the server all the time.
               Rows: xfreerdp and xfreerdp3 against freerdp-shadow-cli 2.11, xfreerdp3 and
               sdl-freerdp3 against freerdp-shadow-cli3 (--clients CLIENT@SERVER,... picks some)
"""
import argparse
import ctypes
import json
import os
import secrets
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

from peers import contract
from peers.bundle import make_test_bundle
from peers.clients import FREERDP_2, FREERDP_3_SDL, FREERDP_3_X11, client_path
from peers.devservice import DevService
from peers.display import PixelReader, XDisplay
from peers.fault_servers import Certificates, FaultServer, answering, json_bytes
from peers.paths import Build
from peers.processes import wait_until
from peers.rdp_server import SHADOW_2, SHADOW_3, ShadowServer
from peers.recording import Records, configure_recording


class Variant:
    def __init__(self, name, prepare):
        """prepare() gives the command line of one run; it is not timed."""
        self.name, self.prepare, self.times = name, prepare, []


def run_paired(variants, rounds, warmup, env, check):
    for round_number in range(warmup + rounds):
        for variant in variants:
            command = variant.prepare()
            began = time.perf_counter()
            result = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
            elapsed = time.perf_counter() - began
            check(variant, result.returncode)
            if round_number >= warmup:
                variant.times.append(elapsed)


def quantile(values, q):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(q * (len(ordered) - 1) + 0.5))]


def report(title, variants, reference=None):
    print(f"\n{title} ({len(variants[0].times)} rounds, milliseconds)")
    print(f"| variant | median | mean | stdev | min | p90 | ratio to {reference or variants[-1].name} (median of paired ratios, p10..p90) |")
    print("|---|---|---|---|---|---|---|")
    base = next((v for v in variants if v.name == reference), variants[-1])
    for variant in variants:
        ms = [t * 1000 for t in variant.times]
        ratios = [a / b for a, b in zip(variant.times, base.times)]
        print(f"| {variant.name} | {statistics.median(ms):.1f} | {statistics.mean(ms):.1f} | "
              f"{statistics.stdev(ms):.1f} | {min(ms):.1f} | {quantile(ms, 0.9):.1f} | "
              f"{statistics.median(ratios):.3f} ({quantile(ratios, 0.1):.3f}..{quantile(ratios, 0.9):.3f}) |")


class Lab:
    """Xvfb, the development service, a bundle copy with the recording client as sdl-freerdp."""

    def __init__(self, build_dir, compare_dir=None):
        self.build = Build(build_dir)
        self.compared = Build(compare_dir) if compare_dir else None

    def builds(self):
        """(label, build) of this build and of the compared one, if any."""
        if self.compared is None:
            return [("", self.build)]
        return [(" (this build)", self.build), (f" ({os.path.basename(os.path.dirname(self.compared.folder))})",
                                                 self.compared)]

    def __enter__(self):
        self._folder = tempfile.TemporaryDirectory(prefix="quenlark-bench-")
        self.folder = self._folder.name
        self.records = Records(os.path.join(self.folder, "records"))
        self._display = XDisplay(1920, 1080).__enter__()
        home = os.path.join(self.folder, "home")
        os.makedirs(home)
        self.env = {"PATH": "/usr/bin:/bin", "HOME": home, "DISPLAY": self._display.display, "LANG": "zh_CN.UTF-8",
                    "XDG_RUNTIME_DIR": self.folder, "XDG_CONFIG_HOME": os.path.join(self.folder, "config")}
        return self

    def __exit__(self, *exc):
        self._display.__exit__()
        self._folder.cleanup()

    def bundle(self, name, api, client=None, build=None, web=None):
        """A bundle copy of build (this one when None) whose API is api (and website web, when given), with
        client (the recording client when None) as sdl-freerdp; the path of its launcher."""
        launcher = make_test_bundle(os.path.join(self.folder, name), client=client or self.build.recording_client,
                                    info={"QuenlarkAPI": api, "QuenlarkWeb": web}, build=build or self.build)
        if client is None:
            configure_recording(launcher, self.records.folder)
        return launcher

    def client(self, launcher):
        return os.path.join(os.path.dirname(launcher), "sdl-freerdp")

    def check_client_ran(self, variant, status):
        if status != 0 or not self.records.exists("done"):
            raise SystemExit(f"{variant.name}: the client did not run to its end (status {status})")
        self.records.clear()


COMPUTER = {"host": "127.0.0.1", "port": 3389, "username": "bench", "password": "bench-pass", "name": "基准"}


def benchmark_link(lab, rounds):
    with DevService([COMPUTER]) as service:
        launcher = lab.bundle("link", service.api)
        client = lab.client(launcher)
        floor = os.path.join(lab.build.bench_programs, "bench_floor_link")
        redeem = service.api + "/api/connect/redeem"
        curl = ('curl --noproxy "*" -s -X POST -H "Content-Type: application/json" -d "$1" "$2" >/dev/null '
                '&& exec "$3"')
        # The launcher names itself as the exit hook; the other two get the same hook, so every
        # variant's client does the same work after its start.
        env = dict(lab.env, QUENLARK_EXIT_HOOK=os.path.realpath(launcher))
        variants = [
            Variant("launcher (bundle, link road)", lambda: [launcher, service.mint(0)["link"]]),
            Variant("floor program", lambda: [floor, redeem, service.mint(0)["token"], client]),
            Variant("curl && exec", lambda: ["/bin/sh", "-c", curl, "sh",
                                             json.dumps({"token": service.mint(0)["token"]}), redeem, client]),
            # What every variant ends with: the client's own work and its exit hook.
            Variant("client alone", lambda: [client]),
        ]
        run_paired(variants, rounds, 3, env, lab.check_client_ran)
    report("Link to client execv", variants, reference="floor program")


def check_status_zero(variant, status):
    if status != 0:
        raise SystemExit(f"{variant.name}: status {status}")


def benchmark_lean_link(lab, rounds):
    bare = os.path.join(lab.build.bench_programs, "bench_bare_exit")
    with DevService([COMPUTER]) as service:
        redeem = service.api + "/api/connect/redeem"
        variants = []
        for label, build in lab.builds():
            launcher = lab.bundle("lean-link" + label.replace(" ", "-"), service.api, client=bare, build=build)
            variants.append(Variant(f"launcher{label}, link road",
                                    lambda launcher=launcher: [launcher, service.mint(0)["link"]]))
        curl = ('curl --noproxy "*" -s -X POST -H "Content-Type: application/json" -d "$1" "$2" >/dev/null '
                '&& exec "$3"')
        variants.append(Variant("curl && exec", lambda: ["/bin/sh", "-c", curl, "sh",
                                                         json.dumps({"token": service.mint(0)["token"]}), redeem,
                                                         bare]))
        run_paired(variants, rounds, 3, lab.env, check_status_zero)
    report("Link road to a client that ends at once", variants, reference="curl && exec")


def full_trust_folder(certificates, folder):
    """A copy of the system's certificate folder with the test CA added beside Debian's CAs: to its hashed
    links, which Qt and OpenSSL look certificates up in, and to the bundle curl parses whole at each start."""
    shutil.copytree("/etc/ssl/certs", folder, symlinks=True)
    shutil.copy(os.path.join(certificates.folder, "ca.pem"), os.path.join(folder, "quenlark-bench-ca.pem"))
    subprocess.run(["openssl", "rehash", folder], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(os.path.join(certificates.folder, "ca.pem"), "rb") as ca, \
            open(os.path.join(folder, "ca-certificates.crt"), "ab") as bundle:
        bundle.write(ca.read())
    return folder


def run_trusting_the_test_ca(arguments):
    """Runs this script again in a mount namespace of its own whose /etc/ssl/certs also trusts a test CA
    made for the run, so that every variant of tls-link checks the certificate as it would a real one, at
    no cost to any of them; the CA's folder is named by --tls-folder. Gives the run's status."""
    folder = tempfile.mkdtemp(prefix="quenlark-bench-tls-")
    try:
        os.makedirs(os.path.join(folder, "certificates"))
        certificates = Certificates(os.path.join(folder, "certificates"))
        trust = full_trust_folder(certificates, os.path.join(folder, "trust"))
        script = 'mount --bind "$1" /etc/ssl/certs && shift && exec "$@"'
        return subprocess.call(["/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", script,
                                "sh", trust, sys.executable, os.path.abspath(__file__), *arguments, "--tls-folder",
                                os.path.join(folder, "certificates")])
    finally:
        shutil.rmtree(folder)


def benchmark_tls_link(lab, rounds, certificates_folder):
    bare = os.path.join(lab.build.bench_programs, "bench_bare_exit")
    certificate = (os.path.join(certificates_folder, "valid.pem"), os.path.join(certificates_folder, "server.key"))
    with FaultServer(answering(200, json_bytes(COMPUTER)), certificate) as server:
        redeem = server.base + "/api/connect/redeem"
        token = "b" * 32
        variants = []
        for label, build in lab.builds():
            launcher = lab.bundle("tls-link" + label.replace(" ", "-"), server.base, client=bare, build=build)
            variants.append(Variant(f"launcher{label}, link road over TLS",
                                    lambda launcher=launcher: [launcher, "quenlark://connect?t=" + token]))
        floor = os.path.join(lab.build.bench_programs, "bench_floor_tls_link")
        qt_floor = os.path.join(lab.build.bench_programs, "bench_floor_link")
        curl = ('curl --noproxy "*" -s -f -X POST -H "Content-Type: application/json" -d "$1" "$2" >/dev/null '
                '&& exec "$3"')
        variants += [
            Variant("OpenSSL POST && execv", lambda: [floor, "127.0.0.1", str(server.port), token, bare]),
            Variant("Qt floor program", lambda: [qt_floor, redeem, token, bare]),
            Variant("curl && exec", lambda: ["/bin/sh", "-c", curl, "sh", json.dumps({"token": token}), redeem, bare]),
        ]

        def check(variant, status):
            # Each variant redeemed over TLS: a refused certificate would end the road early and fast.
            requests = len(server.requests)
            check_status_zero(variant, status)
            if requests != check.requests + 1:
                raise SystemExit(f"{variant.name}: {requests - check.requests} requests reached the server")
            check.requests = requests

        check.requests = 0
        run_paired(variants, rounds, 3, lab.env, check)
    report("Link road over TLS to a client that ends at once", variants, reference="OpenSSL POST && execv")


def benchmark_plain_start(lab, rounds):
    tools = os.path.join(lab.folder, "plain-start-tools")
    os.makedirs(tools)
    record = os.path.join(tools, "opened")
    opener = os.path.join(tools, "xdg-open")
    with open(opener, "w") as f:
        f.write(f'#!/bin/sh\nprintf "%s\\n" "$@" >> "{record}"\n')
    os.chmod(opener, 0o755)
    env = dict(lab.env, PATH=tools + ":" + lab.env["PATH"])
    variants = []
    for label, build in lab.builds():
        launcher = lab.bundle("plain-start" + label.replace(" ", "-"), "http://127.0.0.1:9", build=build,
                              web="https://www.example.com/")
        variants.append(Variant(f"quenlark, no link{label}", lambda launcher=launcher: [launcher]))
    variants.append(Variant("sleep 1", lambda: ["/bin/sleep", "1"]))

    def check(variant, status):
        check_status_zero(variant, status)
        # The opener runs on after the launcher has ended.
        if variant.name.startswith("quenlark") and not wait_until(lambda: os.path.exists(record), 5):
            raise SystemExit(f"{variant.name}: the website was not opened")
        if os.path.exists(record):
            os.remove(record)

    run_paired(variants, rounds, 2, env, check)
    report("Plain start to the website opened", variants, reference="sleep 1")


def benchmark_exit_report(lab, rounds):
    noop = os.path.join(lab.build.bench_programs, "bench_qt_noop")
    bare = os.path.join(lab.build.bench_programs, "bench_bare_exit")
    variants = []
    for label, build in lab.builds():
        launcher = lab.bundle("exit-report" + label.replace(" ", "-"), "http://127.0.0.1:9", build=build)
        variants.append(Variant(f"quenlark --exited 0{label}", lambda launcher=launcher: [launcher, "--exited", "0"]))
    variants += [Variant("Qt-linked no-op", lambda: [noop]), Variant("C program that returns", lambda: [bare])]
    run_paired(variants, rounds, 5, lab.env, check_status_zero)
    report("Silent exit report", variants)


class MapWatch:
    """bench_map_watch on the lab's display: the monotonic times at which windows were mapped."""

    def __init__(self, lab):
        self._process = subprocess.Popen([os.path.join(lab.build.bench_programs, "bench_map_watch")], env=lab.env,
                                         stdout=subprocess.PIPE, text=True)
        if self._process.stdout.readline().strip() != "ready":
            raise SystemExit("bench_map_watch did not start")

    def next_map(self, timeout):
        ready, _, _ = select.select([self._process.stdout], [], [], timeout)
        return float(self._process.stdout.readline()) if ready else None

    def drain(self):
        while select.select([self._process.stdout], [], [], 0.2)[0]:
            self._process.stdout.readline()

    def close(self):
        self._process.kill()
        self._process.wait()


def benchmark_windows(lab, rounds):
    opened = os.path.join(lab.folder, "办公室.rdp")
    with open(opened, "wb") as f:
        f.write(b"full address:s:127.0.0.1:3389\r\nusername:s:someone\r\n")
    kinds = [("notice (--exited 131)", lambda launcher: [launcher, "--exited", "131"]),
             ("file question", lambda launcher: [launcher, opened])]
    variants = {kind: [] for kind, _ in kinds}
    for label, build in lab.builds():
        launcher = lab.bundle("windows" + label.replace(" ", "-"), "http://127.0.0.1:9", build=build)
        for kind, command in kinds:
            variants[kind].append(Variant(kind + label, lambda command=command, launcher=launcher: command(launcher)))
    watch = MapWatch(lab)
    try:
        every = [variant for kind, _ in kinds for variant in variants[kind]]
        for round_number in range(2 + rounds):
            for variant in every:
                command = variant.prepare()
                began = time.monotonic()
                process = subprocess.Popen(command, env=lab.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL, start_new_session=True)
                mapped = watch.next_map(20)
                if mapped is None:
                    raise SystemExit(f"{variant.name}: no window was mapped")
                # The window program goes with the launcher's group.
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
                watch.drain()
                if round_number >= 2:
                    variant.times.append(mapped - began)
    finally:
        watch.close()
    for kind, _ in kinds:
        report(f"Start to mapped window, {kind}", variants[kind], reference=variants[kind][-1].name)


def benchmark_answer_size(lab, rounds):
    variants = []
    servers = []
    try:
        for label, size in [("1 KB", 1000), ("100 KB", 100_000), ("10 MB", 10_000_000)]:
            details = dict(COMPUTER)
            padding = size - len(json.dumps(dict(details, pad="")).encode())
            body = json.dumps(dict(details, pad="x" * padding)).encode()
            assert len(body) == size
            server = FaultServer(answering(200, body)).__enter__()
            servers.append(server)
            launcher = lab.bundle(f"size-{size}", server.base)
            # A link of its own each round: a launcher leaves one that another took in the last minute.
            variants.append(Variant(f"answer of {label}", lambda launcher=launcher: [
                launcher, "quenlark://connect?t=" + secrets.token_hex(16)]))
        run_paired(variants, rounds, 2, lab.env, lab.check_client_ran)
    finally:
        for server in servers:
            server.__exit__(None, None, None)
    report("Link road by answer size", variants, reference="answer of 1 KB")


def is_server_picture(rgb):
    red, green, blue = rgb
    return red > 200 and green < 60 and blue < 60


class ScreenDamage(PixelReader):
    """The X server's damage extension on the root window: the moment the screen shows the server's picture,
    seen by reading one pixel once after each report that something was drawn, and sleeping in select()
    between reports. Asking the server for the pixel in a loop took its time from the client being measured
    (40 to 60 ms of a first frame, 15 to 30 ms with a sleep between the reads)."""

    NON_EMPTY = 3  # XDamageReportNonEmpty: one report until the damage is taken away
    NOTIFY = 0  # XDamageNotify, from the extension's first event

    def __init__(self, display):
        super().__init__(display)
        self.damage_library = ctypes.CDLL("libXdamage.so.1")
        self.damage_library.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                                              ctypes.POINTER(ctypes.c_int)]
        self.damage_library.XDamageCreate.restype = ctypes.c_ulong
        self.damage_library.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
        self.damage_library.XDamageSubtract.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                                        ctypes.c_ulong]
        for name in ("XPending", "XConnectionNumber", "XFlush"):
            getattr(self.x11, name).argtypes = [ctypes.c_void_p]
        self.x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        event_base, error_base = ctypes.c_int(), ctypes.c_int()
        if not self.damage_library.XDamageQueryExtension(self.display, ctypes.byref(event_base),
                                                         ctypes.byref(error_base)):
            raise SystemExit(f"{display} has no damage extension")
        self.notify = event_base.value + self.NOTIFY
        self.damage = self.damage_library.XDamageCreate(self.display, self.root, self.NON_EMPTY)
        self.connection = self.x11.XConnectionNumber(self.display)
        self.event = ctypes.create_string_buffer(192)  # sizeof(XEvent)

    def forget(self):
        """Takes away what was drawn so far and the reports of it, before the clock starts."""
        self.damage_library.XDamageSubtract(self.display, self.damage, 0, 0)
        self.x11.XFlush(self.display)
        while self.x11.XPending(self.display):
            self.x11.XNextEvent(self.display, self.event)

    def wait_for(self, shown, process, timeout):
        """perf_counter() when shown(rgb) first held at the centre, or None when process ended or timeout passed."""
        deadline = time.perf_counter() + timeout
        while time.perf_counter() < deadline and process.poll() is None:
            drawn = False
            while self.x11.XPending(self.display):
                self.x11.XNextEvent(self.display, self.event)
                drawn |= ctypes.c_int.from_buffer(self.event).value == self.notify
            if drawn:
                self.damage_library.XDamageSubtract(self.display, self.damage, 0, 0)
                if shown(self.rgb(640, 360)):
                    return time.perf_counter()
            else:
                select.select([self.connection], [], [], 0.5)
        return None


# The first-frame rows: a client, and the shadow server it meets (xfreerdp 2.11 fails against the 3.10
# server with +multitransport). xfreerdp3 against the 2.11 server shows what 3.x gains on the same server.
FIRST_FRAME_ROWS = [(FREERDP_2, SHADOW_2), (FREERDP_3_X11, SHADOW_2), (FREERDP_3_X11, SHADOW_3),
                    (FREERDP_3_SDL, SHADOW_3)]


class HandOff:
    """The launcher's argument lines for one client, started three ways: through the bundle's adapter as the
    launcher hands them over, and by the client directly with the adapter's options and password path
    (FreeRDP 2: the password on standard input; FreeRDP 3: every line on a pipe of /args-from:fd:N)."""

    def __init__(self, client, arguments):
        self.client, self.arguments = client, arguments

    @staticmethod
    def _with_pipe(command, text, env):
        read_end, write_end = os.pipe()
        os.write(write_end, text.encode())
        os.close(write_end)
        process = subprocess.Popen([*command, f"/args-from:fd:{read_end}"], env=env, pass_fds=(read_end,),
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(read_end)
        return process

    def start_adapter(self, adapter, env):
        return self._with_pipe([adapter], contract.hand_off(self.arguments).decode(), env)

    def start_client(self, program, env):
        if self.client == FREERDP_2:
            options = [a for a in self.arguments if not a.startswith("/p:")] + [contract.FROM_STDIN]
            password = next(a[3:] for a in self.arguments if a.startswith("/p:"))
            process = subprocess.Popen([program, *options], env=env, stdin=subprocess.PIPE,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            process.stdin.write(password.encode() + b"\n")
            process.stdin.close()
            return process
        added = ["+force-console-callbacks"] if self.client == FREERDP_3_SDL else []
        return self._with_pipe([program], contract.hand_off(self.arguments + added).decode(), env)


def paint_server_red(server_display):
    """The server's picture: its whole screen red. ImageMagick's display sets the root window's background
    and ends; it exits with 1 even when it did, so the screen itself is looked at."""
    subprocess.run(["display", "-window", "root", "-size", "64x64", "xc:#ff0000"], env=server_display.env(),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    if not is_server_picture(PixelReader(server_display.display).rgb(640, 360)):
        raise SystemExit("the server's screen did not turn red")


def benchmark_first_frame(lab, rounds, rows=None):
    user, password = "bench", "bench-Pass-1"
    with XDisplay(1920, 1080) as server_display:
        paint_server_red(server_display)
        pixels = ScreenDamage(lab.env["DISPLAY"])
        for client, server_program in rows or FIRST_FRAME_ROWS:
            with ShadowServer(server_display.display, user, password, program=server_program) as server:
                computer = {"host": "127.0.0.1", "port": server.port, "username": user, "password": password,
                            "name": "基准"}
                with DevService([computer]) as service:
                    first_frame_row(lab, rounds, client, server_program, server, service, pixels)


def first_frame_row(lab, rounds, client, server_program, server, service, pixels):
    name = f"first-frame-{client}-{server_program}"
    launcher = lab.bundle(name, service.api, client=lab.build.adapter)
    # This client alone on the PATH, so the adapter takes it.
    clients = client_path(os.path.join(lab.folder, name + "-clients"), [client])
    launcher_env = dict(lab.env, PATH=clients)
    # What the launcher sets for its client: the provider modules (legacy.so, for NLA's MD4) and a
    # configuration folder of its own.
    modules = os.path.realpath(os.path.join(lab.build.bundle, "Frameworks", "ossl-modules"))
    direct_env = dict(launcher_env, OPENSSL_MODULES=modules, XDG_CONFIG_HOME=os.path.join(lab.folder, name + "-config"))
    adapter_env = dict(direct_env, QUENLARK_EXIT_HOOK="/bin/true")
    # The options the launcher gives for this client screen (1920x1080: height 720) and home.
    downloads = os.path.join(lab.env["HOME"], "Downloads", contract.TRANSFER_FOLDER)
    lines = HandOff(client, [f"/v:127.0.0.1:{server.port}", "/u:bench", "/p:bench-Pass-1",
                             "/title:远程电脑 - 基准", "/size:1280x720", *contract.FIXED_OPTIONS,
                             f"/drive:{contract.DRIVE_NAME},{downloads}"])

    def through_launcher():
        # Minted before the clock starts.
        link = service.mint(0)["link"]
        return lambda: subprocess.Popen([launcher, link], env=launcher_env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    program = os.path.join(clients, client)
    variants = [Variant(f"launcher, adapter, {client}", through_launcher),
                Variant(f"adapter, {client}", lambda: lambda: lines.start_adapter(lab.build.adapter, adapter_env)),
                Variant(f"{client} directly", lambda: lambda: lines.start_client(program, direct_env))]
    for round_number in range(1 + rounds):
        # Each round in another order, so that no variant always follows the same one.
        shift = round_number % len(variants)
        for variant in variants[shift:] + variants[:shift]:
            start = variant.prepare()
            if not wait_until(lambda: not is_server_picture(pixels.rgb(640, 360)), 20):
                raise SystemExit("the client display still shows the last session")
            # The server is still tearing the last session down for a while after the client has gone: each
            # start gets the same settled server.
            time.sleep(1.5)
            pixels.forget()
            began = time.perf_counter()
            process = start()
            shown = pixels.wait_for(is_server_picture, process, 30)
            if shown is None:
                raise SystemExit(f"{variant.name}: no first frame (status {process.poll()})")
            elapsed = shown - began
            # Ended the way the user's desktop ends it; the adapter passes the signal on.
            process.send_signal(signal.SIGTERM)
            process.wait(30)
            if round_number >= 1:
                variant.times.append(elapsed)
    report(f"Click to first frame, {client} against {server_program}", variants, reference=f"{client} directly")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("benchmarks", nargs="*", default=["lean-link", "tls-link", "link", "plain-start", "exit-report",
                                                          "windows", "answer-size", "first-frame"])
    parser.add_argument("--rounds", type=int, default=0,
                        help="rounds per benchmark (default: 60, 60, 30, 30, 200, 30, 20, 10)")
    parser.add_argument("--compare", default="", help="another build whose launcher runs in the same rounds")
    parser.add_argument("--clients", default="", help="first-frame rows, as CLIENT@SERVER-PROGRAM, comma-separated")
    parser.add_argument("--tls-folder", default="", help=argparse.SUPPRESS)
    arguments = parser.parse_args()
    if "tls-link" in arguments.benchmarks and not arguments.tls_folder:
        sys.exit(run_trusting_the_test_ca(sys.argv[1:]))
    build_dir = os.path.abspath(arguments.build_dir)
    defaults = {"lean-link": 60, "tls-link": 60, "link": 30, "plain-start": 30, "exit-report": 200, "windows": 30, "answer-size": 20, "first-frame": 10}
    runners = {"lean-link": benchmark_lean_link,
               "tls-link": lambda lab, rounds: benchmark_tls_link(lab, rounds, arguments.tls_folder),
               "link": benchmark_link, "plain-start": benchmark_plain_start,
               "exit-report": benchmark_exit_report,
               "windows": benchmark_windows, "answer-size": benchmark_answer_size, "first-frame": benchmark_first_frame}
    if arguments.clients:
        rows = [tuple(row.split("@")) for row in arguments.clients.split(",")]
        runners["first-frame"] = lambda lab, rounds: benchmark_first_frame(lab, rounds, rows)
    with Lab(build_dir, os.path.abspath(arguments.compare) if arguments.compare else None) as lab:
        for name in arguments.benchmarks:
            runners[name](lab, arguments.rounds or defaults[name])


if __name__ == "__main__":
    main()
