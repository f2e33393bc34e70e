# Sourced by the run_*_bench.sh scripts: builds the launcher (and any extra bench programs) under
# the shared build lock, takes run copies of them, and runs the harness under its own Xvfb and
# session bus when there is no display.
#
#   bench_run <harness.py> [extra bench target]... -- "$@"
#
# The harness gets WENK_BINARY (the launcher's copy) and WENK_BENCH_BIN (the folder of the copies,
# which also holds the build settings: the harness reads the server host names from them).
bench_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
bench_root=$(dirname "$bench_here")

bench_run() {
  local harness=$1 script=$0
  shift
  local extra=()
  while [ "$1" != "--" ]; do
    extra+=("$1")
    shift
  done
  shift
  if [ "${1:-}" = "--inside" ]; then
    shift
    # The system interpreter: the end-to-end helpers use its GObject bindings.
    exec /usr/bin/python3 "$bench_here/$harness" "$@"
  fi
  local build=${WENK_BUILD_DIR:-$bench_root/build}
  if [ ! -f "$build/build.ninja" ]; then
    (cd "$bench_root" && flock /tmp/wenk-build.lock scripts/build.sh)
  fi
  # Run copies taken under the lock: the shared build may relink a program while we measure.
  WENK_BENCH_BIN=$(mktemp -d /tmp/wenk-bench-bin.XXXXXX)
  trap 'rm -rf "$WENK_BENCH_BIN"' EXIT
  flock /tmp/wenk-build.lock sh -c '
    build=$1 copies=$2
    shift 2
    cmake --build "$build" --target wenkplus "$@" -j2 >&2 && cp "$build/wenkplus" "$build/CMakeCache.txt" "$copies/" &&
    for target in "$@"; do cp "$build/bench/$target" "$copies/" || exit 1; done' sh "$build" "$WENK_BENCH_BIN" "${extra[@]}"
  export WENK_BENCH_BIN WENK_BINARY="$WENK_BENCH_BIN/wenkplus"
  if [ -z "${DISPLAY:-}" ]; then
    # xvfb-run exports DISPLAY before the session bus starts; everything on the bus ends with it.
    xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- "$script" --inside "$@"
  else
    "$script" --inside "$@"
  fi
}
