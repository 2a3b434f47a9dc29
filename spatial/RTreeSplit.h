#pragma once

#include "spatial/RTree.h"
#include "spatial/RTreeTemplate.h"

// Quadratic split (Guttman): the full node's branches and the incoming one
// are divided between the node and one new sibling of the same level. The
// pair that would waste the most area together seeds the two groups; the
// rest go out one at a time, clearest choice first, until one group is so
// large that the other needs all that remain.

namespace spatial {

namespace detail {

// The gathered branches of a split: a full node's slots, then the incoming one.
template <typename BranchType, typename BoxType, typename VolumeType, int MaxNodes>
struct BranchVars {
    BranchType branches[MaxNodes + 1];
    BoxType enclosingBox;
    VolumeType enclosingVolume;
};

// The state of one split's division into group 0 (stays) and group 1 (moves).
template <typename BranchType, typename BoxType, typename VolumeType, int MaxNodes>
struct PartitionVars : BranchVars<BranchType, BoxType, VolumeType, MaxNodes> {
    std::int32_t assignment[MaxNodes + 1]; // -1 unassigned, else the group
    std::uint32_t groupSize[2];
    BoxType groupBox[2];
    VolumeType groupVolume[2];
    std::uint32_t branchTotal;
    std::uint32_t minimumFill;

    PartitionVars(std::uint32_t total, std::uint32_t minimum)
        : branchTotal(total), minimumFill(minimum) {}

    void clear() {
        groupSize[0] = groupSize[1] = 0;
        groupVolume[0] = groupVolume[1] = VolumeType(0);
        for (std::uint32_t i = 0; i < branchTotal; ++i)
            assignment[i] = -1;
    }

