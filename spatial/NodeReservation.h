#pragma once

#include "spatial/Allocator.h"

#include <cassert>
#include <cstdint>
#include <utility>

namespace spatial {
namespace detail {

// The tree's spare nodes and the reservation of the operation in progress.
//
// An operation that changes the tree lives in three steps: it plans how many
// nodes it can take at most, reserve() makes the spares hold that many (the
// only step that allocates, and it fails with nothing changed), and then the
// change is applied, taking its nodes with take(), which never allocates
// while the plan holds. close() ends the reservation and frees the spares
// beyond the number to keep.
//
// A take beyond the reservation means the plan was wrong: the change could
// then fail half done. It trips the assertion in builds with assertions on;
// in every build it is counted (unreservedTakes()) and the tree's invariant
// check reports it, and the node is still supplied so the tree stays whole.
//
// The spares are a list threaded through children[0] of the nodes
// themselves: no storage of their own.
template <typename NodeType, typename Allocator>
class NodeReservation {
public:
    NodeReservation() = default;
    NodeReservation(const NodeReservation&) = delete;
    NodeReservation& operator=(const NodeReservation&) = delete;

    // Opens a reservation of wanted takes and makes the spares hold at least
    // that many, allocating the missing ones. When an allocation fails, the
    // nodes this call obtained are freed and no reservation is open: nothing
    // changed. Must not be called while a reservation is open.
    void reserve(Allocator& alloc, std::uint32_t wanted) {
        assert(!reservationOpen && "one reservation at a time");
        const std::uint32_t had = spareCount;
        try {
            while (spareCount < wanted)
                push(allocate(alloc, 0));
        } catch (...) {
            release(alloc, had);
            throw;
        }
        reservationOpen = true;
        takesLeft = wanted;
    }

    // An empty node at level, from the reservation. Never allocates while
    // the reservation has a node left.
    NodeType* take(Allocator& alloc, int level) {
        if (takesLeft > 0) {
            --takesLeft;
        } else {
            assert(false && "a node was taken that no reservation holds");
            ++unreservedTakeCount;
        }
        NodeType* node = firstSpare;
        if (!node)
            return allocate(alloc, level);
        firstSpare = node->children[0];
        --spareCount;
        node->count = 0;
        node->level = level;
        return node;
    }

    // Hands a node that left the tree to the spares; it may be taken again
    // within the same reservation only if it was counted in the plan.
    void push(NodeType* node) {
        node->count = 0;
        node->children[0] = firstSpare;
        firstSpare = node;
        ++spareCount;
    }

    // Ends the reservation (whether or not all of it was taken) and frees
    // spares until keep are left.
    void close(Allocator& alloc, std::uint32_t keep) {
        reservationOpen = false;
        takesLeft = 0;
        release(alloc, keep);
    }

    // Frees spares until keep are left; the reservation, if open, is unchanged.
    void release(Allocator& alloc, std::uint32_t keep) {
        while (spareCount > keep) {
            NodeType* node = firstSpare;
            firstSpare = node->children[0];
            --spareCount;
            deallocate(alloc, node);
        }
    }

    void swap(NodeReservation& other) noexcept {
        std::swap(firstSpare, other.firstSpare);
        std::swap(spareCount, other.spareCount);
        std::swap(takesLeft, other.takesLeft);
        std::swap(reservationOpen, other.reservationOpen);
        std::swap(unreservedTakeCount, other.unreservedTakeCount);
    }

    bool isOpen() const { return reservationOpen; }
    std::uint32_t count() const { return spareCount; }
    const NodeType* head() const { return firstSpare; }
    // Takes that no reservation held, since the tree was made.
    std::uint64_t unreservedTakes() const { return unreservedTakeCount; }

private:
    template <typename>
    friend struct TreeAccess;

    NodeType* firstSpare = nullptr;
    std::uint32_t spareCount = 0;
    std::uint32_t takesLeft = 0;
    bool reservationOpen = false;
    std::uint64_t unreservedTakeCount = 0;
};

} // namespace detail
} // namespace spatial
