"""A page of the program's own (app scheme) driven by a test through the web engine's remote
inspector.

Pages of the configured servers are refused what only the program's own pages may use (the
window positioning plugin, for one), and the program's own pages run no test code. The engine
offers every web view to a remote inspector when WEBKIT_INSPECTOR_HTTP_SERVER names a loopback
address; a test starts the launcher with inspector_env(), opens a window on the loader page with
open_loader_window() (whose probes then all fail, so it stays on the app scheme) and runs script
in it with InspectedPage.
"""
import base64
import json
import os
import re
import socket
import struct
import urllib.request

import wenk

APP_URL = "quelm://localhost/"


def inspector_env():
    """(environment for Launcher, port): the engine's inspector listening on a free loopback port."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    return {"WEBKIT_INSPECTOR_HTTP_SERVER": "127.0.0.1:%d" % port}, port


def open_loader_window(servers, host, label, title, width, height):
    """From the driven page of the main window, opens window `label` on the loader page; server 1's
    probe answers "0" from now on, so the new window stays on the app scheme. Returns its X id."""
    servers.serve_probe(host, "0")
    servers.eval("""
        await new Promise((resolve, reject) => {
          const win = new window.__QUELM__.window.WebviewWindow(%s, {url: 'index.html', title: %s,
                                                                      width: %d, height: %d});
          win.once('quelm://created', resolve);
          win.once('quelm://error', (e) => reject(new Error(e.payload)));
        });""" % (json.dumps(label), json.dumps(title), width, height))
    return wenk.wait_until(lambda: (wenk.find_windows(name=title) or [None])[0], timeout=10,
                           what="window %r" % title)


class _WebSocket:
    """The client side of a WebSocket (RFC 6455): text messages only, no extensions."""

    def __init__(self, port, path, timeout):
        self._sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        key = base64.b64encode(os.urandom(16)).decode()
        self._sock.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                            "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n" % (path, port, key)).encode())
        head = b""
        while not head.endswith(b"\r\n\r\n"):
            head += self._exactly(1)
        if head.split(b" ", 2)[1:2] != [b"101"]:
            raise ConnectionError("the inspector refused the connection: %r" % head)

    def _exactly(self, count):
        data = b""
        while len(data) < count:
            chunk = self._sock.recv(count - len(data))
            if not chunk:
                raise ConnectionError("the inspector closed the connection")
            data += chunk
        return data

    def send(self, text):
        payload = text.encode()
        size = len(payload)
        if size < 126:
            head = struct.pack(">BB", 0x81, 0x80 | size)
        elif size < 1 << 16:
            head = struct.pack(">BBH", 0x81, 0x80 | 126, size)
        else:
            head = struct.pack(">BBQ", 0x81, 0x80 | 127, size)
        mask = os.urandom(4)  # a client masks every frame
        self._sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

    def receive(self):
        message = b""
        while True:
            first, second = self._exactly(2)
            size = second & 0x7F
            if size == 126:
                size = struct.unpack(">H", self._exactly(2))[0]
            elif size == 127:
                size = struct.unpack(">Q", self._exactly(8))[0]
            data = self._exactly(size)
            opcode = first & 0x0F
            if opcode == 8:
                raise ConnectionError("the inspector closed the connection")
            if opcode in (9, 10):  # ping, pong
                continue
            message += data
            if first & 0x80:
                return message.decode()

    def close(self):
        self._sock.close()


class InspectedPage:
    """The page at `url` in the launcher whose inspector listens on `port`."""

    def __init__(self, port, url=APP_URL, timeout=wenk.DEFAULT_TIMEOUT):
        self._port = port
        path = wenk.wait_until(lambda: self._socket_path(url), timeout, what="an inspectable page at %s" % url)
        self._ws = _WebSocket(port, path, wenk.scaled(timeout))
        self._target = None
        self._next_id = 0
        self._calls = 0

    def _socket_path(self, url):
        try:
            listing = urllib.request.urlopen("http://127.0.0.1:%d/" % self._port, timeout=5).read().decode()
        except OSError:
            return None
        for target_url, path in re.findall(r'class="targeturl">([^<]*)</div>.*?(/socket/[0-9/]+/WebPage)', listing):
            if target_url == url:
                return path
        return None

    def close(self):
        self._ws.close()

    def _note_target(self, message):
        """Pages are reached through their current target, which the inspector announces."""
        method = message.get("method")
        if method == "Target.targetCreated":
            self._target = message["params"]["targetInfo"]["targetId"]
        elif method == "Target.didCommitProvisionalTarget":
            self._target = message["params"]["newTargetId"]

    def evaluate(self, expression):
        """The value of a script expression in the page (JSON values only)."""
        while self._target is None:
            self._note_target(json.loads(self._ws.receive()))
        self._next_id += 1
        request_id = self._next_id
        inner = {"id": request_id, "method": "Runtime.evaluate",
                 "params": {"expression": expression, "returnByValue": True}}
        self._ws.send(json.dumps({"id": request_id, "method": "Target.sendMessageToTarget",
                                  "params": {"targetId": self._target, "message": json.dumps(inner)}}))
        while True:
            message = json.loads(self._ws.receive())
            self._note_target(message)
            if message.get("id") == request_id and "error" in message:
                raise RuntimeError("the inspector refused: %r" % message["error"])
            if message.get("method") != "Target.dispatchMessageFromTarget":
                continue
            answer = json.loads(message["params"]["message"])
            if answer.get("id") != request_id:
                continue
            result = answer["result"]
            if result.get("wasThrown"):
                raise wenk.PageError(result["result"].get("description", "exception"))
            return result["result"].get("value")

    def invoke(self, command, args, timeout=wenk.DEFAULT_TIMEOUT):
        """Calls a bridge command from the page: its value, or PageError with its failure text."""
        self._calls += 1
        key = json.dumps("call%d" % self._calls)
        self.evaluate("(window.__wenkCalls = window.__wenkCalls || {}, window.__QUELM__.invoke(%s, %s).then("
                      "(value) => { window.__wenkCalls[%s] = {ok: true, value}; },"
                      "(error) => { window.__wenkCalls[%s] = {ok: false, error: String(error)}; }), 0)"
                      % (json.dumps(command), json.dumps(args), key, key))
        outcome = wenk.wait_until(lambda: self.evaluate("window.__wenkCalls[%s]" % key), timeout,
                                  what="the answer to %s" % command)
        if not outcome["ok"]:
            raise wenk.PageError(outcome["error"])
        return outcome.get("value")

    def move_window(self, position):
        """Asks the positioning plugin to move this page's window to one of its nine places."""
        return self.invoke("plugin:positioner|move_window", {"position": position})
