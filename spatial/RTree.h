#pragma once

// A 2D R-tree after Guttman: nodes of at most MaxNodes and, below the root,
// at least MinNodes branches; choose-subtree by least area growth, quadratic
// split, condense-and-reinsert on removal. Every tie is settled by scan
// order, so the tree's shape, and with it the order in which the queries
// deliver entries, is fully determined by the sequence of calls.
//
// This file holds the class, its storage and its public operations. The
// steps live in their own files, with their private types and helpers,
// included at the end: RTreeSplit.h, RTreeInsert.h, RTreeQuery.h (with its
// two walks), RTreeKNearest.h, RTreeJoin.h, RTreeRemove.h, RTreePack.h,
// RTreeCheck.h and RTreeStatistics.h. Each of them also
// includes this file first, so any one of them can be included alone.

#include "spatial/Allocator.h"
#include "spatial/BoundingBox.h"
#include "spatial/Branch.h"
#include "spatial/Node.h"
#include "spatial/NodeReservation.h"
#include "spatial/Predicates.h"
#include "spatial/RTreeFwd.h"
#include "spatial/RTreeTemplate.h"
#include "spatial/Tuning.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace spatial {
namespace detail {

// Befriended by the tree so that tests can reach its internals; defined only there.
template <typename Tree>
struct TreeAccess;

} // namespace detail

// The default arguments are in RTreeFwd.h.
template <typename T, typename ValueType, int Dimensions, int MaxNodes, int MinNodes,
          typename Indexable, int VolumeMode, typename VolumeType, typename Allocator,
          typename Tuning>
class RTree {
    static_assert(MinNodes >= 2 && 2 * MinNodes <= MaxNodes + 1,
                  "a split of MaxNodes + 1 branches must leave MinNodes in each node, "
                  "and MinNodes >= 2 bounds the height (ReinsertList)");

public:
    using coord_type = T;
    using value_type = ValueType;
    using box_type = BoundingBox<T, Dimensions>;
    using node_type = detail::Node<ValueType, box_type, MaxNodes>;
    using branch_type = detail::Branch<ValueType, box_type, node_type>;
    using indexable_type = Indexable;
    using allocator_type = Allocator;
    using tuning_type = Tuning;
    static_assert(std::is_same_v<typename Allocator::value_type, node_type>,
                  "the allocator must allocate the tree's node type");

    explicit RTree(Indexable accessor = Indexable(), const Allocator& alloc = Allocator(),
                   bool allocateRoot = true)
        : indexable(accessor), nodeAllocator(alloc), partitionVars(MaxNodes + 1, MinNodes),
          entryCount(0), root(allocateRoot ? detail::allocate(nodeAllocator, 0) : nullptr) {}

    // A deep copy, node by node; shares nothing with other.
    RTree(const RTree& other)
        : indexable(other.indexable), nodeAllocator(other.nodeAllocator),
          partitionVars(MaxNodes + 1, MinNodes), entryCount(other.entryCount),
          root(other.root ? copyRec(*other.root) : nullptr) {}

    RTree& operator=(const RTree& other) {
        if (this != &other) {
            RTree copy(other);
            swap(copy);
        }
        return *this;
    }

    ~RTree() {
        if (root)
            clearRec(root);
        spares.release(nodeAllocator, 0);
    }

    void swap(RTree& other) noexcept {
        using std::swap;
        swap(indexable, other.indexable);
        swap(nodeAllocator, other.nodeAllocator);
        swap(entryCount, other.entryCount);
        swap(root, other.root);
        spares.swap(other.spares);
    }

    // Adds one entry at the leaves; the same entry added twice is stored twice.
    // The entry's box must hold no NaN coordinate (the index rejects those
    // before they reach the tree): query copies out a subtree whose cover
    // lies inside the query box untested, which only holds for numbers.
    void insert(const ValueType& entry);

    // Removes the first stored entry equal to the one given (by ValueType's
    // ==) found under the boxes that overlap its box. True when one was removed.
    bool remove(const ValueType& entry);

    // Removes the entry remove(from) would remove and inserts to, with one
    // reservation for both made before anything changes (RTreeMove.h): on
    // std::bad_alloc the tree is as it was, shape included. Otherwise the
    // tree is the one remove(from) then insert(to) leave. False, with
    // nothing changed, when remove(from) finds no entry.
    bool move(const ValueType& from, const ValueType& to);

