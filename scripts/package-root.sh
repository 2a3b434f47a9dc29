#!/usr/bin/env bash
# The Debian packages on a fresh Debian 12 system: a minimal root made by
# debootstrap, in which scripts/package-install-check.sh installs them with
# apt-get, builds, installs and runs hosts against /usr and purges them. Run
# as root through ./dev.sh package-root, after ./dev.sh package.
# The bare root is made once and kept in PACKAGE_ROOT_CACHE; every run works
# in a fresh copy of it, so that the check starts from a system that has seen
# neither the packages nor their build tools. Downloaded packages are kept
# beside it. Usage: scripts/package-root.sh PACKAGE_DIR
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
# shellcheck source=scripts/debian-root.sh
. scripts/debian-root.sh

SUITE=bookworm
CACHE=${PACKAGE_ROOT_CACHE:-/var/cache/tarnspatialindexpro-bookworm}
TIMEOUT=${PACKAGE_ROOT_TIMEOUT:-1800}

fail() {
    echo "dev.sh package-root: $*" >&2
    exit 1
}

unmount_all() {
    unmount_below "$CACHE"
}

[ "$(id -u)" -eq 0 ] || fail "needs root (debootstrap, chroot and mounts)"
packages=$(realpath "${1:?usage: scripts/package-root.sh PACKAGE_DIR}")
compgen -G "$packages/*.deb" >/dev/null || fail "no .deb files in $packages (run ./dev.sh package first)"
mirror=${PACKAGE_ROOT_MIRROR:-$(apt_mirror)}
[ -n "$mirror" ] || fail "no Debian archive found in this machine's apt sources; set PACKAGE_ROOT_MIRROR"

root=$CACHE/debian-12 run=$CACHE/run
mkdir -p "$CACHE"
exec 9>"$CACHE/lock"
flock -n 9 || fail "another run is using $CACHE"
trap unmount_all EXIT
unmount_all

if [ ! -x "$root/bin/bash" ]; then
    echo "dev.sh package-root: making a minimal Debian 12 root in $root from $mirror" >&2
    make_debian_root "$SUITE" "$root" "$mirror" "$CACHE/debootstrap.log" timeout 1200 ||
        fail "cannot make the Debian 12 root"
fi

prepare_run_root "$root" "$run" "$CACHE/apt-archives"
# The check, the host projects it builds, and the packages.
check=$run/root/check
mkdir -p "$check/scripts" "$check/tests" "$check/packages"
cp scripts/package-install-check.sh "$check/scripts/"
cp -r tests/consumer "$check/tests/"
cp "$packages"/*.deb "$check/packages/"

status=0
timeout --kill-after=30 "$TIMEOUT" \
    chroot "$run" /usr/bin/env -i HOME=/root PATH="$DEBIAN_ROOT_PATH" \
        /root/check/scripts/package-install-check.sh /root/check/packages || status=$?
unmount_all
rm -rf --one-file-system "$run"
[ "$status" -ne 124 ] || fail "Debian 12: stopped after $TIMEOUT seconds"
[ "$status" -eq 0 ] || fail "Debian 12: the package check failed (exit $status)"
echo "dev.sh package-root: Debian 12 passed" >&2
