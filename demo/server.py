#!/usr/bin/env python3
"""Demo remote application for a local run of the launcher.

It listens on loopback and acts as the HTTP proxy the run script gives the launcher, so the
configured server host names reach it without touching the product or /etc/hosts. Server 1
serves the files of a folder (demo/app/ unless --app-dir names another) and answers the probe;
servers 2 and 3 are down. Pages can report what the host answered by POSTing JSON
{"what": ..., "result": ...} to /report; this server prints those lines.

Every HTML page it serves gets a small development script (/__demo/dev.js) in front of its own:
it forwards the page's console output and uncaught errors here, where they are printed, and
with --watch it reloads the page when a file of the served folder changes. Only this server
adds it; the launcher and what it ships are unchanged.
"""
import argparse
import http.server
import json
import mimetypes
import pathlib
import os
import sys
import threading
import time
import urllib.parse

DEMO_APP = pathlib.Path(__file__).resolve().parent / "app"
PROBE = "/static/chk.js"
DEV_SCRIPT = "/__demo/dev.js"
CHANGES = "/__demo/changes"
CONSOLE = "/__demo/console"
DEV_TAG = b'<script src="%s"></script>' % DEV_SCRIPT.encode()
# How long a page's wait for a change is held open before it asks again.
CHANGE_WAIT = 25.0
# The longest console line printed; the rest is cut with a note of its length.
MAX_CONSOLE_TEXT = 16 * 1024

DEV_JS = r"""(() => {
  'use strict';
  const send = (level, parts) => {
    const text = parts.map((p) => {
      if (typeof p === 'string') return p;
      if (p instanceof Error) return p.stack || String(p);
      try { return JSON.stringify(p); } catch (e) { return String(p); }
    }).join(' ');
    try { navigator.sendBeacon('%(console)s', JSON.stringify({ level, text })); } catch (e) { /* page leaving */ }
  };
  for (const level of ['log', 'info', 'warn', 'error', 'debug']) {
    const original = console[level].bind(console);
    console[level] = (...parts) => { send(level, parts); original(...parts); };
  }
  addEventListener('error', (e) => send('uncaught', [e.error || e.message + ' at ' + e.filename + ':' + e.lineno]));
  addEventListener('unhandledrejection', (e) => send('unhandled rejection', [e.reason]));
  if (%(watch)s) {
    const wait = async (version) => {
      try {
        const answer = await fetch('%(changes)s?since=' + version, { cache: 'no-store' });
        const next = Number(await answer.text());
        if (next !== version && version >= 0) { location.reload(); return; }
        wait(next);
      } catch (e) {
        setTimeout(() => wait(version), 1000);  // the server restarts or the page leaves
      }
    };
    wait(-1);
  }
})();
"""


class FolderWatch:
    """Counts changes of a folder's files (names, sizes, modification times), polled by one thread."""

    def __init__(self, folder, interval=0.3):
        self.folder = folder
        self.interval = interval
        self.version = 0
        self.changed = threading.Condition()
        self._last = self._snapshot()
        threading.Thread(target=self._poll, name="folder-watch", daemon=True).start()

    def _snapshot(self):
        seen = {}
        for root, dirs, files in os.walk(self.folder):
            dirs[:] = [d for d in dirs if not d.startswith(".")]
            for name in files:
                path = os.path.join(root, name)
                try:
                    info = os.stat(path)
                except OSError:
                    continue
                seen[path] = (info.st_size, info.st_mtime_ns)
        return seen

    def _poll(self):
        while True:
            time.sleep(self.interval)
            now = self._snapshot()
            if now != self._last:
                self._last = now
                with self.changed:
                    self.version += 1
                    self.changed.notify_all()
                print("demo: %s changed: reloading the page" % self.folder, flush=True)

    def wait_past(self, version, timeout):
        with self.changed:
            self.changed.wait_for(lambda: self.version != version, timeout)
            return self.version


class Handler(http.server.BaseHTTPRequestHandler):
    server_version = "WenkDemo/1"
    live_host = ""
    app_dir = DEMO_APP
    watch = None  # a FolderWatch with --watch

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
        if path == DEV_SCRIPT:
            script = DEV_JS % {"console": CONSOLE, "changes": CHANGES, "watch": "true" if self.watch else "false"}
            self._send(200, script, "application/javascript; charset=utf-8")
            return
        if path == CHANGES and self.watch:
            query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
            try:
                since = int(query.get("since", ["-1"])[0])
            except ValueError:
                since = -1
            version = self.watch.version if since < 0 else self.watch.wait_past(since, CHANGE_WAIT)
            self._send(200, str(version))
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
        body = found.read_bytes()
        if ctype.startswith("text/html"):
            body = with_dev_script(body)
        self._send(200, body, ctype)

    def do_POST(self):
        host, path = self._target()
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(min(length, 1 << 20)).decode("utf-8", "replace")
        if host == self.live_host and path == CONSOLE:
            try:
                item = json.loads(body)
                level, text = str(item.get("level")), str(item.get("text"))
            except (ValueError, AttributeError):
                level, text = "?", body
            if len(text) > MAX_CONSOLE_TEXT:
                text = text[:MAX_CONSOLE_TEXT] + " … (%d characters)" % len(text)
            print("page console %s: %s" % (level, text), flush=True)
            self._send(204, "")
        elif host == self.live_host and path == "/report":
            try:
                item = json.loads(body)
                print("page: %s -> %s" % (item.get("what"), item.get("result")), flush=True)
            except (ValueError, AttributeError):
                print("page: (unreadable report)", flush=True)
            self._send(204, "")
        else:
            self._send(404, "not found")


def with_dev_script(html):
    """The page with the development script first in its head (or first of all without one)."""
    lower = html.lower()
    at = lower.find(b"<head")
    if at >= 0:
        end = lower.find(b">", at)
        if end >= 0:
            return html[:end + 1] + DEV_TAG + html[end + 1:]
    at = lower.find(b"<html")
    if at >= 0:
        end = lower.find(b">", at)
        if end >= 0:
            return html[:end + 1] + DEV_TAG + html[end + 1:]
    return DEV_TAG + html


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=18765)
    parser.add_argument("--live-host", required=True)
    parser.add_argument("--app-dir", default=str(DEMO_APP), help="folder served as server 1 (index.html at /)")
    parser.add_argument("--ready-file", help="written once the server listens")
    parser.add_argument("--watch", action="store_true", help="reload the page when a file of the folder changes")
    args = parser.parse_args()
    app_dir = pathlib.Path(args.app_dir).resolve()
    if not (app_dir / "index.html").is_file():
        sys.exit("demo server: %s has no index.html to serve" % app_dir)
    Handler.live_host = args.live_host
    Handler.app_dir = app_dir
    if args.watch:
        Handler.watch = FolderWatch(str(app_dir))
    try:
        httpd = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    except OSError as error:
        sys.exit("demo server: cannot listen on 127.0.0.1:%d: %s. Another program holds the port; "
                 "pick a free one with WENK_DEMO_PORT=<port>." % (args.port, error.strerror or error))
    print("demo server on 127.0.0.1:%d: %s serves %s%s" % (args.port, args.live_host, app_dir,
                                                          " (reloading on changes)" if args.watch else ""), flush=True)
    if args.ready_file:
        pathlib.Path(args.ready_file).write_text("ready\n")
    try:
        httpd.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
