#!/usr/bin/env bash
# One entry point for developers and CI: installs what is missing (Debian 12),
# configures, builds and runs. ./dev.sh help lists the commands.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

BUILD_DIR=${BUILD_DIR:-build}
BUILD_TYPE=${BUILD_TYPE:-Release}
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}

# dpkg-dev and file: CPack names the Debian packages' dependencies with
# dpkg-shlibdeps, which needs file to tell libraries and programs (tst_package
# and ./dev.sh package).
BASE_PACKAGES=(qt6-base-dev cmake ninja-build g++ dpkg-dev file)
# The sanitizer builds and the fuzzer use clang and its sanitizer runtimes (libFuzzer included).
SANITIZER_PACKAGES=(clang libclang-rt-14-dev)

usage() {
    cat <<USAGE
usage: ./dev.sh COMMAND

  demo     install what is missing, build, run tarnhost info and
           tarnhost run --svg tree.svg on the built-in drawing
  test     install what is missing, build (Release) and run the test suite
  build    install what is missing and build
  sanitize build the test suite with clang under AddressSanitizer and
           UndefinedBehaviorSanitizer (build-asan/) and run it, then the
           concurrent-readers test under ThreadSanitizer (build-tsan/)
  fuzz [SECONDS]
           build the libFuzzer target (build-fuzz/) and fuzz the index for
           SECONDS (default 60), starting from tests/fuzz/corpus
  bench    install what is missing, build the benchmarks (Release, build-bench/)
           and run them: JSON, ratio tables and plot in build-bench/
  package  build for /usr in build-package/ and make the Debian packages
           (plugin, stand-in core, demo host) in build-package/packages;
           then unpack them into a fresh root and build and run a host
           project against them
  docs     build, install the plugin component into BUILD_DIR/docs-prefix and
           write the HTML API reference of its headers to BUILD_DIR/docs/html
           with Doxygen; any warning (an undocumented member too) fails

Environment: BUILD_DIR (default build), BUILD_TYPE (default Release), JOBS;
bench uses BENCH_BUILD_DIR (default build-bench), BENCH_REPETITIONS (default 3)
and BENCH_FILTER (a benchmark regex); package uses PACKAGE_BUILD_DIR (default
build-package) and TARN_PACKAGE_MAINTAINER (the packages' Maintainer field).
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

# Packages for a Debian system: prefix /usr, the libraries in the multiarch
# folder, the plugin folder below it.
cmd_package() {
    ensure_packages "${BASE_PACKAGES[@]}"
    BUILD_DIR=${PACKAGE_BUILD_DIR:-build-package}
    local multiarch
    multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
    local maintainer=()
    [ -n "${TARN_PACKAGE_MAINTAINER:-}" ] && maintainer=(-DTARN_PACKAGE_MAINTAINER="$TARN_PACKAGE_MAINTAINER")
    configure -DTARN_BUILD_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr "${maintainer[@]}" \
        -DCMAKE_INSTALL_LIBDIR="lib/$multiarch" \
        -DTARN_PLUGIN_INSTALL_DIR="lib/$multiarch/tarn/plugins"
    build
    cmake --build "$BUILD_DIR" --target packages
    cmake -DBUILD_DIR="$PWD/$BUILD_DIR" -DWORK_DIR="$PWD/$BUILD_DIR/package-check" \
        -DGENERATOR=Ninja -DCXX_COMPILER="${CXX:-c++}" \
        -P tests/package/run.cmake
    echo "dev.sh: packages checked, in $BUILD_DIR/packages:"
    ls -1 "$BUILD_DIR/packages"
}

DOCS_PACKAGES=(doxygen)

# The reference is made from the headers as installed, not from the sources.
cmd_docs() {
    ensure_packages "${BASE_PACKAGES[@]}" "${DOCS_PACKAGES[@]}"
    configure
    build
    local prefix="$PWD/$BUILD_DIR/docs-prefix" output="$PWD/$BUILD_DIR/docs"
    rm -rf "$prefix" "$output"
    cmake --install "$BUILD_DIR" --component plugin --prefix "$prefix" >/dev/null
    local version
    version=$(sed -n 's/^#define TARNSPATIALINDEXPRO_VERSION_STR "\(.*\)"$/\1/p' \
        "$prefix/include/index/ZSpatialIndexProVersion.h")
    mkdir -p "$output"
    (cd docs/api &&
        TARN_DOCS_INCLUDE="$prefix/include" TARN_DOCS_OUTPUT="$output" TARN_VERSION="$version" \
            doxygen Doxyfile)
    echo "dev.sh: API reference in $output/html/index.html"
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

# Configures a clang build in its own directory with the given sanitizer flags.
configure_sanitized() {
    local dir=$1 flags=$2
    shift 2
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_CXX_FLAGS="$flags -fno-omit-frame-pointer" \
        -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" "$@"
}

cmd_sanitize() {
    ensure_packages "${BASE_PACKAGES[@]}" "${SANITIZER_PACKAGES[@]}"
    local asan="-fsanitize=address,undefined -fno-sanitize-recover=all"
    configure_sanitized build-asan "$asan"
    cmake --build build-asan --parallel "$JOBS"
    # CXXFLAGS and LDFLAGS reach the projects that the tests configure themselves
    # (the consumer of the installed package, the add_subdirectory host).
    CXXFLAGS="$asan" LDFLAGS="$asan" \
    ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:check_initialization_order=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ctest --test-dir build-asan --output-on-failure --parallel "$JOBS"

    configure_sanitized build-tsan "-fsanitize=thread" -DTARN_BUILD_TESTS=ON
    cmake --build build-tsan --parallel "$JOBS" --target tst_concurrentreaders
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 build-tsan/tests/tst_concurrentreaders
}

cmd_fuzz() {
    local seconds=${1:-60}
    ensure_packages "${BASE_PACKAGES[@]}" "${SANITIZER_PACKAGES[@]}"
    configure_sanitized build-fuzz "-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all" \
        -DTARN_BUILD_TESTS=OFF -DTARN_BUILD_FUZZER=ON
    cmake --build build-fuzz --parallel "$JOBS" --target fuzz_index
    # New inputs go to build-fuzz/corpus; the checked-in seeds are only read.
    mkdir -p build-fuzz/corpus
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        build-fuzz/tests/fuzz/fuzz_index -max_total_time="$seconds" -print_final_stats=1 \
        -max_len=4096 -timeout=30 -artifact_prefix=build-fuzz/ \
        build-fuzz/corpus tests/fuzz/corpus
}

case "${1:-}" in
    demo) cmd_demo ;;
    test) cmd_test ;;
    bench) cmd_bench ;;
    docs) cmd_docs ;;
    package) cmd_package ;;
    build) cmd_build ;;
    sanitize) cmd_sanitize ;;
    fuzz) shift; cmd_fuzz "$@" ;;
    help|-h|--help) usage ;;
    *) usage >&2; exit 2 ;;
esac
