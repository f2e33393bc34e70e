"""What a page can do to granted files stays inside the grant and costs what it should: moving,
removing and listing a folder reach no deeper than the grant; trees of any depth are listed and
removed at a cost that follows their entries, while quick calls go on being answered; writes keep
what a write in place keeps; and the program's own files stay where the user's folders say.
Driven from a page of server 1; folders are granted by drops (one level) or a folder dialog."""
import json
import os
import shutil
import stat
import subprocess
import tempfile
import unittest

import wenk

PRELUDE = ("const Q = window.__QUELM__; const fs = Q.fs; const W = Q.window; const w = W.appWindow;"
           "const settle = (p) => p.then((value) => ({ok: true, value}), (error) => ({ok: false, error: String(error)}));\n")
REFUSED = "path not allowed on the configured scope: "
NOBODY = 65534
AS_NOBODY = ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups", "--"]


class AsNobody(wenk.Launcher):
    """The launcher run as an ordinary user, in folders of its own, on its own session bus."""

    def __init__(self, bus_address, **options):
        super().__init__(**options)
        self.bus_address = bus_address

    def environment(self):
        env = super().environment()
        env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        # The run's folders, made by the line above, belong to that user.
        for path, _, files in os.walk(self.folder):
            for name in [""] + files:
                os.chown(os.path.join(path, name), NOBODY, NOBODY)
        return env

    def command(self):
        return AS_NOBODY + super().command()


