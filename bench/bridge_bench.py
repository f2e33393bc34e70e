"""Bridge round trip, memory, bursts, big answers and start-up: the launcher next to a bare window.

All in one run; the bare window is a bare WebKitGTK window (bench/bare_echo_window).

Run it through run_bridge_bench.sh (display, session bus, build). Needs WENK_BINARY (the launcher)
and WENK_BENCH_BIN (the folder of the run copies, bare_echo_window among them). Uses the end-to-end
helpers' loopback proxy server (tests/e2e/wenk.py) to play server 1 for the launcher.

Round trip: the launcher's loader page probes server 1, the proxy answers "1" and serves the bench
page at server 1's root, admitted to the bridge in window "main"; the page calls `greet`. The bare
window loads an equivalent page straight from the same loopback server (no proxy) and posts to its
"echo" handler. Both pages time themselves with performance.now() and POST their figures.

Memory, growth after many calls, a burst of calls and big answers: the same page, driven one step at
a time from here (the end-to-end helpers' page driver), so the programs' memory can be read from
/proc between steps. Memory once loaded is read with the launcher and the bare window side by side;
the timed steps run each program alone, in turn.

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
    """One run of a program in a fresh home folder (also its working directory), output captured,
    killed (by its own id) on exit. `files` (path relative to that folder -> bytes) are written
    there before it starts."""

    def __init__(self, argv, env, files=None):
        self.argv = argv
        self.extra_env = env
        self.folder = tempfile.mkdtemp(prefix="wenk-bench-")
        self.output = []
        for relative, content in (files or {}).items():
            path = pathlib.Path(self.folder, relative)
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(content)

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


def launcher(servers, files=None):
    return Program([wenk.binary()], servers.proxy_env(), files)


BARE_FLAGS = {"raw_hop": ["--idle-hop"], "raw_reply": ["--reply"]}


def bare_window(url, mode="raw"):
    return Program([os.path.join(os.environ["WENK_BENCH_BIN"], "bare_echo_window")] + BARE_FLAGS.get(mode, []) + [url], {})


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


# ---- processes and their memory ---------------------------------------------------------------


def process_name(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            argv0 = f.read().split(b"\0")[0].decode("utf-8", "replace")
        if argv0:
            return os.path.basename(argv0)
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return "?"


def cpu_ticks(pid):
    """User + system CPU time so far, in clock ticks."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    except OSError:
        return 0


MEMORY_KEYS = ("rss", "pss", "anon")


def memory_of(pid):
    """RSS, PSS and anonymous memory (heaps: what the process itself allocated, whoever else maps
    the same libraries) in bytes, from smaps_rollup; None when the process is gone."""
    values = {}
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                parts = line.split()
                if len(parts) == 3 and parts[2] == "kB":
                    values[parts[0].rstrip(":")] = int(parts[1]) * 1024
    except OSError:
        return None
    return {"rss": values.get("Rss", 0), "pss": values.get("Pss", 0), "anon": values.get("Anonymous", 0)}


def snapshot(pid):
    """The program's own memory and each descendant's (with its name and CPU time)."""
    children = []
    for child in wenk.descendants(pid):
        memory = memory_of(child)
        if memory is not None:
            children.append(dict(memory, pid=child, name=process_name(child), cpu=cpu_ticks(child)))
    total = {key: sum(c[key] for c in children) for key in MEMORY_KEYS}
    return {"host": memory_of(pid) or dict.fromkeys(MEMORY_KEYS, 0), "children": total, "processes": children}


def within(now, start, factor):
    """The page process's memory (RSS and anonymous) back to `factor` × its start. PSS is left out:
    it moves with whatever else on the machine maps the same libraries."""
    return all(now[key] <= factor * start[key] for key in ("rss", "anon"))


def page_process(before, after):
    """The engine process that ran the page: the web process whose CPU time grew most between two
    snapshots (a replaced page's process may still be around)."""
    start = {p["pid"]: p["cpu"] for p in before["processes"]}
    web = [p for p in after["processes"] if p["name"] == "WebKitWebProcess" and p["pid"] in start]
    if not web:
        return None
    return max(web, key=lambda p: p["cpu"] - start[p["pid"]])["pid"]


