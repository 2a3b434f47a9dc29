// Allocation failure: the 1st, 2nd, ... allocation of an operation is made
// to fail (and every one after it, as when memory has run out) until the
// operation gets through. After each failure std::bad_alloc must have come
// out, and the index must hold exactly what it held before: the same
// records in the same order, the same shape, a sound tree, the same count,
// and not one heap block more or less.

#include "ReplacedGlobalNew.h"
#include "TreeFixture.h"

#include <QtTest>

#include <functional>
#include <random>

namespace {

long faultsInjected = 0;

// Everything observable about an index, taken outside any failure window.
struct State {
    QString shape;
    std::vector<ZSpatialIndexProObject> records; // depth first, slot order
    std::uint64_t size = 0;
    QString invariants;
    QMap<int, QSet<int>> nearest;
};

State stateOf(ZSpatialIndexPro& index) {
    const Tree& tree = index.spatialTree();
    State s;
    s.shape = shapeOf(tree);
    s.records = queryTree<spatial::detail::intersects_tag>(tree, box(-1e300, -1e300, 1e300, 1e300));
    s.size = tree.size();
    s.invariants = QString::fromStdString(tree.checkInvariants());
    s.nearest = index.queryNearestNeighbor(1, 0, 0, 0);
    return s;
}

bool sameRecords(const std::vector<ZSpatialIndexProObject>& a,
                 const std::vector<ZSpatialIndexProObject>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const ZSpatialIndexProBBox& x = a[i].box;
        const ZSpatialIndexProBBox& y = b[i].box;
        if (a[i].id != b[i].id || a[i].pos != b[i].pos || x.minX != y.minX || x.minY != y.minY ||
            x.maxX != y.maxX || x.maxY != y.maxY)
            return false;
    }
    return true;
}

// Runs op with the n-th allocation failing, for n = 1, 2, ... until op
// succeeds. After each failure check() compares the state with the one
// before; returns the number of failures, or -1 when a check failed.
int failEachAllocation(const std::function<void()>& op, const std::function<void()>& check) {
    for (int n = 1;; ++n) {
        bool threw = false;
        const long blocksBefore = heap::liveBlocks;
        heap::failAllocations(n);
        try {
            op();
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        heap::failNone();
        if (!threw)
            return n - 1;
        ++faultsInjected;
        if (heap::liveBlocks != blocksBefore) {
            qWarning("allocation %d failed: %ld blocks leaked", n, heap::liveBlocks - blocksBefore);
            return -1;
        }
        check();
        if (QTest::currentTestFailed())
            return -1;
    }
}

// Checks that index shows state expected: after a failure the state before
// the operation, once through the state of an index that saw no failure.
void expectState(ZSpatialIndexPro& index, const State& expected) {
    const State now = stateOf(index);
    QCOMPARE(now.invariants, QString());
    QCOMPARE(now.shape, expected.shape);
    QVERIFY(sameRecords(now.records, expected.records));
    QCOMPARE(now.size, expected.size);
    QCOMPARE(index.itemCount(), expected.size);
    QCOMPARE(now.nearest, expected.nearest);
}

void addBox(ZSpatialIndexPro& index, int id, double x, double y, double w, double h) {
    index.addToIndex(id, id % 3, x, y, 0, x + w, y + h, 0);
}

void addNumbered(ZSpatialIndexPro& index, int id) {
    addItem(index, scatteredItem(id));
}

// Removes the entry that addNumbered(index, id) added.
bool removeNumbered(ZSpatialIndexPro& index, int id) {
    return removeItem(index, scatteredItem(id));
}

// The ids of the entries whose removal leaves their leaf and its parent
// with one branch each: leaves of two entries under a non-root node of two.
void collectTwoLevelDissolves(const Node& node, bool isRoot, QList<int>& ids) {
    if (node.level == 1 && !isRoot && node.count == 2) {
        for (std::uint32_t i = 0; i < node.count; ++i) {
            if (node.children[i]->count == 2)
                ids << idsOf(*node.children[i]);
        }
    }
    for (std::uint32_t i = 0; node.level > 1 && i < node.count; ++i)
        collectTwoLevelDissolves(*node.children[i], false, ids);
}

// The ids of the entries in the leaves of count entries below node, leaf
// after leaf.
void collectLeavesOf(std::uint32_t count, const Node& node, QList<int>& ids) {
    for (std::uint32_t i = 0; node.level > 0 && i < node.count; ++i) {
        const Node& child = *node.children[i];
        if (child.level == 0 && child.count == count)
            ids << idsOf(child);
        collectLeavesOf(count, child, ids);
    }
}

// The allocations op makes when nothing fails.
long allocationsOf(const std::function<void()>& op) {
    const long before = heap::allocations;
    op();
    return heap::allocations - before;
}

} // namespace

