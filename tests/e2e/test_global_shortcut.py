"""System-wide shortcuts pressed on the X server: the handler gets the text as registered,
with or without Num Lock and Caps Lock on; a combination another X client holds is refused
with the text pages see; an unregistered combination calls nothing."""
import ctypes
import json
import subprocess
import unittest

import wenk

PRELUDE = ("const Q = window.__QUELM__; const G = Q.globalShortcut;"
           "const settle = (p) => p.then((value) => ({ok: true, value}), (error) => ({ok: false, error: String(error)}));"
           "window.presses = window.presses || [];"
           "const record = (text) => window.presses.push(text);\n")

SHIFT, LOCK, CONTROL, MOD1, MOD2 = 1, 2, 4, 8, 16  # X modifier masks (Mod1 = Alt, Mod2 = Num Lock)


def press(*keys):
    subprocess.run(["xdotool", "key", "--clearmodifiers"] + list(keys), check=True, timeout=30)


class ForeignGrab:
    """Another X client holding a key combination on the root window, as a desktop's own
    shortcut would, with and without the lock keys."""

    def __init__(self, key, modifiers):
        x = ctypes.cdll.LoadLibrary("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XStringToKeysym.restype = ctypes.c_ulong
        x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x.XKeysymToKeycode.restype = ctypes.c_ubyte
        x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int,
                               ctypes.c_int, ctypes.c_int]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self._x = x
        self._display = x.XOpenDisplay(None)
        if not self._display:
            raise RuntimeError("cannot open display")
        root = x.XDefaultRootWindow(self._display)
        code = x.XKeysymToKeycode(self._display, x.XStringToKeysym(key.encode()))
        for lock in (0, LOCK, MOD2, LOCK | MOD2):
            x.XGrabKey(self._display, code, modifiers | lock, root, 0, 1, 1)  # GrabModeAsync
        x.XSync(self._display, 0)

    def close(self):
        if self._display:
            self._x.XCloseDisplay(self._display)  # the server drops the grabs with the connection
            self._display = None


class GlobalShortcuts(unittest.TestCase):
    def setUp(self):
        self.servers, self.host, self.app, _ = wenk.driven_launcher(self.addCleanup)

    def js(self, code, label="main"):
        return self.servers.eval(PRELUDE + code, label=label)

    def wait_presses(self, expected, label="main"):
        return wenk.wait_until(lambda: self.js("return window.presses;", label) == expected or None, timeout=10,
                               what="presses %r" % (expected,))

    def test_presses_call_the_handler_with_the_text_as_registered(self):
        self.assertEqual(self.js("""return [await settle(G.register('ctrl+shift+k', record)),
                                            await G.isRegistered('Shift+Ctrl+K'), await G.isRegistered('ctrl+k')];"""),
                         [{"ok": True, "value": None}, True, False])
        press("ctrl+shift+k")
        self.wait_presses(["ctrl+shift+k"])

        # With the lock keys on, the same combination still counts.
        for lock in ("Num_Lock", "Caps_Lock"):
            press(lock)
            press("ctrl+shift+k")
            press(lock)
        press("ctrl+shift+k")
        self.wait_presses(["ctrl+shift+k"] * 4)

        # Unregistered by its exact text only; after that, presses call nothing. The later
        # registration's press arrives after the earlier press was handled (or not).
        self.assertEqual(self.js("""return [await G.unregister('Shift+Ctrl+K'), await G.isRegistered('ctrl+shift+k'),
                                            await G.unregister('ctrl+shift+k'), await G.isRegistered('ctrl+shift+k'),
                                            await G.unregister('alt+q')];"""), [None, True, None, False, None])
        press("ctrl+shift+k")
        self.js("await G.register('Alt+Shift+J', record);")
        press("alt+shift+j")
        self.wait_presses(["ctrl+shift+k"] * 4 + ["Alt+Shift+J"])

    def test_a_combination_another_client_holds_is_refused(self):
        grab = ForeignGrab("F7", CONTROL | MOD1)
        self.addCleanup(grab.close)
        out = self.js("""return [await settle(G.registerAll(['alt+shift+j', 'Ctrl+Alt+F7', 'alt+shift+l'], record)),
                                 await G.isRegistered('alt+shift+j'), await G.isRegistered('ctrl+alt+f7'),
                                 await G.isRegistered('alt+shift+l'),
                                 await settle(G.register('ctrl+alt+F7', record)),
                                 await settle(G.register('ctrl+alt+nope', record))];""")
        self.assertEqual(out, [{"ok": False, "error": "hotkey already registered: Ctrl+Alt+F7"}, True, False, False,
                               {"ok": False, "error": "hotkey already registered: Ctrl+Alt+F7"},
                               {"ok": False, "error": "[AcceleratorParseError]: Couldn't identify \"nope\" as a valid"
                                                      " `KeyCode`"}])
        press("alt+shift+j")
        self.wait_presses(["alt+shift+j"])
        # Registering the same keys twice is refused too; the first registration keeps them.
        self.assertEqual(self.js("return await settle(G.register('Shift+Alt+J', record));"),
                         {"ok": False, "error": "hotkey already registered: Alt+Shift+J"})

        grab.close()  # the other client is gone: the combination is free for this program now
        self.assertEqual(self.js("return await settle(G.register('ctrl+alt+F7', record));"), {"ok": True, "value": None})

    def test_presses_for_a_closed_window_are_dropped(self):
        wenk.open_second_window(self.app, self.host)
        self.js("await G.register('alt+shift+m', record);", label="quelm")
        press("alt+shift+m")
        self.wait_presses(["alt+shift+m"], label="quelm")
        self.js("await Q.window.WebviewWindow.getByLabel('quelm').close();")
        wenk.wait_until(lambda: not wenk.find_windows(name="Second"), timeout=10, what="the second window to close")

        # Still registered for the program; its presses have nowhere to go.
        self.assertTrue(self.js("return await G.isRegistered('alt+shift+m');"))
        press("alt+shift+m")
        self.js("await G.register('alt+shift+n', record);")
        press("alt+shift+n")
        self.wait_presses(["alt+shift+n"])
        self.assertTrue(self.app.running(), self.app.describe())


if __name__ == "__main__":
    unittest.main(verbosity=2)
