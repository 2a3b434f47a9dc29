#pragma once

#include "spatial/RTree.h"
#include "spatial/RTreeTemplate.h"

// Intersecting pairs: the spatial join of a tree with itself or with another
// tree, by synchronized traversal (Brinkhoff, Kriegel and Seeger, 1993). Two
// subtrees are walked together, and a pair of nodes is entered only when
// their boxes pass the join's rule: a slot box is the union of the boxes
// below it, so no pair of entries under two boxes that fail it can pass.
// Read-only: neither tree's nodes, scratch nor counts are touched, and
// nothing is allocated.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

namespace spatial {

// The join's rules: which two boxes make a pair. near() is the test of two
// boxes by which the walk prunes (it must hold for two boxes whenever it
// holds for any two boxes inside them); slotsNear() the slots of a node to
// take against a box, those near() takes or a superset of them; pairs() the
// final test of two entries' boxes that slotsNear() took. A node's slots
// are taken against each slot box of another node in turn: reachAround()
// gives, once for that node's box, what slotsNear(node, within, box, reach)
// needs for every box inside it.

// Boxes that meet, touching included.
struct BoxesMeet {
    template <typename Box>
    bool near(const Box& a, const Box& b) const {
        return a.overlaps(b);
    }
    template <typename Box>
    bool pairs(const Box&, const Box&) const {
        return true;
    }
    template <typename NodeT>
    detail::SlotSet slotsNear(const NodeT& node, detail::SlotSet within,
                              const typename NodeT::box_type& box) const {
        return within & detail::SlotSet::overlapping(node, box);
    }
    // Boxes are not grown: nothing to carry.
    struct Reach {};
    template <typename Box>
    Reach reachAround(const Box&) const {
        return {};
    }
    template <typename NodeT>
    detail::SlotSet slotsNear(const NodeT& node, detail::SlotSet within,
                              const typename NodeT::box_type& box, Reach) const {
        return slotsNear(node, within, box);
    }
};

// Boxes within a Euclidean distance of each other (closed: at the distance
// counts, distance 0 is BoxesMeet): along every axis the gap between them
// (negative where they overlap) is at most the distance, and the gaps'
// squares sum to at most its square. distance must not be negative or NaN;
// an infinite one pairs everything.
template <typename T>
struct BoxesWithin {
    T distance;

    // How far a box is grown on each axis beyond the distance, in multiples
    // of epsilon times the largest magnitude involved M (the coordinates'
    // plus the distance; epsilon times M is one to two units in the last
    // place of M): the gap that pairs() computes, at most 2M, rounds by at
    // most one such unit, the grown coordinate, at most 2M too, by one more,
    // and the reach itself by half of one; 8 leaves room to spare.
    static constexpr T roundingUnits = 8;

    // The distance along each axis: the growth of a box inside cover.
    template <typename Box>
    struct Reach {
        T by[std::extent_v<decltype(Box::min)>];
    };

