#pragma once

#include "spatial/RTree.h"
#include "spatial/RTreeTemplate.h"

// Insertion: descend by least area growth to the target level, add the
// branch there, and on the way back widen the boxes on the path, adding the
// sibling of every split to the parent. A split of the root grows the tree
// by one level at the top, so all leaves stay at level 0.
//
// Nothing changes on the way down. At the target node, before the branch is
// added, the nodes that the splits and a new root will take are reserved
// (nodesForInsert counts them exactly), so an allocation can only fail while
// the tree is still untouched: insertion gives the strong guarantee.

namespace spatial {

namespace detail {

// One node on the path of an insertion's descent, linked to its parent's
// step (null at the root); lives on the call stack of insertRec.
template <typename NodeType>
struct PathStep {
    const NodeType* node;
    const PathStep* up;
};

} // namespace detail

SPATIAL_RTREE_TEMPLATE
void SPATIAL_RTREE_CLASS::insert(const ValueType& entry) {
    assert(root && "only clear() and destruction are allowed on a tree without a root");
    const branch_type branch{entry, box_type(indexable.min(entry), indexable.max(entry)), nullptr};
    assert(branch.bbox.isNumeric() && "a stored box holds no NaN coordinate");
    insertImpl(branch, 0);
    ++entryCount;
}

// Places branch into a node at level (0 for entries; L > 0 for a subtree whose
// top is at L - 1).
SPATIAL_RTREE_TEMPLATE
void SPATIAL_RTREE_CLASS::insertImpl(const branch_type& branch, int level) {
    assert(root && level >= 0 && level <= root->level);
    // A re-insertion of a removal takes its nodes from the removal's
    // reservation; a stand-alone insertion opens its own at the target node
    // (insertRec) and closes it here, keeping the spares.
    const bool standalone = !spares.isOpen();
    node_type* newNode = nullptr;
    if (insertRec(branch, *root, newNode, level, nullptr)) {
        // The root split: the old root and its sibling become slots 0 and 1 of a new root.
        node_type* newRoot = obtainNode(root->level + 1);
        addBranch(branch_type{ValueType{}, root->cover(), root}, *newRoot, nullptr);
        addBranch(branch_type{ValueType{}, newNode->cover(), newNode}, *newRoot, nullptr);
        root = newRoot;
    }
    if (standalone)
        spares.close(nodeAllocator, spares.count());
}

// Returns true when node was split; its new sibling is then in newNode. up
// is the path from node's parent to the root.
SPATIAL_RTREE_TEMPLATE
bool SPATIAL_RTREE_CLASS::insertRec(const branch_type& branch, node_type& node, node_type*& newNode,
                                    int level, const PathStep* up) {
    if (node.level > level) {
        // The child is known only after pickBranch; fetching all of them
        // now lets the chosen one's load run while the choice is computed.
        for (std::uint32_t i = 0; i < node.count; ++i)
            node.children[i]->prefetchForSearch();
        const std::uint32_t b = pickBranch(branch.bbox, node);
        node_type* childNew = nullptr;
        const PathStep here{&node, up};
        const bool split = insertRec(branch, *node.children[b], childNew, level, &here);
        if (split) {
            node.bboxes[b] = node.children[b]->cover();
            const branch_type sibling{ValueType{}, childNew->cover(), childNew};
            return addBranch(sibling, node, &newNode);
        }
        node.bboxes[b] = branch.bbox.extended(node.bboxes[b]);
        return false;
    }
    if (node.level == level) {
        if (!spares.isOpen())
            spares.reserve(nodeAllocator, nodesForInsert(node, up));
        return addBranch(branch, node, &newNode);
    }
    return false;
}

// The nodes that adding a branch to target will take: one sibling for each
// full node from target up the path, and a new root when the split reaches
// the root.
SPATIAL_RTREE_TEMPLATE
std::uint32_t SPATIAL_RTREE_CLASS::nodesForInsert(const node_type& target,
                                                  const PathStep* up) const {
    std::uint32_t nodes = 0;
    const node_type* node = &target;
    while (node->count >= std::uint32_t(MaxNodes)) {
        ++nodes;
        if (!up)
            return nodes + 1;
        node = up->node;
        up = up->up;
    }
    return nodes;
}

// Choose subtree: least area growth, then least area, then lowest slot.
SPATIAL_RTREE_TEMPLATE
std::uint32_t SPATIAL_RTREE_CLASS::pickBranch(const box_type& box, const node_type& node) const {
    std::uint32_t best = 0;
    VolumeType bestGrowth = VolumeType(0);
    VolumeType bestArea = VolumeType(0);
    for (std::uint32_t i = 0; i < node.count; ++i) {
        const VolumeType area = volumeOf(node.bboxes[i]);
        const VolumeType growth = volumeOf(box.extended(node.bboxes[i])) - area;
        if (i == 0 || growth < bestGrowth || (growth == bestGrowth && area < bestArea)) {
            best = i;
            bestGrowth = growth;
            bestArea = area;
        }
    }
    return best;
}

// Appends branch to node, or splits a full node; true when it split.
SPATIAL_RTREE_TEMPLATE
bool SPATIAL_RTREE_CLASS::addBranch(const branch_type& branch, node_type& node, node_type** where) {
    if (node.count >= std::uint32_t(MaxNodes)) {
        splitNode(node, branch, where);
        return true;
    }
    node.addBranch(branch);
    return false;
}

} // namespace spatial
