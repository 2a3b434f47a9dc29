#pragma once

#include "spatial/Branch.h"

#include <cassert>
#include <cstddef>
#include <cstdint>

namespace spatial {
namespace detail {

// The prefetch helpers below are inlined whatever the optimiser thinks of
// their size. GCC takes a function that only prefetches for one without
// side effects and may delete a call to it that it did not inline first:
// the searches then lose their prefetches silently (docs/performance.md,
// measurement log).
#if defined(__GNUC__)
#define SPATIAL_PREFETCH_HELPER __attribute__((always_inline)) inline
#else
#define SPATIAL_PREFETCH_HELPER inline
#endif

// The lowest slot whose bit is set in a non-zero slot mask.
inline std::uint32_t lowestSlot(std::uint32_t mask) {
#if defined(__GNUC__)
    return std::uint32_t(__builtin_ctz(mask));
#else
    std::uint32_t i = 0;
    while (!(mask & 1u)) {
        mask >>= 1;
        ++i;
    }
    return i;
#endif
}

// A set of a node's slots as a bit mask (bit i: slot i), walked lowest slot
// first: `for (std::uint32_t i : slots)`. Every walk first tests all the
// slots of a node into such a set, then asks for the children it will enter,
// so that their loads overlap, and only then enters them in slot order.
class SlotSet {
public:
    class iterator {
    public:
        explicit iterator(std::uint32_t rest) : rest_(rest) {}
        std::uint32_t operator*() const { return lowestSlot(rest_); }
        iterator& operator++() {
            rest_ &= rest_ - 1;
            return *this;
        }
        bool operator!=(const iterator& other) const { return rest_ != other.rest_; }

    private:
        std::uint32_t rest_;
    };

    constexpr SlotSet() = default;
    constexpr explicit SlotSet(std::uint32_t mask) : mask_(mask) {}

    // The slots of node whose box passes test(box), in one pass.
    template <typename NodeType, typename Test>
    static SlotSet where(const NodeType& node, const Test& test) {
        std::uint32_t mask = 0;
        for (std::uint32_t i = 0; i < node.count; ++i)
            mask |= std::uint32_t(test(node.bboxes[i]) ? 1u : 0u) << i;
        return SlotSet(mask);
    }

    // The slots of node whose box overlaps box (touching counts).
    template <typename NodeType, typename Box>
    static SlotSet overlapping(const NodeType& node, const Box& box) {
        return where(node, [&box](const Box& slotBox) { return box.overlaps(slotBox); });
    }

    // Every one of the first count slots (1u shifted by 32 is undefined, hence the guard).
    static constexpr SlotSet firstSlots(std::uint32_t count) {
        return SlotSet(count >= 32 ? ~0u : (1u << count) - 1);
    }
    // The slots in both sets.
    constexpr SlotSet operator&(SlotSet other) const { return SlotSet(mask_ & other.mask_); }
    constexpr SlotSet operator|(SlotSet other) const { return SlotSet(mask_ | other.mask_); }

    constexpr bool empty() const { return mask_ == 0; }
    // True when the set is exactly the first count slots (count at most 32: the shift is
    // taken in 64 bits, for 1u shifted by 32 is undefined).
    constexpr bool holdsAll(std::uint32_t count) const {
        return mask_ == std::uint32_t((std::uint64_t(1) << count) - 1);
    }
    iterator begin() const { return iterator(mask_); }
    iterator end() const { return iterator(0); }

private:
    std::uint32_t mask_ = 0;
};

// One tree node: a fixed-size record of Capacity slots in three parallel
// arrays. Slot i (i < count) is the branch (values[i], bboxes[i],
// children[i]); values matter in leaves, children in internal nodes, and
// every slot operation moves all three parts together.
template <typename ValueType, typename BoxType, int Capacity>
struct Node {
    static_assert(Capacity <= 32, "slot masks are 32 bits wide");
    static_assert(Capacity > 1, "a node holds at least two branches");

    using value_type = ValueType;
    using box_type = BoxType;
    using branch_type = Branch<ValueType, BoxType, Node>;
    static constexpr std::uint32_t capacity = Capacity;

    std::uint32_t count;
    std::int32_t level; // height above the leaves; 0 is a leaf
    ValueType values[Capacity];
    BoxType bboxes[Capacity];
    Node* children[Capacity];

    explicit Node(int nodeLevel) : count(0), level(nodeLevel) { assert(nodeLevel >= 0); }

    // Appends at slot count; false, and nothing changed, when the node is full.
    bool addBranch(const branch_type& branch) {
        if (count >= capacity)
            return false;
        values[count] = branch.value;
        children[count] = branch.child;
        bboxes[count] = branch.bbox;
        ++count;
        return true;
    }

    // Detaches slot i (i < count); the last branch fills the hole. A child
    // node is not freed.
    void disconnectBranch(std::uint32_t i) {
        assert(i < count);
        --count;
        const std::uint32_t last = count;
        if (i != last) {
            values[i] = values[last];
            children[i] = children[last];
            bboxes[i] = bboxes[last];
        }
    }

    // The union of the boxes in use, in slot order; count must be at least 1.
    BoxType cover() const {
        assert(count >= 1 && count <= capacity);
        BoxType result = bboxes[0];
        for (std::uint32_t i = 1; i < count; ++i)
            result.extend(bboxes[i]);
        return result;
    }

    branch_type branch(std::uint32_t i) const {
        return branch_type{values[i], bboxes[i], children[i]};
    }

    // Asks the cache for the parts of this node that a search reads first:
    // the header, the boxes and the child pointers. Only a hint; the node
    // is not touched. A node is only 16-byte aligned, so the boxes can
    // straddle three cache lines: the middle one is asked for too.
    SPATIAL_PREFETCH_HELPER void prefetchForSearch() const {
#if defined(__GNUC__)
        __builtin_prefetch(this);
        __builtin_prefetch(&bboxes[0]);
        __builtin_prefetch(&bboxes[Capacity / 2]);
        __builtin_prefetch(&bboxes[Capacity - 1]);
        __builtin_prefetch(&children[Capacity - 1]);
#endif
    }

    // Asks the cache for the whole node: what a removal reads of a leaf,
    // whose entries it compares, and a window query of a leaf it tests.
    SPATIAL_PREFETCH_HELPER void prefetchWhole() const {
#if defined(__GNUC__)
        const char* const begin = reinterpret_cast<const char*>(this);
        for (std::size_t offset = 0; offset < sizeof(Node); offset += 64)
            __builtin_prefetch(begin + offset);
        __builtin_prefetch(begin + sizeof(Node) - 1);
#endif
    }

    // Asks the cache for the header and the entries: what copying out a
    // leaf whole reads.
    SPATIAL_PREFETCH_HELPER void prefetchRecords() const {
#if defined(__GNUC__)
        const char* const begin = reinterpret_cast<const char*>(this);
        const char* const end = reinterpret_cast<const char*>(&values[Capacity]);
        for (const char* line = begin; line < end; line += 64)
            __builtin_prefetch(line);
        __builtin_prefetch(end - 1);
#endif
    }

    // What a walk that reads a leaf's entries (removal's search, the join)
    // asks for of this node before it enters: a leaf whole, for its entries
    // are read, an internal node for search.
    // The caller tells which from the parent's level, so that this node is
    // not read before it came.
    SPATIAL_PREFETCH_HELPER void prefetchToEnter(bool leaf) const {
        if (leaf)
            prefetchWhole();
        else
            prefetchForSearch();
    }

    bool isLeaf() const {
        return level == 0;
    }
    bool isBranch() const {
        return level > 0;
    }
};

} // namespace detail
} // namespace spatial
