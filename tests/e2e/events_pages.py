"""Helpers for the end-to-end tests of events between windows.

Session starts the launcher with its main window on a driven page of server 1 and opens more
windows on driven pages of the same server (served at /w/<label>, titled with the label), so
test code can run in every window. Handlers made by `record(tag)` keep plain copies of the event
records they get in the page's window.got[tag]; the test polls them with Session.wait_got.
"""
import json

import wenk

# Names every evaluated snippet may use.
PRELUDE = r"""
const Q = window.__QUELM__, E = Q.event, W = Q.window, w = W.appWindow;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
window.got = window.got || {};
window.off = window.off || {};
const copy = (v) => v === undefined ? null : JSON.parse(JSON.stringify(v));
const record = (tag) => (e) => {
  (window.got[tag] = window.got[tag] || []).push(
      {event: e.event, windowLabel: e.windowLabel, payload: copy(e.payload), id: e.id});
};
const got = (tag) => window.got[tag] || [];
const invokeWindow = (message) => window.__QUELM_INVOKE__('quelm', {__quelmModule: 'Window', message});
const createWindow = (label, options) => new Promise((resolve, reject) => {
  const made = new W.WebviewWindow(label, options);
  made.once('quelm://created', () => resolve(null));
  made.once('quelm://error', (e) => reject(new Error(e.payload)));
});
"""


def js_value(value):
    """A Python value as a JavaScript literal."""
    return json.dumps(value)


class Session:
    """One launcher and the fake servers its windows talk to."""

    def __init__(self, env=None):
        self.env = env
        self.servers = wenk.FakeServers()
        self.host = wenk.serve_driven_server1(self.servers)
        self.app = None
        self._sync_listeners = set()
        self._sync_count = 0

    def start(self):
        self.app = wenk.Launcher(servers=self.servers, env=self.env)
        self.app.start()
        self.main_wid = self.app.wait_window("WenkPlus")
        self.servers.eval("return 1", timeout=30)
        return self

    def close(self):
        if self.app is not None:
            self.app.stop()
        self.servers.close()

    def url(self, label):
        return "http://%s/w/%s" % (self.host, label)

    def serve(self, label, driven=True):
        page = wenk.driver_page(title=label) if driven else wenk.page("<!doctype html><title>%s</title>" % label)
        self.servers.route(self.host, "/w/" + label, page)

    def js(self, code, label="main", timeout=wenk.DEFAULT_TIMEOUT):
        return self.servers.eval(PRELUDE + code, label=label, timeout=timeout)

    def open(self, label, by="main", driven=True, **options):
        """Has the page of window `by` create window `label` on its own page (titled `label`);
        returns its X window id once it is mapped and, when driven, its page runs."""
        self.serve(label, driven)
        options = dict({"url": self.url(label), "title": label}, **options)
        self.js("await createWindow(%s, %s);" % (js_value(label), js_value(options)), label=by)
        wid = self.app.wait_window(label)
        if driven:
            self.servers.eval("return 1", label=label)
        return wid

    def reload(self, label):
        """Reloads the page of window `label` and waits for the new document to run.

        The old document stops asking for code first, so no command goes to a page that is gone."""
        self.servers.eval("""
            const fetchNow = window.fetch;
            window.fetch = (url, init) => String(url).startsWith('/__next') ? new Promise(() => {}) : fetchNow(url, init);
            window.beforeReload = true;
            setTimeout(() => location.reload(), 300);""", label=label)
        if self.servers.eval("return window.beforeReload === undefined;", label=label) is not True:
            raise AssertionError("the page of %s was not reloaded" % label)
        if label in self._sync_listeners:
            self._sync_listeners.remove(label)

    def got(self, label, tag):
        return self.js("return got(%s);" % js_value(tag), label=label)

    def wait_got(self, label, tag, count=1, timeout=5):
        """The records of `tag` in the page of `label`, once there are at least `count`."""
        seen = []

        def enough():
            seen[:] = self.got(label, tag)
            return len(seen) >= count
        try:
            wenk.wait_until(enough, timeout=timeout, what="%d %r record(s) in %s" % (count, tag, label))
        except TimeoutError as error:
            raise AssertionError("%s; got %r" % (error, seen)) from None
        return list(seen)

    def sync(self, sender, receiver):
        """Returns once every event the page of `sender` emitted so far was handed to `receiver`:
        an emit of a marker from `sender` arrives after them."""
        if receiver not in self._sync_listeners:
            self.js("await E.listen('test/sync', record('test/sync'));", label=receiver)
            self._sync_listeners.add(receiver)
        self._sync_count += 1
        marker = "%s-%d" % (sender, self._sync_count)
        self.js("await E.emit('test/sync', %s);" % js_value(marker), label=sender)
        wenk.wait_until(lambda: marker in [r["payload"] for r in self.got(receiver, "test/sync")], timeout=5,
                        what="the marker %s in %s" % (marker, receiver))


def labels_of(records):
    return [r["windowLabel"] for r in records]


def payloads_of(records):
    return [r["payload"] for r in records]
