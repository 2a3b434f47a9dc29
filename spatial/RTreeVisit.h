#pragma once

#include "spatial/RTree.h"

#include <cstdint>

// The predicate query as a visit that can stop and as a count, on the tree's
// own query (RTreeQuery.h): the same walk, depth first or level by level, the
// same entries in the same order, with an output that hands each entry to a
// visit or only counts it. A covered subtree is taken whole without a test,
// as the query takes it; the node record keeps no count of the entries below
// a node, so the count still walks a covered subtree down to its leaves, and
// only their records are not copied.
//
// A visit stops the walk by an exception of its own, thrown from the output
// and caught here: the walk keeps nothing but its stack, so it needs no other
// way out, and a visit that goes on costs nothing for it.

namespace spatial {

namespace detail {

// Counts what the query delivers, keeping nothing.
struct CountingOutput {
    std::uint64_t* count;
    CountingOutput& operator*() { return *this; }
    CountingOutput& operator++() { return *this; }
    template <typename Value>
    CountingOutput& operator=(const Value&) {
        ++*count;
        return *this;
    }
};

// Thrown through the tree's query when a visit returns false.
struct StopVisit {};

template <typename Visit>
struct VisitingOutput {
    Visit* visit;
    VisitingOutput& operator*() { return *this; }
    VisitingOutput& operator++() { return *this; }
    template <typename Value>
    VisitingOutput& operator=(const Value& value) {
        if (!(*visit)(value))
            throw StopVisit();
        return *this;
    }
};

} // namespace detail

// Calls visit(entry) for every entry of tree that predicate accepts, in the
// order of tree.query(predicate, ...); visit returns false to stop at once.
// Returns false when it stopped. Allocates nothing; throws what visit throws.
template <typename Tree, typename Predicate, typename Visit>
bool visitQuery(const Tree& tree, const Predicate& predicate, Visit visit) {
    try {
        tree.query(predicate, detail::VisitingOutput<Visit>{&visit});
    } catch (const detail::StopVisit&) {
        return false;
    }
    return true;
}

// The number of entries of tree that predicate accepts. Allocates nothing.
template <typename Tree, typename Predicate>
std::uint64_t countQuery(const Tree& tree, const Predicate& predicate) {
    std::uint64_t n = 0;
    tree.query(predicate, detail::CountingOutput{&n});
    return n;
}

} // namespace spatial
