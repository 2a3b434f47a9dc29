#!/usr/bin/env bash
# One entry point for developers and CI: installs what is missing (Debian 12
# or 13), configures, builds and runs. ./dev.sh help lists the commands.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

BUILD_DIR=${BUILD_DIR:-build}
BUILD_TYPE=${BUILD_TYPE:-Release}
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}

# dpkg-dev: the Debian packages' dependencies come from dpkg-shlibdeps;
# pkgconf: a host built with pkg-config against them (tst_package and
# ./dev.sh package).
BASE_PACKAGES=(qt6-base-dev cmake ninja-build g++ dpkg-dev pkgconf)
# ./dev.sh package checks the packages with lintian.
PACKAGE_PACKAGES=(lintian)
# The sanitizer builds and the fuzzer use clang and its sanitizer runtimes (libFuzzer
# included); the unversioned names follow each release's default clang.
SANITIZER_PACKAGES=(clang libclang-rt-dev)
# The benchmarks' peer (Boost.Geometry's R-tree) and the report's plots.
BENCH_PACKAGES=(libbenchmark-dev libboost-dev python3)
DOCS_PACKAGES=(doxygen)
FORMAT_PACKAGES=(clang-format git)
# The Debian 13 root is made with debootstrap; the checkout is cloned into it.
# The fresh Debian 12 root of ./dev.sh package-root is made the same way.
MATRIX_PACKAGES=(debootstrap wget git)

usage() {
    cat <<USAGE
usage: ./dev.sh COMMAND

  demo     install what is missing, build, run tarnhost info and
           tarnhost run --svg tree.svg on the built-in drawing
  test     install what is missing, build (Release) and run the test suite
  build    install what is missing and build
  sanitize build the test suite with clang as a Debug build, assertions on,
           under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/)
           and run it, then the concurrent-readers, allocation-failure and
           pair-threads tests under ThreadSanitizer (build-tsan/)
  fuzz [SECONDS]
           build the libFuzzer targets (build-fuzz/) and fuzz for SECONDS in
           all (default 60): three quarters the index, from tests/fuzz/corpus,
           one quarter tarnhost's CSV reader, from tests/fuzz/corpus-csv
  bench    install what is missing, build the benchmarks (Release, build-bench/)
           and run them: JSON, ratio tables and plot in build-bench/
  clang    build the test suite with clang (Release, build-clang/), warnings
           as errors, and run it
  format-check [all]
           check the C++ files changed since the branch left main (committed
           or not) against .clang-format and for comment lines over 100
           columns, changing nothing; FORMAT_BASE names another base; with
           all, every tracked C++ file (CI does that)
  matrix   (root) run ./dev.sh test, ./dev.sh demo and ./dev.sh package
           (with the packages installed and purged) on a clone of the
           committed checkout inside a minimal Debian 13 root, warnings as
           errors; the root is made once with debootstrap and kept in
           MATRIX_CACHE (default /var/cache/tarnspatialindexpro)
  package  build for /usr in build-package/ with Debian's hardening flags
           (dpkg-buildflags) and make the Debian packages (library, its -dev,
           stand-in core and its -dev, demo host) in build-package/packages,
           versioned for the Debian release that builds them (-1~deb12u1);
           check them with lintian (an error or a warning fails), check the
           hardening of every program file,
           unpack them into a fresh folder and build and run host projects
           (CMake and pkg-config) against them; inside the matrix's Debian 13
           root also install them, build, install and run a host against
           /usr, and purge them (scripts/package-install-check.sh)
  package-root
           (root) install the packages of ./dev.sh package in a fresh
           minimal Debian 12 root and check them there as package does
           inside the matrix; the bare root is made once with debootstrap and
           kept in PACKAGE_ROOT_CACHE (default
           /var/cache/tarnspatialindexpro-bookworm)
  docs     build, install the plugin-dev component into BUILD_DIR/docs-prefix and
           write the HTML API reference of its headers to BUILD_DIR/docs/html
           with Doxygen; any warning (an undocumented member too) fails

