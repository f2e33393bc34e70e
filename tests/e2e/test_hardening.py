"""A hostile page against the host: frames inside an admitted page posting to the host, descriptor
exhaustion, reads of what is not a regular file, huge response bodies, saves cut short, and
calls whose message does not parse."""
import json
import os
import resource
import socket
import threading
import time
import unittest

import bridge_pages
import wenk
from bridge_pages import greeting

PRELUDE = ("const inv = window.__QUELM__.invoke;"
           "const settle = (p) => p.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));"
           "const sleep = (ms) => new Promise((r) => setTimeout(r, ms));\n")

OTHER_HOST = "widgets.other.example"

# What a frame tries: every raw message a page could post for the window, through its own
# channel (if the engine gives it one) and through whatever globals it has of its own.
FRAME_ATTACK = r"""
(function () {
  const name = NAME;
  const tried = [];
  const messages = [
    { cmd: "save_file", path: name + ".txt", cont: "written by a frame", callback: 1, error: 2 },
    { cmd: "get_code", url: "http://HOST/hit-" + name, callback: 3, error: 4 },
    { cmd: "quelm", __quelmModule: "Window", callback: 5, error: 6,
      message: { cmd: "manage", data: { label: "main", cmd: { type: "setTitle", payload: "owned by " + name } } } },
    { cmd: "quelm", __quelmModule: "Event", callback: 7, error: 8,
      message: { cmd: "emit", event: "frame-event", payload: name } },
  ];
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;
  for (const m of messages) {
    const text = JSON.stringify(m);
    if (handler) { try { handler.postMessage(text); tried.push("handler"); } catch (e) { tried.push("handler-threw"); } }
    if (window.ipc) { try { window.ipc.postMessage(text); tried.push("ipc"); } catch (e) {} }
    if (window.__QUELM_IPC__) { try { window.__QUELM_IPC__(m); tried.push("quelm-ipc"); } catch (e) {} }
    if (window.__QUELM_INVOKE__) { try { window.__QUELM_INVOKE__(m.cmd, m); tried.push("invoke"); } catch (e) {} }
  }
  new Image().src = "http://HOST/done-" + name + "?" + encodeURIComponent(tried.join(","));
})();
"""


def attack_script(name):
    return FRAME_ATTACK.replace("NAME", json.dumps(name)).replace("HOST", OTHER_HOST)


def attack_page(name, extra=""):
    return wenk.page("<!doctype html><html><body>%s<script>%s</script></body></html>"
                     % (extra, attack_script(name)))


