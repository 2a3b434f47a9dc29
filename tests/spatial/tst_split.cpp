// The quadratic split: which branches end in which node, in which slot order.
// A root leaf of four items receiving a fifth splits; the new root then holds
// the split node (group 0) in slot 0 and the new sibling (group 1) in slot 1.

#include "TreeFixture.h"

#include <QtTest>

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

class TestSplit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void splitOfRootLeaf_data();
    void splitOfRootLeaf();
    void splitsOfInternalNodes();
    void overflowingAreas();
};

using Items = QList<ZSpatialIndexProObject>;
Q_DECLARE_METATYPE(Items)

namespace {

// What a query over window gives: the count it returns and the distinct ids
// of the records it writes.
struct Found {
    std::uint64_t reported = 0;
    QSet<int> ids;
};

Found intersecting(const Tree& tree, const Box& window) {
    std::vector<ZSpatialIndexProObject> records;
    Found found;
    found.reported = tree.query(spatial::intersects(window), std::back_inserter(records));
    for (const auto& r : records)
        found.ids.insert(r.id);
    return found;
}

} // namespace

void TestSplit::splitOfRootLeaf_data() {
    QTest::addColumn<Items>("items"); // slots 0 to 3, then the incoming one
    QTest::addColumn<QString>("shape");

    Items same;
    for (int i = 0; i < 5; ++i)
        same << item(i, 0, 0, 1, 1);
    // Every waste and growth ties: seeds 0 and 1, then 2 and 3 to group 0.
    QTest::newRow("five identical boxes") << same << "([0 2 3] [1 4])";

    QTest::newRow("four unit squares and a far one")
        << Items{item(0, 0, 0, 1, 1), item(1, 1, 0, 2, 1), item(2, 0, 1, 1, 2), item(3, 1, 1, 2, 2),
                 item(4, 10, 10, 11, 11)}
        << "([0 1 2] [3 4])";

    QTest::newRow("five points on a diagonal")
        << Items{pointItem(0, 0, 0), pointItem(1, 1, 1), pointItem(2, 2, 2), pointItem(3, 3, 3),
                 pointItem(4, 4, 4)}
        << "([0 1 2] [3 4])";

    // Seeds 0 and 4; 1 and 2 are the clearest choices, both for group 0, which
    // then holds three, so 3 is forced into group 1.
    QTest::newRow("near corner fills group 0")
        << Items{item(0, 0, 0, 1, 1), item(1, 1, 0, 2, 1), item(2, 0, 1, 1, 2), item(3, 7, 7, 8, 8),
                 item(4, 9, 9, 10, 10)}
        << "([0 1 2] [3 4])";

    // Seeds 1 and 4. 2 (for group 0) and 3 (for group 1) tie on decisiveness
    // with equal group sizes, so 2, scanned first, wins; group 1 then takes 3 and 0.
    QTest::newRow("group 1 takes three")
        << Items{item(0, 100, 100, 101, 101), item(1, 0, 0, 1, 1), item(2, 1, 1, 2, 2),
                 item(3, 101, 101, 102, 102), item(4, 102, 102, 103, 103)}
        << "([1 2] [0 3 4])";
}

// The tree is built in storage filled with zeros and with 0xFF bytes (NaN
// doubles): the split's scratch is not initialised by the tree's
// construction, so the first split must not read what it did not write.
void TestSplit::splitOfRootLeaf() {
    QFETCH(Items, items);
    QFETCH(QString, shape);

    for (const unsigned char filling : {0x00, 0xFF}) {
        alignas(Tree) unsigned char storage[sizeof(Tree)];
        std::memset(storage, filling, sizeof storage);
        Tree& tree = *new (storage) Tree();
        for (const auto& it : items)
            tree.insert(it);
        QCOMPARE(shapeOf(tree), shape);
        QCOMPARE(tree.rootNode()->level, 1);
        for (std::uint32_t i = 0; i < 2; ++i) {
            const Node& child = *tree.rootNode()->children[i];
            QCOMPARE(child.level, 0);
            QCOMPARE(toString(tree.rootNode()->bboxes[i]), toString(child.cover()));
        }
        QCOMPARE(QString::fromStdString(tree.checkInvariants()), QString());
        tree.~Tree();
    }
}

// Splits higher up move whole subtrees: every node keeps two to four branches,
// every box stays the cover of its child, and every item is still found.
void TestSplit::splitsOfInternalNodes() {
    Tree tree;
    const int n = 400;
    insertScattered(tree, n);
    QVERIFY(tree.rootNode()->level >= 3);
    QCOMPARE(QString::fromStdString(tree.checkInvariants()), QString());

    const Found found = intersecting(tree, box(-1, -1, 1000, 1000));
    QCOMPARE(found.reported, std::uint64_t(n));
    QCOMPARE(found.ids.size(), n);
}

// Boxes beyond 1e154 on a side have areas that overflow to infinity, so
// every waste and growth of their splits is NaN (the index clamps to 1e150;
// the tree takes any numbers). The splits still keep every entry and leave
// two to four branches in each node.
void TestSplit::overflowingAreas() {
    Tree tree;
    const int n = 60;
    for (int i = 0; i < n; ++i) {
        const double x = ((i * 37) % 101) * 1e158, y = ((i * 59) % 103) * 1e158;
        tree.insert(item(i, x, y, x + 1e157 * (1 + i % 5), y + 1e157 * (1 + i % 3)));
    }
    QVERIFY(tree.rootNode()->level >= 2);
    QVERIFY(std::isinf(tree.rootNode()->bboxes[0].volume<0, double>()));
    QCOMPARE(QString::fromStdString(tree.checkInvariants()), QString());
    const Found found = intersecting(tree, box(-1e300, -1e300, 1e300, 1e300));
    QCOMPARE(found.reported, std::uint64_t(n));
    QCOMPARE(found.ids.size(), n);
}

QTEST_APPLESS_MAIN(TestSplit)
#include "tst_split.moc"
