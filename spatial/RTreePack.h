#pragma once

#include "spatial/RTree.h"
#include "spatial/PackSelection.h"
#include "spatial/RTreeTemplate.h"

// Packed build: the tree's own entries and the entries given, all in one new
// tree of the smallest height the node limits allow, built top down.
//
// A node at level L >= 1 that receives N entries, MaxNodes^L < N <=
// MaxNodes^(L+1), gets the fewest children that can hold them, c =
// ceil(N / MaxNodes^L). Each child at a level l >= 1 gets more entries than
// MaxNodes^l (so that it has two children of its own) and at most
// MaxNodes^(l+1); a leaf MinNodes to MaxNodes. Equal groups meet those
// bounds (N / c > MaxNodes^L / 2), so they always can be met; a cut may
// land up to an eighth of its range away from equal where the bounds allow,
// which lets the selection (PackSelection.h) keep the first partition that
// lands there. So every node but the root holds 2 to 4 branches, all leaves
// lie at level 0, and the nodes are as few as the height allows give or
// take the rounding.
//
// The groups are cut out of the range by a k-d split, as Boost.Geometry's
// packing does: halved by group count along the axis on which the centres
// of the boxes spread widest, then each half again until one group is
// left. Chosen by measurement over rbush's overlap-minimising packing, which
// slices along x, then along y, at every node: on the drawing workload its
// nodes are squarer, so windows enter fewer of them (CHANGELOG.md).
//
// The build sorts keys of 16 bytes (a box's centre taken from the lowest
// corner of all the entries packed, as floats for double coordinates, and a
// pointer to its entry), not the entries. Taken from the entries' own
// corner, a float keeps a drawing's detail wherever the drawing lies, and a
// drawing moved by an amount exact in the coordinate type packs into the
// same tree. The spread that picks a range's axis is taken over all its
// keys. The build allocates one node at a time; when an allocation fails,
// the nodes built so far are freed and the tree is untouched, so load gives
// the strong guarantee.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

