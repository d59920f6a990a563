#!/usr/bin/env bash
# Sets up the machine, builds the program and every test with AddressSanitizer
# and UndefinedBehaviorSanitizer (Debug), runs all tests, then builds and runs
# them again as a Release build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

BUILD_DIR="${ZORV_TEST_BUILD_DIR:-build-test}"
JOBS="${ZORV_JOBS:-$(nproc)}"
export CCACHE_DIR="${CCACHE_DIR:-$PWD/.ccache}"

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZORV_SANITIZE=ON -DZORV_BUILD_TESTS=ON -DZORV_SHARED_LAYERS=ON
cmake --build "$BUILD_DIR" -j "$JOBS"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" "$@"

# The program ships as a Release build, so every test runs there as well
# (optimised code, no sanitizers; the benchmarks are left to the build above).
RELEASE_DIR="${ZORV_RELEASE_TEST_BUILD_DIR:-build-test-release}"
cmake -S . -B "$RELEASE_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZORV_BUILD_TESTS=ON -DZORV_BUILD_BENCH=OFF -DZORV_SHARED_LAYERS=ON
cmake --build "$RELEASE_DIR" -j "$JOBS"
ctest --test-dir "$RELEASE_DIR" --output-on-failure -j "$JOBS" "$@"

# The fuzz targets, built with clang, each run for a short while on its
# corpus so they keep building and passing (ZORV_FUZZ_SECONDS=0 skips them).
FUZZ_SECONDS="${ZORV_FUZZ_SECONDS:-20}"
if [ "$FUZZ_SECONDS" != 0 ] && command -v clang++ >/dev/null 2>&1; then
    bash scripts/fuzz.sh "$FUZZ_SECONDS"
fi
