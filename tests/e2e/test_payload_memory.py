"""Large binary payloads cost the host memory in proportion to their size, many of them at once
wait their turn in one budget instead of adding up, and a large write never holds up the
user-interface thread: another window's calls are answered while it is handled. Memory is read
from /proc/<pid>/status (peak resident set, reset through clear_refs) and compared with the
payload; latencies are compared with the write's own time, all in the same run."""
import json
import os
import shutil
import tempfile
import threading
import time
import unittest

import wenk
from bridge_pages import greeting

BIG = 32 << 20
WRITE = 16 << 20
MB = 1 << 20

PRELUDE = r"""
const Q = window.__QUELM__;
const raw = (module, message) => Q.invoke('quelm', { __quelmModule: module, message });
"""

READS = PRELUDE + r"""
const lengths = await Promise.all(Array.from({ length: %(k)d }, () => %(call)s.then((data) =>
  data.length === %(size)d && data[0] === %(first)d && data[data.length - 1] === %(last)d ? data.length : -1)));
return lengths;
"""


class PayloadMemory(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.servers, host = wenk.driven_servers(cls.addClassCleanup)
        cls.api = "api." + host.split(".", 1)[1]  # inside the HTTP scope
        cls.folder = os.path.realpath(tempfile.mkdtemp(prefix="wenk-payload-"))
        cls.addClassCleanup(shutil.rmtree, cls.folder)
        data = bytes((i * 7 + (i >> 9)) & 255 for i in range(256 << 10)) * (BIG // (256 << 10))
        cls.first, cls.last = data[0], data[-1]
        cls.big = wenk.write_file(cls.folder, "big.bin", data)
        cls.out = os.path.join(cls.folder, "out")
        os.mkdir(cls.out)
        # The HTTP scope's patterns end in "/".
        cls.servers.route(cls.api, "/big/", wenk.Response(200, data, "application/octet-stream"))
        cls.servers.route(cls.api, "/small/", wenk.Response(200, b"\x07" * 1024, "application/octet-stream"))
        cls.app = wenk.Launcher(servers=cls.servers)
        wid = wenk.start_on_driven_page(cls.app, cls.addClassCleanup)
        prelude = "const W = window.__QUELM__.window, w = W.appWindow;"
        wenk.drop_files([cls.big, cls.out], wid, lambda code: cls.servers.eval(prelude + code))
        wenk.open_second_window(cls.app, host)

    def calls(self):
        http = ("Q.http.getClient().then((c) => raw('Http', { cmd: 'httpRequest', client: c.id, "
                "options: { method: 'GET', url: %s, responseType: 3 } })).then((r) => r.data)")
        return {"readFile": ("Q.fs.readBinaryFile(%s)" % json.dumps(self.big), None),
                "http Binary": (http % json.dumps("http://%s/big/" % self.api),
                                http % json.dumps("http://%s/small/" % self.api))}

    def peak_growth(self, code):
        """What `code` returns, and the host's peak resident set while it ran above its resident
        set just before, in bytes."""
        pid = self.app.process.pid
        time.sleep(0.5)  # what the last step freed goes back first
        with open("/proc/%d/clear_refs" % pid, "w") as f:
            f.write("5")
        before = wenk.status_kb(pid, "VmRSS")
        result = self.servers.eval(code, timeout=300)
        return result, (wenk.status_kb(pid, "VmHWM") - before) * 1024

    def reads(self, call, k):
        return READS % {"k": k, "call": call, "size": BIG, "first": self.first, "last": self.last}

    def test_a_binary_answer_costs_a_small_multiple_of_its_size(self):
        for name, (call, small) in self.calls().items():
            with self.subTest(name):
                self.assertEqual(self.servers.eval(self.reads(call, 1), timeout=300), [BIG])  # warm
                # What a call costs apart from its payload, as a baseline of the same run.
                floor = self.peak_growth(PRELUDE + "await %s;" % small)[1] if small else 0
                lengths, growth = self.peak_growth(self.reads(call, 1))
                growth -= floor
                self.assertEqual(lengths, [BIG])
                # The answer travels as text, and the engine copies that text on its way to the
                # page: a handful of copies of a compact form, not a value per byte.
                self.assertLess(growth, 10 * BIG, "%s: host peak +%.0f MB for %d MB" % (name, growth / MB, BIG // MB))

    def test_answers_beyond_the_budget_wait_their_turn(self):
        for name, (call, _) in self.calls().items():
            with self.subTest(name):
                # Eight at once are all answered, and the ones that do not fit in the bytes in
                # flight wait instead of adding up: the host's peak stays within a bound set by
                # the payload, not by how many were asked for at once (before: +3.3 GB).
                lengths, eight = self.peak_growth(self.reads(call, 8))
                self.assertEqual(lengths, [BIG] * 8)
                self.assertLess(eight, 64 * BIG, "%s: eight at once +%.0f MB" % (name, eight / MB))

    def test_another_window_is_answered_while_a_large_write_is_handled(self):
        for name in os.listdir(self.out):
            os.unlink(os.path.join(self.out, name))
        target = os.path.join(self.out, "written.bin")
        pid = self.app.process.pid
        before = wenk.status_kb(pid, "VmRSS") * 1024
        written = {}

        def write():
            written["ms"] = self.servers.eval(PRELUDE + r"""
                const bytes = new Uint8Array(%d);
                for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 13) & 255;
                const t0 = performance.now();
                await Q.fs.writeBinaryFile(%s, bytes);
                return performance.now() - t0;""" % (WRITE, json.dumps(target)), timeout=300)

        writer = threading.Thread(target=write)
        writer.start()
        try:
            # The message's text (about 3.6 bytes per byte written) has reached the host.
            wenk.wait_until(lambda: wenk.status_kb(pid, "VmRSS") * 1024 - before > 2 * WRITE, timeout=120, interval=0.01,
                            what="the write's message at the host")
            greeted = self.servers.eval(PRELUDE + r"""
                const t0 = performance.now();
                const text = await Q.invoke('greet', { name: 'meanwhile' });
                return [text, performance.now() - t0];""", label="quelm", timeout=120)
        finally:
            writer.join(120)
        # The greet, posted once the write's message was at the host, is answered in a small
        # part of the time the write takes: the user-interface thread only hands the message on.
        self.assertEqual(greeted[0], greeting("meanwhile"))
        self.assertLess(greeted[1], written["ms"] / 2, "greet %r, write %r" % (greeted, written))
        self.assertEqual(os.path.getsize(target), WRITE)
        with open(target, "rb") as f:
            self.assertEqual(f.read(4), bytes([0, 13, 26, 39]))


if __name__ == "__main__":
    unittest.main()
