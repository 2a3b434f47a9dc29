#pragma once

// Removal with condense-tree (Guttman): find the record under the boxes that
// overlap the search box, take it out, detach every node on the path left
// with fewer than MinNodes branches, re-insert the detached nodes' branches
// at their own level, and replace a root left with a single child by it.

namespace spatial {

SPATIAL_RTREE_TEMPLATE
bool SPATIAL_RTREE_CLASS::remove(const ValueType& item) {
    const box_type box(indexable.min(item), indexable.max(item));
    if (!removeImpl(box, item))
        return false;
    --itemCount;
    return true;
}

// True when an equal record was found and removed; otherwise nothing changed.
SPATIAL_RTREE_TEMPLATE
bool SPATIAL_RTREE_CLASS::removeImpl(const box_type& box, const ValueType& item) {
    std::vector<node_type*> reinsertList;
    if (!removeRec(box, item, root, reinsertList))
        return false;

    // Deepest first: a detached leaf hands back items, a detached internal
    // node whole subtrees at its own level.
    for (node_type* node : reinsertList) {
        for (std::uint32_t j = 0; j < node->count; ++j)
            insertImpl(node->branch(j), detail::DummyInsertPredicate(), node->level);
        detail::deallocate(nodeAllocator, node);
    }

    if (root->count == 1 && root->level > 0) {
        node_type* oldRoot = root;
        root = root->children[0];
        detail::deallocate(nodeAllocator, oldRoot);
    }
    return true;
}

// Searches node's subtree for item; on success repairs node's slot for the
// child on the path, detaching that child when it fell below MinNodes.
SPATIAL_RTREE_TEMPLATE
bool SPATIAL_RTREE_CLASS::removeRec(const box_type& box, const ValueType& item, node_type* node,
                                    std::vector<node_type*>& reinsertList) {
    if (node->level > 0) {
        for (std::uint32_t i = 0; i < node->count; ++i) {
            if (!box.overlaps(node->bboxes[i]))
                continue;
            node_type* child = node->children[i];
            if (!removeRec(box, item, child, reinsertList))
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
            node->disconnectBranch(i);
            return true;
        }
    }
    return false;
}

} // namespace spatial
