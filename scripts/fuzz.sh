#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan and UBSan) in their own folder and
# runs each on its seed corpus for the given number of seconds (default 600),
# one after the other. New inputs go to a working corpus in the build folder;
# a finding is kept there as crash-*, timeout-* or oom-* and ends the run with
# a failure.
#   scripts/fuzz.sh [seconds] [target...]     e.g. scripts/fuzz.sh 60 fuzz_ui_state
# Set ZORV_FUZZ_BUILD_DIR for another build folder (default build-fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_EACH="${1:-600}"
shift || true
BUILD_DIR="${ZORV_FUZZ_BUILD_DIR:-build-fuzz}"
JOBS="${ZORV_JOBS:-$(nproc)}"
CXX_CLANG="$(command -v clang++ || true)"
if [ -z "$CXX_CLANG" ]; then
    echo "fuzz: clang++ is not installed (scripts/setup.sh installs it)" >&2
    exit 1
fi
export CCACHE_DIR="${CCACHE_DIR:-$PWD/.ccache}"

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_CXX_COMPILER="$CXX_CLANG" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZORV_BUILD_FUZZ=ON -DZORV_BUILD_TESTS=OFF -DZORV_BUILD_BENCH=OFF -DZORV_SANITIZE=ON >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS" --target zorv_fuzz_targets

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for source in fuzz/fuzz_*.cpp; do
        targets+=("$(basename "$source" .cpp)")
    done
fi

# ASan keeps freed memory back to catch late uses; held to 64 MiB, so the
# memory limit measures what the readers use rather than that reserve.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:quarantine_size_mb=64}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
status=0
for target in "${targets[@]}"; do
    name="${target#fuzz_}"
    seeds="fuzz/corpus/$name"
    work="$BUILD_DIR/fuzz/corpus-$name"
    findings="$BUILD_DIR/fuzz/findings-$name"
    dict=()
    [ -f "fuzz/dict/$name.dict" ] && dict=(-dict="fuzz/dict/$name.dict")
    mkdir -p "$work" "$findings"
    echo "fuzz: $target for ${SECONDS_EACH}s"
    # Inputs up to 1 MiB; no input may take 2 s or 512 MiB.
    if ! "$BUILD_DIR/fuzz/$target" -max_total_time="$SECONDS_EACH" -timeout=2 -rss_limit_mb=512 \
        -max_len=1048576 "${dict[@]}" -print_final_stats=1 -artifact_prefix="$findings/" "$work" "$seeds" \
        >"$BUILD_DIR/fuzz/$target.log" 2>&1; then
        echo "fuzz: $target found a fault; see $BUILD_DIR/fuzz/$target.log and $findings/" >&2
        tail -n 40 "$BUILD_DIR/fuzz/$target.log" >&2
        status=1
    else
        grep -E "^stat::number_of_executed_units|^stat::average_exec_per_sec|^stat::peak_rss_mb" \
            "$BUILD_DIR/fuzz/$target.log" | sed "s/^/fuzz: $target /"
        grep -E "^#[0-9]+.*(DONE|pulse|REDUCE|NEW)" "$BUILD_DIR/fuzz/$target.log" | tail -n 1 | sed "s/^/fuzz: $target /"
    fi
done
exit $status
