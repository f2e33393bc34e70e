"""What a page can still do to the program and the desktop, contained: one new instance per
process however often it relaunches; notifications too large for the bus end nothing, and what
reaches the notification server is bounded, shown as sent and never names a remote icon; keys
that type text cannot be taken from other programs; a pointer grab ends with its document;
shell.open opens exactly what it checked."""
import ctypes
import json
import os
import shutil
import stat
import subprocess
import tempfile
import unittest

import bridge_pages
import desktop_peers
import wenk

PRELUDE = ("const Q = window.__QUELM__;"
           "const settle = (p) => p.then((value) => ({ok: true, value}), (error) => ({ok: false, error: String(error)}));"
           "const notify = (message) => Q.invoke('quelm', {__quelmModule: 'Notification', message});\n")
APP_NAME = "com.quelm.dev"  # the program's identifier
MAX_TEXT = 64 * 1024  # bytes of a notification's title and of its body
REGEX_TEXT = ("shell error: failed to open: Scoped command argument at position 0 was found, but failed regex "
              "validation ^((mailto:\\w+)|(tel:\\w+)|(https?://\\w+)).+")


class ProgramEnds(unittest.TestCase):
    def test_five_relaunches_in_one_task_start_one_new_instance_and_a_later_exit_is_ignored(self):
        servers, _ = wenk.driven_servers(self.addCleanup)
        app = bridge_pages.LocalLauncher(servers=servers)
        wenk.start_on_driven_page(app, self.addCleanup)
        executable = os.path.join(app.folder, "wenkplus")
        # The calls go out in one task, after the script's own result has been reported.
        servers.eval(PRELUDE + "setTimeout(() => { for (let i = 0; i < 5; i++) Q.process.relaunch(); "
                               "Q.process.exit(7); }, 200); return 1")
        status = app.wait_exit(timeout=15)
        new = wenk.wait_until(lambda: wenk.processes_of(executable), timeout=15, what="the relaunched process")
        self.addCleanup(lambda: [subprocess.run(["kill", "-9", str(pid)]) for pid in wenk.processes_of(executable)])
        # Every instance started was started before this one ended; wait for one to show, so
        # that none is still on its way.
        wenk.wait_until(lambda: wenk.find_windows(name="WenkPlus", pid=new[0]), timeout=30, what="the new window")
        self.assertEqual(len(wenk.processes_of(executable)), 1, "instances: %r" % wenk.processes_of(executable))
        self.assertEqual(status, 0, "the exit after the relaunch is ignored")


class NotificationServer(desktop_peers.NotificationServer):
    """The test peer, announcing the given capabilities ("body-markup": it reads bodies as markup)."""

    def __init__(self, capabilities, **options):
        self.capabilities = list(capabilities)
        super().__init__(**options)

    def _on_call(self, connection, sender, path, interface, method, params, invocation):
        if method == "GetCapabilities":
            return invocation.return_value(self._GLib.Variant("(as)", (self.capabilities,)))
        return super()._on_call(connection, sender, path, interface, method, params, invocation)


def sent(title, body="", icon=""):
    return {"app_name": APP_NAME, "title": title, "body": body, "icon": icon}


class NotificationTooLargeForTheBus(unittest.TestCase):
    def test_the_host_and_its_tray_stay_and_the_answer_is_null(self):
        server = NotificationServer(["body"])
        self.addCleanup(server.close)
        watcher = wenk.StatusNotifierWatcher()
        self.addCleanup(watcher.close)
        servers, _, app, _ = wenk.driven_launcher(self.addCleanup)
        bus_name, _ = watcher.wait_item()
        # Larger than the bus carries in one message (128 MiB).
        answer = servers.eval(PRELUDE + """
            return await settle(notify({cmd: 'notification', options: {title: 'big', body: 'x'.repeat(140e6)}}));""",
                              timeout=120)
        self.assertEqual(answer, {"ok": True, "value": None})
        self.assertIsNone(servers.eval(PRELUDE + "return await notify({cmd: 'notification', options: {title: 'after'}});"))
        got = sorted(server.wait(2), key=lambda n: n["title"])
        self.assertEqual(got, [sent("after"), sent("big", "x" * MAX_TEXT)])
        self.assertTrue(app.running(), app.describe())
        has_owner = watcher._call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "NameHasOwner", (bus_name,), "(s)").unpack()[0]
        self.assertTrue(has_owner, "the tray item is still on the bus")


