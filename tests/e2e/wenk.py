"""Helpers for the end-to-end tests of the launcher.

Run a test through run.sh, which provides Xvfb, a session bus and (on request) a window manager.

- Launcher: starts the binary in a fresh temporary folder (its working directory, XDG folders
  inside it) with stdout and stderr captured, finds its window, closes it like a user, and
  waits for the exit status.
- FakeServers: one loopback HTTP server that the launcher uses as its HTTP proxy, so it can
  play every remote server by host name. It records every request; tests add routes per host
  and path, and pages can report results back with POST /report. A host can also be passed on
  to a real server on loopback, whose answers come back byte for byte.
- X helpers: window lookup, geometry, WM_DELETE_WINDOW, screenshots.
"""
import contextlib
import ctypes
import fcntl
import http.server
import json
import os
import pathlib
import queue
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

DEFAULT_TIMEOUT = 30.0
# The most a busy machine stretches a wait (see scaled).
MAX_TIME_SCALE = 4.0


def time_scale():
    """How much longer than on a quiet machine a wait for the program may take: WENK_TIME_SCALE
    when set, else the load per processor where it is above 1 (another build or test keeping the
    processors busy slows the program as much), at most MAX_TIME_SCALE. Only waits for something
    to happen are scaled, never a check that something does not."""
    given = os.environ.get("WENK_TIME_SCALE")
    if given:
        return max(1.0, float(given))
    try:
        load = os.getloadavg()[0] / (os.cpu_count() or 1)
    except OSError:
        load = 1.0
    return min(MAX_TIME_SCALE, max(1.0, load))


def scaled(timeout):
    """A time limit of a wait, stretched by time_scale()."""
    return None if timeout is None else timeout * time_scale()


def binary():
    """The launcher under test (run.sh exports WENK_BINARY)."""
    path = os.environ.get("WENK_BINARY")
    if not path:
        raise RuntimeError("WENK_BINARY is not set; run the test through tests/e2e/run.sh")
    return os.path.abspath(path)


def build_setting(name):
    """A CMake cache value of the build that made the binary (WENK_SERVER1_HOST, ...)."""
    cache = pathlib.Path(binary()).resolve().parent / "CMakeCache.txt"
    for line in cache.read_text().splitlines():
        if line.startswith(name + ":"):
            return line.split("=", 1)[1]
    raise KeyError(name)


def server_hosts():
    return [build_setting("WENK_SERVER%d_HOST" % i) for i in (1, 2, 3)]


def wait_until(predicate, timeout=DEFAULT_TIMEOUT, interval=0.05, what="condition"):
    """Polls predicate until it returns a true value, which is returned."""
    timeout = scaled(timeout)
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError("timed out after %.1f s waiting for %s" % (timeout, what))
        time.sleep(interval)  # the polling interval itself


# ---- fake remote servers ------------------------------------------------------------------------


class PageError(Exception):
    """A script run by FakeServers.eval threw or rejected."""


# Asks its server for scripts to run (long poll on /__next, per window label) and posts each
# outcome to /__result. Served pages include it to be driven by FakeServers.eval.
DRIVER_JS = r"""
(function () {
  const AsyncFunction = Object.getPrototypeOf(async function () {}).constructor;
  const pause = (ms) => new Promise((r) => setTimeout(r, ms));
  const label = () => (window.__QUELM_METADATA__ && window.__QUELM_METADATA__.__currentWindow.label) || "main";
  async function drive() {
    for (;;) {
      let command;
      try {
        const r = await fetch("/__next?label=" + encodeURIComponent(label()), { cache: "no-store" });
        if (r.status !== 200) continue;
        command = await r.json();
      } catch (e) {
        await pause(200);
        continue;
      }
      let item;
      try {
        item = { id: command.id, ok: true, value: await new AsyncFunction(command.code)() };
      } catch (e) {
        item = { id: command.id, ok: false, error: e && e.message !== undefined ? e.message : String(e) };
      }
      await fetch("/__result", { method: "POST", body: JSON.stringify(item) });
    }
  }
  drive();
})();
"""


