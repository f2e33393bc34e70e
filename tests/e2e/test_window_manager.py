"""The main window under a window manager: frames, placement, user moves and resizes, states.

# e2e: window-manager
"""
import subprocess
import time
import unittest

import wenk

SCREEN_W, SCREEN_H = 1920, 1080
PRELUDE = ("const W = window.__QUELM__.window; const w = W.appWindow;"
           "const sleep = (ms) => new Promise((r) => setTimeout(r, ms));\n")
DRAG_BOX = ('<div id="box" data-quelm-drag-region style="position:absolute;left:100px;top:100px;width:100px;'
            'height:100px;background:#c33"></div>')


def pointer_drag(start, end, steps=10):
    """Press the left button at start, move to end in steps, release."""
    subprocess.run(["xdotool", "mousemove", "--sync", str(start[0]), str(start[1])], check=True)
    subprocess.run(["xdotool", "mousedown", "1"], check=True)
    # Pacing as a hand would: the press travels through the page and the host before the
    # window manager takes the pointer, and nothing outside shows when it has.
    time.sleep(0.2)
    for i in range(1, steps + 1):
        x = start[0] + (end[0] - start[0]) * i // steps
        y = start[1] + (end[1] - start[1]) * i // steps
        subprocess.run(["xdotool", "mousemove", str(x), str(y)], check=True)
        time.sleep(0.03)  # separate motion events, not one jump
    subprocess.run(["xdotool", "mouseup", "1"], check=True)


class WindowManager(unittest.TestCase):
    def setUp(self):
        self.servers = wenk.FakeServers()
        self.addCleanup(self.servers.close)
        wenk.serve_driven_server1(self.servers, DRAG_BOX)
        self.app = wenk.Launcher(servers=self.servers)
        self.app.start()
        self.addCleanup(self.app.stop)
        self.wid = self.app.wait_window("WenkPlus")

    def js(self, code):
        return self.servers.eval(PRELUDE + code)

    def test_framed_window_sits_on_the_right_edge_and_closes_with_status_0(self):
        left, right, top, bottom = wenk.wait_until(lambda: (lambda e: e if any(e) else None)(
            wenk.frame_extents(self.wid)), timeout=10, what="a window frame")
        outer_w, outer_h = 350 + left + right, 650 + top + bottom

        def placed():
            g = wenk.geometry(self.wid)
            return g if g["x"] - left == SCREEN_W - outer_w else None
        area = wenk.wait_until(placed, timeout=10, what="the move to the right edge")
        self.assertEqual((area["width"], area["height"]), (350, 650))
        self.assertLessEqual(abs((area["y"] - top) - (SCREEN_H - outer_h) / 2), 1)

        self.servers.eval("return 1", timeout=30)
        sizes = self.js("return [await w.innerSize(), await w.outerSize()];")
        self.assertEqual((sizes[0]["width"], sizes[0]["height"]), (350, 650))
        self.assertEqual((sizes[1]["width"], sizes[1]["height"]), (outer_w, outer_h))

        wenk.send_delete_window(self.wid)
        self.assertEqual(self.app.wait_exit(timeout=15), 0, self.app.describe())

    def test_states_the_window_manager_grants(self):
        self.servers.eval("return 1", timeout=30)
        maximized = self.js("await w.maximize(); await sleep(500); const r = [await w.isMaximized(), await w.innerSize()];"
                            "await w.unmaximize(); await sleep(500); return [...r, await w.isMaximized()];")
        self.assertEqual(maximized[0], True)
        self.assertEqual(maximized[1]["width"], SCREEN_W)
        self.assertEqual(maximized[2], False)
        fullscreen = self.js("await w.setFullscreen(true); await sleep(500); const r = [await w.isFullscreen(),"
                             " await w.innerSize()]; await w.setFullscreen(false); await sleep(500);"
                             " return [...r, await w.isFullscreen()];")
        self.assertEqual(fullscreen[0], True)
        self.assertEqual((fullscreen[1]["width"], fullscreen[1]["height"]), (SCREEN_W, SCREEN_H))
        self.assertEqual(fullscreen[2], False)
        minimized = self.js("await w.minimize(); await sleep(500); const r = await w.isMinimized();"
                            " await w.unminimize(); await sleep(500); return [r, await w.isMinimized()];")
        self.assertEqual(minimized, [True, False])
        wenk.wait_until(lambda: wenk.geometry(self.wid)["width"] == 350, timeout=5, what="the old size back")

    def test_drag_region_moves_the_window(self):
        self.servers.eval("return 1", timeout=30)
        before = wenk.wait_until(lambda: (lambda g: g if g["x"] > 1000 else None)(wenk.geometry(self.wid)),
                                 timeout=10, what="the start-up move")
        start = (before["x"] + 150, before["y"] + 150)
        pointer_drag(start, (start[0] - 200, start[1] + 50))
        after = wenk.wait_until(lambda: (lambda g: g if g["x"] != before["x"] else None)(wenk.geometry(self.wid)),
                                timeout=5, what="the window to move")
        self.assertEqual((after["x"] - before["x"], after["y"] - before["y"]), (-200, 50))
        self.assertEqual((after["width"], after["height"]), (350, 650))

    def test_borderless_window_resizes_from_its_edge(self):
        self.servers.eval("return 1", timeout=30)
        wenk.wait_until(lambda: wenk.geometry(self.wid)["x"] > 1000, timeout=10, what="the start-up move")
        self.js("await w.setPosition(new W.PhysicalPosition(300, 200)); await w.setDecorations(false); await sleep(300);")
        g = wenk.wait_until(lambda: (lambda g: g if wenk.frame_extents(self.wid) == (0, 0, 0, 0) and g["x"] == 300
                                     else None)(wenk.geometry(self.wid)), timeout=5, what="a borderless window")
        edge = (g["x"] + g["width"] - 2, g["y"] + g["height"] // 2)
        subprocess.run(["xdotool", "mousemove", str(edge[0] - 40), str(edge[1])], check=True)
        pointer_drag(edge, (edge[0] + 100, edge[1]))
        wenk.wait_until(lambda: wenk.geometry(self.wid)["width"] == 450, timeout=5, what="the resize")
        # Inside the page, away from the edges, a press is the page's own.
        inside = (g["x"] + 20, g["y"] + 300)
        pointer_drag(inside, (inside[0] + 100, inside[1]))
        time.sleep(0.3)  # a resize that should not happen: nothing to wait for
        self.assertEqual(wenk.geometry(self.wid)["width"], 450)


if __name__ == "__main__":
    unittest.main(verbosity=2)
