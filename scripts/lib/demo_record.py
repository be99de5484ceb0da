"""The demo's record of what happened, and the account written from that record alone."""
import dataclasses
import os

from peers import contract
from peers.desktop import Notice

from demo_browser import StartedByTheBrowser
from demo_common import CLIENT_NOTES, SESSION_SECONDS, WINDOW_TITLE, relative


@dataclasses.dataclass
class Happened:
    """What the road saw, in the order it can happen; None where it did not get that far."""
    private_desktop: bool = True
    home: str = ""
    browser: str = ""        # the browser the link was clicked in; empty: passed on the command line
    browser_steps: str = ""  # what the browser did, or why there was none
    redeem_line: str = ""
    pinned_fingerprint: str = ""  # the certificate the service vouched for
    adapter: str = ""
    client: str = ""
    client_options: list = dataclasses.field(default_factory=list)
    password_checks: int = 0
    machine_checks: int = 0
    exposures: list = dataclasses.field(default_factory=list)
    unreadable_own: list = dataclasses.field(default_factory=list)  # files of the launcher's processes not read
    unreadable_elsewhere: int = 0  # files of other processes not read, at the worst look
    early_notice: Notice = None
    session_up_at: float = None
    session_told_at: float = None
    login_line: str = ""
    window: int = None
    server_stopped_at: float = None
    code: int = None
    ended_at: float = None
    notice: Notice = None
    status: int = None
    screenshots: list = dataclasses.field(default_factory=list)
    logs_folder: str = ""
    cut_short: str = ""



# ----- the account, from the record alone

def account(happened):
    rows = [("link from", f"{happened.browser}: {happened.browser_steps}" if happened.browser
             else f"the command line ({happened.browser_steps})" if happened.browser_steps else "the command line"),
            ("redeem answered", f"yes: {happened.redeem_line}" if happened.redeem_line
             else "no redeem request reached the service")]
    if happened.pinned_fingerprint:
        pinned = ("the service vouched for the RDP server's certificate (SHA-256 "
                  f"{happened.pinned_fingerprint}); the client accepted that certificate only")
        if happened.session_up_at is None:
            pinned += ", and no session came up"
        rows.append(("certificate", pinned))
    if happened.client:
        exposed = happened.exposures
        password = ("THE PASSWORD WAS SEEN in " + ", ".join(exposed) if exposed else
                    f"the password was on no command line and in no environment read ({happened.password_checks} "
                    f"looks at the launcher's processes, {happened.machine_checks} at all processes)")
        not_read = not_read_note(happened)
        if not_read:
            password += f"; {not_read}"
        stdin = (f" (password on its standard input: {contract.FROM_STDIN})"
                 if contract.FROM_STDIN in happened.client_options else "")
        note = CLIENT_NOTES.get(os.path.basename(happened.client), "a client the adapter does not know")
        rows.append(("client started", f"yes: {happened.adapter} ran {happened.client} ({note}){stdin}; {password}"))
    else:
        rows.append(("client started", "no"))
    if happened.session_up_at is not None:
        rows.append(("session up", f"yes: the RDP server logged \"{happened.login_line or 'a login'}\"; client "
                                   f"window \"{WINDOW_TITLE}\" (id {happened.window:#x}) existed (xdotool search)"))
        if happened.server_stopped_at is not None:
            ended = f"the RDP server was stopped after {SESSION_SECONDS} s of session"
        elif happened.code is None and happened.cut_short:
            ended = f"cut short: {happened.cut_short.splitlines()[0]}"
        elif happened.private_desktop:
            ended = "the session ended by itself, before the RDP server was stopped"
        else:
            ended = "the session ended before the RDP server was stopped: you closed the window?"
        rows.append(("session end", ended))
    else:
        rows.append(("session up", "no"))
    if happened.code is not None:
        detail = ""
        if happened.server_stopped_at is not None and happened.ended_at is not None:
            detail = (f" (the client gave up {happened.ended_at - happened.server_stopped_at:.1f} s after the "
                      "server stopped, having tried to reconnect)")
        silent = " (a normal end: the report stays silent)" if happened.code in contract.SILENT_CODES else ""
        rows.append(("exit code", f"{happened.code}{detail}{silent}"))
    elif happened.early_notice:
        rows.append(("exit code", "none: the launcher stopped before the client"))
    elif happened.cut_short:
        rows.append(("exit code", "none: the demo stopped the client"))
    else:
        rows.append(("exit code", "not seen (the exit report ended at once, as it does for a normal end)"))
    notice = happened.notice
    if notice:
        text = "\n".join((" " * 20 + line).rstrip() for line in notice.text.splitlines())
        rows.append(("notice shown", f"yes, read through the accessibility bus: title \"{notice.title}\", "
                                     f"heading \"{notice.heading}\", button {notice.buttons}, text:\n{text}"))
    else:
        rows.append(("notice shown", "none"))
    status = happened.status
    rows.append(("launcher status", "still running (stopped by the demo)" if status is None else str(status)))
    if happened.screenshots:
        rows.append(("screenshots", ", ".join(relative(path) for path in happened.screenshots)))
    rows.append(("your home", f"untouched: the launcher's HOME was {happened.home}, now removed"))
    print("\nWhat happened")
    for name, value in rows:
        print(f"  {name:<17} {value}")


def not_read_note(happened):
    """What the password could not be looked for in, or "": a file that could not be read is not clean."""
    parts = []
    if happened.unreadable_own:
        environments = sorted({path.split("/")[2] for path in happened.unreadable_own if path.endswith("/environ")})
        others = [path for path in happened.unreadable_own if not path.endswith("/environ")]
        if environments:
            parts.append(f"NOT READ: the environment of {len(environments)} of the launcher's processes (pid "
                         f"{', '.join(environments)}; not dumpable, so only root may read it)")
        if others:
            parts.append("NOT READ: " + ", ".join(others))
    if happened.unreadable_elsewhere:
        parts.append(f"NOT READ: {happened.unreadable_elsewhere} files of other users' processes")
    return "; ".join(parts)


def succeeded(happened):
    if happened.exposures or happened.session_up_at is None:
        return False
    if happened.server_stopped_at is None:
        # The user ended the session on the desktop: a normal end, reported silently.
        return not happened.private_desktop and not happened.notice and happened.status == 0
    return bool(happened.notice) and happened.status in (1, StartedByTheBrowser.ENDED)
