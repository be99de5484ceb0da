"""The .deb built from the build tree (its control fields, files and documents), the layout of `cmake --install`,
and, as root with dpkg, the installed package as the desktop's handler of quenlark: links until it is removed.
QUENLARK_TEST_PACKAGE names a .deb built elsewhere to install in place of one built here: the package built
on Debian 12, installed in the Debian 13 root of scripts/test-in-debian13."""
import configparser
import gzip
import json
import os
import re
import shutil
import stat
import subprocess
import tempfile
import unittest

from peers.desktop import Desktop
from peers.devservice import DevService
from peers.paths import BUILD, SOURCE_DIR
from peers.processes import wait_until

BUILD_DIR = BUILD.folder

# The package installs under /usr; an install by hand keeps a folder of its own by default.
PREFIX = "/usr"
HAND_PREFIX = "/opt/quenlark"
BUNDLE = f"{PREFIX}/lib/quenlark"
LINK = f"{PREFIX}/bin/quenlark"
DESKTOP_ENTRY = "/usr/share/applications/quenlark.desktop"
MIME_PACKAGE = "/usr/share/mime/packages/quenlark.xml"
METAINFO = "/usr/share/metainfo/com.quenlark.launcher.metainfo.xml"
DOCUMENTS = "/usr/share/doc/quenlark"
MANUAL = "/usr/share/man/man1/quenlark.1.gz"
# The icon in the hicolor theme: installed path -> the drawing or rendering it must be.
SOURCE_ICONS = os.path.join(SOURCE_DIR, "packaging", "icons")
ICON_FILES = {
    "/usr/share/icons/hicolor/scalable/apps/quenlark.svg": os.path.join(SOURCE_ICONS, "quenlark.svg"),
    **{f"/usr/share/icons/hicolor/{size}x{size}/apps/quenlark.png":
       os.path.join(SOURCE_ICONS, "hicolor", f"{size}x{size}", "apps", "quenlark.png")
       for size in (16, 22, 24, 32, 48, 64, 128, 256)},
}
# A .deb to install in place of one built from the build tree.
FOREIGN_PACKAGE = os.environ.get("QUENLARK_TEST_PACKAGE") or None
REQUIRED_DEPENDS = [["libqt6core6"], ["libqt6gui6"], ["libqt6widgets6"], ["libqt6network6"], ["qt6-qpa-plugins"],
                    ["qt6-wayland"], ["freerdp3-x11", "freerdp2-x11", "freerdp3-sdl"], ["libdecor-0-plugin-1-cairo"],
                    # A minimal system has no font that draws Chinese.
                    ["fonts-noto-cjk", "fonts-wqy-microhei", "fonts-wqy-zenhei"]]


def run(command, **kwargs):
    kwargs.setdefault("timeout", 300)
    result = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        raise AssertionError(f"{command} failed ({result.returncode}):\n{result.stdout}\n{result.stderr}")
    return result.stdout


def executable_of(pid):
    try:
        return os.readlink(f"/proc/{pid}/exe")
    except OSError:
        return None


def openssl_modules_dir():
    return run(["pkg-config", "--variable=modulesdir", "libcrypto"]).strip()


def depends_groups(field):
    """A Depends field as a list of alternative groups, each a list of package names."""
    return [[re.sub(r"\s*\(.*\)|:\w+$", "", alternative).strip() for alternative in group.split("|")]
            for group in field.split(",") if group.strip()]


def names_of(package):
    """The package's name and the names it provides: Debian 13's libqt6core6t64 provides libqt6core6."""
    result = subprocess.run(["dpkg-query", "-W", "-f=${Provides}", package], capture_output=True, text=True)
    provided = depends_groups(result.stdout) if result.returncode == 0 else []
    return {package} | {name for group in provided for name in group}


def read_desktop_entry(path):
    entry = configparser.ConfigParser(interpolation=None, strict=True)
    entry.optionxform = str
    with open(path, encoding="utf-8") as file:
        entry.read_file(file)
    return entry["Desktop Entry"]


