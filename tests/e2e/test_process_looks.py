"""What the peers can tell of a process as its own user, who is not root: an undumpable process (as the launcher,
the adapter and the notice program make themselves) shows its command line and parent, never its executable or
environment, and the secret scan says so rather than count it clean. As root the looks run as nobody, through
setpriv, from a copy of the peers that user can read."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

from peers.paths import SOURCE_DIR
from peers.secret_scan import all_processes

SECRET = "pw-of-the-looks-7f3c"

# Runs as the unprivileged user: starts a child as `name` (undumpable or not, the secret in its environment or
# not), looks at it as the demo and the tests do, and prints what it saw.
LOOKER = textwrap.dedent("""\
    import json, os, subprocess, sys, time, unittest
    from peers.processes import executable, parent, program_name, wait_until
    from peers.secret_scan import exposures
    undumpable, in_environment = sys.argv[1] == "1", sys.argv[2] == "1"
    child_code = ("import ctypes, time\\n"
                  f"ctypes.CDLL(None).prctl(4, {0 if undumpable else 1})\\n"
                  "print('ready', flush=True)\\n"
                  "time.sleep(60)\\n")
    env = {"PATH": "/usr/bin:/bin", **({"LOOKS_SECRET": %r} if in_environment else {})}
    child = subprocess.Popen(["looked-at-program", "-c", child_code], executable=sys.executable, env=env,
                             stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "ready\\n"
        unreadable = []
        holders = exposures([child.pid], %r.encode(), unreadable)
        try:
            exposures([child.pid], %r.encode())
            skipped = ""
        except unittest.SkipTest as skip:
            skipped = str(skip)
        print(json.dumps({"program_name": program_name(child.pid), "parent": parent(child.pid) == os.getpid(),
                          "executable": executable(child.pid), "holders": holders, "unreadable": unreadable,
                          "skipped": skipped, "pid": child.pid}))
    finally:
        child.kill()
        child.wait()
    """) % (SECRET, SECRET, SECRET)


class LooksAtAProcessOfOnesOwn(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = cls.enterClassContext(tempfile.TemporaryDirectory(prefix="quenlark-looks-"))
        os.chmod(cls.folder, 0o755)
        shutil.copytree(os.path.join(SOURCE_DIR, "tests", "peers"), os.path.join(cls.folder, "peers"),
                        ignore=shutil.ignore_patterns("__pycache__"))

    def look(self, undumpable, in_environment):
        command = [sys.executable, "-c", LOOKER, "1" if undumpable else "0", "1" if in_environment else "0"]
        if os.geteuid() == 0:
            command = ["/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--", *command]
        seen = subprocess.run(command, cwd=self.folder, capture_output=True, text=True, timeout=60,
                              env={"PATH": "/usr/bin:/bin", "PYTHONPATH": self.folder, "PYTHONDONTWRITEBYTECODE": "1"})
        self.assertEqual(seen.returncode, 0, seen.stderr)
        return json.loads(seen.stdout)

    def test_what_its_own_user_can_tell_of_a_process(self):
        # (undumpable, secret in its environment, the files found holding it, the files that could not be read)
        rows = [(False, False, [], []), (False, True, ["environ"], []), (True, False, [], ["environ"]),
                (True, True, [], ["environ"])]
        for undumpable, in_environment, holders, unreadable in rows:
            with self.subTest(undumpable=undumpable, in_environment=in_environment):
                seen = self.look(undumpable, in_environment)
                pid = seen["pid"]
                # The command line and the parent are there whatever the flag: the demo tells the adapter by them.
                self.assertEqual(seen["program_name"], "looked-at-program")
                self.assertTrue(seen["parent"])
                self.assertEqual(seen["executable"] == "", undumpable, seen["executable"])
                self.assertEqual(seen["holders"], [f"/proc/{pid}/{name}" for name in holders])
                self.assertEqual(seen["unreadable"], [f"/proc/{pid}/{name}" for name in unreadable])
                # Without a list for them, files not read skip the asking test, saying why.
                if unreadable:
                    self.assertIn("the password could not be looked for in every process", seen["skipped"])
                else:
                    self.assertEqual(seen["skipped"], "")


class TheMachinesProcesses(unittest.TestCase):
    def test_the_scan_of_all_processes_holds_those_made_since_this_one(self):
        # A process made before the secret cannot hold it in what /proc shows; the one that started this test
        # is older than it, a child newer.
        child = subprocess.Popen(["/bin/sleep", "30"])
        self.addCleanup(child.wait)
        self.addCleanup(child.kill)
        found = all_processes()
        self.assertIn(os.getpid(), found)
        self.assertIn(child.pid, found)
        self.assertNotIn(os.getppid(), found)


if __name__ == "__main__":
    unittest.main()
