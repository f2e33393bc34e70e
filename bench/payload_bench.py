"""The host's memory for large binary answers and bodies, and what a large write costs the
user-interface thread.

Run it through run_payload_bench.sh (display, session bus, build). Needs WENK_BINARY.

Set-up: the launcher's main window goes to the driven page of server 1 (tests/e2e/wenk.py); a
file of 32 MiB of random bytes and a folder for writes are granted by dragging them onto the
window; a second window ("quelm", on server 1's page) answers the probes of the write part. A
real nginx on loopback is the launcher's HTTP proxy (`http_proxy`) and answers the API host
(under server 1's parent domain, so inside the HTTP scope) with the same 32 MiB, as a deployed
server would; every other host goes on to the driven pages' loopback server.

Answers: K calls at once (K = 1 and 8), each either `fs.readBinaryFile` of the granted file or
an `httpRequest` with `responseType` 3 (Binary) of the 32 MiB. The page awaits all of them and
keeps only their lengths. Host memory: the peak resident set (VmHWM, reset through
/proc/PID/clear_refs before each step) above the resident set just before, in MB (10^6 bytes),
and per MiB of payload in flight.

Write: one `fs.writeBinaryFile` of 16 MiB of bytes into the granted folder: time until its answer,
the host's peak above its resident set, and meanwhile, from the second window, `greet` calls one
after the other: how many were answered while the write was under way and the slowest of them
(each timed in the page). A user-interface thread busy with the write shows as a slow greet.
"""
import argparse
import json
import os
import statistics
import tempfile
import threading
import time

from bench_common import proxy_front, status_kb  # puts the end-to-end helpers on the import path
import wenk  # noqa: E402
from loopback_nginx import LoopbackNginx  # noqa: E402

SIZE = 32 << 20
WRITE = 16 << 20

PRELUDE = r"""
const Q = window.__QUELM__;
const raw = (module, message) => Q.invoke('quelm', { __quelmModule: module, message });
"""

READS = PRELUDE + r"""
const t0 = performance.now();
const lengths = await Promise.all(Array.from({ length: %(k)d }, () => %(call)s.then((data) => data.length)));
return { ms: performance.now() - t0, lengths };
"""

READ_FILE = "Q.fs.readBinaryFile(%s)"
HTTP_BINARY = ("Q.http.getClient().then((c) => raw('Http', { cmd: 'httpRequest', client: c.id, "
               "options: { method: 'GET', url: %s, responseType: 3 } })).then((r) => r.data)")

WRITE_CODE = PRELUDE + r"""
const bytes = new Uint8Array(%(size)d);
for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 7 + (i >> 8)) & 255;
const t0 = performance.now();
await Q.fs.writeBinaryFile(%(path)s, bytes);
return { ms: performance.now() - t0 };
"""

GREET = PRELUDE + r"""
const t0 = performance.now();
await Q.invoke('greet', { name: 'probe' });
return performance.now() - t0;
"""


def make_file(path, size):
    with open(path, "wb") as f:
        f.write(os.urandom(size))


def grant_by_drop(servers, wid, paths):
    prelude = "const W = window.__QUELM__.window, w = W.appWindow;"
    wenk.drop_files(paths, wid, lambda code: servers.eval(prelude + code))


def reset_peak(pid):
    with open("/proc/%d/clear_refs" % pid, "w") as f:
        f.write("5")  # resets the peak resident set to the current one
    time.sleep(0.5)
    return status_kb(pid, "VmRSS")


def measure(servers, pid, code, payload_mib):
    before = reset_peak(pid)
    result = servers.eval(code, timeout=1800)
    growth = (status_kb(pid, "VmHWM") - before) * 1024 / 1e6
    time.sleep(1.0)
    return {**result, "rss_before_mb": before * 1024 / 1e6, "peak_growth_mb": growth,
            "per_payload_mib": growth / payload_mib}


