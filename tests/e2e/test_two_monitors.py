"""Two monitors side by side: the monitor records pages read, and moves that use the monitor the
window is on rather than the primary one.

Xorg with the dummy driver and one output per monitor (Xvfb shows one monitor only). The left
monitor is not the primary, and the main window first shows on it. No window manager.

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


def record(name, x, y, width, height):
    """A monitor record as pages read it."""
    return {"name": name, "scaleFactor": 1, "position": {"type": "Physical", "x": x, "y": y},
            "size": {"type": "Physical", "width": width, "height": height}}


def right_middle(monitor, size):
    x, y, width, height = monitor[:4]
    return x + width - size[0], y + height // 2 - size[1] // 2


class TwoMonitors(unittest.TestCase):
    def setUp(self):
        self.monitors = xrandr_monitors()
        by_x = sorted(self.monitors.items(), key=lambda item: item[1][0])
        self.assertEqual(len(by_x), 2, "the harness shows two monitors")
        (self.left_name, self.left), (self.right_name, self.right) = by_x
        self.assertTrue(self.right[4] and not self.left[4], "the right monitor is the primary one")
        self.servers, self.host = wenk.driven_servers(self.addCleanup)
        env, self.inspector_port = inspected_page.inspector_env()
        self.app = wenk.Launcher(servers=self.servers, env=env)
        self.wid = wenk.start_on_driven_page(self.app, self.addCleanup)

    def js(self, code):
        return self.servers.eval(PRELUDE + code)

    def tearDown(self):
        self.assertTrue(self.app.running(), self.app.describe())

    def test_start_up_move_uses_the_monitor_the_window_first_shows_on(self):
        # The window first shows at the screen's origin, on the left monitor, not the primary.
        x, y = right_middle(self.left, (350, 650))
        self.assertEqual((x, y), (930, 187))
        wenk.wait_until(lambda: wenk.geometry(self.wid) == {"x": x, "y": y, "width": 350, "height": 650},
                        timeout=10, what="the start-up move on the left monitor")

    def test_monitor_records_follow_the_window(self):
        left = record(self.left_name, *self.left[:4])
        right = record(self.right_name, *self.right[:4])
        listed = self.js("return await W.availableMonitors();")
        self.assertEqual(sorted(listed, key=lambda m: m["position"]["x"]), [left, right])
        self.assertEqual(self.js("return await W.primaryMonitor();"), right)
        # Where most of a window is decides its monitor; the window is 350 wide.
        for x, expected in ((100, left), (self.right[0] - 176, left), (self.right[0] - 174, right),
                            (self.right[0] + 400, right)):
            self.js("await w.setPosition(new W.PhysicalPosition(%d, 100));" % x)
            wenk.wait_until(lambda: wenk.geometry(self.wid)["x"] == x, timeout=5, what="the window at x %d" % x)
            self.assertEqual(self.js("return await W.currentMonitor();"), expected, "window at x %d" % x)
        self.assertEqual(self.js("return await W.primaryMonitor();"), right)

    def test_positioner_places_the_window_on_its_own_monitor(self):
        wid = inspected_page.open_loader_window(self.servers, self.host, "quelm", "Local", 300, 200)
        page = inspected_page.InspectedPage(self.inspector_port)
        self.addCleanup(page.close)
        size = (300, 200)
        left_x, right_x = self.left[0], self.right[0]
        cases = [
            # (where the window is put first, place, where it must land)
            ((right_x + 200, 300), 7, right_middle(self.right, size)),
            ((right_x + 200, 300), 0, (right_x, 0)),
            ((right_x + 200, 300), 3, (right_x + self.right[2] - 300, self.right[3] - 200)),
            ((left_x + 100, 100), 7, right_middle(self.left, size)),
            # Straddling both: 160 of its 300 pixels on the left monitor, so that one.
            ((right_x - 160, 100), 1, (right_x - 300, 0)),
            ((right_x - 140, 100), 1, (right_x + self.right[2] - 300, 0)),
        ]
        for start, position, landed in cases:
            self.js("await W.WebviewWindow.getByLabel('quelm').setPosition(new W.PhysicalPosition(%d, %d));" % start)
            wenk.wait_until(lambda: (wenk.geometry(wid)["x"], wenk.geometry(wid)["y"]) == start, timeout=5,
                            what="the window at %s" % (start,))
            self.assertIsNone(page.move_window(position))
            wenk.wait_until(lambda: (wenk.geometry(wid)["x"], wenk.geometry(wid)["y"]) == landed, timeout=5,
                            what="place %d from %s at %s; shown at %s" % (position, start, landed,
                                                                         wenk.geometry(wid)))


if __name__ == "__main__":
    unittest.main(verbosity=2)
