#!/usr/bin/env bash
# Builds the fuzz targets with clang in their own build tree and runs each for a bounded time.
#
#   tests/fuzz/run.sh [--build-dir DIR] [--seconds N] [--jobs N] [TARGET...] [-- LIBFUZZER_ARGS...]
#
# DIR defaults to build-fuzz/ at the top of the source tree, N to 10 (or $WENK_FUZZ_SECONDS),
# the build to 2 jobs; no TARGET runs them all, one after the other. Each target starts from its
# seed corpus (tests/fuzz/corpus/<target>, read only) and keeps what it finds in
# DIR/corpus/<target>; inputs that break a property or crash land in DIR/artifacts/<target>/.
# Exits non-zero when a target fails.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build_dir="$root/build-fuzz"
seconds=${WENK_FUZZ_SECONDS:-10}
jobs=2
targets=()
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build_dir=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --) shift; extra=("$@"); break ;;
    -h|--help) sed -n '2,11p' "$0"; exit 0 ;;
    *) targets+=("$1"); shift ;;
  esac
done
all_targets=(fuzz_bridge_message fuzz_module_decode fuzz_app_scheme fuzz_url fuzz_text_decode fuzz_script_literals
  fuzz_file_rules fuzz_http_rules fuzz_shortcut_shell)
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")

"$root/scripts/install-deps.sh" --fuzz

launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# -O1 keeps the clang build short; the sanitizers and the fuzzer flags come from tests/fuzz.
cmake -S "$root" -B "$build_dir" -G Ninja -DWENK_FUZZ=ON -DWENK_BUILD_TESTS=OFF -DWENK_BUILD_BENCH=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" "${launcher[@]}" >/dev/null
nice cmake --build "$build_dir" -j"$jobs" --target "${targets[@]}"

# Options of single targets.
target_options() {
  case "$1" in
    fuzz_bridge_message|fuzz_module_decode) echo "-dict=$here/bridge.dict" ;;
    fuzz_url) echo "-dict=$here/url.dict" ;;
    fuzz_file_rules) echo "-dict=$here/files.dict" ;;
    fuzz_http_rules) echo "-dict=$here/http.dict" ;;
    fuzz_shortcut_shell) echo "-dict=$here/shell.dict" ;;
    # Each fallback of the app scheme writes one line to standard error by design.
    fuzz_app_scheme) echo "-dict=$here/url.dict -close_fd_mask=2" ;;
  esac
}

failed=()
summary=()
for target in "${targets[@]}"; do
  corpus="$build_dir/corpus/$target"
  artifacts="$build_dir/artifacts/$target"
  log="$build_dir/logs/$target.log"
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
  echo "== $target: ${seconds}s"
  status=0
  # shellcheck disable=SC2046
  "$build_dir/tests/fuzz/$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" $(target_options "$target") "${extra[@]}" \
    "$corpus" "$here/corpus/$target" >"$log" 2>&1 || status=$?
  stats=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 || true)
  runs=$(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}' || true)
  summary+=("$target: ${runs:-?} runs; ${stats:-no final stats}")
  if [ "$status" -ne 0 ]; then
    failed+=("$target")
    echo "$target failed (status $status); log: $log; artifacts: $artifacts" >&2
    grep -E 'property violated|ERROR: |SUMMARY: |runtime error' -A 3 "$log" | head -n 40 >&2 || true
  fi
done

printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed: ${failed[*]}" >&2
  exit 1
fi
