"""The macOS bundle's Info.plist (packaging/macos) as the build writes it: the same service addresses as
Info.json, from the same configure and the same cache variables, whatever characters they hold; and the
same link scheme and file type as the Linux desktop entry."""
import json
import os
import plistlib
import re
import shutil
import subprocess
import tempfile
import unittest

from peers.paths import BUILD, SOURCE_DIR

PLIST_PATH = os.path.join("packaging", "macos", "Info.plist")
SERVICE_KEYS = ("QuenlarkAPI", "QuenlarkWeb")


def read_dictionaries(build_folder, bundle_folder):
    with open(os.path.join(build_folder, PLIST_PATH), "rb") as f:
        plist = plistlib.load(f)
    with open(os.path.join(bundle_folder, "Info.json"), "rb") as f:
        info = json.load(f)
    return plist, info


def service_part(plist):
    return {key: value for key, value in plist.items() if key.startswith("Quenlark")}


class InfoPlistTest(unittest.TestCase):
    def test_the_build_names_the_same_service_in_both(self):
        plist, info = read_dictionaries(BUILD.folder, BUILD.bundle)
        self.assertEqual(sorted(info), sorted(SERVICE_KEYS), "the tests' build names both addresses")
        self.assertEqual(service_part(plist), info)

    def test_every_value_reaches_both_dictionaries_as_given(self):
        cases = [
            ("two https addresses", "https://api.example.test", "https://www.example.test/"),
            ("no website: the key is left out of both", "https://api.example.test", ""),
            ("nothing configured", "", ""),
            ("XML's own characters", "https://api.example.test/a?b=1&c=<2>&amp;", "https://www.example.test/>&<"),
            ("JSON's own characters and a list separator", 'https://api.example.test/"q"\\x', "https://w.test/a;b"),
            ("what CMake would expand", "https://api.example.test/@PROJECT_VERSION@", "https://w.test/${HOME}/@"),
            ("not ASCII", "https://接口.example.test/路径", "https://网站.example.test/我的电脑"),
        ]
        for name, api, web in cases:
            with self.subTest(name):
                build = tempfile.mkdtemp(prefix="quenlark-plist-")
                self.addCleanup(shutil.rmtree, build, True)
                configured = subprocess.run(
                    ["cmake", "-S", SOURCE_DIR, "-B", build, "-DQUENLARK_BUILD_TESTS=OFF",
                     f"-DQUENLARK_API={api}", f"-DQUENLARK_WEB={web}",
                     "-DQUENLARK_BUNDLE_IDENTIFIER=test.example.quenlark&<>"],
                    capture_output=True, text=True, timeout=120)
                self.assertEqual(configured.returncode, 0, configured.stderr)
                plist, info = read_dictionaries(build, os.path.join(build, "bundle", "lib", "quenlark"))
                expected = {key: value for key, value in zip(SERVICE_KEYS, (api, web)) if value}
                self.assertEqual(service_part(plist), expected)
                self.assertEqual(info, expected)
                self.assertEqual(plist["CFBundleIdentifier"], "test.example.quenlark&<>")
                self.assertEqual(plist["CFBundleURLTypes"][0]["CFBundleURLName"], "test.example.quenlark&<>")

    def test_the_bundle_opens_what_the_desktop_entry_opens(self):
        plist, _ = read_dictionaries(BUILD.folder, BUILD.bundle)
        with open(os.path.join(SOURCE_DIR, "packaging", "quenlark.desktop.in"), encoding="utf-8") as f:
            mime_types = re.search(r"^MimeType=(.*)$", f.read(), re.M).group(1).rstrip(";").split(";")
        schemes = [scheme for url_type in plist["CFBundleURLTypes"] for scheme in url_type["CFBundleURLSchemes"]]
        self.assertEqual(schemes, [t.removeprefix("x-scheme-handler/") for t in mime_types
                                   if t.startswith("x-scheme-handler/")])

        # A document type names content types; the bundle's own declaration ties its one to .rdp files
        # and to the MIME type the Linux package gives them.
        content_types = [t for document in plist["CFBundleDocumentTypes"] for t in document["LSItemContentTypes"]]
        declared = {d["UTTypeIdentifier"]: d["UTTypeTagSpecification"] for d in plist["UTImportedTypeDeclarations"]}
        self.assertEqual(len(content_types), 1)
        tags = declared[content_types[0]]
        self.assertEqual(tags["public.filename-extension"], ["rdp"])
        self.assertEqual(tags["public.mime-type"], [t for t in mime_types if not t.startswith("x-scheme-handler/")])
        self.assertEqual([d["CFBundleTypeRole"] for d in plist["CFBundleDocumentTypes"]], ["Viewer"])

    def test_the_bundle_starts_the_launcher_on_macos_12_or_later(self):
        plist, _ = read_dictionaries(BUILD.folder, BUILD.bundle)
        # The version the package and the trace lines name, so support knows the build on every system.
        self.assertEqual(plist["CFBundleShortVersionString"], BUILD.version)
        self.assertEqual(plist["CFBundleVersion"], BUILD.version)
        self.assertEqual(plist["CFBundlePackageType"], "APPL")
        self.assertEqual(plist["CFBundleExecutable"], os.path.basename(BUILD.launcher))
        self.assertEqual(plist["LSMinimumSystemVersion"], "12.0")
        self.assertEqual(plist["LSArchitecturePriority"], ["arm64"])


if __name__ == "__main__":
    unittest.main()
