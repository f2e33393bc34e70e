"""Helpers for the loader-page and bridge end-to-end tests.

- LocalLauncher: runs a private copy of the launcher with its own folder as working directory,
  the way it runs when started from its icon, so the data folder it reads and the one it writes
  are the same folder.
- report_page: a page that runs a script at load and posts what it found to /report.
- DevServers: loopback HTTP servers on the development ports 8089 and 8090 (when free).
- Loader marks: where the three clickable marks of the loading line are, found on screen.
"""
import contextlib
import errno
import fcntl
import http.server
import json
import os
import shutil
import socket
import subprocess
import tempfile
import threading
import time

import wenk

DEV_PORTS = (8089, 8090)


def greeting(name):
    return "Hello, %s! You've been greeted from Oskal111!" % name


def greeting1(name):
    return "Hello, %s! You've been greeted1 from Oskal222!" % name


# ---- the launcher from its own folder -----------------------------------------------------------


class LocalLauncher(wenk.Launcher):
    """A launcher whose executable lives in its working directory (a hard link or copy in the
    run's temporary folder). `folder` is both the executable's folder and the working directory.

    `prepare(folder)` runs before the start (to place files); `preexec` runs in the child before
    the launcher's executable (to set limits)."""

    prepare = None
    preexec = None

    def start(self):
        self.folder = tempfile.mkdtemp(prefix="wenk-e2e-")
        if self.prepare is not None:
            self.prepare(self.folder)
        executable = os.path.join(self.folder, "wenkplus")
        # A relink of the shared build leaves the file without execute bits until it is complete.
        wenk.wait_until(lambda: os.access(wenk.binary(), os.X_OK), timeout=120, interval=0.2,
                        what="the launcher binary to be complete")
        try:
            os.link(wenk.binary(), executable)
        except OSError:
            shutil.copy2(wenk.binary(), executable)
        self.process = subprocess.Popen([executable], cwd=self.folder, env=self.environment(),
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        preexec_fn=self.preexec)
        self.started = time.monotonic()
        self._readers = [threading.Thread(target=self._drain, args=(stream, sink), daemon=True)
                         for stream, sink in ((self.process.stdout, self._out), (self.process.stderr, self._err))]
        for reader in self._readers:
            reader.start()

    def data_path(self, name):
        return os.path.join(self.folder, "data", name)


def tls_proxy_env(servers):
    """Sends https requests through the fake proxy too, where they arrive as CONNECT (refused)."""
    proxy = "http://127.0.0.1:%d" % servers.port
    return {"https_proxy": proxy, "HTTPS_PROXY": proxy}


def closed_port():
    """A loopback port that nothing listens on (it was free a moment ago)."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# ---- pages that report --------------------------------------------------------------------------

# Helpers defined before the body of every report page's script.
REPORT_PRELUDE = r"""
const invoke = window.__QUELM__ ? window.__QUELM__.invoke : undefined;
const settle = (p) => Promise.resolve(p).then((value) => ({ ok: true, value }),
                                               (error) => ({ ok: false, error: String(error) }));
"""


def report_page(body, report_url="/report", then=""):
    """A page whose script runs `body` (the body of an async function) at load and posts
    {"where": location.href, "value": <what it returns>} or {"where", "error"} as JSON to
    report_url; `then` runs after the post (for example a navigation)."""
    script = """
