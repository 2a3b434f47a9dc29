#pragma once

#include "spatial/RTree.h"
#include "spatial/RTreeTemplate.h"

// Predicate queries: descend into every child whose box overlaps the query
// box, and apply the predicate's own test at the leaves. A child whose box
// lies inside the query box is copied out whole (reportSubtree).

namespace spatial {

SPATIAL_RTREE_TEMPLATE
template <typename Predicate, typename OutIter>
std::uint64_t SPATIAL_RTREE_CLASS::query(const Predicate& predicate, OutIter out) const {
    std::uint64_t counter = 0;
    // (itemCount + 1 > from: the same as >=, without the warning that a
    // threshold of 0 would draw.)
    // A tree the caches hold runs the form without the covered listing,
    // whose bookkeeping there only costs.
    if (itemCount + 1 > std::uint64_t(SPATIAL_COVERED_LEVELS_FROM))
        queryLevels<levelQueryCapacity, true>(predicate, counter, out);
    else if (itemCount + 1 > std::uint64_t(SPATIAL_LEVEL_QUERY_FROM))
        queryLevels<levelQueryCapacity, false>(predicate, counter, out);
    else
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
        // A slot whose box lies inside the query box is copied out whole;
        // that is tested only when every slot overlaps, so the small windows,
        // which seldom cover a node, do not pay for it.
        const bool mayCover = enter == (1u << count) - 1;
        for (; enter != 0; enter &= enter - 1) {
            const std::uint32_t i = detail::lowestSlot(enter);
            if (mayCover && predicate.bbox.contains(node->bboxes[i]))
                reportSubtree(node->children[i], counter, out);
            else
                queryRec(node->children[i], predicate, counter, out);
        }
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

// Copies out every record below node, depth first in slot order: what
// queryRec delivers for a node whose box lies inside the query box. Every
// box below such a node lies inside it (a slot's box is the union of the
// boxes below it, and stored boxes hold no NaN), so each record passes both
// predicates and each child passes the descent test. Skipping the tests, and
// with them the leaves' box lines, pays on large windows in trees that do
// not fit in the caches (docs/performance.md).
SPATIAL_RTREE_TEMPLATE
template <typename OutIter>
void SPATIAL_RTREE_CLASS::reportSubtree(const node_type* node, std::uint64_t& counter,
                                        OutIter& out) const {
    const std::uint32_t count = node->count;
    if (node->level != 0) {
        for (std::uint32_t i = 0; i < count; ++i) {
            if (node->level == 1)
                node->children[i]->prefetchRecords();
            else
                node->children[i]->prefetchForSearch();
        }
        for (std::uint32_t i = 0; i < count; ++i)
            reportSubtree(node->children[i], counter, out);
        return;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        *out = node->values[i];
        ++out;
    }
    counter += count;
}

} // namespace spatial