# ---- driven pages: memory, a burst of calls, big answers ----------------------------------------


def big_text(size):
    """`size` bytes of UTF-8 text: lines with quotes, a tab, backslashes and non-ASCII letters, so
    both sides escape and decode as for real content."""
    line = '%06d "quoted" tab\there back\\slash résumé naïve 東京 → the quick brown fox\n'
    parts, length, i = [], 0, 0
    while length < size:
        piece = (line % i).encode("utf-8")
        parts.append(piece)
        length += len(piece)
        i += 1
    data = b"".join(parts)[:size]
    while True:  # cut at a character boundary, padded to the exact size
        try:
            text = data.decode("utf-8")
            break
        except UnicodeDecodeError:
            data = data[:-1]
    return (text + "x" * (size - len(data))).encode("utf-8")


def session_page(config):
    return wenk.page("<!doctype html><html><head><meta charset=utf-8><title>bench</title></head><body>"
                     "<script>window.__BENCH__ = %s;</script><script>%s</script><script>%s</script></body></html>"
                     % (json.dumps(config), PAGE_SCRIPT, wenk.DRIVER_JS))


class Driven:
    """One program showing the driven bench page from its own loopback server; step() runs code in
    the page. The launcher gets the big texts in its data folder (read_file reads "data" in the
    working directory when the program runs from its folder)."""

    def __init__(self, mode, texts):
        self.mode = mode
        self.texts = texts

    def __enter__(self):
        self._stack = contextlib.ExitStack()
        self.servers = servers = self._stack.enter_context(loopback_servers())
        page = session_page({"mode": self.mode, "session": True})
        if self.mode == "bridge":
            host = wenk.server_hosts()[0]
            servers.serve_probe(host, "1")
            servers.route(host, "/", page)
            self.program = launcher(servers, {"data/big-%d.txt" % size: text for size, text in self.texts.items()})
        else:
            host = local_host(servers)
            servers.route(host, "/session", page)
            self.program = bare_window("http://%s/session" % host, self.mode)
        for size, text in self.texts.items():
            servers.route(host, "/big/%d" % size, wenk.Response(200, text))
        self._stack.enter_context(self.program)
        return self

    def __exit__(self, *exc):
        return self._stack.__exit__(*exc)

    @property
    def pid(self):
        return self.program.process.pid

    def step(self, code, timeout):
        try:
            return self.servers.eval(code, timeout=timeout)
        except (TimeoutError, wenk.PageError) as e:
            raise RuntimeError("%s page, step %s: %s; %s" % (self.mode, code, e, self.program.describe())) from None


def memory_side_by_side(modes, options):
    """Every program started together, each with the driven page loaded; then a few snapshots of all
    of them at the same moment, once as loaded and once more after each page made the same few calls.
    Side by side, because PSS (and what counts as shared) depends on what else maps the same
    libraries at that moment, and other builds come and go on this machine.

    The second look exists because the first is not like for like: the launcher's loader page has
    already talked to the host (its probes), the bare window's page has not, and the first messages
    a program exchanges with its page bring in engine code of its own (several MB in the host)."""
    with contextlib.ExitStack() as stack:
        driven = [stack.enter_context(Driven(mode, {})) for mode in modes]
        for one in driven:
            one.step("return 1", timeout=120)

        def looks():
            time.sleep(options.settle)
            shots = []
            for i in range(options.memory_samples):
                if i:
                    time.sleep(1.0)
                shots.append({one.mode: snapshot(one.pid) for one in driven})
            return shots

        phases = {"loaded": looks()}
        if options.memory_calls:
            for one in driven:
                one.step("return await __benchSession.calls(%d, 1)" % options.memory_calls, timeout=options.timeout)
            phases["after_calls"] = looks()
    figures = {}
    for mode in modes:
        figures[mode] = {"processes": phases["loaded"][-1][mode]["processes"]}
        for phase, shots in phases.items():
            median = lambda part, key: statistics.median(shot[mode][part][key] for shot in shots)
            entry = {part: {k: median(part, k) for k in MEMORY_KEYS} for part in ("host", "children")}
            if phase == "loaded":
                figures[mode].update(entry)
            else:
                figures[mode][phase] = entry
    return figures


