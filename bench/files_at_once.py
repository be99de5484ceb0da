"""Two RDP files accepted at once, many times: per real client, how often a client reached the listener
of the other file. Each trial opens two files through the bundle's launcher and adapter (one listener on
127.0.0.1 each, which names the process behind every connection), answers both questions GAP seconds
apart, the gaps spread evenly from 0 to --longest, and counts the connections each listener saw.

  bench/run files_at_once BUILD_DIR [--trials 20] [--longest 0.3] [--clients xfreerdp,xfreerdp3,...]

Runs on a private desktop (Xvfb and the accessibility bus) with the given build's bundle; nothing but
loopback is contacted.
"""
import argparse
import collections
import os
import tempfile

from peers.bundle import make_test_bundle
from peers.clients import FREERDP_2, FREERDP_3_SDL, FREERDP_3_X11, client_path
from peers.desktop import Desktop
from peers.paths import Build
from peers.rdp_server import require_session_programs
from peers.two_files import open_two_files
from peers.user import UserFolders


def run_client(desktop, build, client, trials, longest):
    with tempfile.TemporaryDirectory(prefix="quenlark-files-at-once-") as folder:
        user = UserFolders(folder)
        launcher = make_test_bundle(os.path.join(folder, "bundle"), client=build.adapter, build=build)
        environment = dict(desktop.env, **user.environment(dead_proxies=False),
                           PATH=client_path(os.path.join(folder, "bin"), [client]))
        results = []
        for index in range(trials):
            gap = longest * index / max(1, trials - 1)
            results.append(open_two_files(desktop, launcher, environment, folder, gap, timeout=15))
        return results


def seen_counts(results, listener):
    """How many connections listener saw from the first file's client, the second's, and neither's."""
    counts = collections.Counter(owner for trial in results for owner in trial.seen[listener])
    return counts[0], counts[1], counts[None]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--trials", type=int, default=20)
    parser.add_argument("--longest", type=float, default=0.3)
    parser.add_argument("--clients", default=",".join((FREERDP_2, FREERDP_3_X11, FREERDP_3_SDL)))
    arguments = parser.parse_args()
    clients = arguments.clients.split(",")
    require_session_programs(clients + ["Xvfb"])
    build = Build(arguments.build)

    rows = []
    with Desktop(width=1280, height=800) as desktop:
        for client in clients:
            results = run_client(desktop, build, client, arguments.trials, arguments.longest)
            for trial in results:
                print(f"{client} gap {trial.gap:.3f} s: listener 1 saw {trial.seen[0]}, listener 2 saw {trial.seen[1]}"
                      f"{'  CROSSED' if trial.crossed() else ''}", flush=True)
            rows.append((client, results))

    print(f"\n{arguments.trials} trials per client, presses 0 to {arguments.longest} s apart "
          f"({build.folder}); connections each listener saw, by whose client made them")
    print("| client | listener 1: file 1's client | listener 1: file 2's | listener 2: file 2's client "
          "| listener 2: file 1's | neither's | trials crossed | trials with a listener unreached |")
    print("|---|---|---|---|---|---|---|---|")
    for client, results in rows:
        own_1, other_1, none_1 = seen_counts(results, 0)
        other_2, own_2, none_2 = seen_counts(results, 1)
        crossed = sum(trial.crossed() for trial in results)
        unreached = sum(not trial.complete() for trial in results)
        print(f"| {client} | {own_1} | {other_1} | {own_2} | {other_2} | {none_1 + none_2} | {crossed} | {unreached} |")


if __name__ == "__main__":
    main()
