#!/usr/bin/env bash
# Checks that the tree of this checkout behaves exactly like the tree of an
# earlier revision (default: main): same shapes, same window and radius query
# output, step by step over long random runs. Run it after speed work on
# spatial/.  usage: bench/reference_check.sh [REVISION] [RUNS]
# It builds and runs the CMake target reference_check (bench/reference/) in
# BUILD_DIR (default build-reference), with RUNS runs (default 24).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
rev=${1:-main}
runs=${2:-24}
dir=${BUILD_DIR:-build-reference}
cmake --preset release -B "$dir" -DTARN_BUILD_TESTS=OFF -DTARN_BUILD_TOOLS=OFF \
    -DTARN_REFERENCE_REVISION="$rev" -DTARN_REFERENCE_CHECK_RUNS="$runs" > /dev/null
cmake --build "$dir" --target reference_check --parallel "${JOBS:-$(nproc)}"
