"""What a page can still make the HTTP side of the host do, tried from a remote page in the real
engine: smuggle a second request past the scope, reach look-alike hosts, hold every connection
slot, follow redirects for ever, build a huge query slowly, and hold bytes beyond the budget.

Remote hosts are played by the test proxy (wenk.FakeServers). A server that never answers is a
route that waits for the end of the test."""
import json
import socket
import threading
import time
import unittest

import wenk

PRELUDE = r"""
const http = window.__QUELM__.http;
const invoke = window.__QUELM__.invoke;
const message = (e) => String(e && e.message !== undefined ? e.message : e);
const settle = (p) => p.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error: message(error) }));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// What a call came to within `ms`, or "pending" when it had not settled by then.
const within = (p, ms) => Promise.race([settle(p), sleep(ms).then(() => 'pending')]);
const settledWithin = (p, ms) => Promise.race([p, sleep(ms).then(() => 'pending')]);
"""

# Bytes the host may hold for answers and request bodies in flight, and the largest body one
# answer may bring.
BUDGET = 256 << 20
MAX_BODY = 32 << 20
MAX_REDIRECTS = 20


class HttpContainment(unittest.TestCase):
    def start(self):
        """A fresh launcher on a driven server 1 page: these tests leave requests hanging."""
        self.servers, self.host, self.app, _ = wenk.driven_launcher(self.addCleanup)
        self.parent = self.host.split(".", 1)[1]  # D1: the HTTP scope admits it and its sub-domains
        self.api = "api." + self.parent
        self.release = threading.Event()
        self.addCleanup(self.release.set)  # before the servers close: hung routes end first

    def js(self, code, label="main", timeout=wenk.DEFAULT_TIMEOUT):
        return self.servers.eval(PRELUDE + code, label=label, timeout=timeout)

    def hang(self, host, path):
        def never_answers(request):
            self.release.wait(120)
            return wenk.Response(503, "late")
        self.servers.route(host, path, never_answers)

    def tearDown(self):
        self.assertTrue(self.app.running(), self.app.describe())

    def test_framing_and_connection_headers_set_by_a_page_are_refused(self):
        self.start()
        self.servers.route(self.api, "/echo/", wenk.Response(200, "echo"))
        smuggled = "GET http://intranet.test/admin/ HTTP/1.1\r\nHost: intranet.test\r\n\r\n"
        headers = [
            ("Content-Length", "0"), ("content-length", "%d" % len(smuggled)), ("Transfer-Encoding", "chunked"),
            ("Connection", "keep-alive"), ("Keep-Alive", "timeout=5"), ("TE", "trailers"), ("Trailer", "X-T"),
            ("Upgrade", "h2c"), ("Host", "intranet.test"), ("Proxy-Authorization", "Basic eDp5"),
            ("Proxy-Connection", "keep-alive"),
        ]
        result = self.js("""
            const client = await http.getClient();
            const send = (headers) => settle(client.post(%s, http.Body.text(%s), { headers, responseType: 2 }));
            const refused = [];
            for (const [name, value] of %s) refused.push(await send({ [name]: value }));
            return { refused, plain: await send({ 'X-Fine': '1' }) };
            """ % (json.dumps("http://%s/echo/" % self.api), json.dumps(smuggled), json.dumps(headers)))
        self.assertEqual(result["refused"], [
            {"ok": False, "error": "invalid header `%s` `%s`: the HTTP client sets this header itself" % (name, value)}
            for name, value in headers])
        self.assertEqual(result["plain"]["value"]["data"], "echo")
        self.assertEqual(self.servers.find(host="intranet.test"), [], "no smuggled request reached the proxy")
        echoed = self.servers.find(host=self.api, path="/echo/")
        self.assertEqual([(r.headers.get("x-fine"), r.body.decode()) for r in echoed], [("1", smuggled)])

    def test_only_the_parent_domain_and_its_sub_domains_are_in_scope(self):
        self.start()
        cases = [  # (host, admitted)
            (self.parent, True), (self.api, True), ("a.b." + self.parent, True), (self.api + ":8080", True),
            (self.parent + ".evil.test", False), ("evil" + self.parent, False), ("x-" + self.parent, False),
            (self.api + ".evil.test:8080", False), (self.parent + "x.test", False),
        ]
        for host, _ in cases:
            self.servers.route(host, "/", wenk.Response(200, "reached " + host))
        result = self.js("""
            const client = await http.getClient();
            const out = [];
            for (const host of %s) out.push(await settle(client.get('http://' + host + '/', { responseType: 2 }).then((r) => r.data)));
            return out;""" % json.dumps([host for host, _ in cases]))
        expected = [{"ok": True, "value": "reached " + host} if admitted else
                    {"ok": False, "error": "url not allowed on the configured scope: http://%s/" % host}
                    for host, admitted in cases]
        self.assertEqual(result, expected)
        for host, admitted in cases:
            self.assertEqual(len(self.servers.find(host=host)), 1 if admitted else 0, host)

    def test_slots_are_shared_out_and_the_timeout_counts_from_the_call(self):
        self.start()
        hung_hosts = ["hang1." + self.parent, "hang2." + self.parent]
        for host in hung_hosts:
            self.hang(host, "/")
        self.servers.route(self.api, "/fast/", wenk.Response(200, "fast"))
        self.servers.route(self.api, "/static/chk.js", wenk.Response(200, "1"))
        wenk.open_second_window(self.app, self.host)
        # The main page asks for every connection slot there is, on two hung servers, and for
        # a heap of host-command fetches that never end either.
        self.js("""
            const client = await http.getClient();
            window.hung = [];
            for (let i = 0; i < 64; i++) window.hung.push(settle(client.get(%s[i %% 2], { responseType: 2 })));
            for (let i = 0; i < 40; i++) window.hung.push(settle(invoke('get_code', { url: %s })));
            return 1;""" % (json.dumps(["http://%s/" % h for h in hung_hosts]), json.dumps("http://%s/" % hung_hosts[0])))
        wenk.wait_until(lambda: len(self.servers.find(host=hung_hosts[0])) + len(self.servers.find(host=hung_hosts[1])) >= 32,
                        timeout=20, what="the hung requests to arrive")
        fast = json.dumps("http://%s/fast/" % self.api)
        probe = json.dumps("http://%s/static/chk.js" % self.api)
        timed = self.js("""
            const client = await http.getClient();
            return within(client.get(%s, { timeout: 2, responseType: 2 }), 15000);""" % json.dumps("http://%s/" % hung_hosts[0]))
        self.assertNotEqual(timed, "pending", "a request waiting for a slot still times out")
        self.assertEqual(timed["ok"], False)
        self.assertIn("operation timed out", timed["error"])
        second = self.js("""
            const client = await http.getClient();
            const [module, code, probe] = await Promise.all([
              within(client.get(%s, { responseType: 2 }).then((r) => r.data), 15000),
              within(invoke('get_code', { url: %s }), 15000),
              within(invoke('get_code2', { url: %s }), 15000),
            ]);
            return { module, code, probe };""" % (fast, probe, fast), label="quelm")
        self.assertEqual(second, {"module": {"ok": True, "value": "fast"}, "code": {"ok": True, "value": "1"},
                                  "probe": {"ok": True, "value": "err1"}})

    def test_redirect_limits_chosen_by_a_page_are_capped(self):
        self.start()
        for here, there in (("a", "b"), ("b", "a")):
            self.servers.route(self.api, "/loop/%s/" % here,
                               wenk.Response(302, "", headers={"Location": "/loop/%s/" % there}))
        result = self.js("""
            const client = await http.getClient({ maxRedirections: 4294967295 });
            return settle(client.get(%s, { timeout: 20, responseType: 2 }));""" % json.dumps("http://%s/loop/a/" % self.api),
                         timeout=40)
        last = "a" if MAX_REDIRECTS % 2 == 0 else "b"
        self.assertEqual(result, {"ok": False, "error": "Network Error: error following redirect for url (http://%s/loop/%s/): "
                                                        "too many redirects" % (self.api, last)})
        hops = [r for r in self.servers.find(host=self.api) if r.path.startswith("/loop/")]
        self.assertEqual(len(hops), MAX_REDIRECTS + 1, "the first request and %d redirects" % MAX_REDIRECTS)

    def test_query_pairs_cost_in_proportion_to_their_number(self):
        self.start()
        self.servers.route(self.api, "/q/", wenk.Response(200, "q"))
        # n and 4n pairs, best of three each, in the same run: a cost that grows with the square
        # of the number takes about 16 times as long for 4n, a linear one about 4 times.
        result = self.js("""
            const client = await http.getClient();
            const pairs = (n) => Object.fromEntries(Array.from({ length: n }, (_, i) => ['k' + i, 'v']));
            const cost = async (n) => {
              const query = pairs(n);
              let best = Infinity, url;
              for (let round = 0; round < 3; round++) {
                const start = performance.now();
                const r = await client.get(%s, { query, responseType: 2 });
                best = Math.min(best, performance.now() - start);
                url = r.url;
              }
              return { best, length: url.length };
            };
            await cost(100);  // warm up
            const small = await cost(1500);
            const large = await cost(6000);
            return { small, large };""" % json.dumps("http://%s/q/" % self.api), timeout=300)
        self.assertGreater(result["large"]["length"], 3.5 * result["small"]["length"])
        ratio = result["large"]["best"] / result["small"]["best"]
        self.assertLess(ratio, 8, result)

    def test_answers_beyond_the_byte_budget_wait_their_turn(self):
        self.start()
        stalled = StallingServer(MAX_BODY)
        self.addCleanup(stalled.close)
        self.servers.pass_on("stall." + self.parent, stalled.port)
        self.servers.route(self.api, "/small/", wenk.Response(200, "small"))
        count = BUDGET // MAX_BODY
        # Answers that announce the largest body, send a little of it and stall, take the whole
        # budget; a small answer asked for afterwards waits instead of adding to it.
        self.js("""
            const client = await http.getClient();
            window.stalled = Array.from({ length: %d }, () => settle(client.get(%s, { responseType: 2 })));
            return 1;""" % (count, json.dumps("http://stall.%s/" % self.parent)))
        wenk.wait_until(lambda: stalled.connections() >= count, timeout=20, what="the stalled answers")
        self.js("""
            const client = await http.getClient();
            window.small = settle(client.get(%s, { responseType: 2 }).then((r) => r.data));
            return 1;""" % json.dumps("http://%s/small/" % self.api))
        self.servers.wait_request(host=self.api, path="/small/", timeout=10)
        waiting = self.js("return settledWithin(window.small, 3000);")
        self.assertEqual(waiting, "pending", "a small answer waits while the budget is held")
        self.assertEqual(self.js("return window.__QUELM__.invoke('greet', {name: 'x'}).then(() => 'ok');"), "ok")
        stalled.finish()
        self.assertEqual(self.js("return settledWithin(window.small, 20000);"), {"ok": True, "value": "small"})
        outcomes = self.js("return Promise.all(window.stalled);")
        self.assertEqual([o["ok"] for o in outcomes], [False] * count, "the broken-off answers failed")


class StallingServer:
    """Answers every request with a head announcing `length` bytes, sends 64 KiB of them and
    stalls until finish(), which breaks every such connection off."""

    def __init__(self, length):
        self.length = length
        self._sockets = []
        self._lock = threading.Lock()
        self._done = threading.Event()
        self._listener = socket.create_server(("127.0.0.1", 0))
        self.port = self._listener.getsockname()[1]
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                conn, _ = self._listener.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _serve(self, conn):
        with conn:
            data = b""
            while b"\r\n\r\n" not in data:
                chunk = conn.recv(65536)
                if not chunk:
                    return
                data += chunk
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: %d\r\n\r\n" % self.length
                         + b"a" * 65536)
            with self._lock:
                self._sockets.append(conn)
            self._done.wait(120)

    def connections(self):
        with self._lock:
            return len(self._sockets)

    def finish(self):
        self._done.set()

    def close(self):
        self._done.set()
        self._listener.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