# Window callbacks (`_` + id): the bare echo keeping callbacks makes two per call; the bridge's
# invoke keeps its calls inside the channel, so any left in window would be another leak.
COUNT_CALLBACKS = "return Object.getOwnPropertyNames(window).filter(function (n) { return /^_\\d+$/.test(n); }).length"


def session(mode, options, texts):
    """One program alone, driven through the timed steps; its figures."""
    figures = {}
    with Driven(mode, texts) as one:
        step = lambda code, timeout=options.timeout: one.step(code, timeout)
        step("return 1", timeout=120)
        if options.calls:
            step("return await __benchSession.calls(1000, 100)")
            time.sleep(options.settle)
            callbacks_before = step(COUNT_CALLBACKS)
            before = snapshot(one.pid)
            calls = step("return await __benchSession.calls(%d, %d)" % (options.calls, options.calls_batch))
            after = snapshot(one.pid)
            # Every answered call must have taken its page-side callbacks with it.
            left = step(COUNT_CALLBACKS) - callbacks_before
            pid = page_process(before, after)
            if pid is None:
                raise RuntimeError("no web process below the %s program" % mode)
            start = next(p for p in before["processes"] if p["pid"] == pid)
            ended = next(p for p in after["processes"] if p["pid"] == pid)
            # No window.gc in this engine: give its own collector a fixed time (the same for every
            # program, so the host figures after it compare too), looking every few seconds.
            waited, later, back = 0.0, None, None
            while waited < options.gc_wait:
                time.sleep(options.gc_step)
                waited += options.gc_step
                later = memory_of(pid) or later
                if back is None and later is not None and within(later, start, 1.10):
                    back = waited
            pick = lambda p: {k: p[k] for k in MEMORY_KEYS}
            figures["calls"] = {
                "n": options.calls, "batch": options.calls_batch, "ms": calls["ms"],
                "wrong": calls["wrong"], "lost": calls["lost"], "callbacks_left": left,
                "host_before": before["host"], "host_after": after["host"],
                "host_waited": memory_of(one.pid) or after["host"],
                "page_before": pick(start), "page_after": pick(ended), "page_waited": later or pick(ended),
                "waited_s": waited, "back_s": back}
        if options.burst:
            figures["burst"] = step("return await __benchSession.burst(%d, %d)" % (options.burst, options.burst_rounds))
        big = {}
        for size in texts:
            step("return await __benchSession.load(%d)" % size)
            # The first call of each size is a warm-up.
            big[size] = step("return await __benchSession.big(%d, %d)" % (size, options.big_calls + 1))[1:]
        step("return __benchSession.drop()")
        figures["big"] = big
    return figures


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
                 ("raw_callbacks", "bare+cb µs", "bare+cb: the bare echo with the page keeping two window callbacks "
                                                 "per call (the bridge's former scheme)"))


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
    print("  %-8s %12s %14s %16s %18s" % ("name", "ids", "message text", "answer", "bare answer script"))
    for entry in runs[0]["breakdown"]:
        size = entry["size"]
        value = lambda key: statistics.median(next(b for b in r["breakdown"] if b["size"] == size)[key] for r in runs)
        print("  %-8s %12.1f %14.1f %16.1f %18.1f" % ("%d B" % size, value("ids_us"), value("message_text_us"),
                                                      value("answer_us"), value("raw_answer_script_us")))


MB = 1e6
# Programs driven alone, in this order (main adds the bare echo keeping callbacks on request).
SESSION_MODES = [("bridge", "bridge"), ("raw", "bare"), ("raw_reply", "reply")]
# Memory once loaded: the reply echo is the bare program with another handler, so it is left out (a
# third program side by side would also split the shared pages three ways instead of two).
MEMORY_MODES = ("bridge", "raw")


def verdict(value, target):
    return "ok" if value <= target else "MISSED"


