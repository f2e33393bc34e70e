#!/usr/bin/env bash
# Builds the launcher, then reads a large granted file through the local file scheme and its
# loopback route (ranges and whole), next to cat, with the host's memory, and prints the figures.
# Arguments go to range_bench.py (--help lists them). Without a display it runs under its own
# Xvfb and session bus.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${WENK_BUILD_DIR:-$root/build}

if [ "${1:-}" != "--inside" ]; then
  if [ ! -f "$build/build.ninja" ]; then
    (cd "$root" && flock /tmp/wenk-build.lock scripts/build.sh)
  fi
  # A run copy taken under the lock: the shared build may relink the launcher while we measure.
  copies=$(mktemp -d /tmp/wenk-bench-bin.XXXXXX)
  trap 'rm -rf "$copies"' EXIT
  flock /tmp/wenk-build.lock sh -c '
    cmake --build "$1" --target wenkplus -j2 >&2 && cp "$1/wenkplus" "$1/CMakeCache.txt" "$2/"' sh "$build" "$copies"
  export WENK_BINARY="$copies/wenkplus"
  if [ -z "${DISPLAY:-}" ]; then
    xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- "$0" --inside "$@"
  else
    "$0" --inside "$@"
  fi
  exit
fi
shift
exec /usr/bin/python3 "$here/range_bench.py" "$@"
