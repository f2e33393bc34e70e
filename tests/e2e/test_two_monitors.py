"""Two monitors side by side: the monitor records pages read, and moves that use the monitor the
window is on rather than the primary one; at window scale 1 and 2.

Xorg with the dummy driver and one output per monitor (Xvfb shows one monitor only). The left
monitor is not the primary, and the main window first shows on it. No window manager, so
positions and sizes on the X screen, which counts physical pixels, are exact.

# e2e: monitors --primary 1 1280x1024 1920x1080
"""
import re
import subprocess
import unittest

import inspected_page
import wenk

PRELUDE = "const W = window.__QUELM__.window; const w = W.appWindow;\n"


def xrandr_monitors():
    """The monitors as xrandr lists them: {name: (x, y, width, height, primary)}."""
    text = subprocess.run(["xrandr", "--listmonitors"], capture_output=True, text=True, check=True).stdout
    found = {}
    for flags, name, w, h, x, y in re.findall(r"^\s*\d+: \+(\*?)(\S+) (\d+)/\d+x(\d+)/\d+\+(\d+)\+(\d+)", text, re.M):
        found[name] = (int(x), int(y), int(w), int(h), flags == "*")
    return found


def right_middle(monitor, size):
    x, y, width, height = monitor[:4]
    return x + width - size[0], y + int(height / 2) - int(size[1] / 2)


class TwoMonitors(unittest.TestCase):
    SCALE = 1

    def setUp(self):
        self.monitors = xrandr_monitors()
        by_x = sorted(self.monitors.items(), key=lambda item: item[1][0])
        self.assertEqual(len(by_x), 2, "the harness shows two monitors")
        (self.left_name, self.left), (self.right_name, self.right) = by_x
        self.assertTrue(self.right[4] and not self.left[4], "the right monitor is the primary one")
        self.servers, self.host = wenk.driven_servers(self.addCleanup)
        env, self.inspector_port = inspected_page.inspector_env()
        env["GDK_SCALE"] = str(self.SCALE)
        self.app = wenk.Launcher(servers=self.servers, env=env)
        self.wid = wenk.start_on_driven_page(self.app, self.addCleanup)

    def js(self, code):
        return self.servers.eval(PRELUDE + code)

    def physical(self, *logical):
        return tuple(v * self.SCALE for v in logical)

    def record(self, name, monitor):
        """A monitor record as pages read it."""
        x, y, width, height = monitor[:4]
        return {"name": name, "scaleFactor": self.SCALE, "position": {"type": "Physical", "x": x, "y": y},
                "size": {"type": "Physical", "width": width, "height": height}}

    def tearDown(self):
        self.assertTrue(self.app.running(), self.app.describe())

    def test_start_up_move_uses_the_monitor_the_window_first_shows_on(self):
        # The window first shows at the screen's origin, on the left monitor, not the primary.
        size = self.physical(350, 650)
        x, y = right_middle(self.left, size)
        wenk.wait_until(lambda: wenk.geometry(self.wid) == {"x": x, "y": y, "width": size[0], "height": size[1]},
                        timeout=10, what="the start-up move on the left monitor to (%d, %d)" % (x, y))

    def test_monitor_records_follow_the_window(self):
        left, right = self.record(self.left_name, self.left), self.record(self.right_name, self.right)
        listed = self.js("return await W.availableMonitors();")
        self.assertEqual(sorted(listed, key=lambda m: m["position"]["x"]), [left, right])
        self.assertEqual(self.js("return await W.primaryMonitor();"), right)
        # The monitor showing most of the window (by area: at scale 2 the window is taller than the
        # left monitor) is its monitor.
        half = self.physical(350)[0] // 2
        edge = self.right[0]
        for x, expected in ((100, left), (edge - half - 40, left), (edge - half + 40, right), (edge + 400, right)):
            self.js("await w.setPosition(new W.PhysicalPosition(%d, 100));" % x)
            wenk.wait_until(lambda: wenk.geometry(self.wid)["x"] == x, timeout=5, what="the window at x %d" % x)
            self.assertEqual(self.js("return await W.currentMonitor();"), expected, "window at x %d" % x)
        self.assertEqual(self.js("return await W.primaryMonitor();"), right)

    def test_positioner_places_the_window_on_its_own_monitor(self):
        wid = inspected_page.open_loader_window(self.servers, self.host, "quelm", "Local", 300, 200)
        page = inspected_page.InspectedPage(self.inspector_port)
        self.addCleanup(page.close)
        width, height = size = self.physical(300, 200)
        edge, right_end = self.right[0], self.right[0] + self.right[2]
        cases = [
            # (where the window is put first, place, where it must land)
            ((edge + 200, 300), 7, right_middle(self.right, size)),
            ((edge + 200, 300), 0, (edge, 0)),
            ((edge + 200, 300), 3, (right_end - width, self.right[3] - height)),
            ((100, 100), 7, right_middle(self.left, size)),
            # Straddling both: most of it on the left monitor, then most on the right one.
            ((edge - width // 2 - 10, 100), 1, (edge - width, 0)),
            ((edge - width // 2 + 10, 100), 1, (right_end - width, 0)),
        ]
        for start, position, landed in cases:
            self.js("await W.WebviewWindow.getByLabel('quelm').setPosition(new W.PhysicalPosition(%d, %d));" % start)
            wenk.wait_until(lambda: (wenk.geometry(wid)["x"], wenk.geometry(wid)["y"]) == start, timeout=5,
                            what="the window at %s" % (start,))
            self.assertIsNone(page.move_window(position))
            wenk.wait_until(lambda: (wenk.geometry(wid)["x"], wenk.geometry(wid)["y"]) == landed, timeout=5,
                            what="place %d from %s at %s; shown at %s" % (position, start, landed,
                                                                         wenk.geometry(wid)))


class TwoMonitorsAtScale2(TwoMonitors):
    """The same at window scale 2: the right monitor's position, too, is in physical pixels."""
    SCALE = 2


if __name__ == "__main__":
    unittest.main(verbosity=2)
