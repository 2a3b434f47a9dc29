// Intersecting pairs on hand-built trees: the pairs that meet inside one
// leaf, across leaves and across subtrees are found (boxes touching at a
// border meet), a pair of nodes whose boxes do not meet is never entered,
// trees of different heights are joined, and a visit can stop the walk.

#include "TreeFixture.h"

#include <QtTest>

#include <algorithm>

namespace {

using IdPair = std::pair<int, int>;

// Root at level 2 over P = (L1 L2) and Q = (L3 L4):
//   L1: 1 (0,0)-(1,1), 2 (0.5,0.5)-(2,2)     1 and 2 overlap inside one leaf
//   L2: 3 (2,0)-(3,1), 4 (2,-11)-(2.5,-10)   3 shares the edge x = 2 with 2
//   L3: 5 (3,1)-(4,2), 6 (20,20)-(21,21)     5 shares the corner (3,1) with 3
//   L4: 7 (30,30)-(31,31), 8 (31,31)-(32,32) 7 and 8 share a corner
// L1 and L2, L2 and L3, P and Q only touch at a border. With hidden set, L4
// also holds 9 (0,0)-(1,1), which overlaps 1 and 2, but the boxes of L4 and
// Q above it are left as they were without 9: a walk that compared the
// records under two nodes whose boxes do not meet would report 9.
Node* plantedRoot(bool hidden) {
    Node* l1 = leafOf({item(1, 0, 0, 1, 1), item(2, 0.5, 0.5, 2, 2)});
    Node* l2 = leafOf({item(3, 2, 0, 3, 1), item(4, 2, -11, 2.5, -10)});
    Node* l3 = leafOf({item(5, 3, 1, 4, 2), item(6, 20, 20, 21, 21)});
    Node* l4 = leafOf({item(7, 30, 30, 31, 31), item(8, 31, 31, 32, 32)});
    Node* q = internalOf({l3, l4});
    Node* root = internalOf({internalOf({l1, l2}), q});
    if (hidden)
        l4->addBranch(itemBranch(item(9, 0, 0, 1, 1)));
    return root;
}

QList<IdPair> selfPairs(const Tree& tree) {
    QList<IdPair> pairs;
    tree.intersectingPairs([&](const ZSpatialIndexProObject& a, const ZSpatialIndexProObject& b) {
        pairs << IdPair(std::min(a.id, b.id), std::max(a.id, b.id));
        return true;
    });
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

QList<IdPair> joinPairs(const Tree& a, const Tree& b) {
    QList<IdPair> pairs;
    a.intersectingPairs(b, [&](const ZSpatialIndexProObject& x, const ZSpatialIndexProObject& y) {
        pairs << IdPair(x.id, y.id);
        return true;
    });
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

} // namespace

class TestJoin : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void selfJoinOfPlantedTree_data();
    void selfJoinOfPlantedTree();
    void joinOfPlantedTrees_data();
    void joinOfPlantedTrees();
    void visitStopsTheWalk();
    void emptyTreesGiveNoPairAndNoPart();
};

void TestJoin::selfJoinOfPlantedTree_data() {
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<QList<IdPair>>("expected");
    const QList<IdPair> found{{1, 2}, {2, 3}, {3, 5}, {7, 8}};
    QTest::newRow("nodes touching at borders") << false << found;
    QTest::newRow("apart node boxes not entered") << true << found;
}

void TestJoin::selfJoinOfPlantedTree() {
    QFETCH(bool, hidden);
    QFETCH(QList<IdPair>, expected);
    Tree tree;
    plant(tree, plantedRoot(hidden), hidden ? 9 : 8);
    QCOMPARE(selfPairs(tree), expected);
}

// The planted tree (height 2) against a single leaf (height 0) or a tree of
// height 1, each way round, and against itself.
void TestJoin::joinOfPlantedTrees_data() {
    QTest::addColumn<int>("other"); // 0 leaf, 1 two leaves, 2 the planted tree itself
    QTest::addColumn<bool>("otherFirst");
    QTest::addColumn<QList<IdPair>>("expected");
    // 100 meets 3 and 5; 101 touches 1 at (0,0), 102 touches 6 at (21,21), 103 meets nothing.
    const QList<IdPair> leaf{{3, 100}, {5, 100}};
    const QList<IdPair> twoLeaves{{1, 101}, {3, 100}, {5, 100}, {6, 102}};
    QTest::newRow("higher first") << 0 << false << leaf;
    QTest::newRow("lower first") << 0 << true << leaf;
    QTest::newRow("two levels apart") << 1 << false << twoLeaves;
    QTest::newRow("two levels apart, lower first") << 1 << true << twoLeaves;
    QList<IdPair> itself;
    for (int i = 1; i <= 8; ++i)
        itself << IdPair(i, i);
    for (const IdPair& p : QList<IdPair>{{1, 2}, {2, 3}, {3, 5}, {7, 8}})
        itself << p << IdPair(p.second, p.first);
    std::sort(itself.begin(), itself.end());
    QTest::newRow("itself") << 2 << false << itself;
}

void TestJoin::joinOfPlantedTrees() {
    QFETCH(int, other);
    QFETCH(bool, otherFirst);
    QFETCH(QList<IdPair>, expected);
    Tree planted;
    plant(planted, plantedRoot(false), 8);
    Tree small;
    if (other == 0) {
        plant(small, leafOf({item(100, 2.5, 0.5, 3.5, 1.5)}), 1);
    } else {
        Node* a = leafOf({item(100, 2.5, 0.5, 3.5, 1.5), item(101, -1, -1, 0, 0)});
        Node* b = leafOf({item(102, 21, 21, 25, 25), item(103, 12, 12, 13, 13)});
        plant(small, internalOf({a, b}), 4);
    }
    const Tree& second = other == 2 ? planted : small;
    if (!otherFirst) {
        QCOMPARE(joinPairs(planted, second), expected);
        return;
    }
    QList<IdPair> swapped;
    for (const IdPair& p : expected)
        swapped << IdPair(p.second, p.first);
    std::sort(swapped.begin(), swapped.end());
    QCOMPARE(joinPairs(second, planted), swapped);
}

// A visit that returns false is called no more, and the walk reports it.
void TestJoin::visitStopsTheWalk() {
    Tree tree;
    plant(tree, plantedRoot(false), 8);
    for (int stopAt = 1; stopAt <= 4; ++stopAt) {
        int selfCalls = 0, joinCalls = 0;
        const bool selfDone = tree.intersectingPairs(
            [&](const ZSpatialIndexProObject&, const ZSpatialIndexProObject&) {
                return ++selfCalls < stopAt;
            });
        const bool joinDone = tree.intersectingPairs(
            tree, [&](const ZSpatialIndexProObject&, const ZSpatialIndexProObject&) {
                return ++joinCalls < stopAt;
            });
        QCOMPARE(selfCalls, stopAt);
        QCOMPARE(joinCalls, stopAt);
        QCOMPARE(selfDone, false);
        QCOMPARE(joinDone, false);
    }
    int calls = 0;
    QVERIFY(tree.intersectingPairs(
        [&](const ZSpatialIndexProObject&, const ZSpatialIndexProObject&) { return ++calls > 0; }));
    QCOMPARE(calls, 4);
    Tree empty;
    QVERIFY(empty.intersectingPairs(
        tree, [](const ZSpatialIndexProObject&, const ZSpatialIndexProObject&) { return false; }));
}

// Trees without entries: one emptied by removal, whose root leaf keeps the
// removed entry's box in its first slot, and one never filled. With
// themselves, with each other and with a full tree, either way round, they
// give no pair and no part to walk: an empty root has no cover to compare.
void TestJoin::emptyTreesGiveNoPairAndNoPart() {
    Tree emptied;
    emptied.insert(item(1, 0, 0, 1, 1));
    QVERIFY(emptied.remove(item(1, 0, 0, 1, 1)));
    const Tree fresh;
    Tree full;
    plant(full, plantedRoot(false), 8);
    for (const Tree* empty : {static_cast<const Tree*>(&emptied), &fresh}) {
        QCOMPARE(empty->size(), std::uint64_t(0));
        QVERIFY(selfPairs(*empty).isEmpty());
        QVERIFY(empty->joinParts(nullptr, spatial::BoxesMeet{}, 16).empty());
        for (const Tree* with :
             {static_cast<const Tree*>(&emptied), &fresh, static_cast<const Tree*>(&full)}) {
            QVERIFY(joinPairs(*empty, *with).isEmpty());
            QVERIFY(joinPairs(*with, *empty).isEmpty());
            QVERIFY(empty->joinParts(with, spatial::BoxesMeet{}, 16).empty());
            QVERIFY(with->joinParts(empty, spatial::BoxesMeet{}, 16).empty());
        }
    }
}

QTEST_APPLESS_MAIN(TestJoin)
#include "tst_join.moc"
