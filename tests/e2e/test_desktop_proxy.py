"""The host's own requests (the loader's probes, get_code, the Http module) take the proxy the
desktop's settings name, as the engine's requests for pages do.

The settings are GNOME's proxy settings, read by GIO from a keyfile in the launcher's own config
folder (GSETTINGS_BACKEND=keyfile, XDG_CURRENT_DESKTOP=GNOME); the environment has no proxy
variables. The server host names do not resolve: only the fake servers, playing the proxy, know
them, so a window that reaches its server shows that the loader's probe went through the proxy."""
import os
import tempfile
import shutil
import unittest

import wenk

INVOKE = "return await window.__QUELM__.quelm.invoke('get_code', { url: %r });"
HTTP_FETCH = """
const r = await window.__QUELM__.http.fetch(%r, { responseType: window.__QUELM__.http.ResponseType.Text });
return { status: r.status, data: r.data };
"""


class DesktopProxy(unittest.TestCase):
    def setUp(self):
        self.servers, self.host = wenk.driven_servers(self.addCleanup)
        # A second loopback server: a direct target, or a second proxy.
        self.other = wenk.FakeServers()
        self.addCleanup(self.other.close)
        self.parent = self.host.split(".", 1)[1]
        self.api = "api." + self.parent  # inside the HTTP scope
        self.servers.route(self.api, "/via-proxy/", wenk.Response(200, "through the proxy"))

    def launch(self, keyfile):
        """The launcher with GNOME's proxy settings `keyfile` and no proxy in its environment,
        on the driven page of server 1."""
        config = tempfile.mkdtemp(prefix="wenk-proxy-config-")
        self.addCleanup(shutil.rmtree, config, True)
        os.makedirs(os.path.join(config, "glib-2.0", "settings"))
        with open(os.path.join(config, "glib-2.0", "settings", "keyfile"), "w") as f:
            f.write(keyfile)
        env = {"XDG_CONFIG_HOME": config, "GSETTINGS_BACKEND": "keyfile", "XDG_CURRENT_DESKTOP": "GNOME"}
        app = wenk.Launcher(env=env)  # no servers: their proxy variables stay out
        app.start()
        self.addCleanup(app.stop)
        with open("/proc/%d/environ" % app.process.pid, "rb") as f:
            names = {item.split(b"=", 1)[0].lower() for item in f.read().split(b"\0") if item}
        self.assertFalse(names & {b"http_proxy", b"https_proxy", b"all_proxy"}, "the settings alone name the proxy")
        app.wait_window("WenkPlus")
        # The loader's probe of server 1 is the first way in: through the proxy or not at all.
        self.servers.eval("return 1", timeout=30)
        return app

    def assert_probe_and_fetch_went_through_the_proxy(self, app):
        probes = self.servers.find(host=self.host, path="//static/chk.js")
        self.assertEqual(len(probes), 1, self.servers.requests)
        result = self.servers.eval(HTTP_FETCH % ("http://%s/via-proxy/" % self.api))
        self.assertEqual(result, {"status": 200, "data": "through the proxy"})
        self.assertEqual(len(self.servers.find(host=self.api, path="/via-proxy/", method="GET")), 1)
        self.assertTrue(app.running(), app.describe())

    def test_manual_settings_carry_the_probe_and_the_http_module_and_exceptions_go_direct(self):
        app = self.launch("[system/proxy]\nmode='manual'\nignore-hosts=['localhost', '127.0.0.0/8']\n\n"
                          "[system/proxy/http]\nhost='127.0.0.1'\nport=%d\n" % self.servers.port)
        self.assert_probe_and_fetch_went_through_the_proxy(app)

        # A host the settings except is fetched directly, not through the proxy.
        direct = "127.0.0.1:%d" % self.other.port
        self.other.route(direct, "/direct", wenk.Response(200, "direct"))
        self.assertEqual(self.servers.eval(INVOKE % ("http://%s/direct" % direct)), "direct")
        self.assertEqual(len(self.other.find(host=direct, path="/direct")), 1)
        self.assertEqual(self.servers.find(host=direct), [])

    def test_a_pac_file_picks_the_proxy_of_each_url(self):
        other_host = "other." + self.parent
        pac = ("function FindProxyForURL(url, host) {\n"
               "  if (host == '127.0.0.1' || host == 'localhost') return 'DIRECT';\n"
               "  if (host == '%s') return 'PROXY 127.0.0.1:%d';\n"
               "  return 'PROXY 127.0.0.1:%d';\n"
               "}\n") % (other_host, self.other.port, self.servers.port)
        pac_host = "127.0.0.1:%d" % self.servers.port
        self.servers.route(pac_host, "/proxy.pac", wenk.Response(200, pac, "application/x-ns-proxy-autoconfig"))
        self.other.route(other_host, "/second", wenk.Response(200, "second proxy"))

        app = self.launch("[system/proxy]\nmode='auto'\nautoconfig-url='http://%s/proxy.pac'\n" % pac_host)
        self.assertTrue(self.servers.find(host=pac_host, path="/proxy.pac"), "the PAC file was read")
        self.assert_probe_and_fetch_went_through_the_proxy(app)

        self.assertEqual(self.servers.eval(INVOKE % ("http://%s/second" % other_host)), "second proxy")
        self.assertEqual(len(self.other.find(host=other_host, path="/second")), 1)
        self.assertEqual(self.servers.find(host=other_host), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