def print_memory(runs, options):
    print()
    print("Memory once the page is loaded (launcher: its loader page replaced by the remote page), MB = 10^6 B;")
    print("the programs side by side, all measured at the same moments (median of %d looks 1 s apart, %.0f s after"
          " the pages loaded); median of %d run(s)" % (options.memory_samples, options.settle, len(runs)))
    print("children = every process below the program; anon = its anonymous memory (heaps), whoever else maps the"
          " same libraries")
    rows = {}
    phases = [(None, "as loaded (the launcher's loader has probed through the bridge; the bare page has sent nothing)")]
    if all("after_calls" in run["bridge"] for run in runs):
        phases.append(("after_calls", "after %d calls of each page, one at a time (both have talked to their host)"
                       % options.memory_calls))
    for phase, title in phases:
        print("  %s:" % title)
        print("  %-16s %10s %10s %12s" % ("", "bridge", "bare", "bridge/bare"))
        of = (lambda run, mode: run[mode]) if phase is None else (lambda run, mode: run[mode][phase])
        for part, label, target in (("host", "host", 1.10), ("children", "children", 1.05)):
            for key in MEMORY_KEYS:
                value = {mode: statistics.median(of(run, mode)[part][key] for run in runs) for mode in MEMORY_MODES}
                # Ratio per run (its programs were measured at the same moments), then the median.
                ratio = statistics.median(of(run, "bridge")[part][key] / of(run, "raw")[part][key] for run in runs)
                name = "%s_%s" % (part, key) if phase is None else "%s_%s_%s" % (phase, part, key)
                rows[name] = dict({m: v / MB for m, v in value.items()}, ratio=ratio)
                judged = "   target <= %.2f: %s" % (target, verdict(ratio, target)) if key != "anon" else ""
                print("  %-16s %10.1f %10.1f %12.3f%s" % ("%s %s" % (label, key.upper()), value["bridge"] / MB,
                                                         value["raw"] / MB, ratio, judged))
        print("  ratios by run, host RSS/PSS, children RSS/PSS: %s" % "; ".join(
            "%.3f/%.3f, %.3f/%.3f" % tuple(of(run, "bridge")[part][key] / of(run, "raw")[part][key]
                                           for part in ("host", "children") for key in ("rss", "pss")) for run in runs))
    # The processes of the last run, by name.
    for mode, label in SESSION_MODES[:len(MEMORY_MODES)]:
        names = {}
        for process in runs[-1][mode]["processes"]:
            entry = names.setdefault(process["name"], [0, 0, 0])
            entry[0] += 1
            entry[1] += process["rss"]
            entry[2] += process["pss"]
        print("  %s children (last run): %s" % (label, "; ".join(
            "%s ×%d RSS %.1f PSS %.1f" % (name, n, rss / MB, pss / MB) for name, (n, rss, pss) in sorted(names.items()))))
    return rows


