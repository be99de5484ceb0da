"""Cases that need what a container may lack, run where it is missing: without CAP_NET_ADMIN (Docker's, LXC's and
systemd-nspawn's defaults), where no network namespace of a test's own gets its loopback up, and without
/run/lock, where the runs that start browsers take turns. Each such case skips with one line that says why, and
no traceback. The parts are taken away from the one case's process only: its capability bounding set through
setpriv, /run under a mount namespace of its own."""
import os
import subprocess
import sys
import unittest

from peers import namespace
from peers.cases import SKIPPED, case_lines
from peers.paths import BUILD

HERE = os.path.dirname(os.path.abspath(__file__))
WITHOUT_NET_ADMIN = ["/usr/bin/setpriv", "--bounding-set=-net_admin", "--"]
WITHOUT_RUN_LOCK = ["/usr/bin/unshare", "--mount", "--propagation", "private", "--", "/bin/sh", "-c",
                    'mount -t tmpfs quenlark-run /run && exec "$@"', "sh"]


def first_case(module):
    return case_lines(module)[0].split(" ")[0]


@unittest.skipUnless(os.geteuid() == 0, "taking a capability or /run/lock from one case needs root")
class MissingMachineParts(unittest.TestCase):
    def run_case(self, prefix, command):
        return subprocess.run([*prefix, *command], cwd=HERE, stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, timeout=300)

    def test_a_case_that_needs_what_is_missing_skips_saying_why(self):
        python_case = [sys.executable, "-m", "peers.cases"]
        rows = [
            ("namespace module without CAP_NET_ADMIN", WITHOUT_NET_ADMIN,
             [*python_case, first_case("test_tunnel_warning")], SKIPPED, "needs CAP_NET_ADMIN"),
            # Where the machine makes no namespace either, that is the reason found first.
            ("browser road without /run/lock", WITHOUT_RUN_LOCK, [*python_case, first_case("test_browser_road")],
             SKIPPED, "needs CAP_NET_ADMIN" if namespace.cannot_make_one() else "has no /run/lock"),
            ("named https host without CAP_NET_ADMIN", WITHOUT_NET_ADMIN,
             [os.path.join(BUILD.folder, "tests", "roads_connect"), "--gtest_filter=HttpsByName.*"], 0,
             "needs CAP_NET_ADMIN"),
            ("tunnel routes without CAP_NET_ADMIN", WITHOUT_NET_ADMIN,
             [os.path.join(BUILD.folder, "tests", "roads_netcheck"), "--gtest_filter=TunnelRoute.NoTunnelNoQuestion"],
             0, "needs CAP_NET_ADMIN"),
        ]
        for name, prefix, command, status, reason in rows:
            with self.subTest(name):
                ran = self.run_case(prefix, command)
                output = ran.stdout + ran.stderr
                self.assertEqual(ran.returncode, status, output)
                self.assertNotIn("Traceback", output)
                said = [line for line in output.splitlines() if reason in line]
                self.assertEqual(len(said), 1, output)
                if command[0] == sys.executable:
                    self.assertRegex(said[0], r"\.\.\. skipped ['\"]")
                else:
                    self.assertIn("[  SKIPPED ] 1 test", output)


if __name__ == "__main__":
    unittest.main()
