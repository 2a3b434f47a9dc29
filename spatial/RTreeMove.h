#pragma once

#include "spatial/RTree.h"
#include "spatial/RTreeTemplate.h"

// Moving an entry: the removal of the old entry and the insertion of the new
// one under a single reservation (NodeReservation.h), made once the old
// entry is found and before anything changes. The removal's own plan
// (nodesForRemoval) bounds what its re-insertions take, each new root among
// them; the insertion that follows may split one node on every level of the
// tree then and add a root: the height after the removal is at most the
// height before plus the removal's nodes, so that many levels plus two more
// nodes are enough for it, whatever the removal did. The walk's steps are
// removal's and insertion's own, so the tree comes out as remove() then
// insert() would leave it; only the spares kept may differ.

namespace spatial {

SPATIAL_RTREE_TEMPLATE
bool SPATIAL_RTREE_CLASS::move(const ValueType& from, const ValueType& to) {
    assert(root && "only clear() and destruction are allowed on a tree without a root");
    const box_type fromBox(indexable.min(from), indexable.max(from));
    const branch_type branch{to, box_type(indexable.min(to), indexable.max(to)), nullptr};
    assert(branch.bbox.isNumeric() && "a stored box holds no NaN coordinate");
    RemovalPath path;
    if (!searchPath(fromBox, from, path))
        return false;
    const std::uint32_t forRemoval = nodesForRemoval(path);
    const std::uint32_t forInsertion = std::uint32_t(root->level) + forRemoval + 2;
    // May throw std::bad_alloc, with nothing changed yet.
    spares.reserve(nodeAllocator, forRemoval + forInsertion);
    takeOut(path);
    insertImpl(branch, 0);
    spares.close(nodeAllocator, sparesKeptAfterRemoval(root->level));
    return true;
}

} // namespace spatial
