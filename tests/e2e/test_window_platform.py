"""Windows as the window system shows them, driven from a page of server 1 through the bridge.

No window manager: positions and sizes are exact.
"""
import os
import subprocess
import tempfile
import time
import unittest

import wenk
from wenk import move_and_release, press_and_move

SCREEN_W, SCREEN_H = 1920, 1080
PRELUDE = ("const W = window.__QUELM__.window; const w = W.appWindow;"
           "const sleep = (ms) => new Promise((r) => setTimeout(r, ms));\n")


def icon_sizes(wid):
    """Sizes of the icons a window advertises (_NET_WM_ICON)."""
    text = subprocess.run(["xprop", "-id", str(wid), "_NET_WM_ICON"], capture_output=True, text=True).stdout
    return [tuple(int(n) for n in pair) for pair in __import__("re").findall(r"Icon \((\d+) x (\d+)\)", text)]


class WindowPlatform(unittest.TestCase):
    def setUp(self):
        self.servers, _ = wenk.driven_servers(self.addCleanup)
        self.servers.route(wenk.server_hosts()[0], "/second", wenk.driver_page(title="second"))
        self.app = wenk.Launcher(servers=self.servers)
        self.wid = wenk.start_on_driven_page(self.app, self.addCleanup)

    def js(self, code, label="main"):
        return self.servers.eval(PRELUDE + code, label=label)

    def test_main_window_state_as_created(self):
        state = self.js("""
            const names = ['scaleFactor', 'innerSize', 'outerSize', 'isFullscreen', 'isMinimized', 'isMaximized',
                           'isFocused', 'isDecorated', 'isResizable', 'isMaximizable', 'isMinimizable', 'isClosable',
                           'isVisible', 'title'];
            const out = {};
            for (const n of names) out[n] = await w[n]();
            out.monitor = await W.currentMonitor();
            return out;""")
        self.assertEqual(state["scaleFactor"], 1)
        self.assertEqual((state["innerSize"]["width"], state["innerSize"]["height"]), (350, 650))
        self.assertEqual((state["outerSize"]["width"], state["outerSize"]["height"]), (350, 650))
        for flag, value in (("isFullscreen", False), ("isMinimized", False), ("isMaximized", False),
                            ("isFocused", True), ("isDecorated", True), ("isResizable", True), ("isMaximizable", True),
                            ("isMinimizable", True), ("isClosable", True), ("isVisible", True)):
            self.assertEqual(state[flag], value, flag)
        self.assertEqual(state["title"], "WenkPlus")
        self.assertEqual((state["monitor"]["size"]["width"], state["monitor"]["size"]["height"]), (SCREEN_W, SCREEN_H))
        self.assertIn((128, 128), icon_sizes(self.wid), "the program icon is every window's default icon")

    def test_size_position_and_limits_reach_the_window_system(self):
        self.js("await w.setSize(new W.LogicalSize(400, 300)); await w.setPosition(new W.PhysicalPosition(100, 120));")
        wenk.wait_until(lambda: wenk.geometry(self.wid) == {"x": 100, "y": 120, "width": 400, "height": 300},
                        timeout=5, what="size and position")
        # A window that may not be resized by the user still takes sizes from the page.
        self.js("await w.setResizable(false); await w.setSize(new W.LogicalSize(380, 320));")
        wenk.wait_until(lambda: wenk.geometry(self.wid)["width"] == 380, timeout=5, what="fixed-size resize")
        self.assertFalse(self.js("return await w.isResizable();"))
        self.js("await w.setResizable(true); await w.setMinSize(new W.LogicalSize(500, 500));")
        wenk.wait_until(lambda: wenk.geometry(self.wid)["width"] >= 500, timeout=5, what="minimum size")
        self.js("await w.setMinSize(null); await w.setSize(new W.LogicalSize(350, 650)); await w.center();")
        centred = {"x": (SCREEN_W - 350) // 2, "y": (SCREEN_H - 650) // 2, "width": 350, "height": 650}
        wenk.wait_until(lambda: wenk.geometry(self.wid) == centred, timeout=5, what="centred window")

    def test_hide_and_show_keep_the_place_and_the_page(self):
        self.js("await w.setPosition(new W.PhysicalPosition(200, 100)); await sleep(200); window.kept = 42;")
        self.js("await w.hide();")
        wenk.wait_until(lambda: not wenk.find_windows(name="WenkPlus"), timeout=5, what="hidden window")
        self.assertFalse(self.js("return await w.isVisible();"))
        self.js("await w.show();")
        wenk.wait_until(lambda: wenk.find_windows(name="WenkPlus"), timeout=5, what="shown window")
        self.assertEqual(wenk.geometry(self.wid)["x"], 200)
        self.assertEqual(wenk.geometry(self.wid)["y"], 100)
        self.assertEqual(self.js("return window.kept;"), 42)

    def test_a_window_created_by_a_page_gets_its_options_and_the_bridge(self):
        url = "http://%s/second" % wenk.server_hosts()[0]
        self.js("""
            await new Promise((resolve, reject) => {
              const second = new W.WebviewWindow('quelm', {url: %r, width: 300, height: 200, x: 10, y: 20,
                                                           title: 'Second', decorations: false, resizable: false});
              second.once('quelm://created', resolve);
              second.once('quelm://error', (e) => reject(new Error(e.payload)));
            });""" % url)
        second = self.app.wait_window("Second")
        wenk.wait_until(lambda: wenk.geometry(second) == {"x": 10, "y": 20, "width": 300, "height": 200},
                        timeout=5, what="the new window's geometry")
        # The new page runs the injected scripts, knows both windows and reaches the host.
        labels = self.js("return window.__QUELM_METADATA__.__windows.map((r) => r.label);", label="quelm")
        self.assertEqual(labels, ["main", "quelm"])
        self.assertEqual(self.js("return [await w.isDecorated(), await w.isResizable()];", label="quelm"),
                         [False, False])
        self.assertEqual(self.js("return window.__QUELM_METADATA__.__windows.map((r) => r.label);"), ["main", "quelm"])

        # Closing it like a user leaves the program running with the main window.
        wenk.send_delete_window(second)
        wenk.wait_until(lambda: not wenk.find_windows(name="Second"), timeout=5, what="the second window to close")
        wenk.wait_until(lambda: self.js("return window.__QUELM_METADATA__.__windows.map((r) => r.label);") == ["main"],
                        timeout=5, what="main's window list to drop the second window")
        self.assertTrue(self.app.running())

    def test_a_page_can_keep_its_window_open_when_the_user_closes_it(self):
        self.js("""
            window.asked = 0;
            await w.onCloseRequested((event) => { window.asked += 1; event.preventDefault(); });""")
        wenk.send_delete_window(self.wid)
        wenk.wait_until(lambda: self.js("return window.asked;") == 1, timeout=5, what="the close request")
        self.assertTrue(self.app.running())
        self.assertEqual(len(wenk.find_windows(name="WenkPlus")), 1)

    def test_icon_from_raw_pixels_and_refusal_of_a_bad_buffer(self):
        manage = ("return await window.__QUELM_INVOKE__('quelm', {__quelmModule: 'Window', message: {cmd: 'manage',"
                  " data: {cmd: {type: 'setIcon', payload: {icon: {rgba: new Array(%d).fill(200), width: 2,"
                  " height: 2}}}}}});")
        self.assertIsNone(self.js(manage % 16))
        wenk.wait_until(lambda: icon_sizes(self.wid) == [(2, 2)], timeout=5, what="the 2x2 icon")
        with self.assertRaises(wenk.PageError) as refused:
            self.js(manage % 15)
        self.assertTrue(str(refused.exception).startswith("runtime error: invalid icon: "), str(refused.exception))

    def test_app_scheme_answers_each_window_with_its_own_origin(self):
        host = wenk.server_hosts()[0]
        self.servers.route(host + ":8089", "/second", wenk.driver_page(title="second"))
        self.js("""
            await new Promise((resolve, reject) => {
              const second = new W.WebviewWindow('quelm', {url: 'http://%s:8089/second', title: 'Second'});
              second.once('quelm://created', resolve);
              second.once('quelm://error', (e) => reject(new Error(e.payload)));
            });""" % host)
        fetch_css = """const r = await fetch('quelm://localhost/styles.css');
                       return [r.status, r.headers.get('content-type'), (await r.text()).length > 0];"""
        self.assertEqual(self.js(fetch_css, label="quelm"), [200, "text/css", True])
        # The main window opened on the app scheme: its answers name that origin, which a page of
        # server 1 is not.
        with self.assertRaises(wenk.PageError):
            self.js(fetch_css)

    def test_a_dark_window_turns_the_application_dark_and_windows_are_told(self):
        self.assertEqual(self.js("window.themes = []; await w.onThemeChanged((e) => window.themes.push(e.payload));"
                                 " return await w.theme();"), "light")
        url = "http://%s/second" % wenk.server_hosts()[0]
        self.js("""
            await new Promise((resolve, reject) => {
              const second = new W.WebviewWindow('quelm', {url: %r, title: 'Second', theme: 'DARK'});
              second.once('quelm://created', resolve);
              second.once('quelm://error', (e) => reject(new Error(e.payload)));
            });""" % url)
        wenk.wait_until(lambda: self.js("return window.themes;") == ["dark"], timeout=5, what="the theme event")
        # GTK 3 themes the whole application: every window reports what it now shows.
        self.assertEqual(self.js("return await w.theme();"), "dark")
        self.assertEqual(self.js("return await w.theme();", label="quelm"), "dark")

    def test_developer_tools_and_print_dialog_open_from_the_page(self):
        manage = ("return await window.__QUELM_INVOKE__('quelm', {__quelmModule: 'Window', message: {cmd: 'manage',"
                  " data: {cmd: {type: '%s'}}}});")
        inspector = lambda: wenk.find_windows(name="Web Inspector")
        self.assertIsNone(self.js(manage % "__toggleDevtools"))
        wenk.wait_until(inspector, timeout=10, what="the developer tools")
        self.js(manage % "__toggleDevtools")
        wenk.wait_until(lambda: not inspector(), timeout=10, what="the developer tools to close")

        self.assertIsNone(self.js(manage % "print"))  # answered at once, the dialog stays open
        dialog = wenk.wait_until(lambda: (wenk.find_windows(name="Print") or [None])[0], timeout=10,
                                 what="the print dialog")
        wenk.send_delete_window(dialog)
        wenk.wait_until(lambda: not wenk.find_windows(name="Print"), timeout=10, what="the print dialog to close")
        self.assertEqual(self.js("return 7;"), 7)

    def test_files_dragged_onto_the_window_become_file_drop_events(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(__import__("shutil").rmtree, folder)
        paths = [os.path.join(folder, name) for name in ("a b.txt", "c.txt")]
        for path in paths:
            with open(path, "w") as f:
                f.write("x")
        self.js("""window.drops = [];
                   await w.onFileDropEvent((e) => window.drops.push(e.payload));
                   await w.setPosition(new W.PhysicalPosition(400, 100));""")
        with wenk.file_drag_source(paths) as source:
            start = (wenk.geometry(source)["x"] + 60, wenk.geometry(source)["y"] + 60)
            wenk.wait_until(lambda: wenk.geometry(self.wid)["x"] == 400, timeout=5, what="the window in place")
            target = (550, 250)
            drops = lambda: self.js("return window.drops;")

            # Over the window and back out: hover, then cancel.
            press_and_move(start, target)
            wenk.wait_until(lambda: drops() == [{"type": "hover", "paths": paths}], timeout=5, what="hover")
            move_and_release(target, (start[0] + 200, start[1]))
            wenk.wait_until(lambda: len(drops()) == 2, timeout=5, what="cancel")
            self.assertEqual(drops()[1], {"type": "cancel"})

            # Over the window and released there: hover, then drop; the page stays where it was.
            press_and_move(start, target)
            move_and_release(target, (target[0] + 10, target[1]))
            wenk.wait_until(lambda: len(drops()) == 4, timeout=5, what="drop")
            self.assertEqual(drops()[2:], [{"type": "hover", "paths": paths}, {"type": "drop", "paths": paths}])
            self.assertEqual(self.js("return location.pathname;"), "/")


if __name__ == "__main__":
    unittest.main(verbosity=2)
