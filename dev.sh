#!/usr/bin/env bash
# One entry point for developers and CI: installs what is missing (Debian 12),
# configures, builds and runs. ./dev.sh help lists the commands.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

BUILD_DIR=${BUILD_DIR:-build}
BUILD_TYPE=${BUILD_TYPE:-Release}
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}

BASE_PACKAGES=(qt6-base-dev cmake ninja-build g++)
# The sanitizer builds and the fuzzer use clang and its sanitizer runtimes (libFuzzer
# included); libclang-rt-dev follows the release's default clang (14 on Debian 12, 19 on 13).
SANITIZER_PACKAGES=(clang libclang-rt-dev)

usage() {
    cat <<USAGE
usage: ./dev.sh COMMAND

  demo     install what is missing, build, run tarnhost info and
           tarnhost run --svg tree.svg on the built-in drawing
  test     install what is missing, build (Release) and run the test suite
  build    install what is missing and build
  sanitize build the test suite with clang as a Debug build, assertions on,
           under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/)
           and run it, then the concurrent-readers test under ThreadSanitizer
           (build-tsan/)
  fuzz [SECONDS]
           build the libFuzzer targets (build-fuzz/) and fuzz for SECONDS in
           all (default 60): three quarters the index, from tests/fuzz/corpus,
           one quarter tarnhost's CSV reader, from tests/fuzz/corpus-csv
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

# Configures a clang build in its own directory of the given type with the given
# sanitizer flags.
configure_sanitized() {
    local dir=$1 type=$2 flags=$3
    shift 3
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" \
        -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_CXX_FLAGS="$flags -fno-omit-frame-pointer" \
        -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" "$@"
}

cmd_sanitize() {
    ensure_packages "${BASE_PACKAGES[@]}" "${SANITIZER_PACKAGES[@]}"
    # Debug: assert() and Q_ASSERT are on, so every precondition the tree
    # states is checked on every call of the suite; -O1 keeps it quick.
    local asan="-fsanitize=address,undefined -fno-sanitize-recover=all"
    configure_sanitized build-asan Debug "-O1 $asan"
    cmake --build build-asan --parallel "$JOBS"
    # CXXFLAGS and LDFLAGS reach the projects that the tests configure themselves
    # (the consumer of the installed package, the add_subdirectory host).
    CXXFLAGS="$asan" LDFLAGS="$asan" \
    ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:check_initialization_order=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ctest --test-dir build-asan --output-on-failure --parallel "$JOBS"

    configure_sanitized build-tsan RelWithDebInfo "-fsanitize=thread" -DTARN_BUILD_TESTS=ON
    cmake --build build-tsan --parallel "$JOBS" --target tst_concurrentreaders
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 build-tsan/tests/tst_concurrentreaders
}

# Runs one libFuzzer target for the given seconds; new inputs go to
# build-fuzz/corpus-NAME, the checked-in seeds in tests/fuzz/SEEDS are only read.
run_fuzzer() {
    local name=$1 seeds=$2 seconds=$3
    mkdir -p "build-fuzz/corpus-$name"
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "build-fuzz/tests/fuzz/fuzz_$name" -max_total_time="$seconds" -print_final_stats=1 \
        -max_len=4096 -timeout=30 -artifact_prefix="build-fuzz/$name-" \
        "build-fuzz/corpus-$name" "tests/fuzz/$seeds"
}

cmd_fuzz() {
    local seconds=${1:-60}
    ensure_packages "${BASE_PACKAGES[@]}" "${SANITIZER_PACKAGES[@]}"
    # Optimised, but with assert() on (no NDEBUG).
    configure_sanitized build-fuzz RelWithDebInfo "-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all" \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g" \
        -DTARN_BUILD_TESTS=OFF -DTARN_BUILD_FUZZER=ON
    cmake --build build-fuzz --parallel "$JOBS" --target fuzz_index fuzz_csv
    # The index has the larger state space: three quarters of the time.
    local csvSeconds=$((seconds / 4 > 0 ? seconds / 4 : 1))
    local indexSeconds=$((seconds - csvSeconds > 0 ? seconds - csvSeconds : 1))
    run_fuzzer index corpus "$indexSeconds"
    run_fuzzer csv corpus-csv "$csvSeconds"
}

case "${1:-}" in
    demo) cmd_demo ;;
    test) cmd_test ;;
    bench) cmd_bench ;;
    build) cmd_build ;;
    sanitize) cmd_sanitize ;;
    fuzz) shift; cmd_fuzz "$@" ;;
    help|-h|--help) usage ;;
    *) usage >&2; exit 2 ;;
esac
