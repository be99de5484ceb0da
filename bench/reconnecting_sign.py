#!/usr/bin/python3
"""How the reconnecting sign shows on a Wayland desktop (headless GNOME Shell or KWin, with or without XWayland):
the window program's sign is started as the adapter starts it, over an ordinary window that has the focus in
place of the session's, and the compositor is asked what lies on top and what has the focus; a screenshot is
saved. A measurement to run and look at:

    bench/run reconnecting_sign BUILD_DIR [--shell gnome|kwin] [--scale 1|2] [--xwayland] [--out DIR]

Needs root: the desktop runs in a network namespace of its own with only loopback.
"""
import argparse
import os
import subprocess
import time

from peers.desktop import Desktop
from peers.paths import Build
from peers.processes import stop, wait_until
from peers.wayland_session import GNOME, FocusHolder, WaylandSession

from own_namespace import enter_own_namespace



def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("--shell", default=GNOME)
    parser.add_argument("--scale", type=int, default=1)
    parser.add_argument("--xwayland", action="store_true")
    parser.add_argument("--out", default="/tmp")
    arguments = parser.parse_args()
    os.makedirs(arguments.out, exist_ok=True)
    enter_own_namespace()
    build = Build(os.path.abspath(arguments.build_dir))
    with WaylandSession(arguments.shell, 1280 * arguments.scale, 800 * arguments.scale, arguments.scale,
                        arguments.xwayland) as session, \
            Desktop(x_env=session.env, session_bus=session.session_bus) as desktop, \
            FocusHolder(session, desktop.environment()) as holder:
        sign = subprocess.Popen([build.notice_program, "--reconnecting"], env=desktop.environment(),
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        sign.stdin.write(b"attempt 3\n")
        sign.stdin.flush()
        try:
            shown = wait_until(lambda: next((w for w in session.windows() if w.pid == sign.pid), None), 20, 0.3)
            time.sleep(1)
            windows = session.windows()
            focused = [w.title for w in windows if w.focused]
            top = windows[-1].title if windows else None
            shot = os.path.join(arguments.out, f"sign-{arguments.shell}-{'xwayland' if arguments.xwayland else 'wayland'}"
                                               f"-scale{arguments.scale}.png")
            session.screenshot(shot)
            print(f"{arguments.shell}, scale {arguments.scale}, {'XWayland' if arguments.xwayland else 'Wayland'}: "
                  f"sign listed: {shown is not None}; focused: {focused} (the stand-in for the session is "
                  f"{holder.window.title!r}); on top: {top!r}; screenshot {shot}")
        finally:
            sign.stdin.close()
            stop(sign)


if __name__ == "__main__":
    main()
