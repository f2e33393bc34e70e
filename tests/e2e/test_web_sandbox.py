"""Web content runs in the engine's bubblewrap sandbox: the page's web process is a child of
bwrap (and the page still reaches the host); a system that cannot create the sandbox is refused
at start with one line naming the cause and the engine's switch, which then runs it unconfined;
so is a home where the engine's folders cannot exist."""
import os
import unittest

import wenk

SWITCH = "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"


def parent_of(pid):
    with open("/proc/%d/stat" % pid) as f:
        return int(f.read().rsplit(")", 1)[1].split()[1])


def name_of(pid):
    with open("/proc/%d/comm" % pid) as f:
        return f.read().strip()


def web_processes(root):
    return [pid for pid in wenk.descendants(root) if name_of(pid).startswith("WebKitWebProces")]


class NoUserNamespaces(wenk.Launcher):
    """The launcher in a namespace that may create no further user namespace, as on a system
    that switched them off."""

    def command(self):
        return ["bwrap", "--dev-bind", "/", "/", "--unshare-user", "--disable-userns",
                "--assert-userns-disabled", "--", self.program]


class WebSandbox(unittest.TestCase):
    def test_the_page_runs_in_a_child_of_bwrap_and_reaches_the_host(self):
        servers, _, app, _ = wenk.driven_launcher(self.addCleanup)
        self.assertEqual(servers.eval("return await window.__QUELM__.app.getName();"),
                         wenk.build_setting("WENK_PRODUCT_NAME"))
        web = wenk.wait_until(lambda: web_processes(app.process.pid), what="the page's web process")
        for pid in web:
            self.assertEqual(name_of(parent_of(pid)), "bwrap", "web process %d is confined" % pid)

    def test_a_system_without_the_sandbox_is_refused_with_the_switch_named(self):
        servers, _ = wenk.driven_servers(self.addCleanup)
        app = NoUserNamespaces(servers=servers)
        app.start()
        self.addCleanup(app.stop)
        self.assertNotEqual(app.wait_exit(timeout=30), 0)
        lines = [line for line in app.stderr().splitlines() if "cannot start" in line]
        self.assertEqual(len(lines), 1, app.describe())
        self.assertIn("bubblewrap sandbox", lines[0])
        self.assertIn(SWITCH + "=1", lines[0])
        self.assertEqual(wenk.find_windows(pid=app.process.pid), [])

    def test_a_home_that_cannot_hold_the_engines_folders_is_refused_with_the_switch_named(self):
        # The engine binds the website-data folders into the sandbox and would abort at the first
        # page when they cannot exist.
        servers, _ = wenk.driven_servers(self.addCleanup)
        app = wenk.Launcher(servers=servers, env={"HOME": os.path.join(os.devnull, "home"), "XDG_DATA_HOME": "",
                                                  "XDG_CACHE_HOME": "", "XDG_RUNTIME_DIR": ""})
        app.start()
        self.addCleanup(app.stop)
        self.assertEqual(app.wait_exit(timeout=30), 1, app.describe())
        lines = [line for line in app.stderr().splitlines() if "cannot start" in line]
        self.assertEqual(len(lines), 1, app.describe())
        self.assertIn("folder for website data cannot be created (%s/home/" % os.devnull, lines[0])
        self.assertIn(SWITCH + "=1", lines[0])
        self.assertEqual(wenk.find_windows(pid=app.process.pid), [])

    def test_the_engines_switch_runs_web_content_unconfined(self):
        servers, _ = wenk.driven_servers(self.addCleanup)
        app = NoUserNamespaces(servers=servers, env={SWITCH: "1"})
        app.start()  # app.process is the outer bwrap, the launcher its child
        self.addCleanup(app.stop)
        self.assertEqual(servers.eval("return 1", timeout=30), 1, app.describe())
        web = wenk.wait_until(lambda: web_processes(app.process.pid), what="the page's web process")
        self.assertEqual({name_of(parent_of(pid)) for pid in web}, {"wenkplus"}, "started by the launcher itself")


if __name__ == "__main__":
    unittest.main()
