"""The version a build takes from its tree (packaging/version.cmake): every commit a newer version, in dpkg's
order; a given version in place of it; a tree with no history of its own refused; and a build after a commit
or a checkout that configures again and names the new commit. Small git trees of their own, made here."""
import os
import shutil
import subprocess
import tempfile
import unittest

from peers.paths import SOURCE_DIR

VERSION_SCRIPT = os.path.join(SOURCE_DIR, "packaging", "version.cmake")
# The least of a project that takes its version as the real one does, and shows it in a build.
FIXTURE_PROJECT = f"""cmake_minimum_required(VERSION 3.25)
project(quenlark VERSION 2.5.0 LANGUAGES NONE)
set(QUENLARK_VERSION "" CACHE STRING "")
include("{VERSION_SCRIPT}")
quenlark_build_version(version epoch watched ${{CMAKE_SOURCE_DIR}} ${{PROJECT_VERSION}} "${{QUENLARK_VERSION}}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${{watched}})
file(WRITE ${{CMAKE_BINARY_DIR}}/version.txt "${{version}} ${{epoch}}")
add_custom_target(show ALL)
"""
GIT_ENV = {"GIT_AUTHOR_NAME": "A", "GIT_AUTHOR_EMAIL": "a@example.test", "GIT_COMMITTER_NAME": "A",
           "GIT_COMMITTER_EMAIL": "a@example.test", "GIT_CONFIG_NOSYSTEM": "1", "GIT_CONFIG_GLOBAL": os.devnull}


def run(command, cwd=None, env=None, check=True):
    result = subprocess.run(command, cwd=cwd, capture_output=True, text=True, timeout=120,
                            env={**os.environ, **GIT_ENV, **(env or {})})
    if check and result.returncode != 0:
        raise AssertionError(f"{command} failed ({result.returncode}):\n{result.stdout}\n{result.stderr}")
    return result


