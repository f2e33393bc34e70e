"""The launcher in a Wayland session: a headless compositor of the test's own, with and without
its X server (XWayland), and the desktop's shortcuts portal played on the session bus.

With XWayland the program takes the X11 way, where windows place themselves. Natively on Wayland
every command about window positions fails with the window module's runtime-error text, the
start-up move fails quietly, and global shortcuts go through the portal where the desktop offers
it (else registration fails with its clear text). The compositor is the window manager here.
"""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import inspected_page
import portal_peers
import wenk

SCREEN_W, SCREEN_H = 1920, 1080
PRELUDE = ("const Q = window.__QUELM__; const W = Q.window; const w = W.appWindow; const G = Q.globalShortcut;"
           "const settle = (p) => p.then((value) => ({ok: true, value}), (error) => ({ok: false, error: String(error)}));"
           "window.presses = window.presses || [];"
           "const record = (text) => window.presses.push(text);\n")
NO_PLACEMENT = ("runtime error: window positions are not available on Wayland: the compositor places windows and does "
                "not tell programs where")
NO_SHORTCUTS = ("global shortcuts are not available: the session has no X11 display (Wayland offers no system-wide "
                "key grabs)")
TYPES_TEXT = ("global shortcut \"A\" refused: a key that types or edits text (a letter, digit, punctuation, Space, "
              "Enter, Tab, Backspace, Delete, Insert, a lock key or a numpad key) needs Ctrl, Alt or Super")