    template <typename Box>
    bool near(const Box& a, const Box& b) const {
        for (std::size_t d = 0; d < std::extent_v<decltype(Box::min)>; ++d) {
            const T below = b.min[d] - a.max[d];
            const T above = a.min[d] - b.max[d];
            if (!((below > above ? below : above) <= distance))
                return false;
        }
        return true;
    }
    // near() and the gaps' squares summed at most the distance's square.
    template <typename Box>
    bool pairs(const Box& a, const Box& b) const {
        return a.withinDistance(b, distance);
    }
    // The distance and the rounding margin on each axis for the boxes inside
    // cover: their coordinates are no larger in magnitude than cover's, so
    // the margin of cover is at least that of each (every step below is
    // monotonic in the magnitude), and a slot taken with a box's own reach is
    // taken with this one. An infinite distance or magnitude reaches all.
    template <typename Box>
    Reach<Box> reachAround(const Box& cover) const {
        Reach<Box> reach;
        for (std::size_t d = 0; d < std::extent_v<decltype(Box::min)>; ++d) {
            const T magnitude = std::max(std::abs(cover.min[d]), std::abs(cover.max[d])) + distance;
            reach.by[d] = distance + magnitude * std::numeric_limits<T>::epsilon() * roundingUnits;
        }
        return reach;
    }
    // A superset of the slots near box, by the overlap test of the slot
    // boxes with box grown by reach (reachAround() of box or of a box that
    // holds it), so that no slot whose entries pairs() would take with
    // entries inside box is left out; pairs() then tests the entries' boxes
    // exactly.
    template <typename NodeT>
    detail::SlotSet slotsNear(const NodeT& node, detail::SlotSet within,
                              const typename NodeT::box_type& box,
                              const Reach<typename NodeT::box_type>& reach) const {
        typename NodeT::box_type grown = box;
        grown.grow(reach.by);
        return within & detail::SlotSet::overlapping(node, grown);
    }
    template <typename NodeT>
    detail::SlotSet slotsNear(const NodeT& node, detail::SlotSet within,
                              const typename NodeT::box_type& box) const {
        return slotsNear(node, within, box, reachAround(box));
    }
};

namespace detail {

// The slots after i of node whose box is near slot i's by rule: the siblings
// that child i is joined with in a self-join.
template <typename NodeT, typename Rule>
SlotSet laterSlotsNear(const NodeT& node, std::uint32_t i, const Rule& rule) {
    const SlotSet later = SlotSet::firstSlots(node.count) & SlotSet(~((2u << i) - 1));
    return rule.slotsNear(node, later, node.bboxes[i]);
}

// Asks for what a join reads of child i of an internal node: a leaf whole
// (boxes, then the entries of the pairs), an internal node for search.
template <typename NodeT>
SPATIAL_PREFETCH_HELPER void prefetchChild(const NodeT& node, std::uint32_t i) {
    node.children[i]->prefetchToEnter(node.level == 1);
}

// Hands every pair (entry below a, entry below b) whose boxes pass rule to
// visit, a's entry first; boxA and boxB are the boxes that the parents'
// slots give a and b (or their covers), which are near. The higher node is
// entered alone until both stand on one level, then both at once: a's slots
// near b's box are taken, and each of them is tested against all of b's
// slots in one pass, in slot order of a, then of b. Stops, returning false,
// as soon as visit returns false. Recursion depth: the higher node's level
// plus one.
template <typename NodeT, typename Rule, typename Visit>
bool joinRec(const NodeT& a, const typename NodeT::box_type& boxA, const NodeT& b,
             const typename NodeT::box_type& boxB, const Rule& rule, Visit& visit) {
    if (a.level > b.level) {
        const SlotSet enter = rule.slotsNear(a, SlotSet::firstSlots(a.count), boxB);
        for (const std::uint32_t i : enter)
            prefetchChild(a, i);
        for (const std::uint32_t i : enter) {
            if (!joinRec(*a.children[i], a.bboxes[i], b, boxB, rule, visit))
                return false;
        }
        return true;
    }
    if (b.level > a.level) {
        const SlotSet enter = rule.slotsNear(b, SlotSet::firstSlots(b.count), boxA);
        for (const std::uint32_t j : enter)
            prefetchChild(b, j);
        for (const std::uint32_t j : enter) {
            if (!joinRec(a, boxA, *b.children[j], b.bboxes[j], rule, visit))
                return false;
        }
        return true;
    }
    // Only a's slots are taken against b's box: the pairs are then tested
    // against all of b's, which costs less than taking b's too. Each of a's
    // slot boxes lies inside boxA, so one reach serves them all.
    const SlotSet takenB = SlotSet::firstSlots(b.count);
    const SlotSet takenA = rule.slotsNear(a, SlotSet::firstSlots(a.count), boxB);
    const auto reachA = rule.reachAround(boxA);
    if (a.level == 0) {
        for (const std::uint32_t i : takenA) {
            for (const std::uint32_t j : rule.slotsNear(b, takenB, a.bboxes[i], reachA)) {
                if (rule.pairs(a.bboxes[i], b.bboxes[j]) && !visit(a.values[i], b.values[j]))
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
        meets[i] = rule.slotsNear(b, takenB, a.bboxes[i], reachA);
        if (!meets[i].empty())
            prefetchChild(a, i);
        enterB = enterB | meets[i];
    }
    for (const std::uint32_t j : enterB)
        prefetchChild(b, j);
    for (const std::uint32_t i : takenA) {
        for (const std::uint32_t j : meets[i]) {
            if (!joinRec(*a.children[i], a.bboxes[i], *b.children[j], b.bboxes[j], rule, visit))
                return false;
        }
    }
    return true;
}

// Hands every pair of distinct entries below node whose boxes pass rule to
// visit, once, the entry met first in depth-first slot order first: in a
// leaf each pair of slots i < j; in an internal node each child with itself,
// then with each later sibling whose box is near its own (joinRec), so each
// pair of subtrees is walked once. Stops, returning false, as soon as visit
// returns false. Recursion depth: the node's level plus one, then joinRec's.
template <typename NodeT, typename Rule, typename Visit>
bool selfJoinRec(const NodeT& node, const Rule& rule, Visit& visit) {
    for (std::uint32_t i = 0; node.level > 0 && i < node.count; ++i)
        prefetchChild(node, i);
    for (std::uint32_t i = 0; i < node.count; ++i) {
        const SlotSet near = laterSlotsNear(node, i, rule);
        if (node.level == 0) {
            for (const std::uint32_t j : near) {
                if (rule.pairs(node.bboxes[i], node.bboxes[j]) &&
                    !visit(node.values[i], node.values[j]))
                    return false;
            }
            continue;
        }
        if (!selfJoinRec(*node.children[i], rule, visit))
            return false;
        for (const std::uint32_t j : near) {
            if (!joinRec(*node.children[i], node.bboxes[i], *node.children[j], node.bboxes[j], rule,
                         visit))
                return false;
        }
    }
    return true;
}

// Hands the pairs of part to visit: a node with itself by selfJoinRec, a
// pair of nodes by joinRec.
template <typename Part, typename Rule, typename Visit>
bool walkJoinPart(const Part& part, const Rule& rule, Visit& visit) {
    if (part.b == nullptr)
        return selfJoinRec(*part.a, rule, visit);
    return joinRec(*part.a, part.boxA, *part.b, part.boxB, rule, visit);
}

// Appends the parts that part falls into one level down, as the walk would
// enter them: a node with itself into each child with itself and with each
// later sibling whose box is near its own, a pair into the pairs of their
// children that are near (the higher node's alone while the levels differ).
// A part of leaves stays whole. Returns whether part was cut.
template <typename Part, typename Rule>
bool cutJoinPart(const Part& part, const Rule& rule, std::vector<Part>& into) {
    const auto& a = *part.a;
    if (part.b == nullptr) {
        if (a.level == 0) {
            into.push_back(part); // MAY THROW
            return false;
        }
        for (std::uint32_t i = 0; i < a.count; ++i) {
            into.push_back(Part{a.children[i], a.bboxes[i], nullptr, a.bboxes[i]}); // MAY THROW
            for (const std::uint32_t j : laterSlotsNear(a, i, rule))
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
        for (const std::uint32_t i : rule.slotsNear(a, SlotSet::firstSlots(a.count), part.boxB))
            into.push_back(Part{a.children[i], a.bboxes[i], part.b, part.boxB}); // MAY THROW
    } else if (b.level > a.level) {
        for (const std::uint32_t j : rule.slotsNear(b, SlotSet::firstSlots(b.count), part.boxA))
            into.push_back(Part{part.a, part.boxA, b.children[j], b.bboxes[j]}); // MAY THROW
    } else {
        for (const std::uint32_t i : rule.slotsNear(a, SlotSet::firstSlots(a.count), part.boxB)) {
            for (const std::uint32_t j :
                 rule.slotsNear(b, SlotSet::firstSlots(b.count), a.bboxes[i]))
                into.push_back(Part{a.children[i], a.bboxes[i], b.children[j], b.bboxes[j]});
        }
    }
    return true;
}

} // namespace detail

SPATIAL_RTREE_TEMPLATE
template <typename Rule>
bool SPATIAL_RTREE_CLASS::wholeJoin(const RTree* other, const Rule& rule, JoinPart& whole) const {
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
    return rule.near(cover, otherCover);
}

SPATIAL_RTREE_TEMPLATE
template <typename Rule>
auto SPATIAL_RTREE_CLASS::joinParts(const RTree* other, const Rule& rule, std::size_t atLeast) const
    -> std::vector<JoinPart> {
    std::vector<JoinPart> parts;
    JoinPart whole{};
    if (!wholeJoin(other, rule, whole))
        return parts;
    parts.push_back(whole); // MAY THROW
    std::vector<JoinPart> next;
    bool cut = true;
    while (cut && parts.size() < atLeast) {
        next.clear();
        cut = false;
        for (const JoinPart& part : parts)
            cut = detail::cutJoinPart(part, rule, next) || cut; // MAY THROW
        parts.swap(next);
    }
    return parts;
}

SPATIAL_RTREE_TEMPLATE
template <typename Rule, typename Visit>
bool SPATIAL_RTREE_CLASS::intersectingPairs(const JoinPart& part, const Rule& rule,
                                            Visit visit) const {
    return detail::walkJoinPart(part, rule, visit);
}

SPATIAL_RTREE_TEMPLATE
template <typename Visit>
bool SPATIAL_RTREE_CLASS::intersectingPairs(Visit visit) const {
    JoinPart whole{};
    const BoxesMeet rule{};
    return !wholeJoin(nullptr, rule, whole) || detail::walkJoinPart(whole, rule, visit);
}

SPATIAL_RTREE_TEMPLATE
template <typename Visit>
bool SPATIAL_RTREE_CLASS::intersectingPairs(const RTree& other, Visit visit) const {
    JoinPart whole{};
    const BoxesMeet rule{};
    return !wholeJoin(&other, rule, whole) || detail::walkJoinPart(whole, rule, visit);
}

} // namespace spatial
