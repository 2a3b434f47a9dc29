#pragma once

#include "spatial/RTree.h"
#include "spatial/RTreeTemplate.h"

// Removal with condense-tree (Guttman): find the record under the boxes that
// overlap the search box, take it out, detach every node on the path left
// with fewer than MinNodes branches, re-insert the detached nodes' branches
// at their own level, and replace a root left with a single child by it.
//
// The search goes level by level (searchLevels) and falls back to the
// recursive removeRec for very large search boxes; both find the same record.
// Nothing changes on the way down. When the record is found, and before it
// is taken out, prepareRemoval walks the path back up, counts the nodes that
// will be detached and reserves everything the rest of the removal can
// allocate: the nodes that re-inserting the detached nodes' branches can
// split off or grow (NodeReservation.h). The re-insert list lives on the
// stack. So an allocation can only fail while the tree is untouched, and
// removal gives the strong guarantee.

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
    RemovalPath path;
    // The level-by-level search enters more nodes than the recursive one,
    // which stops at the first match, and gains by overlapping the loads of
    // nodes that come from main memory. In a tree that stays in the caches
    // only the extra work shows, hence the threshold (docs/performance.md).
    // (itemCount + 1 > from: the same as >=, without the warning that a
    // threshold of 0 would draw.)
    const LevelSearch search = itemCount + 1 > std::uint64_t(SPATIAL_LEVEL_SEARCH_FROM)
                                   ? searchLevels(box, item, path)
                                   : LevelSearch::leftToRecursion;
    switch (search) {
    case LevelSearch::found:
        condensePath(path, reinsertList);
        break;
    case LevelSearch::absent:
        return false;
    case LevelSearch::leftToRecursion:
        if (!removeRec(box, item, root, reinsertList, nullptr))
            return false;
        break;
    }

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
        // so that their loads overlap; then descend in slot order.
        std::uint32_t enter = 0;
        for (std::uint32_t i = 0; i < node->count; ++i) {
            if (box.overlaps(node->bboxes[i])) {
                enter |= 1u << i;
                node->children[i]->prefetchForRemoval(node->level == 1);
            }
        }
        for (; enter != 0; enter &= enter - 1) {
            const std::uint32_t i = detail::lowestSlot(enter);
            node_type* child = node->children[i];
            assert(child && child->level == node->level - 1);
            if (!removeRec(box, item, child, reinsertList, &here))
                continue;
            condenseStep(*node, i, reinsertList);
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

// The search of removal, level by level: list the nodes of a level whose
// box overlaps the search box, then the next level below them, and take the
// first equal record in the leaves listed. Each level's list keeps
// depth-first order (a node's children in slot order follow those of the
// nodes listed before it), so the record found is the one removeRec finds.
// The depth-first search waits for each node before it can ask for the
// next; listing a whole level asks for all of its nodes at once, and their
// loads overlap: that is the point of this shape, and it measurably shortens
// removal in trees that do not fit in the caches. A search that would list
// more than searchCapacity nodes (a very large search box) stops with
// leftToRecursion, having changed nothing, and removal uses removeRec.
SPATIAL_RTREE_TEMPLATE
typename SPATIAL_RTREE_CLASS::LevelSearch
SPATIAL_RTREE_CLASS::searchLevels(const box_type& box, const ValueType& item,
                                  RemovalPath& path) const {
    // A listed node, with the index of its parent's entry and its slot there.
    struct Entry {
        node_type* node;
        std::uint32_t parent;
        std::uint32_t slot;
    };
    constexpr std::uint32_t searchCapacity = 256;
    Entry entries[searchCapacity];
    entries[0] = Entry{root, 0, 0};
    std::uint32_t begin = 0; // the current level's entries: [begin, end)
    std::uint32_t end = 1;
    for (int level = root->level; level > 0; --level) {
        std::uint32_t listed = end;
        for (std::uint32_t e = begin; e < end; ++e) {
            node_type* node = entries[e].node;
            for (std::uint32_t i = 0; i < node->count; ++i) {
                if (!box.overlaps(node->bboxes[i]))
                    continue;
                if (listed == searchCapacity)
                    return LevelSearch::leftToRecursion;
                // The level counted here is node's: no need to read it.
                node_type* child = node->children[i];
                child->prefetchForRemoval(level == 1);
                entries[listed++] = Entry{child, e, i};
            }
        }
        if (listed == end)
            return LevelSearch::absent;
        begin = end;
        end = listed;
    }
    for (std::uint32_t e = begin; e < end; ++e) {
        const node_type* leaf = entries[e].node;
        for (std::uint32_t i = 0; i < leaf->count; ++i) {
            if (!(leaf->values[i] == item))
                continue;
            path.slotIndex[0] = i;
            for (int level = 0; level <= root->level; ++level) {
                const Entry& entry = entries[e];
                assert(entry.node->level == level);
                path.nodes[level] = entry.node;
                if (level < root->level)
                    path.slotIndex[level + 1] = entry.slot;
                e = entry.parent;
            }
            return LevelSearch::found;
        }
    }
    return LevelSearch::absent;
}

// Takes out the record searchLevels found and repairs the path exactly as
// the unwinding of removeRec does: prepareRemoval first, with the tree
// untouched, then from the leaf up each node's slot in its parent gets the
// node's new cover, or the node is detached when it fell below MinNodes.
SPATIAL_RTREE_TEMPLATE
void SPATIAL_RTREE_CLASS::condensePath(const RemovalPath& path, ReinsertList& reinsertList) {
    const int rootLevel = root->level;
    PathStep steps[ReinsertList::capacity];
    for (int level = rootLevel; level > 0; --level)
        steps[level] = PathStep{path.nodes[level], level < rootLevel ? &steps[level + 1] : nullptr};
    prepareRemoval(*path.nodes[0], rootLevel > 0 ? &steps[1] : nullptr);
    path.nodes[0]->disconnectBranch(path.slotIndex[0]);
    for (int level = 0; level < rootLevel; ++level) {
        assert(path.nodes[level + 1]->children[path.slotIndex[level + 1]] == path.nodes[level]);
        condenseStep(*path.nodes[level + 1], path.slotIndex[level + 1], reinsertList);
    }
}

// One step of the repair after a record was taken out below parent's slot:
// the slot gets its child's new cover, or the child is detached for
// re-insertion when it fell below MinNodes.
SPATIAL_RTREE_TEMPLATE
void SPATIAL_RTREE_CLASS::condenseStep(node_type& parent, std::uint32_t slot,
                                       ReinsertList& reinsertList) {
    node_type* child = parent.children[slot];
    if (child->count >= std::uint32_t(MinNodes)) {
        parent.bboxes[slot] = child->cover();
    } else {
        reinsertList.push_back(child);
        parent.disconnectBranch(slot);
    }
}

// Called with the tree untouched, once the record is found in leaf. Follows
// the path up exactly as the unwinding of removeRec will: a node that loses a
// branch and keeps fewer than MinNodes is detached (the root never is), and
// its parent loses a branch in turn. Then reserves what re-inserting the
// detached nodes' branches can take (nodesForReinsertion).
SPATIAL_RTREE_TEMPLATE
void SPATIAL_RTREE_CLASS::prepareRemoval(const node_type& leaf, const PathStep* up) {
    // Not zeroed: the walk below writes every level under the root, the only
    // ones nodesForReinsertion reads, and zeroing all 64 entries costs a
    // removal measurably (CHANGELOG.md, 3.33.1).
    std::uint32_t handedBack[ReinsertList::capacity];
    const node_type* node = &leaf;
    bool losesBranch = true;
    for (; up; up = up->up) {
        const std::uint32_t left = node->count - (losesBranch ? 1 : 0);
        losesBranch = left < std::uint32_t(MinNodes);
        handedBack[node->level] = losesBranch ? left : 0;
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
