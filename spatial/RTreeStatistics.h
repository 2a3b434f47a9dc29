#pragma once

#include "spatial/RTree.h"
#include "spatial/RTreeTemplate.h"

// Tree statistics: one level-by-level walk that counts nodes, slots and
// entries, and the spare nodes held apart from the tree. Read-only; the
// split scratch and the entry count are not touched.

#include <vector>

namespace spatial {

SPATIAL_RTREE_TEMPLATE
typename SPATIAL_RTREE_CLASS::Statistics SPATIAL_RTREE_CLASS::statistics() const {
    Statistics stats;
    stats.spareNodeCount = spares.count();
    stats.spareBytes = stats.spareNodeCount * sizeof(node_type);
    stats.bytes = sizeof(*this) + stats.spareBytes;
    if (!root)
        return stats;
    stats.height = root->level;
    stats.nodesPerLevel.assign(std::size_t(root->level) + 1, 0);

    std::vector<const node_type*> level{root};
    std::vector<const node_type*> below;
    while (!level.empty()) {
        below.clear();
        for (const node_type* node : level) {
            ++stats.nodesPerLevel[std::size_t(node->level)];
            stats.branchCount += node->count;
            if (node->isLeaf()) {
                stats.entryCount += node->count;
                continue;
            }
            for (std::uint32_t i = 0; i < node->count; ++i)
                below.push_back(node->children[i]);
        }
        stats.nodeCount += level.size();
        level.swap(below);
    }
    stats.averageFill = double(stats.branchCount) / (double(stats.nodeCount) * MaxNodes);
    stats.bytes += stats.nodeCount * sizeof(node_type);
    return stats;
}

} // namespace spatial
