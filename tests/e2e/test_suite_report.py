"""What scripts/test tells of a run from its logs and settings: the skips grouped by reason with their cases'
names (scripts/lib/suite_report.py), the failed cases, the CTest jobs for a number of build jobs, and the files
of a tree with git and without it (a source tarball)."""
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

from peers.paths import SOURCE_DIR

sys.path.insert(0, os.path.join(SOURCE_DIR, "scripts", "lib"))
import suite_report  # noqa: E402

LIB = os.path.join(SOURCE_DIR, "scripts", "lib")


def section(name, output):
    return f"1/9 Testing: {name}\n1/9 Test: {name}\nOutput:\n{'-' * 58}\n{output}\n<end of output>\nTest Passed.\n"


GTEST_SKIP = textwrap.dedent("""\
    [ RUN      ] Routes/Table.Case/Gre
    /src/tests/roads/netcheck/tunnel_route_test.cpp:226: Skipped
    this kernel makes no links of kind gre
    [  SKIPPED ] Routes/Table.Case/Gre (1 ms)
    [  SKIPPED ] 1 test, listed below:
    [  SKIPPED ] Routes/Table.Case/Gre""")


class SkipsAndFailures(unittest.TestCase):
    def test_skips_are_grouped_by_reason_with_the_cases_named(self):
        rows = [
            ("a case skipped whole", section("e2e.m.C.test_a", "test_a (m.C.test_a) ... skipped 'no FUSE here'"),
             {"no FUSE here": ["e2e.m.C.test_a"]}),
            # A table's rows are named by their row, not by the notice text the row holds.
            ("rows of one case", section("e2e.m.C.test_b", "test_b (m.C.test_b) ... \n"
                                         "  test_b (m.C.test_b) [xfreerdp3] ... skipped 'no clipboard'\n"
                                         "  test_b (m.C.test_b) (text='连接失败') ... skipped \"it's gone\"\n"
                                         "skipped: test_b (m.C.test_b) [xfreerdp3]: no clipboard"),
             {"no clipboard": ["e2e.m.C.test_b [xfreerdp3]"], "it's gone": ["e2e.m.C.test_b (text='连接失败')"]}),
            ("one reason, two cases", section("e2e.m.C.test_c", "test_c (m.C.test_c) ... skipped 'no CAP_NET_ADMIN'")
             + section("e2e.m.C.test_d", "test_d (m.C.test_d) ... skipped 'no CAP_NET_ADMIN'"),
             {"no CAP_NET_ADMIN": ["e2e.m.C.test_c", "e2e.m.C.test_d"]}),
            ("a GoogleTest skip", section("Routes/Table.Case/Gre", GTEST_SKIP),
             {"this kernel makes no links of kind gre": ["Routes/Table.Case/Gre"]}),
            ("nothing skipped", section("e2e.m.C.test_e", "test_e (m.C.test_e) ... ok\n[  PASSED  ] 1 test."), {}),
        ]
        for name, log, grouped in rows:
            with self.subTest(name):
                self.assertEqual(suite_report.skips(log), grouped)

    def test_the_report_lists_the_largest_group_first_and_the_failed_cases_apart(self):
        with tempfile.TemporaryDirectory() as build:
            temporary = os.path.join(build, "Testing", "Temporary")
            os.makedirs(temporary)
            with open(os.path.join(temporary, "LastTest.log"), "w") as file:
                file.write(section("e2e.m.C.test_a", "test_a (m.C.test_a) ... skipped 'one'")
                           + section("e2e.m.C.test_b", "test_b (m.C.test_b) ... skipped 'two'")
                           + section("e2e.m.C.test_c", "test_c (m.C.test_c) ... skipped 'two'"))
            with open(os.path.join(temporary, "LastTestsFailed.log"), "w") as file:
                file.write("12:e2e.m.C.test_x\n40:Routes/Table.Case/Gre\n")
            report = lambda kind: subprocess.run([sys.executable, os.path.join(LIB, "suite_report.py"), kind, build],
                                                 capture_output=True, text=True, check=True).stdout
            self.assertEqual(report("skipped"), "Skipped here: 3 cases, for 2 reasons\n"
                                                "  two (2):\n    e2e.m.C.test_b\n    e2e.m.C.test_c\n"
                                                "  one (1):\n    e2e.m.C.test_a\n")
            self.assertEqual(report("failed"), "e2e.m.C.test_x\nRoutes/Table.Case/Gre\n")


