#!/usr/bin/env bash
# Installs what is missing, builds, and starts the launcher next to a small demo remote
# application on loopback. The demo is reached at the configured server host names through a
# loopback HTTP proxy that only this script sets up; the product itself is unchanged.
# Without a display the launcher runs under its own Xvfb; the demo server prints what the page
# got back from the host. Stop with Ctrl+C.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
BUILD_DIR=$(cd "${WENK_BUILD_DIR:-build}" && pwd)

server1=$(sed -n 's/^WENK_SERVER1_HOST:STRING=//p' "$BUILD_DIR/CMakeCache.txt")
port=${WENK_DEMO_PORT:-18765}

/usr/bin/python3 demo/server.py --port "$port" --live-host "$server1" &
demo_pid=$!
trap 'kill $demo_pid 2>/dev/null || true' EXIT
sleep 0.5

export http_proxy="http://127.0.0.1:$port" HTTP_PROXY="http://127.0.0.1:$port"
export no_proxy="127.0.0.1,localhost,::1" NO_PROXY="127.0.0.1,localhost,::1"

# The launcher reads data/ from its working directory and writes it next to the executable:
# run it from its own folder so both are the same.
cd "$BUILD_DIR"
if [ -n "${DISPLAY:-}" ]; then
  ./wenkplus
else
  echo "No display: running the launcher under Xvfb (the demo server below reports what the page sees)."
  xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- ./wenkplus
fi
