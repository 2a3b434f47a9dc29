// Allocation failure: the 1st, 2nd, ... allocation of an operation is made
// to fail (and every one after it, as when memory has run out) until the
// operation gets through. After each failure std::bad_alloc must have come
// out, and the index must hold exactly what it held before: the same
// records in the same order, the same shape, a sound tree, the same count,
// and not one heap block more or less.

#include "AddressSanitizer.h"
#include "ChildProcess.h"
#include "ReplacedGlobalNew.h"
#include "TreeFixture.h"

#include "host/ZBox.h"

#include <QSemaphore>
#include <QThreadPool>
#include <QtTest>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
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

// What differs between index and expected, "" when nothing does: for the
// child processes, which report in text instead of failing a Qt Test.
QString differences(ZSpatialIndexPro& index, const State& expected) {
    const State now = stateOf(index);
    if (!now.invariants.isEmpty())
        return "broken tree: " + now.invariants;
    if (now.shape != expected.shape)
        return "shape " + now.shape + ", expected " + expected.shape;
    if (!sameRecords(now.records, expected.records))
        return QStringLiteral("other records");
    if (now.size != expected.size || index.itemCount() != expected.size)
        return QStringLiteral("other count");
    if (now.nearest != expected.nearest)
        return QStringLiteral("other nearest map");
    return QString();
}

// Runs check in a child process, so that a failed allocation that ends the
// process (an exception leaving a noexcept function, a crash in Qt) fails
// the test with its reason instead of ending the suite. check returns ""
// when all is well, otherwise what went wrong.
void inChildProcess(const std::function<QString()>& check) {
    int fds[2];
    QVERIFY(pipe(fds) == 0);
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    QVERIFY(pid >= 0);
    if (pid == 0) {
        close(fds[0]);
        const QByteArray reason = check().toUtf8();
        if (!reason.isEmpty() && write(fds[1], reason.constData(), std::size_t(reason.size())) < 0)
            _exit(3);
        _exit(reason.isEmpty() ? 0 : 1);
    }
    close(fds[1]);
    QByteArray reason;
    char buffer[512];
    for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;)
        reason.append(buffer, qsizetype(got));
    close(fds[0]);
    int status = 0;
    QCOMPARE(waitpid(pid, &status, 0), pid);
    if (WIFSIGNALED(status))
        QFAIL(qPrintable(QStringLiteral("the process was ended by signal %1 (%2)")
                             .arg(WTERMSIG(status))
                             .arg(QString::fromLocal8Bit(strsignal(WTERMSIG(status))))));
    QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, reason.constData());
}

// Fails op's allocations from the n-th on (every one after it, as when
// memory has run out; with onlyOne, the n-th alone) for n = 1, 2, ... until
// op makes no allocation that fails. When std::bad_alloc comes out, the
// index must be as before with not one block more or less (unless blocks is
// false). op may also go through despite a failure (a lost warning): then
// the index must be as through says, or as before when through is null,
// and it is set back before the next try. afterFailure(threw) checks the
// rest. Returns "" or what went wrong.
QString failEachAllocationIn(ZSpatialIndexPro& index, bool onlyOne, const std::function<void()>& op,
                             const std::function<QString(bool threw)>& afterFailure,
                             ZSpatialIndexPro* through = nullptr, bool blocks = true) {
    const ZSpatialIndexPro original(index);
    const State before = stateOf(index);
    for (long n = 1;; ++n) {
        const long blocksBefore = heap::liveBlocks;
        const long failedBefore = heap::failedAllocations;
        bool threw = false;
        heap::failAllocations(n, onlyOne ? n : LONG_MAX);
        try {
            op();
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        heap::failNone();
        if (heap::failedAllocations == failedBefore)
            return threw ? QStringLiteral("std::bad_alloc without a failed allocation") : QString();
        const QString at = QStringLiteral("allocation %1 failed: ").arg(n);
        const bool changed = !threw && through;
        if (blocks && !changed && heap::liveBlocks != blocksBefore)
            return at + QString::number(heap::liveBlocks - blocksBefore) + " blocks more";
        const QString differs = differences(index, changed ? stateOf(*through) : before);
        if (!differs.isEmpty())
            return at + differs;
        const QString wrong = afterFailure(threw);
        if (!wrong.isEmpty())
            return at + wrong;
        if (changed)
            index = original;
    }
}

// A warning handler that counts the warnings and keeps the last one.
int warningsSeen = 0;
QString lastWarningSeen;
void countWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtWarningMsg) {
        ++warningsSeen;
        lastWarningSeen = message;
    }
}

} // namespace