class DesktopContainment(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="wenk-desktop-e2e-")
        cls.addClassCleanup(shutil.rmtree, cls.work, ignore_errors=True)
        # A named program for shell.open that appends each argument it got to a log.
        bin_dir = os.path.join(cls.work, "bin")
        os.makedirs(bin_dir)
        cls.opened = os.path.join(cls.work, "opened.log")
        script = os.path.join(bin_dir, "firefox")
        with open(script, "w") as f:
            f.write('#!/bin/sh\nfor a in "$@"; do printf "%%s\\n" "$a"; done >> "%s"\n' % cls.opened)
        os.chmod(script, stat.S_IRWXU)
        cls.servers, cls.host = wenk.driven_servers(cls.addClassCleanup)
        cls.app = wenk.Launcher(servers=cls.servers, env={"PATH": bin_dir + ":" + os.environ.get("PATH", "/usr/bin")})
        wenk.start_on_driven_page(cls.app, cls.addClassCleanup)

    def js(self, code, label="main"):
        return self.servers.eval(PRELUDE + code, label=label)

    def tearDown(self):
        self.assertTrue(self.app.running(), self.app.describe())

    # ---- notifications --------------------------------------------------------------------------

    def notify_all(self, server, notifications):
        """Sends each {title, body, icon} in order, each after the previous was answered; returns
        what the server received, in the same order."""
        before = len(server.notifications)
        self.js("for (const options of %s) await notify({cmd: 'notification', options});" % json.dumps(notifications))
        return server.wait(before + len(notifications))[before:]

    def test_notification_texts_are_bounded_and_the_body_shows_as_sent(self):
        markup = '<a href="file:///etc/passwd">open</a> & <img src="file:///home/u/secret.png">'
        escaped = ('&lt;a href="file:///etc/passwd"&gt;open&lt;/a&gt; &amp; '
                   '&lt;img src="file:///home/u/secret.png"&gt;')
        cases = [  # (title, body, icon) sent -> (title, body, icon) received, by the markup-reading server
            (("<b>T</b>", markup, None), ("<b>T</b>", escaped, "")),
            (("é" * 40000, "ab" + "€" * 30000, None), ("é" * (MAX_TEXT // 2), "ab" + "€" * ((MAX_TEXT - 2) // 3), "")),
            (("icon", None, "/usr/share/icons/a b.png"), ("icon", "", "file:///usr/share/icons/a%20b.png")),
            (("icon", None, "mail-unread"), ("icon", "", "mail-unread")),
            (("icon", None, "https://evil.test/tracker.png"), ("icon", "", "")),
            (("icon", None, "file:///etc/passwd"), ("icon", "", "")),
            (("icon", None, "../../etc/icon.png"), ("icon", "", "")),
            (("icon", None, "x" * 100000), ("icon", "", "")),
        ]
        server = NotificationServer(["body", "body-markup", "icon-static"])
        try:
            got = self.notify_all(server, [{"title": t, "body": b, "icon": i} for (t, b, i), _ in cases])
        finally:
            server.close()
        self.assertEqual(got, [sent(*expected) for _, expected in cases])

        # A server that shows bodies as plain text gets them as sent.
        plain = NotificationServer(["body"])
        self.addCleanup(plain.close)
        self.assertEqual(self.notify_all(plain, [{"title": "plain", "body": markup}]), [sent("plain", markup)])

    # ---- global shortcuts -----------------------------------------------------------------------

    def test_keys_that_type_text_need_ctrl_alt_or_super(self):
        refused = ["A", "Shift+A", "Space", "Enter", "Tab", "Backspace", "Delete", "7", "Numpad7", "NumpadAdd",
                   "Slash", "Period"]
        allowed = ["F8", "Escape", "PageDown", "MediaPlayPause", "Alt+Space", "Ctrl+Shift+A"]
        self.addCleanup(lambda: self.js("await Q.globalShortcut.unregisterAll();"))
        out = self.js("""
            window.presses = [];
            const record = (text) => window.presses.push(text);
            const G = Q.globalShortcut;
            const results = {};
            for (const text of %s) results[text] = await settle(G.register(text, record));
            results.registered = [];
            for (const text of %s) if (await G.isRegistered(text)) results.registered.push(text);
            return results;""" % (json.dumps(refused + allowed), json.dumps(refused + allowed)))
        rule = ("\" refused: a key that types or edits text (a letter, digit, punctuation, Space, Enter, Tab, "
                "Backspace, Delete, Insert, a lock key or a numpad key) needs Ctrl, Alt or Super")
        for text in refused:
            self.assertEqual(out[text], {"ok": False, "error": "global shortcut \"" + text + rule}, text)
        for text in allowed:
            self.assertEqual(out[text], {"ok": True, "value": None}, text)
        self.assertEqual(out["registered"], allowed)
        # A bare function key still works from anywhere.
        subprocess.run(["xdotool", "key", "--clearmodifiers", "F8"], check=True, timeout=30)
        wenk.wait_until(lambda: self.js("return window.presses;") == ["F8"], timeout=10, what="the F8 press")

    # ---- pointer grab ---------------------------------------------------------------------------

    def test_a_pointer_grab_ends_with_the_document_that_took_it(self):
        main = "await Q.window.appWindow.setCursorGrab(true);"
        self.js(main)
        self.assertFalse(pointer_free(), "the page holds the pointer")
        self.js("await Q.window.appWindow.setCursorGrab(false);")
        self.assertTrue(pointer_free(), "released when the page asks")

        # Reload, then navigation to another page.
        self.servers.route(self.host, "/other", wenk.driver_page(title="other"))
        for leave, arrived in (("location.reload()", "/"), ("location.href = '/other'", "/other"),
                               ("location.href = '/'", "/")):
            self.js(main)
            self.assertFalse(pointer_free(), leave)
            # The old document stops asking for code first, so none goes to a page that is gone.
            self.js("""
                const fetchNow = window.fetch;
                window.fetch = (url, init) => String(url).startsWith('/__next') ? new Promise(() => {}) : fetchNow(url, init);
                window.before = true;
                setTimeout(() => %s, 300);""" % leave)
            self.assertEqual(self.js("return [window.before === undefined, location.pathname];"), [True, arrived])
            wenk.wait_until(pointer_free, timeout=10, what="the grab to end after %s" % leave)

        # A window closed with the grab held gives it back.
        wenk.open_second_window(self.app, self.host)
        self.js(main, label="quelm")
        self.assertFalse(pointer_free())
        self.js("await Q.window.WebviewWindow.getByLabel('quelm').close();")
        wenk.wait_until(lambda: not wenk.find_windows(name="Second"), timeout=10, what="the second window to close")
        wenk.wait_until(pointer_free, timeout=10, what="the grab to end with its window")

    # ---- shell.open -----------------------------------------------------------------------------

    def test_open_refuses_control_characters_so_what_is_checked_is_what_is_opened(self):
        paths = ["https://x\u0000/etc/passwd", "https://example.com/a\nfile:///etc/passwd",
                 "https://example.com/\r", "https://example.com/\u0007", "https://example.com/\u007f",
                 "https://example.com/\u0085", "mailto:a\u0000b"]
        out = self.js("""
            const results = [];
            for (const path of %s) {
              results.push(await settle(Q.shell.open(path, 'firefox')));
              results.push(await settle(Q.shell.open(path)));
            }
            return results;""" % json.dumps(paths))
        self.assertEqual(out, [{"ok": False, "error": REGEX_TEXT}] * (2 * len(paths)))
        # The named program is started for a clean link only.
        self.assertIsNone(self.js("return await Q.shell.open('https://example.com/ok', 'firefox');"))
        def logged():
            # The log exists as soon as the program's shell opens it, before the line is in.
            if not os.path.exists(self.opened):
                return None
            with open(self.opened) as f:
                text = f.read()
            return text if text.endswith("\n") else None
        self.assertEqual(wenk.wait_until(logged, timeout=20, what="the program to log its argument").splitlines(),
                         ["https://example.com/ok"])


def pointer_free():
    """Whether another X client can take the pointer now (no program holds a pointer grab)."""
    x = ctypes.cdll.LoadLibrary("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XGrabPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_uint, ctypes.c_int,
                               ctypes.c_int, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
    x.XUngrabPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x.XOpenDisplay(None)
    if not display:
        raise RuntimeError("cannot open display")
    try:
        root = x.XDefaultRootWindow(display)
        status = x.XGrabPointer(display, root, 0, 0, 1, 1, 0, 0, 0)  # GrabModeAsync, no confinement, CurrentTime
        if status == 0:  # GrabSuccess
            x.XUngrabPointer(display, 0)
        return status == 0
    finally:
        x.XCloseDisplay(display)


if __name__ == "__main__":
    unittest.main(verbosity=2)
