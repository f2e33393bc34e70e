"""Reading a large granted file through the local file scheme, next to `cat`, and the host's
memory while it happens.

Run it through run_range_bench.sh (display, session bus, build). Needs WENK_BINARY.

Set-up: a file of --size-mib MiB of random bytes in a temporary folder, read once by `cat` so
that every reader finds it in the page cache. The launcher's main window goes to the driven page
of server 1 (tests/e2e/wenk.py); the file is granted by dragging it onto the window, and a second
window is opened on server 1's page, so that its origin may read the answers.

Ranges: the page reads the whole file as successive Range requests of 1024000 bytes (the most one
answer carries), K requests in flight at a time, each answer's bytes taken in full
(`arrayBuffer`). Once through the scheme (asset://localhost/...), once through the loopback
route that convertFileSrc hands out, and, as the engine's own floor, once from nginx serving the
same file on loopback (same requests, same page). Throughput = file size / time from the first
request to the last answer.

Whole file: one request without a Range header (a 200 answer, streamed by the host), the body
read through its stream reader and dropped chunk by chunk, so the page holds none of it.

cat: `cat FILE > /dev/null`, timed around the process, median of the rounds.

Memory: the launcher's peak resident set (VmHWM, reset through /proc/PID/clear_refs before each
reading) above its resident set just before.
"""
import argparse
import json
import os
import statistics
import subprocess
import tempfile
import time
import urllib.parse

from bench_common import status_kb  # puts the end-to-end helpers on the import path
import wenk  # noqa: E402
from loopback_nginx import LoopbackNginx  # noqa: E402

PIECE = 1024000


def make_file(path, mib):
    chunk = os.urandom(1 << 20)
    with open(path, "wb") as f:
        for _ in range(mib):
            f.write(chunk)


def cat_ms(path, rounds):
    times = []
    for _ in range(rounds):
        t0 = time.monotonic()
        subprocess.run(["cat", path], stdout=subprocess.DEVNULL, check=True)
        times.append((time.monotonic() - t0) * 1000)
    return times


def grant_by_drop(servers, wid, path):
    prelude = "const W = window.__QUELM__.window, w = W.appWindow;"
    wenk.drop_files([path], wid, lambda code: servers.eval(prelude + code))


RANGES = """
const url = %(url)s, size = %(size)d, piece = %(piece)d, inflight = %(inflight)d;
let next = 0, total = 0, requests = 0;
async function worker() {
  while (next < size) {
    const start = next;
    next += piece;
    const last = Math.min(start + piece, size) - 1;
    const r = await fetch(url, { headers: { Range: 'bytes=' + start + '-' + last }, cache: 'no-store' });
    if (r.status !== 206) throw new Error('status ' + r.status + ' at ' + start);
    const got = (await r.arrayBuffer()).byteLength;
    if (got !== last - start + 1) throw new Error('short answer at ' + start);
    total += got;
    requests++;
  }
}
const t0 = performance.now();
await Promise.all(Array.from({ length: inflight }, worker));
return { ms: performance.now() - t0, total, requests };
"""

WHOLE = """
const t0 = performance.now();
const r = await fetch(%(url)s, { cache: 'no-store' });
if (r.status !== 200) throw new Error('status ' + r.status);
const reader = r.body.getReader();
let total = 0;
for (;;) {
  const { done, value } = await reader.read();
  if (done) break;
  total += value.byteLength;
}
return { ms: performance.now() - t0, total, requests: 1 };
"""


def measure(servers, pid, code):
    with open("/proc/%d/clear_refs" % pid, "w") as f:
        f.write("5")  # resets the peak resident set to the current one
    time.sleep(0.5)
    before = status_kb(pid, "VmRSS")
    result = servers.eval(code, label="reader", timeout=1800)
    peak = status_kb(pid, "VmHWM")
    return {**result, "rss_before_mb": before / 1024, "rss_peak_growth_mb": (peak - before) / 1024}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--size-mib", type=int, default=1024)
    parser.add_argument("--inflight", type=int, nargs="+", default=[1, 4])
    parser.add_argument("--rounds", type=int, default=2)
    args = parser.parse_args()

    folder = tempfile.mkdtemp(prefix="wenk-range-bench-")
    path = os.path.join(folder, "big.bin")
    make_file(path, args.size_mib)
    size = os.path.getsize(path)
    os.chmod(folder, 0o755)  # nginx's workers run as another user
    os.chmod(path, 0o644)
    nginx = LoopbackNginx("""
    location = /big.bin {
      alias %s;
      add_header Access-Control-Allow-Origin * always;
      add_header Cache-Control no-store always;
    }""" % path)
    nginx.start()
    servers = wenk.FakeServers()
    host = wenk.serve_driven_server1(servers)
    app = wenk.Launcher(servers=servers)
    report = {"size": size, "runs": []}
    try:
        app.start()
        wid = app.wait_window("WenkPlus")
        servers.eval("return 1", timeout=60)
        grant_by_drop(servers, wid, path)
        servers.eval("new window.__QUELM__.window.WebviewWindow('reader', { url: 'http://%s/' });" % host)
        servers.eval("return 1", label="reader", timeout=60)
        urls = {
            "scheme": "asset://localhost/" + urllib.parse.quote(path, safe=""),
            "route": servers.eval("return window.__QUELM__.quelm.convertFileSrc(%s);" % json.dumps(path),
                                  label="reader"),
            "nginx": "http://127.0.0.1:%d/big.bin" % nginx.port,
        }
        report["cat_ms"] = cat_ms(path, args.rounds + 1)[1:]  # the first one warms the cache
        for _ in range(args.rounds):
            for name, url in urls.items():
                for k in args.inflight:
                    code = RANGES % {"url": json.dumps(url), "size": size, "piece": PIECE, "inflight": k}
                    report["runs"].append({"how": name, "reading": "ranges x%d" % k,
                                           **measure(servers, app.process.pid, code)})
                report["runs"].append({"how": name, "reading": "whole",
                                       **measure(servers, app.process.pid, WHOLE % {"url": json.dumps(url)})})
            report["cat_ms"] += cat_ms(path, 1)
    finally:
        app.stop()
        servers.close()
        nginx.stop()
        os.unlink(path)
        os.rmdir(folder)

    cat = statistics.median(report["cat_ms"])
    mib = size / (1 << 20)
    print("%.0f MiB file, from the page cache; cat %.0f ms (%.0f MiB/s), median of %d"
          % (mib, cat, mib / cat * 1000, len(report["cat_ms"])))
    print("%-7s %-10s %9s %9s %8s %10s %12s" % ("via", "reading", "ms", "MiB/s", "of cat", "requests",
                                                "host RSS +MB"))
    groups = {}
    for run in report["runs"]:
        if run["total"] != size:
            print("  %s %s: read %d of %d bytes" % (run["how"], run["reading"], run["total"], size))
        groups.setdefault((run["how"], run["reading"]), []).append(run)
    for (how, reading), runs in groups.items():
        ms = statistics.median(r["ms"] for r in runs)
        growth = max(r["rss_peak_growth_mb"] for r in runs)
        print("%-7s %-10s %9.0f %9.0f %7.0f%% %10d %12.1f"
              % (how, reading, ms, mib / ms * 1000, cat / ms * 100, runs[0]["requests"], growth))
    print(json.dumps(report))


if __name__ == "__main__":
    main()
