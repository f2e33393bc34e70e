"""The launcher at window scale 2 (GDK_SCALE=2): what pages read and set in physical pixels, the
monitor records, the move to the right edge at start and the icons a high-density screen asks for.

No window manager, so positions and sizes on the X screen are exact. The X screen counts
physical pixels; the toolkit lays the window out in logical pixels, two physical ones each.
"""
import unittest

import inspected_page
import wenk

SCALE = 2
SCREEN_W, SCREEN_H = 1920, 1080  # run.sh's Xvfb screen, physical pixels
PRELUDE = "const W = window.__QUELM__.window; const w = W.appWindow;\n"


def physical(logical):
    return logical * SCALE


def place(monitor, window, position):
    """Where the outer top-left corner goes, in physical pixels, for each of the nine places."""
    (mx, my, mw, mh), (ww, wh) = monitor, window
    xs = {"start": mx, "middle": mx + int(mw / 2) - int(ww / 2), "end": mx + mw - ww}
    ys = {"start": my, "middle": my + int(mh / 2) - int(wh / 2), "end": my + mh - wh}
    anchors = [("start", "start"), ("end", "start"), ("start", "end"), ("end", "end"), ("middle", "start"),
               ("middle", "end"), ("start", "middle"), ("end", "middle"), ("middle", "middle")]
    ax, ay = anchors[position]
    return xs[ax], ys[ay]


def panel_lookup(folder, name, size, scale):
    """(file, width, height) of the image a panel's icon theme finds for `name` with `folder` added."""
    import gi
    gi.require_version("Gtk", "3.0")
    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf, Gtk
    theme = Gtk.IconTheme.new()
    theme.append_search_path(folder)
    info = theme.lookup_icon_for_scale(name, size, scale, 0)
    if info is None:
        return (None, 0, 0)
    _, width, height = GdkPixbuf.Pixbuf.get_file_info(info.get_filename())
    return (info.get_filename(), width, height)


