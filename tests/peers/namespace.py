"""A test module's cases run again, as root, in a network namespace of their own with nothing but loopback
(and a PID namespace with /proc mounted anew): links and routes of the test's own, no resolver that could be
asked, and every process the run started ends with it."""
import contextlib
import ctypes
import functools
import os
import signal
import subprocess
import sys
import tempfile
import unittest

# Set in the environment of the run that is already inside the namespace.
INSIDE = "QUENLARK_OWN_NETWORK_NAMESPACE"
# The network namespace the outer run was started in ("net:[N]"), for the inner run to compare with.
HOST_NETWORK = "QUENLARK_HOST_NETWORK"
PR_SET_PDEATHSIG = 1
UNSHARE = ["/usr/bin/unshare", "--net", "--pid", "--fork", "--kill-child", "--mount-proc", "--"]


def own_network():
    return os.readlink("/proc/self/ns/net")


def inside():
    """True in the run inside the namespace."""
    return INSIDE in os.environ


def should_enter():
    """True where a module's load_tests should hand its cases to run_inside: as root, outside the namespace."""
    return os.geteuid() == 0 and not inside()


@functools.cache
def cannot_make_one():
    """Why this machine gives no run a network namespace with its loopback up, or None; found once per process
    by making one. A container without CAP_NET_ADMIN (Docker's, LXC's, systemd-nspawn's defaults) can make
    the namespace but not bring up its loopback."""
    try:
        made = subprocess.run([*UNSHARE, "/usr/sbin/ip", "link", "set", "lo", "up"], stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=30)
    except (OSError, subprocess.TimeoutExpired) as error:
        return f"no network namespace of a test's own can be made here: {error}"
    if made.returncode == 0:
        return None
    said = (made.stderr.strip().splitlines() or [f"exit status {made.returncode}"])[-1]
    return f"no network namespace of a test's own with loopback up can be made here (needs CAP_NET_ADMIN): {said}"


def _end_with_parent():
    """In the child before exec: the kernel kills it when the test that started it dies."""
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def run_inside(test, module_file, dotted_name, timeout):
    """Runs the unittest cases dotted_name (module.Class) of the module at module_file inside a new namespace
    and fails test unless they pass."""
    status = run_command_inside([sys.executable, "-m", "unittest", "-v", dotted_name], module_file, timeout)
    test.assertEqual(status, 0, "a case failed inside the network namespace (see above)")


def run_command_inside(command, module_file, timeout):
    """Runs command (a test runner) from the folder of module_file inside a new namespace; its exit status.
    Its temporary files all go into one folder that this side removes."""
    wrapped = [*UNSHARE, *command]
    with tempfile.TemporaryDirectory(prefix="quenlark-namespace-") as scratch:
        # The inner run's report starts on a line of its own.
        sys.stderr.write("\n")
        sys.stderr.flush()
        inner = subprocess.run(wrapped, cwd=os.path.dirname(os.path.abspath(module_file)),
                               env={**os.environ, INSIDE: "1", "TMPDIR": scratch, HOST_NETWORK: own_network()},
                               preexec_fn=_end_with_parent,
                               timeout=timeout)
    return inner.returncode


class OwnNamespace:
    """What a module whose cases run in a namespace of their own tells the runners: the class of those cases,
    how long one run inside may take, and a context manager (or None) the outer side holds meanwhile."""

    def __init__(self, test_class, module_file, timeout, around=None, needs=None):
        self.test_class = test_class
        self.module_file = module_file
        self.timeout = timeout
        self.around = around
        self.needs = needs

    def cannot_run(self):
        """Why the cases cannot run in a namespace here, or None: the namespace itself, or what needs (a function
        giving such a reason or None) finds missing on this machine."""
        return cannot_make_one() or (self.needs() if self.needs else None)

    def run(self, command):
        """Runs command inside a namespace of its own, holding around; its exit status."""
        with self.around() if self.around else contextlib.nullcontext():
            return run_command_inside(command, self.module_file, self.timeout)


def load_tests_running(test_class, module_file, timeout, around=None, needs=None):
    """A module's load_tests: as root outside the namespace, one case that runs test_class's cases again
    inside one of their own, holding around meanwhile; elsewhere test_class's cases themselves. Where no
    namespace can be made, or needs names something this machine lacks, that case skips with the reason. The
    runner of single cases (peers.cases) finds the same facts in its own_namespace attribute."""
    own = OwnNamespace(test_class, module_file, timeout, around, needs)

    class InOwnNetworkNamespace(unittest.TestCase):
        def test_cases_inside(self):
            reason = own.cannot_run()
            if reason:
                self.skipTest(reason)
            status = own.run([sys.executable, "-m", "unittest", "-v", f"{test_class.__module__}.{test_class.__name__}"])
            self.assertEqual(status, 0, "a case failed inside the network namespace (see above)")

    def load_tests(loader, standard_tests, pattern):
        if should_enter():
            return unittest.TestSuite([InOwnNetworkNamespace("test_cases_inside")])
        return loader.loadTestsFromTestCase(test_class)

    load_tests.own_namespace = own
    return load_tests


def bring_up_loopback():
    """Inside the namespace: loopback starts down."""
    subprocess.run(["/usr/sbin/ip", "link", "set", "lo", "up"], check=True)


def run_in_own_namespace(command, env=None):
    """Runs command (a whole program, the demo say) in a namespace as run_inside does, INSIDE set in its
    environment; its exit status."""
    wrapped = [*UNSHARE, *command]
    return subprocess.run(wrapped, preexec_fn=_end_with_parent,
                          env={**os.environ, **(env or {}), INSIDE: "1", HOST_NETWORK: own_network()}).returncode


def only_loopback_problem(dead_ends=()):
    """Why this process's network is no place for a program that may call out on its own, or None: it
    must not be the namespace the test was started in, and lo must be its only link besides dead_ends, tun
    devices of the test's own that no program holds (what is routed there goes nowhere)."""
    if os.environ.get(HOST_NETWORK) in (None, own_network()):
        return f"still in the network namespace the test started in ({own_network()})"
    links = subprocess.run(["/usr/sbin/ip", "-o", "link"], capture_output=True, text=True, check=True).stdout
    names = [line.split(":")[1].strip() for line in links.splitlines()]
    names = [name for name in names if not (name in dead_ends and _unheld_tun(name))]
    if names != ["lo"]:
        return f"the namespace has the links {names}"
    return None


def _unheld_tun(name):
    """True for a tun device that no program has attached: the kernel shows it without a carrier."""
    shown = subprocess.run(["/usr/sbin/ip", "-d", "-o", "link", "show", "dev", name], capture_output=True,
                           text=True).stdout
    return " tun type tun " in shown and "NO-CARRIER" in shown.split(">", 1)[0]
