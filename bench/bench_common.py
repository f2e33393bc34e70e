"""What the bench harnesses share: the end-to-end helpers on the import path, and a process's
memory figures from /proc."""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "e2e"))


def status_kb(pid, field):
    """A kB field of /proc/<pid>/status (VmRSS, VmHWM, ...)."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise KeyError(field)
