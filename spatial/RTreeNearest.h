#pragma once

#include "spatial/RTree.h"
#include "spatial/RTreeTemplate.h"

// Radius search, nearest first within each node: the branches that pass the
// radius test (distance to the box's nearest point) are visited in order of
// the distance to their box's centre, subtrees depth first.

#include "spatial/InsertionSort.h"

#include <cmath>
#include <cstdint>
#include <functional>

namespace spatial {

namespace detail {

// One measured branch of a radius search's visit.
template <typename T>
struct BranchDistance {
    T distance;
    std::uint32_t branchIndex;

    bool operator<(const BranchDistance& other) const { return distance < other.distance; }
};

} // namespace detail

SPATIAL_RTREE_TEMPLATE
template <typename OutIter>
std::uint64_t SPATIAL_RTREE_CLASS::nearest(const T* point, T radius, OutIter out) const {
    static_assert(Dimensions == 2, "nearest is defined for two dimensions");
    std::uint64_t counter = 0;
    nearestRec(root, point, radius, counter, out);
    return counter;
}

SPATIAL_RTREE_TEMPLATE
template <typename OutIter>
void SPATIAL_RTREE_CLASS::nearestRec(const node_type* node, const T* point, T radius,
                                     std::uint64_t& counter, OutIter& out) const {
    BranchDistance list[MaxNodes];
    std::uint32_t n = 0;
    T centre[Dimensions];

    if (node->level != 0) {
        // The children to visit are fetched while the list is sorted.
        for (std::uint32_t i = 0; i < node->count; ++i) {
            if (node->bboxes[i].overlaps(point, radius)) {
                node->children[i]->prefetchForSearch();
                node->bboxes[i].center(centre);
                list[n++] = BranchDistance{distance(point[0], point[1], centre[0], centre[1]), i};
            }
        }
        detail::insertionSort(list, n, std::less<BranchDistance>());
        for (std::uint32_t k = 0; k < n; ++k)
            nearestRec(node->children[list[k].branchIndex], point, radius, counter, out);
        return;
    }

    for (std::uint32_t j = 0; j < node->count; ++j) {
        if (node->bboxes[j].overlaps(point, radius)) {
            node->bboxes[j].center(centre);
            list[n++] = BranchDistance{distance(point[0], point[1], centre[0], centre[1]), j};
        }
    }
    detail::insertionSort(list, n, std::less<BranchDistance>());
    for (std::uint32_t k = 0; k < n; ++k) {
        *out = node->values[list[k].branchIndex];
        ++out;
        ++counter;
    }
}

SPATIAL_RTREE_TEMPLATE
T SPATIAL_RTREE_CLASS::distance(T x1, T y1, T x2, T y2) const {
    const T dx = x1 - x2;
    const T dy = y1 - y2;
    return std::sqrt(dx * dx + dy * dy);
}

} // namespace spatial
