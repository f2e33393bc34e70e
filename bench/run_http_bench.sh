#!/usr/bin/env bash
# Builds the launcher, then measures the Http module against nginx on loopback (requests in
# flight next to curl --parallel, host memory for the largest answers) and prints the figures.
# Arguments go to http_bench.py (--help lists them). Without a display it runs under its own
# Xvfb and session bus.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
bench_run http_bench.py -- "$@"
