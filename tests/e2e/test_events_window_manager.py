"""Window events of framed windows that the user and the window manager move, resize and focus.

# e2e: window-manager
"""
import subprocess
import unittest

import events_pages
import wenk
from events_pages import labels_of, payloads_of

SCREEN_W = 1920


def xdotool(*args):
    subprocess.run(["xdotool"] + [str(a) for a in args], check=True, timeout=10)


class WindowManagerEvents(unittest.TestCase):
    def setUp(self):
        self.s = events_pages.Session()
        self.addCleanup(self.s.close)
        self.s.start()
        self.wid = self.s.main_wid
        self.frame = wenk.wait_until(lambda: (lambda e: e if any(e) else None)(wenk.frame_extents(self.wid)),
                                     timeout=10, what="a window frame")
        wenk.wait_until(lambda: wenk.geometry(self.wid)["x"] > 1000, timeout=10, what="the start-up move")

    def js(self, code, label="main"):
        return self.s.js(code, label)

    def frame_corner(self, wid):
        g = wenk.geometry(wid)
        left, _, top, _ = wenk.frame_extents(wid)
        return {"x": g["x"] - left, "y": g["y"] - top}

    def test_user_moves_and_resizes_reach_the_listeners_in_physical_pixels(self):
        s = self.s
        self.js("await w.listen('quelm://move', record('moves')); await w.listen('quelm://resize', record('sizes'));")

        xdotool("windowmove", self.wid, 300, 200)
        moved = wenk.wait_until(lambda: (lambda r: r if r and r[-1]["payload"] == self.frame_corner(self.wid) else None)(
            s.got("main", "moves")), timeout=5, what="a move event at the frame's new corner")
        self.assertEqual(labels_of(moved), ["main"] * len(moved))
        self.assertEqual(moved[-1]["payload"], self.js("const p = await w.outerPosition(); return {x: p.x, y: p.y};"))
        self.assertEqual(s.got("main", "sizes"), [], "a move is no resize")

        xdotool("windowsize", self.wid, 500, 400)
        sized = s.wait_got("main", "sizes")
        self.assertEqual(sized[-1]["payload"], {"width": 500, "height": 400})
        self.assertEqual(sized[-1]["payload"],
                         self.js("const s = await w.innerSize(); return {width: s.width, height: s.height};"))

        # The window manager's own resize: maximizing fills the screen's width.
        self.js("await w.maximize();")
        wenk.wait_until(lambda: s.got("main", "sizes")[-1]["payload"]["width"] == SCREEN_W, timeout=5,
                        what="the maximized size")
        self.js("await w.unmaximize();")
        wenk.wait_until(lambda: s.got("main", "sizes")[-1]["payload"] == {"width": 500, "height": 400}, timeout=5,
                        what="the size before maximizing")

    def test_focus_moves_between_windows(self):
        s = self.s
        wenk.wait_until(lambda: self.js("return await w.isFocused();"), timeout=5, what="main to have the focus")
        self.js("await w.onFocusChanged((e) => record('focus')({...e, event: 'focus'}));")
        s.open("quelm", x=0, y=0, width=400, height=300)
        # The new window takes the focus from main.
        wenk.wait_until(lambda: payloads_of(s.got("main", "focus"))[-1:] == [False], timeout=5, what="main's blur")
        self.assertTrue(self.js("return await w.isFocused();", "quelm"))
        self.js("await E.listen('quelm://focus', record('focus-all')); await E.listen('quelm://blur', record('blur-all'));",
                "quelm")

        self.js("await w.setFocus();")
        wenk.wait_until(lambda: payloads_of(s.got("main", "focus"))[-1:] == [True], timeout=5, what="main's focus")
        self.assertEqual(labels_of(s.wait_got("quelm", "blur-all")), ["quelm"])
        self.assertEqual(labels_of(s.wait_got("quelm", "focus-all")), ["main"])
        self.assertEqual(self.js("return (await W.WebviewWindow.getFocusedWindow()).label;", "quelm"), "main")


if __name__ == "__main__":
    unittest.main(verbosity=2)
