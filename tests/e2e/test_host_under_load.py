"""A page that loads the host: many requests that time out, then several large binary answers at
once. The host must stay up, answer every call, and keep answering afterwards."""
import threading
import unittest

import wenk
from bridge_pages import greeting

BIG = 32 << 20
HUNG = 70

PRELUDE = r"""
const http = window.__QUELM__.http;
const settle = (p) => p.then(() => 'ok', (error) => String(error && error.message !== undefined ? error.message : error));
"""


class HostUnderLoad(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.servers, host = wenk.driven_servers(cls.addClassCleanup)
        cls.api = "api." + host.split(".", 1)[1]  # inside the HTTP scope
        release = threading.Event()
        cls.addClassCleanup(release.set)

        def never_answers(request):
            release.wait(120)
            return wenk.Response(503, "late")

        cls.servers.route(cls.api, "/hang/", never_answers)
        cls.servers.route(cls.api, "/big/", wenk.Response(200, b"\x07" * BIG, "application/octet-stream"))
        cls.app = wenk.Launcher(servers=cls.servers)
        wenk.start_on_driven_page(cls.app, cls.addClassCleanup)

    def test_timed_out_requests_then_large_binary_answers_leave_the_host_running(self):
        for round_ in range(3):
            result = self.servers.eval(PRELUDE + """
                const client = await http.getClient();
                const hung = await Promise.all(Array.from({ length: %d }, () =>
                  settle(client.get('http://%s/hang/', { timeout: 12, responseType: 3 }))));
                const big = await Promise.all(Array.from({ length: 4 }, () =>
                  client.get('http://%s/big/', { responseType: 3 }).then(
                    (r) => ({ length: r.data.length, last: r.data[r.data.length - 1] }),
                    (error) => ({ error: String(error) }))));
                return { timedOut: hung.filter((text) => text !== 'ok').length, big };
            """ % (HUNG, self.api, self.api), timeout=240)
            self.assertTrue(self.app.running(), "round %d: %s" % (round_, self.app.describe()))
            self.assertEqual(result["timedOut"], HUNG)
            self.assertEqual(result["big"], [{"length": BIG, "last": 7}] * 4, "round %d" % round_)
            self.assertEqual(self.servers.eval("return window.__QUELM__.invoke('greet', {name: 'still'})"),
                             greeting("still"))


if __name__ == "__main__":
    unittest.main()