def measure_write(servers, pid, path):
    before = reset_peak(pid)
    outcome = {}

    def write():
        try:
            outcome["write"] = servers.eval(WRITE_CODE % {"size": WRITE, "path": json.dumps(path)}, timeout=1800)
        except Exception as e:  # reported, not raised: the greets below must stop too
            outcome["error"] = str(e)

    writer = threading.Thread(target=write)
    t0 = time.monotonic()
    writer.start()
    greets = []
    while writer.is_alive():
        greets.append(servers.eval(GREET, label="quelm", timeout=600))
    writer.join()
    # The first greets may run before the page has posted the write; the page's own fill of
    # 16 MiB takes a moment, so they are all kept: the slowest is what the write cost them.
    return {**outcome.get("write", {}), "error": outcome.get("error"), "wall_s": time.monotonic() - t0,
            "rss_before_mb": before * 1024 / 1e6,
            "peak_growth_mb": (status_kb(pid, "VmHWM") - before) * 1024 / 1e6,
            "greets": len(greets), "greet_max_ms": max(greets) if greets else None,
            "greet_median_ms": statistics.median(greets) if greets else None}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--concurrent", type=int, nargs="+", default=[1, 8])
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--no-write", action="store_true")
    parser.add_argument("--only", choices=["readFile", "http Binary"], help="one kind of answer")
    args = parser.parse_args()

    folder = tempfile.mkdtemp(prefix="wenk-payload-bench-")
    big = os.path.join(folder, "big.bin")
    make_file(big, SIZE)
    out = os.path.join(folder, "out")
    os.mkdir(out)
    os.chmod(folder, 0o755)  # nginx's workers run as another user
    os.chmod(big, 0o644)

    servers = wenk.FakeServers()
    host = wenk.serve_driven_server1(servers)
    api = "api." + host.split(".", 1)[1]
    api_server = """
  server {
    listen 127.0.0.1:{port};
    server_name %s;
    root {root};
    location = /bin/ { try_files /big.bin =404; }
  }""" % api
    front = proxy_front(servers.port)
    report = {"size": SIZE, "reads": []}
    with open(big, "rb") as f:
        served = {"big.bin": f.read()}
    with LoopbackNginx(front, served, servers=api_server) as nginx:
        env = {"http_proxy": "http://127.0.0.1:%d" % nginx.port, "no_proxy": "127.0.0.1,localhost,::1"}
        app = wenk.Launcher(servers=servers, env=env)  # nginx's proxy setting wins over the servers'
        app.start()
        try:
            wid = app.wait_window("WenkPlus")
            servers.eval("return 1", timeout=60)
            grant_by_drop(servers, wid, [big, out])
            wenk.open_second_window(app, host)
            pid = app.process.pid
            calls = {"readFile": READ_FILE % json.dumps(big),
                     "http Binary": HTTP_BINARY % json.dumps("http://%s/bin/" % api)}
            if args.only:
                calls = {args.only: calls[args.only]}
            for _ in range(args.rounds):
                for name, call in calls.items():
                    for k in args.concurrent:
                        run = measure(servers, pid, READS % {"k": k, "call": call}, k * SIZE / (1 << 20))
                        if run["lengths"] != [SIZE] * k:
                            print("%s x%d: lengths %r" % (name, k, run["lengths"]))
                        report["reads"].append({"what": name, "k": k, **run})
            if not args.no_write:
                report["write"] = [measure_write(servers, pid, os.path.join(out, "w%d.bin" % i))
                                   for i in range(args.rounds)]
        finally:
            app.stop()
            servers.close()
    for name in os.listdir(out):
        os.unlink(os.path.join(out, name))
    os.rmdir(out)
    os.unlink(big)
    os.rmdir(folder)

    print("Host peak above its resident set (MB), worst of %d rounds; per MiB of payload in flight" % args.rounds)
    print("%-12s %3s %12s %10s %10s" % ("answer", "K", "peak +MB", "per MiB", "ms"))
    groups = {}
    for run in report["reads"]:
        groups.setdefault((run["what"], run["k"]), []).append(run)
    for (what, k), runs in groups.items():
        worst = max(runs, key=lambda r: r["peak_growth_mb"])
        print("%-12s %3d %12.0f %10.2f %10.0f" % (what, k, worst["peak_growth_mb"], worst["per_payload_mib"],
                                                   statistics.median(r["ms"] for r in runs)))
    for w in report.get("write", []):
        print("writeFile 16 MiB: %s ms, host peak +%.0f MB; %d greets from the second window meanwhile, "
              "slowest %.0f ms, median %.1f ms%s"
              % ("%.0f" % w["ms"] if "ms" in w else "-", w["peak_growth_mb"], w["greets"], w["greet_max_ms"] or 0,
                 w["greet_median_ms"] or 0, "; error: " + w["error"] if w["error"] else ""))
    print(json.dumps(report))


if __name__ == "__main__":
    main()