class TestAllocFailure : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void insertSplittingEveryLevel();
    void removalReinsertingAtSeveralLevels();
    void moveInIndex_data();
    void moveInIndex();
    void clearKeepsTheIndex();
    void treeCopy();
    void indexCopyAndAssignment();
    void createIndex();
    void mixedWorkload();
    void removalSearchedLevelByLevel();
    void bulkLoadKeepsWhatCameBefore();
    void loadAndPack_data();
    void loadAndPack();
    void queriesGrowingPositionSets_data();
    void queriesGrowingPositionSets();
    void nanInput_data();
    void nanInput();
    void firstIndexOfAProcess();
    void firstQueryOfAProcess();
    void intersectingPairs_data();
    void intersectingPairs();
    void pairListOutOfMemory();
    void pairsWithOptions_data();
    void pairsWithOptions();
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

void TestAllocFailure::moveInIndex_data() {
    QTest::addColumn<int>("entries");
    QTest::addColumn<bool>("dissolving"); // the removal detaches a leaf and its parent
    QTest::newRow("leaf root") << 3 << false;
    QTest::newRow("nothing dissolved") << 600 << false;
    QTest::newRow("two levels dissolved") << 600 << true;
}

// A move in an index copied, which has no spare nodes, so that its one
// reservation allocates: with each allocation failing in turn the entry is
// still there under its old box, the tree as it was; once through, the tree
// that removing and adding give.
void TestAllocFailure::moveInIndex() {
    QFETCH(int, entries);
    QFETCH(bool, dissolving);
    ZSpatialIndexPro built;
    for (int id = 0; id < entries; ++id)
        addNumbered(built, id);
    for (int id = 0; entries > 4 && id < entries; id += 3)
        QVERIFY(removeNumbered(built, id));
    int chosen = 1;
    if (dissolving) {
        QList<int> candidates;
        collectTwoLevelDissolves(*built.spatialTree().rootNode(), true, candidates);
        QVERIFY(!candidates.isEmpty());
        chosen = candidates.front();
    }
    const ZSpatialIndexProObject from = scatteredItem(chosen);
    ZSpatialIndexProObject to = from;
    to.box = ZSpatialIndexProBBox(from.box.minX + 37, from.box.minY - 21, from.box.maxX + 37,
                                  from.box.maxY - 21);
    const auto zboxOf = [](const ZSpatialIndexProObject& r) {
        return ZBox(r.box.minX, r.box.minY, 0, r.box.maxX, r.box.maxY, 0);
    };
    ZSpatialIndexPro reference(built);
    QVERIFY(removeItem(reference, from));
    addItem(reference, to);

    ZSpatialIndexPro index(built);
    QCOMPARE(index.spatialTree().spareNodes(), 0u);
    const State before = stateOf(index);
    bool moved = false;
    const int faults = failEachAllocation(
        [&] { moved = index.moveInIndex(from.id, from.pos, zboxOf(from), zboxOf(to)); },
        [&] { expectState(index, before); });
    QVERIFY(faults >= 2);
    QVERIFY(moved);
    expectState(index, stateOf(reference));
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
            QCOMPARE(long(heap::liveBlocks), blocks);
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
    QTest::addColumn<bool>("movedFrom");
    QTest::newRow("load into an empty index") << 0 << 300 << false;
    QTest::newRow("load onto held entries") << 150 << 120 << false;
    QTest::newRow("load of nothing") << 90 << 0 << false;
    QTest::newRow("pack") << 260 << -1 << false;
    QTest::newRow("pack of a leaf root") << 3 << -1 << false;
    // Its shared empty tree must stay when the load fails.
    QTest::newRow("load into an index moved from") << 40 << 30 << true;
}

