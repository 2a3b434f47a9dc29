#pragma once

#include "spatial/RTree.h"
#include "spatial/RTreeTemplate.h"

// Packed build: the tree's own records and the items given, all in one new
// tree of the smallest height the node limits allow, built top down.
//
// A node at level L >= 1 that receives N records, MaxNodes^L < N <=
// MaxNodes^(L+1), gets the fewest children that can hold them, c =
// ceil(N / MaxNodes^L), and the records are dealt out to the children in
// groups whose sizes differ by at most one. Then N / c > MaxNodes^L / 2, so
// every child receives more than its own children can hold one short of
// the minimum and the rule repeats down to leaves of MinNodes to MaxNodes
// records: every node but the root holds 2 to 4 branches, all leaves lie at
// level 0, and few nodes are left part full.
//
// The groups are cut out of the range by a k-d split (as Boost.Geometry's
// packing does): the range is halved, by group count, along the axis on
// which the centres of its boxes spread widest, with std::nth_element, and
// each half again until one group is left. Chosen over rbush's overlap-
// minimising packing (slices along x, then y, at every node) and over
// Sort-Tile-Recursive by measurement (docs/packing.md): its nodes are
// squarer on elongated data, so windows enter fewer of them.
//
// The build allocates one node at a time; when an allocation fails, the
// nodes built so far are freed and the tree is untouched, so load gives the
// strong guarantee.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace spatial {

SPATIAL_RTREE_TEMPLATE
void SPATIAL_RTREE_CLASS::load(std::vector<ValueType> items) {
    static_assert(MinNodes <= (MaxNodes + 1) / 2,
                  "the equal groups of a packed node must reach MinNodes");
    assert(root && "only clear() and destruction are allowed on a tree without a root");
    const std::size_t given = items.size();
    items.reserve(given + std::size_t(itemCount)); // MAY THROW: nothing has changed
    appendRecordsRec(*root, items);
    assert(items.size() == given + itemCount);
    (void)given;

    const int level = packedHeight(items.size());
    // MAY THROW: packRec frees what it built; the tree is still the old one.
    node_type* packed = items.empty() ? detail::allocate(nodeAllocator, 0)
                                      : packRec(items.data(), items.size(), level);
    // Nothing can fail from here.
    clearRec(root);
    root = packed;
    itemCount = items.size();
    spares.release(nodeAllocator, 0);
}

// The smallest level a root can have over count records: 0 up to MaxNodes,
// then the least L with MaxNodes^(L+1) >= count.
SPATIAL_RTREE_TEMPLATE
int SPATIAL_RTREE_CLASS::packedHeight(std::size_t count) {
    int level = 0;
    for (std::uint64_t holds = MaxNodes; holds < count; holds *= MaxNodes)
        ++level;
    return level;
}

// The most records a subtree whose top lies at level can hold: MaxNodes^(level + 1).
SPATIAL_RTREE_TEMPLATE
std::uint64_t SPATIAL_RTREE_CLASS::subtreeCapacity(int level) {
    std::uint64_t holds = MaxNodes;
    for (int i = 0; i < level; ++i) {
        if (holds > std::numeric_limits<std::uint64_t>::max() / MaxNodes)
            return std::numeric_limits<std::uint64_t>::max();
        holds *= MaxNodes;
    }
    return holds;
}

// Appends every record below node, depth first in slot order. Never
// allocates when items has room for them.
SPATIAL_RTREE_TEMPLATE
void SPATIAL_RTREE_CLASS::appendRecordsRec(const node_type& node,
                                           std::vector<ValueType>& items) const {
    if (node.level == 0) {
        items.insert(items.end(), node.values, node.values + node.count);
        return;
    }
    for (std::uint32_t i = 0; i < node.count; ++i)
        appendRecordsRec(*node.children[i], items);
}

