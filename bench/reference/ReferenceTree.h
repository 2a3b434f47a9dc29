#pragma once

// The tree of an earlier revision, in the index's configuration, behind an
// interface that names none of its types. ReferenceTree.cpp is compiled
// with that revision's spatial/ headers first on its include path and
// wraps them in namespace reference, so the two trees share no symbol.

#include "index/ZSpatialIndexProObject.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace reference {

class ReferenceTree {
public:
    ReferenceTree();
    ~ReferenceTree();
    ReferenceTree(const ReferenceTree&) = delete;
    ReferenceTree& operator=(const ReferenceTree&) = delete;

    void insert(const ZSpatialIndexProObject& record);
    bool remove(const ZSpatialIndexProObject& record);
#if TARN_REFERENCE_PACKED
    // The packed build: the records given and those held in one new tree.
    void load(const std::vector<ZSpatialIndexProObject>& records);
#endif
    std::uint64_t size() const;

    // The shape as TreeDescription.h writes it.
    std::string shape() const;

    // The tree's own queries, appending to out; each returns the tree's count.
    std::uint64_t intersecting(const double* min, const double* max,
                               std::vector<ZSpatialIndexProObject>& out) const;
    std::uint64_t contained(const double* min, const double* max,
                            std::vector<ZSpatialIndexProObject>& out) const;
    // The radius query: the records whose box comes nearer to point than radius.
    std::uint64_t within(const double* point, double radius,
                         std::vector<ZSpatialIndexProObject>& out) const;

private:
    struct Tree;
    std::unique_ptr<Tree> tree;
};

} // namespace reference
