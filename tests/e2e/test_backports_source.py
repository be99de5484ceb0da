"""What scripts/lib/packages.sh derives from a machine: the backports entry from its own APT sources, against
sample source folders in each of APT's forms, and the package list of its release from /etc/os-release."""
import os
import re
import shutil
import subprocess
import tempfile
import textwrap
import unittest

from peers.paths import SOURCE_DIR

PACKAGES = os.path.join(SOURCE_DIR, "scripts", "lib", "packages.sh")
KEYRING = "/usr/share/keyrings/debian-archive-keyring.gpg"

ARCHIVE_822 = """\
Types: deb
# a comment inside the paragraph
URIs: http://mirror.example.test/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://mirror.example.test/debian-security
Suites: bookworm-security
Components: main
"""


def entry(uri, signed=KEYRING):
    text = f"Types: deb\nURIs: {uri}\nSuites: bookworm-backports\nComponents: main\n"
    return text + (f"Signed-By: {signed}\n" if signed else "")


class BackportsEntryTest(unittest.TestCase):
    def derive(self, files, codename="bookworm"):
        folder = tempfile.mkdtemp(prefix="quenlark-apt-")
        self.addCleanup(shutil.rmtree, folder, True)
        os.makedirs(os.path.join(folder, "sources.list.d"))
        for name, text in files.items():
            with open(os.path.join(folder, name), "w") as f:
                f.write(textwrap.dedent(text))
        return subprocess.run(["bash", "-c", f'source "$0"; quenlark_backports_entry "$1" {codename}', PACKAGES,
                               folder], capture_output=True, text=True, timeout=30)

    def test_the_entry_comes_from_the_archive_that_serves_the_release(self):
        have_keyring = os.path.exists(KEYRING)
        cases = [
            ("deb822, as Debian 12 installs it", {"sources.list.d/debian.sources": ARCHIVE_822},
             entry("http://mirror.example.test/debian")),
            ("one a line", {"sources.list": """\
                # deb cdrom:[Debian GNU/Linux 12]/ bookworm main
                deb-src http://source.example.test/debian bookworm main
                deb http://security.example.test/debian-security bookworm-security main
                deb http://lines.example.test/debian bookworm main contrib
                """}, entry("http://lines.example.test/debian", KEYRING if have_keyring else None)),
            ("options in brackets", {"sources.list.d/local.list":
                                     "deb [arch=amd64 signed-by=/etc/apt/keyrings/local.gpg] "
                                     "https://local.example.test/debian bookworm main\n"},
             entry("https://local.example.test/debian", "/etc/apt/keyrings/local.gpg")),
            ("a disabled paragraph and a source-only one are passed over", {"sources.list.d/debian.sources": """\
                Types: deb
                URIs: http://disabled.example.test/debian
                Suites: bookworm
                Enabled: no

                Types: deb-src
                URIs: http://source.example.test/debian
                Suites: bookworm

                Types: deb deb-src
                URIs: http://used.example.test/debian
                Suites: bookworm
                Components: main
                Signed-By:
                 -----BEGIN PGP PUBLIC KEY BLOCK-----
                 .
                 -----END PGP PUBLIC KEY BLOCK-----
                """}, entry("http://used.example.test/debian", KEYRING if have_keyring else None)),
            # Already enabled, by hand or by an earlier run: nothing to add.
            ("backports already enabled", {"sources.list.d/debian.sources": ARCHIVE_822,
                                           "sources.list.d/quenlark-backports.sources":
                                           entry("http://bpo.example.test/debian")}, ""),
            ("backports enabled one a line", {"sources.list.d/debian.sources": ARCHIVE_822,
                                              "sources.list": "deb http://other.example.test/debian "
                                                              "bookworm-backports main\n"}, ""),
        ]
        for name, files, expected in cases:
            with self.subTest(name):
                result = self.derive(files)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout, expected)

    def test_without_a_source_for_the_release_nothing_is_derived(self):
        cases = [("no sources at all", {}),
                 ("only another release", {"sources.list": "deb http://old.example.test/debian bullseye main\n"}),
                 ("only security", {"sources.list": "deb http://s.example.test/debian-security bookworm-security main\n"})]
        for name, files in cases:
            with self.subTest(name):
                result = self.derive(files)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout, "")
                self.assertIn("cannot enable bookworm-backports", result.stderr)


