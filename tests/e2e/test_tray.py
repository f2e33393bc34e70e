"""The tray icon as a status-notifier panel sees it: its menu, its items and clicks."""
import os
import shutil
import stat
import tempfile
import unittest

import wenk


class Tray(unittest.TestCase):
    def setUp(self):
        self.watcher = wenk.StatusNotifierWatcher()
        self.addCleanup(self.watcher.close)
        self.servers = wenk.FakeServers()
        self.addCleanup(self.servers.close)
        self.app = wenk.Launcher(servers=self.servers)
        self.app.start()
        self.addCleanup(self.app.stop)
        self.app.wait_window("WenkPlus")
        try:
            self.item = self.watcher.wait_item()
        except TimeoutError as e:
            # Keep what the launcher said: a missing item is a start-up race worth diagnosing.
            raise AssertionError("%s; launcher stderr:\n%s" % (e, self.app.stderr()[-4000:])) from e

    def wait_stdout(self, text):
        wenk.wait_until(lambda: text in self.app.stdout(), timeout=10, what=repr(text))

    def test_menu_has_quit_a_separator_and_hide(self):
        menu = self.watcher.menu(self.item)
        self.assertEqual([(label, kind) for _, label, kind in menu],
                         [("关闭窗口", "standard"), ("", "separator"), ("隐藏窗口", "standard")])
        icon = self.watcher.item_property(self.item, "IconName")
        self.assertTrue(icon, "the item names an icon")

    def test_clicks_on_the_icon_reach_the_tray_handler(self):
        self.watcher.activate(self.item)
        self.wait_stdout("左键\n")
        self.watcher.context_menu(self.item)
        self.wait_stdout("右键\n")
        self.assertTrue(self.app.running())

    def test_hide_without_a_home_window_changes_nothing_and_quit_ends_with_status_0(self):
        menu = {label: menu_id for menu_id, label, _ in self.watcher.menu(self.item)}
        self.watcher.click_menu_item(self.item, menu["隐藏窗口"])
        self.wait_stdout("id: hide\n")
        self.assertEqual([label for _, label, _ in self.watcher.menu(self.item)][2], "隐藏窗口")
        self.assertEqual(len(wenk.find_windows(name="WenkPlus", pid=self.app.process.pid)), 1)

        self.watcher.click_menu_item(self.item, menu["关闭窗口"])
        self.assertEqual(self.app.wait_exit(timeout=10), 0, self.app.describe())
        self.assertTrue(self.app.stdout().endswith("id: quit\n"), self.app.describe())

    def test_hide_toggles_a_home_window_and_retitles_the_item(self):
        host = wenk.serve_driven_server1(self.servers)
        self.servers.route(host, "/home", wenk.page("<p>home</p>"))
        self.servers.eval("return 1", timeout=30)
        self.servers.eval("""
            await new Promise((resolve, reject) => {
              const home = new window.__QUELM__.window.WebviewWindow('home', {url: 'http://%s/home', title: 'Home',
                                                                              x: 30, y: 40, width: 320, height: 240});
              home.once('quelm://created', resolve);
              home.once('quelm://error', (e) => reject(new Error(e.payload)));
            });""" % host)
        home = self.app.wait_window("Home")
        place = wenk.wait_until(lambda: (lambda g: g if (g["x"], g["y"]) == (30, 40) else None)(wenk.geometry(home)),
                                timeout=5, what="home in place")
        menu_id = {label: i for i, label, _ in self.watcher.menu(self.item)}["隐藏窗口"]
        title = lambda: [label for _, label, _ in self.watcher.menu(self.item)][2]

        self.watcher.click_menu_item(self.item, menu_id)
        wenk.wait_until(lambda: not wenk.find_windows(name="Home"), timeout=5, what="home hidden")
        wenk.wait_until(lambda: title() == "显示窗口", timeout=5, what="the item to read 显示窗口")

        self.watcher.click_menu_item(self.item, menu_id)
        wenk.wait_until(lambda: wenk.find_windows(name="Home"), timeout=5, what="home shown")
        wenk.wait_until(lambda: title() == "隐藏窗口", timeout=5, what="the item to read 隐藏窗口")
        self.assertEqual(wenk.geometry(home), place)  # shown where it was, at its size
        self.assertEqual(self.app.stdout().count("id: hide\n"), 2)


class TrayIconFile(unittest.TestCase):
    def test_an_unwritable_home_falls_back_to_a_private_temporary_folder(self):
        watcher = wenk.StatusNotifierWatcher()
        self.addCleanup(watcher.close)
        # A home below a regular file cannot be created, not even by root. Empty XDG variables
        # count as unset: the runtime and cache folders would be under that home.
        # The engine's web-content sandbox cannot start under such a home (it binds files from
        # it and aborts), so this test of the tray's fallback runs web content unconfined.
        home = os.path.join(os.devnull, "home")
        app = wenk.Launcher(env={"HOME": home, "XDG_RUNTIME_DIR": "", "XDG_CACHE_HOME": "",
                                 "XDG_DATA_HOME": "", "XDG_CONFIG_HOME": "",
                                 "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS": "1"})
        app.start()
        self.addCleanup(app.stop)
        app.wait_window("WenkPlus")
        item = watcher.wait_item()
        folder = watcher.item_property(item, "IconThemePath")
        self.addCleanup(shutil.rmtree, folder, True)
        self.assertTrue(folder.startswith(os.path.join(tempfile.gettempdir(), "wenkplus-tray-")), folder)
        self.assertEqual(stat.S_IMODE(os.stat(folder).st_mode), 0o700, "private to the user")
        icon = os.path.join(folder, watcher.item_property(item, "IconName") + ".png")
        with open(icon, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
        self.assertTrue(app.running(), app.describe())


if __name__ == "__main__":
    unittest.main(verbosity=2)
