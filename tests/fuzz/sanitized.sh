#!/usr/bin/env bash
# Runs a command built with -DWENK_SANITIZE=ON so that a sanitizer report fails it, wherever in
# the command's processes it was written:
#
#   tests/fuzz/sanitized.sh LOGS_DIR COMMAND [ARG...]
#
# Every instrumented process writes its AddressSanitizer / LeakSanitizer report to LOGS_DIR (one
# file per process: asan.<pid>; reports of an earlier run there are removed first), so reports of
# processes whose output a harness keeps to itself are not lost. UndefinedBehaviorSanitizer, whose
# run time beside AddressSanitizer's writes to standard error whatever log_path says, ends the
# process with status 1 (the end-to-end harness prints the standard error of a launcher that ended
# by itself). Exits with the command's status, or 1 when it passed but a report was written; prints
# each report.
# Leaks in system libraries are suppressed by lsan.supp (each entry says why).
set -uo pipefail

if [ $# -lt 2 ]; then
  sed -n '2,14p' "$0"
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
logs=$1
shift
mkdir -p "$logs"
chmod 1777 "$logs"  # processes a test runs as another user write their reports here too
logs=$(cd "$logs" && pwd)
rm -f "$logs"/asan.* "$logs"/ubsan.*

# UB is fatal in the build already (-fno-sanitize-recover=undefined); halt_on_error says so again
# for code built without it.
export ASAN_OPTIONS="log_path=$logs/asan:detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="log_path=$logs/ubsan:print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

status=0
"$@" || status=$?

reports=$(find "$logs" -maxdepth 1 \( -name 'asan.*' -o -name 'ubsan.*' \) -size +0 | sort)
if [ -n "$reports" ]; then
  echo "sanitizer reports of $(basename "$1") in $logs:"
  for report in $reports; do
    echo "---- $(basename "$report")"
    head -n 60 "$report"
  done
  [ "$status" -ne 0 ] || status=1
fi
exit "$status"