def serve_driven_server1(servers, body=""):
    """Server 1 answers the loader page's probe and serves a driven page, so the main window
    ends up on it; wait for it with servers.eval("return 1")."""
    host = server_hosts()[0]
    servers.serve_probe(host, "1")
    servers.route(host, "/", driver_page(body))
    return host


def driver_page(body="", title="driven"):
    """An HTML page that FakeServers.eval can drive."""
    return page("<!doctype html><html><head><meta charset=utf-8><title>%s</title></head><body>%s<script>%s</script>"
                "</body></html>" % (title, body, DRIVER_JS))



class Request:
    """One request as the fake servers saw it."""

    def __init__(self, method, host, path, query, headers, body):
        self.method = method
        self.host = host
        self.path = path
        self.query = query
        self.headers = headers  # dict with lower-case names
        self.body = body
        self.time = time.monotonic()

    def json(self):
        return json.loads(self.body.decode("utf-8"))

    def __repr__(self):
        return "<%s http://%s%s>" % (self.method, self.host, self.path)


class Response:
    def __init__(self, status=200, body=b"", content_type="text/plain; charset=utf-8", headers=None):
        self.status = status
        self.body = body.encode("utf-8") if isinstance(body, str) else body
        self.headers = {"Content-Type": content_type}
        self.headers.update(headers or {})

    def send(self, handler):
        """Answers the request of an http.server handler with this response."""
        try:
            handler.send_response(self.status)
            for name, value in self.headers.items():
                handler.send_header(name, value)
            handler.send_header("Content-Length", str(len(self.body)))
            handler.end_headers()
            if handler.command != "HEAD":
                handler.wfile.write(self.body)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the page went away (navigation, closed window, ended program)


def page(html):
    """A text/html response."""
    return Response(200, html, "text/html; charset=utf-8")


