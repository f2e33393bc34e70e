"""Files and folders dragged onto the window become reachable through the page's `fs` API, and
nothing else does; the `path` API answers in the host's flavour. Driven from a page of server 1."""
import os
import shutil
import tempfile
import unittest

import wenk

PRELUDE = ("const Q = window.__QUELM__; const fs = Q.fs; const path = Q.path;"
           "const W = Q.window; const w = W.appWindow;"
           "const settle = (p) => p.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));\n")
REFUSED = "path not allowed on the configured scope: "


class FilesDropped(unittest.TestCase):
    def setUp(self):
        self.servers, _, self.app, self.wid = wenk.driven_launcher(self.addCleanup)
        self.root = os.path.realpath(tempfile.mkdtemp(prefix="wenk-drop-"))
        self.addCleanup(shutil.rmtree, self.root)

    def js(self, code):
        return self.servers.eval(PRELUDE + code)

    def file(self, name, text):
        return wenk.write_file(self.root, name, text)

    def drop(self, paths):
        wenk.drop_files(paths, self.wid, self.js)

    def test_dropped_paths_are_granted_and_nothing_else(self):
        picked = self.file("picked.txt", "picked ü")
        sibling = self.file("sibling.txt", "s")
        folder = os.path.join(self.root, "folder")
        self.file("folder/a.txt", "a")
        self.file("folder/sub/deep.txt", "deep")

        before = self.js("return [await settle(fs.readTextFile(%r)), await settle(fs.exists(%r))];"
                         % (picked, folder))
        self.assertEqual(before, [{"ok": False, "error": REFUSED + picked},
                                  {"ok": False, "error": REFUSED + folder}])

        self.drop([picked, folder])
        out = self.js("""
            const bytes = await fs.readBinaryFile(%(picked)r);
            const listing = await fs.readDir(%(folder)r);
            listing.sort((x, y) => x.name < y.name ? -1 : 1);
            return {
              text: await fs.readTextFile(%(picked)r),
              binary: [bytes instanceof Uint8Array, Array.from(bytes.slice(0, 3))],
              sibling: await settle(fs.readTextFile(%(sibling)r)),
              inFolder: await fs.readTextFile(%(folder)r + '/a.txt'),
              deep: await settle(fs.readTextFile(%(folder)r + '/sub/deep.txt')),
              listing,
              traverse: await settle(fs.readTextFile(%(folder)r + '/../sibling.txt')),
              written: [await fs.writeTextFile(%(folder)r + '/new.txt', 'new ü'),
                        await fs.readTextFile(%(folder)r + '/new.txt'),
                        await fs.exists(%(folder)r + '/new.txt')],
              mkdir: await settle(fs.createDir(%(folder)r + '/sub')),
            };""" % {"picked": picked, "sibling": sibling, "folder": folder})
        self.assertEqual(out["text"], "picked ü")
        self.assertEqual(out["binary"], [True, [112, 105, 99]])
        self.assertEqual(out["sibling"], {"ok": False, "error": REFUSED + sibling})
        self.assertEqual(out["inFolder"], "a")
        self.assertEqual(out["deep"], {"ok": False, "error": REFUSED + folder + "/sub/deep.txt"})
        self.assertEqual(out["listing"], [
            {"path": folder + "/a.txt", "name": "a.txt"},
            {"path": folder + "/sub", "name": "sub", "children": []},
        ])
        self.assertEqual(out["traverse"], {"ok": False, "error": "cannot traverse directory, rewrite the path without"
                                                                 " the use of `../`"})
        self.assertEqual(out["written"], [None, "new ü", True])
        with open(os.path.join(folder, "new.txt"), encoding="utf-8") as f:
            self.assertEqual(f.read(), "new ü")
        self.assertEqual(out["mkdir"], {"ok": False, "error": "path: " + folder + "/sub (non recursive): File exists"
                                                              " (os error 17)"})

    def test_path_answers_in_the_host_flavour(self):
        out = self.js("""return {
              sep: path.sep, delimiter: path.delimiter,
              join: await path.join('a', 'b/', '../c'),
              normalize: await path.normalize('a//b/'),
              basename: await path.basename('x.txt.txt', '.txt'),
              extname: await settle(path.extname('.bashrc')),
              appData: await path.appDataDir(),
              executable: await settle(path.executableDir()),
              home: await path.homeDir(),
              absolute: await path.isAbsolute('/x'),
            };""")
        self.assertEqual((out["sep"], out["delimiter"]), ("/", ":"))
        self.assertEqual(out["join"], "a/c")
        self.assertEqual(out["normalize"], "a/b/")
        self.assertEqual(out["basename"], "x")
        self.assertEqual(out["extname"], {"ok": False, "error": "Path Error: Couldn't get the extension of the file"})
        self.assertTrue(out["appData"].endswith("/com.quelm.dev/"), out["appData"])
        self.assertEqual(out["executable"], {"ok": False, "error": "Path Error: unable to determine base dir path"})
        self.assertTrue(out["home"].startswith("/") and out["home"].endswith("/"), out["home"])
        self.assertTrue(out["absolute"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
