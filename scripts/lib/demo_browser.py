"""The link the user's way: the page in the browser, 「连接」 clicked, the browser's question answered."""
import os
import subprocess

from peers import namespace
from peers.browser import Browser, LauncherWatch, cannot_take_turns, installed_browsers, register_handler
from peers.processes import has_ended, wait_until
from peers.screen import capture, click

from demo_common import LOCAL_SCREEN, DemoFailed, relative


class StartedByTheBrowser:
    """The launcher's process when the browser started it, watched through /proc. Its exit status goes to the
    browser, its parent: once it has ended, poll() and wait() give ENDED instead of a status."""
    ENDED = "ended (its status went to the browser that started it)"

    def __init__(self, pid):
        self.pid = pid
        self.stdin = self.stdout = self.stderr = None

    def poll(self):
        return self.ENDED if has_ended(self.pid) else None

    def wait(self, timeout):
        if wait_until(lambda: has_ended(self.pid), timeout, 0.05):
            return self.ENDED
        raise subprocess.TimeoutExpired("launcher", timeout)

    def send_signal(self, number):
        try:
            os.kill(self.pid, number)
        except ProcessLookupError:
            pass


def browser_for_demo():
    """(the browser to click the link in, None) or (None, why the link goes on the command line)."""
    if os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY"):
        return None, "your desktop is in use, and the demo never moves your pointer"
    kinds = installed_browsers()
    if not kinds:
        return None, "no browser is installed (chromium or firefox-esr)"
    if os.geteuid() != 0 or not os.path.exists("/usr/bin/unshare"):
        return None, "a browser runs only in a network namespace of the demo's own, which needs root"
    # Inside that namespace the answer was given outside already.
    why_not = None if namespace.inside() else namespace.cannot_make_one() or cannot_take_turns()
    if why_not:
        return None, why_not
    return kinds[0], ""


class BrowserClicks:
    """The part of the road (Road) that clicks in the browser."""

    def click_in_browser(self, kind, launcher_path):
        """The link the user's way: the handler registered as the package does it, the page in the browser,
        「连接」 clicked, the browser's question answered. The launcher's process, once the browser started it."""
        home = self.desktop.home
        data, config = os.path.join(home, ".local", "share"), os.path.join(home, ".config")
        env = self.desktop.environment({"XDG_DATA_HOME": data, "XDG_CONFIG_HOME": config})
        register_handler(os.path.dirname(os.path.dirname(os.path.dirname(launcher_path))), data, config, env)
        print(f"· Registered {relative(launcher_path)} as the handler of quenlark: links (desktop entry, "
              f"update-desktop-database, xdg-mime) in the private home {home}")
        browser = self.stack.enter_context(Browser(kind, self.desktop.display, self.service.api + "/", env,
                                                   *LOCAL_SCREEN))
        print(f"· Browser: {kind.name} with a throw-away profile, in the demo's own network namespace "
              f"({browser.network}, only loopback)")
        button = browser.wait_for_connect_button()
        if not button:
            raise DemoFailed(f"{kind.name} did not show the 「我的电脑」 page {self.service.api}/")
        self.keep_screenshot("page.png")
        watch = self.stack.enter_context(LauncherWatch(launcher_path, os.path.join(os.path.dirname(launcher_path),
                                                                                   "sdl-freerdp")))
        click(self.desktop.display, button, then_to=(LOCAL_SCREEN[0] // 2, LOCAL_SCREEN[1] - 100))
        open_button = browser.wait_for_question(screenshot=os.path.join(self.output, "question.png"))
        if not open_button:
            raise DemoFailed(f"{kind.name} did not ask before opening the link")
        self.happened.screenshots.append(os.path.join(self.output, "question.png"))
        answered = click(self.desktop.display, open_button)
        if not wait_until(lambda: watch.pid is not None, 20, 0.01):
            raise DemoFailed(f"{kind.name} did not start the launcher")
        self.happened.browser = kind.name
        self.happened.browser_steps = (f"showed the 「我的电脑」 page, 「连接」 clicked, its question answered; "
                                       f"the launcher started {1000 * (watch.started - answered):.0f} ms after the "
                                       f"answer with the one argument {watch.argv[1][:21].decode()}…")
        print(f"· Clicked 「连接」 in {kind.name} and answered its question; the launcher started (pid {watch.pid}, "
              f"HOME={home}, so your own home folder is untouched).")
        return StartedByTheBrowser(watch.pid)

    def keep_screenshot(self, name):
        """A screenshot of the private display into the output folder, always (the page shows what was clicked)."""
        path = os.path.join(self.output, name)
        capture(self.desktop.display, path=path)
        self.happened.screenshots.append(path)
