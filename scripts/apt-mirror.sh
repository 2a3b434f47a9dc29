# shellcheck shell=bash
# Sourced by the scripts that make Debian roots (matrix.sh, package-root.sh).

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
