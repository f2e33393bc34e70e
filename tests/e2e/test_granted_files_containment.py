"""Granted files stay data that only admitted pages read: a planted page or image runs no script
with access to other grants, a refused origin neither reads them nor learns the loopback route,
strangers on loopback cannot take the route's connections, a path with a trailing slash and a
Range of many parts get nothing, and remote pages cannot make an app page run a remote script.
Files are granted by dropping a folder onto the main window, whose page is server 1's."""
import http.client
import os
import shutil
import socket
import tempfile
import time
import unittest
import urllib.parse

import wenk

PRELUDE = ("const Q = window.__QUELM__; const W = Q.window; const w = W.appWindow;"
           "const src = (p) => Q.quelm.convertFileSrc(p);"
           "const scheme = (p) => 'asset://localhost/' + encodeURIComponent(p);"
           "const settle = (p) => p.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error) }));"
           "const pause = (ms) => new Promise((r) => setTimeout(r, ms));"
           "const read = async (url, headers = {}) => {"
           "  try { const r = await fetch(url, { headers }); return { status: r.status, text: await r.text() }; }"
           "  catch (e) { return { failed: String(e) }; }"
           "};\n")

SECRET = "the private text"
EVIL_HOST = "evil.other.example"
CDN_HOST = "cdn.wenk-static.example"  # where the app's older page variant loads a script from

# A planted page: if its script runs, it tells the page that framed it, then reads the secret.
PLANTED_SCRIPT = ("parent.postMessage({tag: %(tag)r, ran: true}, '*');"
                  "fetch(%(secret)r).then((r) => r.text()).then("
                  "(t) => parent.postMessage({tag: %(tag)r, read: t}, '*'),"
                  "(e) => parent.postMessage({tag: %(tag)r, failed: String(e)}, '*'));")
PLANTED = {
    "notes.md": "<html><body><p>notes</p><script>%s</script></body></html>",
    "server.log": "<!DOCTYPE html><title>log</title><script>%s</script>",
    "no-extension": "<script>%s</script>",
    "drawing.svg": ('<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">'
                    '<script>%s</script><rect width="10" height="10" fill="red"/></svg>'),
}
PNG = bytes.fromhex("89504e470d0a1a0a0000000d4948445200000002000000010802000000"
                    "7b40e8dd0000000f4944415478da63f8cfc0f01f000502020048d80a62"
                    "0000000049454e44ae426082")