namespace spatial {

namespace detail {

// Asks the cache for both lines an entry may straddle; only a hint.
template <typename ValueType>
SPATIAL_PREFETCH_HELPER void prefetch(const ValueType* entry) {
#if defined(__GNUC__)
    __builtin_prefetch(entry);
    __builtin_prefetch(reinterpret_cast<const char*>(entry) + sizeof(ValueType) - 1);
#else
    (void)entry;
#endif
}

// A double key is kept as a float: the keys take 16 bytes instead of 24,
// and a cut only needs the order roughly.
template <typename T>
using PackCoord = std::conditional_t<std::is_same_v<T, double>, float, T>;

// An entry's place in the packed build: its box's centre, doubled and taken
// from the lowest corner of all the entries packed, and the entry.
template <typename T, typename ValueType, int Dimensions>
struct PackKey {
    using coord_type = PackCoord<T>;
    static constexpr int dimensions = Dimensions;
    coord_type centre[Dimensions];
    const ValueType* value;
};

// The smallest level a root can have over count entries: 0 up to MaxNodes,
// then the least L with MaxNodes^(L+1) >= count.
template <int MaxNodes>
int packedHeight(std::size_t count) {
    int level = 0;
    for (std::uint64_t holds = MaxNodes; holds < count; holds *= MaxNodes)
        ++level;
    return level;
}

// The most entries a subtree whose top lies at level can hold: MaxNodes^(level + 1).
template <int MaxNodes>
std::uint64_t subtreeCapacity(int level) {
    std::uint64_t holds = MaxNodes;
    for (int i = 0; i < level; ++i) {
        if (holds > std::numeric_limits<std::uint64_t>::max() / MaxNodes)
            return std::numeric_limits<std::uint64_t>::max();
        holds *= MaxNodes;
    }
    return holds;
}

// The lowest corner of the entries' boxes and of held (the cover of the
// entries a tree holds, or null): one pass over the entries.
template <typename T, int Dimensions, typename Indexable, typename ValueType, typename Box>
void lowestCorner(const Indexable& indexable, const std::vector<ValueType>& entries,
                  const Box* held, T (&corner)[Dimensions]) {
    for (int d = 0; d < Dimensions; ++d)
        corner[d] = held ? held->min[d] : std::numeric_limits<T>::max();
    for (const ValueType& entry : entries) {
        const T* lo = indexable.min(entry);
        for (int d = 0; d < Dimensions; ++d)
            corner[d] = lo[d] < corner[d] ? lo[d] : corner[d];
    }
}

// The entry's key: (lo - origin) + (hi - origin) on each axis, its box's
// centre doubled and taken from origin, which orders entries as their
// centres do. With origin the entries' lowest corner, a drawing moved by an
// amount exact in T gets the same keys.
template <typename T, int Dimensions, typename Indexable, typename ValueType>
PackKey<T, ValueType, Dimensions> packKey(const Indexable& indexable, const ValueType& entry,
                                          const T (&origin)[Dimensions]) {
    using Coord = PackCoord<T>;
    PackKey<T, ValueType, Dimensions> key;
    const T* lo = indexable.min(entry);
    const T* hi = indexable.max(entry);
    for (int d = 0; d < Dimensions; ++d) {
        T centre = (lo[d] - origin[d]) + (hi[d] - origin[d]);
        if constexpr (!std::is_same_v<Coord, T>) {
            // Beyond the float range the cast is undefined: such keys are cut to its ends.
            constexpr T largest = T(std::numeric_limits<Coord>::max());
            centre = centre > largest ? largest : centre < -largest ? -largest : centre;
        }
        key.centre[d] = Coord(centre);
    }
    key.value = &entry;
    return key;
}

// Appends the key of every entry below node, depth first in slot order.
// Never allocates when keys has room for them.
template <typename NodeType, typename Indexable, typename T, int Dimensions, typename Key>
void appendKeysRec(const NodeType& node, const Indexable& indexable, const T (&origin)[Dimensions],
                   std::vector<Key>& keys) {
    if (node.level == 0) {
        for (std::uint32_t i = 0; i < node.count; ++i)
            keys.push_back(packKey(indexable, node.values[i], origin));
        return;
    }
    for (std::uint32_t i = 0; i < node.count; ++i)
        appendKeysRec(*node.children[i], indexable, origin, keys);
}

// Cuts keys begin .. end - 1 into the groups firstGroup .. lastGroup - 1 and
// writes where each group starts into bounds: halved by group count along
// the axis on which the centres spread widest, then each half again. Every
// group gets fewest to most keys, each cut within packCutSlackShare of equal.
template <typename Selection, typename Key>
void splitIntoGroups(Key* first, std::size_t begin, std::size_t end, std::uint32_t firstGroup,
                     std::uint32_t lastGroup, std::size_t fewest, std::size_t most,
                     std::size_t* bounds) {
    using Coord = typename Key::coord_type;
    constexpr int Dimensions = Key::dimensions;
    const std::uint32_t groups = lastGroup - firstGroup;
    if (groups < 2)
        return;
    const std::size_t n = end - begin;
    const std::uint32_t leftGroups = groups / 2;
    const std::uint32_t rightGroups = groups - leftGroups;
    const std::size_t target = begin + n * leftGroups / groups;
    std::size_t lo =
        begin + std::max(leftGroups * fewest, n > rightGroups * most ? n - rightGroups * most : 0);
    std::size_t hi = begin + std::min(leftGroups * most, n - rightGroups * fewest);
    const std::size_t slack = n / packCutSlackShare;
    lo = std::max(lo, target - slack);
    hi = std::min(hi, target + slack);
    assert(lo <= target && target <= hi);

    // The spread of the centres along each axis, over every key of the range.
    Coord low[Dimensions];
    Coord high[Dimensions];
    for (int d = 0; d < Dimensions; ++d) {
        low[d] = first[begin].centre[d];
        high[d] = low[d];
    }
    for (std::size_t i = begin + 1; i < end; ++i) {
        for (int d = 0; d < Dimensions; ++d) {
            const Coord centre = first[i].centre[d];
            low[d] = centre < low[d] ? centre : low[d];
            high[d] = centre > high[d] ? centre : high[d];
        }
    }
    int axis = 0;
    for (int d = 1; d < Dimensions; ++d) {
        if (high[d] - low[d] > high[axis] - low[axis])
            axis = d;
    }
    const std::size_t middle = Selection::select(first, begin, end, lo, hi, target, axis);
    bounds[firstGroup + leftGroups] = middle;
    splitIntoGroups<Selection>(first, begin, middle, firstGroup, firstGroup + leftGroups, fewest,
                               most, bounds);
    splitIntoGroups<Selection>(first, middle, end, firstGroup + leftGroups, lastGroup, fewest, most,
                               bounds);
}

// A subtree at level over the count entries whose keys start at first
// (reordered; end is the end of all keys), its nodes from alloc. On a failed
// allocation frees what it built with freeSubtree and rethrows.
template <typename Selection, int MinNodes, typename Allocator, typename Indexable,
          typename FreeSubtree, typename Key>
typename Allocator::value_type* packRec(Allocator& alloc, const Indexable& indexable,
                                        const FreeSubtree& freeSubtree, Key* first,
                                        std::size_t count, int level, const Key* end) {
    using NodeType = typename Allocator::value_type;
    constexpr int MaxNodes = int(NodeType::capacity);
    assert(count >= 1 && count <= subtreeCapacity<MaxNodes>(level));
    NodeType* node = allocate(alloc, level); // MAY THROW
    if (level == 0) {
        // The entries are read in key order, scattered over memory: those
        // of the next leaf are asked for now.
        for (std::size_t i = count; i < count + MaxNodes && first + i < end; ++i)
            prefetch(first[i].value);
        for (std::size_t i = 0; i < count; ++i) {
            const auto& entry = *first[i].value;
            node->values[i] = entry;
            node->bboxes[i] =
                typename NodeType::box_type(indexable.min(entry), indexable.max(entry));
            node->children[i] = nullptr;
        }
        node->count = std::uint32_t(count);
        return node;
    }
    const std::uint64_t childHolds = subtreeCapacity<MaxNodes>(level - 1);
    const auto groups = std::uint32_t((count + childHolds - 1) / childHolds);
    assert(groups >= 2 && groups <= std::uint32_t(MaxNodes));
    // A child at level - 1 >= 1 must get more than its own children can
    // hold, so that it has two of them; a leaf at least MinNodes entries.
    const std::size_t fewest = level - 1 >= 1
                                   ? std::size_t(subtreeCapacity<MaxNodes>(level - 2)) + 1
                                   : std::size_t(MinNodes);
    std::size_t bounds[MaxNodes + 1];
    bounds[0] = 0;
    bounds[groups] = count;
    splitIntoGroups<Selection>(first, 0, count, 0, groups, fewest, std::size_t(childHolds), bounds);
    try {
        for (std::uint32_t g = 0; g < groups; ++g) {
            NodeType* child = packRec<Selection, MinNodes>(
                alloc, indexable, freeSubtree, first + bounds[g], bounds[g + 1] - bounds[g],
                level - 1, end); // MAY THROW
            node->addBranch(typename NodeType::branch_type{typename NodeType::value_type{},
                                                           child->cover(), child});
        }
    } catch (...) {
        freeSubtree(node);
        throw;
    }
    return node;
}

} // namespace detail

SPATIAL_RTREE_TEMPLATE
void SPATIAL_RTREE_CLASS::load(std::vector<ValueType> entries) {
    loadWith<detail::RangeSelection>(std::move(entries));
}

SPATIAL_RTREE_TEMPLATE
template <typename Selection>
void SPATIAL_RTREE_CLASS::loadWith(std::vector<ValueType> entries) {
    static_assert(MinNodes <= (MaxNodes + 1) / 2,
                  "the equal groups of a packed node must reach MinNodes");
    assert(root && "only clear() and destruction are allowed on a tree without a root");
    // The build sorts small keys, not the entries: an entry is read once,
    // when its leaf is filled, from entries or from the old tree's leaves.
    using Key = detail::PackKey<T, ValueType, Dimensions>;
    std::vector<Key> keys;
    keys.reserve(entries.size() + std::size_t(entryCount)); // MAY THROW: nothing has changed
    T origin[Dimensions];
    const box_type held = entryCount != 0 ? root->cover() : box_type();
    detail::lowestCorner(indexable, entries, entryCount != 0 ? &held : nullptr, origin);
    for (const ValueType& entry : entries)
        keys.push_back(detail::packKey(indexable, entry, origin));
    detail::appendKeysRec(*root, indexable, origin, keys);
    assert(keys.size() == entries.size() + entryCount);

    const int level = detail::packedHeight<MaxNodes>(keys.size());
    // MAY THROW: packRec frees what it built; the tree is still the old one.
    const auto freeSubtree = [this](node_type* node) { clearRec(node); };
    node_type* packed = keys.empty() ? detail::allocate(nodeAllocator, 0)
                                     : detail::packRec<Selection, MinNodes>(
                                           nodeAllocator, indexable, freeSubtree, keys.data(),
                                           keys.size(), level, keys.data() + keys.size());
    // Nothing can fail from here.
    clearRec(root);
    root = packed;
    entryCount = keys.size();
    spares.release(nodeAllocator, 0);
}

} // namespace spatial
