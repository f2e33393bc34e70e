#!/usr/bin/env bash
# Builds the launcher, then reads a large granted file through the local file scheme and its
# loopback route (ranges and whole), next to cat, with the host's memory, and prints the figures.
# Arguments go to range_bench.py (--help lists them). Without a display it runs under its own
# Xvfb and session bus.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
bench_run range_bench.py -- "$@"
