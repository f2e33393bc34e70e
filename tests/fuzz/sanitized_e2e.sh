#!/usr/bin/env bash
# Runs end-to-end tests against a sanitizer build (-DWENK_SANITIZE=ON, as scripts/build.sh
# --checked makes it) and fails a test when any of its launcher processes wrote a sanitizer report.
#
#   tests/fuzz/sanitized_e2e.sh <build/checked/wenkplus> [tests/e2e/test_x.py ...]
#
# No test named: all of tests/e2e; test_x.py:Name,Name runs only those classes or methods of the
# file. Reports go to $WENK_SANITIZER_LOGS/<test> (default: a new folder under /tmp), one file per
# process (sanitized.sh); the script prints each test's status, the end of a failed test's output
# and every report, and exits non-zero when a test failed or a report was written.
#
# Each test runs with a status-notifier watcher on its session bus (with_watcher.py): without one
# the tray library falls back to an XEmbed icon, and that fallback reads past the end of GTK's icon
# search-path array, which ends the process under AddressSanitizer.
set -uo pipefail

if [ $# -lt 1 ]; then
  sed -n '2,14p' "$0"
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

failed=0
for test in "${tests[@]}"; do
  # test_x.py:Name,Name runs only those classes or methods of the file.
  names=()
  if [[ "$test" == *.py:* ]]; then
    IFS=, read -r -a names <<<"${test##*.py:}"
    test=${test%:*}
  fi
  test=$(readlink -f "$test")
  name=$(basename "$test" .py)
  run_file="$wrappers/$name.py"
  {
    grep '^# e2e: ' "$test" || true  # keeps the window-manager marker
    echo "import runpy, sys"
    printf "sys.argv = ['%s', '%s'" "$here/with_watcher.py" "$test"
    [ ${#names[@]} -eq 0 ] || printf ", '%s'" "${names[@]}"
    echo "]"
    echo "runpy.run_path(sys.argv[0], run_name='__main__')"
  } >"$run_file"
  status=0
  "$here/sanitized.sh" "$logs/$name" "$e2e/run.sh" "$binary" "$run_file" >"$logs/$name.log" 2>&1 || status=$?
  if [ "$status" -eq 0 ]; then
    echo "$name: passed"
  else
    echo "$name: FAILED (status $status, log $logs/$name.log); its end:"
    tail -n 120 "$logs/$name.log"
    failed=1
  fi
done
exit "$failed"
