#pragma once

#include "spatial/RTree.h"
#include "spatial/RTreeTemplate.h"

// The predicate query level by level: list the children to enter of every
// node of a level, then go down a level, and test the records of the leaves
// listed last. A depth-first descent waits for each node before it can ask
// for the next; a level's list asks for all of its nodes at once, and their
// loads overlap. Each list keeps depth-first order (a node's children in
// slot order follow those of the nodes listed before it), and a child whose
// box lies inside the query box stays in the lists as one entry, copied out
// whole at the leaf stage, so the records come out exactly as queryRec
// delivers them.

namespace spatial {

// Returns true when the lists reached the leaves. The leaves' list is
// delivered whenever it is full (the leaves listed so far precede the rest
// in depth-first order); a higher level that would list more than
// Capacity nodes (a very large window) ends the listing: the query
// then finishes depth first from the level listed last, which nothing has
// been delivered from yet, and returns false.
SPATIAL_RTREE_TEMPLATE
template <std::uint32_t Capacity, typename Predicate, typename OutIter>
bool SPATIAL_RTREE_CLASS::queryLevels(const Predicate& predicate, std::uint64_t& counter,
                                      OutIter& out) const {
    const detail::CheckPredicateHelper<T, Dimensions, detail::intersects_tag> descend;
    // Two lists, this level's and the next one's, on the stack.
    LevelEntry lists[2][Capacity];
    LevelEntry* current = lists[0];
    std::uint32_t size = 1;
    current[0] = LevelEntry{root, false};
    for (int level = root->level; level > 0; --level) {
        LevelEntry* next = current == lists[0] ? lists[1] : lists[0];
        std::uint32_t listed = 0;
        for (std::uint32_t e = 0; e < size; ++e) {
            // A covered entry goes down as it is; of a node, the children to
            // enter, by the slot tests and the containment gate of queryRec.
            const LevelEntry entry = current[e];
            const node_type* node = entry.node;
            std::uint32_t enter = 1;
            bool mayCover = false;
            if (!entry.covered) {
                enter = 0;
                for (std::uint32_t i = 0; i < node->count; ++i) {
                    if (descend(predicate.bbox, node->bboxes[i]))
                        enter |= 1u << i;
                }
                mayCover = enter == (1u << node->count) - 1;
            }
            for (; enter != 0; enter &= enter - 1) {
                if (listed == Capacity) {
                    if (level > 1)
                        return finishDepthFirst(current, size, predicate, counter, out);
                    // The leaves listed so far come first in depth-first order.
                    deliverListed(next, listed, predicate, counter, out);
                    listed = 0;
                }
                if (entry.covered) {
                    next[listed++] = entry;
                    continue;
                }
                const std::uint32_t i = detail::lowestSlot(enter);
                const node_type* child = node->children[i];
                const bool covered = mayCover && predicate.bbox.contains(node->bboxes[i]);
                // Of a leaf the records too: they are copied as soon as a box
                // passes, and of a covered leaf only they are read.
                if (level != 1)
                    child->prefetchForSearch();
                else if (covered)
                    child->prefetchRecords();
                else
                    child->prefetchWhole();
                next[listed++] = LevelEntry{child, covered};
            }
        }
        current = next;
        size = listed;
    }
    deliverListed(current, size, predicate, counter, out);
    return true;
}

// Delivers the records of listed leaves and covered nodes, in list order.
SPATIAL_RTREE_TEMPLATE
template <typename Predicate, typename OutIter>
void SPATIAL_RTREE_CLASS::deliverListed(const LevelEntry* entries, std::uint32_t size,
                                        const Predicate& predicate, std::uint64_t& counter,
                                        OutIter& out) const {
    const detail::CheckPredicateHelper<T, Dimensions, typename Predicate::tag_type> accept;
    for (std::uint32_t e = 0; e < size; ++e) {
        const node_type* node = entries[e].node;
        if (entries[e].covered) {
            reportSubtree(node, counter, out);
            continue;
        }
        assert(node->level == 0);
        for (std::uint32_t i = 0; i < node->count; ++i) {
            if (accept(predicate.bbox, node->bboxes[i])) {
                *out = node->values[i];
                ++out;
                ++counter;
            }
        }
    }
}

// Delivers what the listed nodes hold, depth first, in list order; false.
SPATIAL_RTREE_TEMPLATE
template <typename Predicate, typename OutIter>
bool SPATIAL_RTREE_CLASS::finishDepthFirst(const LevelEntry* entries, std::uint32_t size,
                                           const Predicate& predicate, std::uint64_t& counter,
                                           OutIter& out) const {
    for (std::uint32_t e = 0; e < size; ++e) {
        if (entries[e].covered)
            reportSubtree(entries[e].node, counter, out);
        else
            queryRec(entries[e].node, predicate, counter, out);
    }
    return false;
}

} // namespace spatial
