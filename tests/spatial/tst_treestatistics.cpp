// Tree statistics: exact figures for small known shapes, agreement with an
// independent recursive count on larger trees, and a tree left as it was.

#include "TreeFixture.h"

#include <QtTest>

#include <vector>

namespace {

// Nodes and used slots per level, counted by recursion from the root.
void countRec(const Node& node, std::vector<std::uint64_t>& nodes,
              std::vector<std::uint64_t>& slots) {
    // The level is used directly as an index, so the caller must pass both vectors zeroed and with
    // root level + 1 elements. Leaves count at index 0.
    ++nodes[std::size_t(node.level)];
    slots[std::size_t(node.level)] += node.count;
    // Testing isBranch() in the loop condition stops a leaf before its children are read: its
    // slots hold records, which are already counted through count.
    for (std::uint32_t i = 0; node.isBranch() && i < node.count; ++i)
        countRec(*node.children[i], nodes, slots);
}

} // namespace

class TestTreeStatistics : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void smallShapes_data();
    void smallShapes();
    void agreesWithRecursiveCount_data();
    void agreesWithRecursiveCount();
    void withoutRoot();
};

void TestTreeStatistics::smallShapes_data() {
    QTest::addColumn<int>("items");
    QTest::addColumn<int>("height");
    QTest::addColumn<QList<int>>("nodesPerLevel");
    QTest::addColumn<int>("branches");

    // An empty tree still owns its root leaf, so one node is expected although no slot is used.
    QTest::newRow("empty leaf root") << 0 << 0 << QList<int>{1} << 0;
    QTest::newRow("full leaf root") << 4 << 0 << QList<int>{1} << 4;
    // The fifth item splits the root: two leaves (3 + 2) under a new root of 2.
    QTest::newRow("first split") << 5 << 1 << QList<int>{2, 1} << 7;
}

void TestTreeStatistics::smallShapes() {
    QFETCH(int, items);
    QFETCH(int, height);
    QFETCH(QList<int>, nodesPerLevel);
    QFETCH(int, branches);

    Tree tree;
    insertScattered(tree, items);
    const Tree::Statistics stats = tree.statistics();

    QCOMPARE(stats.height, height);
    // QCOMPARE leaves the test function on a mismatch, so the loop below cannot index past the end
    // of stats.nodesPerLevel.
    QCOMPARE(stats.nodesPerLevel.size(), std::size_t(nodesPerLevel.size()));
    std::uint64_t nodes = 0;
    for (int level = 0; level < nodesPerLevel.size(); ++level) {
        QCOMPARE(stats.nodesPerLevel[std::size_t(level)], std::uint64_t(nodesPerLevel[level]));
        nodes += std::uint64_t(nodesPerLevel[level]);
    }
    QCOMPARE(stats.nodeCount, nodes);
    QCOMPARE(stats.entryCount, std::uint64_t(items));
    QCOMPARE(stats.branchCount, std::uint64_t(branches));
    // Branches are the used slots of all levels, records and child links alike. After the first
    // split that is 3 + 2 records plus 2 links, 7 of the 3 * 4 slots, a fill of about 0.58.
    QCOMPARE(stats.averageFill, double(branches) / double(nodes * Node::capacity));
    // This sum has no term for spare nodes, which bytes would include; it fits here because the
    // tree has seen insertions only.
    QCOMPARE(stats.bytes, sizeof(Tree) + nodes * sizeof(Node));
}

void TestTreeStatistics::agreesWithRecursiveCount_data() {
    QTest::addColumn<int>("items");
    QTest::newRow("17") << 17;
    QTest::newRow("1000") << 1000;
    QTest::newRow("20000") << 20000;
}

void TestTreeStatistics::agreesWithRecursiveCount() {
    QFETCH(int, items);
    Tree tree;
    insertScattered(tree, items);
    // Removals leave nodes of every fill behind; the statistics must follow.
    for (int i = 0; i < items; i += 3)
        QVERIFY(tree.remove(scatteredItem(i)));
    // Taken after the removals and before statistics(), so that a difference at the end can only
    // come from gathering the figures.
    const QString shapeBefore = shapeOf(tree);
    const std::uint64_t sizeBefore = tree.size();

    const Tree::Statistics stats = tree.statistics();

    const std::size_t levels = std::size_t(tree.rootNode()->level) + 1;
    std::vector<std::uint64_t> nodes(levels, 0), slots(levels, 0);
    countRec(*tree.rootNode(), nodes, slots);
    QCOMPARE(stats.height, tree.rootNode()->level);
    QVERIFY(stats.nodesPerLevel == nodes);
    // Levels are listed from the leaves upwards, so the last element is the root's level and holds
    // one node.
    QCOMPARE(stats.nodesPerLevel.back(), std::uint64_t(1));
    std::uint64_t nodeTotal = 0, slotTotal = 0;
    for (std::size_t level = 0; level < levels; ++level) {
        nodeTotal += nodes[level];
        slotTotal += slots[level];
        // Every node below the root fills exactly one slot of the level above.
        if (level + 1 < levels)
            QCOMPARE(nodes[level], slots[level + 1]);
    }
    QCOMPARE(stats.nodeCount, nodeTotal);
    QCOMPARE(stats.branchCount, slotTotal);
    QCOMPARE(stats.entryCount, slots[0]);
    QCOMPARE(stats.entryCount, tree.size());
    // With 17 items, 6 are removed and 11 stay, too many for one leaf. The root is therefore a
    // branch node, and with at least two of four slots used in each node the average cannot drop
    // below one half.
    QVERIFY(stats.averageFill >= 0.5 && stats.averageFill <= 1.0);

    QCOMPARE(shapeOf(tree), shapeBefore);
    QCOMPARE(tree.size(), sizeBefore);
    QCOMPARE(QString::fromStdString(tree.checkInvariants()), QString());
}

void TestTreeStatistics::withoutRoot() {
    // The last argument, false, builds the tree without a root node, so statistics() has no node
    // to start from.
    const Tree tree(ZSpatialIndexProIndexable(), Tree::allocator_type(), false);
    const Tree::Statistics stats = tree.statistics();
    QCOMPARE(stats.height, 0);
    // Height is 0 for a lone root leaf too; the empty list is what tells a tree without a root
    // from an empty one, which lists one node.
    QVERIFY(stats.nodesPerLevel.empty());
    QCOMPARE(stats.nodeCount, std::uint64_t(0));
    QCOMPARE(stats.entryCount, std::uint64_t(0));
    // With no nodes the quotient would be 0 / 0, so this case needs a defined result instead of
    // NaN.
    QCOMPARE(stats.averageFill, 0.0);
    QCOMPARE(stats.bytes, std::uint64_t(sizeof(Tree)));
    QCOMPARE(stats.spareNodeCount, std::uint64_t(0));
    QCOMPARE(stats.spareBytes, std::uint64_t(0));

    // Statistics made by hand, to add up those of several trees, start at zero.
    const Tree::Statistics zero;
    QCOMPARE(zero.height, 0);
    QVERIFY(zero.nodesPerLevel.empty());
    // The counts are unsigned and cannot cancel out as negative and positive values would, so one
    // sum checks all three.
    QCOMPARE(zero.nodeCount + zero.entryCount + zero.branchCount, std::uint64_t(0));
    QCOMPARE(zero.averageFill, 0.0);
    QCOMPARE(zero.spareNodeCount + zero.spareBytes + zero.bytes, std::uint64_t(0));
}

QTEST_APPLESS_MAIN(TestTreeStatistics)
#include "tst_treestatistics.moc"