class TestAllocFailure : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void insertSplittingEveryLevel();
    void removalReinsertingAtSeveralLevels();
    void clearKeepsTheIndex();
    void treeCopy();
    void indexCopyAndAssignment();
    void createIndex();
    void mixedWorkload();
    void removalSearchedLevelByLevel();
    void bulkLoadKeepsWhatCameBefore();
    void loadAndPack_data();
    void loadAndPack();
    void intersectingPairs_data();
    void intersectingPairs();
    void cleanupTestCase();
};

// Grows an index until the next addition splits a node on every level and
// the root, at least three levels high, grows: it takes root level + 2 nodes.
void TestAllocFailure::insertSplittingEveryLevel() {
    ZSpatialIndexPro index;
    int id = 0;
    for (;; ++id) {
        QVERIFY(id < 5000);
        const int level = index.spatialTree().rootNode()->level;
        ZSpatialIndexPro trial(index);
        const long taken = allocationsOf([&] { addNumbered(trial, id); });
        if (level >= 3 && taken == level + 2 && trial.spatialTree().rootNode()->level == level + 1)
            break;
        addNumbered(index, id);
    }
    const int level = index.spatialTree().rootNode()->level;
    ZSpatialIndexPro reference(index);
    addNumbered(reference, id);

    const State before = stateOf(index);
    const int faults =
        failEachAllocation([&] { addNumbered(index, id); }, [&] { expectState(index, before); });
    QCOMPARE(faults, level + 2);
    // Once through, the addition did exactly what it does without failures.
    QCOMPARE(index.spatialTree().rootNode()->level, level + 1);
    expectState(index, stateOf(reference));
    QCOMPARE(index.itemCount(), before.size + 1);
}

// Finds the entry whose removal detaches a leaf and its parent (so an item
// and a whole subtree are re-inserted) and needs the most new nodes.
void TestAllocFailure::removalReinsertingAtSeveralLevels() {
    ZSpatialIndexPro built;
    for (int id = 0; id < 600; ++id)
        addNumbered(built, id);
    for (int id = 0; id < 600; id += 3)
        QVERIFY(removeNumbered(built, id));
    const int level = built.spatialTree().rootNode()->level;
    QVERIFY(level >= 3);

    // Of the entries whose removal detaches their leaf and its parent, the
    // one whose removal allocates most.
    QList<int> candidates;
    collectTwoLevelDissolves(*built.spatialTree().rootNode(), true, candidates);
    QVERIFY(!candidates.isEmpty());
    int chosen = -1;
    long most = 0;
    for (int id : candidates) {
        ZSpatialIndexPro trial(built);
        const long taken = allocationsOf([&] { QVERIFY(removeNumbered(trial, id)); });
        if (taken > most) {
            most = taken;
            chosen = id;
        }
    }
    QVERIFY(most >= 2);

    ZSpatialIndexPro index(built);
    ZSpatialIndexPro reference(built);
    QVERIFY(removeNumbered(reference, chosen));

    const State before = stateOf(index);
    bool removed = false;
    const int faults = failEachAllocation([&] { removed = removeNumbered(index, chosen); },
                                          [&] { expectState(index, before); });
    QCOMPARE(long(faults), most);
    QVERIFY(removed);
    expectState(index, stateOf(reference));
    QCOMPARE(index.itemCount(), before.size - 1);
}