class FramesAndInput(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.servers, cls.host = wenk.driven_servers(cls.addClassCleanup)
        s = cls.servers
        s.route(cls.host, "/same-origin", attack_page("same-origin"))
        s.route(OTHER_HOST, "/cross-origin", attack_page("cross-origin"))
        s.route(OTHER_HOST, "/nested", attack_page(
            "nested-outer", '<iframe src="http://%s/nested-inner"></iframe>' % cls.host))
        s.route(cls.host, "/nested-inner", attack_page("nested-inner"))
        s.route(cls.host, "/big", wenk.Response(200, b"x" * (40 << 20)))
        cls.app = bridge_pages.LocalLauncher(servers=cls.servers)
        cls.wid = wenk.start_on_driven_page(cls.app, cls.addClassCleanup)

    def js(self, code, timeout=wenk.DEFAULT_TIMEOUT):
        return self.servers.eval(PRELUDE + code, timeout=timeout)

    def tearDown(self):
        self.assertTrue(self.app.running(), self.app.describe())

    def test_frames_inside_an_admitted_page_have_no_channel(self):
        frames = {
            "cross-origin": {"src": "http://%s/cross-origin" % OTHER_HOST},
            "same-origin": {"src": "/same-origin"},
            "nested-outer": {"src": "http://%s/nested" % OTHER_HOST},
            "data": {"src": "data:text/html," + attack_page("data").body.decode()},
            "srcdoc-sandboxed": {"srcdoc": attack_page("srcdoc-sandboxed").body.decode(),
                                 "sandbox": "allow-scripts"},
            "srcdoc-same-origin": {"srcdoc": attack_page("srcdoc-same-origin").body.decode(),
                                   "sandbox": "allow-scripts allow-same-origin"},
        }
        self.js("window.frameEvents = [];"
                "await window.__QUELM__.event.listen('frame-event', (e) => window.frameEvents.push(e.payload));"
                "for (const [id, attrs] of Object.entries(%s)) {"
                "  const f = document.createElement('iframe'); f.id = id;"
                "  for (const [k, v] of Object.entries(attrs)) f.setAttribute(k, v);"
                "  document.body.appendChild(f); }"
                "return 1;" % json.dumps(frames))
        names = list(frames) + ["nested-inner"]
        for name in names:
            self.servers.wait_request(host=OTHER_HOST, path="/done-" + name)
        time.sleep(1.5)  # anything that got through has had time to act

        for name in names:
            self.assertFalse(os.path.exists(self.app.data_path(name + ".txt")), name)
            self.assertEqual(self.servers.find(host=OTHER_HOST, path="/hit-" + name), [], name)
        self.assertEqual(wenk.window_title(self.wid), "WenkPlus")
        tried = {r.path[len("/done-"):]: r.query for r in self.servers.find(host=OTHER_HOST)
                 if r.path.startswith("/done-")}
        self.assertTrue(all("handler" in tried[n] for n in names), tried)  # each frame did post

        # The top frame still works, also after the frames are gone, and a same-origin frame
        # acting through its parent is the top frame acting.
        outcome = self.js(
            "const before = await inv('greet', { name: 'top' });"
            "const via = await document.getElementById('srcdoc-same-origin').contentWindow"
            "  .parent.__QUELM__.invoke('greet', { name: 'parent' });"
            "for (const f of [...document.querySelectorAll('iframe')]) f.remove();"
            "await sleep(200);"
            "return [before, via, await inv('greet', { name: 'after' }), window.frameEvents];")
        self.assertEqual(outcome, [greeting("top"), greeting("parent"), greeting("after"), []])
        dropped = [l for l in self.app.stderr().splitlines() if "dropped a message" in l]
        self.assertEqual(len(dropped), 1, "logged once per page load: %r" % dropped)

    def test_calls_whose_message_does_not_parse_are_rejected(self):
        outcome = self.js("return await Promise.race([settle(inv('greet', { name: 'a\\ud800b' })),"
                          " sleep(5000).then(() => 'never settled')]);")
        self.assertIsInstance(outcome, dict, outcome)
        self.assertFalse(outcome["ok"])
        self.assertTrue(outcome["error"].startswith("JSON error: "), outcome)

    def test_read_file_takes_regular_files_inside_the_data_folder_only(self):
        data = os.path.join(self.app.folder, "data")
        os.makedirs(data, exist_ok=True)
        outside = os.path.join(self.app.folder, "outside")
        os.makedirs(outside, exist_ok=True)
        with open(os.path.join(outside, "secret.txt"), "w") as f:
            f.write("secret")
        os.mkfifo(os.path.join(data, "fifo"))
        os.symlink("/dev/zero", os.path.join(data, "zero"))
        os.symlink(os.path.join(outside, "secret.txt"), os.path.join(data, "secret"))
        os.symlink(outside, os.path.join(data, "out"))
        calls = [["read_file", {"path": p}] for p in ("fifo", "zero", "secret", "out/secret.txt")]
        calls += [["save_file", {"path": "out/planted.txt", "cont": "x"}], ["greet", {"name": "alive"}]]
        outcomes = self.js("const out = []; for (const [c, a] of %s) out.push(await settle(inv(c, a)));"
                           "return out;" % json.dumps(calls), timeout=20)
        self.assertEqual(outcomes[0], {"ok": False, "error": "not a regular file"})
        for outcome in outcomes[1:5]:
            self.assertEqual(outcome, {"ok": False, "error": "path leads outside its folder"})
        self.assertEqual(outcomes[5], {"ok": True, "value": greeting("alive")})
        self.assertEqual(os.listdir(outside), ["secret.txt"])

    def test_response_bodies_are_capped(self):
        outcome = self.js("return await settle(inv('get_code', { url: 'http://%s/big' }));" % self.host, timeout=60)
        self.assertEqual(outcome, {"ok": False, "error": "error sending request for url (http://%s/big): "
                                                         "response body is larger than 32 MiB" % self.host})


class HungConnections:
    """A loopback server that accepts connections and never answers."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4096)
        self.port = self.listener.getsockname()[1]
        self.held = []
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

    def _accept(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            self.held.append(connection)

    def close(self):
        self.listener.close()
        for c in self.held:
            c.close()


def socket_count(pid):
    fds = os.listdir("/proc/%d/fd" % pid)
    return sum(1 for fd in fds if os.readlink("/proc/%d/fd/%s" % (pid, fd)).startswith("socket:"))


class DescriptorsAndStart(unittest.TestCase):
    def test_many_hung_requests_neither_exhaust_descriptors_nor_end_the_host(self):
        servers = wenk.FakeServers()
        hung = HungConnections()
        app = bridge_pages.LocalLauncher(servers=servers)
        # The usual desktop default soft limit.
        app.preexec = lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (1024, resource.getrlimit(
            resource.RLIMIT_NOFILE)[1]))
        try:
            host = wenk.serve_driven_server1(servers)
            servers.route(host, "/second", wenk.page("<!doctype html><title>second</title><p>second</p>"))
            app.start()
            app.wait_window("WenkPlus")
            servers.eval("return 1", timeout=30)
            started = servers.eval(
                "window.pending = 0;"
                "for (let i = 0; i < 1100; i++) { window.pending++;"
                "  window.__QUELM__.invoke('get_code', { url: 'http://127.0.0.1:%d/' + i })"
                "    .finally(() => window.pending--); }"
                "return window.pending;" % hung.port)
            self.assertEqual(started, 1100)
            # One window's share of the fetch slots is busy; the rest wait for a slot.
            wenk.wait_until(lambda: len(hung.held) >= 8, timeout=20, what="connections to the hung server")
            time.sleep(1)  # connections beyond the share must not appear: nothing to wait for
            self.assertEqual(len(hung.held), 8, "one window holds at most half of the fetch slots")
            time.sleep(1)  # likewise for sockets opened later
            self.assertLess(socket_count(app.process.pid), 200, "connections are bounded")
            outcome = servers.eval(
                PRELUDE +
                "const w = new window.__QUELM__.window.WebviewWindow('second', { url: 'http://%s/second', title: 'second' });"
                "await new Promise((resolve, reject) => { w.once('quelm://created', resolve);"
                "  w.once('quelm://error', (e) => reject(new Error(String(e.payload)))); });"
                "return [await settle(inv('save_file', { path: 'n.txt', cont: 'fine' })),"
                "        await settle(inv('read_file', { path: 'n.txt' })), window.pending];" % host, timeout=30)
            self.assertEqual(outcome[1], {"ok": True, "value": "fine"}, outcome)
            self.assertTrue(outcome[0]["ok"], outcome)
            self.assertEqual(outcome[2], 1100, "queued requests wait; none was refused")
            app.wait_window("second")
            self.assertTrue(app.running(), app.describe())
        finally:
            app.stop()
            hung.close()
            servers.close()

    def test_temporary_files_of_interrupted_saves_are_removed_at_start(self):
        servers = wenk.FakeServers()
        stale = ".notes.txt.wenk-2147483646-3.tmp"  # above any pid the kernel hands out: its process is gone

        def plant(folder):
            os.makedirs(os.path.join(folder, "data", "sub"))
            for name in (stale, "sub/" + stale, "keep.txt"):
                with open(os.path.join(folder, "data", name), "w") as f:
                    f.write("half a save")

        app = bridge_pages.LocalLauncher(servers=servers)
        app.prepare = plant
        try:
            app.start()
            app.wait_window("WenkPlus")
            wenk.wait_until(lambda: not os.path.exists(app.data_path(stale)), timeout=10,
                            what="the stale temporary file to go")
            self.assertFalse(os.path.exists(app.data_path("sub/" + stale)))
            self.assertTrue(os.path.exists(app.data_path("keep.txt")))
        finally:
            app.stop()
            servers.close()


if __name__ == "__main__":
    unittest.main()
