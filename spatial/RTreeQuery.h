#pragma once

#include "spatial/RTree.h"
#include "spatial/RTreeTemplate.h"

// Predicate queries: descend into every child whose box overlaps the query
// box, and apply the predicate's own test at the leaves.

namespace spatial {

SPATIAL_RTREE_TEMPLATE
template <typename Predicate, typename OutIter>
std::uint64_t SPATIAL_RTREE_CLASS::query(const Predicate& predicate, OutIter out) const {
    std::uint64_t counter = 0;
    queryRec(root, predicate, counter, out);
    return counter;
}

SPATIAL_RTREE_TEMPLATE
template <typename Predicate, typename OutIter>
void SPATIAL_RTREE_CLASS::queryRec(const node_type* node, const Predicate& predicate,
                                   std::uint64_t& counter, OutIter& out) const {
    if (node->level != 0) {
        // Test every slot first and fetch the children to enter, so that
        // their memory loads overlap; then descend in slot order.
        const detail::CheckPredicateHelper<T, Dimensions, detail::intersects_tag> descend;
        const std::uint32_t count = node->count;
        std::uint32_t enter = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            if (descend(predicate.bbox, node->bboxes[i])) {
                enter |= 1u << i;
                node->children[i]->prefetchForSearch();
            }
        }
        for (; enter != 0; enter &= enter - 1)
            queryRec(node->children[detail::lowestSlot(enter)], predicate, counter, out);
        return;
    }
    const detail::CheckPredicateHelper<T, Dimensions, typename Predicate::tag_type> accept;
    for (std::uint32_t i = 0; i < node->count; ++i) {
        if (accept(predicate.bbox, node->bboxes[i])) {
            *out = node->values[i];
            ++out;
            ++counter;
        }
    }
}

} // namespace spatial
