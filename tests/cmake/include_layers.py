#!/usr/bin/env python3
"""Checks that the build refuses includes that point up a layer or into another module.

   include_layers.py <build dir>

Each case compiles a one-line file that includes a header, with the compile command of a real
source file of the layer (from compile_commands.json), and expects the compiler to accept or
refuse it. Exits non-zero on the first case that goes the other way."""
import json
import os
import shlex
import subprocess
import sys
import tempfile

# (a source file whose command is borrowed, the included header, whether the build admits it)
CASES = [
    ("host/common/net/url.cpp", "settings/settings.h", False),          # common is the bottom
    ("host/settings/settings.cpp", "common/result.h", True),
    ("host/settings/settings.cpp", "platform/platform.h", False),
    ("host/web/app_scheme.cpp", "platform/platform.h", True),
    ("host/web/app_scheme.cpp", "bridge/router.h", False),          # web and bridge are apart
    ("host/web/app_scheme.cpp", "platform/gtk/gtk_platform.h", False),  # no backend above it
    ("host/bridge/access.cpp", "web/window_url.h", False),
    ("host/bridge/access.cpp", "modules/fs/fs_module.h", False),    # the bridge never sees a module
    ("host/modules/fs/fs_module.cpp", "bridge/router.h", True),
    ("host/modules/fs/fs_module.cpp", "web/window_url.h", True),
    ("host/modules/fs/fs_module.cpp", "modules/path/path_module.h", False),  # nor a module another
    ("host/modules/fs/fs_module.cpp", "src/main/app.h", False),
    ("host/platform/gtk/gtk_platform.cpp", "bridge/router.h", False),
    ("host/platform/gtk/gtk_platform.cpp", "settings/window_config.h", False),  # plain records only
    ("host/platform/gtk/gtk_platform.cpp", "platform/gtk/gtk_platform.h", True),
]


def main():
    build = sys.argv[1]
    with open(os.path.join(build, "compile_commands.json")) as f:
        commands = json.load(f)
    root = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
    by_file = {}
    for entry in commands:
        by_file[os.path.relpath(entry["file"], root)] = entry
        # A unity build compiles batches: each batch file includes its sources by path.
        if "/Unity/" in entry["file"]:
            with open(entry["file"]) as f:
                for line in f:
                    if line.startswith("#include \""):
                        by_file[os.path.relpath(line.split('"')[1], root)] = entry
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        probe = os.path.join(scratch, "probe.cpp")
        for source, header, admitted in CASES:
            entry = by_file.get(source)
            if entry is None:
                failures.append("%s: not in compile_commands.json" % source)
                continue
            args = shlex.split(entry["command"])
            args[args.index("-c") + 1] = probe
            args[args.index("-o") + 1] = os.path.join(scratch, "probe.o")
            with open(probe, "w") as f:
                f.write('#include "%s"\n' % header)
            result = subprocess.run(args, cwd=entry["directory"], capture_output=True, text=True)
            if (result.returncode == 0) != admitted:
                failures.append("%s including %s: expected %s, the compiler %s\n%s" % (
                    source, header, "admitted" if admitted else "refused",
                    "admitted it" if result.returncode == 0 else "refused it", result.stderr[-2000:]))
    for failure in failures:
        print(failure)
    print("%d of %d include cases as expected" % (len(CASES) - len(failures), len(CASES)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
