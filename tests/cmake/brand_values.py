"""Your own brand: a build configured with other brand values names its data folder, desktop
entry, window class, binary, package, manual page and menu icons after them, and the icon tools
take a PNG or an SVG as well as the default ICO.

Usage: brand_values.py <source dir> <build dir of this tree>"""
import configparser
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

SOURCE = pathlib.Path(sys.argv[1]).resolve()
BUILD = pathlib.Path(sys.argv[2]).resolve()
BRAND = {"WENK_APP_ID": "org.example.Notes", "WENK_APP_NAME": "My Notes ✓", "WENK_PACKAGE_NAME": "my-notes",
         "WENK_VERSION": "2.1.0"}
SVG = b"""<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">
<rect width="16" height="16" fill="#ff0000"/><rect width="8" height="8" fill="#0000ff"/></svg>"""


def png_size(path):
    data = path.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", data[16:24])


class BrandValues(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = pathlib.Path(tempfile.mkdtemp(prefix="wenk-brand-"))
        cls.icon = cls.scratch / "notes.svg"
        cls.icon.write_bytes(SVG)
        args = ["cmake", "-S", str(SOURCE), "-B", str(cls.scratch / "build"), "-G", "Ninja",
                "-DWENK_BUILD_TESTS=OFF", "-DWENK_BUILD_BENCH=OFF", "-DWENK_ICON=%s" % cls.icon]
        args += ["-D%s=%s" % item for item in BRAND.items()]
        result = subprocess.run(args, capture_output=True, text=True)
        if result.returncode != 0:
            shutil.rmtree(cls.scratch, ignore_errors=True)
            raise AssertionError("configure failed:\n" + result.stdout + result.stderr)
        cls.gen = cls.scratch / "build"

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def test_the_program_and_its_package_are_named_after_the_brand(self):
        deployment = (self.gen / "host/generated/wenk/deployment.h").read_text(encoding="utf-8")
        self.assertIn('kAppId = "org.example.Notes"', deployment)
        self.assertIn('kVersion = "2.1.0"', deployment)
        entry = configparser.RawConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(self.gen / "packaging/org.example.Notes.desktop", encoding="utf-8")
        desktop = entry["Desktop Entry"]
        self.assertEqual((desktop["Name"], desktop["Exec"], desktop["Icon"], desktop["StartupWMClass"]),
                         ("My Notes ✓", "my-notes", "my-notes", "Org.example.Notes"))
        self.assertTrue((self.gen / "packaging/my-notes.1").is_file())
        self.assertTrue((self.gen / "packaging/changelog").read_text(encoding="utf-8").startswith("my-notes (2.1.0) "))
        cpack = (self.gen / "CPackConfig.cmake").read_text(encoding="utf-8")
        self.assertIn('set(CPACK_PACKAGE_NAME "my-notes")', cpack)
        self.assertIn('set(CPACK_PACKAGE_VERSION "2.1.0")', cpack)
        ninja = (self.gen / "build.ninja").read_text(encoding="utf-8")
        self.assertIn("build my-notes:", ninja, "the binary is named for the package")

    def test_an_svg_icon_gives_the_menu_icons_at_every_theme_size_and_as_scalable(self):
        subprocess.run(["cmake", "--build", str(self.gen), "--target", "wenk_install_files"], check=True,
                       capture_output=True)
        hicolor = self.gen / "packaging/hicolor"
        for size in (16, 22, 24, 32, 48, 64, 128, 256):
            self.assertEqual(png_size(hicolor / ("%dx%d/apps/my-notes.png" % (size, size))), (size, size))
        self.assertEqual((hicolor / "scalable/apps/my-notes.svg").read_bytes(), SVG)

    def test_the_icon_tools_take_an_svg_and_a_png(self):
        out = self.scratch / "icons"
        png = self.scratch / "notes.png"
        subprocess.run([BUILD / "host/icons/wenk_icon_png", self.icon, out, "notes", "16", "48", "256"], check=True)
        for size in (16, 48, 256):  # a vector image is drawn at every size, larger ones too
            self.assertEqual(png_size(out / ("%dx%d/apps/notes.png" % (size, size))), (size, size))
        shutil.copy(out / "256x256/apps/notes.png", png)
        # A picture gives no size larger than its own.
        subprocess.run([BUILD / "host/icons/wenk_icon_png", png, self.scratch / "from-png", "notes", "64", "512"],
                       check=True)
        self.assertEqual(sorted(p.name for p in (self.scratch / "from-png").iterdir()), ["64x64"])
        for image in (self.icon, png):
            cpp = self.scratch / "rgba.cpp"
            subprocess.run([BUILD / "host/icons/wenk_icon_rgba", image, cpp], check=True)
            values = [int(v) for v in cpp.read_text().split("= {\n", 1)[1].split("}", 1)[0].replace("\n", "").split(",") if v]
            self.assertEqual(len(values), 128 * 128 * 4)
            self.assertEqual(values[:4], [0, 0, 255, 255], "top left is the blue square")
            self.assertEqual(values[-4:], [255, 0, 0, 255], "bottom right is red")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
