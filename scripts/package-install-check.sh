#!/usr/bin/env bash
# The Debian packages installed as a host team installs them, on the Debian
# system this runs on: as root, and only in a root made for it (the fresh
# Debian 12 root of ./dev.sh package-root, the matrix's Debian 13 root), since
# it installs and purges packages. With the build tools and the packages'
# dependencies installed first, it
#   - installs the packages with apt-get install ./*.deb;
#   - builds tests/consumer against /usr with plain find_package and default
#     CMake settings, installs it with cmake --install into a prefix of its
#     own and runs it with an empty environment (no run path in it);
#   - names the host program's dependencies with dpkg-shlibdeps;
#   - builds and runs the host guide's example from /usr/share/doc, runs
#     tarncore-check on the installed core;
#   - builds and runs a host with pkg-config alone (its paths plain), and
#     runs tarnhost;
#   - replaces the stand-in core with a host's own core package (which
#     provides tarncore1) and runs the host again;
#   - purges every package and finds the file system as it was before.
# Usage: scripts/package-install-check.sh PACKAGE_DIR
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

packages=$(realpath "${1:?usage: scripts/package-install-check.sh PACKAGE_DIR}")
work=$(mktemp -d /tmp/tarn-package-check.XXXXXX)
trap 'rm -rf "$work"' EXIT
export DEBIAN_FRONTEND=noninteractive

fail() {
    echo "package-install-check: $*" >&2
    exit 1
}
step() {
    echo "package-install-check: $*" >&2
}