// Every allocation of load() and pack(), the lists and each node of the
// new tree, made to fail in turn: the index stays as it was.
void TestAllocFailure::loadAndPack() {
    QFETCH(int, held);
    QFETCH(int, given);
    QFETCH(bool, movedFrom);
    ZSpatialIndexPro index;
    for (int id = 0; id < held; ++id)
        addNumbered(index, id);
    ZSpatialIndexPro taker;
    if (movedFrom) {
        taker = std::move(index);
        held = 0;
    }
    const Tree* const treeBefore = &index.spatialTree();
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
    ZSpatialIndexPro referenceTaker;
    if (movedFrom)
        referenceTaker = std::move(reference);
    const long taken = allocationsOf([&] { op(reference); });
    const State before = stateOf(index);
    const int faults = failEachAllocation([&] { op(index); },
                                          [&] {
                                              expectState(index, before);
                                              QCOMPARE(&index.spatialTree(), treeBefore);
                                          });
    // The list of the records given (when there are any) and the build's
    // keys, then one allocation per node of the new tree; into an index
    // moved from, its own tree and root first.
    QCOMPARE(long(faults), taken);
    QCOMPARE(long(faults), (movedFrom ? 2 : 0) + (given > 0 ? 2 : 1) +
                               nodeCount(*reference.spatialTree().rootNode()));
    expectState(index, stateOf(reference));
    QCOMPARE(index.itemCount(), quint64(held + std::max(given, 0)));
}

void TestAllocFailure::queriesGrowingPositionSets_data() {
    QTest::addColumn<int>("ids");
    QTest::addColumn<int>("positions"); // per id
    QTest::addColumn<int>("stride");    // between positions
    QTest::addColumn<QString>("query"); // intersected, contained or nearest
    QTest::addColumn<bool>("onlyOne");  // the n-th allocation alone fails
    // Beyond the shared sets of 0 .. 7; past the first storage Qt gives a set
    // (48 entries), its second (80) and one table of 128 buckets.
    for (const char* query : {"intersected", "contained", "nearest"}) {
        for (const bool onlyOne : {false, true}) {
            const QByteArray tail = QByteArray(" ") + query + (onlyOne ? ", one failure" : "");
            QTest::newRow("one id, positions 0 .. 19" + tail) << 1 << 20 << 1 << query << onlyOne;
            QTest::newRow("3 ids, 49 positions" + tail) << 3 << 49 << 7 << query << onlyOne;
            QTest::newRow("2 ids, 70 positions, negative too" + tail)
                << 2 << 70 << -100003 << query << onlyOne;
        }
    }
}

// A query whose sets hold many positions, as a polyline of many segments
// gives, with each of its allocations failing in turn: std::bad_alloc comes
// out, nothing leaks, the index is as before; once through, the map is that
// of the entries.
void TestAllocFailure::queriesGrowingPositionSets() {
    QFETCH(int, ids);
    QFETCH(int, positions);
    QFETCH(int, stride);
    QFETCH(QString, query);
    QFETCH(bool, onlyOne);
    ZSpatialIndexPro index;
    ResultMap expected;
    for (int id = 0; id < ids; ++id) {
        for (int p = 0; p < positions; ++p) {
            const int pos = p * stride;
            index.addToIndex(id, pos, p, id, 0, p + 1, id + 1, 0);
            expected[id].insert(pos);
        }
    }
    // A window around all the entries but the last of each id.
    if (query == "contained") {
        for (int id = 0; id < ids; ++id)
            expected[id].remove((positions - 1) * stride);
    }
    inChildProcess([&] {
        ResultMap got;
        auto run = [&] {
            if (query == "intersected")
                got = index.queryIntersected(-1, -1, 0, positions, ids, 0);
            else if (query == "contained")
                got = index.queryContained(-1, -1, 0, positions - 1, ids, 0);
            else
                got = index.queryNearestNeighbor(1, 0, 0, 0);
        };
        const QString wrong = failEachAllocationIn(index, onlyOne, run, [](bool threw) {
            return threw ? QString() : QStringLiteral("the query answered despite the failure");
        });
        if (!wrong.isEmpty())
            return wrong;
        return got == expected ? QString() : QStringLiteral("the map differs from the entries");
    });
}

