#pragma once

#include "spatial/BoundingBox.h"

// Query predicates: a query box tagged with the kind of test. The tag picks
// the leaf test at compile time; the descent always uses the overlap test.

namespace spatial {
namespace detail {

struct intersects_tag {};
struct contains_tag {};

template <typename T, int Dimensions, typename Tag>
struct CheckPredicateHelper;

template <typename T, int Dimensions>
struct CheckPredicateHelper<T, Dimensions, intersects_tag> {
    bool operator()(const BoundingBox<T, Dimensions>& query,
                    const BoundingBox<T, Dimensions>& branch) const {
        return query.overlaps(branch);
    }
};

template <typename T, int Dimensions>
struct CheckPredicateHelper<T, Dimensions, contains_tag> {
    bool operator()(const BoundingBox<T, Dimensions>& query,
                    const BoundingBox<T, Dimensions>& branch) const {
        return query.contains(branch);
    }
};

// The insertion predicate: accepts every node.
struct DummyInsertPredicate {};

template <typename Predicate, typename NodeType>
bool checkInsertPredicate(const Predicate&, const NodeType&) {
    return true;
}

struct CheckInsertPredicateHelper {
    template <typename Predicate, typename NodeType>
    bool operator()(const Predicate& predicate, const NodeType& node) const {
        return checkInsertPredicate(predicate, node);
    }
};

} // namespace detail

template <typename T, int Dimensions, typename Tag>
struct SpatialPredicate {
    using tag_type = Tag;

    BoundingBox<T, Dimensions> bbox;

    explicit SpatialPredicate(const BoundingBox<T, Dimensions>& box) : bbox(box) {}
};

// A predicate that accepts the records whose box overlaps box (touching
// counts).
template <typename T, int Dimensions>
SpatialPredicate<T, Dimensions, detail::intersects_tag>
intersects(const BoundingBox<T, Dimensions>& box) {
    return SpatialPredicate<T, Dimensions, detail::intersects_tag>(box);
}

// The same, for the box with exactly the given corners (not sorted).
template <int Dimensions, typename T>
SpatialPredicate<T, Dimensions, detail::intersects_tag> intersects(const T (&min)[Dimensions],
                                                                   const T (&max)[Dimensions]) {
    return intersects(BoundingBox<T, Dimensions>(min, max));
}

// A predicate that accepts the records whose box lies inside box (an equal
// box, or one touching its border from inside, does).
template <typename T, int Dimensions>
SpatialPredicate<T, Dimensions, detail::contains_tag>
contains(const BoundingBox<T, Dimensions>& box) {
    return SpatialPredicate<T, Dimensions, detail::contains_tag>(box);
}

// The same, for the box with exactly the given corners (not sorted).
template <int Dimensions, typename T>
SpatialPredicate<T, Dimensions, detail::contains_tag> contains(const T (&min)[Dimensions],
                                                               const T (&max)[Dimensions]) {
    return contains(BoundingBox<T, Dimensions>(min, max));
}

} // namespace spatial
