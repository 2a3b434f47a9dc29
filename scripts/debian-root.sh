# shellcheck shell=bash
# Sourced by the scripts that run checks in minimal Debian roots of their own
# (matrix.sh, package-root.sh): the archive, making a root, preparing a copy
# of it for a run, mounting and unmounting.

# The Debian archive this machine's apt uses: the first source of the running
# release's own suite, from the deb822 files, then from sources.list.
apt_mirror() {
    local codename
    # shellcheck disable=SC1091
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

# The PATH inside a root (its commands run with env -i); used by the scripts
# that source this file.
# shellcheck disable=SC2034
DEBIAN_ROOT_PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin

# Nothing may stay mounted below FOLDER (/dev is the machine's own): every
# mount point there, deepest first, including those a killed run left.
unmount_below() {
    local dir
    awk -v prefix="$1/" 'index($2, prefix) == 1 { print $2 }' /proc/mounts | sort -r |
        while read -r dir; do
            umount "$dir" 2>/dev/null || umount -l "$dir"
        done
}

# make_debian_root SUITE ROOT MIRROR LOG [RUNNER...]: makes a minimal root of
# SUITE in ROOT from MIRROR with debootstrap (run through RUNNER, e.g. a
# timeout), its log in LOG; a root is only kept when debootstrap finished.
# Says why on stderr and returns 1 when it cannot.
make_debian_root() {
    local suite=$1 root=$2 mirror=$3 log=$4 partial=$2.partial
    shift 4
    [ -x "$root/bin/bash" ] && return 0
    if ! timeout 60 wget -q -T 20 -t 2 -O /dev/null "$mirror/dists/$suite/Release"; then
        echo "$mirror/dists/$suite/Release is not reachable" \
            "(the root is made from the Debian package registry)" >&2
        return 1
    fi
    rm -rf --one-file-system "$partial"
    if ! "$@" debootstrap --variant=minbase "$suite" "$partial" "$mirror" >"$log" 2>&1; then
        tail -n 15 "$log" >&2
        unmount_below "$partial"
        rm -rf --one-file-system "$partial"
        echo "debootstrap failed (log: $log)" >&2
        return 1
    fi
    mv "$partial" "$root"
}

# prepare_run_root BASE RUN ARCHIVES: RUN becomes a fresh copy of the root
# BASE with the machine's name service and short apt time-outs, its /proc,
# /dev and apt's download folder (ARCHIVES, kept between runs) mounted.
prepare_run_root() {
    local base=$1 run=$2 archives=$3
    rm -rf --one-file-system "$run"
    cp -a "$base" "$run"
    cp /etc/resolv.conf "$run/etc/resolv.conf"
    printf 'Acquire::http::Timeout "30";\nAcquire::https::Timeout "30";\nAcquire::Retries "3";\n' \
        >"$run/etc/apt/apt.conf.d/80tarn-timeouts"
    mkdir -p "$archives/partial"
    mount -t proc proc "$run/proc"
    mount --bind /dev "$run/dev"
    mount --bind "$archives" "$run/var/cache/apt/archives"
}