[ "$(id -u)" -eq 0 ] || fail "needs root: it installs and purges packages"
debs=("$packages"/*.deb)
[ -e "${debs[0]}" ] || fail "no .deb files in $packages"
names=()
for deb in "${debs[@]}"; do
    names+=("$(dpkg-deb --field "$deb" Package)")
done
index_package=$(printf '%s\n' "${names[@]}" | grep -E '^libtarnspatialindexpro[0-9]+$') ||
    fail "no runtime package of the index among ${names[*]}"
version=$(dpkg-deb --field "$packages/${index_package}"_*.deb Version)
upstream_version=${version%-*}

# What a host team has: its build tools, and the packages' own dependencies.
step "installing the build tools"
apt-get update -qq
apt-get install -y -qq --no-install-recommends \
    cmake ninja-build g++ pkgconf qt6-base-dev dpkg-dev >/dev/null

# Every path outside the volatile folders and dpkg's and apt's own records.
snapshot() {
    find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp \
        -o -path /root -o -path /var/cache -o -path /var/log -o -path /var/lib/apt \
        -o -path /var/lib/dpkg \) -prune -o -print | sort
}
snapshot >"$work/before"

step "apt-get install ${names[*]}"
(cd "$packages" && apt-get install -y -qq "${debs[@]/#$packages\//./}" >/dev/null)

step "a host built against /usr, installed with cmake --install, run with an empty environment"
cmake -S tests/consumer -B "$work/host-build" -G Ninja >/dev/null
cmake --build "$work/host-build" >/dev/null
cmake --install "$work/host-build" --prefix "$work/host" >/dev/null
for program in hostloader indexuser; do
    if readelf --dynamic "$work/host/bin/$program" | grep -qE 'RUNPATH|RPATH'; then
        fail "the installed $program has a run path"
    fi
    env -i "$work/host/bin/$program" >"$work/$program.log" 2>&1 ||
        { cat "$work/$program.log" >&2; fail "the installed $program failed"; }
done

step "dpkg-shlibdeps on the host's program"
mkdir -p "$work/shlibdeps/debian"
printf 'Source: host\n\nPackage: host\nArchitecture: any\n' >"$work/shlibdeps/debian/control"
# (It warns, whatever its options, that the program is not inside a package being built.)
depends=$(cd "$work/shlibdeps" && dpkg-shlibdeps -O "$work/host/bin/indexuser")
for expected in "$index_package (>= $upstream_version)" "tarncore1"; do
    case ", ${depends#shlibs:Depends=}," in
        *", $expected,"*) ;;
        *) fail "dpkg-shlibdeps names no '$expected': $depends" ;;
    esac
done

step "the host guide's example host, built from /usr/share/doc"
doc=/usr/share/doc/libtarnspatialindexpro-dev
for file in host-guide.md tarncore.map; do
    [ -f "$doc/$file" ] || fail "no $doc/$file"
done
cmake -S "$doc/examples/host" -B "$work/example" -G Ninja >/dev/null
cmake --build "$work/example" >/dev/null
env -i "$work/example/host" || fail "the example host failed"

step "tarncore-check on the installed core"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
/usr/libexec/tarnspatialindexpro/tarncore-check "/usr/lib/$multiarch/libtarncore.so.1" \
    "/usr/lib/$multiarch/tarn/plugins/libtarnspatialindexpro.so" >/dev/null ||
    fail "tarncore-check refuses the installed stand-in core"

step "a host built with pkg-config"
flags=$(pkg-config --cflags --libs tarnspatialindexpro)
case " $flags " in
    *" -I/usr/include/tarnspatialindexpro "*) ;;
    *) fail "pkg-config --cflags names no -I/usr/include/tarnspatialindexpro: $flags" ;;
esac
case "$flags" in
    */../* | */./* | *//*) fail "pkg-config gives paths that are not plain: $flags" ;;
esac
plugindir=$(pkg-config --variable=plugindir tarnspatialindexpro)
[ "$plugindir" = "/usr/lib/$multiarch/tarn/plugins" ] ||
    fail "pkg-config plugindir is $plugindir"
# shellcheck disable=SC2046
g++ -std=c++17 -fPIC -DPLUGIN_DIR="\"$plugindir\"" tests/consumer/pkgconfighost.cpp \
    $(pkg-config --cflags --libs tarnspatialindexpro) -o "$work/pkgconfighost"
env -i "$work/pkgconfighost" >/dev/null

step "tarnhost"
env -i /usr/bin/tarnhost info >/dev/null
env -i /usr/bin/tarnhost run --queries 10 >/dev/null

# A host's own core package in the stand-in's place: here the stand-in's
# library under another package name that provides tarncore1. apt replaces
# the stand-in (and what depends on it exactly) and keeps the plugin.
step "the plugin beside a host's own core package"
core_root="$work/hostcore"
dpkg-deb --raw-extract "$packages"/tarncore-standin_*.deb "$core_root"
sed -i -e 's/^Package: .*/Package: hostcore/' -e '/^Source:/d' "$core_root/DEBIAN/control"
mv "$core_root/usr/share/doc/tarncore-standin" "$core_root/usr/share/doc/hostcore"
sed -i 's|usr/share/doc/tarncore-standin/|usr/share/doc/hostcore/|' "$core_root/DEBIAN/md5sums"
dpkg-deb --root-owner-group --build "$core_root" "$work/hostcore.deb" >/dev/null
(cd "$work" && apt-get install -y -qq ./hostcore.deb >/dev/null)
dpkg-query -W -f='${Status}\n' "$index_package" | grep -q "install ok installed" ||
    fail "$index_package went with the stand-in core"
if dpkg-query -W -f='${Status}\n' tarncore-standin 2>/dev/null | grep -q "install ok installed"; then
    fail "the stand-in core stayed beside the host's own"
fi
env -i "$work/host/bin/indexuser" >/dev/null

step "purge"
installed=()
for name in "${names[@]}" hostcore; do
    if dpkg-query -W -f='${Status}\n' "$name" 2>/dev/null | grep -q "ok installed"; then
        installed+=("$name")
    fi
done
apt-get purge -y -qq "${installed[@]}" >/dev/null
for name in "${names[@]}" hostcore; do
    if dpkg-query -W -f='${Status}\n' "$name" 2>/dev/null | grep -qv "not-installed"; then
        fail "$name is still known to dpkg after the purge"
    fi
done
snapshot >"$work/after"
if ! diff -u "$work/before" "$work/after" >"$work/left"; then
    cat "$work/left" >&2
    fail "the purge left the file system changed"
fi
step "passed (${names[*]} $version)"