void TestAllocFailure::nanInput_data() {
    QTest::addColumn<QString>("call");    // add, remove or load
    QTest::addColumn<bool>("onlyOne");    // the n-th allocation alone fails
    QTest::addColumn<QString>("handler"); // of the messages: counting, Qt's own or Qt Test's
    for (const char* call : {"add", "remove", "load"}) {
        for (const bool onlyOne : {false, true}) {
            for (const char* handler : {"counting", "Qt's", "Qt Test's"}) {
                const QByteArray name =
                    QByteArray(call) + (onlyOne ? ", one failure, " : ", ") + handler + " handler";
                QTest::newRow(name.constData())
                    << QString::fromLatin1(call) << onlyOne << QString::fromUtf8(handler);
            }
        }
    }
}

// A NaN call with each allocation of its warning failing in turn: the call
// keeps its result (add and remove change nothing and throw nothing, a load
// adds the sound records or throws std::bad_alloc and changes nothing), the
// warning comes whole or not at all, and nothing leaks. The process has
// written one warning before, as every host has by then: the first one
// sets up Qt's logging, inside Qt.
void TestAllocFailure::nanInput() {
    QFETCH(QString, call);
    QFETCH(bool, onlyOne);
    QFETCH(QString, handler);
    const bool counting = handler == "counting";
    const char* const expectedWarning = call == "remove"
                                            ? "trying to remove NaN values to spatial index"
                                            : "trying to add NaN values to spatial index";
    inChildProcess([&] {
        // Qt writes to stderr, Qt Test to stdout: both are silenced.
        if (counting) {
            qInstallMessageHandler(countWarnings);
        } else {
            if (handler == "Qt's")
                qInstallMessageHandler(nullptr);
            if (!std::freopen("/dev/null", "w", stderr) || !std::freopen("/dev/null", "w", stdout))
                return QStringLiteral("no /dev/null");
        }
        ZSpatialIndexPro index;
        addScattered(index, 30);
        index.addToIndex(1, 0, NAN, 0, 0, 1, 1, 0);
        warningsSeen = 0;
        QList<ZSpatialIndexProObject> records;
        for (int i = 0; i < 12; ++i)
            records << ZSpatialIndexProObject(i, i % 3 ? i : NAN, i + 1, i + 1, 100 + i, i);
        ZSpatialIndexPro loaded(index);
        loaded.load(records);
        warningsSeen = 0;
        bool removed = false;
        auto run = [&] {
            if (call == "add")
                index.addToIndex(1, 0, 0, NAN, 0, 1, 1, 0);
            else if (call == "remove")
                removed = index.removeFromIndex(1, 1, 0, 0, 0, NAN, 1, 0);
            else
                index.load(records);
        };
        auto checkWarnings = [&](int most) -> QString {
            if (warningsSeen > most)
                return QStringLiteral("%1 warnings").arg(warningsSeen);
            if (warningsSeen > 0 && !lastWarningSeen.startsWith(QLatin1String(expectedWarning)))
                return "the warning " + lastWarningSeen;
            return QString();
        };
        const int nanRecords = 4;
        const QString wrong = failEachAllocationIn(
            index, onlyOne, run,
            [&](bool threw) {
                if (threw && call != "load")
                    return QStringLiteral("std::bad_alloc came out");
                if (removed)
                    return QStringLiteral("a NaN removal returned true");
                const QString warned = checkWarnings(call == "load" ? nanRecords : 1);
                warningsSeen = 0;
                return warned;
            },
            call == "load" ? &loaded : nullptr,
            // Qt Test's handler may keep what it was given when it fails.
            handler != "Qt Test's");
        if (!wrong.isEmpty())
            return wrong;
        // Once through, every warning came, the counted ones whole.
        if (counting && warningsSeen != (call == "load" ? nanRecords : 1))
            return QStringLiteral("%1 warnings once through").arg(warningsSeen);
        if (counting && !lastWarningSeen.startsWith(QLatin1String(expectedWarning)))
            return "the warning " + lastWarningSeen;
        const quint64 count = 30 + (call == "load" ? 12 - nanRecords : 0);
        return index.itemCount() == count ? QString() : QStringLiteral("other count once through");
    });
}

