"""The sign in a notice's corner is drawn for the screen's scale: on a bare X server (no icon theme that has
dialog signs) whose Xft.dpi says 2x, the warning sign is twice as large, in device pixels, as at 1x, and as
sharp: a sign drawn at 2x has its blended edge pixels along a line as thin as at 1x, so they are about half as
large a share of it, where a 1x bitmap enlarged keeps the same share. Read from a private X display."""
import collections
import os
import subprocess
import unittest

from peers import contract
from peers.bundle import make_test_bundle
from peers.desktop import Desktop
from peers.processes import stop, wait_for_exit
from peers.screen import capture, x_environment


def is_sign_yellow(r, g, b):
    return r > 200 and g > 170 and b < 90


class NoticeSigns(unittest.TestCase):
    def sign(self, dpi):
        """The width in device pixels of the yellow sign in the notice's corner at Xft.dpi dpi, and the share of
        its box that is blended: pixels of none of the colours that fill at least 2 % of it."""
        with Desktop(width=2560, height=1600) as desktop:
            subprocess.run(["xrdb", "-merge"], input=f"Xft.dpi: {dpi}\n", text=True, check=True,
                           env=x_environment(desktop.display), timeout=10)
            launcher = make_test_bundle(os.path.join(desktop.home, "bundle"))
            process = desktop.start([launcher, "--exited", "147"])
            self.addCleanup(stop, process)
            notice = desktop.wait_for_notice(process.pid, timeout=30)
            self.assertIsNotNone(notice, "no notice")
            self.assertEqual(notice.text, contract.NOT_REACHABLE)
            # The window as the X server has it, in device pixels (the bus counts in Qt's own).
            corner = capture(desktop.display, desktop.window_of(process.pid), crop="200x200+0+0")
            yellow = [(i, j) for j in range(corner.height) for i in range(corner.width)
                      if is_sign_yellow(*corner.colour_at(i, j))]
            self.assertTrue(yellow, f"no warning sign at Xft.dpi {dpi}")
            self.assertTrue(notice.press(notice.buttons[0]))
            wait_for_exit(process, 10)
            left, right = min(i for i, _ in yellow), max(i for i, _ in yellow)
            top, bottom = min(j for _, j in yellow), max(j for _, j in yellow)
            colours = collections.Counter(corner.colour_at(i, j) for j in range(top, bottom + 1)
                                          for i in range(left, right + 1))
            total = sum(colours.values())
            blended = sum(count for count in colours.values() if count < 0.02 * total)
            return right - left + 1, blended / total

    def test_the_sign_follows_the_scale(self):
        (single, single_blend), (double, double_blend) = self.sign(96), self.sign(192)
        print(f"\nwarning sign: {single} px wide, {single_blend:.1%} blended at Xft.dpi 96; "
              f"{double} px, {double_blend:.1%} at 192")
        self.assertGreaterEqual(double, 1.8 * single)
        self.assertLess(double_blend, 0.75 * single_blend, "the sign at 2x is a 1x one enlarged")


if __name__ == "__main__":
    unittest.main()
