#!/usr/bin/env bash
# Replays every fuzz target's seed corpus with the replay drivers of a sanitizer build:
#
#   tests/fuzz/replay_all.sh <build/checked/tests/fuzz> <logs-dir>
#
# Each target runs under sanitized.sh (reports in <logs-dir>/<target>); exits non-zero when a
# target failed or wrote a report, naming it.
set -uo pipefail

if [ $# -ne 2 ]; then
  sed -n '2,7p' "$0"
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
drivers=$1
logs=$2
failed=()
for corpus in "$here"/corpus/*/; do
  target=$(basename "$corpus")
  status=0
  output=$("$here/sanitized.sh" "$logs/$target" "$drivers/$target" "$corpus" 2>&1) || status=$?
  if [ "$status" -eq 0 ]; then
    echo "$target: $(tail -n 1 <<<"$output")"
  else
    echo "$target: FAILED (status $status); its end:"
    tail -n 80 <<<"$output"
    failed+=("$target")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed: ${failed[*]}"
  exit 1
fi
