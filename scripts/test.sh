#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (unit, page scripts, end to end) via CTest.
# End-to-end tests start their own Xvfb, session bus and loopback servers. The entries named
# checked_* (label checked) build and run the second tree, build/checked (assertions and
# sanitizers); any other entry runs in build/. Extra arguments go to ctest (-L unit, -LE checked).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
BUILD_DIR=${WENK_BUILD_DIR:-build}
cd "$BUILD_DIR"
# Three places: the checked tree's build takes one at the lowest priority, and the end-to-end
# tests, which mostly wait on the engine, share the processors it leaves.
ctest --output-on-failure --no-tests=error -j"${WENK_TEST_JOBS:-3}" "$@"