    // Leaves an empty leaf root and no entries, and releases the spare nodes.
    // The fresh root is obtained before anything is freed, so a failed
    // allocation changes nothing. With deleteNodes false the old nodes are
    // not released (the caller owns them).
    void clear(bool deleteNodes = true) {
        spares.reserve(nodeAllocator, 1);
        node_type* fresh = obtainNode(0);
        if (deleteNodes && root)
            clearRec(root);
        root = fresh;
        entryCount = 0;
        spares.close(nodeAllocator, 0);
    }

    // Appends every entry the predicate accepts to out, depth first in slot
    // order, entering the children it enters (Predicates.h); returns how many
    // this call appended. Visits the nodes the predicate enters, typically
    // O(log n + found) for a window; allocates nothing itself, and out's own
    // growth may throw, with the tree unchanged. In a tree of
    // Tuning::levelQueryFrom entries and more it lists the nodes level by
    // level (RTreeLevelQuery.h), with Tuning::levelQueryCapacity listed nodes
    // of 16 bytes on the stack.
    template <typename Predicate, typename OutIter>
    std::uint64_t query(const Predicate& predicate, OutIter out) const;

    // Appends the k entries nearest to point (by squared distance to their
    // box, 0 inside or on it) to out, nearest first; ties by tieLess on the
    // entries (a strict weak order), so the answer does not depend on the
    // tree's shape. Fewer when the tree holds fewer; none for k = 0 or a
    // point with a NaN or infinite coordinate. Only entries whose squared
    // distance is at most maxSquaredDistance come (none when it is NaN or
    // negative). Returns how many. Visits
    // O(log n + k) nodes for small k and allocates nothing while at most
    // detail::kNearestSortedUpTo entries and detail::kNearestInlineNodes nodes
    // with waiting children are held (Tuning.h, RTreeKNearest.h); beyond that
    // std::bad_alloc may come out, with the tree unchanged.
    template <typename TieLess, typename OutIter>
    std::uint64_t kNearest(const T* point, std::uint64_t k, const TieLess& tieLess, OutIter out,
                           T maxSquaredDistance = std::numeric_limits<T>::infinity()) const;

    // Calls visit(a, b) for every pair of distinct entries whose boxes meet
    // (touching counts), once, a the one met first in depth-first slot order;
    // with other, for every entry a of this tree and b of other whose boxes
    // meet (other may be this tree: every ordered pair, each entry with
    // itself). visit returns false to stop the walk; the result is false when
    // it did. Visits the pairs of nodes whose boxes meet, in tree order
    // (RTreeJoin.h); allocates nothing, throws what visit throws.
    template <typename Visit>
    bool intersectingPairs(Visit visit) const;
    template <typename Visit>
    bool intersectingPairs(const RTree& other, Visit visit) const;

    // A part of a join: the pairs below a with those below b, whose slot
    // boxes boxA and boxB are near by the join's rule, or with b null, the
    // pairs within a.
    struct JoinPart {
        const node_type* a;
        box_type boxA;
        const node_type* b;
        box_type boxB;
    };
    // The whole join of this tree with itself (other null) or with other
    // under rule (BoxesMeet, BoxesWithin: RTreeJoin.h) as one part; false
    // when a tree is empty or the covers are not near. Allocates nothing.
    template <typename Rule>
    bool wholeJoin(const RTree* other, const Rule& rule, JoinPart& whole) const;
    // The same join cut into independent parts that together give each pair
    // of it once: the pairs of subtrees that the walk would enter, taken a
    // level deeper at a time until there are at least atLeast parts or no
    // part can be cut. Costs a node visit for each part made; std::bad_alloc
    // may come out.
    template <typename Rule>
    std::vector<JoinPart> joinParts(const RTree* other, const Rule& rule,
                                    std::size_t atLeast) const;
    // Calls visit(a, b) for the pairs of part whose boxes pass rule, as
    // intersectingPairs() does for a whole join, in the order of its walk.
    template <typename Rule, typename Visit>
    bool intersectingPairs(const JoinPart& part, const Rule& rule, Visit visit) const;

    // Replaces the tree by one packed tree of its own entries and the new ones:
    // every node but the root holds MinNodes to MaxNodes branches, the
    // height is the smallest the limits allow (RTreePack.h). The shape
    // follows from where the boxes lie from one another, so the same entries
    // moved by an amount exact in T give the same tree. Costs O(n log n) for
    // n entries in all and, at its peak, the old nodes, the new ones, entries
    // and a key of 16 bytes an entry (2D doubles). Strong guarantee: on
    // std::bad_alloc the tree is as it was. Releases the spare nodes.
    void load(std::vector<ValueType> entries);

