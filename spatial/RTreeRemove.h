#pragma once

#include "spatial/LevelListing.h"
#include "spatial/RTree.h"
#include "spatial/RTreeTemplate.h"

// Removal with condense-tree (Guttman), in three steps that share one path
// entry (RemovalPath: by level, the node on the way to the entry and the
// slot in it that leads on):
//
// 1. Search: find the first equal entry in depth-first slot order under
//    the boxes that overlap the search box, and fill the path to it. The
//    classical depth-first search is removeRec; in a large tree searchLevels
//    fills the same path by listing the tree level by level. Nothing changes.
// 2. Plan: nodesForRemoval follows the path up, counts the nodes that will be
//    detached and removeImpl reserves every node their re-insertion can take
//    (NodeReservation.h). This is the only step that can fail, and it fails
//    with the tree untouched: removal gives the strong guarantee.
// 3. Repair (takeOut): take the entry out, and from the leaf up give each node's slot
//    in its parent the node's new cover, or detach the node when it fell
//    below MinNodes (condenseTree); re-insert the detached nodes' branches at
//    their own level, and replace a root left with a single child by it.

namespace spatial {

namespace detail {

// The nodes a removal detaches, deepest first: at most one per level below
// the root. With MinNodes >= 2 a tree of height h holds at least 2^h entries,
// so 64 levels are never reached, and the list needs no heap storage.
template <typename NodeType>
struct ReinsertList {
    static constexpr std::uint32_t capacity = 64;
    NodeType* nodes[capacity];
    std::uint32_t size = 0;

