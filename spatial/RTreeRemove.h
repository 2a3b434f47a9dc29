#pragma once

#include "spatial/RTree.h"
#include "spatial/RTreeTemplate.h"

// Removal with condense-tree (Guttman): find the record under the boxes that
// overlap the search box, take it out, detach every node on the path left
// with fewer than MinNodes branches, re-insert the detached nodes' branches
// at their own level, and replace a root left with a single child by it.
//
// Nothing changes on the way down. When the record is found, and before it
// is taken out, prepareRemoval walks the path back up, counts the nodes that
// will be detached and reserves everything the rest of the removal can
// allocate: the nodes that re-inserting the detached nodes' branches can
// split off or grow (NodeReservation.h). The re-insert list lives on the stack. So an allocation can only
// fail while the tree is untouched, and removal gives the strong guarantee.

namespace spatial {

SPATIAL_RTREE_TEMPLATE
bool SPATIAL_RTREE_CLASS::remove(const ValueType& item) {
    assert(root && "only clear() and destruction are allowed on a tree without a root");
    const box_type box(indexable.min(item), indexable.max(item));
    if (!removeImpl(box, item))
        return false;
    --itemCount;
    return true;
}

// True when an equal record was found and removed; otherwise nothing changed.
SPATIAL_RTREE_TEMPLATE
bool SPATIAL_RTREE_CLASS::removeImpl(const box_type& box, const ValueType& item) {
    ReinsertList reinsertList;
    if (!removeRec(box, item, root, reinsertList, nullptr))
        return false;

    // Deepest first: a detached leaf hands back items, a detached internal
    // node whole subtrees at its own level. The nodes these re-insertions
    // take are among the spares; a detached node, once emptied, becomes one.
    assert(root->level >= 0 && reinsertList.size <= std::uint32_t(root->level));
    for (node_type* node : reinsertList) {
        assert(node->count < std::uint32_t(MinNodes));
        for (std::uint32_t j = 0; j < node->count; ++j)
            insertImpl(node->branch(j), detail::DummyInsertPredicate(), node->level);
        pushSpare(node);
    }

    if (root->count == 1 && root->level > 0) {
        node_type* oldRoot = root;
        root = root->children[0];
        pushSpare(oldRoot);
    }

    spares.close(nodeAllocator, sparesKeptAfterRemoval(root->level));
    return true;
}

// Searches node's subtree for item; on success repairs node's slot for the
// child on the path, detaching that child when it fell below MinNodes. up is
// the path from node's parent to the root.
SPATIAL_RTREE_TEMPLATE
bool SPATIAL_RTREE_CLASS::removeRec(const box_type& box, const ValueType& item, node_type* node,
                                    ReinsertList& reinsertList, const PathStep* up) {
    if (node->level > 0) {
        const PathStep here{node, up};
        // Test every slot once and fetch the children the search may enter,
        // so that their loads overlap (a leaf whole, for its records are
        // compared); then descend in slot order.
        std::uint32_t enter = 0;
        for (std::uint32_t i = 0; i < node->count; ++i) {
            if (box.overlaps(node->bboxes[i])) {
                enter |= 1u << i;
                if (node->level == 1)
                    node->children[i]->prefetchWhole();
                else
                    node->children[i]->prefetchForSearch();
            }
        }
        for (; enter != 0; enter &= enter - 1) {
            const std::uint32_t i = detail::lowestSlot(enter);
            node_type* child = node->children[i];
            assert(child && child->level == node->level - 1);
            if (!removeRec(box, item, child, reinsertList, &here))
                continue;
            if (child->count >= std::uint32_t(MinNodes)) {
                node->bboxes[i] = child->cover();
            } else {
                reinsertList.push_back(child);
                node->disconnectBranch(i);
            }
            return true;
        }
        return false;
    }
    for (std::uint32_t i = 0; i < node->count; ++i) {
        if (node->values[i] == item) {
            prepareRemoval(*node, up);
            node->disconnectBranch(i);
            return true;
        }
    }
    return false;
}

// Called with the tree untouched, once the record is found in leaf. Follows
// the path up exactly as the unwinding of removeRec will: a node that loses a
// branch and keeps fewer than MinNodes is detached (the root never is), and
// its parent loses a branch in turn. Then reserves what re-inserting the
// detached nodes' branches can take (nodesForReinsertion).
SPATIAL_RTREE_TEMPLATE
void SPATIAL_RTREE_CLASS::prepareRemoval(const node_type& leaf, const PathStep* up) {
    std::uint32_t handedBack[ReinsertList::capacity] = {};
    const node_type* node = &leaf;
    bool losesBranch = true;
    for (; up; up = up->up) {
        const std::uint32_t left = node->count - (losesBranch ? 1 : 0);
        losesBranch = left < std::uint32_t(MinNodes);
        if (losesBranch)
            handedBack[node->level] = left;
        node = up->node;
    }
    assert(node == root);
    const std::uint32_t rootKeeps = root->count - (losesBranch ? 1 : 0);
    spares.reserve(nodeAllocator, nodesForReinsertion(handedBack, root->level, rootKeeps));
}

// The most nodes that adding handedBack[k] branches at each level k below
// the root (at rootLevel, holding rootKeeps branches) can take. A branch
// arriving at a level splits at most one node there, and the sibling
// arrives one level up; below the root any arrival may meet a full node.
// The root is one node of known fill: the first MaxNodes - rootKeeps
// arrivals fit, each later one may split, and the first split takes a new
// root that starts with two branches, the old root and that sibling.
SPATIAL_RTREE_TEMPLATE
std::uint32_t SPATIAL_RTREE_CLASS::nodesForReinsertion(const std::uint32_t* handedBack,
                                                       int rootLevel, std::uint32_t rootKeeps) {
    // Only a leaf root can be left empty; an internal one keeps a child.
    assert(rootKeeps <= std::uint32_t(MaxNodes) && (rootLevel == 0 || rootKeeps >= 1));
    std::uint32_t nodes = 0;
    std::uint32_t arriving = 0;
    for (int level = 0; level < rootLevel; ++level) {
        arriving += handedBack[level];
        nodes += arriving;
    }
    for (std::uint32_t held = rootKeeps;; held = 2) {
        const std::uint32_t room = std::uint32_t(MaxNodes) - held;
        if (arriving <= room)
            return nodes;
        const std::uint32_t splits = arriving - room;
        nodes += splits + 1;
        arriving = splits - 1;
    }
}

} // namespace spatial
