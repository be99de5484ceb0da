"""The update channel a package may be built with (packaging/apt_channel.cmake): the repository and its key
given together, the repository over https (plain http only on loopback), the key public, and what apt is
handed: the key in binary form and a deb822 source whose Signed-By names where the package puts it."""
import os
import subprocess
import tempfile
import unittest

from peers.paths import SOURCE_DIR

CHANNEL_SCRIPT = os.path.join(SOURCE_DIR, "packaging", "apt_channel.cmake")
KEYRING = "/usr/share/keyrings/quenlark-archive-keyring.gpg"


def gpg(home, *arguments):
    result = subprocess.run(["gpg", "--homedir", home, "--batch", *arguments], capture_output=True, timeout=120)
    if result.returncode != 0:
        raise AssertionError(f"gpg {arguments} failed:\n{result.stderr.decode(errors='replace')}")
    return result.stdout


def deb822(path):
    with open(path, encoding="utf-8") as f:
        return dict(line.split(": ", 1) for line in f.read().splitlines())


class AptChannel(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = cls.enterClassContext(tempfile.TemporaryDirectory(prefix="quenlark-channel-"))
        home = os.path.join(cls.folder, "gnupg")
        os.mkdir(home, 0o700)
        # Making the key starts an agent for this home; it ends with the class.
        cls.addClassCleanup(subprocess.run, ["gpgconf", "--homedir", home, "--kill", "gpg-agent"],
                            capture_output=True, timeout=60)
        gpg(home, "--passphrase", "", "--quick-gen-key", "Quenlark archive <archive@example.test>", "ed25519", "sign",
            "never")
        cls.keys = {}
        for name, arguments in [("armoured.asc", ["--armor", "--export"]), ("binary.gpg", ["--export"]),
                                ("secret.asc", ["--pinentry-mode", "loopback", "--passphrase", "", "--armor",
                                                "--export-secret-keys"])]:
            cls.keys[name] = os.path.join(cls.folder, name)
            with open(cls.keys[name], "wb") as f:
                f.write(gpg(home, *arguments))
        cls.keys["not-a-key.txt"] = os.path.join(cls.folder, "not-a-key.txt")
        with open(cls.keys["not-a-key.txt"], "w") as f:
            f.write("-----BEGIN PGP PUBLIC KEY BLOCK-----\n\nnot really\n")

    def channel(self, repository, key):
        """(status, output folder, error output) of the channel's function on repository and key."""
        output = tempfile.mkdtemp(prefix="channel-", dir=self.folder)
        result = subprocess.run(["cmake", f"-DREPOSITORY={repository}", f"-DKEY={key}", f"-DOUTPUT={output}", "-P",
                                 CHANNEL_SCRIPT], capture_output=True, text=True, timeout=120)
        return result.returncode, output, " ".join(result.stderr.split())

    def test_a_channel_hands_apt_the_binary_key_and_a_signed_source(self):
        binary = self.keys["binary.gpg"]
        cases = [
            ("https, armoured key", "https://packages.example.test/quenlark", "armoured.asc"),
            ("https with a port, binary key", "https://packages.example.test:8443/apt/", "binary.gpg"),
            ("plain http on loopback", "http://127.0.0.1:8080/repository", "armoured.asc"),
            ("plain http elsewhere in 127/8", "http://127.1.2.3/", "binary.gpg"),
            ("plain http on IPv6 loopback", "http://[::1]:8080/r", "binary.gpg"),
        ]
        for name, repository, key in cases:
            with self.subTest(name):
                status, output, errors = self.channel(repository, self.keys[key])
                self.assertEqual(status, 0, errors)
                self.assertEqual(sorted(os.listdir(output)), ["conffiles", "lintian-overrides",
                                                              "quenlark-archive-keyring.gpg", "quenlark.sources"])
                with open(os.path.join(output, "quenlark-archive-keyring.gpg"), "rb") as made, \
                        open(binary, "rb") as exported:
                    self.assertEqual(made.read(), exported.read())
                self.assertEqual(deb822(os.path.join(output, "quenlark.sources")), {
                    "Types": "deb", "URIs": repository, "Suites": "stable", "Components": "main",
                    "Signed-By": KEYRING})
                with open(os.path.join(output, "conffiles")) as f:
                    self.assertEqual(f.read(), "/etc/apt/sources.list.d/quenlark.sources\n")

    def test_no_channel_without_both_settings(self):
        status, output, errors = self.channel("", "")
        self.assertEqual(status, 0, errors)
        self.assertEqual(os.listdir(output), [])

    def test_a_channel_apt_could_be_misled_by_is_refused(self):
        https = "https://packages.example.test/quenlark"
        cases = [
            ("plain http to another host", "http://packages.example.test/quenlark", "armoured.asc", "no https address"),
            ("plain http to a name for loopback", "http://localhost:8080/", "armoured.asc", "no https address"),
            ("plain http to a host that starts like loopback", "http://127.0.0.1.example.test/", "armoured.asc",
             "no https address"),
            ("another scheme", "ftp://packages.example.test/", "armoured.asc", "no https address"),
            ("a space in the address", "https://packages.example.test/a b", "armoured.asc", "no https address"),
            ("a second line in the address", "https://packages.example.test/\nURIs: http://x.test/", "armoured.asc",
             "no https address"),
            ("a repository without a key", https, None, "given together"),
            ("a key without a repository", "", "armoured.asc", "given together"),
            ("a key file that is missing", https, "missing.gpg", "is no file"),
            ("a secret key", https, "secret.asc", "or a secret one"),
            ("a file that holds no key", https, "not-a-key.txt", "holds no public OpenPGP key"),
        ]
        for name, repository, key, reason in cases:
            with self.subTest(name):
                key_path = "" if key is None else self.keys.get(key, os.path.join(self.folder, key))
                status, output, errors = self.channel(repository, key_path)
                self.assertNotEqual(status, 0)
                self.assertIn(reason, errors)
                self.assertNotIn("quenlark.sources", os.listdir(output))


if __name__ == "__main__":
    unittest.main()
