#pragma once

#include "spatial/RTree.h"
#include "spatial/RTreeTemplate.h"

#include <type_traits>

// The predicate query level by level: list the children to enter of every
// node of a level, then go down a level, and copy or test the records of the
// leaves listed last. A depth-first descent waits for each node before it can
// ask for the next; a level's list asks for all of its nodes at once, and
// their loads overlap. Each list keeps depth-first order (a node's children
// in slot order follow those of the nodes listed before it), so the records
// come out exactly as queryRec delivers them.
//
// A child whose box lies inside the query box is covered: queryRec copies
// its subtree whole. In a tree of SPATIAL_COVERED_LEVELS_FROM entries and
// more its subtree is listed level by level too, as covered entries that are
// not tested, so that a level of covered nodes is asked for at once as well,
// and a covered leaf is copied at the leaf stage without tests. Where a
// list above the leaves' parents has no room for a covered node's children,
// the node stays one entry until the leaves are listed, and then its leaves
// go into the leaves' list (listCoveredLeaves).

namespace spatial {

// ListCovered: list the covered subtrees level by level and ask for leaves
// with their records, for a tree beyond the caches; else each covered
// subtree stays one entry, copied out depth first at the leaf stage
// (reportSubtree), and a listed node is asked for as a search reads it. Returns
// true when the lists reached the leaves. The leaves' list is delivered
// whenever it is full (the leaves listed so far precede the rest in
// depth-first order). A covered node's children take the room that the
// level's tested nodes leave, so the lists never end sooner than with every
// covered subtree kept as one entry: a higher level that would list more than
// Capacity nodes even so (a very large window) ends the listing, and the
// query then finishes depth first from the level listed last, which nothing
// has been delivered from yet, and returns false.
SPATIAL_RTREE_TEMPLATE
template <std::uint32_t Capacity, bool ListCovered, typename Predicate, typename OutIter>
bool SPATIAL_RTREE_CLASS::queryLevels(const Predicate& predicate, std::uint64_t& counter,
                                      OutIter& out) const {
    const detail::CheckPredicateHelper<T, Dimensions, detail::intersects_tag> descend;
    using SlotMask = std::conditional_t<(MaxNodes <= 8), std::uint8_t, std::uint32_t>;
    // Two lists, this level's and the next one's, and the slots to enter of
    // this level's tested nodes, on the stack.
    LevelEntry lists[2][Capacity];
    SlotMask enterSlots[Capacity];
    LevelEntry* current = lists[0];
    std::uint32_t size = 1;
    current[0] = LevelEntry{root, nullptr};
    std::uint32_t coveredInList = 0;
    for (int level = root->level; level > 0; --level) {
        // A level that lists covered subtrees first tests every node and
        // counts the room the next list needs with every covered entry kept
        // as one; any other level tests and lists in one pass.
        const bool twoPasses = ListCovered && coveredInList != 0;
        std::uint32_t spare = 0;
        if (twoPasses) {
            std::uint32_t needed = 0;
            for (std::uint32_t e = 0; e < size; ++e) {
                const node_type* node = current[e].node;
                std::uint32_t enter = 0;
                if (current[e].coveredTop) {
                    ++needed;
                } else {
                    // Each child to enter asked for as soon as its parent is
                    // tested; a leaf whole, before it is known to be covered.
                    for (std::uint32_t i = 0; i < node->count; ++i) {
                        if (descend(predicate.bbox, node->bboxes[i])) {
                            enter |= 1u << i;
                            ++needed;
                            if (level == 1)
                                node->children[i]->prefetchWhole();
                            else
                                node->children[i]->prefetchForSearch();
                        }
                    }
                }
                enterSlots[e] = SlotMask(enter);
            }
            if (level > 1 && needed > Capacity) {
                // Without the covered nodes listed below their tops, the list
                // is the one of every covered subtree kept as one entry.
                const std::uint32_t collapsed = collapseCovered(current, enterSlots, size);
                needed -= size - collapsed;
                size = collapsed;
                if (needed > Capacity)
                    return finishDepthFirst(current, size, predicate, counter, out);
            }
            // Above the leaves, the room the tested nodes leave; the
            // leaves' list is delivered whenever it is full instead.
            spare = level > 1 ? Capacity - needed : 0;
        }
        LevelEntry* next = current == lists[0] ? lists[1] : lists[0];
        std::uint32_t listed = 0;
        coveredInList = 0;
        for (std::uint32_t e = 0; e < size; ++e) {
            const LevelEntry entry = current[e];
            const node_type* node = entry.node;
            if (entry.coveredTop && twoPasses) {
                // A covered node lies at this level or above. Above the
                // leaves' parents its children are listed where they fit;
                // else its leaves, as the leaves' list takes any number.
                assert(node->level >= level);
                const bool together = laidOutDepthFirst(node);
                if (level == 1 && !together) {
                    listCoveredLeaves<Capacity>(node, entry.coveredTop, next, listed, predicate,
                                                counter, out);
                    continue;
                }
                if (level == 1 && listed == Capacity) {
                    deliverListed(next, listed, predicate, counter, out);
                    listed = 0;
                }
                const std::uint32_t count = node->count;
                if (level == 1 || together || count - 1 > spare) {
                    next[listed++] = entry;
                    ++coveredInList;
                    continue;
                }
                spare -= count - 1;
                for (std::uint32_t i = 0; i < count; ++i) {
                    const node_type* child = node->children[i];
                    child->prefetchForSearch();
                    next[listed++] = LevelEntry{child, entry.coveredTop};
                }
                coveredInList += count;
                continue;
            }
            std::uint32_t enter = 1;
            if (twoPasses) {
                enter = enterSlots[e];
            } else if (!entry.coveredTop) {
                enter = 0;
                for (std::uint32_t i = 0; i < node->count; ++i) {
                    if (descend(predicate.bbox, node->bboxes[i]))
                        enter |= 1u << i;
                }
            }
            // A covered entry kept as one goes down as it is; of a tested
            // node, the children to enter, covered by the containment gate
            // of queryRec.
            const bool mayCover = enter == (1u << node->count) - 1;
            for (; enter != 0; enter &= enter - 1) {
                if (listed == Capacity) {
                    // (Never above the leaves' parents on two passes.)
                    if (level > 1)
                        return finishDepthFirst(current, size, predicate, counter, out);
                    // The leaves listed so far come first in depth-first order.
                    deliverListed(next, listed, predicate, counter, out);
                    listed = 0;
                }
                if (entry.coveredTop) {
                    next[listed++] = entry;
                    ++coveredInList;
                    continue;
                }
                const std::uint32_t i = detail::lowestSlot(enter);
                const node_type* child = node->children[i];
                const bool covered = mayCover && predicate.bbox.contains(node->bboxes[i]);
                // In a tree beyond the caches, of a leaf the records too: they
                // are copied as soon as a box passes, and of a covered leaf
                // only they are read.
                if (!twoPasses) {
                    if (level != 1 || !ListCovered)
                        child->prefetchForSearch();
                    else if (covered)
                        child->prefetchRecords();
                    else
                        child->prefetchWhole();
                }
                next[listed++] = LevelEntry{child, covered ? child : nullptr};
                coveredInList += covered ? 1 : 0;
            }
        }
        current = next;
        size = listed;
    }
    deliverListed(current, size, predicate, counter, out);
    return true;
}

// True when node's first child lies just after it in memory: a subtree
// allocated depth first (by load or a copy), whose depth-first copy reads its
// memory in order, which the caches' own prefetching serves better than a
// listing (docs/performance.md).
SPATIAL_RTREE_TEMPLATE
bool SPATIAL_RTREE_CLASS::laidOutDepthFirst(const node_type* node) {
    const auto at = reinterpret_cast<std::uintptr_t>(node);
    const auto first = reinterpret_cast<std::uintptr_t>(node->children[0]);
    return first > at && first - at <= 2 * sizeof(node_type);
}

// Appends the leaves below a covered node (of level 1 or above) to the
// leaves' list, depth first in slot order, each asked for its records; the
// list is delivered whenever it is full. The internal nodes of the subtree
// are read here, each node's children asked for together before the first
// is entered.
SPATIAL_RTREE_TEMPLATE
template <std::uint32_t Capacity, typename Predicate, typename OutIter>
void SPATIAL_RTREE_CLASS::listCoveredLeaves(const node_type* node, const node_type* top,
                                            LevelEntry* leaves, std::uint32_t& listed,
                                            const Predicate& predicate, std::uint64_t& counter,
                                            OutIter& out) const {
    // Leaves asked for this far ahead of their copy stay in the caches.
    constexpr std::uint32_t batch = Capacity < 128 ? Capacity : 128;
    const std::uint32_t count = node->count;
    if (node->level == 1) {
        for (std::uint32_t i = 0; i < count; ++i) {
            if (listed >= batch) {
                // The leaves listed so far come first in depth-first order.
                deliverListed(leaves, listed, predicate, counter, out);
                listed = 0;
            }
            const node_type* leaf = node->children[i];
            leaf->prefetchRecords();
            leaves[listed++] = LevelEntry{leaf, top};
        }
        return;
    }
    for (std::uint32_t i = 0; i < count; ++i)
        node->children[i]->prefetchForSearch();
    for (std::uint32_t i = 0; i < count; ++i)
        listCoveredLeaves<Capacity>(node->children[i], top, leaves, listed, predicate, counter,
                                    out);
}

// Replaces each run of covered entries listed below one covered top by that
// top, keeping each tested entry's slots; returns the new size. The nodes
// below a top form one run, in depth-first order, and together hold exactly
// its subtree.
SPATIAL_RTREE_TEMPLATE
template <typename SlotMask>
std::uint32_t SPATIAL_RTREE_CLASS::collapseCovered(LevelEntry* entries, SlotMask* enterSlots,
                                                   std::uint32_t size) {
    std::uint32_t kept = 0;
    for (std::uint32_t e = 0; e < size; ++e) {
        const node_type* top = entries[e].coveredTop;
        if (top && kept > 0 && entries[kept - 1].coveredTop == top)
            continue;
        entries[kept] = top ? LevelEntry{top, top} : entries[e];
        enterSlots[kept] = enterSlots[e];
        ++kept;
    }
    return kept;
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
        if (entries[e].coveredTop) {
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
        if (entries[e].coveredTop)
            reportSubtree(entries[e].node, counter, out);
        else
            queryRec(entries[e].node, predicate, counter, out);
    }
    return false;
}

} // namespace spatial
