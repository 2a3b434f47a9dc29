#pragma once

// Test helpers for the index's tree: reach its internals, state its shape
// in one line, and build items, one at a time or from a fixed scatter.

#include "host/ZDebug.h"
#include "index/ZSpatialIndexProDiagnostics.h"
#include "workloads/Random.h"

#include <QMap>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <QStringList>

using Tree = ZSpatialIndexPro::Tree;
using Node = Tree::node_type;
using Box = Tree::box_type;
using Branch = Tree::branch_type;

Q_DECLARE_METATYPE(Box)

template <>
struct spatial::detail::TreeAccess<Tree> {
    static ::Node*& root(Tree& tree) { return tree.root; }
    static std::uint64_t& entryCount(Tree& tree) { return tree.entryCount; }
    static void clearRec(Tree& tree, ::Node* node) { tree.clearRec(node); }
    static std::uint32_t pickBranch(const Tree& tree, const ::Box& box, const ::Node& node) {
        return tree.pickBranch(box, node);
    }
    static void insertImpl(Tree& tree, const ::Branch& branch, int level) {
        tree.insertImpl(branch, level);
    }
    // The two forms of the predicate query, whatever the tree's size.
    template <typename Predicate>
    static std::vector<ZSpatialIndexProObject> queryDepthFirst(const Tree& tree,
                                                               const Predicate& predicate) {
        std::vector<ZSpatialIndexProObject> found;
        auto out = std::back_inserter(found);
        std::uint64_t counter = 0;
        spatial::detail::queryDepthFirst(tree.rootNode(), predicate, counter, out);
        return found;
    }
    // With a listing of Capacity nodes, with or without the covered listing.
    template <std::uint32_t Capacity, typename Predicate>
    static std::vector<ZSpatialIndexProObject>
    queryLevels(const Tree& tree, const Predicate& predicate, bool listCovered) {
        std::vector<ZSpatialIndexProObject> found;
        auto out = std::back_inserter(found);
        std::uint64_t counter = 0;
        if (listCovered)
            spatial::detail::queryLevels<Capacity, true>(tree.rootNode(), predicate, counter, out);
        else
            spatial::detail::queryLevels<Capacity, false>(tree.rootNode(), predicate, counter, out);
        return found;
    }
    static constexpr std::uint32_t levelQueryCapacity = Tree::tuning_type::levelQueryCapacity;
    // The tree size from which removal searches level by level.
    static constexpr int levelSearchFrom = int(Tree::tuning_type::levelSearchFrom(sizeof(::Node)));
    using Spares = spatial::detail::NodeReservation<::Node, Tree::allocator_type>;
    static Spares& spares(Tree& tree) { return tree.spares; }
    static ::Node*& spareHead(Tree& tree) { return tree.spares.firstSpare; }
    static std::uint32_t& spareCount(Tree& tree) { return tree.spares.spareCount; }
    static std::uint64_t& unreservedTakes(Tree& tree) { return tree.spares.unreservedTakeCount; }
    // The takes an open reservation still allows.
    static std::uint32_t takesLeft(const Spares& spares) { return spares.takesLeft; }
};
using Access = spatial::detail::TreeAccess<Tree>;

inline Box box(double x1, double y1, double x2, double y2) {
    const double lo[2] = {x1, y1};
    const double hi[2] = {x2, y2};
    return Box(lo, hi);
}

inline ZSpatialIndexProObject item(int id, double x1, double y1, double x2, double y2,
                                   int pos = 0) {
    return ZSpatialIndexProObject(x1, y1, x2, y2, id, pos);
}

inline ZSpatialIndexProObject pointItem(int id, double x, double y) {
    return item(id, x, y, x, y);
}

// Item i of a fixed scatter, for tests that need many items: id idBase + i,
// position i % 3, a box of 0 to 3 units a side with integer corners in the
// square [0, 102], so that ties, equal and degenerate boxes are common. It is
// drawn from splitmix64 seeded with i: the same on every platform, and made
// again from i alone to remove it.
inline ZSpatialIndexProObject scatteredItem(int i, int idBase = 0) {
    workloads::Random random{std::uint64_t(i)};
    const double x = random.below(100);
    const double y = random.below(100);
    return item(idBase + i, x, y, x + random.below(4), y + random.below(4), i % 3);
}

// it added to an index and removed from it through the host's calls (z = 0).
inline void addItem(ZSpatialIndexPro& index, const ZSpatialIndexProObject& it) {
    index.addToIndex(it.id, it.pos, it.box.minX, it.box.minY, 0, it.box.maxX, it.box.maxY, 0);
}