def print_calls(sessions, options):
    print()
    print("After %d calls of `greet` (%d in flight at a time), MB, median of runs; then waiting %.0f s for the"
          % (options.calls, options.calls_batch, options.gc_wait))
    print("engine's own collector (window.gc is not available), looking every %.0f s" % options.gc_step)
    print("  %-34s%s" % ("", "".join(" %12s" % label for _, label in SESSION_MODES)))
    med = lambda mode, fn: statistics.median(fn(run["calls"]) for run in sessions[mode])
    lines = (
        ("time for the calls, s", lambda c: c["ms"] / 1000, "%12.1f"),
        ("host RSS before", lambda c: c["host_before"]["rss"] / MB, "%12.1f"),
        ("host RSS growth after the calls", lambda c: (c["host_after"]["rss"] - c["host_before"]["rss"]) / MB, "%+12.1f"),
        ("host RSS growth after the wait", lambda c: (c["host_waited"]["rss"] - c["host_before"]["rss"]) / MB, "%+12.1f"),
        ("host anon before", lambda c: c["host_before"]["anon"] / MB, "%12.1f"),
        ("host anon growth after the calls", lambda c: (c["host_after"]["anon"] - c["host_before"]["anon"]) / MB, "%+12.1f"),
        ("host anon growth after the wait", lambda c: (c["host_waited"]["anon"] - c["host_before"]["anon"]) / MB, "%+12.1f"),
        ("page process RSS before", lambda c: c["page_before"]["rss"] / MB, "%12.1f"),
        ("page process RSS after the calls", lambda c: c["page_after"]["rss"] / MB, "%12.1f"),
        ("page process RSS after the wait", lambda c: c["page_waited"]["rss"] / MB, "%12.1f"),
        ("  of its start", lambda c: c["page_waited"]["rss"] / c["page_before"]["rss"], "%12.2f"),
        ("page process anon before", lambda c: c["page_before"]["anon"] / MB, "%12.1f"),
        ("page process anon after the calls", lambda c: c["page_after"]["anon"] / MB, "%12.1f"),
        ("page process anon after the wait", lambda c: c["page_waited"]["anon"] / MB, "%12.1f"),
        ("  of its start", lambda c: c["page_waited"]["anon"] / c["page_before"]["anon"], "%12.2f"),
        ("page process PSS after the wait", lambda c: c["page_waited"]["pss"] / MB, "%12.1f"),
        ("  of its start", lambda c: c["page_waited"]["pss"] / c["page_before"]["pss"], "%12.2f"),
    )
    rows = {}
    for label, fn, form in lines:
        values = [med(mode, fn) for mode, _ in SESSION_MODES]
        rows[label] = dict(zip((m for m, _ in SESSION_MODES), values))
        print("  %-34s%s" % (label, "".join(" " + form % v for v in values)))
    for mode, label in SESSION_MODES:
        back = ", ".join("not back" if run["calls"]["back_s"] is None else "%.0f s" % run["calls"]["back_s"]
                         for run in sessions[mode])
        print("  %s: page process back within 10 %% of its start (RSS and anon) after: %s (by run)" % (label, back))
    for moment, label in (("host_after", "right after the calls"), ("host_waited", "after the wait")):
        growth = {mode: max((run["calls"][moment][k] - run["calls"]["host_before"][k]) / MB
                            for run in sessions[mode] for k in ("rss", "anon")) for mode, _ in SESSION_MODES}
        print("  host growth %s, worst run, RSS or anon: bridge %.1f MB (target <= 5: %s)%s"
              % (label, growth["bridge"], verdict(growth["bridge"], 5),
                 "".join(", %s %.1f" % (name, growth[mode]) for mode, name in SESSION_MODES[1:])))
    back = max(run["calls"]["page_waited"][k] / run["calls"]["page_before"][k]
               for run in sessions["bridge"] for k in ("rss", "anon"))
    print("  bridge page process after the wait, worst run, RSS or anon: %.2f of its start (target <= 1.10: %s)"
          % (back, verdict(back, 1.10)))
    for mode, label in SESSION_MODES:
        wrong = sum(run["calls"]["wrong"] for run in sessions[mode])
        lost = sum(run["calls"]["lost"] for run in sessions[mode])
        left = sum(run["calls"]["callbacks_left"] for run in sessions[mode])
        print("  %s: %d calls ended wrong, %d never answered; %d more callback(s) in window after them than before"
              % (label, wrong, lost, left))
    return rows


def print_burst(sessions, options):
    print()
    print("%d calls of `greet` in flight at once: total time until the last answer, ms (%d round(s) per run;"
          " median of all rounds)" % (options.burst, options.burst_rounds))
    values = {}
    for mode, label in SESSION_MODES:
        rounds = [ms for run in sessions[mode] for ms in run["burst"]["ms"]]
        values[mode] = statistics.median(rounds)
        wrong = sum(run["burst"]["wrong"] for run in sessions[mode])
        lost = sum(run["burst"]["lost"] for run in sessions[mode])
        print("  %-8s %8.0f   rounds: %s; %d ended wrong, %d never answered" % (
            label, values[mode], ", ".join("%.0f" % ms for ms in rounds), wrong, lost))
    print("  bridge / bare %.2f, bridge / reply %.2f; the bridge's target is well under 1000 ms (under it: %s)" % (
        values["bridge"] / values["raw"], values["bridge"] / values["raw_reply"],
        "yes" if values["bridge"] < 1000 else "no"))
    return values