// A subtree at level over the count records from first on, which it
// reorders. On a failed allocation frees what it built and rethrows.
SPATIAL_RTREE_TEMPLATE
typename SPATIAL_RTREE_CLASS::node_type*
SPATIAL_RTREE_CLASS::packRec(ValueType* first, std::size_t count, int level) {
    assert(count >= 1 && count <= subtreeCapacity(level));
    node_type* node = detail::allocate(nodeAllocator, level); // MAY THROW
    if (level == 0) {
        for (std::size_t i = 0; i < count; ++i) {
            const ValueType& item = first[i];
            node->addBranch(
                branch_type{item, box_type(indexable.min(item), indexable.max(item)), nullptr});
        }
        return node;
    }
    const std::uint64_t childHolds = subtreeCapacity(level - 1);
    const auto groups = std::uint32_t((count + childHolds - 1) / childHolds);
    assert(groups >= 2 && groups <= std::uint32_t(MaxNodes));
    splitIntoGroups(first, count, 0, groups, groups);
    try {
        std::size_t begin = 0;
        for (std::uint32_t g = 0; g < groups; ++g) {
            const std::size_t end = groupEnd(count, g, groups);
            node_type* child = packRec(first + begin, end - begin, level - 1); // MAY THROW
            node->addBranch(branch_type{ValueType{}, child->cover(), child});
            begin = end;
        }
    } catch (...) {
        clearRec(node);
        throw;
    }
    return node;
}

// Where group g of groups ends in a range of count records: the first
// count % groups groups hold one record more than the others.
SPATIAL_RTREE_TEMPLATE
std::size_t SPATIAL_RTREE_CLASS::groupEnd(std::size_t count, std::uint32_t g,
                                          std::uint32_t groups) {
    const std::size_t base = count / groups;
    const std::size_t larger = count % groups;
    const std::size_t upTo = std::size_t(g) + 1;
    return upTo * base + std::min(upTo, larger);
}

// Reorders the records of groups firstGroup .. lastGroup - 1 (of groups in
// the node's range starting at first, count records in all) so that each
// group's records lie in its own place: halved by group count along the
// axis of widest centre spread, then each half again.
SPATIAL_RTREE_TEMPLATE
void SPATIAL_RTREE_CLASS::splitIntoGroups(ValueType* first, std::size_t count,
                                          std::uint32_t firstGroup, std::uint32_t lastGroup,
                                          std::uint32_t groups) const {
    if (lastGroup - firstGroup < 2)
        return;
    const std::size_t begin = firstGroup == 0 ? 0 : groupEnd(count, firstGroup - 1, groups);
    const std::size_t end = groupEnd(count, lastGroup - 1, groups);
    const std::uint32_t middleGroup = firstGroup + (lastGroup - firstGroup) / 2;
    const std::size_t middle = groupEnd(count, middleGroup - 1, groups);

    // Centres doubled (min + max), which orders them as the centres do.
    T low[Dimensions];
    T high[Dimensions];
    for (int d = 0; d < Dimensions; ++d) {
        low[d] = std::numeric_limits<T>::max();
        high[d] = std::numeric_limits<T>::lowest();
    }
    for (std::size_t i = begin; i < end; ++i) {
        const T* lo = indexable.min(first[i]);
        const T* hi = indexable.max(first[i]);
        for (int d = 0; d < Dimensions; ++d) {
            const T centre = lo[d] + hi[d];
            low[d] = std::min(low[d], centre);
            high[d] = std::max(high[d], centre);
        }
    }
    int axis = 0;
    for (int d = 1; d < Dimensions; ++d) {
        if (high[d] - low[d] > high[axis] - low[axis])
            axis = d;
    }
    const Indexable& accessor = indexable;
    std::nth_element(first + begin, first + middle, first + end,
                     [&accessor, axis](const ValueType& a, const ValueType& b) {
                         return accessor.min(a)[axis] + accessor.max(a)[axis] <
                                accessor.min(b)[axis] + accessor.max(b)[axis];
                     });
    splitIntoGroups(first, count, firstGroup, middleGroup, groups);
    splitIntoGroups(first, count, middleGroup, lastGroup, groups);
}

} // namespace spatial
