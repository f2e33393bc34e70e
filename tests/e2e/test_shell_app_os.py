"""The Shell, App and Os modules as a page of server 1 meets them: with this system's shell scope
nothing runs, only links open (with the desktop's default handler or a named program), and the
application and system answers are the running system's."""
import json
import os
import platform
import shutil
import stat
import tempfile
import unittest

import wenk

PRELUDE = ("const q = window.__QUELM__;"
           "const settle = (p) => p.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));\n")
REGEX_TEXT = ("shell error: failed to open: Scoped command argument at position 0 was found, but failed regex "
              "validation ^((mailto:\\w+)|(tel:\\w+)|(https?://\\w+)).+")


def write_script(path, body):
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + body + "\n")
    os.chmod(path, stat.S_IRWXU)


class ShellAppOs(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="wenk-shell-e2e-")
        cls.addClassCleanup(shutil.rmtree, cls.work, ignore_errors=True)
        cls.opened = os.path.join(cls.work, "opened")
        os.makedirs(cls.opened)
        # A named program found in PATH, and the desktop's default handler for mailto links:
        # both record the arguments they were started with.
        bin_dir = os.path.join(cls.work, "bin")
        os.makedirs(bin_dir)
        write_script(os.path.join(bin_dir, "firefox"),
                     'printf "%%s\\n" "$#" "$@" > "%s/firefox.tmp" && mv "%s/firefox.tmp" "%s/firefox"'
                     % ((cls.opened,) * 3))
        handler = os.path.join(bin_dir, "mail-handler")
        write_script(handler, 'printf "%%s\\n" "$@" > "%s/mail.tmp" && mv "%s/mail.tmp" "%s/mail"' % ((cls.opened,) * 3))
        data = os.path.join(cls.work, "data")
        config = os.path.join(cls.work, "config")
        os.makedirs(os.path.join(data, "applications"))
        os.makedirs(config)
        with open(os.path.join(data, "applications", "wenk-mail.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Mail\nExec=%s %%u\n"
                    "MimeType=x-scheme-handler/mailto;\nNoDisplay=true\n" % handler)
        with open(os.path.join(config, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\nx-scheme-handler/mailto=wenk-mail.desktop\n")

        cls.servers, _ = wenk.driven_servers(cls.addClassCleanup)
        env = {"PATH": bin_dir + ":" + os.environ.get("PATH", "/usr/bin:/bin"), "XDG_DATA_HOME": data,
               "XDG_CONFIG_HOME": config, "LC_ALL": "", "LC_MESSAGES": "", "LANG": "de_AT.UTF-8",
               "TMPDIR": "/var/tmp"}
        cls.app = wenk.Launcher(servers=cls.servers, env=env)
        wenk.start_on_driven_page(cls.app, cls.addClassCleanup)

    def js(self, code):
        return self.servers.eval(PRELUDE + code)

    def tearDown(self):
        self.assertTrue(self.app.running(), self.app.describe())

    def recorded(self, name):
        path = os.path.join(self.opened, name)
        wenk.wait_until(lambda: os.path.exists(path), timeout=20, what="%s to be started" % name)
        with open(path) as f:
            return f.read().splitlines()

    def test_nothing_runs_and_only_links_open(self):
        outcomes = self.js("""return [
          await settle(new q.shell.Command('sh', ['-c', 'id']).execute()),
          await settle(q.shell.Command.sidecar('binaries/tool').execute()),
          await settle(q.shell.open('/etc/passwd')),
          await settle(q.shell.open('file:///etc/passwd')),
          await settle(q.shell.open('https://example.com', 'lynx')),
          await settle(new q.shell.Child(4000000).write('x')),
          await settle(new q.shell.Child(4000000).kill()),
          await settle(q.invoke('quelm', { __quelmModule: 'Shell', message: { cmd: 'execute', program: 'sh' } })),
        ];""")
        self.assertEqual(outcomes, [
            {"ok": False, "error": "program not allowed on the configured shell scope: sh"},
            {"ok": False, "error": "sidecar not configured under `quelm.conf.json > quelm > bundle > externalBin`: "
                                   "binaries/tool"},
            {"ok": False, "error": REGEX_TEXT},
            {"ok": False, "error": REGEX_TEXT},
            {"ok": False, "error": "unknown program name: lynx"},
            {"ok": True, "value": None},
            {"ok": True, "value": None},
            {"ok": False, "error": "missing field `args`"},
        ])

    def test_links_open_with_the_default_handler_or_a_named_program(self):
        link = "https://example.com/a b;$(id)"
        self.assertIsNone(self.js("return await q.shell.open(%s, 'Firefox');" % json.dumps(link)))
        self.assertEqual(self.recorded("firefox"), ["1", link])
        self.assertIsNone(self.js("return await q.shell.open('mailto:someone@example.com');"))
        self.assertEqual(self.recorded("mail"), ["mailto:someone@example.com"])

    def test_app_and_os_answers(self):
        answers = self.js("""return [
          await q.app.getVersion(), await q.app.getName(), await q.app.getQuelmVersion(),
          await q.app.show(), await q.app.hide(),
          await q.os.platform(), await q.os.type(), await q.os.version(), await q.os.arch(),
          await q.os.tempdir(), await q.os.locale(), q.os.EOL,
        ];""")
        uname = os.uname()
        self.assertEqual(answers, ["0.0.0", wenk.build_setting("WENK_PRODUCT_NAME"), "1.4.1", None, None,
                                   "linux", uname.sysname, uname.release, platform.machine(),
                                   "/var/tmp/", "de-AT", "\n"])


if __name__ == "__main__":
    unittest.main()