BOOKWORM = """PRETTY_NAME="Debian GNU/Linux 12 (bookworm)"
NAME="Debian GNU/Linux"
VERSION_ID="12"
VERSION_CODENAME=bookworm
ID=debian
"""
TRIXIE = BOOKWORM.replace("12 (bookworm)", "13 (trixie)").replace('"12"', '"13"').replace("=bookworm", "=trixie")
FREERDP_3 = {"freerdp3-x11", "freerdp3-sdl", "freerdp3-wayland", "freerdp3-shadow-x11", "winpr3-utils"}
FREERDP_2 = {"freerdp2-x11", "freerdp2-shadow-x11", "winpr-utils"}


class ReleasePackagesTest(unittest.TestCase):
    def packages(self, os_release):
        """(QUENLARK_PACKAGES, QUENLARK_CLANG_VERSION, standard error) of packages.sh sourced on a machine whose
        /etc/os-release is os_release."""
        with tempfile.NamedTemporaryFile("w", prefix="quenlark-os-release-") as file:
            file.write(os_release)
            file.flush()
            result = subprocess.run(
                ["bash", "-c", 'source "$0"; printf "%s\\n" "$QUENLARK_CLANG_VERSION" "${QUENLARK_PACKAGES[@]}"',
                 PACKAGES], env={**os.environ, "QUENLARK_OS_RELEASE": file.name},
                capture_output=True, text=True, timeout=30)
        self.assertEqual(result.returncode, 0, result.stderr)
        clang, *packages = result.stdout.splitlines()
        self.assertEqual(len(packages), len(set(packages)), packages)
        return set(packages), clang, result.stderr

    def test_each_release_gets_its_own_names(self):
        # Debian 12 takes FreeRDP 3 from backports (quenlark_install_freerdp3), so its list names only 2.11.
        cases = [("Debian 12", BOOKWORM, "14", FREERDP_2 | {"mmdebstrap"}, FREERDP_3),
                 ("Debian 13", TRIXIE, "19", FREERDP_3, FREERDP_2 | {"mmdebstrap"}),
                 ("a later release", TRIXIE.replace("=trixie", "=forky"), "19", FREERDP_3, FREERDP_2)]
        for name, os_release, clang, present, absent in cases:
            with self.subTest(name):
                packages, clang_version, errors = self.packages(os_release)
                self.assertEqual(clang_version, clang)
                self.assertLessEqual(present | {f"clang-{clang}", f"libclang-rt-{clang}-dev", "qt6-base-dev"}, packages)
                self.assertEqual(packages & absent, set())
                # One clang, the one whose runtimes the release ships with it.
                clangs = {package for package in packages if re.fullmatch(r"(lib)?clang(-rt)?-\d+(-dev)?", package)}
                self.assertEqual(clangs, {f"clang-{clang}", f"libclang-rt-{clang}-dev"})
                self.assertEqual("forky" in errors, name == "a later release", errors)


class WithoutRootTest(unittest.TestCase):
    def test_a_user_without_root_or_sudo_is_told_before_anything_is_done(self):
        # The scripts and a PATH of every program but sudo, readable by the user the case runs as: nobody, when the
        # test runs as root.
        folder = tempfile.mkdtemp(prefix="quenlark-no-sudo-")
        self.addCleanup(shutil.rmtree, folder, True)
        os.chmod(folder, 0o755)
        for name in ("packages.sh", "progress.sh"):
            shutil.copy(os.path.join(os.path.dirname(PACKAGES), name), folder)
        programs = os.path.join(folder, "bin")
        os.mkdir(programs)
        for directory in ("/usr/bin", "/usr/sbin"):
            for name in os.listdir(directory):
                if name != "sudo" and not os.path.lexists(os.path.join(programs, name)):
                    os.symlink(os.path.join(directory, name), os.path.join(programs, name))
        as_user = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"] if os.geteuid() == 0 else []
        absent = "quenlark-no-such-package"
        for installer in ("quenlark_install_packages", "quenlark_install_freerdp3"):
            with self.subTest(installer):
                script = (f'source "$0"; QUENLARK_PACKAGES=(); QUENLARK_FREERDP3_PACKAGES=({absent}); '
                          f'{installer} {absent}')
                result = subprocess.run([*as_user, "/bin/bash", "-c", script, os.path.join(folder, "packages.sh")],
                                        env={"PATH": programs, "LANG": "C.UTF-8"}, cwd=folder,
                                        capture_output=True, text=True, timeout=30)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(result.stdout, "")
                self.assertEqual(result.stderr, f"Missing packages ({absent}), and installing them needs root or sudo,"
                                 " which this machine lacks\n")


if __name__ == "__main__":
    unittest.main()
