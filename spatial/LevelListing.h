#pragma once

#include <cassert>
#include <cstdint>

namespace spatial {
namespace detail {

// The nodes of a descent, one level at a time: starting from one node, each
// descend() lists the children of the current level's nodes whose slot box
// passes a test and makes them the current level. Children are listed node
// by node and, within a node, in slot order, so every level keeps the
// depth-first order of the recursive walks: the first match found in a
// level's list is the one a depth-first search finds first.
//
// A search that lists a whole level before it reads any of it can ask the
// cache for all of those nodes at once and let their loads overlap, where
// a depth-first search waits for each node before it knows the next.
//
// Every entry keeps its parent's entry and its slot there, so the way from
// any listed node back up to the first one can be read off (parentOf,
// slotOf). The entries live in the listing itself, at most Capacity of them
// over all levels; a level that would not fit is not listed.
template <typename NodeType, std::uint32_t Capacity>
class LevelListing {
public:
    explicit LevelListing(NodeType* top) : levelBegin(0), levelEnd(1) {
        entries[0] = Entry{top, 0, 0};
    }

    enum class Descent { listed, none, full };

    // Lists below the current level the children of its nodes whose slot box
    // passes accepts(box); onListed(child) is called for each as it is listed
    // (a prefetch, say). Returns listed when the new level holds a node,
    // none when no box passed (the listing is then unchanged), and full when
    // more than Capacity entries would be needed in all: the listing is then
    // left half written and must not be read again.
    template <typename Accepts, typename OnListed>
    Descent descend(const Accepts& accepts, const OnListed& onListed) {
        std::uint32_t listed = levelEnd;
        for (std::uint32_t e = levelBegin; e < levelEnd; ++e) {
            NodeType* node = entries[e].node;
            for (std::uint32_t i = 0; i < node->count; ++i) {
                if (!accepts(node->bboxes[i]))
                    continue;
                if (listed == Capacity)
                    return Descent::full;
                NodeType* child = node->children[i];
                onListed(*child);
                entries[listed++] = Entry{child, e, i};
            }
        }
        if (listed == levelEnd)
            return Descent::none;
        levelBegin = levelEnd;
        levelEnd = listed;
        return Descent::listed;
    }

    // The current level's entries are [begin(), end()), in depth-first order.
    std::uint32_t begin() const { return levelBegin; }
    std::uint32_t end() const { return levelEnd; }
    NodeType* nodeOf(std::uint32_t e) const {
        assert(e < levelEnd);
        return entries[e].node;
    }
    // The entry of the node that listed entry e, and e's slot in it; the
    // first entry (0) has no parent.
    std::uint32_t parentOf(std::uint32_t e) const {
        assert(e > 0 && e < levelEnd);
        return entries[e].parent;
    }
    std::uint32_t slotOf(std::uint32_t e) const {
        assert(e > 0 && e < levelEnd);
        return entries[e].slot;
    }

private:
    struct Entry {
        NodeType* node;
        std::uint32_t parent;
        std::uint32_t slot;
    };

    Entry entries[Capacity];
    std::uint32_t levelBegin; // the current level's entries: [levelBegin, levelEnd)
    std::uint32_t levelEnd;
};

} // namespace detail
} // namespace spatial