class FsContainment(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.servers, cls.host, cls.app, cls.wid = wenk.driven_launcher(cls.addClassCleanup)

    def setUp(self):
        self.root = os.path.realpath(tempfile.mkdtemp(prefix="wenk-fsc-"))
        # rm, which removes trees deeper than a path can name (a failed removal leaves one).
        self.addCleanup(subprocess.run, ["rm", "-rf", self.root], check=False)

    def js(self, code, timeout=wenk.DEFAULT_TIMEOUT):
        return self.servers.eval(PRELUDE + code, timeout=timeout)

    def file(self, name, text):
        return wenk.write_file(self.root, name, text)

    def grant_tree(self, name):
        """Grants root/name with everything below it, picked in a folder dialog (shown in it, with
        nothing selected, Open picks the folder itself)."""
        folder = os.path.join(self.root, name)
        os.makedirs(folder, exist_ok=True)
        self.js("window.pick = settle(Q.dialog.open({title: 'Pick the tree', directory: true, recursive: true,"
                " defaultPath: %s}));" % json.dumps(folder))
        dialog = wenk.wait_until(lambda: (wenk.find_windows(name="Pick the tree", pid=self.app.process.pid)
                                          or [None])[0], timeout=15, what="the folder dialog")
        subprocess.run(["xdotool", "windowfocus", "--sync", str(dialog)], check=True, timeout=30)
        subprocess.run(["xdotool", "key", "alt+o"], check=True, timeout=30)
        self.assertEqual(self.js("return await window.pick;"), {"ok": True, "value": folder})
        return folder

    def test_a_one_level_grant_reaches_one_level(self):
        folder = os.path.join(self.root, "d")
        self.file("d/a.txt", "a")
        deep = self.file("d/sub/deep.txt", "deep")
        os.makedirs(os.path.join(folder, "empty"))
        wenk.drop_files([folder], self.wid, self.js)
        out = self.js("""
            const d = %s;
            const listing = await fs.readDir(d, {recursive: true});
            listing.sort((x, y) => x.name < y.name ? -1 : 1);
            return {
              listing,
              inSub: await fs.readDir(d + '/sub'),
              remove: await settle(fs.removeDir(d + '/sub', {recursive: true})),
              rename: await settle(fs.renameFile(d + '/sub', d + '/moved')),
              renameEmpty: await settle(fs.renameFile(d + '/empty', d + '/moved')),
              removeEmpty: await settle(fs.removeDir(d + '/moved', {recursive: true})),
            };""" % json.dumps(folder))
        self.assertEqual(out["listing"], [
            {"path": folder + "/a.txt", "name": "a.txt"},
            {"path": folder + "/empty", "name": "empty", "children": []},
            {"path": folder + "/sub", "name": "sub", "children": []},
        ])
        self.assertEqual(out["inSub"], [])
        refused = {"ok": False, "error": REFUSED + deep}
        self.assertEqual((out["remove"], out["rename"]), (refused, refused))
        self.assertEqual((out["renameEmpty"], out["removeEmpty"]), ({"ok": True, "value": None},) * 2)
        self.assertTrue(os.path.exists(deep))
        self.assertEqual(sorted(os.listdir(folder)), ["a.txt", "sub"])

    def test_trees_of_any_depth_and_quick_calls_beside_long_file_work(self):
        tree = self.grant_tree("tree")
        # As deep as one createDir can make it (the path stays under the system's 4096 bytes).
        levels = (4000 - len(tree)) // 2
        out = self.js("""
            const t = %s;
            const made = await settle(fs.createDir(t + '/a'.repeat(%d), {recursive: true}));
            const listing = await settle(fs.readDir(t, {recursive: true}));
            let depth = 0;
            for (let level = listing.value; level && level.length; level = level[0].children) depth++;
            return {made, listed: listing.ok || listing.error, depth,
                    removed: await settle(fs.removeDir(t + '/a', {recursive: true})),
                    left: await fs.readDir(t)};""" % (json.dumps(tree), levels), timeout=120)
        self.assertEqual(out["made"], {"ok": True, "value": None})
        self.assertEqual((out["listed"], out["depth"]), (True, levels))
        self.assertEqual((out["removed"], out["left"]), ({"ok": True, "value": None}, []))

        # Long file work on every worker there is, then quick calls: they are answered first.
        for i in range(40):
            os.makedirs(os.path.join(tree, "wide", "d%02d" % i))
            for j in range(500):
                open(os.path.join(tree, "wide", "d%02d" % i, "f%03d" % j), "w").close()
        order = self.js("""
            const order = [];
            const note = (name) => (value) => { order.push(name); return value; };
            const long = [1, 2, 3, 4].map(() => fs.readDir(%(wide)s, {recursive: true}).then(note('listing')));
            const quick = [fs.exists(%(wide)s).then(note('exists')), Q.os.platform().then(note('os')),
                           Q.path.join('a', 'b').then(note('path'))];
            await Promise.all(quick.concat(long));
            return order;""" % {"wide": json.dumps(os.path.join(tree, "wide"))}, timeout=300)
        self.assertEqual(sorted(order[:3]), ["exists", "os", "path"], order)

    def test_listing_cost_follows_the_entries_not_the_depth(self):
        tree = self.grant_tree("tree")
        # A chain 800 deep against a baseline in the same run: 800 folders side by side whose
        # long names make an answer of about the same size.
        chain = os.path.join(tree, "chain")
        os.makedirs(os.path.join(chain, *(["c"] * 800)))
        for i in range(800):
            os.makedirs(os.path.join(tree, "side", "%03d" % i + "s" * 250))

        def fastest(folder):
            return self.js("""
                let best = Infinity;
                for (let i = 0; i < 3; i++) {
                  const started = performance.now();
                  await fs.readDir(%s, {recursive: true});
                  best = Math.min(best, performance.now() - started);
                }
                return best;""" % json.dumps(folder), timeout=600)
        side, deep = fastest(os.path.join(tree, "side")), fastest(chain)
        self.assertLess(deep, 8 * side, "chain %.0f ms, side by side %.0f ms" % (deep, side))

    def test_writes_keep_what_a_write_in_place_keeps(self):
        folder = os.path.join(self.root, "w")
        plain = self.file("w/plain.txt", "old")
        os.chmod(plain, 0o640)
        linked = self.file("w/linked.txt", "old")
        os.link(linked, os.path.join(self.root, "other-name.txt"))
        tagged = self.file("w/tagged.txt", "old")
        os.setxattr(tagged, "user.tag", b"kept")
        fifo = os.path.join(folder, "fifo")
        os.mkfifo(fifo)
        wenk.drop_files([folder], self.wid, self.js)
        out = self.js("""
            const dir = %s;
            const write = (name) => settle(fs.writeTextFile(dir + '/' + name, 'new'));
            return [await write('plain.txt'), await write('linked.txt'), await write('tagged.txt'),
                    await write('fifo')];""" % json.dumps(folder))
        ok = {"ok": True, "value": None}
        self.assertEqual(out, [ok, ok, ok, {"ok": False, "error": "path: %s: not a regular file" % fifo}])
        for name in ("plain.txt", "linked.txt", "tagged.txt"):
            with open(os.path.join(folder, name)) as f:
                self.assertEqual(f.read(), "new", name)
        self.assertEqual(stat.S_IMODE(os.stat(plain).st_mode), 0o640)
        with open(os.path.join(self.root, "other-name.txt")) as f:
            self.assertEqual(f.read(), "new")  # the other name of the file sees the write
        self.assertEqual(os.getxattr(tagged, "user.tag"), b"kept")
        self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode))

    def test_save_file_refuses_a_drive_prefix(self):
        out = self.js("return await settle(Q.quelm.invoke('save_file', {path: 'C:\\\\x.txt', cont: 'x'}));")
        self.assertEqual(out, {"ok": False, "error": "path must be relative and must not contain `..`"})
        data = os.path.join(os.path.dirname(wenk.binary()), "data")
        self.assertFalse(os.path.exists(os.path.join(data, "C:\\x.txt")))


