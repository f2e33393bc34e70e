#!/usr/bin/env python3
"""Demo remote application for a local run of the launcher.

It listens on loopback and acts as the HTTP proxy the run script gives the launcher, so the
configured server host names reach it without touching the product or /etc/hosts. Server 1
answers the probe with "1" and serves the demo page; servers 2 and 3 are down. The page reports
what the host answered to /report, and this server prints those lines.
"""
import argparse
import http.server
import json
import pathlib
import sys
import urllib.parse

APP_DIR = pathlib.Path(__file__).resolve().parent / "app"


class Handler(http.server.BaseHTTPRequestHandler):
    server_version = "WenkDemo/1"
    live_host = ""

    def log_message(self, fmt, *args):
        sys.stderr.write("demo: %s\n" % (fmt % args))

    def _target(self):
        url = urllib.parse.urlsplit(self.path)
        host = url.hostname or (self.headers.get("Host") or "").split(":")[0]
        return host, url.path or "/"

    def _send(self, status, body, ctype="text/plain; charset=utf-8"):
        data = body.encode("utf-8") if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Access-Control-Allow-Origin", "*")
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        host, path = self._target()
        if host != self.live_host:
            self._send(502, "down")
            return
        if path.endswith("/static/chk.js"):
            self._send(200, "1", "application/javascript")
        elif path in ("/", "/index.html"):
            self._send(200, (APP_DIR / "index.html").read_bytes(), "text/html; charset=utf-8")
        elif path == "/hello.txt":
            self._send(200, "fetched through get_code: hello from the demo server")
        else:
            self._send(404, "not found")

    def do_POST(self):
        host, path = self._target()
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(min(length, 1 << 20)).decode("utf-8", "replace")
        if host == self.live_host and path == "/report":
            try:
                item = json.loads(body)
                print("page: %s -> %s" % (item.get("what"), item.get("result")), flush=True)
            except ValueError:
                print("page: (unreadable report)", flush=True)
            self._send(204, "")
        else:
            self._send(404, "not found")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=18765)
    parser.add_argument("--live-host", required=True)
    args = parser.parse_args()
    Handler.live_host = args.live_host
    httpd = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    print("demo server on 127.0.0.1:%d, live host %s" % (args.port, args.live_host), flush=True)
    httpd.serve_forever()


if __name__ == "__main__":
    main()
