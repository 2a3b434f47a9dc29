#pragma once

#include "spatial/BoundingBox.h"

// Query predicates. The tree's query asks a predicate three things about a
// box: enters(box), whether a child with that box may hold an entry it
// accepts; accepts(box), whether an entry with that box is delivered; and
// covers(box), whether every box below a child with that box passes both, so
// that the subtree is copied out without tests (a predicate that cannot say
// returns false). A region predicate is a query box tagged with the kind of
// test: the tag picks the entry test at compile time; a child is entered
// when its box overlaps the query box and covered when it lies inside it.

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

} // namespace detail

template <typename T, int Dimensions, typename Tag>
struct SpatialPredicate {
    using tag_type = Tag;
    using box_type = BoundingBox<T, Dimensions>;

    box_type bbox;

    explicit SpatialPredicate(const box_type& box) : bbox(box) {}

    bool enters(const box_type& box) const { return bbox.overlaps(box); }
    bool accepts(const box_type& box) const {
        return detail::CheckPredicateHelper<T, Dimensions, Tag>()(bbox, box);
    }
    // A slot's box is the union of the boxes below it, and stored boxes hold
    // no NaN, so every box below one inside the query box lies inside it too.
    bool covers(const box_type& box) const { return bbox.contains(box); }
};

// A predicate that accepts the entries whose box comes strictly nearer to
// point than radius (BoundingBox::overlaps(point, radius)). It covers a box
// whose farthest point lies strictly nearer than radius: every box inside
// it lies no farther on any axis, and the sum of the squares, rounded, is
// no greater, so every entry below passes.
template <typename T, int Dimensions>
struct WithinDistancePredicate {
    using box_type = BoundingBox<T, Dimensions>;

    const T* point;
    T radius;

    bool enters(const box_type& box) const { return box.overlaps(point, radius); }
    bool accepts(const box_type& box) const { return box.overlaps(point, radius); }
    bool covers(const box_type& box) const {
        T d = T(0);
        for (int i = 0; i < Dimensions; ++i) {
            const T below = point[i] - box.min[i];
            const T above = box.max[i] - point[i];
            const T far = below > above ? below : above;
            d = d + far * far;
        }
        return radius * radius > d;
    }
};

// The same for point (Dimensions coordinates, read while the query runs) and radius.
template <int Dimensions, typename T>
WithinDistancePredicate<T, Dimensions> withinDistance(const T* point, T radius) {
    return WithinDistancePredicate<T, Dimensions>{point, radius};
}

// A predicate that accepts the entries whose box overlaps box (touching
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

// A predicate that accepts the entries whose box lies inside box (an equal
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
