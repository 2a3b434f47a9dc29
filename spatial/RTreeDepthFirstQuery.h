#pragma once

#include "spatial/Node.h"

#include <cstdint>

// The depth-first walk of a predicate query: descend into every child the
// predicate enters, in slot order, and deliver the entries it accepts at the
// leaves; copy out whole a child the predicate covers (Predicates.h).

namespace spatial {

namespace detail {

// Copies out every entry below node, depth first in slot order: what the
// depth-first query delivers for a covered node, without its tests, and with
// them the leaves' box lines, unread. Each node's children are asked for
// before the first is entered, leaves for their entries.
template <typename NodeType, typename OutIter>
void copySubtree(const NodeType* node, std::uint64_t& counter, OutIter& out) {
    const std::uint32_t count = node->count;
    if (node->level != 0) {
        for (std::uint32_t i = 0; i < count; ++i) {
            if (node->level == 1)
                node->children[i]->prefetchRecords();
            else
                node->children[i]->prefetchForSearch();
        }
        for (std::uint32_t i = 0; i < count; ++i)
            copySubtree(node->children[i], counter, out);
        return;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        *out = node->values[i];
        ++out;
    }
    counter += count;
}

// Delivers the entries of leaf that predicate accepts, in slot order.
template <typename NodeType, typename Predicate, typename OutIter>
void deliverLeaf(const NodeType& leaf, const Predicate& predicate, std::uint64_t& counter,
                 OutIter& out) {
    for (std::uint32_t i = 0; i < leaf.count; ++i) {
        if (predicate.accepts(leaf.bboxes[i])) {
            *out = leaf.values[i];
            ++out;
            ++counter;
        }
    }
}

// The depth-first query of node's subtree.
template <typename NodeType, typename Predicate, typename OutIter>
void queryDepthFirst(const NodeType* node, const Predicate& predicate, std::uint64_t& counter,
                     OutIter& out) {
    if (node->level == 0) {
        deliverLeaf(*node, predicate, counter, out);
        return;
    }
    const SlotSet enter =
        SlotSet::where(*node, [&predicate](const auto& box) { return predicate.enters(box); });
    for (const std::uint32_t i : enter)
        node->children[i]->prefetchForSearch();
    // Covers is asked only when every slot is entered: small windows, which
    // seldom cover a node, do not pay for it.
    const bool mayCover = enter.holdsAll(node->count);
    for (const std::uint32_t i : enter) {
        if (mayCover && predicate.covers(node->bboxes[i]))
            copySubtree(node->children[i], counter, out);
        else
            queryDepthFirst(node->children[i], predicate, counter, out);
    }
}

} // namespace detail

} // namespace spatial
