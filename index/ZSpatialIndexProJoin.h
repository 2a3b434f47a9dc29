#pragma once

// The list forms of the pair queries: the join walked by a few threads at
// once when the trees are large, each into a list of its own, the lists
// then joined and sorted. Internal to the library: not installed, nothing
// exported.

#include "index/ZSpatialIndexPro.h"

namespace spatialindexpro::detail {

// The pairs of tree joined with itself (other null: each pair once, the
// lower (id, pos) first) or with other, sorted by first, then second. Only
// reads the trees. MAY THROW std::bad_alloc, with nothing held.
QList<ZSpatialIndexProPair> intersectingPairList(const ZSpatialIndexPro::Tree& tree,
                                                 const ZSpatialIndexPro::Tree* other);

} // namespace spatialindexpro::detail
