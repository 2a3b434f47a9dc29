#pragma once

#include "spatial/RTree.h"
#include "spatial/RTreeTemplate.h"

// Intersecting pairs: the spatial join of a tree with itself or with another
// tree, by synchronized traversal (Brinkhoff, Kriegel and Seeger, 1993). Two
// subtrees are walked together, and a pair of nodes is entered only when
// their boxes meet: a slot box is the union of the boxes below it, so no
// pair of entries under two apart boxes can meet. Read-only: neither tree's
// nodes, scratch nor counts are touched, and nothing is allocated.

#include <cstdint>
#include <vector>

namespace spatial {
namespace detail {

// The slots of node in within whose box meets box.
template <typename NodeT, typename BoxT>
SlotSet slotsMeeting(const NodeT& node, SlotSet within, const BoxT& box) {
    return within & SlotSet::overlapping(node, box);
}

// The slots after i of node whose box meets slot i's: the siblings that
// child i is joined with in a self-join.
template <typename NodeT>
SlotSet laterSlotsMeeting(const NodeT& node, std::uint32_t i) {
    const SlotSet later = SlotSet::firstSlots(node.count) & SlotSet(~((2u << i) - 1));
    return slotsMeeting(node, later, node.bboxes[i]);
}

// Asks for what a join reads of child i of an internal node: a leaf whole
// (boxes, then the entries of the pairs), an internal node for search.
template <typename NodeT>
SPATIAL_PREFETCH_HELPER void prefetchChild(const NodeT& node, std::uint32_t i) {
    node.children[i]->prefetchToEnter(node.level == 1);
}

// Hands every pair (entry below a, entry below b) whose boxes meet to
// visit, a's entry first; boxA and boxB are the boxes that the parents'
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
        const SlotSet enter = slotsMeeting(a, SlotSet::firstSlots(a.count), boxB);
        for (const std::uint32_t i : enter)
            prefetchChild(a, i);
        for (const std::uint32_t i : enter) {
            if (!joinRec(*a.children[i], a.bboxes[i], b, boxB, visit))
                return false;
        }
        return true;
    }
    if (b.level > a.level) {
        const SlotSet enter = slotsMeeting(b, SlotSet::firstSlots(b.count), boxA);
        for (const std::uint32_t j : enter)
            prefetchChild(b, j);
        for (const std::uint32_t j : enter) {
            if (!joinRec(a, boxA, *b.children[j], b.bboxes[j], visit))
                return false;
        }
        return true;
    }
    // Only a's slots are taken against b's box: the pairs are then tested
    // against all of b's, which costs less than taking b's too.
    const SlotSet takenB = SlotSet::firstSlots(b.count);
    const SlotSet takenA = slotsMeeting(a, SlotSet::firstSlots(a.count), boxB);
    if (a.level == 0) {
        for (const std::uint32_t i : takenA) {
            for (const std::uint32_t j : slotsMeeting(b, takenB, a.bboxes[i])) {
                if (!visit(a.values[i], b.values[j]))
                    return false;
            }
        }
        return true;
    }
    // Every pair of children tested first and the children to enter fetched,
    // so that their loads overlap; then entered in slot order.
    SlotSet meets[NodeT::capacity];
    SlotSet enterB;
    for (const std::uint32_t i : takenA) {
        meets[i] = slotsMeeting(b, takenB, a.bboxes[i]);
        if (!meets[i].empty())
            prefetchChild(a, i);
        enterB = enterB | meets[i];
    }
    for (const std::uint32_t j : enterB)
        prefetchChild(b, j);
    for (const std::uint32_t i : takenA) {
        for (const std::uint32_t j : meets[i]) {
            if (!joinRec(*a.children[i], a.bboxes[i], *b.children[j], b.bboxes[j], visit))
                return false;
        }
    }
    return true;
}

// Hands every pair of distinct entries below node whose boxes meet to visit,
// once, the entry met first in depth-first slot order first: in a leaf
// each pair of slots i < j; in an internal node each child with itself, then
// with each later sibling whose box meets its own (joinRec), so each pair of
// subtrees is walked once. Stops, returning false, as soon as visit returns
// false. Recursion depth: the node's level plus one, then joinRec's.
template <typename NodeT, typename Visit>
bool selfJoinRec(const NodeT& node, Visit& visit) {
    for (std::uint32_t i = 0; node.level > 0 && i < node.count; ++i)
        prefetchChild(node, i);
    for (std::uint32_t i = 0; i < node.count; ++i) {
        const SlotSet meet = laterSlotsMeeting(node, i);
        if (node.level == 0) {
            for (const std::uint32_t j : meet) {
                if (!visit(node.values[i], node.values[j]))
                    return false;
            }
            continue;
        }
        if (!selfJoinRec(*node.children[i], visit))
            return false;
        for (const std::uint32_t j : meet) {
            if (!joinRec(*node.children[i], node.bboxes[i], *node.children[j], node.bboxes[j],
                         visit))
                return false;
        }
    }
    return true;
}

