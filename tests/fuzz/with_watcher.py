"""Runs an end-to-end test file with a status-notifier watcher on its session bus:

    python3 with_watcher.py TEST_FILE [UNITTEST_NAME...]

Without a watcher the tray library falls back to an XEmbed icon, and that fallback reads past the
end of GTK's icon search-path array, which ends a sanitizer build (sanitized_e2e.sh). A test that
brings its own watcher takes the name over for as long as it keeps it. Names after the file select
test classes or methods, as on unittest's command line.
"""
import runpy
import sys

import wenk

_Watcher = wenk.StatusNotifierWatcher


class _Background:
    watcher = None

    @classmethod
    def start(cls):
        if cls.watcher is None:
            cls.watcher = _Watcher()

    @classmethod
    def stop(cls):
        if cls.watcher is not None:
            cls.watcher.close()
            cls.watcher = None


class _HandOver(_Watcher):
    """The test's own watcher: the background one steps aside while it lives."""

    def __init__(self, *args, **options):
        _Background.stop()
        super().__init__(*args, **options)

    def close(self):
        super().close()
        _Background.start()


def main():
    test_file = sys.argv[1]
    sys.argv = [test_file] + sys.argv[2:]
    wenk.StatusNotifierWatcher = _HandOver
    _Background.start()
    try:
        runpy.run_path(test_file, run_name="__main__")
    finally:
        _Background.stop()


if __name__ == "__main__":
    main()