// Runs this executable again with the arguments given: 0 when it exited 0,
// its exit status otherwise, and a failure of the test when a signal ended it.
int runSelf(const QByteArray& mode, const QByteArray& argument) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        execl("/proc/self/exe", "tst_allocfailure", mode.constData(), argument.constData(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    if (WIFSIGNALED(status)) {
        QTest::qFail(qPrintable(QStringLiteral("%1 %2: ended by signal %3 (%4)")
                                    .arg(QString::fromLatin1(mode), QString::fromLatin1(argument))
                                    .arg(WTERMSIG(status))
                                    .arg(QString::fromLocal8Bit(strsignal(WTERMSIG(status))))),
                     __FILE__, __LINE__);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The first index of a process, made while one of its allocations fails: the
// library's statics and the host's counter are made on the way, so each
// failure is tried in a new process (this executable, run again).
void TestAllocFailure::firstIndexOfAProcess() {
    for (int n = 1;; ++n) {
        QVERIFY(n < 100);
        // 0: std::bad_alloc came out and all was well after; 2: made without a failure.
        const int status = runSelf("--first-index", QByteArray::number(n));
        if (QTest::currentTestFailed())
            return;
        if (status == 2) {
            QVERIFY(n > 3); // the tree, its root, the shared empty tree at least
            return;
        }
        QVERIFY2(status == 0,
                 qPrintable(QStringLiteral("allocation %1 failing: exit %2").arg(n).arg(status)));
    }
}

// The first query of a process builds the shared sets of small positions:
// each of those allocations fails in turn, in a process of its own.
void TestAllocFailure::firstQueryOfAProcess() {
    for (const QByteArray onlyOne : {"0", "1"}) {
        const int status = runSelf("--first-query", onlyOne);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(status, 0);
    }
}

// The pair queries fail at every allocation of their scratch, their sort
// and their list: std::bad_alloc comes out, nothing is held and neither
// index changes; once through, the answer is the one without failures.
void TestAllocFailure::intersectingPairs_data() {
    QTest::addColumn<int>("join"); // 0 self, 1 with another index, 2 with itself
    QTest::addColumn<int>("entries");
    QTest::newRow("self") << 0 << 400;
    QTest::newRow("other") << 1 << 400;
    QTest::newRow("itself") << 2 << 400;
    // Enough entries that a pool would be used; without one the calling
    // thread walks the whole join.
    QTest::newRow("self, cut into parts") << 0 << 20000;
    QTest::newRow("other, cut into parts") << 1 << 20000;
}

void TestAllocFailure::intersectingPairs() {
    QFETCH(int, join);
    QFETCH(int, entries);
    ZSpatialIndexPro index, other;
    for (int id = 0; id < entries; ++id)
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
    // The sort's counts at least; the list grows through Qt's allocator,
    // which pairListOutOfMemory() makes fail.
    QVERIFY(faults >= 1);
    QCOMPARE(got, expected);
}

// The pair queries with options and the entity pairs, without a pool, with
// a pool whose one thread is busy and with a pool of two free threads (large
// enough for the pool to be asked), fail at every allocation from the n-th
// on, in whichever thread: std::bad_alloc comes out, nothing is held,
// neither index changes; once through, the answer is the one without
// failures. The pools' threads are started before and kept, so that the
// failures meet the library's own allocations (its shared state, the tasks
// it offers, the helpers' lists) and not the start of Qt's threads, whose
// failure is Qt's; each call waits until the pool's threads have deleted
// their tasks, so that no thread allocates when the failures are disarmed.
void TestAllocFailure::pairsWithOptions_data() {
    QTest::addColumn<int>("join"); // 0 self, 1 with another index, 2 with itself
    QTest::addColumn<bool>("entities");
    QTest::addColumn<int>("pool"); // 0 none, 1 busy, 2 two free threads
    const char* joins[] = {"self", "other", "itself"};
    const char* pools[] = {"", " on a busy pool", " on a pool of two"};
    for (int join = 0; join < 3; ++join) {
        for (const bool entities : {false, true}) {
            for (int pool = 0; pool < 3; ++pool) {
                const QByteArray name =
                    QByteArray(joins[join]) + (entities ? " entities" : " pairs") + pools[pool];
                QTest::newRow(name.constData()) << join << entities << pool;
            }
        }
    }
}

void TestAllocFailure::pairsWithOptions() {
    QFETCH(int, join);
    QFETCH(bool, entities);
    QFETCH(int, pool);
    ZSpatialIndexPro index, other;
    const int n = pool != 0 ? 20000 : 400;
    for (int i = 0; i < n; ++i) {
        const double x = (i % 150) * 1.5, y = (i / 150) * 1.5;
        index.addToIndex(i / 4, i % 4, x, y, 0, x + 1, y + 1, 0);
    }
    QList<ZSpatialIndexProObject> records;
    for (int i = 0; i < n / 2; ++i) {
        const double x = (i % 100) * 2.25 + 0.5, y = (i / 100) * 2.25 + 0.5;
        records << ZSpatialIndexProObject(x, y, x + 1, y + 1, i / 3, i % 3);
    }
    other.load(records);
    QThreadPool threads;
    threads.setMaxThreadCount(pool == 2 ? 2 : 1);
    threads.setExpiryTimeout(-1);
    QSemaphore release;
    if (pool == 1)
        threads.start([&release] { release.acquire(); });
    struct Release {
        QSemaphore& semaphore;
        ~Release() { semaphore.release(); }
    } releaseAtTheEnd{release};
    ZSpatialIndexProPairOptions options;
    options.withinDistance = 0.75;
    options.differentEntitiesOnly = join != 0;
    options.threadPool = pool != 0 ? &threads : nullptr;
    using Answer = std::pair<QList<ZSpatialIndexProPair>, QList<std::pair<int, int>>>;
    auto query = [&]() -> Answer {
        const ZSpatialIndexPro& with = join == 1 ? other : index;
        if (entities)
            return {{},
                    join == 0 ? index.queryIntersectingEntities(options)
                              : index.queryIntersectingEntities(with, options)};
        return {join == 0 ? index.queryIntersectingPairs(options)
                          : index.queryIntersectingPairs(with, options),
                {}};
    };
    // Twice, so that every thread of the pool is started.
    const Answer expected = query();
    QVERIFY(query() == expected);
    QVERIFY(expected.first.size() + expected.second.size() > 50);
    const State before = stateOf(index);
    const State otherBefore = stateOf(other);
    const int busy = pool == 1 ? 1 : 0;
    auto tasksDeleted = [&threads, busy] {
        while (threads.activeThreadCount() > busy)
            QThread::yieldCurrentThread();
    };
    Answer got;
    const int faults = failEachAllocation(
        [&] {
            try {
                got = query();
            } catch (const std::bad_alloc&) {
                tasksDeleted();
                throw;
            }
            tasksDeleted();
        },
        [&] {
            expectState(index, before);
            expectState(other, otherBefore);
        });
    QVERIFY(faults >= 1);
    QVERIFY(got == expected);
}

// The pair lists grow through Qt's allocator (malloc and realloc, which the
// counting heap does not see): under a data limit their growth fails at
// several sizes, in a process of its own, for a walk on the calling thread
// and one on a pool of four threads.
void TestAllocFailure::pairListOutOfMemory() {
    if (underAddressSanitizer)
        QSKIP(dataLimitUnderAddressSanitizer);
    if (underThreadSanitizer)
        QSKIP(dataLimitUnderThreadSanitizer);
    QCOMPARE(runSelf("--pair-list", "0"), 0);
    QCOMPARE(runSelf("--pair-list", "1"), 0);
}

void TestAllocFailure::cleanupTestCase() {
    qInfo("allocation failures injected: %ld", faultsInjected);
}

// The child of firstIndexOfAProcess(): makes the first index of this process
// with allocation n failing. Exit 0: std::bad_alloc came out, the counter was
// left alone and the next index works; 2: no allocation failed; 1: wrong.
int firstIndexWithFailure(long n) {
    heap::failAllocations(n, n);
    const long failedBefore = heap::failedAllocations;
    bool threw = false;
    try {
        ZSpatialIndexPro index;
    } catch (const std::bad_alloc&) {
        threw = true;
    }
    heap::failNone();
    if (heap::failedAllocations == failedBefore)
        return threw ? 1 : 2;
    if (!threw || liveIndexes() != 0)
        return 1;
    ZSpatialIndexPro index;
    addScattered(index, 40);
    if (liveIndexes() != 1 || index.itemCount() != 40 || everything(index).size() != 40)
        return 1;
    return 0;
}

// The child of firstQueryOfAProcess(): queries with the shared sets not yet
// made (no nearest map may be asked for before), each allocation failing in
// turn. Exit 0 when all was well.
int firstQueryWithFailures(bool onlyOne) {
    ZSpatialIndexPro index;
    ResultMap expected;
    for (int i = 0; i < 40; ++i) {
        const int pos = i % 3 + (i % 5 == 0 ? 3 : 0);
        index.addToIndex(i / 3, pos, i, 0, 0, i + 1, 1, 0);
        expected[i / 3].insert(pos);
    }
    const QString shape = shapeOf(index.spatialTree());
    // The blocks of the shared sets stay once they are made: once, then
    // never another block.
    bool setsMade = false;
    for (long n = 1;; ++n) {
        const long blocksBefore = heap::liveBlocks;
        const long failedBefore = heap::failedAllocations;
        bool threw = false;
        ResultMap got;
        heap::failAllocations(n, onlyOne ? n : LONG_MAX);
        try {
            got = index.queryIntersected(-1, -1, 0, 100, 100, 0);
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        heap::failNone();
        if (heap::failedAllocations == failedBefore)
            return !threw && got == expected && n > 255 ? 0 : 1; // a set for each mask
        const bool grew = heap::liveBlocks != blocksBefore;
        if (!threw || (grew && setsMade) || shapeOf(index.spatialTree()) != shape) {
            std::fprintf(stderr, "allocation %ld failing: %s\n", n,
                         threw ? "blocks or shape changed" : "no std::bad_alloc");
            return 1;
        }
        setsMade = setsMade || grew;
    }
}

// The bytes that malloc has handed out and not taken back.
std::size_t heldBytes() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Makes malloc hand back what is freed, so that the data limit measures the
// room a query has: by default each thread's arena and the main one keep the
// blocks freed by the queries before (tens of MiB, counted in dataBytes() and
// used again without the limit seeing them), and whether a query then gets
// through depends on which thread drew on which arena. One arena, the lists
// in mappings of their own, and the heap trimmed, whatever the threads do.
void keepNoFreeRoom() {
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_THRESHOLD, 64 * 1024); // fixed: no longer raised by the blocks freed
    mallopt(M_TRIM_THRESHOLD, 64 * 1024);
}

// The child of pairListOutOfMemory(): 1,200 entries on one box (a walk on
// the calling thread), or with parallel 40,000 boxes in a row each meeting
// the 40 after it, on a pool of four threads (a walk cut into parts for
// them; the threads started before, and kept, so that no thread starts
// under the limit), and the query run with less room beyond what the
// process holds than its list of 11 or 25 MiB needs, so that it must fail
// whichever thread walks which part. On the pool also with room for the
// workers' lists but not for the answer they are merged into beside them:
// then either std::bad_alloc comes out as before or, where one worker took
// all the pairs and its list is the answer, the answer is whole. Exit 0 when
// each time std::bad_alloc came out, the index was as before and nothing of
// the lists was held (the first exception thrown leaves a few hundred bytes
// of the unwinder's behind: hence the 4 KiB), and once the limit was lifted
// the query gave the whole answer.
int pairListWithDataLimits(bool parallel) {
    // Each thread's cache of freed blocks (glibc's tcache) keeps blocks that
    // heldBytes() counts as held, so what the pool's threads free would seem
    // kept. The cache is set up when a process starts: the child starts
    // again without it.
    if (parallel && std::getenv("GLIBC_TUNABLES") == nullptr) {
        if (setenv("GLIBC_TUNABLES", "glibc.malloc.tcache_count=0", 1) != 0)
            return 1;
        execl("/proc/self/exe", "tst_allocfailure", "--pair-list", "1",
              static_cast<char*>(nullptr));
        return 1;
    }
    ZSpatialIndexPro index;
    const int entries = parallel ? 40000 : 1200;
    for (int id = 0; id < entries; ++id) {
        if (parallel)
            index.addToIndex(id, 0, id, 0, 0, id + 40, 1, 0);
        else
            index.addToIndex(id, 0, 0, 0, 0, 1, 1, 0);
    }
    const QString shape = shapeOf(index.spatialTree());
    QThreadPool pool;
    pool.setMaxThreadCount(4);
    pool.setExpiryTimeout(-1);
    ZSpatialIndexProPairOptions options;
    options.threadPool = parallel ? &pool : nullptr;
    const qsizetype pairs = index.queryIntersectingPairs(options).size();
    if (pairs != (parallel ? qsizetype(40) * (entries - 41) + 41 * 40 / 2 : 1200 * 1199 / 2))
        return 1;
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_DATA, &limit) != 0)
        return 1;
    const rlim_t unlimited = limit.rlim_cur;
    const rlim_t listBytes = rlim_t(pairs) * sizeof(ZSpatialIndexProPair);
    for (const rlim_t mebibytes : {1, 3, 7, 26, 30, 36, 44}) {
        const rlim_t room = mebibytes << 20;
        const bool listFits = room > listBytes;
        if (listFits && (!parallel || room >= 2 * listBytes))
            break;
        const std::size_t held = heldBytes();
        limit.rlim_cur = dataBytes() + room;
        if (::setrlimit(RLIMIT_DATA, &limit) != 0)
            return 1;
        bool threw = false;
        qsizetype got = 0;
        try {
            got = index.queryIntersectingPairs(options).size();
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        limit.rlim_cur = unlimited;
        if (::setrlimit(RLIMIT_DATA, &limit) != 0)
            return 1;
        const bool kept = heldBytes() > held + 4096;
        const bool changed = shapeOf(index.spatialTree()) != shape;
        const char* const fault = !threw && !listFits      ? "no std::bad_alloc"
                                  : !threw && got != pairs ? "a part of the answer"
                                  : changed                ? "the index changed"
                                  : kept                   ? "the list was kept"
                                                           : nullptr;
        if (fault) {
            std::fprintf(stderr, "with %lu MiB of room: %s\n",
                         static_cast<unsigned long>(mebibytes), fault);
            return 1;
        }
    }
    return index.queryIntersectingPairs(options).size() == pairs ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--first-index") == 0)
        return firstIndexWithFailure(std::atol(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "--first-query") == 0)
        return firstQueryWithFailures(std::strcmp(argv[2], "1") == 0);
    if (argc == 3 && std::strcmp(argv[1], "--pair-list") == 0) {
        keepNoFreeRoom();
        return pairListWithDataLimits(std::strcmp(argv[2], "1") == 0);
    }
    TestAllocFailure test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_allocfailure.moc"
