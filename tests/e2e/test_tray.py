"""The tray icon as a status-notifier panel sees it: its menu, its items and clicks."""
import unittest

import wenk


class Tray(unittest.TestCase):
    def setUp(self):
        self.watcher = wenk.StatusNotifierWatcher()
        self.addCleanup(self.watcher.close)
        self.app = wenk.Launcher()
        self.app.start()
        self.addCleanup(self.app.stop)
        self.app.wait_window("WenkPlus")
        self.item = self.watcher.wait_item()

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


if __name__ == "__main__":
    unittest.main(verbosity=2)
