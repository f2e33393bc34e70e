#!/usr/bin/env bash
# Runs end-to-end tests against a sanitizer build (-DWENK_SANITIZE=ON, see README.md) and keeps
# the sanitizer reports of every launcher process.
#
#   tests/fuzz/sanitized_e2e.sh <build-asan/wenkplus> [tests/e2e/test_x.py ...]
#
# No test named: all of tests/e2e. Reports go to $WENK_SANITIZER_LOGS (default: a new folder
# under /tmp), one file per process; the script prints each test's status and every report's
# first line, and exits non-zero when a test failed or a report was written.
#
# Each test runs with a status-notifier watcher on its session bus (test_tray brings its own):
# without one the tray library falls back to an XEmbed icon, and that fallback reads past the
# end of GTK's icon search-path array, which ends the process under AddressSanitizer.
set -uo pipefail

if [ $# -lt 1 ]; then
  sed -n '2,13p' "$0"
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
e2e=$(cd "$here/../e2e" && pwd)
binary=$(readlink -f "$1")
shift
tests=("$@")
[ ${#tests[@]} -gt 0 ] || tests=("$e2e"/test_*.py)
logs=${WENK_SANITIZER_LOGS:-$(mktemp -d /tmp/wenk-sanitized-e2e.XXXXXX)}
mkdir -p "$logs"
wrappers=$(mktemp -d)
trap 'rm -rf "$wrappers"' EXIT

export ASAN_OPTIONS="log_path=$logs/asan:detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="log_path=$logs/ubsan:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

failed=0
for test in "${tests[@]}"; do
  test=$(readlink -f "$test")
  name=$(basename "$test" .py)
  run_file=$test
  if ! grep -q "StatusNotifierWatcher()" "$test"; then
    run_file="$wrappers/$name.py"
    {
      grep '^# e2e: ' "$test" || true  # keeps the window-manager marker
      echo "import runpy, sys, wenk"
      echo "watcher = wenk.StatusNotifierWatcher()"
      echo "sys.argv[0] = '$test'"
      echo "try:"
      echo "    runpy.run_path('$test', run_name='__main__')"
      echo "finally:"
      echo "    watcher.close()"
    } >"$run_file"
  fi
  status=0
  "$e2e/run.sh" "$binary" "$run_file" >"$logs/$name.log" 2>&1 || status=$?
  echo "$name: $([ "$status" -eq 0 ] && echo passed || echo "FAILED (status $status, log $logs/$name.log)")"
  [ "$status" -eq 0 ] || failed=1
done

reports=$(find "$logs" -maxdepth 1 -name 'asan.*' -o -maxdepth 1 -name 'ubsan.*' | sort)
if [ -n "$reports" ]; then
  echo "sanitizer reports in $logs:"
  for report in $reports; do
    echo "  $(basename "$report"): $(grep -m 1 -E 'ERROR|runtime error' "$report")"
  done
  failed=1
else
  echo "no sanitizer reports ($logs)"
fi
exit "$failed"
