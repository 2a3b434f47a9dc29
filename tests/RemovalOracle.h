#pragma once

// Which record a removal takes, worked out apart from the tree's own search.

#include "index/ZSpatialIndexProObject.h"

#include <cstdint>

// The record that removing probe (its box the search box) must take out of the
// subtree under node: the first record equal to probe (same id and pos) that a
// depth-first walk in slot order meets, entering only the children whose box
// overlaps the search box; null when the walk meets none. The overlap test is
// written out here, strict as the tree documents it (touching boxes overlap, a
// NaN never rejects), rather than borrowed from the tree.
template <typename Node>
const ZSpatialIndexProObject* recordRemovalTakes(const Node& node,
                                                 const ZSpatialIndexProObject& probe) {
    const ZSpatialIndexProBBox& s = probe.box;
    for (std::uint32_t i = 0; i < node.count; ++i) {
        if (node.level == 0) {
            if (node.values[i] == probe)
                return &node.values[i];
            continue;
        }
        const auto& b = node.bboxes[i];
        if (s.minX > b.max[0] || b.min[0] > s.maxX || s.minY > b.max[1] || b.min[1] > s.maxY)
            continue;
        if (const ZSpatialIndexProObject* found = recordRemovalTakes(*node.children[i], probe))
            return found;
    }
    return nullptr;
}