class HiDpi(unittest.TestCase):
    def setUp(self):
        self.watcher = wenk.StatusNotifierWatcher()  # a panel, before the launcher registers its item
        self.addCleanup(self.watcher.close)
        self.servers, self.host = wenk.driven_servers(self.addCleanup)
        env, self.inspector_port = inspected_page.inspector_env()
        env["GDK_SCALE"] = str(SCALE)
        self.app = wenk.Launcher(servers=self.servers, env=env)
        self.wid = wenk.start_on_driven_page(self.app, self.addCleanup)

    def js(self, code):
        return self.servers.eval(PRELUDE + code)

    def tearDown(self):
        self.assertTrue(self.app.running(), self.app.describe())

    def test_start_up_move_lands_on_the_right_edge_in_physical_pixels(self):
        # 350 x 650 logical is 700 x 1300 physical: taller than this screen, so the window's top
        # is above it, as the arithmetic says (nothing keeps a window inside its monitor).
        size = (physical(350), physical(650))
        x, y = place((0, 0, SCREEN_W, SCREEN_H), size, 7)
        self.assertEqual((x, y), (1220, -110))
        wenk.wait_until(lambda: wenk.geometry(self.wid) == {"x": x, "y": y, "width": size[0], "height": size[1]},
                        timeout=10, what="the start-up move at scale 2")

    def test_pages_read_physical_geometry_scale_and_monitors(self):
        self.js("await w.setPosition(new W.LogicalPosition(120, 40));")
        wenk.wait_until(lambda: wenk.geometry(self.wid)["x"] == 240, timeout=5, what="the window in place")
        state = self.js("""
            const out = { scale: await w.scaleFactor() };
            for (const n of ['innerSize', 'outerSize', 'innerPosition', 'outerPosition']) out[n] = await w[n]();
            out.current = await W.currentMonitor();
            out.primary = await W.primaryMonitor();
            out.all = await W.availableMonitors();
            return out;""")
        shown = wenk.geometry(self.wid)
        self.assertEqual(shown, {"x": 240, "y": 80, "width": physical(350), "height": physical(650)})
        self.assertEqual(state["scale"], SCALE)
        for name in ("innerSize", "outerSize"):  # no window manager: no frame
            self.assertEqual(state[name], {"type": "Physical", "width": shown["width"], "height": shown["height"]})
        for name in ("innerPosition", "outerPosition"):
            self.assertEqual(state[name], {"type": "Physical", "x": shown["x"], "y": shown["y"]})
        screen = {"scaleFactor": SCALE, "position": {"type": "Physical", "x": 0, "y": 0},
                  "size": {"type": "Physical", "width": SCREEN_W, "height": SCREEN_H}}
        for record in (state["current"], state["primary"], *state["all"]):
            self.assertIsInstance(record.pop("name"), str)
            self.assertEqual(record, screen)
        self.assertEqual(len(state["all"]), 1)

    def test_sizes_and_positions_set_in_either_unit(self):
        steps = [
            ("await w.setSize(new W.LogicalSize(400, 300));", {"width": 800, "height": 600}),
            ("await w.setPosition(new W.LogicalPosition(100, 50));", {"x": 200, "y": 100}),
            ("await w.setPosition(new W.PhysicalPosition(300, 240));", {"x": 300, "y": 240}),
            ("await w.setSize(new W.PhysicalSize(500, 360));", {"width": 500, "height": 360}),
            # Centred on the monitor's 1920 x 1080 physical pixels.
            ("await w.center();", {"x": (SCREEN_W - 500) // 2, "y": (SCREEN_H - 360) // 2}),
            ("await w.setMinSize(new W.LogicalSize(300, 250));", {"width": 600, "height": 500}),
        ]
        for code, expected in steps:
            self.js(code)
            wenk.wait_until(lambda: expected.items() <= wenk.geometry(self.wid).items(), timeout=5,
                            what="%s to give %s" % (code, expected))
        shown = wenk.geometry(self.wid)
        self.assertEqual(self.js("return [await w.innerSize(), await w.outerPosition()];"),
                         [{"type": "Physical", "width": shown["width"], "height": shown["height"]},
                          {"type": "Physical", "x": shown["x"], "y": shown["y"]}])

    def test_nine_places_in_physical_pixels(self):
        wid = inspected_page.open_loader_window(self.servers, self.host, "quelm", "Local", 300, 200)
        page = inspected_page.InspectedPage(self.inspector_port)
        self.addCleanup(page.close)
        size = (physical(300), physical(200))
        wenk.wait_until(lambda: (wenk.geometry(wid)["width"], wenk.geometry(wid)["height"]) == size, timeout=5,
                        what="the window at scale 2")
        for position in range(9):
            self.assertIsNone(page.move_window(position))
            x, y = place((0, 0, SCREEN_W, SCREEN_H), size, position)
            wenk.wait_until(lambda: (wenk.geometry(wid)["x"], wenk.geometry(wid)["y"]) == (x, y), timeout=5,
                            what="place %d at (%d, %d); shown at %s" % (position, x, y, wenk.geometry(wid)))
        # The main window stayed where the start-up move put it.
        self.assertEqual(wenk.geometry(self.wid)["x"], SCREEN_W - physical(350))

    def test_icons_come_in_the_sizes_desktops_draw(self):
        # Window managers take the image nearest the size they draw from the window's list.
        self.assertEqual(wenk.window_icon_sizes(self.wid), [(s, s) for s in (16, 22, 24, 32, 48, 64, 128)])
        # A panel looks the tray image up by name in the item's folder, as an icon theme, at the
        # size it draws times the scale: it finds an image made for that size.
        item = self.watcher.wait_item()
        folder = self.watcher.item_property(item, "IconThemePath")
        name = self.watcher.item_property(item, "IconName")
        for size, scale in ((16, 2), (22, 2), (24, 2), (32, 2), (16, 1), (22, 1), (32, 1)):
            found = panel_lookup(folder, name, size, scale)
            self.assertEqual(found[1:], (size * scale, size * scale), "%d at scale %d: %s" % (size, scale, found[0]))


if __name__ == "__main__":
    unittest.main(verbosity=2)
