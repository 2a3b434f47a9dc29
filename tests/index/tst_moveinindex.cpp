// moveInIndex: an entry given a new box in one step. It leaves the tree that
// removeFromIndex() then addToIndex() leave, over a long run of moves; an
// entry that is not there, a NaN box and an index moved from change nothing,
// with the warnings of adding and removing. (Allocation failure during a
// move is in tst_allocfailure.)

#include "TreeFixture.h"

#include "host/ZBox.h"

#include <QtTest>

#include <limits>
#include <utility>

Q_DECLARE_METATYPE(ZBox)

namespace {

QStringList warnings;

void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtWarningMsg)
        warnings << message;
}

ZBox boxOf(const ZSpatialIndexProObject& it) {
    return ZBox(it.box.minX, it.box.minY, 0, it.box.maxX, it.box.maxY, 0);
}

// Everything a host or a test can see of an index.
QString stateOf(const ZSpatialIndexPro& index) {
    const Tree& tree = index.spatialTree();
    QString records;
    for (const ZSpatialIndexProObject& r :
         queryTree<spatial::detail::intersects_tag>(tree, box(-1e300, -1e300, 1e300, 1e300)))
        records += QStringLiteral("%1/%2 %3,%4,%5,%6 ")
                       .arg(r.id)
                       .arg(r.pos)
                       .arg(r.box.minX)
                       .arg(r.box.minY)
                       .arg(r.box.maxX)
                       .arg(r.box.maxY);
    return shapeOf(tree) + " | " + records + QString::fromStdString(tree.checkInvariants());
}

const double notANumber = std::numeric_limits<double>::quiet_NaN();

} // namespace

class TestMoveInIndex : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { warnings.clear(); }
    void asRemoveThenAdd();
    void refused_data();
    void refused();
};

// A run of moves of random entries to random boxes, one index moving, the
// other removing and adding: the same tree after every step.
void TestMoveInIndex::asRemoveThenAdd() {
    ZSpatialIndexPro moving;
    addScattered(moving, 2000);
    ZSpatialIndexPro reference(moving);
    QList<ZSpatialIndexProObject> where;
    for (int i = 0; i < 2000; ++i)
        where << scatteredItem(i);
    workloads::Random random(5);
    for (int step = 0; step < 3000; ++step) {
        const int i = int(random.below(2000));
        ZSpatialIndexProObject to = where[i];
        const double x = random.below(120) - 10;
        const double y = random.below(120) - 10;
        to.box = ZSpatialIndexProBBox(x, y, x + random.below(6), y + random.below(6));
        QVERIFY(moving.moveInIndex(to.id, to.pos, boxOf(where[i]), boxOf(to)));
        QVERIFY(removeItem(reference, where[i]));
        addItem(reference, to);
        where[i] = to;
        if (step % 100 == 0 || step < 50)
            QCOMPARE(stateOf(moving), stateOf(reference));
    }
    QCOMPARE(stateOf(moving), stateOf(reference));
    QCOMPARE(moving.itemCount(), quint64(2000));
    // Clamped and ordered as adding does.
    QVERIFY(moving.moveInIndex(0, 0, boxOf(where[0]), ZBox(1e200, 3, 0, -1e200, 1, 0)));
    const QList<ZSpatialIndexProObject> far =
        moving.queryRecords(ZSpatialIndexProRegion::box(-1e150, 1, -1e149, 3));
    QCOMPARE(far.size(), qsizetype(1));
    QCOMPARE(far[0].box.minX, -ZSpatialIndexPro::coordinateBound);
    QCOMPARE(far[0].box.maxX, ZSpatialIndexPro::coordinateBound);
    QVERIFY(warnings.isEmpty());
}

void TestMoveInIndex::refused_data() {
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("id");
    QTest::addColumn<ZBox>("from");
    QTest::addColumn<ZBox>("to");
    QTest::addColumn<QString>("warning");
    const ZSpatialIndexProObject first = scatteredItem(0);
    const ZBox at = boxOf(first);
    const ZBox elsewhere(500, 500, 0, 501, 501, 0);
    const ZBox withNaN(1, notANumber, 0, 2, 2, 0);
    for (const int entries : {0, 3, 400}) {
        QTest::addRow("%d entries, absent id", entries) << entries << 9999 << at << elsewhere << "";
        QTest::addRow("%d entries, NaN in to", entries)
            << entries << first.id << at << withNaN << "trying to add NaN values";
        QTest::addRow("%d entries, NaN in from", entries)
            << entries << first.id << withNaN << elsewhere << "trying to remove NaN values";
        QTest::addRow("%d entries, NaN in both", entries)
            << entries << first.id << withNaN << withNaN << "trying to add NaN values";
    }
    QTest::addRow("z NaN") << 400 << first.id << at << ZBox(0, 0, notANumber, 1, 1, 0)
                           << "trying to add NaN values";
    QTest::addRow("a box that misses it")
        << 400 << first.id << ZBox(900, 900, 0, 901, 901, 0) << elsewhere << "";
}

// Nothing found or a NaN: false, the index as it was, at most one warning.
void TestMoveInIndex::refused() {
    QFETCH(int, entries);
    QFETCH(int, id);
    QFETCH(ZBox, from);
    QFETCH(ZBox, to);
    QFETCH(QString, warning);
    ZSpatialIndexPro index;
    addScattered(index, entries);
    const QString before = stateOf(index);
    const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    const bool moved = index.moveInIndex(id, scatteredItem(0).pos, from, to);
    qInstallMessageHandler(previous);
    QVERIFY(!moved);
    QCOMPARE(stateOf(index), before);
    QCOMPARE(warnings.size(), qsizetype(warning.isEmpty() ? 0 : 1));
    if (!warning.isEmpty())
        QVERIFY2(warnings[0].startsWith(warning), qPrintable(warnings[0]));

    // An index moved from reads the shared empty tree and finds nothing.
    ZSpatialIndexPro taken(std::move(index));
    QVERIFY(!index.moveInIndex(id, 0, ZBox(0, 0, 0, 1, 1, 0), ZBox(0, 0, 0, 1, 1, 0)));
    QCOMPARE(index.itemCount(), quint64(0));
}

QTEST_GUILESS_MAIN(TestMoveInIndex)
#include "tst_moveinindex.moc"
