"""Looking for a secret where it must never be: the command lines and environments of processes, and
files. Used by the end-to-end tests and the demo."""
import os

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


def exposures(pids, secret):
    """The /proc files of pids (cmdline, environ) that hold secret."""
    holders = []
    for pid in pids:
        for name in ("cmdline", "environ"):
            try:
                with open(f"/proc/{pid}/{name}", "rb") as f:
                    if secret in f.read():
                        holders.append(f"/proc/{pid}/{name}")
            except OSError:
                pass
    return holders


def all_processes():
    return [int(entry) for entry in os.listdir("/proc") if entry.isdigit()]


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