def build_package(folder):
    """The path of the .deb that cpack builds from the build tree into folder."""
    run(["cpack", "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake"), "-B", folder], cwd=BUILD_DIR, timeout=600)
    packages = [name for name in os.listdir(folder) if name.endswith(".deb")]
    assert len(packages) == 1, packages
    return os.path.join(folder, packages[0])


def install_tree(prefix, destdir):
    """Runs `cmake --install` of the build tree for prefix under destdir; its output."""
    return run(["cmake", "--install", BUILD_DIR, "--prefix", prefix], env={**os.environ, "DESTDIR": destdir})


class PackageContents(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = cls.enterClassContext(tempfile.TemporaryDirectory(prefix="quenlark-package-"))
        cls.deb = build_package(cls.folder)
        cls.tree = os.path.join(cls.folder, "tree")
        cls.control = os.path.join(cls.folder, "control")
        run(["dpkg-deb", "-x", cls.deb, cls.tree])
        run(["dpkg-deb", "-e", cls.deb, cls.control])
        cls.fields = {}
        for line in run(["dpkg-deb", "-f", cls.deb]).splitlines():
            if not line.startswith(" ") and ":" in line:
                key, value = line.split(":", 1)
                cls.fields[key] = value.strip()

    def test_control_fields(self):
        self.assertEqual(self.fields["Package"], "quenlark")
        self.assertEqual(self.fields["Architecture"], run(["dpkg", "--print-architecture"]).strip())
        self.assertEqual(self.fields["Version"], BUILD.version)
        self.assertIn(f"_{self.fields['Version']}_", os.path.basename(self.deb))
        self.assertRegex(self.fields["Maintainer"], r"^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$")
        self.assertNotRegex(self.fields["Maintainer"], r"\.invalid>$")
        self.assertRegex(self.fields["Homepage"], r"^https://")
        groups = depends_groups(self.fields["Depends"])
        for required in REQUIRED_DEPENDS:
            self.assertIn(required, groups)
        # The ossl-modules link points into libssl3's folder.
        self.assertIn(["libssl3"], groups)

    def test_depends_cover_every_library_the_programs_link(self):
        if shutil.which("dpkg-shlibdeps") is None:
            self.skipTest("dpkg-shlibdeps (dpkg-dev) is not installed")
        programs = [os.path.join(self.tree, BUNDLE.lstrip("/"), name) for name in ("quenlark", "quenlark-notice", "sdl-freerdp")]
        programs = [path for path in programs if os.path.exists(path)]
        with tempfile.TemporaryDirectory() as work:
            os.makedirs(os.path.join(work, "debian"))
            with open(os.path.join(work, "debian", "control"), "w") as control:
                control.write("Source: quenlark\n\nPackage: quenlark\nArchitecture: any\n")
            output = run(["dpkg-shlibdeps", "-O", *programs], cwd=work)
        found = depends_groups(output.split("=", 1)[1])
        declared = {name for group in depends_groups(self.fields["Depends"]) for name in group}
        for group in found:
            names = {name for package in group for name in names_of(package)}
            self.assertTrue(names & declared, f"{group} missing from Depends: {self.fields['Depends']}")

    def test_files_are_the_bundle_the_desktop_entry_and_the_mime_package(self):
        entries = {}
        for line in run(["dpkg-deb", "-c", self.deb]).splitlines():
            mode, owner, _size, _date, _time, path, *link = line.split(None, 6) + [""]
            self.assertEqual(owner, "root/root", path)
            if not mode.startswith("d"):
                entries[path] = (mode, link[0].replace("-> ", "") if mode.startswith("l") else "")
        self.assertEqual(entries, {
            f".{BUNDLE}/quenlark": ("-rwxr-xr-x", ""),
            f".{BUNDLE}/quenlark-notice": ("-rwxr-xr-x", ""),
            f".{BUNDLE}/sdl-freerdp": ("-rwxr-xr-x", ""),
            f".{BUNDLE}/Info.json": ("-rw-r--r--", ""),
            # Relative within /usr, as Debian's policy asks.
            f".{BUNDLE}/Frameworks/ossl-modules": ("lrwxrwxrwx", os.path.relpath(openssl_modules_dir(),
                                                                                 f"{BUNDLE}/Frameworks")),
            f".{LINK}": ("lrwxrwxrwx", "../lib/quenlark/quenlark"),
            f".{DESKTOP_ENTRY}": ("-rw-r--r--", ""),
            f".{MIME_PACKAGE}": ("-rw-r--r--", ""),
            f".{METAINFO}": ("-rw-r--r--", ""),
            f".{DOCUMENTS}/copyright": ("-rw-r--r--", ""),
            f".{DOCUMENTS}/changelog.gz": ("-rw-r--r--", ""),
            f".{MANUAL}": ("-rw-r--r--", ""),
            **{f".{path}": ("-rw-r--r--", "") for path in ICON_FILES},
        })
        self.assertTrue(os.path.exists(os.path.join(openssl_modules_dir(), "legacy.so")))
        with open(os.path.join(BUILD.bundle, "Info.json"), "rb") as built, \
                open(os.path.join(self.tree, BUNDLE.lstrip("/"), "Info.json"), "rb") as packaged:
            self.assertEqual(packaged.read(), built.read())

    def test_desktop_entry_opens_links_and_rdp_files_with_the_installed_launcher(self):
        path = os.path.join(self.tree, DESKTOP_ENTRY.lstrip("/"))
        entry = read_desktop_entry(path)
        self.assertEqual(entry["Type"], "Application")
        self.assertEqual(entry["Name"], "远程电脑")
        self.assertEqual(entry["Exec"], f"{BUNDLE}/quenlark %u")
        self.assertEqual(entry["MimeType"], "x-scheme-handler/quenlark;application/x-rdp;")
        self.assertEqual(entry["Icon"], "quenlark")
        # Menus and software centres find it by what people type, in Chinese and in English.
        keywords = entry["Keywords"].rstrip(";").split(";")
        self.assertIn("远程桌面", keywords)
        self.assertIn("RDP", keywords)
        for installed, source in ICON_FILES.items():
            with self.subTest(installed), open(os.path.join(self.tree, installed.lstrip("/")), "rb") as icon, \
                    open(source, "rb") as drawn:
                self.assertEqual(icon.read(), drawn.read())
        if shutil.which("desktop-file-validate"):
            self.assertEqual(run(["desktop-file-validate", path]), "")
        with open(os.path.join(self.tree, MIME_PACKAGE.lstrip("/")), encoding="utf-8") as file:
            mime = file.read()
        self.assertIn('<mime-type type="application/x-rdp">', mime)
        self.assertIn('<glob pattern="*.rdp"/>', mime)

    def test_documents_name_this_build(self):
        changelog = os.path.join(self.tree, DOCUMENTS.lstrip("/"), "changelog.gz")
        # Compressed as Debian's tools do: no file name and no time in the header, so builds compare equal.
        for path in (changelog, os.path.join(self.tree, MANUAL.lstrip("/"))):
            with self.subTest(path), open(path, "rb") as file:
                header = file.read(10)
                self.assertEqual(header[:2], b"\x1f\x8b")
                self.assertEqual(header[3] & 0x08, 0, "a file name in the gzip header")
                self.assertEqual(header[4:8], b"\0\0\0\0", "a time in the gzip header")
        parsed = run(["dpkg-parsechangelog", "-l", changelog, "-S", "Version"]).strip()
        self.assertEqual(parsed, self.fields["Version"])
        self.assertEqual(run(["dpkg-parsechangelog", "-l", changelog, "-S", "Maintainer"]).strip(),
                         self.fields["Maintainer"])
        self.assertEqual(run(["dpkg-parsechangelog", "-l", changelog, "-S", "Source"]).strip(), "quenlark")

        # The machine-readable form: a header paragraph naming the format, then Files paragraphs, each with
        # its copyright and licence.
        with open(os.path.join(self.tree, DOCUMENTS.lstrip("/"), "copyright"), encoding="utf-8") as file:
            paragraphs = [paragraph for paragraph in file.read().split("\n\n") if paragraph.strip()]
        fields = [dict(re.findall(r"^([A-Za-z-]+):[ ]?(.*)$", paragraph, re.M)) for paragraph in paragraphs]
        self.assertEqual(fields[0]["Format"], "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        self.assertEqual(fields[1]["Files"], "*")
        for paragraph in fields[1:]:
            self.assertTrue(paragraph.get("Copyright") and paragraph.get("License"), paragraph)

    def test_metainfo_lists_the_launcher_by_its_desktop_entry(self):
        path = os.path.join(self.tree, METAINFO.lstrip("/"))
        # --no-net: the validator would otherwise look up the homepage.
        run(["appstreamcli", "validate", "--no-net", "--pedantic", path])
        with open(path, encoding="utf-8") as file:
            text = file.read()
        self.assertIn('<launchable type="desktop-id">quenlark.desktop</launchable>', text)
        self.assertIn(f'<release version="{self.fields["Version"]}"', text)
        self.assertIn(f'<url type="homepage">{self.fields["Homepage"]}</url>', text)
        self.assertIn("<mediatype>x-scheme-handler/quenlark</mediatype>", text)

    def test_maintainer_scripts_refresh_the_desktop_caches(self):
        for name in ("postinst", "postrm"):
            with self.subTest(name):
                path = os.path.join(self.control, name)
                self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o755)
                run(["sh", "-n", path])
                with open(path) as script:
                    self.assertIn("update-desktop-database -q /usr/share/applications", script.read())


class InstallLayout(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="quenlark-install-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def test_install_under_destdir_lays_out_the_bundle_and_refreshes_nothing(self):
        stage = os.path.join(self.folder, "stage")
        install_tree(HAND_PREFIX, stage)
        root = os.path.join(stage, HAND_PREFIX.lstrip("/"))
        self.assertTrue(os.access(os.path.join(root, "lib/quenlark/quenlark"), os.X_OK))
        self.assertTrue(os.access(os.path.join(root, "lib/quenlark/quenlark-notice"), os.X_OK))
        self.assertTrue(os.access(os.path.join(root, "lib/quenlark/sdl-freerdp"), os.X_OK))
        self.assertEqual(os.readlink(os.path.join(root, "bin/quenlark")), "../lib/quenlark/quenlark")
        self.assertEqual(os.readlink(os.path.join(root, "lib/quenlark/Frameworks/ossl-modules")),
                         openssl_modules_dir())
        applications = os.path.join(stage, "usr/share/applications")
        self.assertEqual(os.listdir(applications), ["quenlark.desktop"], "no cache is written under DESTDIR")
        self.assertTrue(os.path.isfile(os.path.join(stage, METAINFO.lstrip("/"))))
        self.assertFalse(os.path.exists(os.path.join(stage, "usr/share/mime/mime.cache")))
        for path in ICON_FILES:
            self.assertTrue(os.path.isfile(os.path.join(stage, path.lstrip("/"))), path)
        self.assertFalse(os.path.exists(os.path.join(stage, "usr/share/icons/hicolor/icon-theme.cache")))

    def test_exec_names_the_prefix_installed_to(self):
        cases = [
            ("/opt/quenlark", "/opt/quenlark/lib/quenlark/quenlark %u"),
            ("/srv/远程 电脑", '"/srv/远程 电脑/lib/quenlark/quenlark" %u'),
            ("/srv/100%", "/srv/100%%/lib/quenlark/quenlark %u"),
            ("/srv/a$b", '"/srv/a\\\\$b/lib/quenlark/quenlark" %u'),
            ('/srv/say"hi"', '"/srv/say\\\\"hi\\\\"/lib/quenlark/quenlark" %u'),
        ]
        for number, (prefix, exec_line) in enumerate(cases):
            with self.subTest(prefix):
                stage = os.path.join(self.folder, str(number))
                install_tree(prefix, stage)
                entry = os.path.join(stage, "usr/share/applications/quenlark.desktop")
                with open(entry, encoding="utf-8") as file:
                    self.assertIn(f"\nExec={exec_line}\n", file.read())
                if shutil.which("desktop-file-validate"):
                    self.assertEqual(run(["desktop-file-validate", entry]), "")
                self.assertTrue(os.path.exists(os.path.join(stage, prefix.lstrip("/"), "lib/quenlark/quenlark")))

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("unshare") and shutil.which("update-desktop-database")
                         and shutil.which("xdg-mime"), "needs root, unshare, desktop-file-utils and xdg-utils")
    def test_install_for_real_registers_the_handler(self):
        # In a mount namespace of its own, with a fresh /usr/local/share, so this machine keeps its own.
        prefix, home, out = (os.path.join(self.folder, name) for name in ("prefix", "home", "out"))
        os.makedirs(home)
        os.makedirs(out)
        script = os.path.join(self.folder, "install.sh")
        with open(script, "w") as file:
            file.write(f"""set -e
mount -t tmpfs quenlark-test /usr/local/share
cmake --install '{BUILD_DIR}' --prefix '{prefix}' > '{out}/install.log' 2>&1
cp -r /usr/local/share/applications '{out}/applications'
ls /usr/local/share/mime > '{out}/mime'
xdg-mime query default x-scheme-handler/quenlark > '{out}/default'
""")
        env = {"PATH": os.environ["PATH"], "HOME": home, "XDG_DATA_DIRS": "/usr/local/share:/usr/share"}
        run(["unshare", "--mount", "--propagation", "private", "sh", script], env=env)
        self.assertFalse(os.path.exists("/usr/local/share/applications/quenlark.desktop"))
        entry = read_desktop_entry(os.path.join(out, "applications", "quenlark.desktop"))
        self.assertEqual(entry["Exec"], f"{prefix}/lib/quenlark/quenlark %u")
        with open(os.path.join(out, "applications", "mimeinfo.cache")) as cache:
            listed = cache.read().splitlines()
        self.assertIn("x-scheme-handler/quenlark=quenlark.desktop;", listed)
        self.assertIn("application/x-rdp=quenlark.desktop;", listed)
        with open(os.path.join(out, "mime")) as mime:
            self.assertIn("mime.cache", mime.read().split(), "the MIME database was rebuilt")
        with open(os.path.join(home, ".config", "mimeapps.list")) as defaults:
            self.assertIn("x-scheme-handler/quenlark=quenlark.desktop", defaults.read())
        with open(os.path.join(out, "default")) as default:
            self.assertEqual(default.read().strip(), "quenlark.desktop")
        self.assertTrue(os.access(os.path.join(prefix, "lib/quenlark/quenlark"), os.X_OK))


def dpkg_status(package):
    result = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package], capture_output=True, text=True)
    return result.stdout if result.returncode == 0 else ""


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("dpkg") and shutil.which("xdg-open"),
                     "installing the package needs root, dpkg and xdg-utils")
