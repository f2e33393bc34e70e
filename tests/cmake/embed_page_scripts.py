#!/usr/bin/env python3
"""Checks the build step that embeds the page scripts against their manifest.

   embed_page_scripts.py <wenk_embed>

A good manifest gives the groups in its own order; every mismatch between the manifest and
the script files stops the step with the manifest's line and the name at fault."""
import os
import subprocess
import sys
import tempfile

FILES = ["z.js", "a.js", "b.js", "api/c.js", "host/d.js"]
GOOD = """# a comment
[own]
z.js
a.js
[freeze_prototype]
[before_api]
  b.js
[api]
api/c.js
[after_api]

[separate]
host/d.js
"""

# (case, manifest, an extra script file or None, text expected in the error)
REFUSED = [
    ("unlisted file", GOOD, "api/e.js", "api/e.js is in no group"),
    ("name without a file", GOOD.replace("a.js\n", "a.js\ngone.js\n", 1), None,
     "manifest.txt:5: gone.js names no script file"),
    ("listed twice", GOOD.replace("  b.js\n", "  b.js\nz.js\n"), None,
     "manifest.txt:8: z.js is listed twice (first on line 3)"),
    ("unknown group", GOOD.replace("[api]", "[apis]"), None, "manifest.txt:8: unknown group [apis]"),
    ("missing group", GOOD.replace("[separate]\n", ""), None, "manifest.txt: no group [separate]"),
    ("name before the first group", "a.js\n" + GOOD.replace("a.js\n", "", 1), None,
     "manifest.txt:1: a.js stands before the first [group]"),
]


def run(embed, manifest, extra):
    with tempfile.TemporaryDirectory() as scratch:
        folder = os.path.join(scratch, "js")
        for name in FILES + ([extra] if extra else []):
            path = os.path.join(folder, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write("// " + name + "\n")
        with open(os.path.join(folder, "manifest.txt"), "w") as f:
            f.write(manifest)
        out = os.path.join(scratch, "out.cpp")
        done = subprocess.run([embed, "text", folder, os.path.join(folder, "manifest.txt"), out],
                              capture_output=True, text=True)
        generated = open(out).read() if done.returncode == 0 else ""
        return done.returncode, done.stderr, generated


def main():
    embed = sys.argv[1]
    failures = []
    code, err, generated = run(embed, GOOD, None)
    if code != 0:
        failures.append("good manifest refused: " + err)
    for wanted in ['kGroupOwn{{\n    "z.js",\n    "a.js",\n}};', 'kGroupFreezePrototype{{\n}};',
                   'kGroupBeforeApi{{\n    "b.js",\n}};', 'kGroupSeparate{{\n    "host/d.js",\n}};']:
        if wanted not in generated:
            failures.append("good manifest: no " + wanted)
    for case, manifest, extra, expected in REFUSED:
        code, err, _ = run(embed, manifest, extra)
        if code == 0:
            failures.append(case + ": accepted")
        elif expected not in err:
            failures.append(case + ": expected " + repr(expected) + " in " + err)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
