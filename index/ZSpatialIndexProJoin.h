#pragma once

// The pair queries: their options turned into a join of the trees, the join
// walked on the calling thread and, when the host hands in a pool, on its
// threads, the pairs collected and sorted. Internal to the library: not
// installed, nothing exported.

#include "index/ZSpatialIndexPro.h"

namespace spatialindexpro::detail {

// The pairs of tree joined with itself (other null: each pair once, the
// lower (id, pos) first) or with other, under options, sorted by first,
// then second. Only reads the trees. MAY THROW std::bad_alloc, with nothing
// held.
QList<ZSpatialIndexProPair> intersectingPairList(const ZSpatialIndexPro::Tree& tree,
                                                 const ZSpatialIndexPro::Tree* other,
                                                 const ZSpatialIndexProPairOptions& options);

// The entity pairs of the same join, each once, sorted: (lower, higher)
// without an id paired with itself for a self-join, (id of tree, id of
// other) otherwise. MAY THROW std::bad_alloc, with nothing held.
QList<std::pair<int, int>> intersectingEntityList(const ZSpatialIndexPro::Tree& tree,
                                                  const ZSpatialIndexPro::Tree* other,
                                                  const ZSpatialIndexProPairOptions& options);

// Hands the pairs of the same join to visit on the calling thread, in the
// order of the walk; false when visit stopped it. Throws what visit throws.
bool forEachPair(const ZSpatialIndexPro::Tree& tree, const ZSpatialIndexPro::Tree* other,
                 const ZSpatialIndexProPairOptions& options,
                 const ZSpatialIndexPro::PairVisitor& visit);

} // namespace spatialindexpro::detail
