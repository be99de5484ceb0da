"""What the demo's parts share: the demo's account and computer, the screens, how long things last, and the
failure that stops the road."""
import os

from peers import contract

CONVERT = "/usr/bin/convert"

USER = "demo"
COMPUTER_NAME = "演示电脑"
WINDOW_TITLE = contract.WINDOW_TITLE_PREFIX + COMPUTER_NAME
PICTURE_TEXT = "Quenlark 演示远程电脑"
REMOTE_SCREEN = (1280, 800)
LOCAL_SCREEN = (1440, 900)
# Long enough that the end counts as a session that broke, not as one that never came up (the report tells
# the two apart at 30 seconds from the client's start; the client's reconnect attempts add about 10).
SESSION_SECONDS = 25
# What the adapter's choice says, by the program it ran: it takes the fastest client that keeps the contract.
CLIENT_NOTES = {
    "xfreerdp3": "FreeRDP 3's X11 client, the adapter's first choice: the fastest client that keeps the contract",
    "xfreerdp": "FreeRDP 2.11's X11 client: this machine has no xfreerdp3",
    "sdl-freerdp3": "FreeRDP 3's SDL client with console callbacks: the only client this machine has",
}
# The user may read the notice on a desktop this long before the demo dismisses it.
DESKTOP_NOTICE_SECONDS = 120


class DemoFailed(Exception):
    """A step that the rest of the road needs did not happen; the message says which."""


def read_text(path):
    try:
        with open(path, "rb") as file:
            return file.read().decode("utf-8", "replace")
    except OSError:
        return ""


def relative(path):
    shown = os.path.relpath(path, os.getcwd())
    return path if shown.startswith("..") else shown
