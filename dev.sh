#!/usr/bin/env bash
# One entry point for developers and CI: installs what is missing (Debian 12),
# configures, builds and runs. ./dev.sh help lists the commands.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

BUILD_DIR=${BUILD_DIR:-build}
BUILD_TYPE=${BUILD_TYPE:-Release}
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}

BASE_PACKAGES=(qt6-base-dev cmake ninja-build g++)

usage() {
    cat <<USAGE
usage: ./dev.sh COMMAND

  demo     install what is missing, build, run tarnhost info and
           tarnhost run --svg tree.svg on the built-in drawing
  test     install what is missing, build (Release) and run the test suite
  build    install what is missing and build
  bench    install what is missing, build the benchmarks (Release, build-bench/)
           and run them: JSON, ratio tables and plot in build-bench/

Environment: BUILD_DIR (default build), BUILD_TYPE (default Release), JOBS;
bench uses BENCH_BUILD_DIR (default build-bench), BENCH_REPETITIONS (default 3)
and BENCH_FILTER (a benchmark regex).
USAGE
}

# Installs the given Debian packages that are not installed yet; as non-root,
# prints the apt-get line to run and stops.
ensure_packages() {
    local missing=() p
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$p")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "dev.sh: missing packages; install them with:" >&2
        echo "  sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
    echo "dev.sh: installing ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

configure() {
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE" "$@"
}

build() {
    cmake --build "$BUILD_DIR" --parallel "$JOBS"
}

cmd_build() {
    ensure_packages "${BASE_PACKAGES[@]}"
    configure
    build
}

cmd_test() {
    cmd_build
    ctest --test-dir "$BUILD_DIR" --output-on-failure --parallel "$JOBS"
}

BENCH_PACKAGES=(libbenchmark-dev libboost-dev python3)

cmd_bench() {
    ensure_packages "${BASE_PACKAGES[@]}" "${BENCH_PACKAGES[@]}"
    BUILD_DIR=${BENCH_BUILD_DIR:-build-bench}
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DTARN_BUILD_TESTS=OFF -DTARN_BUILD_BENCH=ON
    build
    "$BUILD_DIR/bench/tarn_bench" \
        --benchmark_repetitions="${BENCH_REPETITIONS:-3}" \
        --benchmark_report_aggregates_only=true \
        --benchmark_enable_random_interleaving=true \
        --benchmark_filter="${BENCH_FILTER:-.}" \
        --benchmark_out="$BUILD_DIR/bench.json" --benchmark_out_format=json
    python3 bench/report.py "$BUILD_DIR/bench.json" --svg "$BUILD_DIR/time-per-op.svg" \
        --medians "$BUILD_DIR/bench-medians.json" |
        tee "$BUILD_DIR/bench-report.md"
}

# The host program on the built-in drawing: plugin information, report, tree.svg.
cmd_demo() {
    cmd_build
    local host="$BUILD_DIR/tools/tarnhost"
    echo
    echo "\$ tarnhost info"
    "$host" info
    echo
    echo "\$ tarnhost run --svg tree.svg"
    "$host" run --svg tree.svg
}

case "${1:-}" in
    demo) cmd_demo ;;
    test) cmd_test ;;
    bench) cmd_bench ;;
    build) cmd_build ;;
    help|-h|--help) usage ;;
    *) usage >&2; exit 2 ;;
esac
