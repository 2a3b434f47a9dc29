#pragma once

#include <cassert>
#include <cstdint>
#include <type_traits>

namespace spatial {
namespace detail {

// The nodes of a descent, one level at a time, for the walks that list a
// whole level before they read any of it: they can ask the cache for all of
// the level's nodes at once and let the loads overlap, where a depth-first
// walk waits for each node before it knows the next.
//
// The walk reads the current level's listed nodes in order and lists the
// children it will enter below it; descend() then makes those the current
// level. Children are listed node by node and, within a node, in slot order,
// so every level keeps the depth-first order of the recursive walks: the
// first match found in a level is the one a depth-first walk finds first,
// and entries delivered level after level come in depth-first order.
//
// Listed is what the walk keeps of a node: at least its pointer, `node`.
// With KeepLevels, every level stays where it was listed, one after the
// other, so that a listed node's way back up can be read off listed nodes
// that name their parent (the removal's search), and the levels share the
// Capacity. Without it, the current and the next level take turns in two
// halves of Capacity / 2 (the window query, which never looks back up). A
// walk that would list more than a level's room sees full().
template <typename Listed, std::uint32_t Capacity, bool KeepLevels>
class LevelListing {
    static_assert(std::is_trivially_copyable<Listed>::value, "listed nodes are copied as bytes");
    static_assert(KeepLevels || Capacity >= 2, "two halves of at least one node");

public:
    // The most nodes one level can take.
    static constexpr std::uint32_t levelCapacity = KeepLevels ? Capacity - 1 : Capacity / 2;

    explicit LevelListing(const Listed& top)
        : levelBegin(0), levelEnd(1), listBegin(KeepLevels ? 1 : Capacity / 2),
          listLimit(KeepLevels ? Capacity : 2 * (Capacity / 2)), listedTo(listBegin) {
        listedNodes[0] = top;
    }

    // The current level is [begin(), end()); what has been listed below it so
    // far is [listedBegin(), listedEnd()).
    std::uint32_t begin() const { return levelBegin; }
    std::uint32_t end() const { return levelEnd; }
    std::uint32_t listedBegin() const { return listBegin; }
    std::uint32_t listedEnd() const { return listedTo; }
    const Listed& operator[](std::uint32_t e) const {
        assert(e < Capacity);
        return listedNodes[e];
    }

    // How many more nodes the level being listed takes.
    std::uint32_t room() const { return listLimit - listedTo; }
    bool full() const { return listedTo == listLimit; }

    // Lists one node below the current level; the listing must not be full.
    void list(const Listed& listed) {
        assert(!full());
        listedNodes[listedTo++] = listed;
    }

    // Forgets what has been listed below the current level: its walk has
    // delivered it (the leaves of a window query, whose list is emptied
    // whenever it is full).
    void dropListed() { listedTo = listBegin; }

    // Makes the nodes listed below the current level the current level;
    // false, and nothing changed, when none was listed.
    bool descend() {
        if (listedTo == listBegin)
            return false;
        levelBegin = listBegin;
        levelEnd = listedTo;
        if (KeepLevels) {
            listBegin = levelEnd;
        } else {
            listBegin = levelBegin == 0 ? Capacity / 2 : 0;
            listLimit = listBegin + Capacity / 2;
        }
        listedTo = listBegin;
        return true;
    }

private:
    Listed listedNodes[Capacity];
    std::uint32_t levelBegin; // the current level: [levelBegin, levelEnd)
    std::uint32_t levelEnd;
    std::uint32_t listBegin; // the level being listed: [listBegin, listedTo), up to listLimit
    std::uint32_t listLimit;
    std::uint32_t listedTo;
};

} // namespace detail
} // namespace spatial