// Hands the pairs of part to visit: a node with itself by selfJoinRec, a
// pair of nodes by joinRec.
template <typename Part, typename Visit>
bool walkJoinPart(const Part& part, Visit& visit) {
    if (part.b == nullptr)
        return selfJoinRec(*part.a, visit);
    return joinRec(*part.a, part.boxA, *part.b, part.boxB, visit);
}

// Appends the parts that part falls into one level down, as the walk would
// enter them: a node with itself into each child with itself and with each
// later sibling whose box meets its own, a pair into the pairs of their
// children whose boxes meet (the higher node's alone while the levels
// differ). A part of leaves stays whole. Returns whether part was cut.
template <typename Part>
bool cutJoinPart(const Part& part, std::vector<Part>& into) {
    const auto& a = *part.a;
    if (part.b == nullptr) {
        if (a.level == 0) {
            into.push_back(part); // MAY THROW
            return false;
        }
        for (std::uint32_t i = 0; i < a.count; ++i) {
            into.push_back(Part{a.children[i], a.bboxes[i], nullptr, a.bboxes[i]}); // MAY THROW
            for (const std::uint32_t j : laterSlotsMeeting(a, i))
                into.push_back(Part{a.children[i], a.bboxes[i], a.children[j], a.bboxes[j]});
        }
        return true;
    }
    const auto& b = *part.b;
    if (a.level == 0 && b.level == 0) {
        into.push_back(part); // MAY THROW
        return false;
    }
    if (a.level > b.level) {
        for (const std::uint32_t i : slotsMeeting(a, SlotSet::firstSlots(a.count), part.boxB))
            into.push_back(Part{a.children[i], a.bboxes[i], part.b, part.boxB}); // MAY THROW
    } else if (b.level > a.level) {
        for (const std::uint32_t j : slotsMeeting(b, SlotSet::firstSlots(b.count), part.boxA))
            into.push_back(Part{part.a, part.boxA, b.children[j], b.bboxes[j]}); // MAY THROW
    } else {
        for (const std::uint32_t i : slotsMeeting(a, SlotSet::firstSlots(a.count), part.boxB)) {
            for (const std::uint32_t j : slotsMeeting(b, SlotSet::firstSlots(b.count), a.bboxes[i]))
                into.push_back(Part{a.children[i], a.bboxes[i], b.children[j], b.bboxes[j]});
        }
    }
    return true;
}

} // namespace detail

SPATIAL_RTREE_TEMPLATE
bool SPATIAL_RTREE_CLASS::wholeJoin(const RTree* other, JoinPart& whole) const {
    if (root == nullptr || root->count == 0)
        return false;
    const box_type cover = root->cover();
    if (other == nullptr) {
        whole = JoinPart{root, cover, nullptr, cover};
        return true;
    }
    if (other->root == nullptr || other->root->count == 0)
        return false;
    const box_type otherCover = other->root->cover();
    whole = JoinPart{root, cover, other->root, otherCover};
    return cover.overlaps(otherCover);
}

SPATIAL_RTREE_TEMPLATE
auto SPATIAL_RTREE_CLASS::joinParts(const RTree* other, std::size_t atLeast) const
    -> std::vector<JoinPart> {
    std::vector<JoinPart> parts;
    JoinPart whole{};
    if (!wholeJoin(other, whole))
        return parts;
    parts.push_back(whole); // MAY THROW
    std::vector<JoinPart> next;
    bool cut = true;
    while (cut && parts.size() < atLeast) {
        next.clear();
        cut = false;
        for (const JoinPart& part : parts)
            cut = detail::cutJoinPart(part, next) || cut; // MAY THROW
        parts.swap(next);
    }
    return parts;
}

SPATIAL_RTREE_TEMPLATE
template <typename Visit>
bool SPATIAL_RTREE_CLASS::intersectingPairs(const JoinPart& part, Visit visit) const {
    return detail::walkJoinPart(part, visit);
}

SPATIAL_RTREE_TEMPLATE
template <typename Visit>
bool SPATIAL_RTREE_CLASS::intersectingPairs(Visit visit) const {
    JoinPart whole{};
    return !wholeJoin(nullptr, whole) || detail::walkJoinPart(whole, visit);
}

SPATIAL_RTREE_TEMPLATE
template <typename Visit>
bool SPATIAL_RTREE_CLASS::intersectingPairs(const RTree& other, Visit visit) const {
    JoinPart whole{};
    return !wholeJoin(&other, whole) || detail::walkJoinPart(whole, visit);
}

} // namespace spatial
