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
  # Run copies taken under the lock: the shared build may relink the launcher while we measure.
  # The build settings travel with it (the harness reads the server host names from them).
  copies=$(mktemp -d /tmp/wenk-bench-bin.XXXXXX)
  trap 'rm -rf "$copies"' EXIT
  flock /tmp/wenk-build.lock sh -c '
    cmake --build "$1" --target wenkplus bare_echo_window -j2 >&2 &&
    cp "$1/wenkplus" "$1/CMakeCache.txt" "$1/bench/bare_echo_window" "$2/"' sh "$build" "$copies"
  export WENK_BINARY="$copies/wenkplus" BARE_ECHO="$copies/bare_echo_window"
  if [ -z "${DISPLAY:-}" ]; then
    # xvfb-run exports DISPLAY before the session bus starts; everything on the bus ends with it.
    xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- "$0" --inside "$@"
  else
    "$0" --inside "$@"
  fi
  exit
fi
shift
# The system interpreter: the end-to-end helpers use its GObject bindings.
exec /usr/bin/python3 "$here/bridge_bench.py" "$@"
