"""A silent network loss in the middle of a session, on every FreeRDP client the adapter may choose, through
the built bundle against a real shadow server: nft DROP rules in the test's own network namespace make the
packets vanish without a reset. The reconnecting sign (the window program, started by the adapter) comes within
2 s of the client's log of the loss and goes within 2 s of the session being back; xfreerdp 2.11, which then
reconnects in a loop, is ended by the adapter with the connection-broke notice; a loss never restored still
ends in the connection-broke notice, with the sign shown until the client gives up: through a silent attempt,
and through the rest once the host is told unreachable.

Needs root: the rules are made only in a network namespace of the test's own, which the module runs in."""
import os
import subprocess
import time
import unittest

from peers import namespace
from peers.clients import FREERDP_2, SESSION_CLIENTS, for_each
from peers.contract import CONNECTION_BROKE
from peers.network_loss import NetworkLoss
from peers.processes import wait_until
from peers.session_stage import SessionStage
from test_link_session import Session

LOSS_LINE = "ERRCONNECT_CONNECT_TRANSPORT_FAILED"
# What the clients log for an attempt to reconnect that found no server.
ATTEMPT_FAILED_LINE = "ERRCONNECT_CONNECT_FAILED"


@unittest.skipUnless(namespace.inside(), "DROP rules are made only in a network namespace of the test's own: "
                     "needs root")
