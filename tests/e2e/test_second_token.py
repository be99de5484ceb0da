"""Two tokens for the same computer redeemed at once, as two clicks on 「连接」 a moment apart give them, through
the built bundle and its real adapter: one session, and the second launcher leaves silently. The FreeRDP client
is a stand-in on the adapter's PATH that notes its start and stays until told to end, so two sessions would
show as two notes."""
import os
import tempfile
import time
import unittest

from peers.bundle import make_test_bundle
from peers.desktop import Desktop
from peers.devservice import DevService
from peers.paths import BUILD
from peers.processes import stop, wait_until
from peers.user import UserFolders, runtime_folder

# Notes its process in STARTED, then stays until END exists, as a session stays until the user ends it.
CLIENT = r'''#!/usr/bin/python3
import os, sys, time
with open(STARTED, "a") as f:
    f.write(f"{os.getpid()}\n")
deadline = time.monotonic() + 30
while not os.path.exists(END) and time.monotonic() < deadline:
    time.sleep(0.02)
'''


class SecondTokenForTheSameComputer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = cls.enterClassContext(Desktop(width=1280, height=800))

    def test_two_tokens_for_one_computer_a_moment_apart_give_one_session(self):
        # From two launchers started together to a second click well after the first session started.
        for gap in (0.0, 0.05, 0.1, 0.3):
            with self.subTest(gap=gap):
                self.assertEqual(self.sessions_started(gap), 1)

    def sessions_started(self, gap):
        folder = self.enterContext(tempfile.TemporaryDirectory(prefix="quenlark-token-"))
        started, end = os.path.join(folder, "started"), os.path.join(folder, "end")
        clients = os.path.join(folder, "clients")
        os.mkdir(clients)
        client = os.path.join(clients, "xfreerdp3")
        with open(client, "w") as file:
            file.write(CLIENT.replace("STARTED", repr(started)).replace("END", repr(end)))
        os.chmod(client, 0o755)
        service = self.enterContext(DevService([{"name": "办公室电脑", "host": "127.0.0.1", "port": 3390,
                                                 "username": "demo", "password": "pw"}]))
        launcher = make_test_bundle(os.path.join(folder, "bundle"), client=BUILD.adapter,
                                    info={"QuenlarkAPI": service.api, "QuenlarkWeb": service.api + "/"})
        runtime = runtime_folder(folder)
        environment = UserFolders(folder).environment(XDG_RUNTIME_DIR=runtime, PATH=f"{clients}:/usr/bin:/bin")
        links = [service.mint(0)["link"], service.mint(0)["link"]]

        first = self.desktop.start([launcher, links[0]], env=environment)
        self.addCleanup(stop, first)
        time.sleep(gap)
        second = self.desktop.start([launcher, links[1]], env=environment)
        self.addCleanup(stop, second)

        def notes():
            if not os.path.exists(started):
                return []
            with open(started) as file:
                return file.read().split()

        # One launcher leaves (either, when they start together) or both become sessions, within seconds.
        self.assertTrue(wait_until(lambda: first.poll() is not None or second.poll() is not None or len(notes()) == 2,
                                   15), "neither came")
        self.assertTrue(wait_until(lambda: len(notes()) >= 1, 15), "the first session did not start")
        # One note means a launcher has ended: it started no client.
        count = len(notes())
        print(f"observed: two tokens {gap * 1000:.0f} ms apart: {count} sessions")
        with open(end, "w"):
            pass
        # The sessions end as the user ends them, silently.
        for process in (first, second):
            out, err = process.communicate(timeout=30)
            self.assertEqual((process.returncode, out + err), (0, b""))
        self.assertEqual(service.stdout.count("POST /api/connect/redeem 200"), 2, service.stdout)
        # The session over, its computer is free again: the adapter took its claim and record away.
        left = [name for name in os.listdir(os.path.join(runtime, "quenlark")) if not name.startswith("link-")]
        self.assertEqual(left, ["computers.lock"])
        return count


if __name__ == "__main__":
    unittest.main()
