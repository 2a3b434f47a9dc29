// Removal: which record goes, how the path is condensed, what is re-inserted
// where, and when the root shrinks.

#include "TreeFixture.h"

#include <QtTest>

namespace {

ZSpatialIndexProObject unitAt(int id, double x) {
    return item(id, x, 0, x + 1, 1);
}

} // namespace

class TestRemove : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void emptyTree();
    void lastBranchFillsTheHole();
    void duplicatesOneAtATime();
    void searchBoxSteers_data();
    void searchBoxSteers();
    void leafRootIgnoresBoxes();
    void dissolvedLeafAndRootShrink();
    void dissolvedInternalNodeReinsertsSubtrees();
    void lastRecordLeavesEmptyLeafRoot();
    void manyRemovals();
};

void TestRemove::emptyTree() {
    Tree tree;
    QVERIFY(!tree.remove(unitAt(1, 0)));
    QCOMPARE(tree.size(), std::uint64_t(0));
    QCOMPARE(shapeOf(tree), QStringLiteral("[]"));
}

void TestRemove::lastBranchFillsTheHole() {
    Tree tree;
    tree.insert(unitAt(1, 0));
    tree.insert(unitAt(2, 1));
    tree.insert(unitAt(3, 2));
    QVERIFY(tree.remove(unitAt(1, 0)));
    QCOMPARE(shapeOf(tree), QStringLiteral("[3 2]"));
    QCOMPARE(tree.size(), std::uint64_t(2));
}

void TestRemove::duplicatesOneAtATime() {
    Tree tree;
    tree.insert(item(5, 0, 0, 1, 1));
    tree.insert(unitAt(6, 3));
    tree.insert(item(5, 0, 0, 2, 2)); // same id and pos, other box
    QVERIFY(tree.remove(item(5, 0, 0, 1, 1)));
    // The first in slot order went; the last branch took its slot.
    QCOMPARE(shapeOf(tree), QStringLiteral("[5 6]"));
    QCOMPARE(tree.rootNode()->values[0].box.maxX, 2.0);
    QVERIFY(tree.remove(item(5, 0, 0, 1, 1)));
    QVERIFY(!tree.remove(item(5, 0, 0, 1, 1)));
    QCOMPARE(shapeOf(tree), QStringLiteral("[6]"));
    QCOMPARE(tree.size(), std::uint64_t(1));
}

void TestRemove::searchBoxSteers_data() {
    QTest::addColumn<Box>("search");
    QTest::addColumn<bool>("removed");

    QTest::newRow("the record's own box") << box(0, 0, 1, 1) << true;
    QTest::newRow("inside the leaf's box, off the record") << box(2.5, 0.5, 2.6, 0.6) << true;
    QTest::newRow("touching the leaf's box") << box(3, 1, 4, 2) << true;
    QTest::newRow("larger than the record's box and offset") << box(-5, -5, 0.5, 0.5) << true;
    QTest::newRow("misses the leaf's box") << box(5, 5, 6, 6) << false;
    QTest::newRow("under the other leaf only") << box(10, 0, 11, 1) << false;
}

// Root at level 1 over leaf A (1 at [0,1], 2 at [2,3]) and leaf B (3, 4 near x = 10).
void TestRemove::searchBoxSteers() {
    QFETCH(Box, search);
    QFETCH(bool, removed);

    Tree tree;
    plant(tree, internalOf({leafOf({unitAt(1, 0), unitAt(2, 2)}), leafOf({unitAt(3, 10), unitAt(4, 12)})}), 4);
    const ZSpatialIndexProObject probe(search.min[0], search.min[1], search.max[0], search.max[1], 1, 0);
    QCOMPARE(tree.remove(probe), removed);
    QCOMPARE(tree.size(), std::uint64_t(removed ? 3 : 4));
    QCOMPARE(QString::fromStdString(tree.checkInvariants()), QString());
}

void TestRemove::leafRootIgnoresBoxes() {
    Tree tree;
    tree.insert(unitAt(1, 0));
    tree.insert(unitAt(2, 5));
    QVERIFY(tree.remove(item(2, 1000, 1000, 1001, 1001)));
    QCOMPARE(shapeOf(tree), QStringLiteral("[1]"));
}

// Removing a1 leaves its leaf with a2 alone: the leaf is detached, a2 goes
// back into the other leaf, and the root, left with one child, gives way to it.
void TestRemove::dissolvedLeafAndRootShrink() {
    Tree tree;
    Node* b = leafOf({unitAt(20, 10), unitAt(21, 11)});
    plant(tree, internalOf({leafOf({unitAt(10, 0), unitAt(11, 1)}), b}), 4);

    QVERIFY(tree.remove(unitAt(10, 0)));
    QCOMPARE(tree.rootNode(), b);
    QCOMPARE(shapeOf(tree), QStringLiteral("[20 21 11]"));
    QCOMPARE(tree.size(), std::uint64_t(3));
    QCOMPARE(QString::fromStdString(tree.checkInvariants()), QString());
}

// Two levels condense: leaf A dissolves, then its parent P, left with leaf B.
// a2 is re-inserted as an item, leaf B whole at level 1, and Q becomes the root.
void TestRemove::dissolvedInternalNodeReinsertsSubtrees() {
    Tree tree;
    Node* leafB = leafOf({unitAt(10, 10), unitAt(11, 11)});
    Node* p = internalOf({leafOf({unitAt(0, 0), unitAt(1, 1)}), leafB});
    Node* q = internalOf({leafOf({unitAt(100, 100), unitAt(101, 101)}),
                          leafOf({unitAt(110, 110), unitAt(111, 111)})});
    plant(tree, internalOf({p, q}), 8);

    QVERIFY(tree.remove(unitAt(0, 0)));
    QCOMPARE(tree.rootNode(), q);
    QCOMPARE(shapeOf(tree), QStringLiteral("([100 101 1] [110 111] [10 11])"));
    QCOMPARE(q->children[2], leafB); // moved whole, not rebuilt
    QCOMPARE(tree.size(), std::uint64_t(7));
    QCOMPARE(QString::fromStdString(tree.checkInvariants()), QString());
}

void TestRemove::lastRecordLeavesEmptyLeafRoot() {
    Tree tree;
    tree.insert(unitAt(1, 0));
    QVERIFY(tree.remove(unitAt(1, 0)));
    QVERIFY(tree.rootNode());
    QCOMPARE(tree.rootNode()->level, 0);
    QCOMPARE(tree.rootNode()->count, 0u);
    QCOMPARE(tree.size(), std::uint64_t(0));
}

// Insert a grid, remove it in an interleaved order: the count follows every
// successful removal only, and the tree stays sound down to an empty leaf root.
void TestRemove::manyRemovals() {
    Tree tree;
    const int n = 500;
    for (int i = 0; i < n; ++i)
        tree.insert(item(i, i % 23, i / 23, i % 23 + 0.5, i / 23 + 0.5));
    QVERIFY(tree.rootNode()->level >= 3);
    for (int step = 0; step < n; ++step) {
        const int i = (step * 263) % n;
        const ZSpatialIndexProObject it = item(i, i % 23, i / 23, i % 23 + 0.5, i / 23 + 0.5);
        QVERIFY(tree.remove(it));
        QVERIFY(!tree.remove(it));
        QCOMPARE(tree.size(), std::uint64_t(n - step - 1));
        QCOMPARE(QString::fromStdString(tree.checkInvariants()), QString());
    }
    QCOMPARE(tree.rootNode()->level, 0);
    QCOMPARE(tree.rootNode()->count, 0u);
}

QTEST_APPLESS_MAIN(TestRemove)
#include "tst_remove.moc"
