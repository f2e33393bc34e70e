#!/usr/bin/env bash
# Builds the launcher and the bare echo window, then measures the bridge round trip and start-up
# of both in one run and prints the figures. Arguments go to bridge_bench.py (--help lists them).
# Without a display it runs under its own Xvfb and session bus.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
bench_run bridge_bench.py bare_echo_window -- "$@"
