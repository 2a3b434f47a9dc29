#pragma once

#include "spatial/RTree.h"
#include "spatial/RTreeLevelQuery.h"
#include "spatial/RTreeTemplate.h"

// Predicate queries: every entry the predicate accepts, under the children
// it enters, depth first in slot order (RTreeDepthFirstQuery.h). A tree whose
// nodes outgrow the caches is walked level by level instead
// (RTreeLevelQuery.h), with the same entries in the same order; the tree's
// Tuning says from which size.

namespace spatial {

SPATIAL_RTREE_TEMPLATE
template <typename Predicate, typename OutIter>
std::uint64_t SPATIAL_RTREE_CLASS::query(const Predicate& predicate, OutIter out) const {
    constexpr std::uint64_t levelsFrom = Tuning::levelQueryFrom(sizeof(node_type));
    constexpr std::uint64_t coveredFrom = Tuning::coveredListingFrom(sizeof(node_type));
    std::uint64_t counter = 0;
    if (entryCount >= levelsFrom) {
        if (entryCount >= coveredFrom)
            detail::queryLevels<Tuning::levelQueryCapacity, true>(root, predicate, counter, out);
        else
            detail::queryLevels<Tuning::levelQueryCapacity, false>(root, predicate, counter, out);
    } else {
        detail::queryDepthFirst(root, predicate, counter, out);
    }
    return counter;
}

} // namespace spatial
