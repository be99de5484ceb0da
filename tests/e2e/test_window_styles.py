"""The launcher's windows in the desktop's light or dark style, read from the screen: GNOME's choice as GTK's
settings give it, KDE's as its colour scheme (kdeglobals) gives it, on a private X display. The window's
background must be dark or light as chosen, and every label (the fields' 用户名 and 密码 among them) must read
at 4.5:1 or more against it. Screenshots, named <desktop>-<style>-<window>.png, go to <build>/window-styles/.
"""
import collections
import os
import tempfile
import unittest

from peers.desktop import Desktop
from peers.paths import BUILD
from peers.processes import stop, wait_for_exit
from peers.screen import capture
from peers.user import UserFolders
from peers.window_stage import recorded_bundle, write_file

OUTPUT = os.path.join(BUILD.folder, "window-styles")
ASKS_BOTH = b"full address:s:127.0.0.1:3389\r\n"

GNOME = {"XDG_CURRENT_DESKTOP": "GNOME", "XDG_SESSION_DESKTOP": "gnome", "DESKTOP_SESSION": "gnome"}
KDE = {"XDG_CURRENT_DESKTOP": "KDE", "XDG_SESSION_DESKTOP": "KDE", "DESKTOP_SESSION": "plasma",
       "KDE_FULL_SESSION": "true", "KDE_SESSION_VERSION": "5"}


def kde_colours(scheme, groups):
    """A kdeglobals of the colour scheme: each group's background and text colour."""
    parts = [f"[General]\nColorScheme={scheme}\n"]
    parts += [f"[Colors:{group}]\nBackgroundNormal={background}\nForegroundNormal={text}\n"
              for group, (background, text) in groups.items()]
    return "\n".join(parts)


# Breeze Dark's colours as Plasma 5.27 writes them into kdeglobals.
BREEZE_DARK = kde_colours("BreezeDark", {
    "Button": ("49,54,59", "252,252,252"),
    "Selection": ("61,174,233", "252,252,252"),
    "Tooltip": ("49,54,59", "252,252,252"),
    "View": ("27,30,32", "252,252,252"),
    "Window": ("42,46,50", "252,252,252"),
})
# (desktop, style, the session's variables, files under the user's configuration folder)
STYLES = [
    ("gnome", "light", GNOME, {}),
    ("gnome", "dark", GNOME, {"gtk-3.0/settings.ini": "[Settings]\ngtk-application-prefer-dark-theme=1\n"}),
    ("kde", "light", KDE, {}),
    ("kde", "dark", KDE, {"kdeglobals": BREEZE_DARK}),
]


def luminance(rgb):
    def channel(value):
        value /= 255
        return value / 12.92 if value <= 0.04045 else ((value + 0.055) / 1.055) ** 2.4
    r, g, b = (channel(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(first, second):
    a, b = luminance(first) + 0.05, luminance(second) + 0.05
    return max(a, b) / min(a, b)


class WindowStyles(unittest.TestCase):
    figures = []

    @classmethod
    def setUpClass(cls):
        os.makedirs(OUTPUT, exist_ok=True)
        cls.folder = cls.enterClassContext(tempfile.TemporaryDirectory(prefix="quenlark-styles-"))
        cls.desktop = cls.enterClassContext(Desktop(width=1280, height=800))
        cls.launcher, cls.records = recorded_bundle(cls.folder)

    @classmethod
    def tearDownClass(cls):
        if cls.figures:
            print("\n" + "\n".join(cls.figures))

    def check_style(self, desktop, style, variables, files):
        user = UserFolders(tempfile.mkdtemp(dir=self.folder))
        for name, content in files.items():
            path = os.path.join(user.config, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            write_file(path, content)
        opened = write_file(os.path.join(user.home, "办公室.rdp"), ASKS_BOTH)
        for window_name, command in (("file-question", [self.launcher, opened]),
                                     ("notice", [self.launcher, "--exited", "147"])):
            with self.subTest(desktop=desktop, style=style, window=window_name):
                process = self.desktop.start(command, env={**user.environment(), **variables})
                self.addCleanup(stop, process)
                self.assertIsNotNone(self.desktop.wait_for_notice(process.pid, timeout=30), "no window")
                shown = next(w for w in self.desktop.windows(process.pid) if w["showing"])
                self.check_window(f"{desktop}-{style}-{window_name}", style, shown)
                if window_name == "file-question":
                    self.assertEqual(shown["fields"], ["用户名", "密码"])
                    for label in ("用户名", "密码"):
                        self.assertIn(label, shown["labels"], "the field has no visible label")
                stop(process)
                wait_for_exit(process, 10)

    def check_window(self, name, style, shown):
        x, y, width, height = shown["extents"]
        screen = capture(self.desktop.display, path=os.path.join(OUTPUT, name + ".png"),
                         crop=f"{width}x{height}+{x}+{y}")
        background = collections.Counter(screen.colour_at(i, j) for j in range(0, height, 3)
                                         for i in range(0, width, 3)).most_common(1)[0][0]
        level = luminance(background)
        if style == "dark":
            self.assertLess(level, 0.1, f"{name}: background {background} is not dark")
        else:
            self.assertGreater(level, 0.5, f"{name}: background {background} is not light")
        ratios = {}
        for text, box in zip(shown["labels"], shown["label_extents"]):
            if not text.strip() or box is None:
                continue
            bx, by, bw, bh = box[0] - x, box[1] - y, box[2], box[3]
            pixels = [screen.colour_at(i, j) for j in range(max(0, by), min(height, by + bh))
                      for i in range(max(0, bx), min(width, bx + bw))]
            self.assertTrue(pixels, f"{name}: the label {text!r} lies outside its window")
            # The text's own colour is the glyph pixel farthest from the background.
            ratios[text.split("\n")[0][:8]] = max(contrast(pixel, background) for pixel in pixels)
        self.assertTrue(ratios, f"{name}: no label drawn")
        lowest = min(ratios, key=ratios.get)
        self.figures.append(f"{name:28} background {background} luminance {level:.3f}; lowest label contrast "
                            f"{ratios[lowest]:.1f}:1 ({lowest})")
        self.assertGreaterEqual(ratios[lowest], 4.5, f"{name}: {ratios}")

    def test_light_and_dark_styles(self):
        for desktop, style, variables, files in STYLES:
            self.check_style(desktop, style, variables, files)


if __name__ == "__main__":
    unittest.main()
