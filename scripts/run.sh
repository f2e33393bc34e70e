#!/usr/bin/env bash
# Installs what is missing, builds, and starts the launcher next to a small demo remote
# application on loopback:
#
#   scripts/run.sh [FOLDER]          serve FOLDER (default demo/app/) as remote server 1
#   scripts/run.sh --watch FOLDER    the same, and reload the page when a file in FOLDER changes
#
# The demo server plays remote server 1 and serves the folder (its index.html is the page the
# launcher ends up on). It is reached at the configured server host names through a loopback
# HTTP proxy that only this script sets up; the product itself is unchanged. The demo server
# prints the page's console output, uncaught errors and what pages report to /report. Only the
# launcher is built (scripts/build.sh builds the tests and benchmarks too). Without a display the
# launcher runs under its own Xvfb. Stop with Ctrl+C.
set -euo pipefail
cd "$(dirname "$0")/.."
watch=()
if [ "${1:-}" = "--watch" ]; then
  [ -n "${2:-}" ] || { echo "run.sh: --watch needs the folder to serve and watch" >&2; exit 2; }
  watch=(--watch)
  shift
fi
app_dir=$(readlink -f "${1:-demo/app}")
[ -f "$app_dir/index.html" ] || { echo "run.sh: $app_dir has no index.html to serve" >&2; exit 2; }

echo "[1/4] Checking the Debian packages"
scripts/install-deps.sh
echo "[2/4] Building the launcher in ${WENK_BUILD_DIR:-build}/ (the first build takes a few minutes)"
scripts/build.sh --launcher
BUILD_DIR=$(cd "${WENK_BUILD_DIR:-build}" && pwd)

server1=$(sed -n 's/^WENK_SERVER1_HOST:STRING=//p' "$BUILD_DIR/CMakeCache.txt")
program=$(sed -n 's/^WENK_PACKAGE_NAME:STRING=//p' "$BUILD_DIR/CMakeCache.txt")
port=${WENK_DEMO_PORT:-18765}
echo "[3/4] Starting the demo server on 127.0.0.1:$port as http://$server1/"
ready_dir=$(mktemp -d)
ready=$ready_dir/ready
/usr/bin/python3 demo/server.py --port "$port" --live-host "$server1" --app-dir "$app_dir" --ready-file "$ready" "${watch[@]}" &
demo_pid=$!
trap 'kill $demo_pid 2>/dev/null || true; rm -rf "$ready_dir"' EXIT
for _ in $(seq 1 100); do
  [ -e "$ready" ] && break
  if ! kill -0 "$demo_pid" 2>/dev/null; then
    echo "run.sh: the demo server did not start (see above); the launcher was not started." >&2
    exit 1
  fi
  sleep 0.05
done
[ -e "$ready" ] || { echo "run.sh: the demo server did not get ready in 5 s" >&2; exit 1; }

export http_proxy="http://127.0.0.1:$port" HTTP_PROXY="http://127.0.0.1:$port"
export no_proxy="127.0.0.1,localhost,::1" NO_PROXY="127.0.0.1,localhost,::1"

# The launcher reads data/ from its working directory and writes it next to the executable:
# run it from its own folder so both are the same.
cd "$BUILD_DIR"
# GTK's accessibility bridge stays off in the launcher: it says nothing about the program.
export NO_AT_BRIDGE=1
# What the session bus says of itself when it starts without root and when Ctrl+C ends it, and
# what the accessibility bus says when it starts and ends: the engine asks for that bus whatever
# NO_AT_BRIDGE says, to hand it to its sandboxed web processes.
quiet() { grep --line-buffered -v -e 'Failed to set fd limit' -e 'Bus killed by signal' \
            -e '^dbus-run-session: .*signal' -e '^dbus-daemon\[[0-9]*\]: .*ctivat' \
            -e '^SpiRegistry daemon is running' || true; }
status=0
echo "[4/4] Starting WenkPlus (close its window or press Ctrl+C to stop)"
# Ctrl+C reaches every process of the run; ending that way is a normal stop.
trap 'interrupted=1' INT
interrupted=0
if [ -n "${DISPLAY:-}" ]; then
  "./$program" || status=$?
else
  echo "No display: running the launcher under Xvfb (the demo server below reports what the page sees)."
  xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- "./$program" > >(quiet) 2> >(quiet >&2) || status=$?
fi
if [ "$interrupted" = 1 ]; then exit 0; fi
exit "$status"
