#pragma once

#include "spatial/RTree.h"
#include "spatial/RTreeTemplate.h"

// Integrity check: one walk over the whole tree that names the first broken
// invariant. Tests call it after every change.

#include <algorithm>
#include <string>
#include <vector>

namespace spatial {

SPATIAL_RTREE_TEMPLATE
std::string SPATIAL_RTREE_CLASS::checkInvariants() const {
    if (!root)
        return itemCount == 0 ? std::string() : std::string("no root, but items are counted");
    std::uint64_t items = 0;
    std::string error;
    checkRec(*root, root->level, true, "root", items, error);
    if (error.empty() && items != itemCount) {
        error = "itemCount is " + std::to_string(itemCount) + " but the leaves hold " +
                std::to_string(items) + " entries";
    }
    if (error.empty())
        error = checkSpares();
    return error;
}

// The spare list holds exactly spareCount nodes, none of them in the tree.
SPATIAL_RTREE_TEMPLATE
std::string SPATIAL_RTREE_CLASS::checkSpares() const {
    std::vector<const node_type*> spares;
    for (const node_type* node = spareHead; node && spares.size() <= spareCount;
         node = node->children[0])
        spares.push_back(node);
    if (spares.size() != spareCount)
        return "the spare list does not hold the " + std::to_string(spareCount) +
               " nodes counted";
    if (spares.empty())
        return std::string();
    std::sort(spares.begin(), spares.end());
    std::vector<const node_type*> pending{root};
    while (!pending.empty()) {
        const node_type* node = pending.back();
        pending.pop_back();
        if (std::binary_search(spares.begin(), spares.end(), node))
            return "a spare node is part of the tree";
        for (std::uint32_t i = 0; node->level > 0 && i < node->count; ++i)
            pending.push_back(node->children[i]);
    }
    return std::string();
}

SPATIAL_RTREE_TEMPLATE
void SPATIAL_RTREE_CLASS::checkRec(const node_type& node, int expectedLevel, bool isRoot,
                                   const std::string& path, std::uint64_t& items,
                                   std::string& error) const {
    if (node.level != expectedLevel) {
        error = path + ": level " + std::to_string(node.level) + " where " +
                std::to_string(expectedLevel) + " is expected";
        return;
    }
    if (node.count > std::uint32_t(MaxNodes)) {
        error = path + ": " + std::to_string(node.count) + " branches, more than a node holds";
        return;
    }
    const std::uint32_t fewest = isRoot ? (node.level > 0 ? 2u : 0u) : std::uint32_t(MinNodes);
    if (node.count < fewest) {
        error = path + ": " + std::to_string(node.count) + " branches, fewer than " +
                std::to_string(fewest);
        return;
    }
    if (node.level == 0) {
        for (std::uint32_t i = 0; i < node.count; ++i) {
            if (node.bboxes[i] != box_type(indexable.min(node.values[i]), indexable.max(node.values[i]))) {
                error = path + " slot " + std::to_string(i) + ": leaf box differs from its record's box";
                return;
            }
        }
        items += node.count;
        return;
    }
    for (std::uint32_t i = 0; i < node.count; ++i) {
        const std::string childPath = path + "/" + std::to_string(i);
        const node_type* child = node.children[i];
        if (!child) {
            error = childPath + ": null child";
            return;
        }
        checkRec(*child, expectedLevel - 1, false, childPath, items, error);
        if (!error.empty())
            return;
        if (node.bboxes[i] != child->cover()) {
            error = childPath + ": box in the parent differs from the child's cover";
            return;
        }
    }
}

} // namespace spatial
