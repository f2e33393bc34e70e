#!/usr/bin/env bash
# Runs one end-to-end test: run.sh <wenkplus-binary> <test.py>
# The test runs under its own Xvfb (1920x1080x24) and session bus; a test whose source holds the
# line "# e2e: window-manager" (or any test when WENK_E2E_WM=1) also gets openbox.
set -euo pipefail

if [ "${1:-}" = "--inside" ]; then
  # Inside Xvfb and the session bus.
  shift
  test_file=$1
  wm_pid=""
  if [ "$WENK_E2E_WM" = 1 ]; then
    openbox --sm-disable >/dev/null 2>&1 &
    wm_pid=$!
    for _ in $(seq 1 100); do
      xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
      sleep 0.05
    done
  fi
  status=0
  /usr/bin/python3 "$test_file" || status=$?
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
  exit "$status"
fi

if [ $# -ne 2 ]; then
  echo "usage: $0 <wenkplus-binary> <test.py>" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
export WENK_BINARY=$(readlink -f "$1")
test_file=$(readlink -f "$2")
export PYTHONPATH="$here${PYTHONPATH:+:$PYTHONPATH}" PYTHONDONTWRITEBYTECODE=1
if [ "${WENK_E2E_WM:-0}" != 1 ] && grep -q '^# e2e: window-manager' "$test_file"; then
  WENK_E2E_WM=1
fi
export WENK_E2E_WM=${WENK_E2E_WM:-0}
# xvfb-run exports DISPLAY before the session bus starts, so nothing on the bus looks for
# another display; everything started on the bus ends with it. The search for a free display
# starts at a random number so that tests run side by side do not race for the same one.
exec xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1920x1080x24" \
  dbus-run-session -- "$here/run.sh" --inside "$test_file"
