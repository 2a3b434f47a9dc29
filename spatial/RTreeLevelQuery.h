#pragma once

#include "spatial/LevelListing.h"
#include "spatial/RTreeDepthFirstQuery.h"
#include "spatial/Tuning.h"

// The predicate query level by level (LevelListing.h): one pass over each
// level lists the children to enter of its nodes, asked for as they are
// listed, and then the walk goes down a level; the leaves listed last are
// tested, the covered nodes copied out. Every level keeps depth-first order,
// so the entries come out exactly as queryDepthFirst delivers them. A child
// the predicate covers is listed as covered and goes down as one node, copied
// out whole when the leaves are delivered.
//
// The leaves' list is delivered whenever it is full: the leaves listed so far
// precede the rest in depth-first order. A higher level that would not fit
// (a very large window) ends the listing, and the query finishes depth first
// from the current level, from which nothing has been delivered yet.

namespace spatial {
namespace detail {

// A node listed by the level query; covered: its subtree is copied out whole.
template <typename NodeType>
struct QueryListed {
    const NodeType* node;
    bool covered;
};

template <typename NodeType, std::uint32_t Capacity>
using QueryListing = LevelListing<QueryListed<NodeType>, Capacity, false>;

// Delivers what has been listed below the current level, leaves tested and
// covered nodes copied, in list order, and forgets it.
template <typename NodeType, std::uint32_t Capacity, typename Predicate, typename OutIter>
void deliverListed(QueryListing<NodeType, Capacity>& listing, const Predicate& predicate,
                   std::uint64_t& counter, OutIter& out) {
    for (std::uint32_t e = listing.listedBegin(); e < listing.listedEnd(); ++e) {
        const QueryListed<NodeType>& listed = listing[e];
        if (listed.covered)
            copySubtree(listed.node, counter, out);
        else
            deliverLeaf(*listed.node, predicate, counter, out);
    }
    listing.dropListed();
}

// Delivers what the current level holds, depth first in list order.
template <typename NodeType, std::uint32_t Capacity, typename Predicate, typename OutIter>
void finishDepthFirst(const QueryListing<NodeType, Capacity>& listing, const Predicate& predicate,
                      std::uint64_t& counter, OutIter& out) {
    for (std::uint32_t e = listing.begin(); e < listing.end(); ++e) {
        const QueryListed<NodeType>& listed = listing[e];
        if (listed.covered)
            copySubtree(listed.node, counter, out);
        else
            queryDepthFirst(listed.node, predicate, counter, out);
    }
}

// The covered listing, for trees beyond the caches: a covered subtree is
// listed level by level like the tested nodes, so that its nodes, too, are
// asked for a level at a time instead of one after the other while it is
// copied. Above the leaves' parents a covered node's children are listed as
// covered where they fit (coveredChildrenFit); else the node goes down as
// one, and at the leaves' parents its leaves join the leaves' list
// (listCoveredLeaves). The entries and their order are unchanged.
//
// Room for a covered node's children: the rest of the level must still fit
// if every tested node left in it were entered on every slot, and the
// covered nodes listed for the next level, with one for each covered node
// left in this one, take at most half a level's room, so that the tested
// nodes below them keep the other half. Expanding a covered node so never
// makes the listing end sooner than keeping every covered subtree as one
// node would, but where the tested nodes of a level alone need more than
// half of its room.
template <std::uint32_t LevelCapacity, std::uint32_t MaxNodes>
bool coveredChildrenFit(std::uint32_t children, std::uint32_t room, std::uint32_t testedLeft,
                        std::uint32_t coveredLeft, std::uint32_t coveredListed) {
    return children + MaxNodes * testedLeft + coveredLeft <= room &&
           coveredListed + children + coveredLeft <= LevelCapacity / 2;
}

// Lists the leaves below a covered node of level 1 or above, depth first in
// slot order, each asked for its entries; the leaves' list is delivered
// whenever coveredLeavesAhead (Tuning.h) leaves wait in it, which stay in the
// caches until they are copied.
template <typename NodeType, std::uint32_t Capacity, typename Predicate, typename OutIter>
void listCoveredLeaves(const NodeType* node, QueryListing<NodeType, Capacity>& listing,
                       const Predicate& predicate, std::uint64_t& counter, OutIter& out) {
    constexpr std::uint32_t leavesAhead =
        Capacity < coveredLeavesAhead ? Capacity : coveredLeavesAhead;
    const std::uint32_t count = node->count;
    if (node->level == 1) {
        for (std::uint32_t i = 0; i < count; ++i) {
            if (listing.full() || listing.listedEnd() - listing.listedBegin() >= leavesAhead)
                deliverListed(listing, predicate, counter, out);
            const NodeType* leaf = node->children[i];
            leaf->prefetchRecords();
            listing.list(QueryListed<NodeType>{leaf, true});
        }
        return;
    }
    for (std::uint32_t i = 0; i < count; ++i)
        node->children[i]->prefetchForSearch();
    for (std::uint32_t i = 0; i < count; ++i)
        listCoveredLeaves(node->children[i], listing, predicate, counter, out);
}

// The query of the tree under root, level by level; ListCovered: with the
// covered listing (a template argument, so that a tree the caches hold runs
// none of its bookkeeping).
template <std::uint32_t Capacity, bool ListCovered, typename NodeType, typename Predicate,
          typename OutIter>
void queryLevels(const NodeType* root, const Predicate& predicate, std::uint64_t& counter,
                 OutIter& out) {
    using Listed = QueryListed<NodeType>;
    constexpr std::uint32_t maxNodes = NodeType::capacity;
    if (root->level == 0) {
        deliverLeaf(*root, predicate, counter, out);
        return;
    }
    QueryListing<NodeType, Capacity> listing(Listed{root, false});
    std::uint32_t coveredInLevel = 0;
    for (int level = root->level; level > 0; --level) {
        const bool leavesBelow = level == 1;
        std::uint32_t coveredLeft = coveredInLevel;
        std::uint32_t testedLeft = listing.end() - listing.begin() - coveredInLevel;
        std::uint32_t coveredListed = 0;
        for (std::uint32_t e = listing.begin(); e < listing.end(); ++e) {
            const Listed listed = listing[e];
            const NodeType* node = listed.node;
            if (listed.covered) {
                --coveredLeft;
                if (ListCovered && leavesBelow) {
                    listCoveredLeaves(node, listing, predicate, counter, out);
                    continue;
                }
                const bool expand =
                    ListCovered &&
                    coveredChildrenFit<QueryListing<NodeType, Capacity>::levelCapacity, maxNodes>(
                        node->count, listing.room(), testedLeft, coveredLeft, coveredListed);
                if (!expand) {
                    if (listing.full()) {
                        if (!leavesBelow) {
                            finishDepthFirst(listing, predicate, counter, out);
                            return;
                        }
                        deliverListed(listing, predicate, counter, out);
                    }
                    listing.list(listed);
                    ++coveredListed;
                    continue;
                }
                for (std::uint32_t i = 0; i < node->count; ++i) {
                    node->children[i]->prefetchForSearch();
                    listing.list(Listed{node->children[i], true});
                }
                coveredListed += node->count;
                continue;
            }
            --testedLeft;
            const SlotSet enter = SlotSet::where(
                *node, [&predicate](const auto& box) { return predicate.enters(box); });
            const bool mayCover = enter.holdsAll(node->count);
            for (const std::uint32_t i : enter) {
                if (listing.full()) {
                    if (!leavesBelow) {
                        finishDepthFirst(listing, predicate, counter, out);
                        return;
                    }
                    deliverListed(listing, predicate, counter, out);
                }
                const NodeType* child = node->children[i];
                const bool covered = mayCover && predicate.covers(node->bboxes[i]);
                // Of a leaf in a tree beyond the caches, what its delivery
                // reads: the entries of a covered one, the whole of another.
                if (!leavesBelow || !ListCovered)
                    child->prefetchForSearch();
                else if (covered)
                    child->prefetchRecords();
                else
                    child->prefetchWhole();
                listing.list(Listed{child, covered});
                coveredListed += covered ? 1 : 0;
            }
        }
        if (leavesBelow)
            break;
        if (!listing.descend())
            return;
        coveredInLevel = coveredListed;
    }
    deliverListed(listing, predicate, counter, out);
}

} // namespace detail
} // namespace spatial
