#!/usr/bin/env bash
# Builds the launcher, then measures the host's memory for large binary answers (readFile of a
# granted file, Http Binary) one and eight at once, and a large writeFile with greets from a
# second window meanwhile, and prints the figures. Arguments go to payload_bench.py (--help lists
# them). Without a display it runs under its own Xvfb and session bus.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
bench_run payload_bench.py -- "$@"