    // Walks the whole tree and describes the first broken invariant (levels,
    // branch counts, internal boxes equal to their child's cover, leaf boxes
    // equal to their entries' boxes, every node reached once, entryCount
    // equal to the entries held, the spare list as counted and apart from
    // the tree, no node taken beyond a reservation); empty when the tree is
    // sound. Costs O(n log n) time and O(n) memory for n nodes.
    std::string checkInvariants() const;

    // What the tree holds, nodes and spares, gathered by one walk that changes
    // nothing (RTreeStatistics.h). Costs O(n) time for n nodes and a list of
    // the nodes of one level; throws std::bad_alloc when that list cannot be
    // allocated, with the tree unchanged.
    struct Statistics {
        int height = 0;                           // the root's level; 0 for a leaf root
        std::vector<std::uint64_t> nodesPerLevel; // index 0 = leaves, back() = the root
        std::uint64_t nodeCount = 0;
        std::uint64_t entryCount = 0;     // entries held by the leaves
        std::uint64_t branchCount = 0;    // slots in use, over all nodes
        double averageFill = 0;           // branchCount / (nodeCount * MaxNodes)
        std::uint64_t spareNodeCount = 0; // empty nodes kept for later changes, not in the tree
        std::uint64_t spareBytes = 0;     // spareNodeCount * sizeof(node)
        // (nodeCount + spareNodeCount) * sizeof(node) + sizeof(tree): all the tree holds
        std::uint64_t bytes = 0;
    };
    Statistics statistics() const;

    // The spare nodes held for the next changes (never more than
    // sparesKeptAfterRemoval for the root's level: a removal frees the rest,
    // and an insertion takes what it reserves), and the takes of nodes that no
    // reservation held since the tree was made: 0 unless an operation
    // planned too few nodes, which checkInvariants reports.
    std::uint32_t spareNodes() const { return spares.count(); }
    std::uint64_t unreservedTakes() const { return spares.unreservedTakes(); }

    // The most spares a removal leaves behind when the root is at rootLevel:
    // Tuning::insertionsSparedAfterRemoval * (rootLevel + 2), room for that
    // many insertions that each split a node on every level and add a root.
    // A removal that dissolves nodes reserves what its re-insertions could
    // take in the worst case, which grows with the nodes dissolved and their
    // levels; with this many kept such a reservation rarely allocates, and
    // the nodes it then leaves unused wait for the next change instead of
    // going back to the heap. Costs at most that many empty nodes whatever
    // the tree's size (docs/performance.md gives the bytes).
    static constexpr std::uint32_t sparesKeptAfterRemoval(int rootLevel) {
        return Tuning::insertionsSparedAfterRemoval * (std::uint32_t(rootLevel) + 2);
    }

    std::uint64_t size() const { return entryCount; }
    bool empty() const { return entryCount == 0; }
    const node_type* rootNode() const { return root; }

private:
    template <typename Tree>
    friend struct detail::TreeAccess;

    VolumeType volumeOf(const box_type& box) const {
        return box.template volume<VolumeMode, VolumeType>();
    }

    // The private types of the steps, defined in the steps' files.
    using BranchVars = detail::BranchVars<branch_type, box_type, VolumeType, MaxNodes>;
    using PartitionVars = detail::PartitionVars<branch_type, box_type, VolumeType, MaxNodes>;
    using PathStep = detail::PathStep<node_type>;
    using ReinsertList = detail::ReinsertList<node_type>;
    using RemovalPath = detail::RemovalPath<node_type>;

    // The steps that change the tree, its nodes or its spares are non-const; a const one only
    // reads the tree (the split's helpers write no more than the scratch handed to them).

    // storage (this file)
    void clearRec(node_type* node);
    node_type* copyRec(const node_type& source);

    // Every operation that changes the tree first reserves every node it can
    // need (NodeReservation.h), so that once it starts changing nodes
    // nothing can fail; splits and root growth then take their nodes here.
    node_type* obtainNode(int level) { return spares.take(nodeAllocator, level); }
    void pushSpare(node_type* node) {
        assert(node != root && node != spares.head());
        spares.push(node);
    }

