#!/usr/bin/python3
"""Hand-run benchmarks of the launcher, each a paired comparison: the variants run in turn, A B C
A B C ..., so that drifts of the machine fall on all of them alike. Wall time is measured from the
start of each command to its end (the client's end, for the link road).

  bench/run_benchmarks.py BUILD_DIR [link|exit-report|answer-size ...] [--rounds N]

BUILD_DIR is a build configured with -DQUENLARK_BENCH=ON (and built), whose bundle names the
development service's address in nothing: every variant gets its own Info.json. Runs on an Xvfb
display of its own, without the accessibility bus (users rarely have it on).

  link         link to client execv through the bundle, against the development service; the floor
               program (bench/floor_link.cpp); curl --noproxy '*' -s -X POST ... && exec <client>;
               and the client alone, which every variant ends with
  exit-report  quenlark --exited 0 against a program linked with the same Qt libraries that returns
  answer-size  the link road against answers of 1 KB, 100 KB and 10 MB
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
E2E = os.path.join(SOURCE_DIR, "tests", "e2e")


class Variant:
    def __init__(self, name, prepare):
        """prepare() gives the command line of one run; it is not timed."""
        self.name, self.prepare, self.times = name, prepare, []


def run_paired(variants, rounds, warmup, env, check):
    for round_number in range(warmup + rounds):
        for variant in variants:
            command = variant.prepare()
            began = time.perf_counter()
            result = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
            elapsed = time.perf_counter() - began
            check(variant, result.returncode)
            if round_number >= warmup:
                variant.times.append(elapsed)


def quantile(values, q):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(q * (len(ordered) - 1) + 0.5))]


def report(title, variants, reference=None):
    print(f"\n{title} ({len(variants[0].times)} rounds, milliseconds)")
    print(f"| variant | median | mean | stdev | min | p90 | ratio to {reference or variants[-1].name} (median of paired ratios, p10..p90) |")
    print("|---|---|---|---|---|---|---|")
    base = next((v for v in variants if v.name == reference), variants[-1])
    for variant in variants:
        ms = [t * 1000 for t in variant.times]
        ratios = [a / b for a, b in zip(variant.times, base.times)]
        print(f"| {variant.name} | {statistics.median(ms):.1f} | {statistics.mean(ms):.1f} | "
              f"{statistics.stdev(ms):.1f} | {min(ms):.1f} | {quantile(ms, 0.9):.1f} | "
              f"{statistics.median(ratios):.3f} ({quantile(ratios, 0.1):.3f}..{quantile(ratios, 0.9):.3f}) |")


class Lab:
    """Xvfb, the development service, a bundle copy with the recording client as sdl-freerdp."""

    def __init__(self, build_dir):
        os.environ["QUENLARK_BUILD_DIR"] = build_dir
        sys.path.insert(0, E2E)
        from support.desktop import TEST_PROGRAMS, make_test_bundle
        self.make_test_bundle = make_test_bundle
        self.client_program = os.path.join(TEST_PROGRAMS, "recording_client")
        self.build_dir = build_dir
        self.folder = tempfile.mkdtemp(prefix="quenlark-bench-")
        self.records = os.path.join(self.folder, "records")
        os.makedirs(self.records)
        self.processes = []

    def __enter__(self):
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24", "-noreset",
                                 "-nolisten", "tcp"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        self.processes.append(xvfb)
        os.close(write_end)
        with os.fdopen(read_end) as announced:
            display = ":" + announced.readline().strip()
        home = os.path.join(self.folder, "home")
        os.makedirs(home)
        self.env = {"PATH": "/usr/bin:/bin", "HOME": home, "DISPLAY": display, "LANG": "zh_CN.UTF-8",
                    "XDG_RUNTIME_DIR": self.folder, "XDG_CONFIG_HOME": os.path.join(self.folder, "config")}
        return self

    def __exit__(self, *exc):
        for process in self.processes:
            process.terminate()
            process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)

    def bundle(self, name, api):
        """A bundle copy whose API is api; the path of its launcher."""
        launcher = self.make_test_bundle(os.path.join(self.folder, name), client=self.client_program,
                                         info={"QuenlarkAPI": api})
        with open(os.path.join(os.path.dirname(launcher), "sdl-freerdp.config"), "w") as f:
            f.write(f"record={self.records}\nexit=0\n")
        return launcher

    def client(self, launcher):
        return os.path.join(os.path.dirname(launcher), "sdl-freerdp")

    def clear_records(self):
        for name in os.listdir(self.records):
            os.remove(os.path.join(self.records, name))

    def check_client_ran(self, variant, status):
        if status != 0 or not os.path.exists(os.path.join(self.records, "done")):
            raise SystemExit(f"{variant.name}: the client did not run to its end (status {status})")
        self.clear_records()


COMPUTER = {"host": "127.0.0.1", "port": 3389, "username": "bench", "password": "bench-pass", "name": "基准"}


def benchmark_link(lab, rounds):
    from devservice_process import DevService
    with DevService([COMPUTER]) as service:
        launcher = lab.bundle("link", service.api)
        client = lab.client(launcher)
        floor = os.path.join(lab.build_dir, "bench", "bench_floor_link")
        redeem = service.api + "/api/connect/redeem"
        curl = ('curl --noproxy "*" -s -X POST -H "Content-Type: application/json" -d "$1" "$2" >/dev/null '
                '&& exec "$3"')
        # The launcher names itself as the exit hook; the other two get the same hook, so every
        # variant's client does the same work after its start.
        env = dict(lab.env, QUENLARK_EXIT_HOOK=os.path.realpath(launcher))
        variants = [
            Variant("launcher (bundle, link road)", lambda: [launcher, service.mint(0)["link"]]),
            Variant("floor program", lambda: [floor, redeem, service.mint(0)["token"], client]),
            Variant("curl && exec", lambda: ["/bin/sh", "-c", curl, "sh",
                                             json.dumps({"token": service.mint(0)["token"]}), redeem, client]),
            # What every variant ends with: the client's own work and its exit hook.
            Variant("client alone", lambda: [client]),
        ]
        run_paired(variants, rounds, 3, env, lab.check_client_ran)
    report("Link to client execv", variants, reference="floor program")


def benchmark_exit_report(lab, rounds):
    launcher = lab.bundle("exit-report", "http://127.0.0.1:9")
    noop = os.path.join(lab.build_dir, "bench", "bench_qt_noop")

    def check(variant, status):
        if status != 0:
            raise SystemExit(f"{variant.name}: status {status}")

    variants = [Variant("quenlark --exited 0", lambda: [launcher, "--exited", "0"]),
                Variant("Qt-linked no-op", lambda: [noop])]
    run_paired(variants, rounds, 5, lab.env, check)
    report("Silent exit report", variants)


def benchmark_answer_size(lab, rounds):
    from fault_servers import FaultServer, answering
    variants = []
    servers = []
    try:
        for label, size in [("1 KB", 1000), ("100 KB", 100_000), ("10 MB", 10_000_000)]:
            details = dict(COMPUTER)
            padding = size - len(json.dumps(dict(details, pad="")).encode())
            body = json.dumps(dict(details, pad="x" * padding)).encode()
            assert len(body) == size
            server = FaultServer(answering(200, body)).__enter__()
            servers.append(server)
            launcher = lab.bundle(f"size-{size}", server.base)
            link = "quenlark://connect?t=" + "b" * 32
            variants.append(Variant(f"answer of {label}", lambda launcher=launcher: [launcher, link]))
        run_paired(variants, rounds, 2, lab.env, lab.check_client_ran)
    finally:
        for server in servers:
            server.__exit__(None, None, None)
    report("Link road by answer size", variants, reference="answer of 1 KB")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("benchmarks", nargs="*", default=["link", "exit-report", "answer-size"])
    parser.add_argument("--rounds", type=int, default=0, help="rounds per benchmark (default: 30, 200, 20)")
    arguments = parser.parse_args()
    build_dir = os.path.abspath(arguments.build_dir)
    defaults = {"link": 30, "exit-report": 200, "answer-size": 20}
    runners = {"link": benchmark_link, "exit-report": benchmark_exit_report, "answer-size": benchmark_answer_size}
    with Lab(build_dir) as lab:
        for name in arguments.benchmarks:
            runners[name](lab, arguments.rounds or defaults[name])


if __name__ == "__main__":
    main()
