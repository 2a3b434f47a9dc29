#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>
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
// and records delivered level after level come in depth-first order.
//
// Listed is what the walk keeps of a node: at least its pointer, `node`.
// With KeepLevels, every level stays where it was listed, so that a listed
// node's way back up can be read off entries that name their parent (the
// removal's search); without it, descend() moves the new level to the front,
// and only the current and the next level take room (the window query). At
// most Capacity nodes are held; a walk that would list more sees full().
template <typename Listed, std::uint32_t Capacity, bool KeepLevels>
class LevelListing {
    static_assert(std::is_trivially_copyable<Listed>::value, "listed nodes are moved as bytes");

public:
    explicit LevelListing(const Listed& top) : levelBegin(0), levelEnd(1), listedTo(1) {
        entries[0] = top;
    }

    // The current level is [begin(), end()); what has been listed below it so
    // far is [end(), listedEnd()).
    std::uint32_t begin() const { return levelBegin; }
    std::uint32_t end() const { return levelEnd; }
    std::uint32_t listedEnd() const { return listedTo; }
    const Listed& operator[](std::uint32_t e) const {
        assert(e < listedTo);
        return entries[e];
    }

    // How many more nodes the listing takes.
    std::uint32_t room() const { return Capacity - listedTo; }
    bool full() const { return listedTo == Capacity; }

    // Lists one node below the current level; the listing must not be full.
    void list(const Listed& listed) {
        assert(!full());
        entries[listedTo++] = listed;
    }

    // Forgets what has been listed below the current level: its walk has
    // delivered it (the leaves of a window query, whose list is emptied
    // whenever it is full).
    void dropListed() { listedTo = levelEnd; }

    // Makes the nodes listed below the current level the current level;
    // false, and nothing changed, when none was listed.
    bool descend() {
        if (listedTo == levelEnd)
            return false;
        if (KeepLevels) {
            levelBegin = levelEnd;
            levelEnd = listedTo;
        } else {
            const std::uint32_t size = listedTo - levelEnd;
            std::memmove(static_cast<void*>(entries), entries + levelEnd, size * sizeof(Listed));
            levelBegin = 0;
            levelEnd = listedTo = size;
        }
        return true;
    }

private:
    Listed entries[Capacity];
    std::uint32_t levelBegin; // the current level: [levelBegin, levelEnd)
    std::uint32_t levelEnd;
    std::uint32_t listedTo; // the level being listed: [levelEnd, listedEnd)
};

} // namespace detail
} // namespace spatial
