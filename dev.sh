#!/usr/bin/env bash
# One entry point for developers and CI: installs what is missing (Debian 12
# or 13), configures, builds and runs. ./dev.sh help lists the commands.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

BUILD_DIR=${BUILD_DIR:-build}
BUILD_TYPE=${BUILD_TYPE:-Release}
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}

# dpkg-dev and file: CPack names the Debian packages' dependencies with
# dpkg-shlibdeps, which needs file to tell libraries and programs (tst_package
# and ./dev.sh package).
BASE_PACKAGES=(qt6-base-dev cmake ninja-build g++ dpkg-dev file)
# The sanitizer builds and the fuzzer use clang and its sanitizer runtimes (libFuzzer
# included); the unversioned names follow each release's default clang.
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
  clang    build the test suite with clang (Release, build-clang/), warnings
           as errors, and run it
  format-check [all]
           check the C++ files changed since the branch left main (committed
           or not) against .clang-format, changing nothing; FORMAT_BASE names
           another base; with all, every tracked C++ file (CI does that)
  matrix   (root) run ./dev.sh test and ./dev.sh demo on a clone of the
           committed checkout inside a minimal Debian 13 root, warnings as
           errors; the root is made once with debootstrap and kept in
           MATRIX_CACHE (default /var/cache/tarnspatialindexpro)
  package  build for /usr in build-package/ and make the Debian packages
           (plugin, stand-in core, demo host) in build-package/packages;
           then unpack them into a fresh root and build and run a host
           project against them
  docs     build, install the plugin component into BUILD_DIR/docs-prefix and
           write the HTML API reference of its headers to BUILD_DIR/docs/html
           with Doxygen; any warning (an undocumented member too) fails

Environment: BUILD_DIR (default build), BUILD_TYPE (default Release), JOBS,
TARN_WERROR (ON: warnings are errors);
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

BENCH_PACKAGES=(libbenchmark-dev libboost-dev python3)

