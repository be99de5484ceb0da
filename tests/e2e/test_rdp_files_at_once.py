"""Two RDP files accepted at once through the built bundle, its adapter and each real FreeRDP client: the
client reads its file only after two execs, so a file shared by the starts would send one client to the
other file's server. Each file names a listener of its own on 127.0.0.1, which tells whose client came."""
import os
import re
import tempfile
import unittest

from peers.bundle import make_test_bundle
from peers.clients import FREERDP_2, FREERDP_3_SDL, FREERDP_3_X11, client_path
from peers.desktop import Desktop
from peers.paths import BUILD
from peers.rdp_server import freerdp2_skip_reason, needs_freerdp2, require_session_programs
from peers.recording import read_bytes
from peers.two_files import open_two_files
from peers.user import UserFolders

# Within 0.1 s, as a double click on two overlapping questions answers them.
GAPS = (0.0, 0.05, 0.1)


class FilesAtOnce(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        require_session_programs()
        cls.desktop = cls.enterClassContext(Desktop(width=1280, height=800))

    def test_each_client_reaches_only_the_listener_its_file_names(self):
        for client in (FREERDP_2, FREERDP_3_X11, FREERDP_3_SDL):
            with self.subTest(client=client):
                if freerdp2_skip_reason() and needs_freerdp2([client]):
                    self.skipTest(freerdp2_skip_reason())
                folder = self.enterContext(tempfile.TemporaryDirectory(prefix="quenlark-two-files-"))
                user = UserFolders(folder)
                launcher = make_test_bundle(os.path.join(folder, "bundle"), client=BUILD.adapter)
                environment = dict(self.desktop.env, **user.environment(dead_proxies=False),
                                   PATH=client_path(os.path.join(folder, "bin"), [client]))
                for gap in GAPS:
                    trial = open_two_files(self.desktop, launcher, environment, folder, gap)
                    self.assertFalse(trial.crossed(), f"gap {trial.gap:.3f} s: {trial}")
                    self.assertTrue(trial.complete(), f"gap {trial.gap:.3f} s: {trial}")

                # The copies of ended starts went at the next start: only the last trial's two are left,
                # each named after its start. last.rdp records one of the two accepted files.
                copies = os.path.join(user.support, "copies")
                names = sorted(os.listdir(copies))
                self.assertEqual([re.sub(r"-[0-9a-f]{8}\.rdp$", "", name) for name in names],
                                 sorted(str(pid) for pid in trial.launchers))
                held = {read_bytes(os.path.join(copies, name)) for name in names}
                self.assertEqual(len(held), 2)
                self.assertIn(read_bytes(os.path.join(user.support, "last.rdp")), held)


if __name__ == "__main__":
    unittest.main()
