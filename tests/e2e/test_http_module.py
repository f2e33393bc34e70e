"""The Http module from a remote page in the real engine, against a real nginx on loopback.

The page of server 1 calls the page API's `http` namespace. Its requests go to a host name
under server 1's parent domain (inside the HTTP scope); the test proxy passes that host on to
nginx unchanged, so redirects, chunked and compressed bodies and repeated headers are nginx's
own. Requests that must be refused are checked to have reached nobody."""
import json
import unittest

import wenk
from loopback_nginx import LoopbackNginx

ALL_BYTES = bytes(range(256))
BIG_TEXT = b"".join(b"line %05d of a compressible text\n" % i for i in range(3000))
CYRILLIC = "Привет, мир"

LOCATIONS = r"""
    absolute_redirect off;
    location = /json/ { default_type application/json; return 200 '{"n":[1,2.5],"s":"\u00fc"}'; }
    location = /empty/ { return 200 ''; }
    location = /fail/ { return 500 'not json'; }
    location = /twice/ { add_header X-Twice one; add_header X-Twice two; return 200 'twice'; }
    location = /chain/3/ { return 302 /chain/2/; }
    location = /chain/2/ { return 301 /chain/1/; }
    location = /chain/1/ { return 302 /chain/0/; }
    location = /chain/0/ { return 200 'end'; }
    location = /out/ { return 302 http://outside.test/landing/; }
    location = /inward/ { return 302 http://127.0.0.1:{port}/secret/; }
    location = /secret/ { return 200 'secret'; }
    location = /see-other/ { return 303 /json/; }
    location = /gz/ { gzip on; gzip_types text/plain; gzip_min_length 1; try_files /big.txt =404; }
    location = /cyr/ { charset windows-1251; try_files /cyr.txt =404; }
    location = /bin/ { try_files /all.bin =404; }
    location = /slow/ { limit_rate 1; try_files /big.txt =404; }
    location = /form/ { return 200 'got it'; }
"""

PRELUDE = r"""
const http = window.__QUELM__.http;
const settle = (p) => p.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error && error.message !== undefined ? error.message : error) }));
const raw = (message) => window.__QUELM__.invoke('quelm', { __quelmModule: 'Http', message });
const plain = (r) => ({ url: r.url, status: r.status, ok: r.ok, headers: r.headers, rawHeaders: r.rawHeaders, data: r.data });
"""


