"""A build with WENK_CONSOLE_TO_TERMINAL=ON writes the pages' console messages and script errors
to the terminal; a build without it (the default, and what ships) keeps them off."""
import unittest

import wenk


def console_on():
    return wenk.build_setting("WENK_CONSOLE_TO_TERMINAL").upper() in ("ON", "1", "TRUE", "YES")


class PageConsole(unittest.TestCase):
    def test_console_output_and_script_errors_reach_the_terminal_only_when_built_so(self):
        servers, _, app, _ = wenk.driven_launcher(self.addCleanup)
        servers.eval("""
            console.log('console-mark-log');
            console.error('console-mark-error');
            setTimeout(() => { throw new Error('console-mark-thrown'); }, 0);
            return 1;""")
        marks = ("console-mark-log", "console-mark-error", "console-mark-thrown")
        if console_on():
            wenk.wait_until(lambda: all(m in app.stdout() + app.stderr() for m in marks), what="the page's console")
        else:
            # A page that reaches the host again has had its console calls run long before.
            self.assertEqual(servers.eval("return 2"), 2)
            self.assertEqual([m for m in marks if m in app.stdout() + app.stderr()], [], app.describe())


if __name__ == "__main__":
    unittest.main()
