"""Granted local files in pages: fetched with ranges through convertFileSrc and the "asset"
scheme, shown by <img>, and played and seeked by a real <video>. Files are granted by dropping
them onto the main window; their neighbours stay refused."""
import http.client
import http.server
import os
import shutil
import socketserver
import struct
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.parse
import zlib

import wenk

PRELUDE = ("const Q = window.__QUELM__; const W = Q.window; const w = W.appWindow;"
           "const src = (p) => Q.quelm.convertFileSrc(p);"
           "const settle = (p) => p.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error) }));"
           "const once = (el, ok, bad) => new Promise((resolve, reject) => {"
           "  el.addEventListener(ok, () => resolve(el), { once: true });"
           "  el.addEventListener(bad, () => reject(new Error(bad + ' ' + (el.error ? el.error.code : ''))), { once: true });"
           "});\n")


def make_webm(path):
    """Ten seconds of VP8 video, a little over 2 MB: more than one range answer carries."""
    subprocess.run(["gst-launch-1.0", "-q", "videotestsrc", "pattern=snow", "num-buffers=300", "!",
                    "video/x-raw,width=320,height=240,framerate=30/1", "!",
                    "vp8enc", "deadline=1", "target-bitrate=3000000", "keyframe-max-dist=30", "!",
                    "webmmux", "!", "filesink", "location=" + path], check=True, timeout=120)


