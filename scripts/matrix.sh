#!/usr/bin/env bash
# The second platform, Debian 13, in a root made by debootstrap: ./dev.sh test,
# ./dev.sh demo and ./dev.sh package with the packages installed, used and
# purged (scripts/package-install-check.sh) on a clone of the committed
# checkout, warnings as errors. Run as root through ./dev.sh matrix, which
# installs debootstrap, wget and git first.
set -euo pipefail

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

# apt_mirror, unmount_below, make_debian_root, prepare_run_root.
# shellcheck source=scripts/debian-root.sh
. "$(dirname "${BASH_SOURCE[0]}")/debian-root.sh"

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

matrix_unmount() {
    unmount_below "$MATRIX_CACHE"
}

# Makes the bare root once.
make_matrix_root() {
    local root=$1 mirror=$2
    [ -x "$root/bin/bash" ] && return 0
    echo "dev.sh matrix: making a minimal Debian 13 root in $root from $mirror" >&2
    make_debian_root "$MATRIX_SUITE" "$root" "$mirror" "$MATRIX_CACHE/debootstrap.log" \
        matrix_timed 1200 || matrix_fail "cannot make the Debian 13 root"
}

run_matrix() {
    [ "$(id -u)" -eq 0 ] || matrix_fail "needs root (debootstrap, chroot and mounts)"
    local mirror=${MATRIX_MIRROR:-$(apt_mirror)}
    [ -n "$mirror" ] || matrix_fail "no Debian archive found in this machine's apt sources; set MATRIX_MIRROR"
    local root=$MATRIX_CACHE/debian-13 tools=$MATRIX_CACHE/debian-13-tools run=$MATRIX_CACHE/run
    mkdir -p "$MATRIX_CACHE"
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
    prepare_run_root "$base" "$run" "$MATRIX_CACHE/apt-archives"
    git clone --quiet --no-hardlinks "$PWD" "$run/root/tarnspatialindexpro"
    echo "dev.sh matrix: Debian 13 at $(git rev-parse --short HEAD) (committed state only)," \
        "from the $([ "$base" = "$tools" ] && echo "tools root" || echo "bare root")" >&2

    local status=0
    matrix_timed "$MATRIX_TIMEOUT" \
        chroot "$run" /usr/bin/env -i HOME=/root PATH="$DEBIAN_ROOT_PATH" \
            JOBS="$JOBS" TARN_WERROR=ON TARN_PACKAGE_INSTALL_CHECK=1 \
            /bin/bash -c 'cd /root/tarnspatialindexpro && ./dev.sh test && ./dev.sh demo &&
                ./dev.sh package' || status=$?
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

cd "$(dirname "${BASH_SOURCE[0]}")/.."
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
run_matrix