class Weston:
    """A headless Wayland compositor in a runtime folder of its own (mode 0700, as the protocol
    asks); with xwayland, also its X server, whose display is read from the compositor's log."""

    SOCKET = "wenk-wayland"

    def __init__(self, xwayland):
        self.runtime = tempfile.mkdtemp(prefix="wenk-weston-")
        os.chmod(self.runtime, 0o700)
        self.log = os.path.join(self.runtime, "weston.log")
        args = ["weston", "--backend=headless-backend.so", "--socket=" + self.SOCKET, "--no-config",
                "--width=%d" % SCREEN_W, "--height=%d" % SCREEN_H, "--idle-time=0", "--log=" + self.log]
        if xwayland:
            args.append("--xwayland")
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        self.process = subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        try:
            wenk.wait_until(lambda: self._alive() and os.path.exists(os.path.join(self.runtime, self.SOCKET)),
                            timeout=30, what="the compositor's socket")
            self.x_display = None
            if xwayland:
                self.x_display = wenk.wait_until(lambda: self._alive() and self._announced_display(), timeout=30,
                                                 what="the compositor's X display")
        except BaseException:
            self.close()
            raise

    def _alive(self):
        if self.process.poll() is not None:
            raise RuntimeError("weston ended with %s:\n%s" % (self.process.returncode, self._log_text()))
        return True

    def _log_text(self):
        try:
            with open(self.log, encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def _announced_display(self):
        found = re.search(r"xserver listening on display (:\d+)", self._log_text())
        return found.group(1) if found else None

    def client_env(self):
        """What a client of this compositor needs in its environment."""
        env = {"XDG_RUNTIME_DIR": self.runtime, "WAYLAND_DISPLAY": self.SOCKET}
        if self.x_display:
            env["DISPLAY"] = self.x_display
        return env

    def close(self):
        wenk.end_process(self.process)
        shutil.rmtree(self.runtime, ignore_errors=True)


def open_local_window(servers, host):
    """A second window on the program's own loader page, which may use the positioning plugin; server
    1's probe answers "0" from now on, so it stays on the app scheme."""
    servers.serve_probe(host, "0")
    servers.eval("""
        await new Promise((resolve, reject) => {
          const win = new window.__QUELM__.window.WebviewWindow('quelm', {url: 'index.html', title: 'Local'});
          win.once('quelm://created', resolve);
          win.once('quelm://error', (e) => reject(new Error(e.payload)));
        });""")


PORTAL = None


def setUpModule():
    # The desktop's portal holds its bus name for the whole session, so it is there before any
    # launcher, whose engine would otherwise start the system's own.
    global PORTAL
    PORTAL = portal_peers.ShortcutsPortal()
    unittest.addModuleCleanup(PORTAL.close)


class WaylandCase(unittest.TestCase):
    """A compositor and a launcher on a driven page, shared by the tests of a class."""

    xwayland = False
    portal_offered = True  # whether the desktop's portal offers shortcuts to this class's launcher

    @classmethod
    def setUpClass(cls):
        PORTAL.offered = cls.portal_offered
        cls.weston = Weston(cls.xwayland)
        cls.addClassCleanup(cls.weston.close)
        inspector, cls.inspector_port = inspected_page.inspector_env()
        cls.servers, cls.host = wenk.driven_servers(cls.addClassCleanup)
        cls.app = wenk.Launcher(servers=cls.servers, display=False, env=dict(inspector, **cls.weston.client_env()))
        cls.app.start()
        cls.addClassCleanup(cls.app.stop)
        try:
            cls.servers.eval("return 1", timeout=60)
        except Exception as e:
            raise AssertionError("%s\n%s" % (e, cls.app.describe()[-4000:])) from e

    def setUp(self):
        self.assertTrue(self.app.running(), self.app.describe()[-4000:])

    def tearDown(self):
        self.assertTrue(self.app.running(), "the launcher ended:\n" + self.app.describe()[-4000:])

    def js(self, code, label="main"):
        return self.servers.eval(PRELUDE + code, label=label)

    def x11(self, *args):
        """A command run against the compositor's X server."""
        env = dict(os.environ, DISPLAY=self.weston.x_display)
        return subprocess.run(args, env=env, capture_output=True, text=True, timeout=30).stdout


class UnderXWayland(WaylandCase):
    xwayland = True

    def x_window(self):
        """The launcher's mapped window titled WenkPlus on the compositor's X server."""
        ids = self.x11("xdotool", "search", "--onlyvisible", "--all", "--pid", str(self.app.process.pid),
                       "--name", "^WenkPlus$").split()
        return int(ids[0]) if ids else None

    def x_origin(self, wid):
        """The client area's top-left corner as the X server reports it."""
        text = self.x11("xwininfo", "-id", str(wid))
        return tuple(int(re.search(label + r":\s+(-?\d+)", text).group(1))
                     for label in ("Absolute upper-left X", "Absolute upper-left Y"))

    def test_the_window_shows_on_x11_where_positions_are_known(self):
        wid = wenk.wait_until(self.x_window, timeout=30, what="the main window on the compositor's X server")
        self.assertTrue(self.js("return await w.isVisible();"))
        monitor = self.js("return await W.currentMonitor();")
        self.assertEqual((monitor["size"]["width"], monitor["size"]["height"]), (SCREEN_W, SCREEN_H))

        # Positions the page reads are the ones the X server reports, before and after a move
        # (whether the compositor lets the window go there is its own choice).
        for target in (None, (100, 120)):
            if target:
                self.assertIsNone(self.js("return await w.setPosition(new W.PhysicalPosition(%d, %d));" % target))
            wenk.wait_until(lambda: (lambda p: (p["x"], p["y"]) == self.x_origin(wid) or None)(
                self.js("return await w.innerPosition();")), timeout=10, what="the position the X server reports")

    def test_shortcuts_go_through_the_portal_in_a_wayland_session(self):
        count = len(PORTAL.bound)
        self.assertIsNone(self.js("return await G.register('ctrl+alt+y', record);"))
        bound = PORTAL.wait_bound(count + 1)[-1]
        self.assertEqual(bound["trigger"], "CTRL+ALT+y")
        PORTAL.activate(bound["id"])
        wenk.wait_until(lambda: self.js("return window.presses;") == ["ctrl+alt+y"] or None, timeout=10,
                        what="the press through the portal")


class NativeWayland(WaylandCase):
    portal_offered = False

    @classmethod
    def setUpClass(cls):
        # A panel for the tray item, there before the launcher.
        cls.watcher = wenk.StatusNotifierWatcher()
        cls.addClassCleanup(cls.watcher.close)
        super().setUpClass()

    def test_window_and_tray_show_and_modules_answer(self):
        self.assertEqual(self.watcher.menu(self.watcher.wait_item())[0][1], "关闭窗口")
        # The test's compositor has no input devices, so no seat and no clipboard: refused, not a crash.
        no_clipboard = {"ok": False, "error": "the clipboard is not available: the display has no seat (no keyboard "
                                              "or pointer)"}
        out = self.js("""
            const size = await w.innerSize();
            return {visible: await w.isVisible(), title: await w.title(), size: [size.width, size.height],
                    monitors: (await W.availableMonitors()).length, platform: await Q.os.platform(),
                    joined: await Q.path.join('a', 'b'), written: await settle(Q.clipboard.writeText('text')),
                    read: await settle(Q.clipboard.readText()), emitted: await settle(Q.event.emit('wayland-test')),
                    name: await Q.app.getName()};""")
        self.assertEqual(out, {"visible": True, "title": "WenkPlus", "size": [350, 650], "monitors": 1,
                               "platform": "linux", "joined": "a/b", "written": no_clipboard, "read": no_clipboard,
                               "emitted": {"ok": True, "value": None},
                               "name": wenk.build_setting("WENK_PRODUCT_NAME")})

    def test_positions_fail_with_a_clear_text(self):
        out = self.js("""return [await settle(w.setPosition(new W.PhysicalPosition(10, 20))),
                                 await settle(w.setPosition(new W.LogicalPosition(10, 20))),
                                 await settle(w.center()), await settle(w.innerPosition()),
                                 await settle(w.outerPosition()), await settle(w.outerSize())];""")
        self.assertEqual(out[:5], [{"ok": False, "error": NO_PLACEMENT}] * 5)
        self.assertTrue(out[5]["ok"], "sizes still answer: %r" % (out[5],))

        # The plugin answers the same from a page of the program's own.
        open_local_window(self.servers, self.host)
        page = inspected_page.InspectedPage(self.inspector_port)
        self.addCleanup(page.close)
        with self.assertRaises(wenk.PageError) as refused:
            page.move_window(3)
        self.assertEqual(str(refused.exception), NO_PLACEMENT)
        self.js("await W.WebviewWindow.getByLabel('quelm').close();")

    def test_shortcuts_fail_with_a_clear_text(self):
        self.assertEqual(self.js("return [await settle(G.register('ctrl+shift+k', record)),"
                                 " await G.isRegistered('ctrl+shift+k')];"),
                         [{"ok": False, "error": NO_SHORTCUTS}, False])


class PortalShortcuts(WaylandCase):
    def wait_presses(self, expected):
        return wenk.wait_until(lambda: self.js("return window.presses;") == expected or None, timeout=10,
                               what="presses %r" % (expected,))

    def test_shortcuts_bind_through_the_portal(self):
        portal = PORTAL
        start = len(portal.bound)
        self.assertEqual(self.js("return [await settle(G.register('ctrl+shift+k', record)),"
                                 " await G.isRegistered('Shift+Ctrl+K')];"), [{"ok": True, "value": None}, True])
        first = portal.wait_bound(start + 1)[-1]
        self.assertEqual((first["trigger"], first["description"]), ("CTRL+SHIFT+k", "Ctrl+Shift+K"))
        portal.activate(first["id"])
        self.wait_presses(["ctrl+shift+k"])

        # Keys that type text are refused as on X11, and the same keys twice; neither reaches the desktop.
        out = self.js("return [await settle(G.register('A', record)), await settle(G.register('Ctrl+Shift+K', record))];")
        self.assertEqual(out, [{"ok": False, "error": TYPES_TEXT},
                               {"ok": False, "error": "hotkey already registered: Ctrl+Shift+K"}])
        self.assertEqual(len(portal.bound), start + 1)

        # Unregistering closes its session; a press that follows reaches nothing.
        self.assertEqual(self.js("return [await G.unregister('ctrl+shift+k'), await G.isRegistered('ctrl+shift+k')];"),
                         [None, False])
        portal.wait_closed(first["session"])
        portal.activate(first["id"])
        self.js("await G.registerAll(['alt+F5', 'Super+PageUp'], record);")
        bound = portal.wait_bound(start + 3)[-2:]
        self.assertEqual([b["trigger"] for b in bound], ["ALT+F5", "LOGO+Page_Up"])
        portal.activate(bound[1]["id"])
        self.wait_presses(["ctrl+shift+k", "Super+PageUp"])
        self.js("await G.unregisterAll();")
        for b in bound:
            portal.wait_closed(b["session"])

    def test_a_shortcut_the_user_declines_is_not_registered(self):
        portal = PORTAL
        portal.bind_answer = 1
        self.addCleanup(setattr, portal, "bind_answer", 0)
        count = len(portal.bound)
        out = self.js("return [await settle(G.register('alt+shift+m', record)), await G.isRegistered('alt+shift+m')];")
        self.assertEqual(out, [{"ok": False, "error": "Unable to register accelerator: the shortcut was declined at the "
                                                      "desktop's prompt"}, False])
        declined = portal.wait_bound(count + 1)[-1]
        portal.wait_closed(declined["session"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