void TestAllocFailure::clearKeepsTheIndex() {
    ZSpatialIndexPro index;
    for (int id = 0; id < 200; ++id)
        addNumbered(index, id);
    const State before = stateOf(index);
    const long blocks = heap::liveBlocks;
    const int faults =
        failEachAllocation([&] { index.clear(); }, [&] { expectState(index, before); });
    QCOMPARE(faults, 1);
    QCOMPARE(index.itemCount(), quint64(0));
    QCOMPARE(shapeOf(index.spatialTree()), QStringLiteral("[]"));
    QVERIFY(heap::liveBlocks < blocks);
}

// A failed copy frees every node it had built; the original is untouched.
void TestAllocFailure::treeCopy() {
    ZSpatialIndexPro index;
    for (int id = 0; id < 120; ++id)
        addNumbered(index, id);
    const Tree& original = index.spatialTree();
    const State before = stateOf(index);
    QString copiedShape;
    const int faults = failEachAllocation(
        [&] {
            Tree copy(original);
            copiedShape = shapeOf(copy);
        },
        [&] { expectState(index, before); });
    QCOMPARE(copiedShape, before.shape);
    QCOMPARE(long(faults), nodeCount(*original.rootNode())); // one allocation per node
}

void TestAllocFailure::indexCopyAndAssignment() {
    ZSpatialIndexPro source;
    for (int id = 0; id < 80; ++id)
        addNumbered(source, id);
    ZSpatialIndexPro target;
    for (int id = 500; id < 530; ++id)
        addNumbered(target, id);
    const State sourceBefore = stateOf(source);
    const State targetBefore = stateOf(target);
    const int indexes = liveIndexes();

    const int copyFaults = failEachAllocation([&] { ZSpatialIndexPro copy(source); },
                                              [&] {
                                                  expectState(source, sourceBefore);
                                                  QCOMPARE(liveIndexes(), indexes);
                                              });
    QVERIFY(copyFaults > 20);

    const int assignFaults = failEachAllocation([&] { target = source; },
                                                [&] {
                                                    expectState(source, sourceBefore);
                                                    expectState(target, targetBefore);
                                                });
    QCOMPARE(assignFaults, copyFaults);
    expectState(target, sourceBefore);
    QCOMPARE(liveIndexes(), indexes);
}

void TestAllocFailure::createIndex() {
    ZSpatialIndexPro index;
    addNumbered(index, 1);
    const State before = stateOf(index);
    const int indexes = liveIndexes();
    ZSpatialIndex* created = nullptr;
    const int faults = failEachAllocation([&] { created = index.create(); },
                                          [&] {
                                              expectState(index, before);
                                              QCOMPARE(liveIndexes(), indexes);
                                          });
    QVERIFY(faults >= 3); // the index, its tree, the root
    QVERIFY(created);
    QCOMPARE(static_cast<ZSpatialIndexPro*>(created)->itemCount(), quint64(0));
    delete created;
}

