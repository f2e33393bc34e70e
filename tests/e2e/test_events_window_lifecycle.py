"""Windows opened and closed while the program runs, as the pages of the other windows see them:
the window list, the created, close-request and destroyed events, and the Window module's
answers about windows that are gone or already exist.

One launcher, one story: "main" opens "quelm" and "home" (each on a driven page of server 1),
"home" closes like a user closes it, comes back and is closed by a page, then the user closes
"quelm" (whose page takes that over) and "main". No window manager.
"""
import unittest

import events_pages
import wenk
from events_pages import labels_of, payloads_of

NOT_FOUND = "webview not found: invalid label or it was closed"


class WindowLifecycle(unittest.TestCase):
    def setUp(self):
        self.s = events_pages.Session()
        self.addCleanup(self.s.close)
        self.s.start()

    def js(self, code, label="main"):
        return self.s.js(code, label)

    def window_lists(self, labels):
        """label -> [__windows labels, getAll() labels] in each of those pages."""
        return {label: self.js("return [window.__QUELM_METADATA__.__windows.map((r) => r.label),"
                               " W.getAll().map((h) => h.label)];", label) for label in labels}

    def assert_window_lists(self, labels, expected):
        wenk.wait_until(lambda: all(lists == [expected, expected] for lists in self.window_lists(labels).values()),
                        timeout=5, what="every page to list %r" % expected)

    def test_windows_come_and_go(self):
        s = self.s
        self.js("await E.listen('quelm://window-created', record('created'));"
                "await E.listen('quelm://close-requested', record('close-all'));")

        # A new window: its creator hears of it, with no source window.
        quelm = s.open("quelm", x=0, y=0, width=400, height=300)
        created = s.wait_got("main", "created")
        self.assertEqual(created, [{"event": "quelm://window-created", "windowLabel": None,
                                    "payload": {"label": "quelm"}, "id": created[0]["id"]}])

        # The next one reaches every other window, listeners of any label included.
        self.js("await E.listen('quelm://window-created', record('created'));"
                "await W.WebviewWindow.getByLabel('main').listen('quelm://window-created', record('created-main'));",
                "quelm")
        home = s.open("home", x=500, y=0, width=400, height=300)
        for page, tag in (("main", "created"), ("quelm", "created"), ("quelm", "created-main")):
            got = s.wait_got(page, tag, 2 if page == "main" else 1)
            self.assertEqual((labels_of(got[-1:]), payloads_of(got[-1:])), ([None], [{"label": "home"}]),
                             (page, tag))
        self.assert_window_lists(["main", "quelm", "home"], ["main", "quelm", "home"])
        self.assertEqual(self.js("return window.__QUELM_METADATA__.__currentWindow.label;", "home"), "home")
        # A server page in "home" reads the lists but may not use the bridge, so it is only watched.
        with self.assertRaises(wenk.PageError) as refused:
            self.js("await E.listen('anything', () => {});", "home")
        self.assertTrue(str(refused.exception).startswith("Scope not defined for window `home`"),
                        str(refused.exception))

        with self.assertRaises(wenk.PageError) as twice:
            self.js("await createWindow('home', {url: %s});" % events_pages.js_value(s.url("home")))
        self.assertEqual(str(twice.exception), "a window with label `home` already exists")

        # The user closes "home". main listens to its close requests through a handle of "home":
        # that record is main's, not home's own, so it does not keep "home" open.
        self.js("const home = W.WebviewWindow.getByLabel('home');"
                "await home.listen('quelm://destroyed', record('home-destroyed'));"
                "await home.listen('quelm://close-requested', record('home-close'));")
        self.js("await E.listen('quelm://destroyed', record('destroyed-all'));", "quelm")
        wenk.send_delete_window(home)
        wenk.wait_until(lambda: not wenk.find_windows(name="home"), timeout=5, what="home to close")
        self.assertEqual(payloads_of(s.wait_got("main", "home-close")), [None])
        self.assertEqual(labels_of(s.got("main", "close-all")), ["home"])
        destroyed = s.wait_got("main", "home-destroyed")
        self.assertEqual(destroyed, [{"event": "quelm://destroyed", "windowLabel": "home", "payload": None,
                                      "id": destroyed[0]["id"]}])
        self.assertEqual(labels_of(s.wait_got("quelm", "destroyed-all")), ["home"])
        self.assert_window_lists(["main", "quelm"], ["main", "quelm"])

        # The module's answers about a window that is gone, and about a command it does not know.
        with self.assertRaises(wenk.PageError) as gone:
            self.js("return await new W.WebviewWindow('home', {skip: true}).isVisible();")
        self.assertEqual(str(gone.exception), NOT_FOUND)
        with self.assertRaises(wenk.PageError) as unknown:
            self.js("return await invokeWindow({cmd: 'manage', data: {label: 'quelm', cmd: {type: 'fly'}}});")
        self.assertRegex(str(unknown.exception), r"^'window' not in the allowlist \(\S+\)$")

        # "home" again, closed by a page this time: destroyed, with no close request; main's
        # listener through a "home" handle outlived the first window of that label.
        home = s.open("home", driven=False)
        self.assertEqual(payloads_of(s.wait_got("main", "created", 3))[2], {"label": "home"})
        self.assert_window_lists(["main", "quelm"], ["main", "quelm", "home"])
        self.assertIsNone(self.js("return await W.WebviewWindow.getByLabel('home').close();"))
        wenk.wait_until(lambda: not wenk.find_windows(name="home"), timeout=5, what="home to close again")
        self.assertEqual(len(s.wait_got("main", "home-destroyed", 2)), 2)
        self.assertEqual(len(s.wait_got("quelm", "destroyed-all", 2)), 2)
        self.assertEqual(labels_of(s.got("main", "close-all")), ["home"], "close() asks nobody")
        self.assert_window_lists(["main", "quelm"], ["main", "quelm"])

        # Two pages asking at once for one label of letters and digits of other scripts: one
        # window is made, the other request is refused, and the label travels intact.
        twin = "zwilling/双:٣"
        s.serve("twin", driven=False)
        self.js("await E.listen('quelm://destroyed', record('destroyed-main'));")
        outcomes = self.js("""
            const ask = () => createWindow(%s, {url: %s, title: 'twin'});
            const results = await Promise.allSettled([ask(), ask()]);
            return results.map((r) => r.status === 'fulfilled' ? null : r.reason.message);"""
                           % (events_pages.js_value(twin), events_pages.js_value(s.url("twin"))), "quelm")
        self.assertEqual(sorted(outcomes, key=str), [None, "a window with label `%s` already exists" % twin])
        s.app.wait_window("twin")
        self.assert_window_lists(["main", "quelm"], ["main", "quelm", twin])
        self.assertEqual(payloads_of(s.wait_got("main", "created", 4))[3], {"label": twin})
        self.js("await W.WebviewWindow.getByLabel(%s).close();" % events_pages.js_value(twin))
        self.assertEqual(labels_of(s.wait_got("main", "destroyed-main")), [twin])
        self.assert_window_lists(["main", "quelm"], ["main", "quelm"])

        # A page that takes over the closing of its window closes it when its handler is done;
        # a global listener only watches, so "main" closes at once and ends the program.
        self.js("await w.onCloseRequested(async () => { await sleep(700); });"
                "await E.listen('quelm://close-requested', () => {});", "quelm")
        wenk.send_delete_window(quelm)
        self.assertEqual(labels_of(s.wait_got("main", "close-all", 2)), ["home", "quelm"])
        self.assertTrue(wenk.find_windows(name="quelm"), "open while the page's handler runs")
        wenk.wait_until(lambda: not wenk.find_windows(name="quelm"), timeout=5, what="quelm to close")
        self.assert_window_lists(["main"], ["main"])
        self.assertTrue(s.app.running())
        wenk.send_delete_window(s.main_wid)
        self.assertEqual(s.app.wait_exit(timeout=10), 0, s.app.describe())


if __name__ == "__main__":
    unittest.main(verbosity=2)