class FakeServers:
    """Loopback HTTP proxy that answers for every host itself.

    Routes map (host, path) to a Response or to a callable(Request) -> Response. A host without
    routes answers 502 (a server that is down); a known host answers 404 for unknown paths.
    POST /report on any host is recorded as a report (JSON body) and answered 204.
    """

    def __init__(self):
        self.requests = []
        self.reports = queue.Queue()
        self._routes = {}
        self._passed_on = {}  # host -> loopback port
        self._commands = {}  # window label -> queue of {"id", "code"}
        self._results = {}   # command id -> result item
        self._next_id = 0
        self._lock = threading.Lock()
        self._changed = threading.Condition(self._lock)
        servers = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def _handle(self):
                servers._serve(self)

            do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = do_HEAD = do_OPTIONS = _handle

            def do_CONNECT(self):  # TLS tunnels are not played
                servers._record(self, self.path.split(":")[0], "", "", b"")
                self.send_error(501)

        self._httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self._httpd.daemon_threads = True
        self.port = self._httpd.server_address[1]
        self._thread = threading.Thread(target=self._httpd.serve_forever, daemon=True)
        self._thread.start()

    # -- set-up
    def route(self, host, path, response):
        with self._lock:
            self._routes[(host, path)] = response

    def pass_on(self, host, port):
        """Requests for `host` go to the server at 127.0.0.1:`port` as they came (absolute
        target, same headers and body, one request per connection), and its answer goes back
        unchanged: status line, headers, chunked or compressed bodies. They are still recorded."""
        with self._lock:
            self._passed_on[host] = port

    def serve_probe(self, host, answer="1"):
        """The loader page's probe: <base>/static/chk.js answers `answer` (both slash forms)."""
        for path in ("/static/chk.js", "//static/chk.js"):
            self.route(host, path, Response(200, answer, "application/javascript"))

    def proxy_env(self):
        proxy = "http://127.0.0.1:%d" % self.port
        local = "127.0.0.1,localhost,::1"
        return {"http_proxy": proxy, "HTTP_PROXY": proxy, "no_proxy": local, "NO_PROXY": local}

    def close(self):
        self._httpd.shutdown()
        self._httpd.server_close()

    # -- observation
    def find(self, host=None, path=None, method=None):
        with self._lock:
            return [r for r in self.requests if (host is None or r.host == host) and
                    (path is None or r.path == path) and (method is None or r.method == method)]

    def wait_request(self, host=None, path=None, method=None, timeout=DEFAULT_TIMEOUT):
        """The first matching request, waiting for it to arrive."""
        deadline = time.monotonic() + scaled(timeout)
        with self._changed:
            while True:
                found = [r for r in self.requests if (host is None or r.host == host) and
                         (path is None or r.path == path) and (method is None or r.method == method)]
                if found:
                    return found[0]
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError("no request for host=%s path=%s; seen: %r" % (host, path, self.requests))
                self._changed.wait(left)

    def eval(self, code, label="main", timeout=DEFAULT_TIMEOUT):
        """Runs `code` as the body of an async function in the driver page of the window with that
        label (see driver_page) and returns what it returns (JSON). A throw or rejection raises
        PageError with its message (bridge failures reject with their text)."""
        with self._changed:
            self._next_id += 1
            command_id = self._next_id
            self._commands.setdefault(label, queue.Queue()).put({"id": command_id, "code": code})
            if not self._changed.wait_for(lambda: command_id in self._results, scaled(timeout)):
                raise TimeoutError("the page of window %r did not run: %s" % (label, code))
            item = self._results.pop(command_id)
        if not item.get("ok"):
            raise PageError(item.get("error"))
        return item.get("value")

    def wait_report(self, timeout=DEFAULT_TIMEOUT):
        """The next JSON report a page posted to /report."""
        try:
            return self.reports.get(timeout=scaled(timeout))
        except queue.Empty:
            raise TimeoutError("no report from the page within %.1f s" % timeout) from None

    # -- serving
    def _record(self, handler, host, path, query, body):
        request = Request(handler.command, host, path, query,
                          {k.lower(): v for k, v in handler.headers.items()}, body)
        with self._changed:
            self.requests.append(request)
            self._changed.notify_all()
        return request

    def _serve(self, handler):
        target = urllib.parse.urlsplit(handler.path)
        if target.scheme:  # absolute form: the launcher talks to us as its proxy
            host = target.netloc
        else:
            host = handler.headers.get("Host", "")
        length = int(handler.headers.get("Content-Length") or 0)
        body = handler.rfile.read(length) if length else b""
        request = self._record(handler, host, target.path or "/", target.query, body)
        with self._lock:
            port = self._passed_on.get(host)
        if port is not None:
            return self._relay(handler, port, body)
        self._respond(request).send(handler)

    @staticmethod
    def _relay(handler, port, body):
        hop_by_hop = {"connection", "proxy-connection", "keep-alive"}
        head = ["%s %s %s" % (handler.command, handler.path, handler.request_version)]
        head += ["%s: %s" % (k, v) for k, v in handler.headers.items() if k.lower() not in hop_by_hop]
        head.append("Connection: close")
        handler.close_connection = True
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=60) as upstream:
                upstream.sendall(("\r\n".join(head) + "\r\n\r\n").encode("latin-1") + body)
                for chunk in iter(lambda: upstream.recv(65536), b""):
                    handler.wfile.write(chunk)
        except (BrokenPipeError, ConnectionResetError, socket.timeout):
            pass  # the launcher gave up on the answer (a time-out) or went away

    def _respond(self, request):
        if request.path == "/__next":
            label = urllib.parse.parse_qs(request.query).get("label", ["main"])[0]
            with self._lock:
                commands = self._commands.setdefault(label, queue.Queue())
            try:
                return Response(200, json.dumps(commands.get(timeout=5)), "application/json")
            except queue.Empty:
                return Response(204, b"")
        if request.method == "POST" and request.path == "/__result":
            item = request.json()
            with self._changed:
                self._results[item["id"]] = item
                self._changed.notify_all()
            return Response(204, b"")
        if request.method == "POST" and request.path == "/report":
            try:
                self.reports.put(request.json())
            except ValueError:
                self.reports.put({"unreadable": request.body.decode("utf-8", "replace")})
            return Response(204, b"", headers={"Access-Control-Allow-Origin": "*"})
        if request.method == "OPTIONS":
            return Response(204, b"", headers={"Access-Control-Allow-Origin": "*",
                                               "Access-Control-Allow-Headers": "*",
                                               "Access-Control-Allow-Methods": "*"})
        with self._lock:
            known = any(h == request.host for h, _ in self._routes)
            route = self._routes.get((request.host, request.path))
        if route is None:
            return Response(404, "not found") if known else Response(502, "down")
        return route(request) if callable(route) else route