    std::uint32_t maxFill() const { return branchTotal; }
    std::uint32_t diffFill() const { return branchTotal - minimumFill; }
    std::uint32_t totalCount() const { return groupSize[0] + groupSize[1]; }
};

} // namespace detail

// Divides node's branches and branch between node (group 0) and a new node
// (group 1), stored through newNode. The new node is obtained before node
// changes (normally from the spares that insertion reserved), so a failed
// allocation leaves node as it was.
SPATIAL_RTREE_TEMPLATE
void SPATIAL_RTREE_CLASS::splitNode(node_type& node, const branch_type& branch,
                                    node_type** newNode) {
    assert(node.count == std::uint32_t(MaxNodes) && "only a full node splits");
    PartitionVars& vars = partitionVars;
    vars.clear();
    getBranches(node, branch, vars);
    choosePartition(vars);
    *newNode = obtainNode(node.level);
    node.count = 0;
    loadNodes(node, **newNode, vars);
}

// Gathers the node's slots 0 .. MaxNodes - 1 (read whatever count says) and
// the incoming branch last, with their enclosing box.
SPATIAL_RTREE_TEMPLATE
void SPATIAL_RTREE_CLASS::getBranches(const node_type& node, const branch_type& branch,
                                      BranchVars& vars) const {
    for (std::uint32_t i = 0; i < std::uint32_t(MaxNodes); ++i)
        vars.branches[i] = node.branch(i);
    vars.branches[MaxNodes] = branch;

    vars.enclosingBox = vars.branches[0].bbox;
    for (std::uint32_t i = 1; i < std::uint32_t(MaxNodes) + 1; ++i)
        vars.enclosingBox.extend(vars.branches[i].bbox);
    vars.enclosingVolume = volumeOf(vars.enclosingBox);
}

// Seeds both groups, then hands out the remaining branches.
SPATIAL_RTREE_TEMPLATE
void SPATIAL_RTREE_CLASS::choosePartition(PartitionVars& vars) const {
    pickSeeds(vars);

    while (vars.totalCount() < vars.maxFill() && vars.groupSize[0] < vars.diffFill() &&
           vars.groupSize[1] < vars.diffFill()) {
        std::uint32_t chosen = 0;
        while (vars.assignment[chosen] != -1)
            ++chosen;
        std::int32_t chosenGroup = vars.groupSize[0] > vars.groupSize[1] ? 1 : 0;
        VolumeType best = VolumeType(-1); // below any decisiveness; NaN keeps the first unassigned

        for (std::uint32_t i = 0; i < vars.maxFill(); ++i) {
            if (vars.assignment[i] != -1)
                continue;
            const box_type& box = vars.branches[i].bbox;
            const VolumeType growth0 =
                volumeOf(box.extended(vars.groupBox[0])) - vars.groupVolume[0];
            const VolumeType growth1 =
                volumeOf(box.extended(vars.groupBox[1])) - vars.groupVolume[1];
            const VolumeType diff = growth1 - growth0;
            const std::int32_t preferred = diff >= VolumeType(0) ? 0 : 1;
            const VolumeType decisiveness = diff < VolumeType(0) ? -diff : diff;

            if (decisiveness > best) {
                best = decisiveness;
                chosen = i;
                chosenGroup = preferred;
            } else if (decisiveness == best &&
                       vars.groupSize[preferred] < vars.groupSize[chosenGroup]) {
                chosen = i;
                chosenGroup = preferred;
            }
        }
        classify(chosen, chosenGroup, vars);
    }

    // One group is full: the other takes whatever is left.
    if (vars.totalCount() < vars.maxFill()) {
        const std::int32_t group = vars.groupSize[0] >= vars.diffFill() ? 1 : 0;
        for (std::uint32_t i = 0; i < vars.maxFill(); ++i) {
            if (vars.assignment[i] == -1)
                classify(i, group, vars);
        }
    }
}

// The pair with the greatest waste seeds the groups, lower index to group 0;
// on equal waste the earlier pair stays.
SPATIAL_RTREE_TEMPLATE
void SPATIAL_RTREE_CLASS::pickSeeds(PartitionVars& vars) const {
    const std::uint32_t total = vars.maxFill();
    VolumeType volume[MaxNodes + 1];
    for (std::uint32_t i = 0; i < total; ++i)
        volume[i] = volumeOf(vars.branches[i].bbox);

    // Below any pair's waste (>= -enclosingVolume); a NaN waste never wins, seeds 0 and 1 stay.
    VolumeType worst = -vars.enclosingVolume - VolumeType(1);
    std::uint32_t seed0 = 0;
    std::uint32_t seed1 = 1;
    for (std::uint32_t a = 0; a + 1 < total; ++a) {
        for (std::uint32_t b = a + 1; b < total; ++b) {
            const box_type joined = vars.branches[a].bbox.extended(vars.branches[b].bbox);
            const VolumeType waste = volumeOf(joined) - volume[a] - volume[b];
            if (waste > worst) {
                worst = waste;
                seed0 = a;
                seed1 = b;
            }
        }
    }
    classify(seed0, 0, vars);
    classify(seed1, 1, vars);
}

// Puts branch index into group and grows the group's box around it.
SPATIAL_RTREE_TEMPLATE
void SPATIAL_RTREE_CLASS::classify(std::uint32_t index, std::int32_t group,
                                   PartitionVars& vars) const {
    vars.assignment[index] = group;
    if (vars.groupSize[group] == 0)
        vars.groupBox[group] = vars.branches[index].bbox;
    else
        vars.groupBox[group] = vars.branches[index].bbox.extended(vars.groupBox[group]);
    vars.groupVolume[group] = volumeOf(vars.groupBox[group]);
    ++vars.groupSize[group];
}

// Appends the branches in gathered order: group 0 to a, group 1 to b.
SPATIAL_RTREE_TEMPLATE
void SPATIAL_RTREE_CLASS::loadNodes(node_type& a, node_type& b, const PartitionVars& vars) {
    for (std::uint32_t i = 0; i < vars.maxFill(); ++i) {
        if (vars.assignment[i] == 0)
            a.addBranch(vars.branches[i]);
        else if (vars.assignment[i] == 1)
            b.addBranch(vars.branches[i]);
    }
}

} // namespace spatial
