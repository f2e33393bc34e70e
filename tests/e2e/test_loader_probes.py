"""The loader page's start-up probes of the three servers and its navigation to the first one
that answers "1"."""
import time
import unittest

import bridge_pages
import wenk

PROBE_1 = "//static/chk.js"      # server 1 base "http://<host>/" + "/static/chk.js"
PROBE_2 = "/ai//static/chk.js"   # server 2 base "http://<host>/ai/" + "/static/chk.js"
TOLERANCE = 0.4


class LoaderProbes(unittest.TestCase):
    def setUp(self):
        self.hosts = wenk.server_hosts()
        self.servers = wenk.FakeServers()
        self.addCleanup(self.servers.close)

    def launch(self):
        app = wenk.Launcher(servers=self.servers, env=bridge_pages.tls_proxy_env(self.servers))
        app.start()
        self.addCleanup(app.stop)
        return app

    def test_every_server_down_gives_three_probes_a_second_apart_and_no_navigation(self):
        app = self.launch()
        first = self.servers.wait_request(host=self.hosts[0], path=PROBE_1, timeout=20)
        second = self.servers.wait_request(host=self.hosts[1], path=PROBE_2, timeout=5)
        # Server 3 is https: through the proxy its probe is a tunnel request, which the fake
        # proxy refuses; the page gets a failed call and drops it.
        third = self.servers.wait_request(host=self.hosts[2], method="CONNECT", timeout=5)
        # Probes that must not come: past the empty last entry (4000 ms) and any late answer.
        time.sleep(1.6)

        seen = [(r.method, r.host, r.path) for r in self.servers.requests]
        self.assertEqual(seen, [("GET", self.hosts[0], PROBE_1), ("GET", self.hosts[1], PROBE_2),
                                ("CONNECT", self.hosts[2], "")],
                         "exactly one probe per server and no navigation\n" + app.describe())
        self.assertGreaterEqual(first.time - app.started, 1.0 - TOLERANCE)
        self.assertLess(first.time - app.started, 10)
        self.assertAlmostEqual(second.time - first.time, 1.0, delta=TOLERANCE)
        self.assertAlmostEqual(third.time - first.time, 2.0, delta=TOLERANCE)

        # The terminal names each failed probe and what came back.
        probe_lines = [line for line in app.stderr().splitlines() if line.startswith("probe of ")]
        self.assertEqual(len(probe_lines), 3, app.describe())
        self.assertEqual(probe_lines[0], 'probe of http://%s//static/chk.js: answered "down", not "1"' % self.hosts[0])
        self.assertTrue(probe_lines[2].startswith("probe of https://%s//static/chk.js: " % self.hosts[2]), probe_lines)

        # The launcher lives on and keeps showing the loading line with its marks.
        self.assertTrue(app.running(), app.describe())
        wid = app.wait_window("WenkPlus", timeout=5)
        self.assertIsNotNone(bridge_pages.mark_points(bridge_pages.line_area(wenk.geometry(wid))),
                             "the loading line and its three marks are still shown")

    def test_back_to_the_loader_loads_it_afresh_and_it_probes_again(self):
        servers, host, app, _ = wenk.driven_launcher(self.addCleanup)
        probes = lambda: len([r for r in servers.requests if r.host == host and r.path == PROBE_1])
        self.assertEqual(probes(), 1)
        # Back once the driver has posted this answer (its next poll starts after the post), so
        # the navigation cannot cut the answer off.
        servers.eval("""
            const fetch0 = window.fetch;
            window.fetch = function (url, ...rest) {
              if (String(url).startsWith("/__next")) {
                window.fetch = fetch0;
                setTimeout(() => history.back(), 0);
              }
              return fetch0.call(this, url, ...rest);
            };
            return 1;""")
        wenk.wait_until(lambda: probes() >= 2, timeout=20, what="the loader's probe after Back")
        # And from there on to the application again (its page is asked for a second time).
        pages = lambda: len([r for r in servers.requests if r.host == host and r.path == "/"])
        wenk.wait_until(lambda: pages() >= 2, timeout=30, what="the application's page after the probe")
        self.assertTrue(app.running(), app.describe())

    def test_only_an_exact_1_counts_and_server_2_is_entered_at_its_ai_base(self):
        self.servers.route(self.hosts[0], PROBE_1, wenk.Response(200, "1\n"))
        self.servers.route(self.hosts[1], PROBE_2, wenk.Response(200, "1"))
        self.servers.route(self.hosts[1], "/ai/", bridge_pages.report_page(
            "return await settle(invoke('greet', { name: 'two' }));"))
        app = self.launch()

        report = self.servers.wait_report(timeout=20)
        self.assertEqual(report.get("where"), "http://%s/ai/" % self.hosts[1], report)
        # The page of server 2 is admitted to the bridge.
        self.assertEqual(report.get("value"), {"ok": True, "value": bridge_pages.greeting("two")}, report)

        probe_1 = self.servers.find(host=self.hosts[0], path=PROBE_1)
        probe_2 = self.servers.find(host=self.hosts[1], path=PROBE_2)
        landing = self.servers.find(host=self.hosts[1], path="/ai/")
        self.assertEqual((len(probe_1), len(probe_2), len(landing)), (1, 1, 1), self.servers.requests)
        self.assertLess(probe_2[0].time, landing[0].time)
        self.assertEqual(self.servers.find(host=self.hosts[0], path="/"), [],
                         "an answer of 1 and a line feed is no success")
        self.assertIn('probe of http://%s//static/chk.js: answered "1\\n", not "1"\n' % self.hosts[0], app.stderr())
        self.assertNotIn("probe of http://%s/ai/" % self.hosts[1], app.stderr(), "a good probe is not logged")
        self.assertTrue(app.running(), app.describe())

    def test_a_500_answer_with_body_1_counts(self):
        self.servers.route(self.hosts[0], PROBE_1, wenk.Response(500, "1"))
        self.servers.route(self.hosts[0], "/", bridge_pages.report_page("return document.title;"))
        app = self.launch()
        report = self.servers.wait_report(timeout=20)
        self.assertEqual(report, {"where": "http://%s/" % self.hosts[0], "value": "report"})
        self.assertEqual(len(self.servers.find(host=self.hosts[0], path="/")), 1)
        self.assertTrue(app.running(), app.describe())


if __name__ == "__main__":
    unittest.main(verbosity=2)
