"""A silent network loss in the middle of a session, on every FreeRDP client the adapter may choose, through
the built bundle against a real shadow server: nft DROP rules in the test's own network namespace make the
packets vanish without a reset. The reconnecting sign (the window program, started by the adapter) comes within
2 s of the client's log of the loss and goes within 2 s of the session being back; xfreerdp 2.11, which then
reconnects in a loop, is ended by the adapter with the connection-broke notice; a loss never restored still
ends in the connection-broke notice, with the sign shown until the client gives up.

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
                # A loss for good: the sign stays while the client tries, then the notice comes.
                self.assertTrue(wait_until(lambda: session.server.log().count("is activated") == logins + 1
                                           and time.monotonic() - back > 3, 10))
                loss.drop()
                self.assertIsNotNone(self.moment_of(lambda: self.sign_shows(adapter), 30), "no sign the second time")
                shown = 0
                while self.adapter_runs(adapter):
                    self.assertTrue(self.sign_shows(adapter) or not self.adapter_runs(adapter),
                                    "the sign went while the client still tried")
                    shown += 1
                    time.sleep(1)
                self.assertGreater(shown, 200)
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
