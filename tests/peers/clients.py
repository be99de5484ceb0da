"""Which FreeRDP client the adapter finds: it searches PATH, so a folder holding only the chosen clients'
links, given as the whole PATH, makes a session run on exactly those."""
import concurrent.futures
import os
import shutil

from peers.rdp_server import SHADOW_2, SHADOW_3, freerdp2_skip_reason, needs_freerdp2

# The FreeRDP clients the adapter knows, by program name.
FREERDP_2 = "xfreerdp"
FREERDP_3_X11 = "xfreerdp3"
FREERDP_3_SDL = "sdl-freerdp3"


def client_path(folder, clients):
    """A PATH value under which the adapter finds only clients (program names on this machine's PATH);
    the links go into folder, which the caller removes."""
    os.makedirs(folder, exist_ok=True)
    for name in clients:
        found = shutil.which(name)
        if found is None:
            raise RuntimeError(f"{name} is not installed (scripts/test installs it)")
        os.symlink(found, os.path.join(folder, name))
    return folder


# Every client the adapter may choose on an X11 desktop, with the server its real sessions meet: xfreerdp
# 2.11 fails against the 3.10 server with +multitransport ("Timeout waiting for activation").
SESSION_CLIENTS = ((FREERDP_2, SHADOW_2), (FREERDP_3_X11, SHADOW_3), (FREERDP_3_SDL, SHADOW_3))


def for_each(test, case, rows):
    """Runs case(*row) for every row at once, each in a thread of its own, so that sessions that wait (for a
    reconnect to give up, say) wait together; then reports each row as a subtest of test. Rows are tuples
    whose first element names the row. Rows that need FreeRDP 2 are skipped, each saying why, where the
    release has none."""
    skip_reason = freerdp2_skip_reason()
    runnable = [index for index, row in enumerate(rows) if skip_reason is None or not needs_freerdp2(row)]
    with concurrent.futures.ThreadPoolExecutor(max(1, len(runnable))) as pool:
        futures = {index: pool.submit(case, *rows[index]) for index in runnable}
    for index, row in enumerate(rows):
        with test.subTest(" with ".join(str(part) for part in row)):
            if index not in futures:
                test.skipTest(skip_reason)
            futures[index].result()
