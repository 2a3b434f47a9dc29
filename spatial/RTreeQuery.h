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
    constexpr std::size_t nodeBytes = sizeof(node_type);
    std::uint64_t counter = 0;
    if (entryCount >= Tuning::levelQueryFrom(nodeBytes)) {
        const bool listCovered = entryCount >= Tuning::coveredListingFrom(nodeBytes);
        detail::queryLevels<Tuning::levelQueryCapacity>(root, predicate, listCovered, counter, out);
    } else {
        detail::queryDepthFirst(root, predicate, counter, out);
    }
    return counter;
}

} // namespace spatial
