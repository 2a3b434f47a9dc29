#!/usr/bin/env bash
# Checks that the tree of this checkout behaves exactly like the tree of an
# earlier revision (default: main): same shapes, same query and nearest
# output, step by step over long random runs. Run it after speed work on
# spatial/.  usage: bench/reference_check.sh [REVISION] [RUNS]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
rev=${1:-main}
runs=${2:-24}
out=${BUILD_DIR:-build-bench}/reference-check
rm -rf "$out" && mkdir -p "$out/refspatial"
for f in $(git ls-tree --name-only "$rev" spatial/ | grep '\.h$'); do
    git show "$rev:$f" |
        sed -e 's/namespace spatial\b/namespace spatial_ref/' \
            -e 's/\bspatial::/spatial_ref::/g' \
            -e 's#"spatial/#"refspatial/#' > "$out/refspatial/$(basename "$f")"
done
# Twice: as built, and with removal searching level by level in every tree
# (by default only in large ones), so that the runs' small trees compare
# that search too.
for variant in default levels; do
    flags=()
    [ "$variant" = levels ] && flags=(-DSPATIAL_LEVEL_SEARCH_FROM=0)
    # shellcheck disable=SC2046
    ${CXX:-g++} -std=c++17 -O2 -Wall -Wextra -ffp-contract=off -I. -I"$out" "${flags[@]}" \
        $(pkg-config --cflags Qt6Core) -DQT_NO_VERSION_TAGGING bench/ReferenceCheck.cpp \
        -o "$out/reference_check_$variant"
    echo "removal search: $variant"
    "$out/reference_check_$variant" "$runs"
done