def tiny_png(width, height):
    """A valid RGB PNG of that size."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    rows = b"".join(b"\0" + b"\xff\x00\x00" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


class RangeLog:
    """A loopback HTTP relay in front of the host's local file route that notes each request's
    Range header and the answer's status and Content-Range, and passes the answer on at a
    limited rate."""

    def __init__(self, target_port, bytes_per_second):
        self.entries = []
        log = self

        class Relay(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                upstream = http.client.HTTPConnection("127.0.0.1", target_port, timeout=30)
                headers = {k: v for k, v in self.headers.items() if k.lower() not in ("host", "connection")}
                upstream.request("GET", self.path, headers=headers)
                answer = upstream.getresponse()
                log.entries.append((self.headers.get("Range"), answer.status, answer.getheader("Content-Range")))
                self.send_response_only(answer.status, answer.reason)
                for name, value in answer.getheaders():
                    if name.lower() != "connection":
                        self.send_header(name, value)
                self.end_headers()
                # Slower than playback needs, so that a seek lands where nothing was loaded yet.
                while True:
                    chunk = answer.read(16384)
                    if not chunk:
                        break
                    try:
                        self.wfile.write(chunk)
                    except OSError:
                        break  # the player dropped this answer for another range
                    time.sleep(len(chunk) / bytes_per_second)  # the throttle itself
                upstream.close()

        class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
            daemon_threads = True

        self.server = Server(("127.0.0.1", 0), Relay)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class LocalFiles(unittest.TestCase):
    def setUp(self):
        self.servers, self.host, self.app, self.wid = wenk.driven_launcher(self.addCleanup)
        self.root = os.path.realpath(tempfile.mkdtemp(prefix="wenk-local-"))
        self.addCleanup(shutil.rmtree, self.root)

    def js(self, code, label="main", timeout=wenk.DEFAULT_TIMEOUT):
        return self.servers.eval(PRELUDE + code, label=label, timeout=timeout)

    def stuck_player(self, port):
        """Where a player that never got on stands: the connections to the file route and the
        threads of the engine's web and network processes, or how the launcher ended."""
        if not self.app.running():
            return "the player did not get on: the launcher ended (status %s); %s" % (
                self.app.process.returncode, self.app.describe())
        sockets = subprocess.run(["ss", "-tnpi", "( sport = :%d or dport = :%d )" % (port, port)],
                                 capture_output=True, text=True).stdout
        return "the player did not get on; the route's connections:\n%s\nthe web process:\n%s\n" \
               "the network process:\n%s" % (sockets, wenk.process_stacks(self.app.process.pid, "WebKitWebProces"),
                                             wenk.process_stacks(self.app.process.pid, "WebKitNetworkPr"))

    def file(self, name, data):
        return wenk.write_file(self.root, name, data)

    def drop(self, paths):
        wenk.drop_files(paths, self.wid, self.js)

    def test_fetch_with_ranges_and_images_from_a_granted_folder(self):
        data = bytes(i % 251 for i in range(3_000_000))
        clip = self.file("clip.bin", data)
        secret = self.file("secret.bin", b"secret")
        folder = os.path.join(self.root, "pics")
        png = tiny_png(2, 1)
        self.file("pics/dot.png", png)
        self.file("pics/sub/deep.png", png)
        self.drop([clip, folder])

        # The main window started on the loader page: as long as no window started on this
        # page's origin, the page may show local files but not read them.
        shown = self.js("""
            const image = (p, url = src(p)) => { const img = new Image(); img.src = url; return img; };
            const dot = await once(image(%(folder)r + '/dot.png'), 'load', 'error');
            const scheme = 'asset://localhost/' + encodeURIComponent(%(folder)r + '/dot.png');
            const schemeDot = await once(image(null, scheme), 'load', 'error');
            return {
              size: [dot.naturalWidth, dot.naturalHeight, schemeDot.naturalWidth, schemeDot.naturalHeight],
              deep: (await settle(once(image(%(folder)r + '/sub/deep.png'), 'load', 'error'))).ok,
              sibling: (await settle(once(image(%(secret)r), 'load', 'error'))).ok,
              read: (await settle(fetch(src(%(folder)r + '/dot.png')))).ok,
            };""" % {"folder": folder, "secret": secret})
        self.assertEqual(shown, {"size": [2, 1, 2, 1], "deep": False, "sibling": False, "read": False})

        # A window that starts on the server's page has that page's origin: it may read answers.
        self.js("new W.WebviewWindow('viewer', { url: 'http://%s/' });" % self.host)
        wenk.wait_until(lambda: self.servers.eval("return 1", label="viewer"), what="the viewer window")
        out = self.js("""
            const read = async (url, range) => {
              let r;
              try { r = await fetch(url, range ? { headers: { Range: range } } : {}); }
              catch (e) { return { failed: String(e) }; }
              const bytes = new Uint8Array(await r.arrayBuffer());
              return { status: r.status, type: r.headers.get('Content-Type'), length: r.headers.get('Content-Length'),
                       size: bytes.length, head: Array.from(bytes.slice(0, 4)) };
            };
            const url = src(%(clip)r);
            const scheme = 'asset://localhost/' + encodeURIComponent(%(clip)r);
            return {
              url,
              first: await read(url, 'bytes=0-9'),
              middle: await read(url, 'bytes=1000000-'),
              schemeMiddle: await read(scheme, 'bytes=1000000-'),
              suffix: await read(url, 'bytes=-4'),
              schemeSuffix: await read(scheme, 'bytes=-4'),
              schemeMulti: await read(scheme, 'bytes=0-1,4-5'),
              whole: await read(url),
              schemeRange: await read(scheme, 'bytes=251-254'),
              schemeWhole: await read(scheme),
              sibling: await read(src(%(secret)r)),
              schemeSibling: await read('asset://localhost/' + encodeURIComponent(%(secret)r)),
              traversal: await read(src(%(folder)r + '/../secret.bin')),
              pastEnd: await read(url, 'bytes=3000000-'),
              missing: await settle(fetch(src(%(folder)r + '/missing.png'))),
            };""" % {"clip": clip, "secret": secret, "folder": folder}, label="viewer")
        self.assertRegex(out["url"], r"^http://127\.0\.0\.1:\d+/[0-9a-f]{32}/%2F")
        self.assertEqual(out["first"], {"status": 206, "type": "application/octet-stream", "length": "10",
                                        "size": 10, "head": [0, 1, 2, 3]})
        # The route sends a range to its end (the media player's way of reading); the scheme cuts it.
        self.assertEqual(out["middle"], {"status": 206, "type": "application/octet-stream", "length": "2000000",
                                         "size": 2000000, "head": list(data[1000000:1000004])})
        self.assertEqual(out["schemeMiddle"], {"status": 206, "type": "application/octet-stream",
                                               "length": "1024000", "size": 1024000,
                                               "head": list(data[1000000:1000004])})
        # Values other than a plain "bytes=N-M" make the engine ask the route first.
        for suffix in ("suffix", "schemeSuffix"):
            self.assertEqual(out[suffix], {"status": 206, "type": "application/octet-stream", "length": "4",
                                           "size": 4, "head": list(data[-4:])}, suffix)
        self.assertEqual(out["schemeMulti"]["status"], 206)
        self.assertTrue(out["schemeMulti"]["type"].startswith("multipart/byteranges; boundary="))
        self.assertEqual(out["whole"], {"status": 200, "type": "application/octet-stream", "length": "3000000",
                                        "size": 3000000, "head": [0, 1, 2, 3]})
        self.assertEqual(out["schemeRange"], {"status": 206, "type": "application/octet-stream", "length": "4",
                                              "size": 4, "head": [0, 1, 2, 3]})
        self.assertEqual(out["schemeWhole"]["status"], 200)
        self.assertEqual(out["schemeWhole"]["size"], 3000000)
        # Refusals carry no Access-Control-Allow-Origin: a page sees only a failed load...
        for refused in ("sibling", "schemeSibling", "traversal", "pastEnd"):
            self.assertEqual(out[refused], {"failed": "TypeError: Load failed"}, refused)
        self.assertFalse(out["missing"]["ok"])
        # ... so their statuses and headers are read here, from the route itself.
        route = urllib.parse.urlsplit(out["url"])
        base = route.path[:route.path.index("/", 1) + 1]
        quote = lambda p: base + urllib.parse.quote(p, safe="")
        for path, range_value, status, headers in [
                (secret, None, 403, []),
                # The route's server refuses a path that climbs out before it is looked at.
                (folder + "/../secret.bin", None, 400, []),
                (clip, "bytes=3000000-", 416, [("Content-Range", "bytes */3000000")]),
                (clip, "bytes=2999999-", 206, [("Content-Type", "application/octet-stream"), ("Accept-Ranges", "bytes"),
                                               ("Content-Range", "bytes 2999999-2999999/3000000"),
                                               ("Content-Length", "1")])]:
            connection = http.client.HTTPConnection("127.0.0.1", route.port, timeout=10)
            connection.request("GET", quote(path), headers={"Range": range_value} if range_value else {})
            answer = connection.getresponse()
            answer.read()
            framing = [("Content-Length", "0")] if status != 206 else []
            contained = [("Content-Security-Policy", "sandbox"), ("X-Content-Type-Options", "nosniff")]
            # The server writes headers in an order of its own, and adds the date.
            got = sorted((name, value) for name, value in answer.getheaders() if name != "Date")
            self.assertEqual((answer.status, got),
                             (status, sorted(headers + framing + contained + [("Cache-Control", "no-store")])), path)
            connection.close()
        connection = http.client.HTTPConnection("127.0.0.1", route.port, timeout=10)
        connection.request("GET", quote(folder + "/missing.png"))
        with self.assertRaises(http.client.RemoteDisconnected):
            connection.getresponse()  # no answer: as the scheme fails the request
        connection.close()

    def test_video_plays_and_seeks(self):
        movie = os.path.join(self.root, "movie.webm")
        make_webm(movie)
        self.assertGreater(os.path.getsize(movie), 1_500_000)
        beside = os.path.join(self.root, "beside.webm")
        shutil.copy(movie, beside)
        self.drop([movie])

        url = self.js("return src(%r);" % movie)
        parts = urllib.parse.urlsplit(url)
        relay = RangeLog(parts.port, bytes_per_second=300_000)
        self.addCleanup(relay.close)
        relayed = url.replace(":%d/" % parts.port, ":%d/" % relay.port, 1)

        # Each stage of the page has its own deadline inside the whole one, so that a player that
        # never gets on is reported with where it stood rather than as a silent page.
        limit = wenk.scaled(60)
        play = """
            const video = document.createElement('video');
            const seen = [];
            for (const name of ['loadstart', 'progress', 'suspend', 'stalled', 'waiting', 'loadedmetadata',
                                'canplay', 'playing', 'seeking', 'seeked', 'ended', 'error'])
              video.addEventListener(name, () => seen.push([name, Math.round(performance.now()), video.readyState,
                                                            video.networkState]));
            const state = () => {
              const buffered = [];
              for (let i = 0; i < video.buffered.length; i++) buffered.push([video.buffered.start(i), video.buffered.end(i)]);
              return JSON.stringify({ at: Math.round(performance.now()), readyState: video.readyState,
                                      networkState: video.networkState, currentTime: video.currentTime,
                                      paused: video.paused, buffered, seen: seen.slice(-40) });
            };
            const deadline = performance.now() + %(stage_ms)d;
            const step = (what, promise) => Promise.race([promise, new Promise((_, reject) =>
                setTimeout(() => reject(new Error('stuck before ' + what + ': ' + state())),
                           Math.max(0, deadline - performance.now())))]);
            video.muted = true;
            video.preload = 'auto';
            document.body.appendChild(video);
            const loaded = once(video, 'loadedmetadata', 'error');
            video.src = %(source)s;
            await step('loadedmetadata', loaded);
            const playing = once(video, 'playing', 'error');
            await step('play', video.play());
            await step('playing', playing);
            const moved = async (past) => {
              while (video.currentTime < past && !video.ended) await new Promise((r) => setTimeout(r, 50));
            };
            await step('0.5 s', moved(0.5));
            const seeked = once(video, 'seeked', 'error');
            video.currentTime = %(seek)s;
            await step('seeked', seeked);
            const after = video.currentTime;
            const seekedAt = performance.now();
            await step('%(until)s s', moved(%(until)s));
            const result = { duration: video.duration, after, later: video.currentTime,
                             playedMs: performance.now() - seekedAt,
                             size: [video.videoWidth, video.videoHeight] };
            video.remove();
            return result;"""
        # Directly, the whole file mostly arrives before the seek. Through the slow relay, the seek
        # lands where nothing has arrived, past the end of a range answer of the scheme's size
        # from where the download stood.
        for source, seek, until in ((url, 8, 8.3), (relayed, 3, 5)):
            with self.subTest(source=source):
                try:
                    out = self.js(play % {"source": repr(source), "stage_ms": limit * 1000 - 5000,
                                          "seek": seek, "until": until}, timeout=70)
                except wenk.PageError as stuck:
                    raise AssertionError("%s\n%s" % (stuck, self.stuck_player(parts.port))) from None
                except TimeoutError:
                    raise AssertionError(self.stuck_player(parts.port)) from None
                self.assertAlmostEqual(out["duration"], 10, delta=0.2)
                self.assertGreaterEqual(out["after"], seek - 0.1)
                self.assertGreater(out["later"], out["after"])
                self.assertGreaterEqual(out["later"], until, out)
                # Playing takes its time: a player that took the end of a range answer for the
                # end of the file jumps to the end at once.
                self.assertGreater(out["playedMs"], (until - out["after"]) * 900, out)
                self.assertEqual(out["size"], [320, 240])

        # The player started with the whole file and, seeking past what had arrived, went on
        # with ranges "bytes=N-", each answered to the end of the file: one of them from the
        # middle, longer than the 1024000 bytes the scheme would have sent.
        size = os.path.getsize(movie)
        ranges = []
        for range_value, status, content_range in relay.entries:
            if range_value is None:
                self.assertEqual((status, content_range), (200, None), relay.entries)
                continue
            self.assertRegex(range_value, r"^bytes=\d+-$", relay.entries)
            self.assertEqual(status, 206, relay.entries)
            self.assertEqual(content_range, "bytes %s%d/%d" % (range_value[6:], size - 1, size), relay.entries)
            ranges.append(int(range_value[6:-1]))
        self.assertTrue(any(0 < first < size - 1024000 for first in ranges), relay.entries)

        refused = self.js("""
            const video = document.createElement('video');
            video.muted = true;
            const failed = once(video, 'error', 'loadedmetadata');
            video.src = src(%r);
            await failed;
            return video.error.code;""" % beside)
        self.assertEqual(refused, 4)  # MEDIA_ERR_SRC_NOT_SUPPORTED: nothing loadable there


if __name__ == "__main__":
    unittest.main(verbosity=2)
