#!/usr/bin/env bash
# Runs one end-to-end test: run.sh <wenkplus-binary> <test.py>
# The test runs under its own Xvfb (1920x1080x24) and session bus; a test whose source holds the
# line "# e2e: window-manager" (or any test when WENK_E2E_WM=1) also gets openbox; one with the line
# "# e2e: monitors ..." runs under Xorg with several monitors instead of Xvfb (see below).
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
# Xvfb picks a free display itself (-displayfd), so tests run side by side never race for one.
# DISPLAY is exported before the session bus starts, so nothing on the bus looks for another
# display; everything started on the bus ends with it.
work=$(mktemp -d)
# -noreset: without it the server resets whenever its last client leaves (a probe of the
# harness, say), and a launcher connecting during the reset fails with "cannot open display".
# A test whose source holds the line "# e2e: monitors [--primary N] WxH WxH..." gets Xorg with those
# monitors side by side instead (xorg_monitors.sh), as Xvfb shows only one.
monitors=$(sed -n '/^# e2e: monitors /{s///p;q}' "$test_file")
if [ -n "$monitors" ]; then
  # shellcheck disable=SC2086  # the sizes are separate words
  "$here/xorg_monitors.sh" $monitors 3>"$work/display" 2>"$work/xvfb.log" &
else
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
fi
xvfb_pid=$!
# The server's own status on the way out does not count (errexit would make it the test's).
trap 'kill "$xvfb_pid" 2>/dev/null && { wait "$xvfb_pid" 2>/dev/null || true; }; rm -rf "$work"' EXIT
for _ in $(seq 1 400); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
  sleep 0.05
done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"
status=0
dbus-run-session -- "$here/run.sh" --inside "$test_file" || status=$?
exit "$status"
