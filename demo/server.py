#!/usr/bin/env python3
"""Demo remote application for a local run of the launcher.

It listens on loopback and acts as the HTTP proxy the run script gives the launcher, so the
configured server host names reach it without touching the product or /etc/hosts. Server 1
serves the files of a folder (demo/app/ unless --app-dir names another) and answers the probe;
servers 2 and 3 are down. Pages can report what the host answered by POSTing JSON
{"what": ..., "result": ...} to /report; this server prints those lines.
"""
import argparse
import http.server
import json
import mimetypes
import pathlib
import sys
import urllib.parse

DEMO_APP = pathlib.Path(__file__).resolve().parent / "app"
PROBE = "/static/chk.js"


class Handler(http.server.BaseHTTPRequestHandler):
    server_version = "WenkDemo/1"
    live_host = ""
    app_dir = DEMO_APP

    def log_message(self, fmt, *args):
        sys.stderr.write("demo: %s\n" % (fmt % args))

    def _target(self):
        url = urllib.parse.urlsplit(self.path)
        host = url.hostname or (self.headers.get("Host") or "").split(":")[0]
        return host, urllib.parse.unquote(url.path or "/")

    def _send(self, status, body, ctype="text/plain; charset=utf-8"):
        data = body.encode("utf-8") if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Access-Control-Allow-Origin", "*")
        self.end_headers()
        self.wfile.write(data)

    def _file(self, path):
        """The folder's file for a URL path (index.html for a folder); None outside the folder."""
        relative = path.lstrip("/")
        candidate = (self.app_dir / relative).resolve()
        if candidate.is_dir():
            candidate = candidate / "index.html"
        if self.app_dir != candidate and self.app_dir not in candidate.parents:
            return None
        return candidate if candidate.is_file() else None

    def do_GET(self):
        host, path = self._target()
        if host != self.live_host:
            self._send(502, "down")
            return
        if path.endswith(PROBE):
            # The folder's own probe file wins, so a wrong one shows up as the launcher's
            # "probe of ..." line; without one the probe is answered as it must be: "1".
            own = self._file(PROBE)
            self._send(200, own.read_bytes() if own else "1", "application/javascript")
            return
        found = self._file(path)
        if found is None:
            self._send(404, "not found")
            return
        ctype = mimetypes.guess_type(found.name)[0] or "application/octet-stream"
        if ctype.startswith("text/") or ctype == "application/javascript":
            ctype += "; charset=utf-8"
        self._send(200, found.read_bytes(), ctype)

    def do_POST(self):
        host, path = self._target()
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(min(length, 1 << 20)).decode("utf-8", "replace")
        if host == self.live_host and path == "/report":
            try:
                item = json.loads(body)
                print("page: %s -> %s" % (item.get("what"), item.get("result")), flush=True)
            except (ValueError, AttributeError):
                print("page: (unreadable report)", flush=True)
            self._send(204, "")
        else:
            self._send(404, "not found")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=18765)
    parser.add_argument("--live-host", required=True)
    parser.add_argument("--app-dir", default=str(DEMO_APP), help="folder served as server 1 (index.html at /)")
    parser.add_argument("--ready-file", help="written once the server listens")
    args = parser.parse_args()
    app_dir = pathlib.Path(args.app_dir).resolve()
    if not (app_dir / "index.html").is_file():
        sys.exit("demo server: %s has no index.html to serve" % app_dir)
    Handler.live_host = args.live_host
    Handler.app_dir = app_dir
    try:
        httpd = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    except OSError as error:
        sys.exit("demo server: cannot listen on 127.0.0.1:%d: %s. Another program holds the port; "
                 "pick a free one with WENK_DEMO_PORT=<port>." % (args.port, error.strerror or error))
    print("demo server on 127.0.0.1:%d: %s serves %s" % (args.port, args.live_host, app_dir), flush=True)
    if args.ready_file:
        pathlib.Path(args.ready_file).write_text("ready\n")
    try:
        httpd.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
