"""The development server of scripts/run.sh: the script it puts in front of every page, the
console lines it prints and the change wait that reloads the page with --watch."""
import http.client
import json
import os
import pathlib
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
HOST = "app.demo-test.example"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class DemoServer(unittest.TestCase):
    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="wenk-demo-"))
        (self.folder / "index.html").write_text("<!doctype html><html><head><title>t</title></head><body>hi</body></html>")
        (self.folder / "plain.html").write_text("<p>no head</p>")
        self.port = free_port()
        ready = self.folder.parent / (self.folder.name + ".ready")
        self.server = subprocess.Popen(
            [sys.executable, str(ROOT / "demo/server.py"), "--port", str(self.port), "--live-host", HOST,
             "--app-dir", str(self.folder), "--ready-file", str(ready), "--watch"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.lines = []
        threading.Thread(target=lambda: self.lines.extend(iter(self.server.stdout.readline, "")), daemon=True).start()
        while not ready.exists():
            self.assertIsNone(self.server.poll(), "the server ended before it listened")
            time.sleep(0.02)
        ready.unlink()

    def tearDown(self):
        self.server.kill()
        self.server.wait()
        for path in sorted(self.folder.rglob("*"), reverse=True):
            path.unlink()
        self.folder.rmdir()

    def request(self, method, path, body=None, timeout=10):
        # As the launcher asks it: through the server as the HTTP proxy, with the absolute URL.
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        conn.request(method, "http://%s%s" % (HOST, path), body=body, headers={"Host": HOST})
        answer = conn.getresponse()
        data = answer.read()
        conn.close()
        return answer.status, data

    def wait_for_line(self, text):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if any(text in line for line in self.lines):
                return
            time.sleep(0.02)
        self.fail("no line with %r in %r" % (text, self.lines))

    def test_pages_get_the_development_script_first(self):
        tag = b'<script src="/__demo/dev.js"></script>'
        for path, start in (("/", b"<!doctype html><html><head>" + tag + b"<title>"), ("/plain.html", tag + b"<p>")):
            status, body = self.request("GET", path)
            self.assertEqual(status, 200)
            self.assertTrue(body.startswith(start), body)
        status, script = self.request("GET", "/__demo/dev.js")
        self.assertEqual(status, 200)
        self.assertIn(b"location.reload()", script)
        # The script itself is valid: node parses it.
        check = subprocess.run(["node", "--check", "-"], input=script, capture_output=True)
        self.assertEqual(check.returncode, 0, check.stderr)

    def test_console_lines_are_printed_and_long_ones_cut(self):
        status, _ = self.request("POST", "/__demo/console", json.dumps({"level": "error", "text": "boom at x.js:3"}))
        self.assertEqual(status, 204)
        self.wait_for_line("page console error: boom at x.js:3")
        self.request("POST", "/__demo/console", json.dumps({"level": "log", "text": "y" * 100000}))
        self.wait_for_line("(100000 characters)")
        self.assertTrue(all(len(line) < 20000 for line in self.lines))

    def test_a_changed_file_ends_the_wait_with_a_new_version(self):
        _, version = self.request("GET", "/__demo/changes?since=-1")
        answers = []
        waiter = threading.Thread(target=lambda: answers.append(self.request("GET", "/__demo/changes?since=" + version.decode(), timeout=40)))
        waiter.start()  # whether the wait opens before or after the change, it ends with the new version
        (self.folder / "index.html").write_text("<html><head></head><body>changed</body></html>")
        waiter.join(30)
        self.assertEqual(len(answers), 1, "the wait ended")
        self.assertNotEqual(answers[0][1], version)
        self.wait_for_line("changed: reloading the page")


if __name__ == "__main__":
    unittest.main()
