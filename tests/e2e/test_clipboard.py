"""The clipboard as other programs see it: text both ways, an image-only clipboard, and text that
outlives the window, and the program, that wrote it."""
import json
import unittest

import desktop_peers
import wenk

PRELUDE = ("const C = window.__QUELM__.clipboard;"
           "const clip = (message) => window.__QUELM__.invoke('quelm', {__quelmModule: 'Clipboard', message});"
           "const failure = (p) => p.then((v) => 'answered ' + JSON.stringify(v), (e) => String(e));\n")
PNG = b"\x89PNG\r\n\x1a\n" + bytes(64)


class Clipboard(unittest.TestCase):
    def setUp(self):
        self.servers, self.host, self.app, self.wid = wenk.driven_launcher(self.addCleanup)

    def js(self, code, label="main", timeout=wenk.DEFAULT_TIMEOUT):
        return self.servers.eval(PRELUDE + code, label=label, timeout=timeout)

    def test_text_goes_both_ways_with_other_programs(self):
        self.assertIsNone(self.js("return await C.readText();"), "nobody owns the clipboard yet")
        for text in ("héllo ✓ 世界\r\nsecond line\n", "", "x" * 300000):  # the long one goes in parts
            self.assertIsNone(self.js("return await C.writeText(%s);" % json.dumps(text)))
            self.assertEqual(desktop_peers.read_clipboard(), text)
            self.assertEqual(self.js("return await C.readText();"), text)

        for text in ("from another program ✓\n", "y" * 300000):
            with desktop_peers.clipboard_owner(text.encode("utf-8")):
                self.assertEqual(self.js("return await C.readText();"), text)
        self.assertIsNone(self.js("return await C.readText();"), "the owner is gone")

    def test_text_comes_back_as_it_was_written(self):
        # A NUL is a character like any other, in this program's own text and in another's.
        self.assertIsNone(self.js("return await C.writeText('a\\u0000b');"))
        self.assertEqual(self.js("return await C.readText();"), "a\u0000b")
        cases = (("x\u0000y ✓", "UTF8_STRING"),
                 # A program that offers only this form keeps its line ends too.
                 ("one\r\ntwo ✓\r\n", "text/plain;charset=utf-8"))
        for text, target in cases:
            with desktop_peers.clipboard_owner(text.encode("utf-8"), target):
                self.assertEqual(self.js("return await C.readText();"), text, target)

    def test_an_image_only_clipboard_has_no_text(self):
        with desktop_peers.clipboard_owner(PNG, "image/png"):
            self.assertIsNone(self.js("return await C.readText();"))
            self.assertEqual(desktop_peers.clipboard_targets()[-1], "image/png", "the image is still there")

    def test_an_owner_that_never_answers_holds_nothing_up(self):
        count = 20000
        with desktop_peers.hung_clipboard_owner():
            answers = self.js("""
                const reads = Array.from({length: %d}, () => C.readText());
                await C.writeText('mine');  // answers while reads still wait for the other owner
                const after = await C.readText();
                const answers = await Promise.all(reads);
                return [after, answers.filter((a) => a === 'mine').length];""" % count, timeout=150)
        # The reads sent to the silent owner end with the selection time-out; by then the text
        # is this program's own, and so is every later read's.
        self.assertEqual(answers, ["mine", count])
        self.assertTrue(self.app.running())

    def test_bad_messages_answer_the_decoder_text(self):
        answers = self.js("""
            return [await failure(clip({cmd: 'writeText'})),
                    await failure(clip({cmd: 'writeText', data: 5})),
                    await failure(clip({cmd: 'readText', data: 'x'})),
                    await failure(clip({cmd: 'paste', data: null})),
                    await failure(clip({cmd: 'readText', data: null}))];""")
        self.assertEqual(answers, [
            "missing field `data`",
            "invalid type: integer `5`, expected a string",
            'invalid type: string "x", expected unit',
            "unknown variant `paste`, expected one of `writeText`, `readText`",
            "answered null",
        ])

    def test_text_outlives_the_window_that_wrote_it(self):
        # "quelm" is the other window label that remote pages may use the bridge from.
        wenk.open_second_window(self.app, self.host)
        text = "written by a window that is gone"
        self.assertIsNone(self.js("return await C.writeText(%s);" % json.dumps(text), label="quelm"))
        self.js("await window.__QUELM__.window.WebviewWindow.getByLabel('quelm').close();")
        wenk.wait_until(lambda: not wenk.find_windows(name="Second"), timeout=10, what="the second window to close")

        self.assertEqual(desktop_peers.read_clipboard(), text)
        self.assertEqual(self.js("return await C.readText();"), text)

    def test_a_clipboard_manager_keeps_the_text_after_the_program_ends(self):
        text = "kept after exit ✓"
        with desktop_peers.clipboard_manager():
            self.assertIsNone(self.js("return await C.writeText(%s);" % json.dumps(text)))
            wenk.send_delete_window(self.wid)  # closing the last window ends the program
            self.assertEqual(self.app.wait_exit(), 0, self.app.describe())
            self.assertEqual(desktop_peers.read_clipboard(), text)


if __name__ == "__main__":
    unittest.main(verbosity=2)
