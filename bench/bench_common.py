"""What the bench harnesses share: the end-to-end helpers on the import path, and a process's
memory figures from /proc."""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "e2e"))

from wenk import status_kb  # noqa: E402,F401  (the harnesses take it from here)


def proxy_front(port):
    """nginx locations that pass every request on to the test servers at `port` (the launcher's
    proxy is nginx, whose own server block answers the API host)."""
    return """
    location / {
      proxy_pass http://127.0.0.1:%d;
      proxy_set_header Host $host;
      proxy_buffering off;
      proxy_read_timeout 600s;
    }""" % port
