"""The three clickable marks of the loader page's loading line, clicked with the pointer.

Mark 1 probes the development servers on loopback ports 8089 and 8090, mark 2 probes server 1,
mark 3 stops all probing. The marks are found on screen as the last three glyphs of the line.
"""
import itertools
import sys
import time
import unittest

import bridge_pages
import wenk

SCREEN_W, MAIN_W = 1920, 350
TOLERANCE = 0.4
DEV_PROBE = "//static/chk.js"  # "http://localhost:8089/" + "/static/chk.js"


class LoaderMarks(unittest.TestCase):
    def start_on_loader(self, servers):
        """A launcher showing the loader page; returns (launcher, line area, mark points)."""
        app = wenk.Launcher(servers=servers, env=bridge_pages.tls_proxy_env(servers))
        app.start()
        self.addCleanup(app.stop)
        wid = app.wait_window("WenkPlus")
        placed = wenk.wait_until(lambda: (lambda g: g if g["x"] == SCREEN_W - MAIN_W else None)(wenk.geometry(wid)),
                                 timeout=10, interval=0.02, what="the move to the right edge")
        area = bridge_pages.line_area(placed)
        points = wenk.wait_until(lambda: bridge_pages.mark_points(area), timeout=15, interval=0.02,
                                 what="the loading line")
        return app, area, points

    def click_mark(self, area, point):
        """Clicks a mark and waits until its text is replaced (the line grows); returns the time
        of the click."""
        end = bridge_pages.line_end(area)
        clicked = time.monotonic()
        bridge_pages.click(point)
        wenk.wait_until(lambda: bridge_pages.line_end(area) > end, timeout=3, interval=0.02,
                        what="the clicked mark to show its loading text")
        return clicked

    def test_third_mark_before_the_first_probe_stops_all_probing(self):
        dev_routes = {port: {DEV_PROBE: wenk.Response(200, "1")} for port in bridge_pages.DEV_PORTS}
        with bridge_pages.dev_servers(dev_routes) as dev:
            if dev is None:
                print("ports 8089/8090 are taken: a click on mark 1 after mark 3 is not checked", file=sys.stderr)
            for attempt in range(3):
                servers = wenk.FakeServers()
                self.addCleanup(servers.close)
                app, area, points = self.start_on_loader(servers)
                stopped = self.click_mark(area, points[2])
                # Marks 2 and 1 (right to left, so the other marks keep their place) after the stop.
                self.click_mark(area, points[1])
                last = self.click_mark(area, points[0])
                # Probes that must not come: past the whole schedule, nothing to wait for.
                time.sleep(max(app.started + 5.0, last + 1.6) - time.monotonic())

                seen = list(servers.requests)
                if seen and seen[0].time < stopped + 0.1:
                    # The first timer fired before the click landed: nothing is shown about the stop.
                    print("attempt %d: the click came after the first probe; again" % attempt, file=sys.stderr)
                    app.stop()
                    if dev:
                        for server in dev.values():
                            server.requests.clear()
                    continue
                self.assertEqual(seen, [], "no probe after the stop mark\n" + app.describe())
                if dev:
                    self.assertEqual([s.requests for s in dev.values()], [[], []], "mark 1 probes nothing after the stop")
                self.assertTrue(app.running(), app.describe())
                return
        self.skipTest("three times the loader's first probe went out before a click could land "
                      "(the machine is too slow for this check)")

    def test_first_mark_probes_the_development_servers_and_a_second_click_probes_again(self):
        answers = itertools.chain(["0"], itertools.repeat("1"))
        dev_page = bridge_pages.report_page("return await settle(invoke('greet', { name: 'dev' }));",
                                            report_url="http://reports.example/report")
        dev_routes = {
            8089: {DEV_PROBE: lambda: wenk.Response(200, next(answers)), "/": dev_page},
            8090: {DEV_PROBE: wenk.Response(200, "0")},
        }
        with bridge_pages.dev_servers(dev_routes) as dev:
            if dev is None:
                self.skipTest("port 8089 or 8090 is taken by another program: mark 1 cannot be observed")
            servers = wenk.FakeServers()
            self.addCleanup(servers.close)
            app, area, points = self.start_on_loader(servers)
            one, two = dev[8089], dev[8090]

            clicked = self.click_mark(area, points[0])
            wenk.wait_until(lambda: one.find(DEV_PROBE) and two.find(DEV_PROBE), timeout=5, what="the first probes")
            first, second = one.find(DEV_PROBE)[0][0], two.find(DEV_PROBE)[0][0]
            self.assertAlmostEqual(first - clicked, 0.1, delta=TOLERANCE)
            self.assertAlmostEqual(second - clicked, 0.2, delta=TOLERANCE)
            self.assertLess(first, second)

            # The mark now reads "载入中。。。" from the same place; clicking it schedules the list again.
            time.sleep(0.3)  # a navigation that must not happen: nothing to wait for
            self.assertEqual(one.find("/"), [], "an answer other than 1 does not navigate")
            bridge_pages.click(points[0])
            report = bridge_pages.wait_report_from(servers, "http://localhost:8089/", timeout=15)
            self.assertEqual((len(one.find(DEV_PROBE)), len(one.find("/"))), (2, 1))
            # The development server's page is shown but not admitted to the bridge.
            self.assertEqual(report["value"]["ok"], False, report)
            self.assertTrue(report["value"]["error"].startswith(
                "Scope not defined for URL `http://localhost:8089/`. See "), report)
            self.assertTrue(app.running(), app.describe())


if __name__ == "__main__":
    unittest.main(verbosity=2)
