// Moving an index: the tree is taken, not copied, nothing is allocated and
// nothing thrown, and the index moved from is a valid empty index that
// works as any other, sharing nothing it writes with the rest.

#include "ReplacedGlobalNew.h"
#include "TreeFixture.h"

#include <QtTest>

#include <type_traits>
#include <utility>

static_assert(std::is_nothrow_move_constructible_v<ZSpatialIndexPro>,
              "moving an index throws nothing");
static_assert(std::is_nothrow_move_assignable_v<ZSpatialIndexPro>,
              "move assignment throws nothing");

namespace {

QString invariants(const ZSpatialIndexPro& index) {
    return QString::fromStdString(index.spatialTree().checkInvariants());
}

// An index moved from answers as an empty index and can be filled again.
void checkEmptyAndUsable(ZSpatialIndexPro& index) {
    QCOMPARE(index.itemCount(), quint64(0));
    QVERIFY(everything(index).isEmpty());
    QVERIFY(index.queryContained(-1e300, -1e300, 0, 1e300, 1e300, 0).isEmpty());
    QVERIFY(index.queryNearestNeighbor(1u, 0, 0, 0).isEmpty());
    QCOMPARE(index.queryNearestNeighbor(0.0, 0.0, 0.0), std::make_pair(-1, -1));
    QCOMPARE(invariants(index), QString());
    QVERIFY(!index.removeFromIndex(0, 0, 0, 0, 0, 0.5, 0.5, 0));
    index.clear();
    addScattered(index, 8, 500);
    QCOMPARE(index.itemCount(), quint64(8));
    QCOMPARE(everything(index).size(), 8);
    QCOMPARE(invariants(index), QString());
}

} // namespace

class TestMove : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void moveConstruction_data();
    void moveConstruction();
    void moveAssignment_data();
    void moveAssignment();
    void selfMoveChangesNothing();
    void movedFromIndexesShareNothingWritten();
};

// What every later index shares is made before any count: the empty tree
// of the indexes moved from, the result maps' shared sets.
void TestMove::initTestCase() {
    ZSpatialIndexPro first;
    first.addToIndex(1, 0, 0, 0, 0, 1, 1, 0);
    QCOMPARE(everything(first).size(), 1);
}

void TestMove::moveConstruction_data() {
    QTest::addColumn<int>("entries");
    QTest::newRow("empty") << 0;
    QTest::newRow("one leaf") << 3;
    QTest::newRow("many levels") << 3000;
}

void TestMove::moveConstruction() {
    QFETCH(int, entries);
    const int indexesBefore = liveIndexes();
    const long blocksBefore = heap::liveBlocks;
    {
        ZSpatialIndexPro source;
        addScattered(source, entries);
        const ResultMap all = everything(source);
        const QString shape = shapeOf(source.spatialTree());
        const Node* root = source.spatialTree().rootNode();
        const long blocks = heap::liveBlocks;

        const long allocated = heap::allocations;
        ZSpatialIndexPro target(std::move(source));
        QCOMPARE(heap::allocations - allocated, 0L);
        QCOMPARE(long(heap::liveBlocks), blocks);
        QCOMPARE(liveIndexes(), indexesBefore + 2);

        QCOMPARE(target.spatialTree().rootNode(), root); // taken, not copied
        QCOMPARE(target.itemCount(), quint64(entries));
        QCOMPARE(everything(target), all);
        QCOMPARE(shapeOf(target.spatialTree()), shape);
        QCOMPARE(invariants(target), QString());
        checkEmptyAndUsable(source);
        QCOMPARE(everything(target), all);
    }
    QCOMPARE(liveIndexes(), indexesBefore);
    QCOMPARE(long(heap::liveBlocks), blocksBefore);
}

void TestMove::moveAssignment_data() {
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("targetEntries");
    QTest::newRow("empty onto empty") << 0 << 0;
    QTest::newRow("many onto few") << 3000 << 5;
    QTest::newRow("few onto many") << 5 << 3000;
}

void TestMove::moveAssignment() {
    QFETCH(int, entries);
    QFETCH(int, targetEntries);
    const long blocksBefore = heap::liveBlocks;
    {
        ZSpatialIndexPro source;
        addScattered(source, entries);
        ZSpatialIndexPro target;
        addScattered(target, targetEntries, 10000);
        const ResultMap all = everything(source);
        const Node* root = source.spatialTree().rootNode();
        const int indexes = liveIndexes();

        const long allocated = heap::allocations;
        target = std::move(source);
        QCOMPARE(heap::allocations - allocated, 0L);
        QCOMPARE(liveIndexes(), indexes);

        QCOMPARE(target.spatialTree().rootNode(), root);
        QCOMPARE(everything(target), all);
        QCOMPARE(invariants(target), QString());
        checkEmptyAndUsable(source);
        QCOMPARE(everything(target), all);

        // An index moved from can be moved from, and assigned, again.
        ZSpatialIndexPro other(std::move(source));
        source = std::move(other);
        QCOMPARE(everything(source).size(), 8);
        checkEmptyAndUsable(other);
        source = other;
        QCOMPARE(everything(source).size(), 8);
    }
    QCOMPARE(long(heap::liveBlocks), blocksBefore);
}

void TestMove::selfMoveChangesNothing() {
    ZSpatialIndexPro index;
    addScattered(index, 40);
    const ResultMap all = everything(index);
    ZSpatialIndexPro& alias = index;
    index = std::move(alias);
    QCOMPARE(everything(index), all);
    QCOMPARE(invariants(index), QString());
}

// Indexes moved from read one empty tree: what one of them is given, copied
// or cleared shows in no other, and copies of them are trees of their own.
void TestMove::movedFromIndexesShareNothingWritten() {
    const long blocksBefore = heap::liveBlocks;
    {
        ZSpatialIndexPro a;
        ZSpatialIndexPro b;
        addScattered(a, 20);
        addScattered(b, 20);
        ZSpatialIndexPro takesA(std::move(a));
        ZSpatialIndexPro takesB(std::move(b));
        QCOMPARE(&a.spatialTree(), &b.spatialTree());

        ZSpatialIndexPro copy(a);
        QVERIFY(&copy.spatialTree() != &a.spatialTree());
        a.addToIndex(1, 0, 0, 0, 0, 1, 1, 0);
        QVERIFY(&a.spatialTree() != &b.spatialTree());
        QCOMPARE(everything(a), ResultMap({{1, {0}}}));
        QVERIFY(everything(b).isEmpty());
        QVERIFY(everything(copy).isEmpty());
        b.clear();
        std::unique_ptr<ZSpatialIndex> created(b.create());
        created->addToIndex(2, 0, 0, 0, 0, 1, 1, 0);
        QVERIFY(everything(b).isEmpty());
        QCOMPARE(invariants(b), QString());
    }
    QCOMPARE(long(heap::liveBlocks), blocksBefore);
}

QTEST_APPLESS_MAIN(TestMove)
#include "tst_move.moc"
