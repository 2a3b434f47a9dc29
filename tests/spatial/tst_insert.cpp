// Insertion: the choice of subtree, the growth of the root, the widening of
// boxes along the path, and re-insertion of a subtree at its level.

#include "TreeFixture.h"

#include <QtTest>

#include <functional>

using Boxes = QList<Box>;
Q_DECLARE_METATYPE(Boxes)

namespace {

// A new leaf of items inserted at level as a subtree, as a removal re-inserts
// what it detached: the leaf.
Node* insertLeafAt(Tree& tree, const QList<ZSpatialIndexProObject>& items, int level) {
    Node* leaf = leafOf(items);
    // The cover from the records, not from the new node: GCC 14 cannot see
    // that leafOf filled the node's first slot.
    Box cover = itemBranch(items.front()).bbox;
    for (const auto& it : items)
        cover.extend(itemBranch(it).bbox);
    const Branch branch{ZSpatialIndexProObject{}, cover, leaf};
    Access::insertImpl(tree, branch, level);
    return leaf;
}

} // namespace

class TestInsert : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pickBranch_data();
    void pickBranch();
    void firstFourFillTheRootLeaf();
    void rootGrowth();
    void boxesWidenAlongThePathOnly();
    void subtreeAtItsLevel();
    void subtreeAtTheRootsLevel();
};

void TestInsert::pickBranch_data() {
    QTest::addColumn<Boxes>("slots");
    QTest::addColumn<Box>("incoming");
    QTest::addColumn<uint>("expected");

    const Box origin = box(0, 0, 0, 0);
    QTest::newRow("least growth") << Boxes{box(0, 0, 1, 1), box(5, 0, 6, 1)} << box(2, 0, 2, 0)
                                  << 0u;
    QTest::newRow("later slot with less growth")
        << Boxes{box(5, 0, 6, 1), box(0, 0, 1, 1)} << box(2, 0, 2, 0) << 1u;
    QTest::newRow("equal growth: smaller area")
        << Boxes{box(0, 0, 10, 10), box(0, 0, 2, 2)} << box(1, 1, 1, 1) << 1u;
    QTest::newRow("equal growth and area: lowest slot")
        << Boxes{box(0, 0, 10, 10), box(0, 0, 2, 2), box(0, 0, 2, 2)} << box(1, 1, 1, 1) << 1u;
    QTest::newRow("full tie: slot 0")
        << Boxes{box(0, 0, 1, 1), box(0, 0, 1, 1)} << box(3, 3, 3, 3) << 0u;
    // Growths 5, 3, 3 with areas 1, 100, 50: the area compared is the current
    // choice's (100), not the smallest seen (1).
    QTest::newRow("area travels with the choice")
        << Boxes{box(5, 0, 6, 1), box(3, 0, 103, 1), box(3, 0, 53, 1)} << origin << 2u;
    QTest::newRow("no branches") << Boxes{} << origin << 0u;
}

void TestInsert::pickBranch() {
    QFETCH(Boxes, slots);
    QFETCH(Box, incoming);
    QFETCH(uint, expected);

    Tree tree;
    Node node(1);
    for (const Box& b : slots)
        node.addBranch(Branch{ZSpatialIndexProObject{}, b, nullptr});
    QCOMPARE(Access::pickBranch(tree, incoming, node), expected);
}

void TestInsert::firstFourFillTheRootLeaf() {
    Tree tree;
    for (int i = 0; i < 4; ++i) {
        tree.insert(item(10 + i, i, i, i + 1, i + 1));
        QCOMPARE(tree.size(), std::uint64_t(i + 1));
    }
    QCOMPARE(tree.rootNode()->level, 0);
    QCOMPARE(shapeOf(tree), QStringLiteral("[10 11 12 13]"));
    QCOMPARE(toString(tree.rootNode()->bboxes[2]), QStringLiteral("[2,3]x[2,3]"));
}

