/*
 * Walks the tree depth first from the root, then compares what the walk gathered with the tree's
 * own bookkeeping. The recursion adds up leaf entries and collects every node address it reaches;
 * the entry total is held against the stored count, and the addresses against the spare list. An
 * empty string means no violation was found. The first error ends the check, because the later
 * comparisons need a completed walk.
 */
#pragma once

#include "spatial/RTree.h"
#include "spatial/RTreeTemplate.h"

// Integrity check: one walk over the whole tree that names the first broken
// invariant. Tests call it after every change.

#include <set>
#include <string>

namespace spatial {

SPATIAL_RTREE_TEMPLATE
std::string SPATIAL_RTREE_CLASS::checkInvariants() const {
    // Without a root the result rests on the entry count alone; the spare list is not looked at.
    if (!root)
        return entryCount == 0 ? std::string() : std::string("no root, but entries are counted");
    std::uint64_t entries = 0;
    std::string error;
    std::set<const node_type*> reached;
    checkRec(*root, root->level, true, "root", entries, reached, error);
    if (error.empty() && entries != entryCount) {
        error = "entryCount is " + std::to_string(entryCount) + " but the leaves hold " +
                std::to_string(entries) + " entries";
    }
    if (error.empty())
        error = checkSpares(reached);
    if (error.empty() && spares.unreservedTakes() != 0)
        error =
            std::to_string(spares.unreservedTakes()) + " node(s) taken that no reservation held";
    return error;
}

// The spare list holds exactly the nodes counted, none of them in the tree.
SPATIAL_RTREE_TEMPLATE
std::string SPATIAL_RTREE_CLASS::checkSpares(const std::set<const node_type*>& reached) const {
    std::uint32_t listed = 0;
    for (const node_type* node = spares.head(); node; node = node->children[0]) {
        // Stopping one past the count ends the loop even on a circular list and still leaves
        // listed unequal to the count, so the mismatch is reported below.
        if (++listed > spares.count())
            break;
        if (reached.count(node))
            return "spare " + std::to_string(listed - 1) + " is a node of the tree";
    }
    if (listed != spares.count())
        return "the spare list does not hold the " + std::to_string(spares.count()) +
               " nodes counted";
    return std::string();
}

SPATIAL_RTREE_TEMPLATE
void SPATIAL_RTREE_CLASS::checkRec(const node_type& node, int expectedLevel, bool isRoot,
                                   const std::string& path, std::uint64_t& entries,
                                   std::set<const node_type*>& reached, std::string& error) const {
    // A node shared by two parents would have its entries counted twice.
    if (!reached.insert(&node).second) {
        error = path + ": node reached a second time";
        return;
    }
    // The expected level drops by one per step down, so passing this everywhere puts all leaves at
    // level 0.
    if (node.level != expectedLevel) {
        error = path + ": level " + std::to_string(node.level) + " where " +
                std::to_string(expectedLevel) + " is expected";
        return;
    }
    // Must precede the loops below, which index the node's slots up to count.
    if (node.count > std::uint32_t(MaxNodes)) {
        error = path + ": " + std::to_string(node.count) + " branches, more than a node holds";
        return;
    }
    // The root is exempt from MinNodes: as a leaf it may even be empty, but as an internal node it
    // needs two children.
    if (isRoot && node.level > 0 && node.count < 2) {
        error = path + ": internal root with " + std::to_string(node.count) +
                " branch(es), fewer than 2";
        return;
    }
    if (!isRoot && node.count < std::uint32_t(MinNodes)) {
        error = path + ": " + std::to_string(node.count) + " branches, fewer than " +
                std::to_string(MinNodes);
        return;
    }
    if (node.level == 0) {
        for (std::uint32_t i = 0; i < node.count; ++i) {
            if (node.bboxes[i] !=
                box_type(indexable.min(node.values[i]), indexable.max(node.values[i]))) {
                error =
                    path + " slot " + std::to_string(i) + ": leaf box differs from its entry's box";
                return;
            }
        }
        entries += node.count;
        return;
    }
    for (std::uint32_t i = 0; i < node.count; ++i) {
        // Slot numbers from the top: "root/2/0" is child 0 of the root's child 2.
        const std::string childPath = path + "/" + std::to_string(i);
        const node_type* child = node.children[i];
        if (!child) {
            error = childPath + ": null child";
            return;
        }
        checkRec(*child, expectedLevel - 1, false, childPath, entries, reached, error);
        if (!error.empty())
            return;
        // Taken only after the child's subtree passed, so its count is in range and its boxes are
        // already verified.
        const box_type cover = child->cover();
        if (node.bboxes[i] != cover) {
            // For a cover of 0 to 8 on one axis, a stored 0 to 10 is larger and merely costs
            // searches extra visits; a stored 0 to 6 misses part, and searches could skip entries.
            error = childPath + (node.bboxes[i].contains(cover)
                                     ? ": box in the parent is larger than the child's cover"
                                     : ": box in the parent misses part of the child's cover");
            return;
        }
    }
}

} // namespace spatial