class GrantedFilesContainment(unittest.TestCase):
    def setUp(self):
        self.servers, self.host, self.app, self.wid = wenk.driven_launcher(self.addCleanup)
        self.servers.route(EVIL_HOST, "/", wenk.driver_page(title="evil"))
        self.servers.route(self.host, "/reader", wenk.driver_page(title="reader"))
        self.root = os.path.realpath(tempfile.mkdtemp(prefix="wenk-contained-"))
        self.addCleanup(shutil.rmtree, self.root)
        self.folder = os.path.join(self.root, "granted")
        self.secret = wenk.write_file(self.folder, "private.txt", SECRET)
        self.text = wenk.write_file(self.folder, "hello.txt", "hello")
        self.png = wenk.write_file(self.folder, "dot.png", PNG)
        self.route_base = self.js("return src('/');")[:-len("%2F")]

    def js(self, code, label="main", timeout=wenk.DEFAULT_TIMEOUT):
        return self.servers.eval(PRELUDE + code, label=label, timeout=timeout)

    def grant_folder(self):
        wenk.drop_files([self.folder], self.wid, self.js)

    def open_window(self, label, url):
        self.js("""
            await new Promise((resolve, reject) => {
              const created = new W.WebviewWindow(%r, { url: %r, title: %r });
              created.once('quelm://created', resolve);
              created.once('quelm://error', (e) => reject(new Error(e.payload)));
            });""" % (label, url, label))
        wenk.wait_until(lambda: self.servers.eval("return 1", label=label), what="window %s" % label)

    def route_url(self, path):
        return self.route_base + urllib.parse.quote(path, safe="")

    def route_request(self, path, headers=None, method="GET"):
        """(status, headers as a dict of lower-case names, body) from the route itself."""
        parts = urllib.parse.urlsplit(self.route_base)
        connection = http.client.HTTPConnection("127.0.0.1", parts.port, timeout=15)
        try:
            connection.request(method, parts.path + urllib.parse.quote(path, safe=""), headers=headers or {})
            answer = connection.getresponse()
            return answer.status, {k.lower(): v for k, v in answer.getheaders()}, answer.read()
        finally:
            connection.close()

    def test_planted_pages_and_images_run_no_script_and_answers_are_sandboxed(self):
        planted = {}
        for name, template in PLANTED.items():
            for via, to_secret in (("route", self.route_url), ("scheme", lambda p: "asset://localhost/" +
                                                                urllib.parse.quote(p, safe=""))):
                tag = name + " via " + via
                script = PLANTED_SCRIPT % {"tag": tag, "secret": to_secret(self.secret)}
                path = wenk.write_file(self.folder, via + "-" + name, template % script)
                planted[tag] = path if via == "scheme" else self.route_url(path)
        self.grant_folder()

        # Each planted file shown in a frame of the admitted page: none of them may run script.
        heard = self.js("""
            const heard = [];
            window.addEventListener('message', (e) => heard.push(e.data));
            const frames = %r;
            const loads = Object.entries(frames).map(([tag, url]) => new Promise((resolve) => {
              const frame = document.createElement('iframe');
              frame.addEventListener('load', () => resolve(tag), { once: true });
              frame.src = url.startsWith('http') ? url : scheme(url);
              document.body.appendChild(frame);
            }));
            await Promise.race([Promise.all(loads), pause(10000)]);
            await pause(1500);
            return heard;""" % planted, timeout=40)
        self.assertEqual(heard, [])

        # Data still works: images show, text reads, in a window that started on server 1.
        self.open_window("reader", "http://%s/reader" % self.host)
        out = self.js("""
            const image = (url) => new Promise((resolve) => {
              const img = new Image();
              img.onload = () => resolve([img.naturalWidth, img.naturalHeight]);
              img.onerror = () => resolve('error');
              img.src = url;
            });
            return {
              images: [await image(src(%(png)r)), await image(scheme(%(png)r))],
              texts: [await read(src(%(text)r)), await read(scheme(%(text)r))],
            };""" % {"png": self.png, "text": self.text}, label="reader")
        self.assertEqual(out, {"images": [[2, 1], [2, 1]],
                               "texts": [{"status": 200, "text": "hello"}] * 2})

        # Every answer of the route carries the sandbox and nosniff, whatever its status.
        for path, headers, status in [(self.text, {}, 200), (self.text, {"Range": "bytes=0-1"}, 206),
                                      (self.text, {"Range": "bytes=9-"}, 416),
                                      (os.path.join(self.root, "elsewhere.txt"), {}, 403),
                                      (planted["notes.md via scheme"], {}, 200)]:
            got, answer_headers, _ = self.route_request(path, headers)
            self.assertEqual(got, status, path)
            self.assertEqual(answer_headers.get("content-security-policy"), "sandbox", (path, status))
            self.assertEqual(answer_headers.get("x-content-type-options"), "nosniff", (path, status))
        # The type stays what it was: the planted page is still text/html, only sandboxed.
        self.assertEqual(self.route_request(planted["notes.md via scheme"])[1]["content-type"], "text/html")

    def test_a_refused_origin_neither_reads_grants_nor_learns_the_route(self):
        self.grant_folder()
        self.open_window("quelm", "http://%s/" % EVIL_HOST)
        self.open_window("reader", "http://%s/reader" % self.host)
        probe = """
            return {
              converted: src('/x'),
              route: await read(%(route)r),
              scheme: await read(scheme(%(text)r)),
            };""" % {"route": self.route_url(self.text), "text": self.text}
        evil = self.js(probe, label="quelm")
        self.assertEqual(evil, {"converted": "asset://localhost/%2Fx",
                                "route": {"failed": "TypeError: Load failed"},
                                "scheme": {"failed": "TypeError: Load failed"}})
        # The same from a page the bridge admits, in a window that started on it.
        reader = self.js(probe, label="reader")
        self.assertEqual(reader, {"converted": self.route_base + "%2Fx",
                                  "route": {"status": 200, "text": "hello"},
                                  "scheme": {"status": 200, "text": "hello"}})
        # The route answers the refused origin without Access-Control-Allow-Origin, and the
        # admitted one with it.
        self.assertNotIn("access-control-allow-origin",
                         self.route_request(self.text, {"Origin": "http://" + EVIL_HOST})[1])
        self.assertEqual(self.route_request(self.text, {"Origin": "http://" + self.host})[1]
                         .get("access-control-allow-origin"), "http://" + self.host)

    def test_strangers_on_loopback_cannot_hold_the_route(self):
        self.grant_folder()
        self.open_window("reader", "http://%s/reader" % self.host)
        port = urllib.parse.urlsplit(self.route_base).port

        def connect():
            s = socket.create_connection(("127.0.0.1", port), timeout=10)
            self.addCleanup(s.close)
            return s

        # More idle connections than the route ever had slots, some half-way through a head,
        # and some that ask for a path outside the prefix and would keep the connection.
        idle = [connect() for _ in range(100)]
        for s in idle[::3]:
            s.sendall(b"GET / HTTP/1.1\r\n")
        wrong = [connect() for _ in range(5)]
        for s in wrong:
            s.sendall(b"GET /not-the-prefix/x HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % port)

        # The page's own reads get through all the same.
        out = self.js("return [await read(src(%r)), await read(src(%r))];" % (self.text, self.png), label="reader")
        self.assertEqual(out[0], {"status": 200, "text": "hello"})
        self.assertEqual(out[1]["status"], 200)

        # A wrong prefix is answered and the connection closed.
        for s in wrong:
            received = b""
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                received += chunk
            self.assertTrue(received.startswith(b"HTTP/1.1 404"), received)
        # The oldest connections without a request were closed to make room.
        closed = 0
        for s in idle[:20]:
            s.settimeout(15)
            try:
                closed += s.recv(1) == b""
            except ConnectionResetError:
                closed += 1
        self.assertEqual(closed, 20)

        # One that never finishes its head is closed within a few seconds, however it trickles.
        slow = connect()
        slow.settimeout(1)
        started = time.monotonic()
        ended = False
        while time.monotonic() - started < 20 and not ended:
            try:
                slow.sendall(b"X")
                ended = slow.recv(1) == b""
            except socket.timeout:
                continue
            except (BrokenPipeError, ConnectionResetError):
                ended = True
        self.assertTrue(ended)

    def test_trailing_slash_and_many_ranges_get_nothing(self):
        self.grant_folder()
        # A file named as a folder cannot be opened: no answer, on the route...
        with self.assertRaises(http.client.RemoteDisconnected):
            self.route_request(self.text + "/")
        # ... and on the scheme; many one-byte ranges are not satisfied on either.
        many = "bytes=" + ",".join("%d-%d" % (i % 5, i % 5) for i in range(1000))
        self.assertEqual(self.route_request(self.text, {"Range": many})[0], 416)
        self.assertEqual(self.route_request(self.text, {"Range": "bytes=0-0,2-2"})[0], 206)
        self.open_window("reader", "http://%s/reader" % self.host)
        out = self.js("""
            return {
              slash: await read(scheme(%(text)r + '/')),
              whole: await read(scheme(%(text)r)),
              many: await read(scheme(%(text)r), { Range: %(many)r }),
              two: (await read(scheme(%(text)r), { Range: 'bytes=0-0,2-2' })).status,
            };""" % {"text": self.text, "many": many}, label="reader")
        self.assertEqual(out, {"slash": {"failed": "TypeError: Load failed"},
                               "whole": {"status": 200, "text": "hello"},
                               "many": {"failed": "TypeError: Load failed"},
                               "two": 206})

    def test_remote_pages_cannot_load_app_pages_but_the_loader(self):
        old = "quelm://localhost/index.html.bak"
        # Navigating itself there is ignored: the page stays.
        stayed = self.js("location.href = %r; await pause(1500); return location.href;" % old)
        self.assertEqual(stayed, "http://%s/" % self.host)
        # A frame is not loaded there either.
        self.servers.route(self.host, "/after-frame", wenk.Response(200, "x"))
        self.js("""
            const frame = document.createElement('iframe');
            frame.src = %r;
            document.body.appendChild(frame);
            await pause(1500);
            await fetch('/after-frame');""" % old)
        # Nor may a window be opened on it.
        with self.assertRaises(wenk.PageError) as refused:
            self.open_window("quelm", "index.html.bak")
        self.assertIn("index.html.bak", str(refused.exception))
        # The loader stays reachable: a window opened on it probes and goes on to server 1.
        self.open_window("quelm", "index.html")
        self.assertEqual(self.js("return location.href;", label="quelm"), "http://%s/" % self.host)
        self.assertEqual(self.servers.find(host=CDN_HOST), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