inline bool removeItem(ZSpatialIndexPro& index, const ZSpatialIndexProObject& it) {
    return index.removeFromIndex(it.id, it.pos, it.box.minX, it.box.minY, 0, it.box.maxX,
                                 it.box.maxY, 0);
}

// Items 0 to n - 1 of the scatter, ids from idBase, inserted into a tree or
// added to an index.
inline void insertScattered(Tree& tree, int n, int idBase = 0) {
    for (int i = 0; i < n; ++i)
        tree.insert(scatteredItem(i, idBase));
}

inline void addScattered(ZSpatialIndexPro& index, int n, int idBase = 0) {
    for (int i = 0; i < n; ++i)
        addItem(index, scatteredItem(i, idBase));
}

// records added to an index one by one, in their order.
inline void addOneByOne(ZSpatialIndexPro& index, const QList<ZSpatialIndexProObject>& records) {
    for (const ZSpatialIndexProObject& r : records)
        addItem(index, r);
}

// The host's result map: positions by id.
using ResultMap = QMap<int, QSet<int>>;

// Every entry of an index, through the host's query.
inline ResultMap everything(ZSpatialIndexPro& index) {
    return index.queryIntersected(-1e300, -1e300, 0, 1e300, 1e300, 0);
}

// The indexes alive in the process, as the host's debug counter counts them.
inline int liveIndexes() {
    return ZDebug::counter(QStringLiteral("ZSpatialIndexPro"));
}

// A node as nested brackets: a leaf lists its items' ids in slot order
// ("[0 2 3]"), an internal node its children ("([0 2 3] [1 4])").
inline QString shapeOf(const Node& node) {
    QStringList parts;
    for (std::uint32_t i = 0; i < node.count; ++i) {
        if (node.isLeaf())
            parts << QString::number(node.values[i].id);
        else
            parts << shapeOf(*node.children[i]);
    }
    return node.isLeaf() ? "[" + parts.join(' ') + "]" : "(" + parts.join(' ') + ")";
}

inline QString shapeOf(const Tree& tree) {
    return shapeOf(*tree.rootNode());
}

inline QString toString(const Box& b) {
    return QStringLiteral("[%1,%2]x[%3,%4]")
        .arg(b.min[0])
        .arg(b.max[0])
        .arg(b.min[1])
        .arg(b.max[1]);
}

inline Branch itemBranch(const ZSpatialIndexProObject& it) {
    return Branch{it, box(it.box.minX, it.box.minY, it.box.maxX, it.box.maxY), nullptr};
}

// The ids held by a node, in slot order.
inline QList<int> idsOf(const Node& node) {
    QList<int> ids;
    for (std::uint32_t i = 0; i < node.count; ++i)
        ids << node.values[i].id;
    return ids;
}

// The nodes of the subtree under node, node included.
inline long nodeCount(const Node& node) {
    long n = 1;
    for (std::uint32_t i = 0; node.isBranch() && i < node.count; ++i)
        n += nodeCount(*node.children[i]);
    return n;
}

// Hand-built trees, for shapes that a sequence of inserts does not easily give.
inline Node* leafOf(const QList<ZSpatialIndexProObject>& items) {
    Node* leaf = spatial::allocator<Node>().allocate(0);
    for (const auto& it : items)
        leaf->addBranch(itemBranch(it));
    return leaf;
}

inline Node* internalOf(const QList<Node*>& children) {
    Node* node = spatial::allocator<Node>().allocate(children.first()->level + 1);
    for (Node* child : children)
        node->addBranch(Branch{ZSpatialIndexProObject{}, child->cover(), child});
    return node;
}

// Replaces the tree's nodes by root and its subtree, holding items entries.
inline void plant(Tree& tree, Node* root, std::uint64_t items) {
    Access::clearRec(tree, Access::root(tree));
    Access::root(tree) = root;
    Access::entryCount(tree) = items;
}

template <typename Tag>
std::vector<ZSpatialIndexProObject> queryTree(const Tree& tree, const Box& b) {
    std::vector<ZSpatialIndexProObject> found;
    tree.query(spatial::SpatialPredicate<double, 2, Tag>(b), std::back_inserter(found));
    return found;
}

inline QList<int> idsOf(const std::vector<ZSpatialIndexProObject>& records) {
    QList<int> ids;
    for (const auto& r : records)
        ids << r.id;
    return ids;
}