    // split (RTreeSplit.h)
    void splitNode(node_type& node, const branch_type& branch, node_type** newNode);
    void getBranches(const node_type& node, const branch_type& branch, BranchVars& vars) const;
    void choosePartition(PartitionVars& vars) const;
    void pickSeeds(PartitionVars& vars) const;
    void classify(std::uint32_t index, std::int32_t group, PartitionVars& vars) const;
    void loadNodes(node_type& a, node_type& b, const PartitionVars& vars);

    // insertion (RTreeInsert.h)
    void insertImpl(const branch_type& branch, int level);
    bool insertRec(const branch_type& branch, node_type& node, node_type*& newNode, int level,
                   const PathStep* up);
    std::uint32_t nodesForInsert(const node_type& target, const PathStep* up) const;
    std::uint32_t pickBranch(const box_type& box, const node_type& node) const;
    bool addBranch(const branch_type& branch, node_type& node, node_type** where);

    // packed build (RTreePack.h): load() with the cuts made by Selection
    // (detail::RangeSelection; the benchmarks compare others); the keys, the
    // cuts and packRec are in spatial::detail there.
    template <typename Selection>
    void loadWith(std::vector<ValueType> entries);

    // integrity check (RTreeCheck.h)
    void checkRec(const node_type& node, int expectedLevel, bool isRoot, const std::string& path,
                  std::uint64_t& entries, std::set<const node_type*>& reached,
                  std::string& error) const;
    std::string checkSpares(const std::set<const node_type*>& reached) const;

    // removal (RTreeRemove.h)
    bool removeImpl(const box_type& box, const ValueType& entry);
    bool searchPath(const box_type& box, const ValueType& entry, RemovalPath& path) const;
    bool removeRec(const box_type& box, const ValueType& entry, node_type* node,
                   RemovalPath& path) const;
    detail::LevelSearch searchLevels(const box_type& box, const ValueType& entry,
                                     RemovalPath& path) const;
    std::uint32_t nodesForRemoval(const RemovalPath& path) const;
    void takeOut(const RemovalPath& path);
    void condenseTree(const RemovalPath& path, ReinsertList& reinsertList);
    static void condenseStep(node_type& parent, std::uint32_t slot, ReinsertList& reinsertList);
    static std::uint32_t nodesForReinsertion(const std::uint32_t* handedBack, int rootLevel,
                                             std::uint32_t rootKeeps);

    Indexable indexable;
    Allocator nodeAllocator;
    PartitionVars partitionVars; // the split's scratch
    std::uint64_t entryCount;
    node_type* root;
    // Spare nodes and the open reservation; the nodes are owned by the tree.
    detail::NodeReservation<node_type, Allocator> spares;
};

// Frees node and its whole subtree, children first.
SPATIAL_RTREE_TEMPLATE
void SPATIAL_RTREE_CLASS::clearRec(node_type* node) {
    assert(node && node->count <= std::uint32_t(MaxNodes));
    if (node->level > 0) {
        for (std::uint32_t i = 0; i < node->count; ++i)
            clearRec(node->children[i]);
    }
    detail::deallocate(nodeAllocator, node);
}

// A copy of source's subtree; on a failed allocation frees what it built and rethrows.
SPATIAL_RTREE_TEMPLATE
typename SPATIAL_RTREE_CLASS::node_type* SPATIAL_RTREE_CLASS::copyRec(const node_type& source) {
    node_type* node = detail::allocate(nodeAllocator, source.level);
    node->count = source.count;
    for (std::uint32_t i = 0; i < source.count; ++i) {
        node->values[i] = source.values[i];
        node->bboxes[i] = source.bboxes[i];
        node->children[i] = source.children[i];
    }
    if (source.level > 0) {
        std::uint32_t copied = 0;
        try {
            for (; copied < source.count; ++copied)
                node->children[copied] = copyRec(*source.children[copied]);
        } catch (...) {
            node->count = copied;
            clearRec(node);
            throw;
        }
    }
    return node;
}

} // namespace spatial

#include "spatial/RTreeSplit.h"
#include "spatial/RTreeInsert.h"
#include "spatial/RTreeQuery.h"
#include "spatial/RTreeKNearest.h"
#include "spatial/RTreeJoin.h"
#include "spatial/RTreeRemove.h"
#include "spatial/RTreeMove.h"
#include "spatial/RTreePack.h"
#include "spatial/RTreeCheck.h"
#include "spatial/RTreeStatistics.h"