    void push_back(NodeType* node) {
        assert(size < capacity && "a removal detaches at most one node a level");
        nodes[size++] = node;
    }
    NodeType* const* begin() const { return nodes; }
    NodeType* const* end() const { return nodes + size; }
};

// The path to the entry a removal takes, filled by its search: by level,
// from the leaf (0) to the root, the node on the path and its slot that
// leads on (the entry's slot in the leaf, the slot of the child on the path
// in an internal node).
template <typename NodeType>
struct RemovalPath {
    NodeType* nodes[ReinsertList<NodeType>::capacity];
    std::uint32_t slotIndex[ReinsertList<NodeType>::capacity];
};

enum class LevelSearch { found, absent, tooWide };

// A node listed by removal's level search, with the listed node whose slot
// leads to it (the first one has none).
template <typename NodeType>
struct SearchListed {
    NodeType* node;
    std::uint32_t parent;
    std::uint32_t slot;
};

} // namespace detail

SPATIAL_RTREE_TEMPLATE
bool SPATIAL_RTREE_CLASS::remove(const ValueType& entry) {
    assert(root && "only clear() and destruction are allowed on a tree without a root");
    const box_type box(indexable.min(entry), indexable.max(entry));
    if (!removeImpl(box, entry))
        return false;
    --entryCount;
    return true;
}

// True when an equal entry was found and removed; otherwise nothing changed.
SPATIAL_RTREE_TEMPLATE
bool SPATIAL_RTREE_CLASS::removeImpl(const box_type& box, const ValueType& entry) {
    RemovalPath path;
    if (!searchPath(box, entry, path))
        return false;
    // May throw std::bad_alloc, with nothing changed yet.
    spares.reserve(nodeAllocator, nodesForRemoval(path));
    takeOut(path);
    spares.close(nodeAllocator, sparesKeptAfterRemoval(root->level));
    return true;
}

// Takes out the entry at the end of path, within the open reservation: the
// repair of the path, the re-insertions and the root's shrinking.
SPATIAL_RTREE_TEMPLATE
void SPATIAL_RTREE_CLASS::takeOut(const RemovalPath& path) {
    ReinsertList reinsertList;
    condenseTree(path, reinsertList);
    // Deepest first: a detached leaf hands back entries, a detached internal
    // node whole subtrees at its own level. The nodes these re-insertions
    // take are among the spares; a detached node, once emptied, becomes one.
    assert(root->level >= 0 && reinsertList.size <= std::uint32_t(root->level));
    for (node_type* node : reinsertList) {
        assert(node->count < std::uint32_t(MinNodes));
        for (std::uint32_t j = 0; j < node->count; ++j)
            insertImpl(node->branch(j), node->level);
        pushSpare(node);
    }

    if (root->count == 1 && root->level > 0) {
        node_type* oldRoot = root;
        root = root->children[0];
        pushSpare(oldRoot);
    }
}

// Fills path to the entry that removal takes; false when there is none.
// Both searches find the same entry. The level-by-level one enters more
// nodes than removeRec, which stops at the first match, and gains by
// overlapping the loads of nodes that come from main memory; in a tree that
// stays in the caches only the extra work shows, hence
// Tuning::levelSearchFrom. It leaves a very large search box to removeRec.
SPATIAL_RTREE_TEMPLATE
bool SPATIAL_RTREE_CLASS::searchPath(const box_type& box, const ValueType& entry,
                                     RemovalPath& path) const {
    constexpr std::uint64_t levelsFrom = Tuning::levelSearchFrom(sizeof(node_type));
    if (entryCount >= levelsFrom) {
        switch (searchLevels(box, entry, path)) {
        case detail::LevelSearch::found:
            return true;
        case detail::LevelSearch::absent:
            return false;
        case detail::LevelSearch::tooWide:
            break;
        }
    }
    return removeRec(box, entry, root, path);
}

// The depth-first search of removal: looks in node's subtree, children in
// slot order, for the first entry equal to the one given under the boxes that
// overlap box; on success writes node and its slot on the way to path.
SPATIAL_RTREE_TEMPLATE
bool SPATIAL_RTREE_CLASS::removeRec(const box_type& box, const ValueType& entry, node_type* node,
                                    RemovalPath& path) const {
    if (node->level > 0) {
        const detail::SlotSet enter = detail::SlotSet::overlapping(*node, box);
        for (const std::uint32_t i : enter)
            node->children[i]->prefetchToEnter(node->level == 1);
        for (const std::uint32_t i : enter) {
            assert(node->children[i] && node->children[i]->level == node->level - 1);
            if (removeRec(box, entry, node->children[i], path)) {
                path.nodes[node->level] = node;
                path.slotIndex[node->level] = i;
                return true;
            }
        }
        return false;
    }
    for (std::uint32_t i = 0; i < node->count; ++i) {
        if (node->values[i] == entry) {
            path.nodes[0] = node;
            path.slotIndex[0] = i;
            return true;
        }
    }
    return false;
}

// The search of removal, level by level (LevelListing.h): list the nodes of
// a level whose slot box overlaps the search box, then those below them,
// and take the first equal entry in the leaves listed, which is the one
// removeRec finds. A search that would list more than
// Tuning::levelSearchCapacity nodes (a very large search box) stops with
// tooWide and leaves path unwritten.
SPATIAL_RTREE_TEMPLATE
detail::LevelSearch SPATIAL_RTREE_CLASS::searchLevels(const box_type& box, const ValueType& entry,
                                                      RemovalPath& path) const {
    using Listed = detail::SearchListed<node_type>;
    detail::LevelListing<Listed, Tuning::levelSearchCapacity, true> listing(Listed{root, 0, 0});
    for (int level = root->level; level > 0; --level) {
        // The listed children's level is known here: no need to read it.
        const bool leaves = level == 1;
        for (std::uint32_t e = listing.begin(); e < listing.end(); ++e) {
            node_type* node = listing[e].node;
            const detail::SlotSet enter = detail::SlotSet::overlapping(*node, box);
            for (const std::uint32_t i : enter) {
                if (listing.full())
                    return detail::LevelSearch::tooWide;
                node->children[i]->prefetchToEnter(leaves);
                listing.list(Listed{node->children[i], e, i});
            }
        }
        if (!listing.descend())
            return detail::LevelSearch::absent;
    }
    for (std::uint32_t e = listing.begin(); e < listing.end(); ++e) {
        node_type* leaf = listing[e].node;
        for (std::uint32_t i = 0; i < leaf->count; ++i) {
            if (!(leaf->values[i] == entry))
                continue;
            path.nodes[0] = leaf;
            path.slotIndex[0] = i;
            for (int level = 1; level <= root->level; ++level) {
                path.slotIndex[level] = listing[e].slot;
                e = listing[e].parent;
                path.nodes[level] = listing[e].node;
                assert(path.nodes[level]->level == level);
            }
            return detail::LevelSearch::found;
        }
    }
    return detail::LevelSearch::absent;
}

// Takes out the entry at the end of path and repairs the path from the
// leaf up: each node's slot in its parent gets the node's new cover, or the
// node is detached onto reinsertList when it fell below MinNodes. The root
// is never detached.
SPATIAL_RTREE_TEMPLATE
void SPATIAL_RTREE_CLASS::condenseTree(const RemovalPath& path, ReinsertList& reinsertList) {
    path.nodes[0]->disconnectBranch(path.slotIndex[0]);
    for (int level = 1; level <= root->level; ++level) {
        assert(path.nodes[level]->children[path.slotIndex[level]] == path.nodes[level - 1]);
        condenseStep(*path.nodes[level], path.slotIndex[level], reinsertList);
    }
}

// One step of the repair after an entry was taken out below parent's slot:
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

// Called with the tree untouched, once path is filled. Follows the path up
// exactly as condenseTree will: a node that loses a branch and keeps fewer
// than MinNodes is detached (the root never is), and its parent loses a
// branch in turn. Returns what re-inserting the detached nodes' branches can
// take (nodesForReinsertion), the reservation the removal needs.
SPATIAL_RTREE_TEMPLATE
std::uint32_t SPATIAL_RTREE_CLASS::nodesForRemoval(const RemovalPath& path) const {
    const int rootLevel = root->level;
    assert(path.nodes[rootLevel] == root);
    // Not zeroed: the walk below writes every level under the root, the only
    // ones nodesForReinsertion reads, and zeroing all 64 slots costs a
    // removal measurably (docs/performance.md, measurement log).
    std::uint32_t handedBack[ReinsertList::capacity];
    bool losesBranch = true;
    for (int level = 0; level < rootLevel; ++level) {
        const std::uint32_t left = path.nodes[level]->count - (losesBranch ? 1 : 0);
        losesBranch = left < std::uint32_t(MinNodes);
        handedBack[level] = losesBranch ? left : 0;
    }
    const std::uint32_t rootKeeps = root->count - (losesBranch ? 1 : 0);
    return nodesForReinsertion(handedBack, rootLevel, rootKeeps);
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