class TreeVersion(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="quenlark-version-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.tree = os.path.join(self.folder, "tree")
        os.makedirs(self.tree)
        with open(os.path.join(self.tree, "CMakeLists.txt"), "w") as f:
            f.write(FIXTURE_PROJECT)

    def git(self, *arguments, cwd=None, when=None):
        env = {"GIT_AUTHOR_DATE": f"@{when} +0000", "GIT_COMMITTER_DATE": f"@{when} +0000"} if when else None
        return run(["git", *arguments], cwd=cwd or self.tree, env=env).stdout.strip()

    def commit(self, when=None):
        self.git("commit", "-q", "--allow-empty", "-m", "a change", when=when)
        return self.git("rev-parse", "HEAD")

    def version_of(self, tree=None, given=None, env=None):
        """(status, standard output, standard error) of the version script on tree."""
        command = ["cmake", f"-DQUENLARK_SOURCE_DIR={tree or self.tree}"]
        if given is not None:
            command.append(f"-DQUENLARK_VERSION={given}")
        result = run([*command, "-P", VERSION_SCRIPT], env={"QUENLARK_VERSION": "", **(env or {})}, check=False)
        return result.returncode, result.stdout.strip(), result.stderr

    def test_every_commit_builds_a_newer_version(self):
        self.git("init", "-q", "-b", "main")
        self.git("add", "CMakeLists.txt")
        versions = []
        for number in range(1, 12):
            commit = self.commit()
            status, version, errors = self.version_of()
            self.assertEqual(status, 0, errors)
            self.assertEqual(version, f"2.5.0+git{number}.{commit[:7]}")
            versions.append(version)
        # dpkg orders git10 after git9: digit runs compare as numbers.
        for older, newer in zip(versions, versions[1:]):
            with self.subTest(f"{older} < {newer}"):
                run(["dpkg", "--compare-versions", older, "lt", newer])

    def test_a_version_given_or_refused(self):
        self.git("init", "-q", "-b", "main")
        self.git("add", "CMakeLists.txt")
        self.git("commit", "-q", "-m", "first")
        untracked = os.path.join(self.folder, "untracked")
        os.makedirs(untracked)
        shutil.copy(os.path.join(self.tree, "CMakeLists.txt"), untracked)
        inside = os.path.join(self.tree, "inner")
        os.makedirs(inside)
        shutil.copy(os.path.join(self.tree, "CMakeLists.txt"), inside)
        cases = [
            # (case, tree, given, environment's QUENLARK_VERSION, version or the words of the refusal)
            ("given, in a git tree", self.tree, "3.0.1", "", "3.0.1"),
            ("given, with an epoch and a revision", self.tree, "1:3.0.1~rc1-2", "", "1:3.0.1~rc1-2"),
            ("given, without .git", untracked, "3.0.1", "", "3.0.1"),
            ("from the environment, without .git", untracked, None, "4.0", "4.0"),
            ("given wins over the environment", untracked, "3.0.1", "4.0", "3.0.1"),
            ("without .git, none given", untracked, None, "", "no git work tree of its own"),
            ("inside another tree's history", inside, None, "", "no git work tree of its own"),
            ("not a package version: a space", self.tree, "3.0 beta", "", "is no package version"),
            ("not a package version: a letter first", self.tree, "v3.0", "", "is no package version"),
            ("not a package version: an underscore", untracked, "3_0", "", "is no package version"),
        ]
        for name, tree, given, environment, expected in cases:
            with self.subTest(name):
                status, version, errors = self.version_of(tree, given, {"QUENLARK_VERSION": environment})
                if expected[0].isdigit():
                    self.assertEqual((status, version), (0, expected), errors)
                else:
                    self.assertNotEqual(status, 0)
                    self.assertIn(expected, " ".join(errors.split()))

    def test_a_build_after_a_commit_or_a_checkout_names_the_new_commit(self):
        self.git("init", "-q", "-b", "main")
        self.git("add", "CMakeLists.txt")
        self.git("commit", "-q", "-m", "first", when=1790000000)
        build = os.path.join(self.folder, "build")
        run(["cmake", "-S", self.tree, "-B", build], env={"QUENLARK_VERSION": ""})

        def built():
            run(["cmake", "--build", build], env={"QUENLARK_VERSION": ""})
            with open(os.path.join(build, "version.txt")) as f:
                return f.read()

        first = self.git("rev-parse", "HEAD")
        self.assertEqual(built(), f"2.5.0+git1.{first[:7]} 1790000000")
        steps = [
            ("a commit on the branch", lambda: self.commit(when=1790000100), "2.5.0+git2.{} 1790000100"),
            ("a checkout of the first commit, detached", lambda: self.git("checkout", "-q", first) or first,
             "2.5.0+git1.{} 1790000000"),
            ("a commit on the detached HEAD", lambda: self.commit(when=1790000200), "2.5.0+git2.{} 1790000200"),
            ("a new branch's commit", lambda: self.git("checkout", "-q", "-b", "other") or self.commit(when=1790000300),
             "2.5.0+git3.{} 1790000300"),
            ("the refs packed away", lambda: self.git("pack-refs", "--all") or self.commit(when=1790000400),
             "2.5.0+git4.{} 1790000400"),
        ]
        for name, step, expected in steps:
            with self.subTest(name):
                commit = step()
                self.assertEqual(built(), expected.format(commit[:7]))

    def test_a_linked_work_tree_follows_its_own_branch(self):
        self.git("init", "-q", "-b", "main")
        self.git("add", "CMakeLists.txt")
        self.git("commit", "-q", "-m", "first")
        linked = os.path.join(self.folder, "linked")
        self.git("worktree", "add", "-q", "-b", "side", linked)
        build = os.path.join(self.folder, "build")
        run(["cmake", "-S", linked, "-B", build], env={"QUENLARK_VERSION": ""})
        commit = self.commit()
        self.git("commit", "-q", "--allow-empty", "-m", "on the side", cwd=linked)
        side = self.git("rev-parse", "HEAD", cwd=linked)
        self.assertNotEqual(commit, side)
        run(["cmake", "--build", build], env={"QUENLARK_VERSION": ""})
        with open(os.path.join(build, "version.txt")) as f:
            self.assertEqual(f.read().split()[0], f"2.5.0+git2.{side[:7]}")


if __name__ == "__main__":
    unittest.main()
