"""Bridge round trip and start-up of the launcher next to a bare WebKitGTK window, in one run.

Run it through run_bridge_bench.sh (display, session bus, build). Needs WENK_BINARY (the launcher)
and BARE_ECHO (bench/bare_echo_window). Uses the end-to-end helpers' loopback proxy server
(tests/e2e/wenk.py) to play server 1 for the launcher.

Round trip: the launcher's loader page probes server 1, the proxy answers "1" and serves the bench
page at server 1's root, admitted to the bridge in window "main"; the page calls `greet`. The bare
window loads an equivalent page straight from the same loopback server (no proxy) and posts to its
"echo" handler. Both pages time themselves with performance.now() and POST their figures.

Start-up: process start until the first page's script runs. Neither program is changed for it: the
launcher's loader page asks for server 1's probe 1000 ms after its script starts, and the bare
window's start-up page fetches the same path after the same 1000 ms, so both are read from the
arrival time of that request at the loopback server, less 1000 ms.
"""
import argparse
import contextlib
import json
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "e2e"))
import wenk  # noqa: E402  (the end-to-end helpers: loopback proxy server, build settings)

PAGE_SCRIPT = (HERE / "bridge_bench_page.js").read_text()
PROBE_DELAY_S = 1.0  # the loader page's wait before it probes server 1


# ---- programs -----------------------------------------------------------------------------------


