#!/usr/bin/env bash
# Sets up the machine, builds ZORV (Release) and starts it. Arguments are
# passed on to the program (for example: --lang en).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

BUILD_DIR="${ZORV_BUILD_DIR:-build}"
export CCACHE_DIR="${CCACHE_DIR:-$PWD/.ccache}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZORV_BUILD_TESTS=OFF -DZORV_BUILD_BENCH=OFF
cmake --build "$BUILD_DIR" -j "$(nproc)" --target zorv
exec "$BUILD_DIR/zorv" "$@"