Environment: BUILD_DIR (default build), BUILD_TYPE (default Release), JOBS,
TARN_WERROR (ON: warnings are errors), TARN_PACKAGE_INSTALL_CHECK (set: package
also installs, uses and purges the packages; only in a root made for it);
clang uses CLANG_BUILD_DIR (default build-clang); bench uses BENCH_BUILD_DIR
(default build-bench), BENCH_REPETITIONS (default 3), BENCH_PROCESSES (default
3: processes run one after the other) and BENCH_FILTER (a benchmark regex); package uses PACKAGE_BUILD_DIR (default build-package),
TARN_PACKAGE_MAINTAINER (the packages' Maintainer field), TARN_PACKAGE_REVISION
(the Debian revision, default 1~debNNu1 for Debian NN) and SOURCE_DATE_EPOCH (the changelog's date,
default the last commit's); package-root uses PACKAGE_BUILD_DIR,
PACKAGE_ROOT_CACHE, PACKAGE_ROOT_MIRROR (default the archive apt uses here) and
PACKAGE_ROOT_TIMEOUT (seconds, default 1800); matrix uses MATRIX_CACHE,
MATRIX_MIRROR (default the archive apt uses here) and MATRIX_TIMEOUT (seconds,
default 3600).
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

# The configurations are CMakePresets.json's (release, clang, asan, tsan, fuzz,
# bench), which IDEs read too; dev.sh adds the packages, the folders the
# environment names, and the runs.
configure() {
    cmake --preset release -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE="$BUILD_TYPE" \
        ${TARN_WERROR:+-DTARN_WERROR="$TARN_WERROR"} "$@"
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

cmd_bench() {
    ensure_packages "${BASE_PACKAGES[@]}" "${BENCH_PACKAGES[@]}"
    BUILD_DIR=${BENCH_BUILD_DIR:-build-bench}
    cmake --preset bench -B "$BUILD_DIR"
    build
    # The caches as the system describes them: the figures depend on them.
    {
        lscpu | grep -E '^(Model name|Thread|Core|Socket|L[123])' || true
        for index in /sys/devices/system/cpu/cpu0/cache/index*; do
            [ -r "$index/size" ] || continue
            printf 'cpu0 L%s %s: %s, %s-way, line %s B, shared with CPUs %s\n' \
                "$(cat "$index/level")" "$(cat "$index/type")" "$(cat "$index/size")" \
                "$(cat "$index/ways_of_associativity")" "$(cat "$index/coherency_line_size")" \
                "$(cat "$index/shared_cpu_list")"
        done
    } > "$BUILD_DIR/machine.txt"
    # Several processes one after the other: the spread between processes
    # (placement, frequency, neighbours) is larger than within one.
    local runs=()
    for k in $(seq 1 "${BENCH_PROCESSES:-3}"); do
        "$BUILD_DIR/bench/tarn_bench" \
            --benchmark_repetitions="${BENCH_REPETITIONS:-3}" \
            --benchmark_report_aggregates_only=true \
            --benchmark_enable_random_interleaving=true \
            --benchmark_filter="${BENCH_FILTER:-.}" \
            --benchmark_out="$BUILD_DIR/bench-$k.json" --benchmark_out_format=json
        runs+=("$BUILD_DIR/bench-$k.json")
    done
    python3 bench/report.py "${runs[@]}" --svg "$BUILD_DIR/time-per-op.svg" \
        --machine "$BUILD_DIR/machine.txt" --medians "$BUILD_DIR/bench-medians.json" |
        tee "$BUILD_DIR/bench-report.md"
}

# Packages for a Debian system: prefix /usr, the libraries in the multiarch
# folder, the plugin folder below it (lib/<multiarch>/tarn/plugins).
cmd_package() {
    ensure_packages "${BASE_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}"
    BUILD_DIR=${PACKAGE_BUILD_DIR:-build-package}
    local multiarch
    multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
    local fields=()
    [ -n "${TARN_PACKAGE_MAINTAINER:-}" ] && fields+=(-DTARN_PACKAGE_MAINTAINER="$TARN_PACKAGE_MAINTAINER")
    [ -n "${TARN_PACKAGE_REVISION:-}" ] && fields+=(-DTARN_PACKAGE_REVISION="$TARN_PACKAGE_REVISION")
    # Debian's hardening flags, as a package build takes them from
    # dpkg-buildflags (stack protector, fortified functions, RELRO, BIND_NOW),
    # passed on the command line so that they reach an existing build folder
    # too; the Release flags (-O3) come after them. CMake reads no CPPFLAGS.
    local CFLAGS CPPFLAGS CXXFLAGS LDFLAGS
    eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh |
        grep -E '^export (CPPFLAGS|CXXFLAGS|LDFLAGS)=')"
    configure -DTARN_BUILD_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr "${fields[@]}" \
        -DCMAKE_INSTALL_LIBDIR="lib/$multiarch" \
        -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS" \
        -DCMAKE_SHARED_LINKER_FLAGS="$LDFLAGS" -DCMAKE_MODULE_LINKER_FLAGS="$LDFLAGS" \
        -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS"
    build
    # The changelog's date and the copyright's year from the last commit, so
    # that the same sources give the same packages.
    SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}
    export SOURCE_DATE_EPOCH
    cmake --build "$BUILD_DIR" --target packages
    # Clean: an error or a warning fails. The two warnings kept are overridden
    # in the packages themselves, each with its reason (docs/packaging.md).
    lintian --fail-on error,warning \
        "$BUILD_DIR"/packages/*.deb
    cmake -DBUILD_DIR="$PWD/$BUILD_DIR" -DWORK_DIR="$PWD/$BUILD_DIR/package-check" \
        -DGENERATOR=Ninja -DCXX_COMPILER="${CXX:-c++}" -DHARDENED=ON \
        -P tests/package/run.cmake
    # Installing them changes the system: only inside a root made for it.
    if [ -n "${TARN_PACKAGE_INSTALL_CHECK:-}" ]; then
        scripts/package-install-check.sh "$BUILD_DIR/packages"
    fi
    echo "dev.sh: packages checked, in $BUILD_DIR/packages:"
    ls -1 "$BUILD_DIR/packages"
}

# The packages installed in a fresh Debian 12 root: scripts/package-root.sh.
cmd_package_root() {
    [ "$(id -u)" -eq 0 ] || { echo "dev.sh package-root: needs root (debootstrap, chroot and mounts)" >&2; exit 1; }
    ensure_packages "${MATRIX_PACKAGES[@]}"
    scripts/package-root.sh "${PACKAGE_BUILD_DIR:-build-package}/packages"
}

# The reference is made from the headers as installed, not from the sources.
cmd_docs() {
    ensure_packages "${BASE_PACKAGES[@]}" "${DOCS_PACKAGES[@]}"
    configure
    build
    local prefix="$PWD/$BUILD_DIR/docs-prefix" output="$PWD/$BUILD_DIR/docs"
    rm -rf "$prefix" "$output"
    cmake --install "$BUILD_DIR" --component plugin-dev --prefix "$prefix" >/dev/null
    local include="$prefix/include/tarnspatialindexpro" version
    version=$(sed -n 's/^#define TARNSPATIALINDEXPRO_VERSION_STR "\(.*\)"$/\1/p' \
        "$include/index/ZSpatialIndexProVersion.h")
    mkdir -p "$output"
    (cd docs/api &&
        TARN_DOCS_INCLUDE="$include" TARN_DOCS_OUTPUT="$output" TARN_VERSION="$version" \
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

cmd_sanitize() {
    ensure_packages "${BASE_PACKAGES[@]}" "${SANITIZER_PACKAGES[@]}"
    # asan is a Debug build: assert() and Q_ASSERT are on, so every precondition
    # the tree states is checked on every call of the suite; -O1 keeps it quick.
    # Its test preset also sets CXXFLAGS and LDFLAGS for the projects that the
    # tests configure themselves (the consumer of the installed package, the
    # add_subdirectory host).
    cmake --preset asan
    cmake --build --preset asan --parallel "$JOBS"
    ctest --preset asan --parallel "$JOBS"

    cmake --preset tsan
    cmake --build --preset tsan --parallel "$JOBS"
    ctest --preset tsan --verbose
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
    # Optimised, but with assert() on (the preset's flags leave out NDEBUG).
    cmake --preset fuzz
    cmake --build --preset fuzz --parallel "$JOBS"
    # The index has the larger state space: three quarters of the time.
    local csvSeconds=$((seconds / 4 > 0 ? seconds / 4 : 1))
    local indexSeconds=$((seconds - csvSeconds > 0 ? seconds - csvSeconds : 1))
    run_fuzzer index corpus "$indexSeconds"
    run_fuzzer csv corpus-csv "$csvSeconds"
}

# Fails on a comment line wider than 100 columns in the given files:
# .clang-format keeps comments as written (ReflowComments: false), so its
# column limit does not reach them. Columns are characters, as clang-format
# counts them.
check_comment_width() {
    local long
    long=$(LC_ALL=C.UTF-8 grep -nHP '^(?=.{101,}$)(\s*(//|/\*|\*)|.*//)' -- "$@") || true
    [ -z "$long" ] && return 0
    echo "$long" >&2
    echo "dev.sh: comment lines over 100 columns; break them by hand" >&2
    return 1
}

