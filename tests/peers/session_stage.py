"""The stage of the session tests: a desktop display the clients draw on, beside a display of its own for the
RDP server to share, in the test's network namespace with loopback up."""
import unittest

from peers import namespace
from peers.desktop import Desktop
from peers.display import XDisplay
from peers.rdp_server import require_session_programs


class SessionStage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        require_session_programs()
        if namespace.inside():
            namespace.bring_up_loopback()
        cls.desktop = cls.enterClassContext(Desktop(width=1440, height=900))
        cls.server_display = cls.enterClassContext(XDisplay(1024, 768))
