#!/usr/bin/env bash
# Builds the launcher and the bare echo window, then measures the bridge round trip and start-up
# of both in one run and prints the figures. Arguments go to bridge_bench.py (--help lists them).
# Without a display it runs under its own Xvfb and session bus.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${WENK_BUILD_DIR:-$root/build}

if [ "${1:-}" != "--inside" ]; then
  if [ ! -f "$build/build.ninja" ]; then
    (cd "$root" && flock /tmp/wenk-build.lock scripts/build.sh)
  fi
  flock /tmp/wenk-build.lock cmake --build "$build" --target wenkplus bare_echo_window -j2 >&2
  export WENK_BINARY="$build/wenkplus" BARE_ECHO="$build/bench/bare_echo_window"
  if [ -z "${DISPLAY:-}" ]; then
    # xvfb-run exports DISPLAY before the session bus starts; everything on the bus ends with it.
    exec xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- "$0" --inside "$@"
  fi
  exec "$0" --inside "$@"
fi
shift
# The system interpreter: the end-to-end helpers use its GObject bindings.
exec /usr/bin/python3 "$here/bridge_bench.py" "$@"
