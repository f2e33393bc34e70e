"""Start-up, the main window and the ways the program ends."""
import unittest

import wenk

SCREEN_W, SCREEN_H = 1920, 1080
MAIN_W, MAIN_H = 350, 650
USER_AGENT = ("Mozilla/5.0 (Windows NT 6.3; Win64; x64) wenk AppleWebKit/537.36 (KHTML, like Gecko) "
              "Chrome/100.0.4896.127 Safari/537.36")


class HostSpine(unittest.TestCase):
    def setUp(self):
        self.servers = wenk.FakeServers()
        self.addCleanup(self.servers.close)

    def launch(self, **kwargs):
        launcher = wenk.Launcher(servers=self.servers, **kwargs)
        launcher.start()
        self.addCleanup(launcher.stop)
        return launcher

    def test_main_window_shows_the_loader_page_and_closing_it_ends_the_program(self):
        app = self.launch()
        wid = app.wait_window("WenkPlus")
        self.assertEqual(wenk.window_title(wid), "WenkPlus")

        # Without a window manager the client area is the whole window: 350 x 650, moved by the
        # set-up step to the middle of the screen's right edge.
        def placed():
            g = wenk.geometry(wid)
            return g if (g["x"], g["y"]) == (SCREEN_W - MAIN_W, (SCREEN_H - MAIN_H) // 2) else None
        area = wenk.wait_until(placed, timeout=10, what="the move to the right edge")
        self.assertEqual((area["width"], area["height"]), (MAIN_W, MAIN_H))

        # The embedded loader page is drawn: its loading line makes more than a blank colour.
        wenk.wait_until(lambda: wenk.distinct_colours(area) > 2, timeout=15, what="the loader page to render")

        wenk.send_delete_window(wid)
        self.assertEqual(app.wait_exit(timeout=15), 0, app.describe())

    def test_loader_page_probes_server_1_and_moves_to_it_with_the_configured_identification(self):
        server1 = wenk.server_hosts()[0]
        self.servers.serve_probe(server1, "1")
        self.servers.route(server1, "/", wenk.page("<!doctype html><title>one</title><p>server one</p>"))
        app = self.launch()
        probe = self.servers.wait_request(host=server1, path="//static/chk.js", timeout=20)
        self.assertEqual(probe.method, "GET")
        landing = self.servers.wait_request(host=server1, path="/", timeout=20)
        self.assertEqual(landing.headers.get("user-agent"), USER_AGENT)
        self.assertTrue(app.running(), app.describe())

    def test_without_a_display_start_up_fails_with_the_platform_text(self):
        app = self.launch(display=False)
        status = app.wait_exit(timeout=15)
        self.assertNotEqual(status, 0)
        self.assertTrue(app.stderr().startswith("error while running quelm application: cannot open display"),
                        app.describe())
        # The reason is named, not left empty.
        self.assertEqual(app.stderr().splitlines()[0],
                         "error while running quelm application: cannot open display: no display is set "
                         "(neither DISPLAY nor WAYLAND_DISPLAY is in the environment)")


if __name__ == "__main__":
    unittest.main(verbosity=2)
