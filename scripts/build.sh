#!/usr/bin/env bash
# Configures and builds.
#
#   scripts/build.sh            the program and its tests in build/ (or $WENK_BUILD_DIR),
#                               RelWithDebInfo (or $CMAKE_BUILD_TYPE) with line tables only
#                               (-O2 -g1: a failure's stack with file and line, in a third less
#                               time; CMAKE_BUILD_TYPE=Debug gives a debugger the variables too)
#   scripts/build.sh --launcher the launcher alone in build/ (what scripts/run.sh needs)
#   scripts/build.sh --checked [target...]
#                               the checked tree in build/checked (or $WENK_CHECKED_DIR): assertions
#                               on, AddressSanitizer and UndefinedBehaviorSanitizer on the program's
#                               code (the tests' own is compiled plainly), -O1 -g1, no
#                               benchmarks; the launcher, the unit tests and the fuzz replays, or
#                               the targets named; the pages' console goes to the terminal
#                               (WENK_CONSOLE_TO_TERMINAL)
#
# Jobs: $WENK_BUILD_JOBS, else the number of processors. Sources are compiled in batches (a unity
# build: about twice as fast from scratch); WENK_UNITY_BUILD=OFF compiles file by file, which
# rebuilds less after a small edit.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${WENK_BUILD_JOBS:-$(nproc)}
unity=-DCMAKE_UNITY_BUILD=${WENK_UNITY_BUILD:-ON}
if [ "${1:-}" = "--checked" ]; then
  BUILD_DIR=${WENK_CHECKED_DIR:-${WENK_BUILD_DIR:-build}/checked}
  # Debug keeps assert() (no NDEBUG); -O1 keeps the sanitized build and its runs short.
  cmake -S . -B "$BUILD_DIR" -G Ninja "$unity" -DCMAKE_BUILD_TYPE=Debug -DWENK_SANITIZE=ON -DWENK_BUILD_BENCH=OFF \
    -DWENK_CONSOLE_TO_TERMINAL=ON \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" >/dev/null
  shift
  targets=("$@")
  [ ${#targets[@]} -gt 0 ] || targets=(wenkplus unit_tests fuzz_targets)
  cmake --build "$BUILD_DIR" -j"$jobs" --target "${targets[@]}"
  exit 0
fi
BUILD_DIR=${WENK_BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja "$unity" -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE:-RelWithDebInfo} \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" >/dev/null
if [ "${1:-}" = "--launcher" ]; then
  cmake --build "$BUILD_DIR" -j"$jobs" --target wenkplus
else
  cmake --build "$BUILD_DIR" -j"$jobs"
fi
