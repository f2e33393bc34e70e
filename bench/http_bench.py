"""The Http module under load, next to curl, and the host's memory for the largest answers.

Run it through run_http_bench.sh (display, session bus, build). Needs WENK_BINARY.

Set-up: a real nginx on loopback is the launcher's HTTP proxy (`http_proxy`). Requests for the
API host name (under server 1's parent domain, so inside the HTTP scope) are answered by nginx
itself; every other host is passed on to the end-to-end helpers' loopback server, which serves
the driven page at server 1 (tests/e2e/wenk.py). So the module's requests go from libcurl
straight to nginx, as a deployed launcher's go to a real server, with nothing of ours between.

In flight: the page starts N `http.Client.get` calls (Text answers, N distinct URLs, 2-byte
bodies) at once and awaits them all; time from the first call to the last answer, every answer
checked. For scale, the same number of `dropClient` calls in flight (module calls that never
touch the network) shows what the bridge itself costs. The same N URLs through the same proxy with `curl --parallel` (one process, config
file), timed around the process. Ratio = launcher / curl.

Memory: the launcher's peak resident set (VmHWM, reset through /proc/PID/clear_refs) while one
answer of the largest allowed body (the 32 MiB cap) is made, per response type, above its
resident set just before.
"""
import argparse
import json
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

from bench_common import proxy_front, status_kb  # puts the end-to-end helpers on the import path
import wenk  # noqa: E402
from loopback_nginx import LoopbackNginx  # noqa: E402

CAP = 32 << 20

PRELUDE = r"""
const http = window.__QUELM__.http;
const raw = (message) => window.__QUELM__.invoke('quelm', { __quelmModule: 'Http', message });
"""


def in_flight(servers, base, n, rounds):
    code = PRELUDE + """
        const client = await http.getClient();
        const urls = Array.from({ length: %d }, (_, i) => %s + '/n/' + i + '/');
        await Promise.all(urls.slice(0, 50).map((u) => client.get(u, { responseType: 2 })));  // warm connections
        const out = [];
        for (let r = 0; r < %d; r++) {
          const t0 = performance.now();
          const answers = await Promise.allSettled(urls.map((u) => client.get(u, { responseType: 2 })));
          const ms = performance.now() - t0;
          const good = answers.filter((a) => a.status === 'fulfilled' && a.value.status === 200 && a.value.data === 'ok').length;
          // The bridge alone: the same number of module calls that never reach the network.
          const b0 = performance.now();
          await Promise.all(urls.map(() => raw({ cmd: 'dropClient', client: 0 })));
          out.push({ ms, good, bridge_ms: performance.now() - b0 });
        }
        return out;""" % (n, json.dumps(base), rounds)
    return servers.eval(code, timeout=600)


def curl_parallel(proxy, base, n, rounds, parallel_max):
    with tempfile.NamedTemporaryFile("w", suffix=".curlrc", delete=False) as f:
        for i in range(n):
            f.write('url = "%s/n/%d/"\noutput = "/dev/null"\n' % (base, i))
        config = f.name
    try:
        times = []
        for _ in range(rounds):
            t0 = time.monotonic()
            done = subprocess.run(["curl", "-s", "--parallel", "--parallel-immediate", "--parallel-max", str(parallel_max),
                                   "-x", proxy, "-K", config, "-w", "%{http_code}\\n"], capture_output=True, text=True)
            times.append((time.monotonic() - t0) * 1000)
            good = done.stdout.split().count("200")
            if good != n:
                print("curl: only %d of %d answered 200" % (good, n), file=sys.stderr)
        return times
    finally:
        os.unlink(config)


