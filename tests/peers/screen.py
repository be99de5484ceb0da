"""What is on a display, as pictures: the whole screen or one window, read with xwd, found by colour, and
clicked with xdotool (trusted input, as a user's pointer)."""
import dataclasses
import os
import re
import subprocess
import time


@dataclasses.dataclass
class Picture:
    width: int
    height: int
    pixels: bytes  # RGB, row by row

    def find(self, colour, top=0, tolerance=1, inside=None):
        """The points of colour (each channel within tolerance), from row top down or inside the box
        (x0, y0, x1, y1)."""
        x0, y0, x1, y1 = inside or (0, top, self.width - 1, self.height - 1)
        channels = b"".join(b"[" + re.escape(bytes([max(0, c - tolerance)])) + b"-"
                            + re.escape(bytes([min(255, c + tolerance)])) + b"]" for c in colour)
        # A look-ahead finds the colour at every offset; only offsets on a pixel's first byte count.
        pattern = re.compile(b"(?=" + channels + b")", re.DOTALL)
        found = []
        for match in pattern.finditer(self.pixels, 3 * y0 * self.width, 3 * (y1 + 1) * self.width):
            offset = match.start()
            if offset % 3 == 0:
                x, y = offset // 3 % self.width, offset // 3 // self.width
                if x0 <= x <= x1:
                    found.append((x, y))
        return found

    def colour_at(self, x, y):
        offset = 3 * (y * self.width + x)
        return tuple(self.pixels[offset:offset + 3])

    def count(self, matches):
        """How many pixels satisfy matches(r, g, b)."""
        return sum(1 for i in range(0, len(self.pixels) - 2, 3) if matches(*self.pixels[i:i + 3]))


def x_environment(display):
    return {"DISPLAY": display, "PATH": os.environ.get("PATH", "/usr/bin:/bin")}


def capture(display, window="root", path=None, crop=None):
    """The window (or the whole screen) as a Picture, cut to crop ("WxH+X+Y") when given; saved as a PNG
    at path too."""
    target = ["-root"] if window == "root" else ["-id", str(window)]
    dump = subprocess.run(["xwd", "-silent", *target], env=x_environment(display), capture_output=True, check=True,
                          timeout=30).stdout
    cut = ["-crop", crop, "+repage"] if crop else []
    if path:
        subprocess.run(["convert", "xwd:-", *cut, path], input=dump, check=True, timeout=30)
    size = subprocess.run(["convert", "xwd:-", *cut, "-format", "%w %h", "info:"], input=dump, capture_output=True,
                          check=True, timeout=30).stdout.split()
    pixels = subprocess.run(["convert", "xwd:-", *cut, "-depth", "8", "rgb:-"], input=dump, capture_output=True,
                            check=True, timeout=30).stdout
    return Picture(int(size[0]), int(size[1]), pixels)


def centre(points):
    """The median point: stray pixels of the same colour in nearby text do not pull it off a button."""
    xs, ys = sorted(x for x, _ in points), sorted(y for _, y in points)
    return xs[len(xs) // 2], ys[len(ys) // 2]


def click(display, point, then_to=None):
    """A pointer click at point, the pointer moved on to then_to afterwards (so that nothing shows it is
    hovering); the time of the click, in seconds since 1970."""
    env = x_environment(display)
    subprocess.run(["xdotool", "mousemove", str(point[0]), str(point[1])], env=env, check=True, timeout=10)
    at = time.time()
    subprocess.run(["xdotool", "click", "1"], env=env, check=True, timeout=10)
    if then_to:
        subprocess.run(["xdotool", "mousemove", str(then_to[0]), str(then_to[1])], env=env, check=True, timeout=10)
    return at