// The height grows exactly when the root splits, and the old root then sits
// in slot 0 of the new root, its new sibling in slot 1.
void TestInsert::rootGrowth() {
    Tree tree;
    for (int i = 0; i < 300; ++i) {
        const Node* oldRoot = tree.rootNode();
        const int oldLevel = oldRoot->level;
        tree.insert(scatteredItem(i));
        const Node* root = tree.rootNode();
        if (root == oldRoot) {
            QCOMPARE(root->level, oldLevel);
            continue;
        }
        QCOMPARE(root->level, oldLevel + 1);
        QCOMPARE(root->count, 2u);
        QCOMPARE(root->children[0], oldRoot);
        QCOMPARE(root->children[1]->level, oldLevel);
        QCOMPARE(toString(root->bboxes[0]), toString(root->children[0]->cover()));
        QCOMPARE(toString(root->bboxes[1]), toString(root->children[1]->cover()));
    }
    QVERIFY(tree.rootNode()->level >= 3);
    QCOMPARE(tree.size(), std::uint64_t(300));
    QCOMPARE(QString::fromStdString(tree.checkInvariants()), QString());
}

void TestInsert::boxesWidenAlongThePathOnly() {
    Tree tree;
    for (const auto& it : {item(0, 0, 0, 1, 1), item(1, 1, 0, 2, 1), item(2, 0, 1, 1, 2),
                           item(3, 1, 1, 2, 2), item(4, 10, 10, 11, 11)})
        tree.insert(it);
    QCOMPARE(shapeOf(tree), QStringLiteral("([0 1 2] [3 4])"));
    const Box before0 = tree.rootNode()->bboxes[0];
    const Box before1 = tree.rootNode()->bboxes[1];

    tree.insert(item(5, -3, 0, -2, 0.5)); // grows slot 0 least
    QCOMPARE(shapeOf(tree), QStringLiteral("([0 1 2 5] [3 4])"));
    QCOMPARE(toString(tree.rootNode()->bboxes[0]), toString(before0.extended(box(-3, 0, -2, 0.5))));
    QCOMPARE(toString(tree.rootNode()->bboxes[1]), toString(before1));

    tree.insert(pointItem(6, 0.5, 0.5)); // no growth in slot 0, whose full leaf splits
    QCOMPARE(tree.rootNode()->count, 3u);
    QCOMPARE(QString::fromStdString(tree.checkInvariants()), QString());
}

// A subtree inserted at level 1 lands, unchanged, as a child of a level-1 node.
// The tree's item count does not count what the subtree holds: the caller
// (a removal re-inserting what it detached) accounts for it.
void TestInsert::subtreeAtItsLevel() {
    Tree tree;
    for (int i = 0; i < 40; ++i)
        tree.insert(pointItem(i, i % 7, i / 7));
    QVERIFY(tree.rootNode()->level >= 2);

    const Node* leaf = insertLeafAt(tree, {pointItem(100, 3, 3), pointItem(101, 3.5, 3)}, 1);
    QVERIFY(leaf);

    const Node* parent = nullptr;
    std::function<void(const Node*)> find = [&](const Node* node) {
        for (std::uint32_t i = 0; node->isBranch() && i < node->count; ++i) {
            if (node->children[i] == leaf)
                parent = node;
            else
                find(node->children[i]);
        }
    };
    find(tree.rootNode());
    QVERIFY(parent);
    QCOMPARE(parent->level, 1);
    QCOMPARE(shapeOf(*leaf), QStringLiteral("[100 101]"));
    QCOMPARE(tree.size(), std::uint64_t(40));
    Access::entryCount(tree) += 2;
    QCOMPARE(QString::fromStdString(tree.checkInvariants()), QString());
}

// The highest level a subtree may go to is the root's own: a leaf inserted
// at level 1 under a level-1 root becomes the root's next child.
void TestInsert::subtreeAtTheRootsLevel() {
    Tree tree;
    for (int i = 0; i < 5; ++i)
        tree.insert(pointItem(i, i, i));
    QCOMPARE(shapeOf(tree), QStringLiteral("([0 1 2] [3 4])"));
    const Node* leaf = insertLeafAt(tree, {pointItem(10, 20, 20), pointItem(11, 21, 20)}, 1);
    QVERIFY(leaf);
    QCOMPARE(shapeOf(tree), QStringLiteral("([0 1 2] [3 4] [10 11])"));
    QCOMPARE(tree.rootNode()->children[2], leaf);
    Access::entryCount(tree) += 2;
    QCOMPARE(QString::fromStdString(tree.checkInvariants()), QString());
}

QTEST_APPLESS_MAIN(TestInsert)
#include "tst_insert.moc"
