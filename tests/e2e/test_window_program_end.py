"""A window program that dies under its window, or that cannot start, is neither taken for the user's cancel
nor kept from the user: the trace says how the program ended, and standard error says what the window would
have said. The real window program runs under Xvfb and is read through the accessibility bus."""
import os
import signal
import tempfile
import unittest

from peers import contract
from peers.bundle import make_test_bundle
from peers.desktop import Desktop
from peers.processes import stop, wait_for_exit
from peers.secret_scan import descendants
from peers.window_stage import recorded_bundle, write_file


class WindowProgramEnd(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = cls.enterClassContext(Desktop())
        cls.folder = cls.enterClassContext(tempfile.TemporaryDirectory(prefix="quenlark-window-end-"))

    def start(self, launcher, arguments, env):
        folder = os.path.dirname(os.path.dirname(os.path.dirname(launcher)))
        trace = os.path.join(folder, "trace.txt")
        process = self.desktop.start([launcher, *arguments],
                                     env={"HOME": folder, "QUENLARK_LOG": trace, **(env or {})})
        self.addCleanup(stop, process)
        return process, trace

    def ended(self, process, trace):
        """The launcher's exit status, what it wrote on standard error and its trace."""
        status = wait_for_exit(process, 10)
        with open(trace) as f:
            return status, process.stderr.read().decode(), f.read()

    def test_a_question_whose_program_dies_is_no_cancel(self):
        folder = tempfile.mkdtemp(dir=self.folder)
        launcher, records = recorded_bundle(folder)
        opened = write_file(os.path.join(folder, "a.rdp"), "full address:s:10.0.0.5\nusername:s:alice\n")
        process, trace = self.start(launcher, [opened], None)
        question = self.desktop.wait_for_notice(process.pid, timeout=20)
        self.assertIsNotNone(question, "no question appeared")
        programs = [pid for pid in descendants(process.pid)[1:]]
        self.assertEqual(len(programs), 1, programs)
        # SIGKILL, since a sanitized build's own handler would turn a SIGSEGV into an exit status.
        os.kill(programs[0], signal.SIGKILL)

        status, err, steps = self.ended(process, trace)
        self.assertEqual(status, 0)
        self.assertIn("notice program: ended by signal 9 (Killed) without an answer", steps)
        self.assertIn("file road: question not answered: no window could be shown", steps)
        self.assertNotIn("cancel", steps)
        self.assertFalse(records.exists("argv"))
        self.assertIn("quenlark: no window could be shown: 远程电脑: 这个文件要连接远程电脑 10.0.0.5:3389", err)

    def test_a_notice_whose_program_cannot_start_is_told_on_standard_error(self):
        folder = tempfile.mkdtemp(dir=self.folder)
        launcher = make_test_bundle(os.path.join(folder, "bundle"))
        os.remove(os.path.join(os.path.dirname(launcher), "quenlark-notice"))
        process, trace = self.start(launcher, ["--exited", "135"], None)

        status, err, steps = self.ended(process, trace)
        self.assertEqual(status, 1)
        self.assertIn("notice program: could not start", steps)
        self.assertIn("No such file or directory", steps)
        # The text as one line: its line breaks escaped, as in the trace.
        self.assertEqual(err, "quenlark: no window could be shown: 远程电脑: "
                         + contract.ACCOUNT_LOCKED.replace("\n", "\\x0a") + "\n")


if __name__ == "__main__":
    unittest.main()
