"""The Debian package: built from this build with CPack, unpacked into a scratch root as dpkg
would install it, its files checked, and the installed program started.

Run through tests/e2e/run.sh with the build's launcher (its folder is the build to package)."""
import configparser
import gzip
import os
import pathlib
import re
import shutil
import struct
import subprocess
import tempfile
import unittest

import wenk

ICON_SIZES = (16, 22, 24, 32, 48, 64, 128)
SOURCE_DOCS = pathlib.Path(__file__).resolve().parents[2] / "docs"
# The brand values of the build (their defaults: wenkplus, com.quelm.dev, 0.0.0, WenkPlus).
PKG = wenk.build_setting("WENK_PACKAGE_NAME")
APP_ID = wenk.build_setting("WENK_APP_ID")
VERSION = wenk.build_setting("WENK_VERSION")
APP_NAME = wenk.build_setting("WENK_APP_NAME")
DOC_DIR = "usr/share/doc/%s/" % PKG
DESKTOP = "usr/share/applications/%s.desktop" % APP_ID
COPYRIGHT_FORMAT = "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"


def run(args, **kwargs):
    result = subprocess.run([str(a) for a in args], capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s\n%s" % (" ".join(map(str, args)), result.returncode,
                                                        result.stdout, result.stderr))
    return result


def deb822_paragraphs(text):
    """Paragraphs of a Debian control-style file: each a list of (field, first line, continuation
    lines); a line that is neither a field nor a continuation fails."""
    paragraphs, current = [], []
    for number, line in enumerate(text.split("\n"), 1):
        if line.strip() == "":
            if current:
                paragraphs.append(current)
            current = []
        elif line[0] in " \t":
            if not current:
                raise AssertionError("line %d continues no field: %r" % (number, line))
            current[-1][2].append(line[1:])
        else:
            match = re.fullmatch(r"([!-9;-~][!-9;-~]*):[ \t]*(.*)", line)
            if not match:
                raise AssertionError("line %d is no field: %r" % (number, line))
            current.append((match.group(1), match.group(2).strip(), []))
    return paragraphs


def png_size(path):
    data = path.read_bytes()
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise AssertionError("%s is not a PNG image" % path)
    return struct.unpack(">II", data[16:24])


class DebPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.build = pathlib.Path(wenk.binary()).parent
        cls.scratch = pathlib.Path(tempfile.mkdtemp(prefix="wenk-deb-"))
        try:
            cpack = pathlib.Path(wenk.build_setting("CMAKE_COMMAND")).with_name("cpack")
            run([cpack, "--config", cls.build / "CPackConfig.cmake", "-G", "DEB", "-B", cls.scratch / "out"])
            debs = sorted((cls.scratch / "out").glob("*.deb"))
            if len(debs) != 1:
                raise AssertionError("expected one package, found %s" % debs)
            cls.deb = debs[0]
            cls.root = cls.scratch / "root"
            run(["dpkg", "-x", cls.deb, cls.root])
        except BaseException:
            shutil.rmtree(cls.scratch, ignore_errors=True)
            raise

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def field(self, name):
        return run(["dpkg-deb", "--field", self.deb, name]).stdout.strip()

    def desktop_entry(self):
        parser = configparser.RawConfigParser(interpolation=None)
        parser.optionxform = str  # keys are case-sensitive
        parser.read(self.root / DESKTOP, encoding="utf-8")
        return parser["Desktop Entry"]

    def test_control_fields_name_the_package_its_libraries_and_the_deployment_values(self):
        self.assertEqual(self.field("Package"), PKG)
        self.assertEqual(self.field("Version"), VERSION)
        self.assertEqual(self.field("Architecture"), run(["dpkg", "--print-architecture"]).stdout.strip())
        # Computed from the binary's libraries, with their minimum versions.
        depends = self.field("Depends")
        for library in ("libwebkit2gtk-4.1-0", "libgtk-3-0", "libcurl4", "libayatana-appindicator3-1", "libc6"):
            self.assertRegex(depends, r"(^|, )%s \(>= [^)]+\)" % re.escape(library), depends)
        for program in ("bubblewrap", "xdg-dbus-proxy"):  # the engine confines web content with them
            self.assertRegex(depends, r"(^|, )%s(,|$| )" % re.escape(program), depends)
        description = self.field("Description")
        for name in ("WENK_PRODUCT_NAME", "WENK_SERVER1_HOST", "WENK_SERVER2_HOST", "WENK_SERVER3_HOST"):
            self.assertIn(wenk.build_setting(name), description)

    def test_files_land_where_the_system_looks_for_them(self):
        files = {str(p.relative_to(self.root)) for p in self.root.rglob("*") if not p.is_dir()}
        expected = {"usr/bin/" + PKG, DESKTOP, "usr/share/man/man1/%s.1.gz" % PKG}
        expected |= {"usr/share/icons/hicolor/%dx%d/apps/%s.png" % (s, s, PKG) for s in ICON_SIZES}
        expected |= {DOC_DIR + name for name in ("README.md", "copyright", "changelog.gz")}
        # Every page of docs/ ships, the page API reference included.
        expected |= {DOC_DIR + str(p.relative_to(SOURCE_DOCS)) for p in SOURCE_DOCS.rglob("*.md")}
        self.assertIn(DOC_DIR + "api/README.md", expected)
        self.assertEqual(files, expected)
        self.assertTrue(os.access(self.root / "usr/bin" / PKG, os.X_OK))
        for size in ICON_SIZES:
            icon = self.root / ("usr/share/icons/hicolor/%dx%d/apps/%s.png" % (size, size, PKG))
            self.assertEqual(png_size(icon), (size, size), icon)

    def test_menu_entry_validates_and_starts_the_installed_program(self):
        entry_file = self.root / DESKTOP
        result = run(["desktop-file-validate", entry_file])
        self.assertEqual(result.stdout + result.stderr, "", "no warnings either")
        entry = self.desktop_entry()
        self.assertEqual(entry["Name"], APP_NAME)
        self.assertEqual(entry["Exec"], PKG)  # found on PATH in /usr/bin
        self.assertEqual(entry["Icon"], PKG)
        self.assertTrue(entry["Categories"].endswith(";"))

    def test_copyright_is_machine_readable_and_every_licence_is_spelt_out(self):
        text = (self.root / DOC_DIR / "copyright").read_text(encoding="utf-8")
        self.assertNotIn("@", text.replace("maintainers@" + wenk.build_setting("WENK_PRODUCT_NAME"), ""),
                         "every placeholder was filled in")
        paragraphs = [{name: (first, rest) for name, first, rest in p} for p in deb822_paragraphs(text)]
        header, rest = paragraphs[0], paragraphs[1:]
        self.assertEqual(header["Format"][0], COPYRIGHT_FORMAT)
        self.assertEqual(header["Upstream-Name"][0], PKG)
        self.assertIn(wenk.build_setting("WENK_PRODUCT_NAME"), header["Upstream-Contact"][0])
        files = [p for p in rest if "Files" in p]
        self.assertEqual(files[0]["Files"][0], "*", "the general paragraph comes first")
        spelt_out, named = set(), set()
        for p in rest:
            self.assertIn("License", p, p)
            name, body = p["License"]
            if "Files" in p:
                self.assertTrue(p.get("Copyright", ("", []))[0], "Files %s names its holders" % p["Files"][0])
                named.add(name)
            else:
                self.assertNotIn("Copyright", p, "a stand-alone licence paragraph")
            if body:
                spelt_out.add(name)
        self.assertEqual(named - spelt_out, set(), "a licence named without its text")
        for p in files[1:]:
            for pattern in p["Files"][0].split():
                self.assertTrue(list(SOURCE_DOCS.parent.glob(pattern)),
                                "the copyright file names %s, which the tree lacks" % pattern)

    def test_changelog_is_compressed_and_names_this_version(self):
        data = (self.root / DOC_DIR / "changelog.gz").read_bytes()
        self.assertEqual(data[:2], b"\x1f\x8b")
        self.assertEqual(data[4:8], b"\0\0\0\0", "no time stamp in the gzip header (gzip -n)")
        lines = gzip.decompress(data).decode("utf-8").splitlines()
        self.assertRegex(lines[0], r"^%s \(%s\) [a-z-]+; urgency=(low|medium|high|emergency|critical)$"
                         % (re.escape(PKG), re.escape(self.field("Version"))))
        trailers = [line for line in lines if line.startswith(" -- ")]
        self.assertTrue(trailers, "the entry ends with its maintainer line")
        self.assertRegex(trailers[0], r"^ -- .+ <[^>]+@[^>]+>  [A-Z][a-z]{2}, \d{2} [A-Z][a-z]{2} \d{4} "
                                      r"\d{2}:\d{2}:\d{2} [+-]\d{4}$")
        self.assertTrue(any(line.startswith("  * ") for line in lines))

    def test_manual_page_renders_cleanly_and_promises_no_options(self):
        text = gzip.decompress((self.root / ("usr/share/man/man1/%s.1.gz" % PKG)).read_bytes()).decode("utf-8")
        page = self.scratch / (PKG + ".1")
        page.write_text(text, encoding="utf-8")
        rendered = subprocess.run(["groff", "-man", "-ww", "-Tutf8", str(page)], capture_output=True, text=True,
                                  env=dict(os.environ, LC_ALL="C.UTF-8"))
        self.assertEqual((rendered.returncode, rendered.stderr), (0, ""))
        plain = re.sub(r".\x08", "", rendered.stdout)
        self.assertIn("no command line of its own", plain)
        self.assertIn(wenk.build_setting("WENK_SERVER1_HOST"), plain)
        self.assertNotIn("@", text, "every placeholder was filled in")

    def test_binary_is_stripped_and_hardened(self):
        program = self.root / "usr/bin" / PKG
        header = run(["readelf", "--file-header", "--wide", program]).stdout
        self.assertRegex(header, r"Type:\s+DYN", "position-independent executable")
        self.assertIn("GNU_RELRO", run(["readelf", "--program-headers", "--wide", program]).stdout)
        self.assertRegex(run(["readelf", "--dynamic", "--wide", program]).stdout, r"\(FLAGS(_1)?\)\s+(BIND_NOW|Flags:.*\bNOW\b)",
                         "relocations resolved at load time")
        sections = run(["readelf", "--section-headers", "--wide", program]).stdout
        self.assertNotIn(".symtab", sections)
        self.assertNotIn(".debug_info", sections)
        imports = run(["readelf", "--dyn-syms", "--wide", program]).stdout
        self.assertIn("__stack_chk_fail", imports)
        self.assertRegex(imports, r"__\w+_chk\b", "fortified library calls")
        print("stripped installed binary: %d bytes; package: %d bytes" % (program.stat().st_size,
                                                                          self.deb.stat().st_size))

    def test_installed_program_starts_shows_its_window_and_keeps_data_per_user(self):
        servers = wenk.FakeServers()
        self.addCleanup(servers.close)
        wenk.serve_driven_server1(servers)
        app = wenk.Launcher(servers=servers, program=self.root / "usr/bin" / PKG)
        app.start()
        self.addCleanup(app.stop)
        wid = app.wait_window("WenkPlus")

        # The menu entry's StartupWMClass names the window's class.
        wm_class = subprocess.run(["xprop", "-id", str(wid), "WM_CLASS"], capture_output=True, text=True).stdout
        instance, klass = re.findall(r'"([^"]*)"', wm_class)
        self.assertEqual(klass, self.desktop_entry()["StartupWMClass"])

        # The installed program cannot write beside itself: its data folder is the user's.
        servers.eval("return 1", timeout=30)
        saved = servers.eval("return await window.__QUELM__.quelm.invoke('save_file', {path: 'note.txt', cont: 'kept'});")
        data_home = os.path.join(app.folder, "home/.local/share")
        self.assertEqual(saved, os.path.join(data_home, instance, "data", "note.txt"))
        self.assertEqual(pathlib.Path(saved).read_text(), "kept")
        self.assertEqual(servers.eval("return await window.__QUELM__.quelm.invoke('read_file', {path: 'note.txt'});"),
                         "kept", "read back from the same folder, whatever the working directory")
        self.assertFalse((self.root / "usr/bin/data").exists())
        # The users' README names that very folder.
        readme = (self.root / DOC_DIR / "README.md").read_text(encoding="utf-8")
        self.assertIn("~/.local/share/%s/data/" % instance, readme)
        self.assertNotIn("@", readme, "every placeholder was filled in")

        wenk.send_delete_window(wid)
        self.assertEqual(app.wait_exit(timeout=15), 0, app.describe())


if __name__ == "__main__":
    unittest.main(verbosity=2)
