"""Where the built programs are: a build folder's bundle, the test programs beside it, the sources."""
import os

SOURCE_DIR = os.path.realpath(os.environ.get("QUENLARK_SOURCE_DIR",
                                             os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")))
DEVSERVICE = os.path.join(SOURCE_DIR, "devservice", "server.py")
# Debian's own interpreter: pyatspi is installed for it only.
SYSTEM_PYTHON = "/usr/bin/python3"


class Build:
    """The programs of one build folder (the tests' build, the demo's, a benchmark's)."""

    def __init__(self, folder):
        self.folder = os.path.realpath(folder)
        self.bundle = os.path.join(self.folder, "bundle", "lib", "quenlark")
        self.launcher = os.path.join(self.bundle, "quenlark")
        self.adapter = os.path.join(self.bundle, "sdl-freerdp")
        self.notice_program = os.path.join(self.bundle, "quenlark-notice")
        self.test_programs = os.path.join(self.folder, "test-programs")
        self.recording_client = os.path.join(self.test_programs, "recording_client")
        self.bench_programs = os.path.join(self.folder, "bench")

    @property
    def version(self):
        """The version the build's programs and package name."""
        with open(os.path.join(self.folder, "quenlark-version.txt"), encoding="utf-8") as f:
            return f.read().strip()


# The build CTest runs the tests against.
BUILD = Build(os.environ.get("QUENLARK_BUILD_DIR", os.path.join(SOURCE_DIR, "build")))