# ---- X11 ----------------------------------------------------------------------------------------


def status_kb(pid, field):
    """A kB field of /proc/<pid>/status (VmRSS, VmHWM, ...)."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise KeyError(field)


def processes_of(executable):
    """Pids of running processes whose executable is `executable`."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.readlink("/proc/%s/exe" % pid) == executable:
                found.append(int(pid))
        except OSError:
            pass
    return found


def process_stacks(root, comm):
    """The threads' stacks of each process below `root` named `comm` (as /proc shows it, at most
    15 characters), for the report of a test that found one stuck; gdb reads them."""
    gdb = shutil.which("gdb")
    out = []
    for pid in descendants(root):
        try:
            with open("/proc/%d/comm" % pid) as f:
                if f.read().strip() != comm:
                    continue
        except OSError:
            continue
        if gdb is None:
            out.append("%d: no gdb to read its stacks" % pid)
            continue
        try:
            text = subprocess.run([gdb, "-p", str(pid), "-batch", "-nx", "-ex", "thread apply all bt 15"],
                                  capture_output=True, text=True, timeout=120).stdout
        except subprocess.TimeoutExpired:
            text = "gdb did not finish"
        out.append("%d:\n%s" % (pid, "\n".join(line for line in text.splitlines()
                                                 if line.startswith(("Thread", "#")))))
    return "\n".join(out) or "no process named %s" % comm


def descendants(root):
    """Every process below `root` (children, their children, ...): the engine's auxiliary processes
    and whatever starts them."""
    children = {}
    for entry in os.scandir("/proc"):
        if not entry.name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry.name) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue  # ended meanwhile
        children.setdefault(int(fields[1]), []).append(int(entry.name))
    found, stack = [], [root]
    while stack:
        for child in children.get(stack.pop(), []):
            found.append(child)
            stack.append(child)
    return found


def _run(args, timeout=10):
    return subprocess.run(args, capture_output=True, text=True, timeout=timeout)


def find_windows(name=None, pid=None):
    """Ids of mapped top-level windows by exact title and/or owning process."""
    args = ["xdotool", "search", "--onlyvisible", "--all"]  # --all: every condition, not any
    if pid is not None:
        args += ["--pid", str(pid)]
    if name is not None:
        args += ["--name", "^%s$" % re.escape(name)]
    return [int(w) for w in _run(args).stdout.split()]


def window_title(wid):
    return _run(["xdotool", "getwindowname", str(wid)]).stdout.rstrip("\n")


def geometry(wid):
    """The client area of a window: dict(x, y, width, height), absolute on the screen."""
    text = _run(["xwininfo", "-id", str(wid)]).stdout
    field = lambda label: int(re.search(label + r":\s+(-?\d+)", text).group(1))
    return {"x": field("Absolute upper-left X"), "y": field("Absolute upper-left Y"),
            "width": field("Width"), "height": field("Height")}


def frame_extents(wid):
    """(left, right, top, bottom) borders the window manager added; zeros without one."""
    text = _run(["xprop", "-id", str(wid), "_NET_FRAME_EXTENTS"]).stdout
    numbers = re.findall(r"\d+", text.split("=", 1)[1]) if "=" in text else []
    return tuple(int(n) for n in numbers) if len(numbers) == 4 else (0, 0, 0, 0)


class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def _xlib():
    lib = ctypes.cdll.LoadLibrary("libX11.so.6")
    lib.XOpenDisplay.restype = ctypes.c_void_p
    lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    lib.XInternAtom.restype = ctypes.c_ulong
    lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    lib.XFlush.argtypes = [ctypes.c_void_p]
    lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return lib


def send_delete_window(wid):
    """What a window manager's close button does: a WM_DELETE_WINDOW message to the client."""
    x = _xlib()
    display = x.XOpenDisplay(None)
    if not display:
        raise RuntimeError("cannot open display")
    try:
        event = _XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = wid
        event.xclient.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        x.XSendEvent(display, wid, 0, 0, ctypes.byref(event))
        x.XFlush(display)
    finally:
        x.XCloseDisplay(display)