// A few thousand random additions and removals, each first tried with an
// early allocation failing: every failure leaves the state as it was, and
// the index ends exactly like one that never saw a failure.
void TestAllocFailure::mixedWorkload() {
    std::mt19937 rng(20260101);
    ZSpatialIndexPro index;
    ZSpatialIndexPro shadow;
    std::vector<int> live;
    int nextId = 0;
    for (int step = 0; step < 3000; ++step) {
        const bool add = live.empty() || rng() % 5 < 3;
        const int id = add ? nextId++ : live[rng() % live.size()];
        auto op = [&](ZSpatialIndexPro& target) {
            if (add)
                addNumbered(target, id);
            else
                QVERIFY(removeNumbered(target, id));
        };
        const State before = stateOf(index);
        const long blocks = heap::liveBlocks;
        heap::failAllocations(1 + long(rng() % 4));
        bool threw = false;
        try {
            op(index);
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        heap::failNone();
        if (threw) {
            ++faultsInjected;
            QCOMPARE(heap::liveBlocks, blocks);
            expectState(index, before);
            if (QTest::currentTestFailed())
                return;
            op(index);
        }
        op(shadow);
        if (add)
            live.push_back(id);
        else
            live.erase(std::find(live.begin(), live.end(), id));
        if (step % 50 == 0 || threw) {
            QCOMPARE(shapeOf(index.spatialTree()), shapeOf(shadow.spatialTree()));
            QCOMPARE(QString::fromStdString(index.spatialTree().checkInvariants()), QString());
        }
    }
    QCOMPARE(shapeOf(index.spatialTree()), shapeOf(shadow.spatialTree()));
    QCOMPARE(index.itemCount(), quint64(live.size()));
}

// A tree of Access::levelSearchFrom entries and more is searched level by
// level on removal; a removal there that dissolves a leaf must reserve before
// it changes anything, as the recursive search's removal does. Entries on a
// grid of distinct unit cells keep the search narrow.
void TestAllocFailure::removalSearchedLevelByLevel() {
    auto cellOf = [](int id, double& x, double& y) {
        x = double(id % 300) * 2;
        y = double(id / 300) * 2;
    };
    ZSpatialIndexPro built;
    for (int id = 0; id < Access::levelSearchFrom + 500; ++id) {
        double x, y;
        cellOf(id, x, y);
        addBox(built, id, x, y, 1, 1);
    }
    auto removeCell = [&cellOf](ZSpatialIndexPro& index, int id) {
        double x, y;
        cellOf(id, x, y);
        return index.removeFromIndex(id, id % 3, x, y, 0, x + 1, y + 1, 0);
    };
    // Of the first leaf of three below the root, one entry goes first; then
    // removing a second dissolves the leaf. The fresh copies hold no spares.
    QList<int> leafOfThree;
    collectLeavesOf(3, *built.spatialTree().rootNode(), leafOfThree);
    QVERIFY(leafOfThree.size() >= 3);
    QVERIFY(removeCell(built, leafOfThree[0]));
    const int chosen = leafOfThree[1];
    auto removeChosen = [&](ZSpatialIndexPro& index) { return removeCell(index, chosen); };

    ZSpatialIndexPro index(built);
    ZSpatialIndexPro reference(built);
    QVERIFY(removeChosen(reference));
    const State before = stateOf(index);
    bool removed = false;
    const int faults = failEachAllocation([&] { removed = removeChosen(index); },
                                          [&] { expectState(index, before); });
    QVERIFY(faults >= 1);
    QVERIFY(removed);
    expectState(index, stateOf(reference));
}

// A bulk call is a sequence of single additions: a failure in the middle
// keeps the entries added before it, each addition whole or not at all.
void TestAllocFailure::bulkLoadKeepsWhatCameBefore() {
    ZSpatialIndexPro index;
    QList<int> ids;
    QList<ZBox> boxes;
    for (int i = 0; i < 6; ++i) {
        ids << i;
        boxes << ZBox(i, 0, 0, i + 1, 1, 0);
    }
    // The first four fill the root leaf; the fifth needs nodes for a split.
    heap::failAllocations(1);
    bool threw = false;
    try {
        index.bulkLoadSimple(ids, boxes);
    } catch (const std::bad_alloc&) {
        threw = true;
    }
    heap::failNone();
    QVERIFY(threw);
    QCOMPARE(index.itemCount(), quint64(4));
    QCOMPARE(index.queryIntersected(-10, -10, 0, 10, 10, 0).keys(), QList<int>({0, 1, 2, 3}));
    QCOMPARE(QString::fromStdString(index.spatialTree().checkInvariants()), QString());
}

void TestAllocFailure::loadAndPack_data() {
    QTest::addColumn<int>("held");
    QTest::addColumn<int>("given"); // -1: pack()
    QTest::newRow("load into an empty index") << 0 << 300;
    QTest::newRow("load onto held entries") << 150 << 120;
    QTest::newRow("load of nothing") << 90 << 0;
    QTest::newRow("pack") << 260 << -1;
    QTest::newRow("pack of a leaf root") << 3 << -1;
}

// Every allocation of load() and pack(), the lists and each node of the
// new tree, made to fail in turn: the index stays as it was.
void TestAllocFailure::loadAndPack() {
    QFETCH(int, held);
    QFETCH(int, given);
    ZSpatialIndexPro index;
    for (int id = 0; id < held; ++id)
        addNumbered(index, id);
    QList<ZSpatialIndexProObject> records;
    for (int id = 1000; id < 1000 + given; ++id) {
        // Corners the other way round on x: load() orders them.
        const ZSpatialIndexProObject it = scatteredItem(id);
        records.append(ZSpatialIndexProObject(it.box.maxX, it.box.minY, it.box.minX, it.box.maxY,
                                              it.id, id % 2));
    }
    auto op = [&](ZSpatialIndexPro& target) {
        if (given < 0)
            target.pack();
        else
            target.load(records);
    };
    ZSpatialIndexPro reference(index);
    const long taken = allocationsOf([&] { op(reference); });
    const State before = stateOf(index);
    const int faults = failEachAllocation([&] { op(index); }, [&] { expectState(index, before); });
    // The list of the records given (when there are any) and the build's
    // keys, then one allocation per node of the new tree.
    QCOMPARE(long(faults), taken);
    QCOMPARE(long(faults), (given > 0 ? 2 : 1) + nodeCount(*reference.spatialTree().rootNode()));
    expectState(index, stateOf(reference));
    QCOMPARE(index.itemCount(), quint64(held + std::max(given, 0)));
}

// The pair queries fail at every allocation of their scratch, their sort
// and their list: std::bad_alloc comes out, nothing is held and neither
// index changes; once through, the answer is the one without failures.
void TestAllocFailure::intersectingPairs_data() {
    QTest::addColumn<int>("join"); // 0 self, 1 with another index, 2 with itself
    QTest::newRow("self") << 0;
    QTest::newRow("other") << 1;
    QTest::newRow("itself") << 2;
}

void TestAllocFailure::intersectingPairs() {
    QFETCH(int, join);
    ZSpatialIndexPro index, other;
    for (int id = 0; id < 400; ++id)
        addNumbered(index, id);
    QList<ZSpatialIndexProObject> records;
    for (int id = 0; id < 200; ++id)
        records << scatteredItem(id, 1000);
    other.load(records);
    auto query = [&] {
        return join == 0   ? index.queryIntersectingPairs()
               : join == 1 ? index.queryIntersectingPairs(other)
                           : index.queryIntersectingPairs(index);
    };
    const QList<ZSpatialIndexProPair> expected = query();
    QVERIFY(expected.size() > 50);
    const State before = stateOf(index);
    const State otherBefore = stateOf(other);
    QList<ZSpatialIndexProPair> got;
    const int faults = failEachAllocation([&] { got = query(); },
                                          [&] {
                                              expectState(index, before);
                                              expectState(other, otherBefore);
                                          });
    // The pair vector's growth, the sort's counts and buffer, the list.
    QVERIFY(faults > 3);
    QCOMPARE(got, expected);
}

void TestAllocFailure::cleanupTestCase() {
    qInfo("allocation failures injected: %ld", faultsInjected);
}

QTEST_APPLESS_MAIN(TestAllocFailure)
#include "tst_allocfailure.moc"