class InstalledPackage(unittest.TestCase):
    """dpkg -i, a quenlark: link opened with xdg-open reaching the installed launcher, then dpkg -r."""

    def setUp(self):
        if dpkg_status("quenlark") or any(os.path.lexists(path) for path in (BUNDLE, LINK, DESKTOP_ENTRY)):
            self.skipTest(f"quenlark is already on this machine ({BUNDLE}); not touching it")
        self.folder = tempfile.mkdtemp(prefix="quenlark-dpkg-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.deb = FOREIGN_PACKAGE or build_package(os.path.join(self.folder, "package"))
        # Registered last, so it runs first: the machine is left clean whatever fails below.
        self.addCleanup(self.remove_everything)
        self.home = os.path.join(self.folder, "home")
        os.makedirs(self.home)

    def remove_everything(self):
        for extra in (f"{BUNDLE}/sdl-freerdp.config",):
            if os.path.lexists(extra):
                os.remove(extra)
        if dpkg_status("quenlark"):
            subprocess.run(["dpkg", "--purge", "quenlark"], capture_output=True, timeout=300)
        shutil.rmtree(BUNDLE, ignore_errors=True)

    def query(self, *arguments, env=None):
        """xdg-mime's answer with a fresh home, so only the system's registration counts."""
        env = env or {"PATH": os.environ["PATH"], "HOME": self.home, "XDG_DATA_DIRS": "/usr/share",
                      "LC_ALL": "C.UTF-8"}
        return run(["xdg-mime", "query", *arguments], env=env).strip()

    def test_installed_package_handles_links_until_removed(self):
        rdp_type_before = self.rdp_type_registered()
        run(["dpkg", "-i", self.deb])
        self.assertEqual(dpkg_status("quenlark"), "install ok installed")
        self.assertEqual(self.query("default", "x-scheme-handler/quenlark"), "quenlark.desktop")
        self.assertIn("x-scheme-handler/quenlark=quenlark.desktop;", self.desktop_cache())
        self.assertTrue(self.rdp_type_registered())
        cache = self.icon_cache()
        if cache is not None:
            self.assertIn(b"quenlark", cache, "the hicolor theme's cache was refreshed")

        with self.subTest("a quenlark: link"):
            self.open_link_with_xdg_open()
        with self.subTest("an RDP file"):
            self.open_rdp_file_with_xdg_open()

        os.remove(f"{BUNDLE}/sdl-freerdp.config")
        run(["dpkg", "-r", "quenlark"])
        # Only the maintainer scripts stay behind until a purge, as with every package that has a postrm.
        self.assertIn(dpkg_status("quenlark"), ("", "deinstall ok config-files"))
        self.assertEqual(self.query("default", "x-scheme-handler/quenlark"), "")
        self.assertNotIn("quenlark.desktop", "\n".join(self.desktop_cache()))
        for path in (BUNDLE, LINK, DESKTOP_ENTRY, MIME_PACKAGE, METAINFO, DOCUMENTS, MANUAL, *ICON_FILES):
            self.assertFalse(os.path.lexists(path), path)
        self.assertEqual(self.rdp_type_registered(), rdp_type_before)
        run(["dpkg", "--purge", "quenlark"])
        self.assertEqual(dpkg_status("quenlark"), "")

    @staticmethod
    def icon_cache():
        # Debian's hicolor-icon-theme refreshes it through a dpkg trigger on /usr/share/icons/hicolor.
        path = "/usr/share/icons/hicolor/icon-theme.cache"
        if not os.path.exists(path):
            return None
        with open(path, "rb") as cache:
            return cache.read()

    @staticmethod
    def desktop_cache():
        path = "/usr/share/applications/mimeinfo.cache"
        if not os.path.exists(path):
            return []
        with open(path) as cache:
            return cache.read().splitlines()

    @staticmethod
    def rdp_type_registered():
        with open("/usr/share/mime/globs2") as globs:
            return any(line.endswith(":application/x-rdp:*.rdp") for line in globs.read().splitlines())

    def install_recording_client(self, name):
        """The recording client in place of the installed sdl-freerdp; the folder of its records."""
        recording = os.path.join(self.folder, name)
        os.makedirs(recording)
        shutil.copy2(BUILD.recording_client, f"{BUNDLE}/sdl-freerdp")
        with open(f"{BUNDLE}/sdl-freerdp.config", "w") as config:
            config.write(f"record={recording}\nexit=0\n")
        return recording

    def open_rdp_file_with_xdg_open(self):
        """xdg-open with an RDP file: its type comes from the installed MIME package, its handler is the launcher."""
        if shutil.which("mimetype") is None:
            # xdg-open finds a file's type with mimetype (libfile-mimeinfo-perl); `file` knows no RDP files.
            self.skipTest("mimetype (libfile-mimeinfo-perl) is not installed")
        recording = self.install_recording_client("recording-rdp")
        rdp = os.path.join(self.folder, "办公室.rdp")
        with open(rdp, "w") as file:
            file.write("full address:s:127.0.0.1:3389\nusername:s:demo\npassword:s:pw\n")
        self.assertEqual(self.query("filetype", rdp), "application/x-rdp")
        self.assertEqual(self.query("default", "application/x-rdp"), "quenlark.desktop")
        with Desktop() as desktop:
            # mimetype reads file names in the locale's encoding; C.UTF-8 is on every Debian system.
            env = {**desktop.env, "XDG_DATA_DIRS": "/usr/share", "LC_ALL": "C.UTF-8"}
            opener = subprocess.Popen(["xdg-open", rdp], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                      text=True)
            # The launcher asks before it connects to the server a file names.
            launchers = wait_until(lambda: [pid for pid in map(int, filter(str.isdigit, os.listdir("/proc")))
                                            if executable_of(pid) == f"{BUNDLE}/quenlark"], 60)
            self.assertTrue(launchers, "the launcher was not started")
            question = desktop.wait_for_notice(launchers[0], timeout=30)
            self.assertIsNotNone(question, "no question appeared")
            question.press("连接")
            output, errors = opener.communicate(timeout=120)
            self.assertTrue(wait_until(lambda: os.path.exists(os.path.join(recording, "done")), 30),
                            f"the client was not started: {output}{errors}")
        with open(os.path.join(recording, "args-from"), encoding="utf-8") as file:
            copy = file.read().splitlines()[0]
        # The client's own copy in the launcher's folder, as each file's start gets one.
        self.assertRegex(copy, r"/quenlark/copies/[0-9]+-[0-9a-f]{8}\.rdp$")

    def open_link_with_xdg_open(self):
        """xdg-open with a minted link: the installed launcher redeems it and starts the client in its folder,
        here the recording client."""
        recording = self.install_recording_client("recording-link")
        computer = {"name": "测试电脑", "host": "127.0.0.1", "port": 3389, "username": "demo",
                    "password": "pw, 词 x"}
        with DevService([computer]) as service, Desktop() as desktop:
            with open(f"{BUNDLE}/Info.json", "w") as info:
                json.dump({"QuenlarkAPI": service.api}, info)
            link = service.mint(0)["link"]
            env = {**desktop.env, "XDG_DATA_DIRS": "/usr/share"}
            opener = subprocess.run(["xdg-open", link], env=env, capture_output=True, text=True, timeout=120)
            self.assertTrue(wait_until(lambda: os.path.exists(os.path.join(recording, "done")), 30),
                            f"the client was not started: {opener.stdout}{opener.stderr}{service.stdout}")
            self.assertEqual(opener.returncode, 0, opener.stderr)
            self.assertIn("POST /api/connect/redeem 200", service.stdout)
        with open(os.path.join(recording, "argv"), "rb") as file:
            argv = file.read().split(b"\0")[:-1]
        self.assertEqual(argv[0], f"{BUNDLE}/sdl-freerdp".encode())
        self.assertRegex(argv[1].decode(), r"^/args-from:fd:\d+$")
        with open(os.path.join(recording, "args-from"), encoding="utf-8") as file:
            handed = file.read().splitlines()
        self.assertEqual(handed[:4], ["/v:127.0.0.1:3389", "/u:demo", "/p:pw, 词 x", "/title:远程电脑 - 测试电脑"])
        with open(os.path.join(recording, "environment"), "rb") as file:
            environment = file.read().split(b"\0")
        self.assertIn(f"QUENLARK_EXIT_HOOK={BUNDLE}/quenlark".encode(), environment)
        with open(os.path.join(recording, "hook-status")) as file:
            self.assertEqual(file.read().strip(), "0", "the installed launcher's exit report ran")


if __name__ == "__main__":
    unittest.main()