class Unprivileged(unittest.TestCase):
    """The launcher run as an ordinary user (root writes anywhere): writes behave as a write in
    place would, where replacing the file would not."""

    def setUp(self):
        self.root = os.path.realpath(tempfile.mkdtemp(prefix="wenk-fsc-user-"))
        os.chmod(self.root, 0o755)
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)

    def launch(self):
        servers, _ = wenk.driven_servers(self.addCleanup)
        bus_folder = tempfile.mkdtemp(prefix="wenk-fsc-bus-")
        os.chown(bus_folder, NOBODY, NOBODY)
        self.addCleanup(shutil.rmtree, bus_folder, ignore_errors=True)
        # A session bus of the user's own: the test's bus admits only its owner.
        bus = subprocess.Popen(AS_NOBODY + ["dbus-daemon", "--session", "--nofork", "--print-address=1",
                                            "--address=unix:path=%s/bus" % bus_folder],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(lambda: (bus.kill(), bus.wait(10), bus.stdout.close()))
        self.app = AsNobody(bus.stdout.readline().strip(), servers=servers)
        self.servers = servers
        self.wid = wenk.start_on_driven_page(self.app, self.addCleanup)

    def js(self, code):
        return self.servers.eval(PRELUDE + code)

    def test_writes_where_only_writing_in_place_is_allowed(self):
        locked = os.path.join(self.root, "locked")  # root's folder: the user may not create files here
        os.makedirs(locked, mode=0o755)
        open_file = wenk.write_file(locked, "open.txt", "old")
        os.chmod(open_file, 0o666)
        shared = os.path.join(self.root, "shared")  # the user's folder holding a file of root's
        os.makedirs(shared)
        os.chmod(shared, 0o777)
        roots = wenk.write_file(shared, "roots.txt", "old")
        os.chmod(roots, 0o666)
        read_only = wenk.write_file(shared, "read-only.txt", "old")
        os.chown(read_only, NOBODY, NOBODY)
        os.chmod(read_only, 0o444)
        self.launch()
        wenk.drop_files([locked, shared], self.wid, self.js)
        out = self.js("""
            const write = (path) => settle(fs.writeTextFile(path, 'new'));
            return [await write(%s), await write(%s), await write(%s)];"""
                      % (json.dumps(open_file), json.dumps(roots), json.dumps(read_only)))
        ok = {"ok": True, "value": None}
        self.assertEqual(out, [ok, ok, {"ok": False, "error": "path: %s: Permission denied (os error 13)" % read_only}])
        for path, text in ((open_file, "new"), (roots, "new"), (read_only, "old")):
            with open(path) as f:
                self.assertEqual(f.read(), text, path)
        self.assertEqual(os.stat(roots).st_uid, 0)  # still root's


class EngineStorage(unittest.TestCase):
    def test_a_relative_xdg_folder_is_ignored(self):
        servers, _ = wenk.driven_servers(self.addCleanup)
        app = wenk.Launcher(servers=servers, env={"XDG_DATA_HOME": "relative-data"})
        wenk.start_on_driven_page(app, self.addCleanup)
        servers.eval("localStorage.setItem('k', 'v'); return 1;")
        home = os.path.join(app.folder, "home")
        wenk.wait_until(lambda: os.path.exists(os.path.join(home, ".local/share")) and
                        any("com.quelm" in n for n in os.listdir(os.path.join(home, ".local/share")))
                        or os.path.exists(os.path.join(app.folder, "relative-data")), timeout=20,
                        what="the engine's storage")
        self.assertFalse(os.path.exists(os.path.join(app.folder, "relative-data")))


if __name__ == "__main__":
    unittest.main(verbosity=2)
