// The earlier revision's tree (see ReferenceTree.h). Its headers include
// the standard headers below inside namespace reference; included here
// first, they are already seen there and add nothing to the namespace. An
// earlier revision that includes another one needs it added to this list.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ReferenceTree.h"
#include "TreeDescription.h"

#include "index/ZSpatialIndexProIndexable.h"
#include "index/ZSpatialIndexProObject.h"

#include <iterator>

namespace reference {
#include "spatial/RTree.h"
} // namespace reference

namespace reference {

using RevisionTree =
    spatial::RTree<double, ZSpatialIndexProObject, 2, 4, 2, ZSpatialIndexProIndexable>;

struct ReferenceTree::Tree : RevisionTree {};

ReferenceTree::ReferenceTree() : tree(std::make_unique<Tree>()) {}
ReferenceTree::~ReferenceTree() = default;

void ReferenceTree::insert(const ZSpatialIndexProObject& record) {
    tree->insert(record);
}

bool ReferenceTree::remove(const ZSpatialIndexProObject& record) {
    return tree->remove(record);
}

#if TARN_REFERENCE_PACKED
void ReferenceTree::load(const std::vector<ZSpatialIndexProObject>& records) {
    tree->load(records);
}
#endif

std::uint64_t ReferenceTree::size() const {
    return tree->size();
}

std::string ReferenceTree::shape() const {
    std::string out;
    describeNode(*tree->rootNode(), out);
    return out;
}

// The predicates as every revision spells them, factories or not.
std::uint64_t ReferenceTree::intersecting(const double* min, const double* max,
                                          std::vector<ZSpatialIndexProObject>& out) const {
    using Predicate = spatial::SpatialPredicate<double, 2, spatial::detail::intersects_tag>;
    return tree->query(Predicate(RevisionTree::box_type(min, max)), std::back_inserter(out));
}

std::uint64_t ReferenceTree::contained(const double* min, const double* max,
                                       std::vector<ZSpatialIndexProObject>& out) const {
    using Predicate = spatial::SpatialPredicate<double, 2, spatial::detail::contains_tag>;
    return tree->query(Predicate(RevisionTree::box_type(min, max)), std::back_inserter(out));
}

std::uint64_t ReferenceTree::within(const double* point, double radius,
                                    std::vector<ZSpatialIndexProObject>& out) const {
    using Predicate = spatial::WithinDistancePredicate<double, 2>;
    return tree->query(Predicate{point, radius}, std::back_inserter(out));
}

} // namespace reference
