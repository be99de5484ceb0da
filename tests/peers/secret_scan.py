"""Looking for a secret where it must never be: the command lines and environments of processes, and
files. Used by the end-to-end tests and the demo."""
import os
import sys
import unittest

LARGEST_FILE_SEARCHED = 64 * 1024 * 1024


def descendants(pid):
    """pid and every process below it."""
    found, queue = [], [pid]
    while queue:
        current = queue.pop()
        found.append(current)
        try:
            with open(f"/proc/{current}/task/{current}/children") as f:
                queue.extend(int(child) for child in f.read().split())
        except OSError:
            pass
    return found


def exposures(pids, secret, unreadable=None):
    """The /proc files of pids (cmdline, environ) that hold secret. A process that is gone holds nothing; one
    whose file cannot be read (an undumpable process's environ, for anyone but root; another user's) proves
    nothing, so it is never counted clean: its file goes into the list unreadable when one is given, and
    otherwise the test that asked is skipped, saying how many files it could not read."""
    holders, not_read = [], []
    for pid in pids:
        for name in ("cmdline", "environ"):
            path = f"/proc/{pid}/{name}"
            try:
                with open(path, "rb") as f:
                    if secret in f.read():
                        holders.append(path)
            except (FileNotFoundError, ProcessLookupError):
                pass
            except OSError:
                if os.path.exists(f"/proc/{pid}"):
                    not_read.append(path)
    if unreadable is not None:
        unreadable.extend(path for path in not_read if path not in unreadable)
    else:
        skip_when_unread(not_read)
    return holders


def skip_when_unread(unreadable):
    """Skips the test that asks when the secret could not be looked for in some files: a test that gathers them
    (exposures' unreadable) calls this once its other checks have passed, from a cleanup say."""
    if unreadable:
        # The files go to the case's output; the reason stays one, so that the skips group under it.
        print(f"the password could not be looked for in {len(unreadable)} files: {', '.join(unreadable)}",
              file=sys.stderr)
        raise unittest.SkipTest("the password could not be looked for in every process: only root may read the "
                                "environment of an undumpable process (the launcher's) or another user's")


def all_processes():
    """Every process made no earlier than this one: only those can hold a secret this process made in their
    command line or environment, which are set when a process starts its program. Older ones are left out, as
    the machine's init, whose environment even root may not read."""
    own = _started("self")
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            started = _started(entry)
            if started is not None and started >= own:
                found.append(int(entry))
    return found


def _started(pid):
    """When pid was made, in clock ticks since boot (its stat line's 22nd field); None when it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return int(f.read().rsplit(")", 1)[1].split()[19])
    except (OSError, IndexError, ValueError):
        return None


def files_containing(secret, roots, skipped=(), since=None):
    """Regular files under roots whose bytes contain secret; paths under skipped are not looked at, nor
    files last written before since (seconds since 1970) when it is given."""
    found = []
    for root in set(roots):
        for folder, subfolders, names in os.walk(root):
            subfolders[:] = [name for name in subfolders
                             if not any(os.path.join(folder, name).startswith(skip) for skip in skipped)]
            for name in names:
                path = os.path.join(folder, name)
                if any(path.startswith(skip) for skip in skipped):
                    continue
                try:
                    if (not os.path.isfile(path) or os.path.islink(path)
                            or os.path.getsize(path) > LARGEST_FILE_SEARCHED
                            or (since is not None and os.path.getmtime(path) < since)):
                        continue
                    with open(path, "rb") as f:
                        if secret in f.read():
                            found.append(path)
                except OSError:
                    pass
    return found
