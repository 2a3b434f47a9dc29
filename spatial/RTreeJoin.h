#pragma once

#include "spatial/RTree.h"
#include "spatial/RTreeTemplate.h"

// Intersecting pairs: the spatial join of a tree with itself or with another
// tree, by synchronized traversal (Brinkhoff, Kriegel and Seeger, 1993). Two
// subtrees are walked together, and a pair of nodes is entered only when
// their boxes meet: a slot box is the union of the boxes below it, so no
// pair of records under two apart boxes can meet. Read-only: neither tree's
// nodes, scratch nor counts are touched, and nothing is allocated.

#include <cstdint>

namespace spatial {
namespace detail {

// The slots of node within mask whose box meets box: one overlap test for
// each, gathered without branches into a mask.
template <typename NodeT, typename BoxT>
std::uint32_t slotsMeeting(const NodeT& node, std::uint32_t mask, const BoxT& box) {
    std::uint32_t meeting = 0;
    for (std::uint32_t i = 0; i < node.count; ++i)
        meeting |= std::uint32_t(box.overlaps(node.bboxes[i])) << i;
    return meeting & mask;
}

template <typename NodeT>
std::uint32_t allSlots(const NodeT& node) {
    return node.count >= 32 ? ~0u : (1u << node.count) - 1;
}

// Asks for what a join reads of child i of an internal node: a leaf whole
// (boxes, then the records of the pairs), an internal node for search.
template <typename NodeT>
SPATIAL_PREFETCH_HELPER void prefetchChild(const NodeT& node, std::uint32_t i) {
    node.children[i]->prefetchForRemoval(node.level == 1);
}

// Hands every pair (record below a, record below b) whose boxes meet to
// visit, a's record first; boxA and boxB are the boxes that the parents'
// slots give a and b (or their covers), which meet. The higher node is
// entered alone until both stand on one level, then both at once: a's slots
// that meet b's box are taken, and each of them is tested against all of
// b's slots in one pass, in slot order of a, then of b. Stops, returning
// false, as soon as visit returns false. Recursion depth: the higher node's
// level plus one.
template <typename NodeT, typename Visit>
bool joinRec(const NodeT& a, const typename NodeT::box_type& boxA, const NodeT& b,
             const typename NodeT::box_type& boxB, Visit& visit) {
    if (a.level > b.level) {
        const std::uint32_t enter = slotsMeeting(a, allSlots(a), boxB);
        for (std::uint32_t rest = enter; rest != 0; rest &= rest - 1)
            prefetchChild(a, lowestSlot(rest));
        for (std::uint32_t rest = enter; rest != 0; rest &= rest - 1) {
            const std::uint32_t i = lowestSlot(rest);
            if (!joinRec(*a.children[i], a.bboxes[i], b, boxB, visit))
                return false;
        }
        return true;
    }
    if (b.level > a.level) {
        const std::uint32_t enter = slotsMeeting(b, allSlots(b), boxA);
        for (std::uint32_t rest = enter; rest != 0; rest &= rest - 1)
            prefetchChild(b, lowestSlot(rest));
        for (std::uint32_t rest = enter; rest != 0; rest &= rest - 1) {
            const std::uint32_t j = lowestSlot(rest);
            if (!joinRec(a, boxA, *b.children[j], b.bboxes[j], visit))
                return false;
        }
        return true;
    }
    // Only a's slots are taken against b's box: the pairs are then tested
    // against all of b's, which costs less than taking b's too.
    const std::uint32_t takenB = allSlots(b);
    std::uint32_t takenA = slotsMeeting(a, allSlots(a), boxB);
    if (a.level == 0) {
        for (; takenA != 0; takenA &= takenA - 1) {
            const std::uint32_t i = lowestSlot(takenA);
            for (std::uint32_t meet = slotsMeeting(b, takenB, a.bboxes[i]); meet != 0;
                 meet &= meet - 1) {
                if (!visit(a.values[i], b.values[lowestSlot(meet)]))
                    return false;
            }
        }
        return true;
    }
    // Every pair of children tested first and the children to enter fetched,
    // so that their loads overlap; then entered in slot order.
    std::uint32_t meets[NodeT::capacity];
    std::uint32_t enterB = 0;
    for (std::uint32_t rest = takenA; rest != 0; rest &= rest - 1) {
        const std::uint32_t i = lowestSlot(rest);
        meets[i] = slotsMeeting(b, takenB, a.bboxes[i]);
        if (meets[i] != 0)
            prefetchChild(a, i);
        enterB |= meets[i];
    }
    for (; enterB != 0; enterB &= enterB - 1)
        prefetchChild(b, lowestSlot(enterB));
    for (; takenA != 0; takenA &= takenA - 1) {
        const std::uint32_t i = lowestSlot(takenA);
        for (std::uint32_t meet = meets[i]; meet != 0; meet &= meet - 1) {
            const std::uint32_t j = lowestSlot(meet);
            if (!joinRec(*a.children[i], a.bboxes[i], *b.children[j], b.bboxes[j], visit))
                return false;
        }
    }
    return true;
}

// Hands every pair of distinct records below node whose boxes meet to visit,
// once, the record met first in depth-first slot order first: in a leaf
// each pair of slots i < j; in an internal node each child with itself, then
// with each later sibling whose box meets its own (joinRec), so each pair of
// subtrees is walked once. Stops, returning false, as soon as visit returns
// false. Recursion depth: the node's level plus one, then joinRec's.
template <typename NodeT, typename Visit>
bool selfJoinRec(const NodeT& node, Visit& visit) {
    const std::uint32_t all = allSlots(node);
    for (std::uint32_t i = 0; node.level > 0 && i < node.count; ++i)
        prefetchChild(node, i);
    for (std::uint32_t i = 0; i < node.count; ++i) {
        const std::uint32_t later = all & ~((2u << i) - 1);
        std::uint32_t meet = slotsMeeting(node, later, node.bboxes[i]);
        if (node.level == 0) {
            for (; meet != 0; meet &= meet - 1) {
                if (!visit(node.values[i], node.values[lowestSlot(meet)]))
                    return false;
            }
            continue;
        }
        if (!selfJoinRec(*node.children[i], visit))
            return false;
        for (; meet != 0; meet &= meet - 1) {
            const std::uint32_t j = lowestSlot(meet);
            if (!joinRec(*node.children[i], node.bboxes[i], *node.children[j], node.bboxes[j],
                         visit))
                return false;
        }
    }
    return true;
}

} // namespace detail

SPATIAL_RTREE_TEMPLATE
template <typename Visit>
bool SPATIAL_RTREE_CLASS::intersectingPairs(Visit visit) const {
    if (root == nullptr || root->count == 0)
        return true;
    return detail::selfJoinRec(*root, visit);
}

SPATIAL_RTREE_TEMPLATE
template <typename Visit>
bool SPATIAL_RTREE_CLASS::intersectingPairs(const RTree& other, Visit visit) const {
    if (root == nullptr || root->count == 0 || other.root == nullptr || other.root->count == 0)
        return true;
    const box_type coverA = root->cover();
    const box_type coverB = other.root->cover();
    if (!coverA.overlaps(coverB))
        return true;
    return detail::joinRec(*root, coverA, *other.root, coverB, visit);
}

} // namespace spatial
