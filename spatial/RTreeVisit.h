#pragma once

#include "spatial/Node.h"

#include <cstdint>

// The predicate query as a visit and as a count, for callers that take the
// entries one at a time or only their number. Both walk depth first in slot
// order, as the tree's query does (RTreeDepthFirstQuery.h), so a visit meets
// the entries in the order query delivers them. A covered child
// (Predicates.h) is taken whole without a test: the visit hands on every
// entry below it, the count adds the entry counts of the leaves below it
// without reading a box. The node record keeps no count of the entries below
// a node, so a covered subtree still costs a visit of each of its nodes
// above the leaves.

namespace spatial {

namespace detail {

// Hands every entry below node to visit; false once visit returned false.
template <typename NodeType, typename Visit>
bool visitSubtree(const NodeType* node, Visit& visit) {
    const std::uint32_t count = node->count;
    if (node->level == 0) {
        for (std::uint32_t i = 0; i < count; ++i) {
            if (!visit(node->values[i]))
                return false;
        }
        return true;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        if (node->level == 1)
            node->children[i]->prefetchRecords();
        else
            node->children[i]->prefetchForSearch();
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!visitSubtree(node->children[i], visit))
            return false;
    }
    return true;
}

template <typename NodeType, typename Predicate, typename Visit>
bool visitRec(const NodeType* node, const Predicate& predicate, Visit& visit) {
    if (node->level == 0) {
        for (std::uint32_t i = 0; i < node->count; ++i) {
            if (predicate.accepts(node->bboxes[i]) && !visit(node->values[i]))
                return false;
        }
        return true;
    }
    const SlotSet enter =
        SlotSet::where(*node, [&predicate](const auto& box) { return predicate.enters(box); });
    for (const std::uint32_t i : enter)
        node->children[i]->prefetchForSearch();
    // As in the query: covers is asked only when every slot is entered.
    const bool mayCover = enter.holdsAll(node->count);
    for (const std::uint32_t i : enter) {
        const bool whole = mayCover && predicate.covers(node->bboxes[i]);
        if (!(whole ? visitSubtree(node->children[i], visit)
                    : visitRec(node->children[i], predicate, visit)))
            return false;
    }
    return true;
}

// The entries below node, from the counts of its leaves.
template <typename NodeType>
std::uint64_t countSubtree(const NodeType* node) {
    if (node->level == 0)
        return node->count;
    std::uint64_t sum = 0;
    if (node->level == 1) {
        for (std::uint32_t i = 0; i < node->count; ++i)
            node->children[i]->prefetchForSearch();
        for (std::uint32_t i = 0; i < node->count; ++i)
            sum += node->children[i]->count;
        return sum;
    }
    for (std::uint32_t i = 0; i < node->count; ++i)
        node->children[i]->prefetchForSearch();
    for (std::uint32_t i = 0; i < node->count; ++i)
        sum += countSubtree(node->children[i]);
    return sum;
}

// Every entered child is asked whether it is covered: a count gains most
// where it needs no test below, and a cheap covers costs less than a
// subtree's tests.
template <typename NodeType, typename Predicate>
std::uint64_t countRec(const NodeType* node, const Predicate& predicate) {
    std::uint64_t sum = 0;
    if (node->level == 0) {
        for (std::uint32_t i = 0; i < node->count; ++i)
            sum += predicate.accepts(node->bboxes[i]) ? 1 : 0;
        return sum;
    }
    const SlotSet enter =
        SlotSet::where(*node, [&predicate](const auto& box) { return predicate.enters(box); });
    for (const std::uint32_t i : enter)
        node->children[i]->prefetchForSearch();
    for (const std::uint32_t i : enter) {
        sum += predicate.covers(node->bboxes[i]) ? countSubtree(node->children[i])
                                                 : countRec(node->children[i], predicate);
    }
    return sum;
}

} // namespace detail

// Calls visit(entry) for every entry of tree that predicate accepts, in the
// order of tree.query(predicate, ...); visit returns false to stop at once.
// Returns false when it stopped. Allocates nothing; throws what visit throws.
template <typename Tree, typename Predicate, typename Visit>
bool visitQuery(const Tree& tree, const Predicate& predicate, Visit visit) {
    return detail::visitRec(tree.rootNode(), predicate, visit);
}

// The number of entries of tree that predicate accepts. Allocates nothing.
template <typename Tree, typename Predicate>
std::uint64_t countQuery(const Tree& tree, const Predicate& predicate) {
    return detail::countRec(tree.rootNode(), predicate);
}

} // namespace spatial