class Program:
    """One run of a program in a fresh home folder, output captured, killed (by its own id) on exit."""

    def __init__(self, argv, env):
        self.argv = argv
        self.extra_env = env
        self.folder = tempfile.mkdtemp(prefix="wenk-bench-")
        self.output = []

    def environment(self):
        env = wenk.isolated_environment(self.folder)  # compositing off for both programs, never in the product
        env.update(self.extra_env)
        return env

    def __enter__(self):
        env = self.environment()
        self.started = time.monotonic()
        self.process = subprocess.Popen(self.argv, cwd=self.folder, env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        print("started %s, pid %d" % (os.path.basename(self.argv[0]), self.process.pid), file=sys.stderr, flush=True)
        self._reader = threading.Thread(target=self._drain, daemon=True)
        self._reader.start()
        return self

    def _drain(self):
        with self.process.stdout:
            for line in self.process.stdout:
                self.output.append(line.decode("utf-8", "replace"))

    def __exit__(self, *exc):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(timeout=10)
        self._reader.join(timeout=5)
        shutil.rmtree(self.folder, ignore_errors=True)

    def describe(self):
        status = self.process.poll()
        return "%s (status %s), output:\n%s" % (self.argv[0], status, "".join(self.output)[-4000:])


def launcher(servers):
    return Program([wenk.binary()], servers.proxy_env())


BARE_FLAGS = {"raw_hop": ["--idle-hop"], "raw_reply": ["--reply"]}


def bare_window(url, mode="raw"):
    return Program([os.environ["BARE_ECHO"]] + BARE_FLAGS.get(mode, []) + [url], {})


@contextlib.contextmanager
def loopback_servers():
    """The e2e proxy server, quiet about connections that a killed program leaves half-open."""
    with wenk.fake_servers() as servers:
        servers._httpd.handle_error = lambda *args: None
        yield servers


def local_host(servers):
    return "127.0.0.1:%d" % servers.port


# ---- round trip ---------------------------------------------------------------------------------


def bench_page(config):
    return wenk.page("<!doctype html><html><head><meta charset=utf-8><title>bench</title></head><body>"
                     "<script>window.__BENCH__ = %s;</script><script>%s</script></body></html>"
                     % (json.dumps(config), PAGE_SCRIPT))


def round_trip(mode, config, timeout):
    """The page's figures for one run of one program."""
    with loopback_servers() as servers:
        page = bench_page(dict(config, mode={"raw_hop": "raw"}.get(mode, mode)))
        if mode == "bridge":
            server1 = wenk.server_hosts()[0]
            servers.serve_probe(server1, "1")
            servers.route(server1, "/", page)
            program = launcher(servers)
        else:
            servers.route(local_host(servers), "/raw", page)
            program = bare_window("http://%s/raw" % local_host(servers), mode)
        with program:
            try:
                result = servers.wait_report(timeout=timeout)
            except TimeoutError:
                raise RuntimeError("no figures from the %s page; %s" % (mode, program.describe())) from None
    if "error" in result:
        raise RuntimeError("the %s page failed: %s" % (mode, result["error"]))
    return result


# ---- start-up -----------------------------------------------------------------------------------

BARE_START_PAGE = """<!doctype html><html><head><meta charset=utf-8><title>start</title></head><body>
<script>
window.__echo = function () {};
window.webkit.messageHandlers.echo.postMessage("{}");
setTimeout(function () { fetch("/static/chk.js"); }, 1000);
</script></body></html>"""


def start_up(mode, timeout):
    """Seconds from process start to the first page's script (and, for the bare window, to its
    first message as the program itself saw it)."""
    with loopback_servers() as servers:
        if mode == "bridge":
            server1 = wenk.server_hosts()[0]
            servers.serve_probe(server1, "1")
            servers.route(server1, "/", wenk.page("<!doctype html><title>one</title>"))
            program, host, path = launcher(servers), server1, "//static/chk.js"
        else:
            servers.route(local_host(servers), "/start", wenk.page(BARE_START_PAGE))
            servers.serve_probe(local_host(servers), "1")
            program = bare_window("http://%s/start" % local_host(servers))
            host, path = local_host(servers), "/static/chk.js"
        with program:
            try:
                probe = servers.wait_request(host=host, path=path, timeout=timeout)
            except TimeoutError:
                raise RuntimeError("no probe from the %s program; %s" % (mode, program.describe())) from None
            figures = {"script": probe.time - program.started - PROBE_DELAY_S}
            for line in program.output:
                if line.startswith("first-message "):
                    figures["first_message"] = int(line.split()[1]) / 1e6 - program.started
    return figures


# ---- report -------------------------------------------------------------------------------------


def median_of(runs, size, part, key):
    values = []
    for run in runs:
        entry = next(e for e in run["sizes"] if e["size"] == size)
        values.append(entry[part][key])
    return statistics.median(values)


EXTRA_COLUMNS = (("raw_reply", "reply µs", "reply: the bare echo answering through the reply of the message "
                                           "(the page's postMessage promise), no script per answer"),
                 ("raw_hop", "bare+hop µs", "bare+hop: the bare echo answering from a main-loop idle callback"),
                 ("raw_callbacks", "bare+cb µs", "bare+cb: the bare echo with the page keeping its callbacks as the "
                                                 "bridge's page side does"))


def print_round_trip(results, config, repeats):
    extra = [c for c in EXTRA_COLUMNS if results.get(c[0])]
    print("Round trip of `greet` through the page bridge vs a bare engine echo")
    print("  N = %d calls per size; in flight: %d rounds of %d at once; %d run(s) of each program, median of runs"
          % (config["n"], config["rounds"], config["n"], repeats))
    print("  timer step of performance.now(): bridge page %.3f ms, bare page %.3f ms; sequential calls timed in "
          "chunks of %d" % (results["bridge"][0]["timer_step_ms"], results["raw"][0]["timer_step_ms"],
                            config["chunk"]))
    print()
    header = "  %-8s %-22s %12s %12s %8s" % ("name", "per message", "bridge µs", "bare µs", "ratio")
    for _, title, _ in extra:
        header += " %14s" % title
    if results.get("raw_reply"):
        header += " %14s" % "bridge/reply"
    print(header)
    print("  " + "-" * (len(header) - 2))
    rows = []
    for size in config["sizes"]:
        for part, key, label in (("sequential", "median_us", "sequential median"),
                                 ("sequential", "mean_us", "sequential mean"),
                                 ("in_flight", "median_us", "in flight median"),
                                 ("in_flight", "mean_us", "in flight mean")):
            bridge = median_of(results["bridge"], size, part, key)
            raw = median_of(results["raw"], size, part, key)
            row = {"size": size, "what": label, "bridge_us": bridge, "bare_us": raw, "ratio": bridge / raw}
            line = "  %-8s %-22s %12.1f %12.1f %8.2f" % ("%d B" % size, label, bridge, raw, bridge / raw)
            for mode, _, _ in extra:
                row[mode + "_us"] = median_of(results[mode], size, part, key)
                line += " %14.1f" % row[mode + "_us"]
            if results.get("raw_reply"):
                row["ratio_to_reply"] = bridge / row["raw_reply_us"]
                line += " %14.2f" % row["ratio_to_reply"]
            rows.append(row)
            print(line)
    print("  (ratio: bridge / bare evaluate-echo, target <= 1.0; bridge/reply: bridge / reply-echo)")
    for mode, label in (("bridge", "bridge"), ("raw", "bare"), ("raw_reply", "reply"), ("raw_hop", "bare+hop"),
                        ("raw_callbacks", "bare+cb")):
        calls = len(results[mode]) * len(config["sizes"]) * config["rounds"] * config["n"]
        wrong = sum(e["in_flight"]["wrong"] for run in results[mode] for e in run["sizes"])
        lost = sum(e["in_flight"]["lost"] for run in results[mode] for e in run["sizes"])
        if calls:
            print("  %s, in flight: %d of %d calls ended wrong (rejected, or another call's answer), %d never answered"
                  % (label, wrong, calls, lost))
    for _, _, note in extra:
        print("  " + note)
    return rows


def print_breakdown(runs):
    print()
    print("Page-side script work of one bridge call, without the host (µs per call, median of runs)")
    print("  %-8s %12s %14s %16s %18s" % ("name", "callbacks", "message text", "answer script", "bare answer script"))
    for entry in runs[0]["breakdown"]:
        size = entry["size"]
        value = lambda key: statistics.median(next(b for b in r["breakdown"] if b["size"] == size)[key] for r in runs)
        print("  %-8s %12.1f %14.1f %16.1f %18.1f" % ("%d B" % size, value("callbacks_us"), value("message_text_us"),
                                                      value("answer_script_us"), value("raw_answer_script_us")))


def print_start_up(figures):
    print()
    print("Start-up: process start until the first page's script runs (median of %d, seconds)" % len(figures["bridge"]))
    bridge = statistics.median(f["script"] for f in figures["bridge"])
    raw = statistics.median(f["script"] for f in figures["raw"])
    print("  launcher (loader page) %.3f   bare window %.3f   ratio %.2f" % (bridge, raw, bridge / raw))
    first = [f["first_message"] for f in figures["raw"] if "first_message" in f]
    if first:
        print("  cross-check, bare window's own first page message: %.3f" % statistics.median(first))
    print("  runs: launcher %s; bare %s" % (", ".join("%.3f" % f["script"] for f in figures["bridge"]),
                                           ", ".join("%.3f" % f["script"] for f in figures["raw"])))
    return {"launcher_s": bridge, "bare_s": raw, "ratio": bridge / raw}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--n", type=int, default=2000, help="calls per size (sequential, and at once in flight)")
    parser.add_argument("--sizes", default="16,1024,16384", help="name lengths in bytes, comma-separated")
    parser.add_argument("--rounds", type=int, default=5, help="in-flight rounds per size")
    parser.add_argument("--chunk", type=int, default=50, help="sequential calls per timed chunk")
    parser.add_argument("--warmup", type=int, default=500, help="calls before measuring")
    parser.add_argument("--repeat", type=int, default=3, help="runs of each program, alternating")
    parser.add_argument("--startup-runs", type=int, default=5, help="start-up runs of each program (0: skip)")
    parser.add_argument("--timeout", type=float, default=600)
    parser.add_argument("--idle-hop", action="store_true",
                        help="also run the bare echo with one main-loop turn before each answer")
    parser.add_argument("--bare-callbacks", action="store_true",
                        help="also run the bare echo with the page keeping callbacks as the bridge's page side does")
    parser.add_argument("--breakdown", action="store_true",
                        help="also time the bridge page's own script work per call, without the host")
    parser.add_argument("--json", help="also write all figures to this file")
    args = parser.parse_args()
    config = {"n": args.n, "sizes": [int(s) for s in args.sizes.split(",")], "rounds": args.rounds,
              "chunk": args.chunk, "warmup": args.warmup, "breakdown": args.breakdown}

    load_before = os.getloadavg()
    results = {"bridge": [], "raw": [], "raw_reply": [], "raw_hop": [], "raw_callbacks": []}
    modes = ["raw", "raw_reply", "bridge"] + (["raw_hop"] if args.idle_hop else []) + (["raw_callbacks"] if args.bare_callbacks else [])
    for i in range(args.repeat):
        for mode in (modes if i % 2 == 0 else modes[::-1]):
            print("round trip: %s run %d/%d ..." % (mode, i + 1, args.repeat), file=sys.stderr, flush=True)
            results[mode].append(round_trip(mode, config, args.timeout))
    starts = {"bridge": [], "raw": []}
    for i in range(args.startup_runs):
        for mode in (("raw", "bridge") if i % 2 == 0 else ("bridge", "raw")):
            print("start-up: %s run %d/%d ..." % (mode, i + 1, args.startup_runs), file=sys.stderr, flush=True)
            starts[mode].append(start_up(mode, 60))
    load_after = os.getloadavg()

    print()
    print("Machine: %d cores, load average %.2f before, %.2f after" % (os.cpu_count(), load_before[0], load_after[0]))
    summary = {"config": config, "round_trip": print_round_trip(results, config, args.repeat), "runs": results}
    if args.breakdown:
        print_breakdown(results["bridge"])
    if args.startup_runs:
        summary["start_up"] = print_start_up(starts)
        summary["start_up_runs"] = starts
    if args.json:
        pathlib.Path(args.json).write_text(json.dumps(summary, indent=1))


if __name__ == "__main__":
    main()
