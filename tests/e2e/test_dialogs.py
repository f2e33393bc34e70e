"""Native file dialogs and message boxes driven by keystrokes, as a user answers them: what is
picked becomes readable through the page's `fs` API and nothing else does; cancelling answers
null; message boxes answer whether the accepting button was chosen; a dialog goes with its window."""
import json
import os
import shutil
import subprocess
import tempfile
import unittest

import wenk

PRELUDE = ("const Q = window.__QUELM__; const D = Q.dialog; const fs = Q.fs;"
           "const settle = (p) => p.then((value) => ({ok: true, value}), (error) => ({ok: false, error: String(error)}));\n")
REFUSED = "path not allowed on the configured scope: "


def xdotool(*args):
    subprocess.run(["xdotool"] + [str(a) for a in args], check=True, timeout=30)


class Dialogs(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.servers, cls.host, cls.app, _ = wenk.driven_launcher(cls.addClassCleanup)
        cls.product = wenk.build_setting("WENK_PRODUCT_NAME")

    def setUp(self):
        self.root = os.path.realpath(tempfile.mkdtemp(prefix="wenk-dialog-"))
        self.addCleanup(shutil.rmtree, self.root)

    def js(self, code, label="main"):
        return self.servers.eval(PRELUDE + code, label=label)

    def file(self, name, text):
        path = os.path.join(self.root, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path

    def answer(self, title, *keys, text=None):
        """Focuses the dialog window with that title, types `text` into the file dialog's location
        field when given, then presses `keys`."""
        wid = wenk.wait_until(lambda: (self.app_windows(title) or [None])[0], timeout=15,
                              what="the dialog %r" % title)
        xdotool("windowfocus", "--sync", wid)
        if text is not None:
            xdotool("key", "--clearmodifiers", "ctrl+l")
            xdotool("type", "--delay", 20, text)
        if keys:
            xdotool("key", *keys)

    def app_windows(self, title):
        return wenk.find_windows(name=title, pid=self.app.process.pid)

    def test_a_picked_file_is_readable_and_its_sibling_is_not(self):
        picked = self.file("picked.txt", "picked ✓")
        sibling = self.file("sibling.txt", "s")
        self.assertEqual(self.js("return await settle(fs.readTextFile(%s));" % json.dumps(picked)),
                         {"ok": False, "error": REFUSED + picked})

        self.js("window.pick = settle(D.open({title: 'Pick one', defaultPath: %s,"
                " filters: [{name: 'Text', extensions: ['txt']}, {name: 'All', extensions: ['*']}]}));"
                % json.dumps(self.root))
        self.answer("Pick one", "Return", text=picked)
        out = self.js("""
            const pick = await window.pick;
            return {pick, text: await settle(fs.readTextFile(%s)), sibling: await settle(fs.readTextFile(%s))};"""
                      % (json.dumps(picked), json.dumps(sibling)))
        self.assertEqual(out["pick"], {"ok": True, "value": picked})
        self.assertEqual(out["text"], {"ok": True, "value": "picked ✓"})
        self.assertEqual(out["sibling"], {"ok": False, "error": REFUSED + sibling})
        self.assertFalse(self.app_windows("Pick one"), "the dialog is gone")

    def test_picked_folders_grant_their_entries_one_level_down(self):
        one, two = os.path.join(self.root, "one"), os.path.join(self.root, "two")
        os.makedirs(os.path.join(one, "sub"))
        os.makedirs(two)
        self.file("one/a.txt", "a")
        self.file("one/sub/deep.txt", "deep")
        self.file("two/b.txt", "b")
        beside = self.file("beside.txt", "x")
        self.js("window.pick = settle(D.open({title: 'Pick folders', directory: true, multiple: true,"
                " defaultPath: %s}));" % json.dumps(self.root))
        self.answer("Pick folders", "ctrl+a", "alt+o")  # every folder listed, then Open
        out = self.js("""
            const pick = await window.pick;
            return {pick, a: await settle(fs.readTextFile(%(one)s + '/a.txt')),
                    b: await settle(fs.readTextFile(%(two)s + '/b.txt')),
                    deep: await settle(fs.readTextFile(%(one)s + '/sub/deep.txt')),
                    beside: await settle(fs.readTextFile(%(beside)s))};"""
                      % {"one": json.dumps(one), "two": json.dumps(two), "beside": json.dumps(beside)})
        self.assertEqual(out["pick"], {"ok": True, "value": [one, two]})
        self.assertEqual((out["a"], out["b"]), ({"ok": True, "value": "a"}, {"ok": True, "value": "b"}))
        self.assertEqual(out["deep"], {"ok": False, "error": REFUSED + one + "/sub/deep.txt"})
        self.assertEqual(out["beside"], {"ok": False, "error": REFUSED + beside})

    def test_cancelled_dialogs_answer_null_and_grant_nothing(self):
        kept_out = self.file("kept-out.txt", "x")
        for call in ("D.open({title: 'Cancel me', defaultPath: %s})", "D.save({title: 'Cancel me', defaultPath: %s})"):
            self.js("window.pick = settle(%s);" % (call % json.dumps(kept_out)))
            self.answer("Cancel me", "Escape")
            self.assertEqual(self.js("return await window.pick;"), {"ok": True, "value": None}, call)
        self.assertEqual(self.js("return await settle(fs.exists(%s));" % json.dumps(kept_out)),
                         {"ok": False, "error": REFUSED + kept_out})

    def test_save_proposes_the_default_name_and_grants_what_is_chosen(self):
        draft = os.path.join(self.root, "draft.txt")  # does not exist yet
        self.js("window.pick = settle(D.save({title: 'Save it', defaultPath: %s}));" % json.dumps(draft))
        self.answer("Save it", "Return")  # the proposed name in the proposed folder
        out = self.js("""
            const pick = await window.pick;
            return {pick, written: await settle(fs.writeTextFile(%s, 'saved ✓')),
                    other: await settle(fs.writeTextFile(%s, 'no'))};"""
                      % (json.dumps(draft), json.dumps(os.path.join(self.root, "other.txt"))))
        self.assertEqual(out["pick"], {"ok": True, "value": draft})
        self.assertEqual(out["written"], {"ok": True, "value": None})
        self.assertFalse(out["other"]["ok"])
        with open(draft, encoding="utf-8") as f:
            self.assertEqual(f.read(), "saved ✓")

    def test_message_boxes_answer_by_the_button_chosen(self):
        cases = [
            ("D.message('Hello ✓')", self.product, "Return", True),
            ("D.message('Careful', {title: 'Titled', type: 'warning', okLabel: 'Got it'})", "Titled", "Return", True),
            ("D.ask('Proceed?', {title: 'Asked', okLabel: 'Yes', cancelLabel: 'No'})", "Asked", "Return", True),
            ("D.ask('Proceed?', {title: 'Asked'})", "Asked", "Escape", False),
            ("D.confirm('Delete?', 'Confirmed')", "Confirmed", "Return", True),
            ("D.confirm('Delete?', {title: 'Confirmed', type: 'error'})", "Confirmed", "Escape", False),
            # The page's own confirm goes through the same box, titled with the product name.
            ("window.confirm('Leave the page?')", self.product, "Return", True),
            ("window.confirm('Leave the page?')", self.product, "Escape", False),
        ]
        for call, title, key, expected in cases:
            self.js("window.box = settle(%s);" % call)
            self.answer(title, key)
            self.assertEqual(self.js("return await window.box;"), {"ok": True, "value": expected}, call)
            wenk.wait_until(lambda: not self.app_windows(title), timeout=10, what="the box %r to close" % title)

        self.js("window.alert('Alerted ✓'); return 1;")
        self.answer(self.product, "Return")
        wenk.wait_until(lambda: not self.app_windows(self.product), timeout=10, what="the alert to close")

    def test_a_dialog_closes_with_its_window_unanswered(self):
        wenk.open_second_window(self.app, self.host)
        self.servers.eval("window.__QUELM__.dialog.open({title: 'Orphan file'});"
                          "window.__QUELM__.dialog.message('orphan', 'Orphan box'); return 1;", label="quelm")
        for title in ("Orphan file", "Orphan box"):
            wenk.wait_until(lambda: self.app_windows(title), timeout=15, what="the dialog %r" % title)
        self.js("await Q.window.WebviewWindow.getByLabel('quelm').close();")
        for title in ("Second", "Orphan file", "Orphan box"):
            wenk.wait_until(lambda: not wenk.find_windows(name=title), timeout=10, what="%r to close" % title)
        self.assertTrue(self.app.running(), self.app.describe())
        # The main window's dialogs still work.
        self.js("window.box = settle(D.confirm('Still there?', 'After'));")
        self.answer("After", "Return")
        self.assertEqual(self.js("return await window.box;"), {"ok": True, "value": True})


if __name__ == "__main__":
    unittest.main(verbosity=2)
