#!/usr/bin/env bash
# Builds the launcher, then measures the Http module against nginx on loopback (requests in
# flight next to curl --parallel, host memory for the largest answers) and prints the figures.
# Arguments go to http_bench.py (--help lists them). Without a display it runs under its own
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
exec /usr/bin/python3 "$here/http_bench.py" "$@"