# Only the changed files: quick, and a file is formatted when it is touched.
cmd_format_check() {
    ensure_packages "${FORMAT_PACKAGES[@]}"
    local base files=()
    if [ "${1:-}" = all ]; then
        mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
        clang-format --dry-run --Werror "${files[@]}"
        check_comment_width "${files[@]}"
        echo "dev.sh: all ${#files[@]} C++ files formatted as .clang-format says"
        return 0
    fi
    base=$(git merge-base HEAD "${FORMAT_BASE:-main}" 2>/dev/null) || base=HEAD
    mapfile -t files < <({
        git diff --name-only --diff-filter=ACMR "$base" -- '*.cpp' '*.h'
        git ls-files --others --exclude-standard -- '*.cpp' '*.h'
    } | sort -u)
    if [ ${#files[@]} -eq 0 ]; then
        echo "dev.sh: no C++ file changed since $(git rev-parse --short "$base")"
        return 0
    fi
    clang-format --dry-run --Werror "${files[@]}"
    check_comment_width "${files[@]}"
    echo "dev.sh: ${#files[@]} changed C++ files formatted as .clang-format says"
}

# The suite with clang in Release, as users' clang builds see it.
cmd_clang() {
    ensure_packages "${BASE_PACKAGES[@]}" clang
    BUILD_DIR=${CLANG_BUILD_DIR:-build-clang}
    cmake --preset clang -B "$BUILD_DIR"
    build
    ctest --test-dir "$BUILD_DIR" --output-on-failure --parallel "$JOBS"
}

# The second platform in a Debian 13 root of its own: scripts/matrix.sh.
cmd_matrix() {
    [ "$(id -u)" -eq 0 ] || { echo "dev.sh matrix: needs root (debootstrap, chroot and mounts)" >&2; exit 1; }
    ensure_packages "${MATRIX_PACKAGES[@]}"
    JOBS="$JOBS" scripts/matrix.sh
}

case "${1:-}" in
    demo) cmd_demo ;;
    test) cmd_test ;;
    bench) cmd_bench ;;
    docs) cmd_docs ;;
    package) cmd_package ;;
    package-root) cmd_package_root ;;
    build) cmd_build ;;
    sanitize) cmd_sanitize ;;
    fuzz) shift; cmd_fuzz "$@" ;;
    clang) cmd_clang ;;
    format-check) shift; cmd_format_check "$@" ;;
    matrix) cmd_matrix ;;
    help|-h|--help) usage ;;
    *) usage >&2; exit 2 ;;
esac
