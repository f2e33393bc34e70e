"""A page ends or restarts the program: exit with its code and the tray item gone from the bus;
relaunch as a new process with the same arguments (the program now at the path it was started
from, after an upgrade), this one ending with 0."""
import os
import subprocess
import unittest

import bridge_pages
import wenk


def cmdline(pid):
    with open("/proc/%d/cmdline" % pid, "rb") as f:
        return f.read().split(b"\0")[:-1]


class ProcessModule(unittest.TestCase):
    def setUp(self):
        self.servers, _ = wenk.driven_servers(self.addCleanup)

    def start(self, app):
        wenk.start_on_driven_page(app, self.addCleanup)

    def test_exit_ends_with_the_code_and_takes_the_tray_item_along(self):
        watcher = wenk.StatusNotifierWatcher()
        self.addCleanup(watcher.close)
        app = bridge_pages.LocalLauncher(servers=self.servers)
        self.start(app)
        bus_name, _ = watcher.wait_item()
        self.servers.eval("window.__QUELM__.process.exit(3); return 1")
        self.assertEqual(app.wait_exit(timeout=15), 3)
        has_owner = lambda: watcher._call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                          "NameHasOwner", (bus_name,), "(s)").unpack()[0]
        wenk.wait_until(lambda: not has_owner(), timeout=10, what="the tray item's bus name to go")

    def test_relaunch_starts_a_new_process_and_this_one_ends_with_zero(self):
        app = bridge_pages.LocalLauncher(servers=self.servers)
        self.start(app)
        executable = os.path.join(app.folder, "wenkplus")
        before = cmdline(app.process.pid)
        self.servers.eval("window.__QUELM__.process.relaunch(); return 1")
        self.assertEqual(app.wait_exit(timeout=15), 0)
        new = wenk.wait_until(lambda: wenk.processes_of(executable), timeout=15, what="the relaunched process")
        try:
            self.assertNotIn(app.process.pid, new)
            self.assertEqual(cmdline(new[0]), before)
            self.assertEqual(os.readlink("/proc/%d/cwd" % new[0]), app.folder)
        finally:
            for pid in new:
                subprocess.run(["kill", "-9", str(pid)])

    def test_relaunch_after_an_upgrade_starts_the_new_program(self):
        app = bridge_pages.LocalLauncher(servers=self.servers)
        self.start(app)
        executable = os.path.join(app.folder, "wenkplus")
        marker = os.path.join(app.folder, "new-program-ran")
        # An upgrade replaces the file: the running program's image is now a deleted file.
        os.unlink(executable)
        with open(executable, "w") as f:
            f.write('#!/bin/sh\necho "$0 $*" > "%s"\n' % marker)
        os.chmod(executable, 0o755)
        self.servers.eval("window.__QUELM__.process.relaunch(); return 1")
        self.assertEqual(app.wait_exit(timeout=15), 0)
        wenk.wait_until(lambda: os.path.exists(marker) and os.path.getsize(marker) > 0, timeout=15,
                        what="the upgraded program to start")
        with open(marker) as f:
            self.assertEqual(f.read().split()[0], executable)


if __name__ == "__main__":
    unittest.main()