def print_big(sessions, options):
    print()
    print("Big string answers, one at a time, ms per call (median of %d calls per run after a warm-up, median of"
          " runs)" % options.big_calls)
    print("  bridge: read_file of the file in the data folder; bare and reply: the echo of the same text")
    print("  %-8s%s %14s %14s" % ("size", "".join(" %10s" % label for _, label in SESSION_MODES), "bridge/bare",
                                  "bridge/reply"))
    rows = {}
    for size in sorted(sessions["bridge"][0]["big"]):
        value = {mode: statistics.median(statistics.median(run["big"][size]) for run in sessions[mode])
                 for mode, _ in SESSION_MODES}
        rows[size] = value
        print("  %-8s%s %14.2f %14.2f   target <= 1.5: %s" % (
            "%g MiB" % (size / 2**20), "".join(" %10.1f" % value[mode] for mode, _ in SESSION_MODES),
            value["bridge"] / value["raw"], value["bridge"] / value["raw_reply"],
            verdict(value["bridge"] / value["raw"], 1.5)))
    return rows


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
                        help="also run the bare echo with the page keeping two window callbacks per call (the bridge's former scheme)")
    parser.add_argument("--breakdown", action="store_true",
                        help="also time the bridge page's own script work per call, without the host")
    parser.add_argument("--memory-runs", type=int, default=3,
                        help="runs of the programs side by side for memory once loaded (0: skip)")
    parser.add_argument("--memory-samples", type=int, default=3, help="looks at memory per run, 1 s apart")
    parser.add_argument("--memory-calls", type=int, default=200,
                        help="calls each page makes, one at a time, before the second look at memory (0: only the first)")
    parser.add_argument("--settle", type=float, default=5,
                        help="seconds between a page's load (or its warm-up calls) and looking at memory")
    parser.add_argument("--session-runs", type=int, default=2,
                        help="runs of each program alone for growth after calls, the burst and big answers (0: skip)")
    parser.add_argument("--calls", type=int, default=100000,
                        help="calls before measuring growth (0: skip that part, the slowest)")
    parser.add_argument("--calls-batch", type=int, default=1000, help="of those, how many in flight at a time")
    parser.add_argument("--gc-wait", type=float, default=30,
                        help="seconds to wait after the calls for the engine's collector, before measuring again")
    parser.add_argument("--gc-step", type=float, default=5, help="seconds between looks during that wait")
    parser.add_argument("--burst", type=int, default=10000, help="calls in flight at once (0: skip)")
    parser.add_argument("--burst-rounds", type=int, default=3, help="bursts per run")
    parser.add_argument("--big", default="1048576,8388608", help="big answer sizes in bytes, comma-separated")
    parser.add_argument("--big-calls", type=int, default=8, help="calls per big size and run")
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
    memory = []
    for i in range(args.memory_runs):
        print("memory side by side: run %d/%d ..." % (i + 1, args.memory_runs), file=sys.stderr, flush=True)
        memory.append(memory_side_by_side(MEMORY_MODES if i % 2 == 0 else MEMORY_MODES[::-1], args))
    texts = {int(size): big_text(int(size)) for size in args.big.split(",") if size}
    if args.bare_callbacks:
        SESSION_MODES.append(("raw_callbacks", "bare+cb"))
    sessions = {mode: [] for mode, _ in SESSION_MODES}
    session_modes = [mode for mode, _ in SESSION_MODES]
    for i in range(args.session_runs):
        for mode in (session_modes if i % 2 == 0 else session_modes[::-1]):
            print("session: %s run %d/%d ..." % (mode, i + 1, args.session_runs), file=sys.stderr, flush=True)
            sessions[mode].append(session(mode, args, texts))
    load_after = os.getloadavg()

    print()
    print("Machine: %d cores, load average %.2f before, %.2f after" % (os.cpu_count(), load_before[0], load_after[0]))
    summary = {"config": config, "runs": results}
    if args.repeat:
        summary["round_trip"] = print_round_trip(results, config, args.repeat)
    if args.memory_runs:
        summary["memory"] = print_memory(memory, args)
        summary["memory_runs"] = memory
    if args.session_runs:
        if args.calls:
            summary["calls"] = print_calls(sessions, args)
        if args.burst:
            summary["burst"] = print_burst(sessions, args)
        if texts:
            summary["big"] = print_big(sessions, args)
        summary["sessions"] = sessions
    if args.breakdown and args.repeat:
        print_breakdown(results["bridge"])
    if args.startup_runs:
        summary["start_up"] = print_start_up(starts)
        summary["start_up_runs"] = starts
    if args.json:
        pathlib.Path(args.json).write_text(json.dumps(summary, indent=1))


if __name__ == "__main__":
    main()
