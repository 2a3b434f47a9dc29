// The tree object's storage: construction with and without a root, clear,
// destruction and copies, with every heap block counted.

#include "ReplacedGlobalNew.h"
#include "TreeFixture.h"

#include <QtTest>

namespace {

void fill(Tree& tree, int n, int idBase = 0) {
    for (int i = 0; i < n; ++i)
        tree.insert(scatteredItem(i, idBase));
}

// The leaf that holds the record with this id, or null.
const Node* leafHolding(const Node& node, int id) {
    for (std::uint32_t i = 0; i < node.count; ++i) {
        if (node.isLeaf() && node.values[i].id == id)
            return &node;
        if (node.isBranch())
            if (const Node* leaf = leafHolding(*node.children[i], id))
                return leaf;
    }
    return nullptr;
}

QList<int> allIds(const Tree& tree) {
    QList<int> ids =
        idsOf(queryTree<spatial::detail::intersects_tag>(tree, box(-1e9, -1e9, 1e9, 1e9)));
    std::sort(ids.begin(), ids.end());
    return ids;
}

} // namespace

class TestTreeStorage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void constructedWithRoot();
    void constructedWithoutRoot();
    void clearFreesEveryNode();
    void copyIsDeep();
    void assignment();
    void sparesAfterRemoval();
};

void TestTreeStorage::constructedWithRoot() {
    const long before = heap::liveBlocks;
    {
        Tree tree;
        QCOMPARE(heap::liveBlocks - before, 1L);
        QVERIFY(tree.rootNode());
        QCOMPARE(tree.rootNode()->level, 0);
        QCOMPARE(tree.rootNode()->count, 0u);
        QCOMPARE(tree.size(), std::uint64_t(0));
        QVERIFY(tree.empty());
        tree.insert(pointItem(1, 0, 0));
        QVERIFY(!tree.empty());
    }
    QCOMPARE(heap::liveBlocks - before, 0L);
}

void TestTreeStorage::constructedWithoutRoot() {
    const long before = heap::liveBlocks;
    {
        Tree tree(ZSpatialIndexProIndexable(), Tree::allocator_type(), false);
        QCOMPARE(tree.rootNode(), nullptr);
        QCOMPARE(heap::liveBlocks - before, 0L);
        QCOMPARE(QString::fromStdString(tree.checkInvariants()), QString());
    }
    QCOMPARE(heap::liveBlocks - before, 0L);
    {
        Tree tree(ZSpatialIndexProIndexable(), Tree::allocator_type(), false);
        tree.clear(true);
        QVERIFY(tree.rootNode());
        QCOMPARE(tree.rootNode()->count, 0u);
        tree.insert(pointItem(1, 0, 0));
        QCOMPARE(allIds(tree), QList<int>({1}));
    }
    QCOMPARE(heap::liveBlocks - before, 0L);
}

void TestTreeStorage::clearFreesEveryNode() {
    const long before = heap::liveBlocks;
    Tree tree;
    fill(tree, 300);
    QVERIFY(tree.rootNode()->level >= 3);
    QCOMPARE(heap::liveBlocks - before, nodeCount(*tree.rootNode()));

    tree.clear(); // frees the old nodes by default
    QCOMPARE(tree.spareNodes(), 0u);
    QCOMPARE(heap::liveBlocks - before, 1L);
    QCOMPARE(tree.rootNode()->level, 0);
    QCOMPARE(tree.rootNode()->count, 0u);
    QCOMPARE(tree.size(), std::uint64_t(0));

    tree.clear(true);
    QCOMPARE(heap::liveBlocks - before, 1L);
    fill(tree, 10);
    QCOMPARE(allIds(tree).size(), 10);
}

void TestTreeStorage::copyIsDeep() {
    const long before = heap::liveBlocks;
    {
        Tree original;
        fill(original, 200);
        const long originalBlocks = heap::liveBlocks - before;
        Tree copy(original);
        QCOMPARE(heap::liveBlocks - before, 2 * originalBlocks);
        QCOMPARE(shapeOf(copy), shapeOf(original));
        QCOMPARE(copy.size(), original.size());
        QCOMPARE(QString::fromStdString(copy.checkInvariants()), QString());

        // Changing one leaves the other alone.
        for (int i = 0; i < 100; ++i)
            QVERIFY(copy.remove(scatteredItem(i)));
        fill(copy, 50, 1000);
        QCOMPARE(allIds(original).size(), 200);
        QCOMPARE(original.size(), std::uint64_t(200));
        QCOMPARE(QString::fromStdString(original.checkInvariants()), QString());
        QCOMPARE(allIds(copy).size(), 150);
    }
    QCOMPARE(heap::liveBlocks - before, 0L);
}

void TestTreeStorage::assignment() {
    const long before = heap::liveBlocks;
    {
        Tree a;
        fill(a, 60);
        Tree b;
        fill(b, 7, 500);
        b = a;
        QCOMPARE(shapeOf(b), shapeOf(a));
        QCOMPARE(b.size(), a.size());

        Tree& alias = a;
        a = alias;
        QCOMPARE(shapeOf(a), shapeOf(b));
        QCOMPARE(QString::fromStdString(a.checkInvariants()), QString());
        QCOMPARE(heap::liveBlocks - before, 2 * nodeCount(*a.rootNode()));
    }
    QCOMPARE(heap::liveBlocks - before, 0L);
}

// A removal keeps at most sparesKeptAfterRemoval spares for the root's
// level, and keeps that many when it has them; one that dissolves nothing
// allocates nothing. Every block is a node of the tree or a spare, and the
// statistics account for each.
void TestTreeStorage::sparesAfterRemoval() {
    const long before = heap::liveBlocks;
    {
        Tree tree;
        const int n = 600;
        fill(tree, n);
        int dissolvingNothing = 0;
        bool keptTheBound = false;
        for (int step = 0; step < n; ++step) {
            const int i = (step * 263) % n;
            const Node* leaf = leafHolding(*tree.rootNode(), i);
            QVERIFY(leaf);
            const bool dissolves = leaf != tree.rootNode() && leaf->count <= 2;
            const long allocated = heap::allocations;
            QVERIFY(tree.remove(scatteredItem(i)));
            if (!dissolves) {
                ++dissolvingNothing;
                QCOMPARE(heap::allocations - allocated, 0L);
            }
            const std::uint32_t bound = Tree::sparesKeptAfterRemoval(tree.rootNode()->level);
            QVERIFY2(tree.spareNodes() <= bound, qPrintable(QString::number(tree.spareNodes())));
            keptTheBound = keptTheBound || tree.spareNodes() == bound;
            const long blocks = heap::liveBlocks - before;
            QCOMPARE(blocks, nodeCount(*tree.rootNode()) + long(tree.spareNodes()));
            // The statistics count the spares apart and every block in the bytes.
            const Tree::Statistics stats = tree.statistics();
            QCOMPARE(long(stats.spareNodeCount), blocks - long(stats.nodeCount));
            QCOMPARE(stats.spareBytes, stats.spareNodeCount * sizeof(Node));
            QCOMPARE(stats.bytes, sizeof(Tree) + std::uint64_t(blocks) * sizeof(Node));
        }
        QVERIFY(dissolvingNothing > n / 4);
        QVERIFY(keptTheBound);
        QCOMPARE(QString::fromStdString(tree.checkInvariants()), QString());
    }
    QCOMPARE(heap::liveBlocks - before, 0L);
}

QTEST_APPLESS_MAIN(TestTreeStorage)
#include "tst_treestorage.moc"