class HttpModule(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.nginx = LoopbackNginx(LOCATIONS, {"big.txt": BIG_TEXT, "cyr.txt": CYRILLIC.encode("cp1251"),
                                              "all.bin": ALL_BYTES})
        cls.nginx.start()
        cls.addClassCleanup(cls.nginx.stop)
        cls.servers, host = wenk.driven_servers(cls.addClassCleanup)
        cls.parent = host.split(".", 1)[1]
        cls.api = "api." + cls.parent  # inside the HTTP scope: server 1's parent domain
        cls.base = "http://%s" % cls.api
        cls.servers.pass_on(cls.api, cls.nginx.port)
        cls.servers.pass_on("outside.test", cls.nginx.port)  # reachable, but outside the scope
        cls.app = wenk.Launcher(servers=cls.servers)
        wenk.start_on_driven_page(cls.app, cls.addClassCleanup)

    def js(self, code):
        return self.servers.eval(PRELUDE + code)

    def tearDown(self):
        self.assertTrue(self.app.running(), self.app.describe())

    def test_redirects_followed_limited_returned_and_kept_in_scope(self):
        result = self.js("""
            const base = %s;
            const request = async (options, path, method) =>
              settle((await http.getClient(options)).request({ method: method || 'GET', url: base + path, responseType: 2 }).then(plain));
            return {
              followed: await request(undefined, '/chain/3/'),
              enough: await request({ maxRedirections: 3 }, '/chain/3/'),
              limited: await request({ maxRedirections: 2 }, '/chain/3/'),
              none: await request({ maxRedirections: 0 }, '/chain/3/'),
              out: await request(undefined, '/out/'),
              inward: await request(undefined, '/inward/'),
              seeOther: await request(undefined, '/see-other/', 'POST'),
            };""" % json.dumps(self.base))
        self.assertEqual(result["followed"]["value"]["data"], "end")
        self.assertEqual(result["followed"]["value"]["url"], self.base + "/chain/0/")
        self.assertEqual(result["enough"]["value"]["data"], "end")
        self.assertEqual(result["limited"], {"ok": False, "error": "Network Error: error following redirect for url (%s/chain/1/): too many redirects" % self.base})
        none = result["none"]["value"]
        self.assertEqual((none["status"], none["url"], none["headers"]["location"]), (302, self.base + "/chain/3/", "/chain/2/"))
        self.assertIn("302 Found", none["data"])
        self.assertEqual(result["out"], {"ok": False, "error": "url not allowed on the configured scope: http://outside.test/landing/"})
        self.assertEqual(result["inward"], {"ok": False, "error": "url not allowed on the configured scope: http://127.0.0.1:%d/secret/" % self.nginx.port})
        self.assertEqual(result["seeOther"]["value"]["url"], self.base + "/json/")
        self.assertEqual(self.servers.find(host="outside.test"), [], "the refused hop was never requested")
        self.assertNotIn("/secret/", self.nginx.access_log(), "the refused hop was never requested")
        see_other = [r for r in self.servers.find(host=self.api) if r.path == "/json/"][-1]
        self.assertEqual(see_other.method, "GET")

    def test_bodies_headers_and_response_types(self):
        result = self.js("""
            const base = %s;
            const client = await http.getClient();
            const id = client.id;
            const direct = (path, responseType, method) => settle(raw({ cmd: 'httpRequest', client: id, options: { method: method || 'GET', url: base + path, responseType } }));
            return {
              json: await direct('/json/', 1),
              jsonFromText: await direct('/fail/', 1),
              parsed: plain(await client.get(base + '/json/', { query: { q: 'a b', 'ü': '&' } })),
              empty: plain(await client.get(base + '/empty/')),
              failed: plain(await client.get(base + '/fail/')),
              notJson: await settle(client.get(base + '/twice/')),
              text: await direct('/cyr/', 2),
              binary: await direct('/bin/', 3),
              gzip: await direct('/gz/', 2),
              twice: await direct('/twice/', 2),
              head: await direct('/twice/', 2, 'HEAD'),
              lowerMethod: await direct('/twice/', 2, 'get'),
            };""" % json.dumps(self.base))
        self.assertEqual(result["json"]["value"]["data"], {"n": [1, 2.5], "s": "ü"})
        self.assertFalse(result["jsonFromText"]["ok"])
        self.assertTrue(result["jsonFromText"]["error"].startswith(
            "Network Error: error decoding response body for url (%s/fail/): parse error at line 1, column 2" % self.base),
            result["jsonFromText"])
        self.assertEqual(result["parsed"]["data"], {"n": [1, 2.5], "s": "ü"})
        self.assertEqual(result["parsed"]["url"], self.base + "/json/?q=a+b&%C3%BC=%26")
        self.assertEqual(result["empty"]["data"], {})
        self.assertEqual((result["failed"]["status"], result["failed"]["ok"], result["failed"]["data"]), (500, False, "not json"))
        self.assertFalse(result["notJson"]["ok"])
        self.assertTrue(result["notJson"]["error"].startswith("Failed to parse response `twice` as JSON: "), result["notJson"])
        self.assertEqual(result["text"]["value"]["data"], CYRILLIC)
        self.assertEqual(result["binary"]["value"]["data"], list(ALL_BYTES))
        gzip = result["gzip"]["value"]
        self.assertEqual(gzip["data"], BIG_TEXT.decode())
        self.assertEqual(gzip["rawHeaders"]["content-encoding"], ["gzip"])
        self.assertEqual(gzip["rawHeaders"]["transfer-encoding"], ["chunked"])
        twice = result["twice"]["value"]
        self.assertEqual((twice["headers"]["x-twice"], twice["rawHeaders"]["x-twice"]), ("two", ["one", "two"]))
        head = result["head"]["value"]
        self.assertEqual((head["status"], head["data"], head["headers"]["content-length"]), (200, "", "5"))
        self.assertEqual(result["lowerMethod"]["value"]["data"], "twice")
        methods = [r.method for r in self.servers.find(host=self.api, path="/twice/")]
        self.assertEqual(methods[-2:], ["HEAD", "GET"])

    def test_forms_time_outs_clients_and_refusals(self):
        result = self.js("""
            const base = %s;
            const client = await http.getClient();
            const post = (body) => settle(client.post(base + '/form/', body, { responseType: http.ResponseType.Text }).then(plain));
            const form = await post(http.Body.form({ name: 'a b&c', file: { file: [104, 105], fileName: 'x.bin' } }));
            const fromArray = await post(http.Body.form({ file: new Uint8Array([1, 2]) }));
            const fromPath = await post(http.Body.form({ file: { file: '/etc/hostname' } }));
            const json = await post(http.Body.json({ k: [1] }));
            const slow = await settle(client.get(base + '/slow/', { timeout: 1, responseType: 2 }));
            const refused = [];
            for (const url of ['http://127.0.0.1:%d/%s/', 'http://evil.test/?q=%s/', 'http://%s@127.0.0.1:%d/', base + '/json/?x=1'])
              refused.push(await settle(client.get(url)));
            const badHeader = await settle(client.get(base + '/json/', { headers: { 'x-a': 'line\\nbreak' } }));
            const badMethod = await settle(client.request({ method: 'G T', url: base + '/json/' }));
            const dropped = [await client.drop(), await client.drop()];
            const afterDrop = await settle(client.get(base + '/json/'));
            return { form, fromArray, fromPath, json, slow, refused, badHeader, badMethod, dropped, afterDrop };
            """ % (json.dumps(self.base), self.nginx.port, self.parent, self.parent, self.parent, self.nginx.port))
        self.assertEqual(result["form"]["value"]["data"], "got it")
        self.assertEqual(result["fromArray"], {"ok": False, "error": "data did not match any variant of untagged enum FormPart"})
        self.assertEqual(result["fromPath"], {"ok": False, "error": "path not allowed on the configured scope: /etc/hostname"})
        bodies = [(r.headers.get("content-type"), r.body) for r in self.servers.find(host=self.api, path="/form/")]
        self.assertEqual(bodies, [("application/x-www-form-urlencoded", b"file=%5B104%2C105%5D&name=a+b%26c"),
                                  ("application/json", b'{"k":[1]}')])
        self.assertFalse(result["slow"]["ok"])
        self.assertTrue(result["slow"]["error"].startswith("Network Error: ") and "timed out" in result["slow"]["error"],
                        result["slow"])
        self.assertEqual([r["error"] for r in result["refused"]], [
            "url not allowed on the configured scope: http://127.0.0.1:%d/%s/" % (self.nginx.port, self.parent),
            "url not allowed on the configured scope: http://evil.test/?q=%s/" % self.parent,
            "url not allowed on the configured scope: http://%s@127.0.0.1:%d/" % (self.parent, self.nginx.port),
            "url not allowed on the configured scope: %s/json/?x=1" % self.base,
        ])
        self.assertEqual(result["badHeader"], {"ok": False, "error": "invalid header `x-a` `line\nbreak`"})
        self.assertEqual(result["badMethod"], {"ok": False, "error": "invalid HTTP method"})
        self.assertEqual(result["dropped"], [None, None])
        self.assertEqual(result["afterDrop"], {"ok": False, "error": "http client dropped or not initialized"})
        self.assertEqual(self.servers.find(host="evil.test"), [])
        self.assertNotIn(self.parent, self.nginx.access_log().replace(self.api, ""), "no look-alike reached nginx")


if __name__ == "__main__":
    unittest.main(verbosity=2)