class NetworkLossTest(SessionStage):
    def sign_windows(self, adapter):
        """The showing windows of the adapter's quenlark-notice."""
        children = subprocess.run(["pgrep", "-P", str(adapter), "-x", "quenlark-notice"], capture_output=True,
                                  text=True).stdout.split()
        return [window for child in children
                for window in subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", child],
                                             capture_output=True, text=True, timeout=10,
                                             env={"DISPLAY": self.desktop.display,
                                                  "PATH": os.environ["PATH"]}).stdout.split()]

    def sign_shows(self, adapter):
        return bool(self.sign_windows(adapter))

    def moment_of(self, condition, timeout):
        """The monotonic time at which condition first held, polled every 50 ms; None if it never did."""
        return wait_until(lambda: condition() and time.monotonic(), timeout, 0.05)

    def test_the_sign_follows_a_silent_loss_and_the_session_ends_when_it_lasts(self):
        def case(client, server_program):
            session = Session(self, client, server_program)
            session.wait_for_session()
            # After 30 s of session a lost connection is told as broken, not as never made.
            time.sleep(max(0.0, session.started + 25 - time.time()))
            adapter = session.process.pid
            with NetworkLoss(session.server.port) as loss:
                logins = session.server.log().count("is activated")
                dropped = time.monotonic()
                loss.drop()
                logged = self.moment_of(lambda: LOSS_LINE in session.client_output(), 30)
                self.assertIsNotNone(logged, f"the client never logged the loss: {session.client_output()}")
                signed = self.moment_of(lambda: self.sign_shows(adapter), 10)
                self.assertIsNotNone(signed, "no reconnecting sign")
                self.assertLessEqual(signed - logged, 2.0)
                self.assertIsNone(session.process.poll())

                time.sleep(2)
                restored = time.monotonic()
                loss.restore()
                back = self.moment_of(lambda: session.server.log().count("is activated") > logins, 30)
                self.assertIsNotNone(back, "the client never logged in again")
                gone = self.moment_of(lambda: not self.sign_shows(adapter), 30)
                self.assertIsNotNone(gone, "the sign stayed")
                self.assertLessEqual(gone - back, 2.0)
                print(f"observed: {client}: the loss logged {logged - dropped:.1f} s after the DROP, the sign "
                      f"{signed - dropped:.1f} s after it; the session back {back - restored:.1f} s after the "
                      f"restore, the sign gone {gone - restored:.1f} s after it", flush=True)

                if client == FREERDP_2:
                    # Its reconnect loop: ended by the adapter as a lost connection.
                    self.assertEqual(session.read_notice(60).text, CONNECTION_BROKE)
                    return
                # A loss for good: the sign stays while the client tries, then the notice comes. The first
                # attempt waits out its silent connect (about 15 s without a word in the log); then the host
                # is told unreachable, so the other 14 attempts fail at once rather than in four minutes.
                self.assertTrue(wait_until(lambda: session.server.log().count("is activated") == logins + 1
                                           and time.monotonic() - back > 3, 10))
                failed_before = session.client_output().count(ATTEMPT_FAILED_LINE)
                loss.drop()
                self.assertIsNotNone(self.moment_of(lambda: self.sign_shows(adapter), 30), "no sign the second time")
                looks = []
                silent_from = time.monotonic()

                def look():
                    looks.append(self.sign_shows(adapter) or not self.adapter_runs(adapter))
                    return not all(looks) or session.client_output().count(ATTEMPT_FAILED_LINE) > failed_before

                self.assertTrue(wait_until(look, 40, 0.5), "the first attempt never ended")
                self.assertTrue(all(looks), "the sign went during the silent attempt")
                self.assertGreater(len(looks), 15)
                silent = time.monotonic() - silent_from
                clients = subprocess.run(["pgrep", "-P", str(adapter), "-x", client], capture_output=True,
                                         text=True).stdout.split()
                self.assertTrue(clients, f"no {client} under the adapter")
                loss.unreachable()
                told = time.monotonic()
                # The adapter takes the sign away once its client has ended, a moment before it becomes the exit
                # hook: the sign must be up for as long as the client lives.
                while self.adapter_runs(adapter):
                    self.assertTrue(self.sign_shows(adapter) or not any(map(self.lives, clients)),
                                    "the sign went while the client still tried")
                    time.sleep(0.5)
                print(f"observed: {client}: the silent attempt over {silent:.1f} s after the second DROP, "
                      f"the client given up {time.monotonic() - told:.1f} s after the host was told unreachable",
                      flush=True)
                self.assertEqual(session.read_notice(60).text, CONNECTION_BROKE)
                self.assertFalse(self.sign_shows(adapter))

        for_each(self, case, SESSION_CLIENTS)

    def test_the_signs_button_ends_the_session_as_the_users_end(self):
        def case(client, server_program):
            session = Session(self, client, server_program)
            session.wait_for_session()
            adapter = session.process.pid
            with NetworkLoss(session.server.port) as loss:
                loss.drop()
                self.assertIsNotNone(self.moment_of(lambda: self.sign_windows(adapter), 30), "no reconnecting sign")
                window = self.sign_windows(adapter)[0]
                # The button is at the window's right end, its middle about 45 pixels in at scale 1.
                geometry = dict(line.split("=") for line in subprocess.run(
                    ["xdotool", "getwindowgeometry", "--shell", window], capture_output=True, text=True,
                    env={"DISPLAY": self.desktop.display, "PATH": os.environ["PATH"]}, check=True).stdout.split())
                subprocess.run(["xdotool", "mousemove", "--window", window, str(int(geometry["WIDTH"]) - 45),
                                str(int(geometry["HEIGHT"]) // 2), "click", "1"],
                               env={"DISPLAY": self.desktop.display, "PATH": os.environ["PATH"]}, check=True)
                # The user's end: silent, so the launcher's process ends by itself with status 0.
                self.assertEqual(session.process.wait(15), 0, session.client_output())
                self.assertFalse(self.sign_windows(adapter))

        # One at a time: every sign shows at the same place.
        for row in SESSION_CLIENTS:
            for_each(self, case, [row])

    @staticmethod
    def lives(pid):
        """True while process pid runs: neither gone nor waiting to be reaped."""
        try:
            with open(f"/proc/{pid}/stat", "rb") as file:
                return file.read().rsplit(b")", 1)[1].split()[0] not in (b"Z", b"X")
        except OSError:
            return False

    @staticmethod
    def adapter_runs(pid):
        """True while the launcher's process is the adapter, not yet the exit hook."""
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as file:
                return b"--exited" not in file.read().split(b"\0")
        except OSError:
            return False


load_tests = namespace.load_tests_running(NetworkLossTest, __file__, timeout=560)


if __name__ == "__main__":
    unittest.main()