def peak_for(servers, pid, base, path, response_type):
    with open("/proc/%d/clear_refs" % pid, "w") as f:
        f.write("5")  # resets the peak resident set to the current one
    time.sleep(0.5)
    before = status_kb(pid, "VmRSS")
    code = PRELUDE + """
        const client = await http.getClient();
        const t0 = performance.now();
        const r = await raw({ cmd: 'httpRequest', client: client.id, options: { method: 'GET', url: %s, responseType: %d } });
        const ms = performance.now() - t0;
        const size = typeof r.data === 'string' ? r.data.length : Array.isArray(r.data) ? r.data.length : -1;
        return { ms, size };""" % (json.dumps(base + path), response_type)
    result = servers.eval(code, timeout=300)
    time.sleep(1.0)
    return {"before_mb": before / 1024, "peak_growth_mb": (status_kb(pid, "VmHWM") - before) / 1024,
            "after_mb": status_kb(pid, "VmRSS") / 1024, **result}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--n", type=int, default=1000)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--parallel-max", type=int, nargs="+", default=[32, 64])
    parser.add_argument("--no-memory", action="store_true")
    args = parser.parse_args()

    servers = wenk.FakeServers()
    host = wenk.serve_driven_server1(servers)
    api = "api." + host.split(".", 1)[1]
    base = "http://" + api
    rng = random.Random(1)
    files = {
        "big.bin": rng.randbytes(CAP),
        "big.txt": (b"0123456789abcdef" * (CAP // 16)),
        "big.json": b"[" + b",".join([b"1"] * ((CAP - 1) // 2)) + b"]",
    }
    api_server = """
  server {
    listen 127.0.0.1:{port};
    server_name %s;
    root {root};
    keepalive_requests 100000;
    location /n/ { return 200 'ok'; }
    location = /bin/ { try_files /big.bin =404; }
    location = /txt/ { try_files /big.txt =404; }
    location = /json/ { default_type application/json; try_files /big.json =404; }
  }""" % api
    front = proxy_front(servers.port)
    with LoopbackNginx(front, files, servers=api_server) as nginx:
        proxy = "http://127.0.0.1:%d" % nginx.port
        env = {"http_proxy": proxy, "no_proxy": "127.0.0.1,localhost,::1"}
        app = wenk.Launcher(env=env)
        app.start()
        try:
            app.wait_window("WenkPlus")
            servers.eval("return 1", timeout=60)
            report = {"n": args.n}
            rounds = in_flight(servers, base, args.n, args.rounds)
            report["launcher_ms"] = [r["ms"] for r in rounds]
            report["launcher_good"] = [r["good"] for r in rounds]
            report["bridge_ms"] = [r["bridge_ms"] for r in rounds]
            report["curl_ms"] = {m: curl_parallel(proxy, base, args.n, args.rounds, m) for m in args.parallel_max}
            if not args.no_memory:
                report["memory"] = {name: peak_for(servers, app.process.pid, base, path, t)
                                    for name, path, t in (("Binary", "/bin/", 3), ("Text", "/txt/", 2), ("JSON", "/json/", 1))}
        finally:
            app.stop()
            servers.close()

    launcher = statistics.median(report["launcher_ms"])
    print("%d requests in flight, median of %d rounds:" % (args.n, args.rounds))
    print("  launcher (page -> bridge -> Http module -> nginx): %.0f ms  (rounds %s; answered %s)"
          % (launcher, ", ".join("%.0f" % t for t in report["launcher_ms"]), report["launcher_good"]))
    print("  of which the bridge alone (%d dropClient calls in flight): %.0f ms"
          % (args.n, statistics.median(report["bridge_ms"])))
    for m, times in report["curl_ms"].items():
        c = statistics.median(times)
        print("  curl --parallel-max %d: %.0f ms  (rounds %s)  ratio launcher/curl %.2f"
              % (m, c, ", ".join("%.0f" % t for t in times), launcher / c))
    for name, m in report.get("memory", {}).items():
        print("  %-6s answer of 32 MiB: host RSS %.0f MB before, peak +%.0f MB, %.0f MB after; page got %d items in %.0f ms"
              % (name, m["before_mb"], m["peak_growth_mb"], m["after_mb"], m["size"], m["ms"]))
    print(json.dumps(report))


if __name__ == "__main__":
    main()