cmd_bench() {
    ensure_packages "${BASE_PACKAGES[@]}" "${BENCH_PACKAGES[@]}"
    BUILD_DIR=${BENCH_BUILD_DIR:-build-bench}
    cmake --preset bench -B "$BUILD_DIR"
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

FORMAT_PACKAGES=(clang-format git)

# Only the changed files: quick, and a file is formatted when it is touched.
cmd_format_check() {
    ensure_packages "${FORMAT_PACKAGES[@]}"
    local base files=()
    if [ "${1:-}" = all ]; then
        mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
        clang-format --dry-run --Werror "${files[@]}"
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

# ./dev.sh matrix: the second platform, Debian 13, in a root made by debootstrap.
# The bare root is kept in MATRIX_CACHE. The first run works in a copy of it, so
# dev.sh installs its packages there as on a new machine; when that run passes,
# its root (without the clone) is kept as the tools root, and later runs start
# from a copy of that: dev.sh then finds its packages installed. The downloaded
# packages are kept beside the roots.
MATRIX_SUITE=trixie
MATRIX_CACHE=${MATRIX_CACHE:-/var/cache/tarnspatialindexpro}
MATRIX_TIMEOUT=${MATRIX_TIMEOUT:-3600}
MATRIX_CHILD=
MATRIX_SIGNAL=0

matrix_fail() {
    echo "dev.sh matrix: $*" >&2
    exit 1
}

# The Debian archive this machine's apt uses: the first source of the running
# release's own suite, from the deb822 files, then from sources.list.
apt_mirror() {
    local codename
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    [ -n "$codename" ] || return 0
    # shellcheck disable=SC2016
    awk -v suite="$codename" 'BEGIN { RS = "" }
        {
            uri = ""; found = 0
            n = split($0, lines, "\n")
            for (i = 1; i <= n; i++) {
                if (lines[i] ~ /^URIs:/) { split(lines[i], u, /[ \t]+/); uri = u[2] }
                if (lines[i] ~ /^Suites:/) {
                    m = split(lines[i], s, /[ \t]+/)
                    for (j = 2; j <= m; j++) if (s[j] == suite) found = 1
                }
            }
            if (found && uri != "") { print uri; exit }
        }' /etc/apt/sources.list.d/*.sources 2>/dev/null | grep -m1 . && return 0
    sed -e 's/\[[^]]*\]//' /etc/apt/sources.list 2>/dev/null |
        awk -v suite="$codename" '$1 == "deb" && $3 == suite { print $2; exit }'
}

# Runs a command under timeout and waits for it. timeout puts the command in a
# process group of its own, out of reach of the terminal's Ctrl-C, so the INT
# and TERM traps pass a TERM on to it (timeout hands it to the whole group);
# once the command has ended, the shell exits with the signal's status.
matrix_timed() {
    local seconds=$1 status
    shift
    timeout --kill-after=30 "$seconds" "$@" &
    MATRIX_CHILD=$!
    while :; do
        status=0
        wait "$MATRIX_CHILD" || status=$?
        kill -0 "$MATRIX_CHILD" 2>/dev/null || break
    done
    MATRIX_CHILD=
    [ "$MATRIX_SIGNAL" -eq 0 ] || exit "$MATRIX_SIGNAL"
    return "$status"
}

matrix_signal() {
    MATRIX_SIGNAL=$1
    if [ -n "$MATRIX_CHILD" ]; then
        echo "dev.sh matrix: interrupted; stopping the run" >&2
        kill -TERM "$MATRIX_CHILD" 2>/dev/null || true
    else
        exit "$MATRIX_SIGNAL"
    fi
}

# Nothing may stay mounted below the cache (/dev is the machine's own): every
# mount point there, deepest first, including those a killed debootstrap left.
matrix_unmount() {
    local dir
    awk -v prefix="$MATRIX_CACHE/" 'index($2, prefix) == 1 { print $2 }' /proc/mounts | sort -r |
        while read -r dir; do
            umount "$dir" 2>/dev/null || umount -l "$dir"
        done
}

# Makes the bare root once; a root is only kept when debootstrap finished.
make_matrix_root() {
    local root=$1 mirror=$2 partial=$1.partial
    [ -x "$root/bin/bash" ] && return 0
    echo "dev.sh matrix: making a minimal Debian 13 root in $root from $mirror" >&2
    if ! timeout 60 wget -q -T 20 -t 2 -O /dev/null "$mirror/dists/$MATRIX_SUITE/Release"; then
        matrix_fail "cannot make the Debian 13 root: $mirror/dists/$MATRIX_SUITE/Release is not reachable" \
            "(the root is made from the Debian package registry)"
    fi
    rm -rf --one-file-system "$partial"
    if ! matrix_timed 1200 debootstrap --variant=minbase "$MATRIX_SUITE" "$partial" "$mirror" \
            >"$MATRIX_CACHE/debootstrap.log" 2>&1; then
        tail -n 15 "$MATRIX_CACHE/debootstrap.log" >&2
        matrix_unmount
        rm -rf --one-file-system "$partial"
        matrix_fail "cannot make the Debian 13 root: debootstrap failed (log: $MATRIX_CACHE/debootstrap.log)"
    fi
    mv "$partial" "$root"
}

cmd_matrix() {
    [ "$(id -u)" -eq 0 ] || matrix_fail "needs root (debootstrap, chroot and mounts)"
    ensure_packages debootstrap wget git
    local mirror=${MATRIX_MIRROR:-$(apt_mirror)}
    [ -n "$mirror" ] || matrix_fail "no Debian archive found in this machine's apt sources; set MATRIX_MIRROR"
    local root=$MATRIX_CACHE/debian-13 tools=$MATRIX_CACHE/debian-13-tools run=$MATRIX_CACHE/run
    mkdir -p "$MATRIX_CACHE/apt-archives/partial"
    # One run at a time per cache: the runs share the work root.
    exec 9>"$MATRIX_CACHE/lock"
    flock -n 9 || matrix_fail "another matrix run is using $MATRIX_CACHE"
    trap matrix_unmount EXIT
    trap 'matrix_signal 130' INT
    trap 'matrix_signal 143' TERM
    matrix_unmount
    make_matrix_root "$root" "$mirror"

    # A fresh copy of the tools root, or of the bare one the first time, with
    # the checkout's committed state.
    local base=$root
    [ -d "$tools" ] && base=$tools
    rm -rf --one-file-system "$run"
    cp -a "$base" "$run"
    cp /etc/resolv.conf "$run/etc/resolv.conf"
    printf 'Acquire::http::Timeout "30";\nAcquire::https::Timeout "30";\nAcquire::Retries "3";\n' \
        >"$run/etc/apt/apt.conf.d/80tarn-timeouts"
    git clone --quiet --no-hardlinks "$PWD" "$run/root/tarnspatialindexpro"
    echo "dev.sh matrix: Debian 13 at $(git rev-parse --short HEAD) (committed state only)," \
        "from the $([ "$base" = "$tools" ] && echo "tools root" || echo "bare root")" >&2

    mount -t proc proc "$run/proc"
    mount --bind /dev "$run/dev"
    mount --bind "$MATRIX_CACHE/apt-archives" "$run/var/cache/apt/archives"
    local status=0
    matrix_timed "$MATRIX_TIMEOUT" \
        chroot "$run" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
            JOBS="$JOBS" TARN_WERROR=ON \
            /bin/bash -c 'cd /root/tarnspatialindexpro && ./dev.sh test && ./dev.sh demo' || status=$?
    matrix_unmount
    if [ "$status" -eq 124 ]; then
        matrix_fail "Debian 13: stopped after $MATRIX_TIMEOUT seconds"
    elif [ "$status" -ne 0 ]; then
        matrix_fail "Debian 13: failed (exit $status)"
    fi
    if [ "$base" = "$root" ] && ! grep -q " $run/" /proc/mounts; then
        rm -rf --one-file-system "$run/root/tarnspatialindexpro"
        mv "$run" "$tools"
        echo "dev.sh matrix: kept the root with dev.sh's packages in $tools for the next runs" >&2
    fi
    echo "dev.sh matrix: Debian 13 passed" >&2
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
    clang) cmd_clang ;;
    format-check) shift; cmd_format_check "$@" ;;
    matrix) cmd_matrix ;;
    help|-h|--help) usage ;;
    *) usage >&2; exit 2 ;;
esac
