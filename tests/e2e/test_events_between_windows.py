"""Events between the pages of two windows: subscriptions, emits, label filters, handler order,
names, and the move and resize events of windows moved and resized from a page.

One launcher for the whole file: "main" on a driven page of server 1 opens "quelm" on another.
Every test uses its own event names, so the records of one test never meet another's.
No window manager: positions and sizes are exact.
"""
import subprocess
import threading
import unittest

import events_pages
import wenk
from events_pages import labels_of, payloads_of

BAD_EVENT = "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."
BAD_LABEL = "Window label must include only alphanumeric characters, `-`, `/`, `:` and `_`."


class EventsBetweenWindows(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = events_pages.Session()
        try:
            cls.s.start()
            cls.s.open("quelm", x=0, y=0, width=400, height=300)
        except BaseException:
            cls.s.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.s.close()

    def js(self, code, label="main"):
        return self.s.js(code, label)

    def test_listen_emit_once_and_unlisten_across_windows(self):
        s = self.s
        self.js("off.ping = await E.listen('ping', record('ping')); await E.once('ping', record('ping-once'));")
        self.js("await E.listen('ping', record('ping'));", "quelm")
        self.js("await E.emit('ping', {n: 1, list: ['a', 'ü']});", "quelm")
        s.sync("quelm", "main")  # the once handler ran and asked to be removed
        self.js("await E.emit('ping');", "quelm")

        got = s.wait_got("main", "ping", 2)
        self.assertEqual(payloads_of(got), [{"n": 1, "list": ["a", "ü"]}, None])
        self.assertEqual([(r["event"], r["windowLabel"]) for r in got], [("ping", "quelm")] * 2)
        self.assertEqual(got[0]["id"], got[1]["id"], "one listener, one id")
        self.assertTrue(0 <= got[0]["id"] < 2 ** 32)
        # The sender's own global listener hears its own emits.
        self.assertEqual(labels_of(s.wait_got("quelm", "ping", 2)), ["quelm", "quelm"])
        once = s.got("main", "ping-once")
        self.assertEqual(payloads_of(once), [{"n": 1, "list": ["a", "ü"]}])
        self.assertNotEqual(once[0]["id"], got[0]["id"])

        self.assertIsNone(self.js("return await off.ping();"))
        self.js("await E.emit('ping', 3);", "quelm")
        s.sync("quelm", "main")
        self.assertEqual(len(s.got("main", "ping")), 2, "unlistened")
        self.assertEqual(payloads_of(s.wait_got("quelm", "ping", 3))[2], 3)

    # The page-side once removes its listener through the host, so a record that reaches the
    # page before that removal is handed to the handler as well. Remove the decorator when the
    # page script guards its once handlers.
    def test_once_hears_one_of_two_records_that_arrive_together(self):
        s = self.s
        self.js("await E.once('twice', record('twice-once'));")
        # While main's page is busy, both records queue up in it. The page says it is busy with a
        # synchronous request, after which it loops without giving its thread back.
        busy = threading.Thread(target=lambda: self.js(
            "const x = new XMLHttpRequest(); x.open('GET', '/busy-started', false); x.send();"
            "const t = Date.now(); while (Date.now() - t < 1500) {}"))
        busy.start()
        s.servers.wait_request(path="/busy-started")
        self.js("await E.emit('twice', 1); await E.emit('twice', 2);", "quelm")
        busy.join()
        s.sync("quelm", "main")
        self.assertEqual(payloads_of(s.got("main", "twice-once")), [1])

    def test_labelled_listeners_hear_only_their_windows_emits(self):
        s = self.s
        # In main: one listener through main's own handle, one global. In quelm: one through a
        # handle of main, one global.
        self.js("await w.listen('lab', record('lab-main-handle')); await E.listen('lab', record('lab-main-all'));")
        self.js("await W.WebviewWindow.getByLabel('main').listen('lab', record('lab-quelm-handle'));"
                "await E.listen('lab', record('lab-quelm-all'));", "quelm")

        # quelm's emit targeted at main carries quelm as its source: main's global listener
        # gets it, the listener of main's handle does not, and quelm gets nothing.
        self.js("await W.WebviewWindow.getByLabel('main').emit('lab', 'quelm to main');", "quelm")
        # An untargeted emit of quelm reaches both windows' global listeners only.
        self.js("await E.emit('lab', 'quelm to all');", "quelm")
        # main's own emits, targeted or not, reach the listeners of main's label everywhere.
        self.js("await w.emit('lab', 'main to main'); await E.emit('lab', 'main to all');")
        # A target without a window: answered, delivered nowhere.
        self.assertIsNone(self.js("return await new W.WebviewWindow('nobody', {skip: true}).emit('lab', 'lost');"))
        s.sync("quelm", "main")
        s.sync("main", "quelm")

        self.assertEqual(payloads_of(s.got("main", "lab-main-all")),
                         ["quelm to main", "quelm to all", "main to main", "main to all"])
        self.assertEqual(labels_of(s.got("main", "lab-main-all")), ["quelm", "quelm", "main", "main"])
        self.assertEqual(payloads_of(s.got("main", "lab-main-handle")), ["main to main", "main to all"])
        self.assertEqual(payloads_of(s.got("quelm", "lab-quelm-all")), ["quelm to all", "main to all"])
        self.assertEqual(payloads_of(s.got("quelm", "lab-quelm-handle")), ["main to all"])

    def test_newest_handler_runs_first_on_one_shared_record(self):
        self.js("""
            window.order = [];
            for (const name of ['first', 'second', 'third']) {
              await E.listen('order', (e) => window.order.push({name, id: e.id, record: e}));
            }""")
        self.js("await E.emit('order', 'x');", "quelm")
        self.s.sync("quelm", "main")
        calls = self.js("""
            return window.order.map((c) => ({name: c.name, id: c.id, same: c.record === window.order[0].record,
                                             payload: c.record.payload}));""")
        self.assertEqual([c["name"] for c in calls], ["third", "second", "first"])
        self.assertTrue(all(c["same"] and c["payload"] == "x" for c in calls), calls)
        self.assertEqual(len({c["id"] for c in calls}), 3, "each handler sees its own id on the record")

    def test_event_names_and_labels_are_checked(self):
        s = self.s
        refused = self.js("""
            const failures = [];
            const attempt = async (what, call) => {
              try { await call(); failures.push([what, null]); } catch (e) { failures.push([what, String(e)]); }
            };
            await attempt('listen with a space', () => E.listen('has space', () => {}));
            await attempt('emit with a dot', () => E.emit('has.dot', 1));
            await attempt('once with a bang', () => E.once('bang!', () => {}));
            await attempt('unlisten with a dot', () => invokeWindowEvent({cmd: 'unlisten', event: 'a.b', eventId: 1}));
            await attempt('emit to a bad label', () => new W.WebviewWindow('two words', {skip: true}).emit('fine', 1));
            await attempt('listen on a bad label', () => new W.WebviewWindow('a.b', {skip: true}).listen('fine', () => {}));
            return failures;""".replace("invokeWindowEvent", "((m) => window.__QUELM_INVOKE__('quelm', "
                                                               "{__quelmModule: 'Event', message: m}))"))
        self.assertEqual(refused, [["listen with a space", BAD_EVENT], ["emit with a dot", BAD_EVENT],
                                   ["once with a bang", BAD_EVENT], ["unlisten with a dot", BAD_EVENT],
                                   ["emit to a bad label", BAD_LABEL], ["listen on a bad label", BAD_LABEL]])

        # The empty name and names of letters and digits of any script are fine.
        names = ["", "évent/事件:١٢_x-Ⅻ", "quelm://custom"]
        for name in names:
            self.js("await E.listen(%s, record('names'));" % events_pages.js_value(name))
        for name in names:
            self.js("await E.emit(%s, 'hello');" % events_pages.js_value(name), "quelm")
        got = s.wait_got("main", "names", len(names))
        self.assertEqual([r["event"] for r in got], names)

    def test_payloads_arrive_as_sent(self):
        sent = [{"text": "quote \" apostrophe ' backslash \\ </script><!-- \u2028\u2029 \u0000 __WENK_PAYLOAD__",
                 "unicode": "ü事\U0001F600", "numbers": [0, -1, 1.5, 1e300, 2 ** 53, -2 ** 31], "empty": {},
                 "nested": [[[]], {"a": None}], "flags": [True, False]},
                "", 0, False, ["top", "level"]]
        self.js("await E.listen('payload', record('payload'));")
        for payload in sent:
            self.js("await E.emit('payload', %s);" % events_pages.js_value(payload), "quelm")
        self.assertEqual(payloads_of(self.s.wait_got("main", "payload", len(sent))), sent)

    def test_listeners_of_a_reloaded_page(self):
        s = self.s
        self.js("await w.listen('quelm://resize', record('before-reload'));", "quelm")
        s.reload("quelm")
        # The host still sends the event to the new document, which has only its own listener.
        self.js("await w.listen('quelm://resize', record('after-reload'));", "quelm")
        self.js("await W.WebviewWindow.getByLabel('quelm').setSize(new W.PhysicalSize(380, 280));")
        self.assertEqual(payloads_of(s.wait_got("quelm", "after-reload")), [{"width": 380, "height": 280}])
        self.js("await W.WebviewWindow.getByLabel('quelm').setSize(new W.PhysicalSize(400, 300));")
        self.assertEqual(len(s.wait_got("quelm", "after-reload", 2)), 2)

    def test_updater_check_is_answered_by_another_windows_page(self):
        s = self.s
        self.js("await E.listen('quelm://update', record('update-asked'));", "quelm")
        self.js("window.check = null; Q.updater.checkUpdate().then((r) => { window.check = r; });")
        s.wait_got("quelm", "update-asked")
        self.js("await E.emit('quelm://update-available', {version: '9.9.9'});", "quelm")
        s.sync("quelm", "main")
        self.assertEqual(self.js("return window.check;"), {"manifest": {"version": "9.9.9"}, "shouldUpdate": True})

    def test_moves_and_resizes_made_by_a_page_reach_the_listeners(self):
        s = self.s
        # main follows quelm through a handle and through a global listener; quelm follows itself
        # through the handle wrappers; main also listens to its own moves through its handle.
        self.js("""
            const quelm = W.WebviewWindow.getByLabel('quelm');
            await E.listen('quelm://move', record('moves-all'));
            await quelm.listen('quelm://move', record('quelm-moves'));
            await quelm.listen('quelm://resize', record('quelm-resizes'));
            await w.listen('quelm://move', record('main-moves'));""")
        self.js("""
            await w.onMoved((e) => record('own-moves')({...e, payload: {kind: e.payload.type, x: e.payload.x,
                                                                        y: e.payload.y}}));
            await w.onResized((e) => record('own-resizes')({...e, payload: {kind: e.payload.type,
                width: e.payload.width, height: e.payload.height}}));""", "quelm")

        self.js("await w.setPosition(new W.PhysicalPosition(100, 120));", "quelm")
        moved = s.wait_got("main", "quelm-moves")
        self.assertEqual(moved[-1], {"event": "quelm://move", "windowLabel": "quelm", "payload": {"x": 100, "y": 120},
                                     "id": moved[-1]["id"]})
        self.assertEqual(s.wait_got("quelm", "own-moves")[-1]["payload"], {"kind": "Physical", "x": 100, "y": 120})
        self.assertEqual(s.wait_got("main", "moves-all")[-1]["payload"], {"x": 100, "y": 120})

        self.js("await w.setSize(new W.LogicalSize(420, 310));", "quelm")
        self.assertEqual(s.wait_got("main", "quelm-resizes")[-1]["payload"], {"width": 420, "height": 310})
        self.assertEqual(s.wait_got("quelm", "own-resizes")[-1]["payload"],
                         {"kind": "Physical", "width": 420, "height": 310})

        # main's own move reaches the listener of its handle; quelm's moves never did.
        self.js("await w.setPosition(new W.PhysicalPosition(1500, 200));")
        self.assertEqual(payloads_of(s.wait_got("main", "main-moves")), [{"x": 1500, "y": 200}])
        self.assertEqual(labels_of(s.got("main", "main-moves")), ["main"])
        self.assertEqual(s.wait_got("main", "moves-all", 2)[-1]["windowLabel"], "main")
        self.assertNotIn("main", labels_of(s.got("main", "quelm-moves")))


class ScaledWindowEvents(unittest.TestCase):
    """At two device pixels per logical pixel, sizes and positions in events are device pixels."""

    def setUp(self):
        self.s = events_pages.Session(env={"GDK_SCALE": "2"})
        self.addCleanup(self.s.close)
        self.s.start()

    def test_payloads_are_physical(self):
        s = self.s
        self.assertEqual(s.js("return await w.scaleFactor();"), 2)
        s.js("await w.listen('quelm://move', record('moves')); await w.listen('quelm://resize', record('sizes'));")
        s.js("await w.setSize(new W.LogicalSize(300, 200));")
        self.assertEqual(s.wait_got("main", "sizes")[-1]["payload"], {"width": 600, "height": 400})
        s.js("await w.setPosition(new W.LogicalPosition(100, 120));")
        self.assertEqual(s.wait_got("main", "moves")[-1]["payload"], {"x": 200, "y": 240})
        # The toolkit places windows on whole logical pixels: even device pixels stay exact.
        s.js("await w.setPosition(new W.PhysicalPosition(302, 150));")
        self.assertEqual(s.wait_got("main", "moves", 2)[-1]["payload"], {"x": 302, "y": 150})
        # Moved from outside, as the window system counts: in device pixels too.
        subprocess.run(["xdotool", "windowmove", str(s.main_wid), "400", "300"], check=True, timeout=10)
        self.assertEqual(s.wait_got("main", "moves", 3)[-1]["payload"], {"x": 400, "y": 300})
        self.assertEqual(wenk.geometry(s.main_wid), {"x": 400, "y": 300, "width": 600, "height": 400})
        self.assertEqual(s.js("const p = await w.outerPosition(), z = await w.innerSize();"
                              "return [p.x, p.y, z.width, z.height];"), [400, 300, 600, 400])


if __name__ == "__main__":
    unittest.main(verbosity=2)