(async () => {
  %s
  const out = { where: location.href };
  try {
    out.value = await (async () => { %s })();
  } catch (e) {
    out.error = e && e.message !== undefined ? e.message : String(e);
  }
  await fetch(%s, { method: "POST", body: JSON.stringify(out) });
  %s
})();
""" % (REPORT_PRELUDE, body, json.dumps(report_url), then)
    return wenk.page("<!doctype html><html><head><meta charset=utf-8><title>report</title></head>"
                     "<body><p>report</p><script>%s</script></body></html>" % script)


def wait_report_from(servers, where, timeout=wenk.DEFAULT_TIMEOUT):
    """The next report posted by the page at URL `where`; reports of other pages are put back."""
    deadline = time.monotonic() + timeout
    others = []
    try:
        while True:
            report = servers.wait_report(timeout=max(0.1, deadline - time.monotonic()))
            if report.get("where") == where:
                return report
            others.append(report)
    finally:
        for report in others:
            servers.reports.put(report)


# ---- development servers ------------------------------------------------------------------------


class _QuietServer(http.server.ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        pass  # the engine drops kept-alive connections when a page goes away


class _DevServer:
    """One loopback HTTP server on a fixed port with fixed routes; records (time, method, path)."""

    def __init__(self, port, routes):
        self.port = port
        self.routes = routes  # path -> wenk.Response or callable() -> wenk.Response
        self.requests = []
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def _handle(self):
                length = int(self.headers.get("Content-Length") or 0)
                if length:
                    self.rfile.read(length)
                # The request line as sent: the parsed path has its leading "//" folded to "/".
                path = self.requestline.split(" ")[1]
                owner.requests.append((time.monotonic(), self.command, path))
                response = owner.routes.get(path, wenk.Response(404, "not found"))
                if callable(response):
                    response = response()
                response.send(self)

            do_GET = do_POST = do_HEAD = _handle

        self._httpd = _QuietServer(("127.0.0.1", port), Handler)
        self._httpd.daemon_threads = True
        self._thread = threading.Thread(target=self._httpd.serve_forever, daemon=True)
        self._thread.start()

    def find(self, path):
        return [r for r in list(self.requests) if r[2] == path]

    def close(self):
        self._httpd.shutdown()
        self._httpd.server_close()


@contextlib.contextmanager
def dev_servers(routes_by_port, lock_timeout=240):
    """Loopback servers on the development ports, as {port: server}, or None when a port is taken
    by something else. Tests of this suite that need the ports take turns through a lock file."""
    with open("/tmp/wenk-e2e-dev-ports.lock", "w") as lock:
        def taken():
            try:
                fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
                return True
            except BlockingIOError:
                return False
        wenk.wait_until(taken, timeout=lock_timeout, interval=0.2, what="the development ports' lock")
        started = {}
        try:
            for port, routes in routes_by_port.items():
                try:
                    started[port] = _DevServer(port, routes)
                except OSError as error:
                    if error.errno != errno.EADDRINUSE:
                        raise
                    yield None
                    return
            yield started
        finally:
            for server in started.values():
                server.close()


# ---- the loader page on screen ------------------------------------------------------------------

LINE_HEIGHT = 40  # the loading line sits in the first rows of the page


def _ink_columns(area):
    """For each column of the area: whether it holds any pixel that is not the background
    (the colour of the top-left pixel)."""
    width, height, stride, data = wenk.screenshot(area)
    background = data[0:3]
    columns = [False] * width
    for y in range(height):
        row = data[y * stride:y * stride + width * 3]
        for x in range(width):
            if not columns[x] and row[3 * x:3 * x + 3] != background:
                columns[x] = True
    return columns


def glyph_runs(area):
    """(start, end) column ranges of ink on the loading line, left to right."""
    runs, start = [], None
    for x, ink in enumerate(_ink_columns(area) + [False]):
        if ink and start is None:
            start = x
        elif not ink and start is not None:
            runs.append((start, x))
            start = None
    return runs


def line_area(window_geometry):
    return {"x": window_geometry["x"], "y": window_geometry["y"], "width": window_geometry["width"],
            "height": LINE_HEIGHT}


def mark_points(area):
    """Screen points of the three marks: the last three glyphs of the loading line, which the
    loader draws as three separate small marks after the text. None until they are drawn."""
    runs = glyph_runs(area)
    if len(runs) < 5:
        return None
    marks = runs[-3:]
    ys = []
    width, height, stride, data = wenk.screenshot(area)
    background = data[0:3]
    for start, end in marks:
        rows = [y for y in range(height)
                if any(data[y * stride + 3 * x:y * stride + 3 * x + 3] != background for x in range(start, end))]
        ys.append((rows[0] + rows[-1]) // 2)
    return [(area["x"] + (start + end) // 2, area["y"] + y) for (start, end), y in zip(marks, ys)]


def line_end(area):
    """The last inked column of the loading line."""
    runs = glyph_runs(area)
    return runs[-1][1] if runs else 0


def click(point):
    subprocess.run(["xdotool", "mousemove", str(point[0]), str(point[1]), "click", "1"], check=True, timeout=10)
