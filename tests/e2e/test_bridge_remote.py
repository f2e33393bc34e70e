"""The bridge as remote pages meet it: a page of server 1 in the main window calls the host
commands, modules and the plugin; pages at other hosts, in other windows and on the
development server are refused."""
import json
import os
import time
import unittest

import bridge_pages
import wenk
from bridge_pages import greeting, greeting1

PRELUDE = ("const inv = window.__QUELM__.invoke;"
           "const settle = (p) => p.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));"
           "const sleep = (ms) => new Promise((r) => setTimeout(r, ms));\n")
SCOPE_DOCS = ". See "


class RemoteBridge(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The launcher runs from its own folder, so read_file and save_file share one data folder.
        cls.servers, cls.host, cls.app, cls.wid = wenk.driven_launcher(cls.addClassCleanup,
                                                                       bridge_pages.LocalLauncher)

    def js(self, code, label="main", timeout=wenk.DEFAULT_TIMEOUT):
        return self.servers.eval(PRELUDE + code, label=label, timeout=timeout)

    def call_all(self, calls):
        """Settles [cmd, args] calls one after the other; returns [{ok, value | error}]."""
        return self.js("const out = []; for (const [c, a] of %s) out.push(await settle(inv(c, a))); return out;"
                       % json.dumps(calls))

    def assertRefused(self, outcome, prefix):
        self.assertFalse(outcome["ok"], outcome)
        self.assertTrue(outcome["error"].startswith(prefix), outcome)
        self.assertGreater(len(outcome["error"]), len(prefix), "the text ends with the documentation pointers")

    def tearDown(self):
        self.assertTrue(self.app.running(), self.app.describe())

    def test_greetings_keep_the_name_unchanged(self):
        names = ["abc", "a\"b'c \\ </script> ü 中文 😀 \u2028", "", "q\"'\\" * 7500]  # the last answer is > 10 KB
        answers = self.js("const out = []; for (const n of %s) out.push([await inv('greet', { name: n }),"
                          " await inv('greet1', { name: n })]); return out;" % json.dumps(names))
        self.assertEqual(answers, [[greeting(n), greeting1(n)] for n in names])

    def test_calls_are_answered_after_the_engine_frees_its_idle_script_machine(self):
        # The engine frees the script machine of its messages after ten quiet seconds; the host's
        # answers before and after must not depend on it (and, in the checked tree, nothing the
        # engine frees then may be checked against the program's types).
        self.assertEqual(self.js("return await inv('greet', { name: 'before' });"), greeting("before"))
        time.sleep(12)  # the quiet itself
        self.assertEqual(self.js("return await inv('greet', { name: 'after' });"), greeting("after"))

    def test_command_names_are_exact_and_arguments_are_checked(self):
        outcomes = self.call_all([
            ["nope", {}], ["Greet", {"name": "a"}], ["GREET1", {"name": "a"}], ["get_Code", {"url": "x"}],
            ["quelm://open-new-window", {}], ["greet", {}], ["greet", {"name": 5}], ["greet", {"name": "a", "x": 1}],
        ])
        self.assertEqual(outcomes[:6], [
            {"ok": False, "error": "command nope not found"},
            {"ok": False, "error": "command Greet not found"},
            {"ok": False, "error": "command GREET1 not found"},
            {"ok": False, "error": "command get_Code not found"},
            {"ok": False, "error": "command quelm://open-new-window not found"},
            {"ok": False, "error": "invalid args `name` for command `greet`: command greet missing required key name"},
        ])
        self.assertFalse(outcomes[6]["ok"])
        self.assertTrue(outcomes[6]["error"].startswith("invalid args `name` for command `greet`: invalid type: "),
                        outcomes[6])
        self.assertIn(", expected ", outcomes[6]["error"])
        self.assertEqual(outcomes[7], {"ok": True, "value": greeting("a")}, "extra members are ignored")

    def test_modules_pass_and_the_plugin_is_refused(self):
        result = self.js("""
            const ev = window.__QUELM__.event;
            const received = [];
            const unlisten = await ev.listen('e2e-ping', (e) => received.push({ event: e.event, payload: e.payload }));
            await ev.emit('e2e-ping', { n: 1, text: 'ü "q"' });
            for (let i = 0; i < 100 && received.length === 0; i++) await sleep(50);
            await unlisten();
            await ev.emit('e2e-ping', { n: 2 });
            await sleep(300);
            return {
              received,
              cli: await settle(window.__QUELM__.cli.getMatches()),
              plugin: await settle(inv('plugin:positioner|move_window', { position: 0 })),
            };""")
        self.assertEqual(result["received"], [{"event": "e2e-ping", "payload": {"n": 1, "text": 'ü "q"'}}],
                         "one delivery before unlisten, none after")
        self.assertEqual(result["cli"], {"ok": False, "error": "The `Cli` module is not enabled. You must enable one"
                                                               " of its APIs in the allowlist."})
        self.assertEqual(result["plugin"], {"ok": False, "error": "Not allowed by the scope"})
        time.sleep(0.3)  # a move that should not happen: nothing to wait for
        self.assertNotEqual(wenk.geometry(self.wid)["x"], 0, "the refused plugin call did not move the window")

    def test_data_files_are_read_and_saved_in_the_data_folder(self):
        data = os.path.join(os.path.realpath(self.app.folder), "data")
        text = "Grüße \"中\"\r\n\\ '\ufeff end"
        outcomes = self.call_all([
            ["read_file", {"path": "missing.txt"}],
            ["save_file", {"path": "a.txt", "cont": "x"}],
            ["save_file", {"path": "a.txt", "cont": "yz"}],
            ["read_file", {"path": "a.txt"}],
            ["save_file", {"path": "u.txt", "cont": text}],
            ["read_file", {"path": "u.txt"}],
        ])
        self.assertFalse(outcomes[0]["ok"])
        self.assertTrue(outcomes[0]["error"].endswith("(os error 2)"), outcomes[0])
        self.assertEqual(outcomes[1], {"ok": True, "value": os.path.join(data, "a.txt")})
        self.assertEqual(outcomes[2], {"ok": True, "value": os.path.join(data, "a.txt")})
        self.assertEqual(outcomes[3], {"ok": True, "value": "yz"})
        self.assertEqual(outcomes[5], {"ok": True, "value": text})
        with open(os.path.join(data, "a.txt"), "rb") as f:
            self.assertEqual(f.read(), b"yz")
        with open(os.path.join(data, "u.txt"), "rb") as f:
            self.assertEqual(f.read(), text.encode("utf-8"), "written as UTF-8 bytes, line ends kept")

        with open(os.path.join(data, "bad.txt"), "wb") as f:
            f.write(b"ab\xc3(")
        before = sorted(os.listdir(self.app.folder)), sorted(os.listdir(data))
        refused = self.call_all([
            ["read_file", {"path": "bad.txt"}],
            ["save_file", {"path": "nosub/b.txt", "cont": "x"}],
            ["save_file", {"path": "../escape.txt", "cont": "x"}],
            ["save_file", {"path": "/tmp/wenk-e2e-absolute.txt", "cont": "x"}],
            ["read_file", {"path": "../data/a.txt"}],
        ])
        self.assertEqual(refused[0], {"ok": False, "error": "stream did not contain valid UTF-8"})
        for outcome in refused[1:]:
            self.assertFalse(outcome["ok"], outcome)
        self.assertEqual((sorted(os.listdir(self.app.folder)), sorted(os.listdir(data))), before,
                         "refused calls write nothing")
        self.assertFalse(os.path.exists("/tmp/wenk-e2e-absolute.txt"))

    def test_url_commands(self):
        self.servers.route(self.host, "/e2e/utf8", wenk.Response(200, "Grüße 1\n", "text/plain; charset=utf-8"))
        self.servers.route(self.host, "/e2e/latin1", wenk.Response(200, b"caf\xe9", "text/plain; charset=iso-8859-1"))
        self.servers.route(self.host, "/e2e/gone", wenk.Response(404, "gone", "text/plain"))
        reachable = "http://%s/e2e/gone" % self.host
        unreachable = "http://127.0.0.1:%d/x" % bridge_pages.closed_port()
        outcomes = self.call_all([
            ["get_code", {"url": "http://%s/e2e/utf8" % self.host}],
            ["get_code", {"url": "http://%s/e2e/latin1" % self.host}],
            ["get_code", {"url": reachable}],
            ["get_code", {"url": "not a url"}],
            ["get_code", {"url": unreachable}],
            ["get_code1", {"url": reachable}], ["get_code1", {"url": unreachable}],
            ["get_code2", {"url": reachable}], ["get_code2", {"url": unreachable}],
        ])
        self.assertEqual(outcomes[:3], [{"ok": True, "value": "Grüße 1\n"}, {"ok": True, "value": "café"},
                                        {"ok": True, "value": "gone"}])
        self.assertTrue(outcomes[3]["error"].startswith("builder error"), outcomes[3])
        self.assertTrue(outcomes[4]["error"].startswith("error sending request"), outcomes[4])
        self.assertEqual(outcomes[5:], [{"ok": False, "error": "err1"}, {"ok": False, "error": "err2"},
                                        {"ok": True, "value": "err1"}, {"ok": True, "value": "err2"}])

    def test_malformed_messages_only_log_a_json_error(self):
        result = self.js("""
            const errors = [];
            const original = console.error;
            console.error = (...args) => errors.push(args.map(String).join(' '));
            const called = [];
            const T = window.__QUELM__.transformCallback;
            const ok = T(() => called.push('ok'), true);
            const fail = T(() => called.push('fail'), true);
            window.ipc.postMessage('{"cmd":1}');
            window.ipc.postMessage(JSON.stringify({ cmd: 'greet', name: 'a', callback: String(ok), error: fail }));
            window.ipc.postMessage(JSON.stringify({ cmd: 'greet', name: 'a', callback: ok, error: -1 }));
            window.ipc.postMessage(JSON.stringify({ cmd: 'greet', name: 'a', callback: ok, error: fail }) + ' x');
            // Answers come back in order, so the errors above are in by the time this one is.
            const after = await inv('greet', { name: 'after' });
            await sleep(300);
            console.error = original;
            return { errors, called, after };""")
        self.assertEqual(len(result["errors"]), 4, result)
        for error in result["errors"]:
            self.assertTrue(error.startswith("JSON error: "), result)
        self.assertEqual(result["called"], [], "no callback of a malformed message is called")
        self.assertEqual(result["after"], greeting("after"), "later messages are served")

    def test_500_calls_in_flight_are_each_answered_once(self):
        # Posted in one task, they travel in batches; the file reads are answered from a worker
        # after their batch's reply has gone, through the page's pull.
        result = self.js("""
            const warnings = [];
            const original = console.warn;
            console.warn = (...args) => warnings.push(args.map(String).join(' '));
            const names = Array.from({ length: 500 }, (_, i) => 'n' + i + ' "ü"');
            const calls = names.map((name, i) => i % 10 === 3 ? settle(inv('read_file', { path: 'missing-' + i }))
                                                              : inv('greet', { name }));
            const answers = await Promise.all(calls);
            await sleep(500);
            const after = await inv('greet', { name: 'after' });
            console.warn = original;
            return { names, answers, warnings, after };""", timeout=60)
        self.assertEqual(len(result["answers"]), 500)
        for i, (name, answer) in enumerate(zip(result["names"], result["answers"])):
            if i % 10 == 3:
                self.assertFalse(answer["ok"], answer)
                self.assertTrue(answer["error"].endswith("(os error 2)"), answer)
            else:
                self.assertEqual(answer, greeting(name))
        self.assertEqual(result["warnings"], [], "a second answer would find no callback and warn")
        self.assertEqual(result["after"], greeting("after"))

    def test_pages_elsewhere_are_refused_until_the_window_reaches_an_admitted_page(self):
        probe = ("return { greet: await settle(invoke('greet', { name: 'a' })),"
                 " module: await settle(window.__QUELM__.event.emit('e2e-x', 1)),"
                 " plugin: await settle(invoke('plugin:positioner|move_window', { position: 0 })) };")
        unlisted = "http://unlisted.example/"
        unlisted_other = unlisted + "?other"
        other = "http://%s/other" % self.host
        admitted = "http://%s/admitted" % self.host
        localhost, loopback = "http://localhost:8089/", "http://127.0.0.1:8089/"

        with bridge_pages.dev_servers({8089: {}}) as dev:
            # Window "quelm" walks from page to page; window "other" starts on server 1.
            chain = {unlisted: localhost if dev else admitted, localhost: loopback, loopback: admitted,
                     other: unlisted_other}
            then = "const next = %s[location.href]; if (next) location.href = next;" % json.dumps(chain)
            refused = bridge_pages.report_page(probe, report_url="http://reports.example/report", then=then)
            self.servers.route("unlisted.example", "/", refused)
            self.servers.route(self.host, "/other", refused)
            self.servers.route(self.host, "/admitted", bridge_pages.report_page(
                "return { label: window.__QUELM_METADATA__.__currentWindow.label,"
                " greet: await settle(invoke('greet', { name: 'q' })) };"))
            if dev:
                dev[8089].routes["/"] = refused
            self.js("new window.__QUELM__.window.WebviewWindow('quelm', { url: %s });"
                    "new window.__QUELM__.window.WebviewWindow('other', { url: %s });"
                    % (json.dumps(unlisted), json.dumps(other)))

            expected = [(unlisted, "Scope not defined for URL `%s`" % unlisted),
                        (other, "Scope not defined for window `other`"),
                        (unlisted_other, "Scope not defined for window `other` and URL `%s`" % unlisted_other)]
            if dev:
                # Its host name is localhost alone, which is not the entry text "localhost:8089";
                # an address has no host name at all.
                expected += [(localhost, "Scope not defined for URL `%s`" % localhost),
                             (loopback, "Scope not defined for URL `%s`" % loopback)]
            for where, text in expected:
                report = bridge_pages.wait_report_from(self.servers, where, timeout=30)
                for call in ("greet", "module", "plugin"):
                    self.assertRefused(report["value"][call], text + SCOPE_DOCS)
            report = bridge_pages.wait_report_from(self.servers, admitted, timeout=30)
            self.assertEqual(report["value"], {"label": "quelm", "greet": {"ok": True, "value": greeting("q")}})
        if not dev:
            self.skipTest("port 8089 is taken by another program: the development-server pages were not checked")

if __name__ == "__main__":
    unittest.main(verbosity=2)
