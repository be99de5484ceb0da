"""The link road with the route toward the host asked two ways, paired in one run: the launcher of BUILD_DIR
and the launcher of BASELINE_DIR (a build whose route lookup starts `ip -o route get`, or any other build to
compare with), each through a bundle copy with the recording client, against the development service, with
the host on 127.0.0.1; and the recording client alone, which both end with.

  bench/run route_lookup BUILD_DIR BASELINE_DIR [--rounds N]

Both builds need the test programs (the recording client comes from BUILD_DIR). Wall time from the start of
the launcher to the end of its client, as in the link benchmark of run_benchmarks.
"""
import argparse
import os

from peers.bundle import make_test_bundle
from peers.devservice import DevService
from peers.paths import Build
from peers.recording import configure_recording
from run_benchmarks import COMPUTER, Lab, Variant, report, run_paired


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("baseline_dir")
    parser.add_argument("--rounds", type=int, default=60)
    arguments = parser.parse_args()
    baseline = Build(os.path.abspath(arguments.baseline_dir))
    with Lab(os.path.abspath(arguments.build_dir)) as lab, DevService([COMPUTER]) as service:
        launcher = lab.bundle("route-in-process", service.api)
        old = make_test_bundle(os.path.join(lab.folder, "route-baseline"), client=lab.build.recording_client,
                               info={"QuenlarkAPI": service.api}, build=baseline)
        configure_recording(old, lab.records.folder)
        client = lab.client(launcher)
        variants = [
            Variant(f"launcher ({arguments.build_dir})", lambda: [launcher, service.mint(0)["link"]]),
            Variant(f"baseline launcher ({arguments.baseline_dir})", lambda: [old, service.mint(0)["link"]]),
            Variant("client alone", lambda: [client]),
        ]
        # Each launcher is its own exit hook; the client alone gets the first one's, so it does the same work.
        env = dict(lab.env, QUENLARK_EXIT_HOOK=os.path.realpath(launcher))
        run_paired(variants, arguments.rounds, 3, env, lab.check_client_ran)
    report("Link to client execv, route asked in process against the baseline", variants,
           reference=variants[1].name)


if __name__ == "__main__":
    main()