def screenshot(area):
    """RGB pixels of a screen area (dict x, y, width, height) as (width, height, rowstride, bytes)."""
    import gi
    gi.require_version("Gdk", "3.0")
    from gi.repository import Gdk
    pixbuf = Gdk.pixbuf_get_from_window(Gdk.get_default_root_window(), area["x"], area["y"],
                                        area["width"], area["height"])
    return pixbuf.get_width(), pixbuf.get_height(), pixbuf.get_rowstride(), bytes(pixbuf.get_pixels())


def distinct_colours(area):
    """The number of different RGB colours in a screen area (1 for a blank area)."""
    width, height, stride, data = screenshot(area)
    colours = set()
    for y in range(height):
        row = data[y * stride:y * stride + width * 3]
        colours.update(row[i:i + 3] for i in range(0, len(row), 3))
    return len(colours)


# ---- the launcher -------------------------------------------------------------------------------


def _media_registry():
    """A media framework plugin registry made once per machine, or None. A new cache folder
    otherwise makes the engine's web process scan every plugin at the first <video>: seconds of
    work in each test that plays one, which a user's cache does once."""
    folder = os.path.join(tempfile.gettempdir(), "wenk-e2e-media-registry-%d" % os.getuid())
    registry = os.path.join(folder, "gstreamer-1.0", "registry.%s.bin" % os.uname().machine)
    inspect = shutil.which("gst-inspect-1.0")
    if inspect is None:
        return None
    os.makedirs(folder, mode=0o700, exist_ok=True)
    with open(os.path.join(folder, "lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)  # one test makes it, the others wait for it
        if not os.path.exists(registry):
            subprocess.run([inspect], env=dict(os.environ, XDG_CACHE_HOME=folder), stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=300 * time_scale(), check=False)
    return registry if os.path.exists(registry) else None


def isolated_environment(folder):
    """This process's environment with no proxy settings and home, XDG folders under folder."""
    env = dict(os.environ)
    for name in ("http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                 "no_proxy", "NO_PROXY"):
        env.pop(name, None)
    for name, sub in (("HOME", "home"), ("XDG_DATA_HOME", "home/.local/share"),
                      ("XDG_CACHE_HOME", "home/.cache"), ("XDG_CONFIG_HOME", "home/.config"),
                      ("XDG_RUNTIME_DIR", "runtime")):
        path = os.path.join(folder, sub)
        os.makedirs(path, mode=0o700, exist_ok=True)
        env[name] = path
    registry = _media_registry()
    if registry is not None:
        media_cache = os.path.join(env["XDG_CACHE_HOME"], "gstreamer-1.0")
        os.makedirs(media_cache, exist_ok=True)
        shutil.copy(registry, media_cache)
    env["WEBKIT_DISABLE_COMPOSITING_MODE"] = "1"  # lighter under Xvfb; tests and benchmarks only
    env["NO_AT_BRIDGE"] = "1"  # no accessibility bus daemons
    return env


class Launcher:
    """One run of the launcher. Use as a context manager; it is killed on exit if still running."""

    def __init__(self, servers=None, env=None, display=True, program=None):
        self.program = program or binary()  # another copy than the build's, e.g. an installed one
        self.servers = servers
        self.extra_env = dict(env or {})
        self.display = display
        self.folder = None
        self.process = None
        self._out = []
        self._err = []

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def environment(self):
        env = isolated_environment(self.folder)
        if not self.display:
            env.pop("DISPLAY", None)
            env.pop("WAYLAND_DISPLAY", None)
        if self.servers is not None:
            env.update(self.servers.proxy_env())
        env.update(self.extra_env)
        return env

    def command(self):
        """The command line that starts the program (a subclass may run it as another user)."""
        return [self.program]

    def start(self):
        self.folder = tempfile.mkdtemp(prefix="wenk-e2e-")
        env = self.environment()  # makes the run's folders inside self.folder
        self.process = subprocess.Popen(self.command(), cwd=self.folder, env=env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.started = time.monotonic()
        self._readers = [threading.Thread(target=self._drain, args=(stream, sink), daemon=True)
                         for stream, sink in ((self.process.stdout, self._out), (self.process.stderr, self._err))]
        for reader in self._readers:
            reader.start()

    @staticmethod
    def _drain(stream, sink):
        with stream:
            for chunk in iter(lambda: stream.read1(65536), b""):
                sink.append(chunk)

    def stdout(self):
        return b"".join(self._out).decode("utf-8", "replace")

    def stderr(self):
        return b"".join(self._err).decode("utf-8", "replace")

    def wait_window(self, name="WenkPlus", timeout=DEFAULT_TIMEOUT):
        """Id of this process's visible window with that title."""
        def found():
            if self.process.poll() is not None:
                raise RuntimeError("launcher exited with %s; stderr:\n%s" % (self.process.returncode, self.stderr()))
            ids = find_windows(name=name, pid=self.process.pid)
            return ids[0] if ids else None
        return wait_until(found, timeout, what="window %r" % name)

    def wait_exit(self, timeout=DEFAULT_TIMEOUT):
        """The exit status; TimeoutError if the process is still running after timeout."""
        try:
            return self.process.wait(timeout=scaled(timeout))
        except subprocess.TimeoutExpired:
            raise TimeoutError("launcher still running after %.1f s" % timeout) from None

    def running(self):
        return self.process is not None and self.process.poll() is None

    def stop(self):
        ended_by_itself = self.process is not None and not self.running()
        if self.running():
            self.process.kill()
            self.process.wait(timeout=10)
        for reader in getattr(self, "_readers", []):
            reader.join(timeout=5)
        if ended_by_itself and self.process.returncode != 0:
            # In the test's output, which is shown when it fails: why a launcher no test ended, ended.
            print("launcher %d ended with status %s; the end of its stderr:\n%s" % (
                self.process.pid, self.process.returncode, "\n".join(self.stderr().splitlines()[-40:])),
                file=sys.stderr)
        if self.folder:
            shutil.rmtree(self.folder, ignore_errors=True)
            self.folder = None

    def describe(self):
        """Diagnostics for a failed assertion."""
        return "stdout:\n%s\nstderr:\n%s" % (self.stdout(), self.stderr())


@contextlib.contextmanager
def fake_servers():
    servers = FakeServers()
    try:
        yield servers
    finally:
        servers.close()


def driven_servers(add_cleanup):
    """Fake servers whose server 1 serves a driven page, closed by `add_cleanup` (a test's addCleanup
    or a class's addClassCleanup); returns (servers, server 1's host)."""
    servers = FakeServers()
    add_cleanup(servers.close)
    return servers, serve_driven_server1(servers)


def start_on_driven_page(app, add_cleanup):
    """Starts `app` (stopped by `add_cleanup`), waits for its WenkPlus window and for its driven page
    to answer; returns the window id."""
    app.start()
    add_cleanup(app.stop)
    wid = app.wait_window("WenkPlus")
    app.servers.eval("return 1", timeout=30)
    return wid


def driven_launcher(add_cleanup, launcher=None, **options):
    """driven_servers, then a launcher (`launcher` or Launcher, given `options`) started on them
    with start_on_driven_page; returns (servers, host, app, window id)."""
    servers, host = driven_servers(add_cleanup)
    app = (launcher or Launcher)(servers=servers, **options)
    return servers, host, app, start_on_driven_page(app, add_cleanup)


def open_second_window(app, host):
    """Serves a driven page at /second on `host` and opens it from the main window as window
    "quelm" titled "Second"; returns its window id once it shows."""
    app.servers.route(host, "/second", driver_page(title="second"))
    app.servers.eval("""
        await new Promise((resolve, reject) => {
          const second = new window.__QUELM__.window.WebviewWindow('quelm', {url: 'http://%s/second',
                                                                              title: 'Second'});
          second.once('quelm://created', resolve);
          second.once('quelm://error', (e) => reject(new Error(e.payload)));
        });""" % host)
    return app.wait_window("Second")


def write_file(root, name, data):
    """Writes `data` (text or bytes) to `name` below `root`, making its folders; returns the path."""
    full = os.path.join(root, name)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb" if isinstance(data, bytes) else "w") as f:
        f.write(data)
    return full


# ---- session bus --------------------------------------------------------------------------------


class SessionBusObject:
    """One object served under a well-known name on the session bus from its own thread and main
    loop, as a desktop service is; subclasses answer calls in _on_call and property reads in _on_get."""

    _on_get = None

    def _own(self, name, path, xml, timeout):
        """Owns `name` and serves the interface in `xml` at `path`; TimeoutError if the name is not won."""
        import gi
        gi.require_version("Gio", "2.0")
        from gi.repository import Gio, GLib
        self._Gio, self._GLib = Gio, GLib
        self._context = GLib.MainContext.new()
        self._loop = GLib.MainLoop.new(self._context, False)
        self._owned = threading.Event()
        self._thread = threading.Thread(target=self._serve, args=(name, path, xml), daemon=True)
        self._thread.start()
        if not self._owned.wait(scaled(timeout)):
            raise TimeoutError("could not own %s" % name)

    def _serve(self, name, path, xml):
        Gio = self._Gio
        self._context.push_thread_default()
        info = Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0]

        def on_bus(connection, _):
            self._registration = (connection,
                                  connection.register_object(path, info, self._on_call, self._on_get, None))

        owner = Gio.bus_own_name(Gio.BusType.SESSION, name, Gio.BusNameOwnerFlags.NONE,
                                 on_bus, lambda *a: self._owned.set(), None)
        self._loop.run()
        # Leave the bus as found: the next service of this process registers afresh.
        connection, registration = self._registration
        connection.unregister_object(registration)
        Gio.bus_unown_name(owner)
        self._context.iteration(False)

    def close(self):
        self._context.invoke_full(self._GLib.PRIORITY_DEFAULT, lambda *a: self._loop.quit())
        self._thread.join(timeout=5)


# ---- tray ---------------------------------------------------------------------------------------

_WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""


class StatusNotifierWatcher(SessionBusObject):
    """A minimal status-notifier watcher and host on the session bus, as a desktop panel would be.

    Start it before the launcher so the tray library registers its item here instead of falling
    back to an XEmbed icon. Then read the item's menu and click items or the icon.
    """

    def __init__(self, timeout=10):
        self.items = []  # (bus name, object path)
        self._lock = threading.Condition()
        self._own("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", _WATCHER_XML, timeout)
        self.bus = self._Gio.bus_get_sync(self._Gio.BusType.SESSION, None)

    def _on_call(self, connection, sender, path, interface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            service = params.unpack()[0]
            item = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
            with self._lock:
                self.items.append(item)
                self._lock.notify_all()
        invocation.return_value(None)

    def _on_get(self, connection, sender, path, interface, name):
        GLib = self._GLib
        if name == "RegisteredStatusNotifierItems":
            with self._lock:
                return GLib.Variant("as", [b + p for b, p in self.items])
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)

    def wait_item(self, timeout=DEFAULT_TIMEOUT):
        """(bus name, object path) of the first registered item."""
        with self._lock:
            if not self._lock.wait_for(lambda: self.items, scaled(timeout)):
                raise TimeoutError("no status-notifier item registered")
            return self.items[0]

    def _call(self, name, path, interface, method, args, signature=None):
        GLib = self._GLib
        params = GLib.Variant(signature, args) if signature else None
        return self.bus.call_sync(name, path, interface, method, params, None, 0, 5000, None)

    def item_property(self, item, prop):
        result = self._call(item[0], item[1], "org.freedesktop.DBus.Properties", "Get",
                            ("org.kde.StatusNotifierItem", prop), "(ss)")
        return result.unpack()[0]

    def menu(self, item):
        """The item's menu as a list of (id, label, type); separators have type "separator"."""
        path = self.item_property(item, "Menu")
        layout = self._call(item[0], path, "com.canonical.dbusmenu", "GetLayout", (0, -1, []), "(iias)").unpack()
        entries = []
        for child in layout[1][2]:
            child_id, props, _ = child
            entries.append((child_id, props.get("label", ""), props.get("type", "standard")))
        return entries

    def click_menu_item(self, item, menu_id):
        """What choosing a menu item in the panel does. An item that ends the program may end
        it before the call is answered; that is not an error here."""
        path = self.item_property(item, "Menu")
        GLib = self._GLib
        try:
            self._call(item[0], path, "com.canonical.dbusmenu", "Event",
                       (menu_id, "clicked", GLib.Variant("i", 0), 0), "(isvu)")
        except GLib.Error as error:
            if "NoReply" not in error.message:
                raise

    def activate(self, item, x=10, y=10):
        """A left click on the icon, as hosts report it."""
        self._call(item[0], item[1], "org.kde.StatusNotifierItem", "Activate", (x, y), "(ii)")

    def context_menu(self, item, x=10, y=10):
        """A right click on the icon, for hosts that leave the menu to the item."""
        self._call(item[0], item[1], "org.kde.StatusNotifierItem", "ContextMenu", (x, y), "(ii)")



# ---- drag and drop ------------------------------------------------------------------------------

_DRAG_SOURCE = r"""
import sys
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk, Gdk, GLib
uris = sys.argv[1:]
window = Gtk.Window(title="wenk-drag-source")
window.set_default_size(120, 120)
window.move(0, 0)
box = Gtk.EventBox()
box.add(Gtk.Label(label="files"))
window.add(box)
box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [Gtk.TargetEntry.new("text/uri-list", 0, 0)], Gdk.DragAction.COPY)
box.connect("drag-data-get", lambda w, ctx, data, info, time: data.set_uris(uris))
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
"""


@contextlib.contextmanager
def file_drag_source(paths):
    """A small window at the top-left corner of the screen from which the pointer can drag
    `paths` as a file list (text/uri-list). Yields its window id."""
    uris = [pathlib.Path(p).resolve().as_uri() for p in paths]
    process = subprocess.Popen(["/usr/bin/python3", "-c", _DRAG_SOURCE] + uris,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        yield wait_until(lambda: (find_windows(name="wenk-drag-source") or [None])[0], timeout=10,
                         what="the drag source window")
    finally:
        process.kill()
        process.wait(timeout=10)


# ---- pointer ------------------------------------------------------------------------------------


def press_and_move(start, end, steps=15):
    subprocess.run(["xdotool", "mousemove", "--sync", str(start[0]), str(start[1])], check=True)
    subprocess.run(["xdotool", "mousedown", "1"], check=True)
    # Pacing as a hand would: a drag starts only after a press held a moment, which no window
    # shows from outside.
    time.sleep(0.2)
    move(start, end, steps)


def move(start, end, steps=15):
    for i in range(1, steps + 1):
        subprocess.run(["xdotool", "mousemove", str(start[0] + (end[0] - start[0]) * i // steps),
                        str(start[1] + (end[1] - start[1]) * i // steps)], check=True)
        time.sleep(0.04)  # separate motion events, not one jump


def move_and_release(start, end):
    move(start, end)
    time.sleep(0.2)  # hovering a moment over the target before the drop, as a hand would
    subprocess.run(["xdotool", "mouseup", "1"], check=True)


def drop_files(paths, wid, js):
    """Drags `paths` from a drag source onto window `wid`, moved to (400, 100) first, until the
    page sees the drop. `js(code)` runs code in the page, whose prelude defines `w` (the current
    window) and `W` (the window namespace)."""
    js("window.drops = []; await w.onFileDropEvent((e) => window.drops.push(e.payload.type));"
       "await w.setPosition(new W.PhysicalPosition(400, 100));")
    with file_drag_source(paths) as source:
        start = (geometry(source)["x"] + 60, geometry(source)["y"] + 60)
        wait_until(lambda: geometry(wid)["x"] == 400, timeout=5, what="the window in place")
        press_and_move(start, (550, 250))
        move_and_release((550, 250), (560, 250))
        wait_until(lambda: "drop" in js("return window.drops;"), timeout=5, what="the drop")


def window_icon_sizes(wid):
    """(width, height) of each image in a window's icon list (_NET_WM_ICON), in its order."""
    text = _run(["xprop", "-id", str(wid), "_NET_WM_ICON"]).stdout
    return [(int(w), int(h)) for w, h in re.findall(r"Icon \((\d+) x (\d+)\)", text)]


def end_process(process, grace=10):
    """Asks a helper process (a server, a compositor) to end; kills it after `grace` seconds."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=grace)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(timeout=grace)