def bash(script, cwd=None):
    return subprocess.run(["bash", "-c", script], cwd=cwd, capture_output=True, text=True, check=True).stdout


class RunSettings(unittest.TestCase):
    def test_test_jobs_are_one_more_than_build_jobs_and_never_more_than_eight(self):
        for jobs, test_jobs in ((1, 2), (6, 7), (7, 8), (8, 8), (15, 8)):
            with self.subTest(jobs=jobs):
                self.assertEqual(bash(f"source {LIB}/run_suite.sh; quenlark_test_jobs {jobs}"), f"{test_jobs}\n")

    def test_the_tree_files_without_git_leave_out_builds_outputs_and_caches(self):
        with tempfile.TemporaryDirectory() as tree:
            for path in ("app/main.cpp", "app/main.h", "README.md", "build/x.cpp", "build-sanitize/y.h",
                         "demo-output/page.png", "tests/peers/__pycache__/a.pyc", "tests/peers/a.py"):
                os.makedirs(os.path.dirname(os.path.join(tree, path)) or tree, exist_ok=True)
                open(os.path.join(tree, path), "w").close()
            # Without a .git of its own, and with none above it: git must not find the source tree's.
            listed = subprocess.run(["bash", "-c", f"source {LIB}/tree.sh; quenlark_tree_files"], cwd=tree,
                                    env={**os.environ, "GIT_CEILING_DIRECTORIES": os.path.dirname(tree)},
                                    capture_output=True, text=True, check=True).stdout
            self.assertEqual(sorted(listed.split("\0")[:-1]),
                             ["README.md", "app/main.cpp", "app/main.h", "tests/peers/a.py"])


class ProgressLines(unittest.TestCase):
    """A step that goes quiet still says how far it is: here every second, for a step that is silent for three."""

    def told(self, function, lines):
        feed = "; ".join(f"echo {line!r}" if line != "pause" else "sleep 3.2" for line in lines)
        script = (f"source {LIB}/progress.sh; QUENLARK_PROGRESS_SECONDS=1; {{ {feed}; }} | {function}")
        return bash(script).splitlines()

    def test_a_quiet_step_is_told_of_every_interval_and_each_tenth_once(self):
        rows = [
            ("apt", "quenlark_apt_progress",
             ["dlstatus:1:10.5:Retrieving file 1 of 2", "dpkg's own line", "pause", "pmstatus:x:55.0:Installing x"],
             "  apt: downloading, 10% (Retrieving file 1 of 2)", "  apt: downloading, still at 10%",
             "  apt: installing, 55% (Installing x)"),
            ("build", "quenlark_build_progress build /dev/null", ["[  5%] Building a", "pause", "[100%] Built b"],
             "  build: 5%", "  build: 5%, still building", "  build: 100%"),
            # The lines a build or CTest prints themselves go through as they are.
            ("heartbeat", "quenlark_heartbeat tests", ["Start 12: a case", "pause", "12/40 Test #12: a case"],
             "Start 12: a case", "  tests: still at work", "12/40 Test #12: a case"),
        ]
        for name, function, lines, first, quiet, last in rows:
            with self.subTest(name):
                told = self.told(function, lines)
                self.assertEqual(told[0], first)
                self.assertEqual(told[-1], last)
                # Three seconds of silence: told of at least twice, not once a tenth of a second.
                middle = told[1:-1]
                self.assertTrue(2 <= len(middle) <= 4, told)
                self.assertTrue(all(line.startswith(quiet) for line in middle), told)


if __name__ == "__main__":
    unittest.main()
