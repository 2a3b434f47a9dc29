// ZSpatialIndexPro as the host uses it: lifecycle and counters, the
// normalisation of added and removed boxes, result maps, copies and clear.

#include "TreeFixture.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <memory>

namespace {

// NaN compares false with everything, so min, max and clamp give results that depend on argument
// order. That is why the tests below treat it separately from the infinities, which order and
// clamp like ordinary numbers.
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// The record stored by the first add into an empty index.
ZSpatialIndexProBBox storedBox(const ZSpatialIndexPro& index) {
    // Reads slot 0 of the root directly, so it holds only while the root is still a leaf and at
    // least one record has been added. In a taller tree the records lie further down.
    return index.spatialTree().rootNode()->values[0].box;
}

// Empty when the tree's levels lie within the bound for n entries.
QString heightOutsideTheBound(const ZSpatialIndexPro& index) {
    // A lone leaf has level 0, hence the + 1. For n = 300 the levels must lie in 5 to 8: 4^4 = 256
    // is too few places, and 2^9 = 512 exceeds 300. One level is exempt from the lower fill,
    // because a root leaf may hold a single entry or none.
    const double n = double(index.itemCount());
    const int levels = index.spatialTree().rootNode()->level + 1;
    if (n <= std::pow(4.0, levels) && (levels == 1 || std::pow(2.0, levels) <= n))
        return QString();
    // The text carries both numbers, so a failed comparison with the empty string prints the
    // height that broke the bound.
    return QStringLiteral("%1 levels for %2 entries").arg(levels).arg(n);
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data fills the table whose rows
// are fed to the slot named without that ending. The class has no fields: each test builds its own
// indexes, so the tests can run alone or in any order. A new test needs its declaration here as
// well as its body.
class TestZSpatialIndexPro : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void records();
    void lifecycleCounters();
    void createGivesAnEmptyIndependentIndex();
    void clear();
    void normalisation_data();
    void normalisation();
    void nanIsRejected_data();
    void nanIsRejected();
    void nanWarningWritesValuesAsQDebug_data();
    void nanWarningWritesValuesAsQDebug();
    void zIsIgnored();
    void resultMaps();
    void resultSetsAreIndependent_data();
    void resultSetsAreIndependent();
    void regionQueries_data();
    void regionQueries();
    void queriesAreNotClamped();
    void nearest_data();
    void nearest();
    void nearestPair();
    void mapsHoldTheTreesAnswers_data();
    void mapsHoldTheTreesAnswers();
    void removal_data();
    void removal();
    void removeDuplicatesOneByOne();
    void removalExamples();
    void boxOverloads();
    void inheritedForms();
    void heightWithinTheBound_data();
    void heightWithinTheBound();
    void copies();
};

// Equality of records rests on id and position. Both operators are checked for each differing
// field, since a change to one could leave the other behind.
void TestZSpatialIndexPro::records() {
    const ZSpatialIndexProObject a(0, 0, 1, 1, 5, 0);
    QVERIFY(a == ZSpatialIndexProObject(7, 7, 9, 9, 5, 0)); // boxes are not compared
    QVERIFY(!(a == ZSpatialIndexProObject(0, 0, 1, 1, 5, 1)));
    QVERIFY(!(a == ZSpatialIndexProObject(0, 0, 1, 1, 6, 0)));
    QVERIFY(!(a != ZSpatialIndexProObject(7, 7, 9, 9, 5, 0)));
    QVERIFY(a != ZSpatialIndexProObject(0, 0, 1, 1, 5, 1));
    QVERIFY(a != ZSpatialIndexProObject(0, 0, 1, 1, 6, 0));

    ZSpatialIndexProObject r(1, 2, 3, 4, 0, 0);
    const ZSpatialIndexProIndexable indexable;
    // The pointers are taken before the record is changed and read afterwards. Seeing -2 and 30
    // through them shows that min and max point into the record itself, with y right after x, so
    // they are good only as long as the record lives.
    const double* lo = indexable.min(r);
    const double* hi = indexable.max(r);
    r.box.minY = -2;
    r.box.maxX = 30;
    QCOMPARE(lo[0], 1.0);
    QCOMPARE(lo[1], -2.0);
    QCOMPARE(hi[0], 30.0);
    QCOMPARE(hi[1], 4.0);

    // The box type does not order its corners. That is done when a box is added to or removed from
    // the index, as normalisation() shows.
    const ZSpatialIndexProBBox unordered(5, 6, 1, 2); // stored as given
    QCOMPARE(unordered.minX, 5.0);
    QCOMPARE(unordered.maxY, 2.0);
}

void TestZSpatialIndexPro::lifecycleCounters() {
    // All counts are taken relative to the value on entry, so an index alive elsewhere does not
    // disturb them.
    const int before = liveIndexes();
    auto a = std::make_unique<ZSpatialIndexPro>();
    auto b = std::make_unique<ZSpatialIndexPro>();
    QCOMPARE(liveIndexes(), before + 2);
    b.reset();
    QCOMPARE(liveIndexes(), before + 1);

    // The caller owns what create() returns. The smart pointer deletes it through the base type,
    // and the last comparison of this test shows that this deletion is counted too.
    std::unique_ptr<ZSpatialIndex> created(a->create());
    QCOMPARE(liveIndexes(), before + 2);
    a->clear();
    QCOMPARE(liveIndexes(), before + 2);
    {
        // Copy construction has to count up like the default constructor. If it did not,
        // destroying the copy at the end of the scope would still count down and the final total
        // would be one short.
        ZSpatialIndexPro copy(*a);
        QCOMPARE(liveIndexes(), before + 3);
        copy = *a; // assignment constructs nothing
        QCOMPARE(liveIndexes(), before + 3);
    }
    created.reset();
    a.reset();
    QCOMPARE(liveIndexes(), before);
}

void TestZSpatialIndexPro::createGivesAnEmptyIndependentIndex() {
    auto first = std::make_unique<ZSpatialIndexPro>();
    // The source is filled before create() is called, so an index that took over entries or shared
    // storage would show up in the empty query below.
    addScattered(*first, 50);
    std::unique_ptr<ZSpatialIndex> second(first->create());
    QVERIFY(dynamic_cast<ZSpatialIndexPro*>(second.get()));
    QVERIFY(second->queryIntersected(-1e300, -1e300, 0, 1e300, 1e300, 0).isEmpty());

    second->addToIndex(1000, 0, 0, 0, 0, 1, 1, 0);
    QCOMPARE(everything(*first).size(), 50);
    // The source is destroyed before the second index is queried again, which would fail if the
    // two shared any nodes.
    first.reset();
    QCOMPARE(second->queryContained(-1, -1, 0, 2, 2, 0), ResultMap({{1000, {0}}}));
}

void TestZSpatialIndexPro::clear() {
    ZSpatialIndexPro index;
    index.clear(); // on an empty index
    QVERIFY(everything(index).isEmpty());

    addScattered(index, 300);
    // Makes sure there are nested nodes to release. With a single leaf the checks after clear()
    // would say little.
    QVERIFY(index.spatialTree().rootNode()->level >= 3);
    index.clear();
    QCOMPARE(index.itemCount(), quint64(0));
    QCOMPARE(index.spatialTree().rootNode()->level, 0);
    QCOMPARE(index.spatialTree().rootNode()->count, 0u);
    QVERIFY(everything(index).isEmpty());
    QVERIFY(index.queryNearestNeighbor(1u, 0, 0, 0).isEmpty());

    // A cleared index must be ready for use again, with an empty leaf as root and nothing left of
    // the 300 earlier entries.
    index.addToIndex(4, 2, 0, 0, 0, 1, 1, 0);
    QCOMPARE(everything(index), ResultMap({{4, {2}}}));
}

// The first four columns are the corners as given, the last four the box expected in the tree.
// Each axis is treated by itself: values are clamped to -1e150..1e150 and the smaller becomes the
// minimum. In the row "infinities", x goes from (Inf, 1) to [1, 1e150] and y from (-Inf, 2) to
// [-1e150, 2].
void TestZSpatialIndexPro::normalisation_data() {
    QTest::addColumn<double>("x1");
    QTest::addColumn<double>("y1");
    QTest::addColumn<double>("x2");
    QTest::addColumn<double>("y2");
    QTest::addColumn<double>("minX");
    QTest::addColumn<double>("minY");
    QTest::addColumn<double>("maxX");
    QTest::addColumn<double>("maxY");

    QTest::newRow("ordered") << 0.0 << 5.0 << 10.0 << 20.0 << 0.0 << 5.0 << 10.0 << 20.0;
    QTest::newRow("reversed") << 10.0 << 20.0 << 0.0 << 5.0 << 0.0 << 5.0 << 10.0 << 20.0;
    QTest::newRow("mixed") << 10.0 << 5.0 << 0.0 << 20.0 << 0.0 << 5.0 << 10.0 << 20.0;
    QTest::newRow("infinities") << Inf << -Inf << 1.0 << 2.0 << 1.0 << -1e150 << 1e150 << 2.0;
    QTest::newRow("beyond the bound")
        << 2e150 << -3e200 << 0.0 << 0.0 << 0.0 << -1e150 << 1e150 << 0.0;
    QTest::newRow("exactly the bounds")
        << -1e150 << 1e150 << 1e150 << -1e150 << -1e150 << -1e150 << 1e150 << 1e150;
    QTest::newRow("clamped before ordering")
        << 3e150 << 0.0 << 7.0 << 1.0 << 7.0 << 0.0 << 1e150 << 1.0;
    // Both x values clamp to 1e150, so the box collapses to zero width on the bound. It is still
    // stored, like the point and the segment below.
    QTest::newRow("both beyond, same side")
        << 5e150 << 0.0 << 2e150 << 0.0 << 1e150 << 0.0 << 1e150 << 0.0;
    QTest::newRow("point") << 3.0 << 4.0 << 3.0 << 4.0 << 3.0 << 4.0 << 3.0 << 4.0;
    QTest::newRow("vertical segment") << 3.0 << 9.0 << 3.0 << -1.0 << 3.0 << -1.0 << 3.0 << 9.0;
}

void TestZSpatialIndexPro::normalisation() {
    QFETCH(double, x1);
    QFETCH(double, y1);
    QFETCH(double, x2);
    QFETCH(double, y2);
    ZSpatialIndexPro index;
    // The z values are given in reverse order on purpose: they must neither affect the stored box
    // nor get the entry refused.
    index.addToIndex(1, 2, x1, y1, 100, x2, y2, -100);
    QCOMPARE(index.itemCount(), quint64(1));
    const ZSpatialIndexProBBox b = storedBox(index);
    QTEST(b.minX, "minX");
    QTEST(b.minY, "minY");
    QTEST(b.maxX, "maxX");
    QTEST(b.maxY, "maxY");
    QCOMPARE(index.spatialTree().rootNode()->values[0].id, 1);
    QCOMPARE(index.spatialTree().rootNode()->values[0].pos, 2);

    // Removing normalises the same way: the same call finds the entry.
    QVERIFY(index.removeFromIndex(1, 2, x2, y2, 0, x1, y1, 0));
    QCOMPARE(index.itemCount(), quint64(0));
}

// Each row puts NaN in one of the six arguments and gives the tail of the warning, with the other
// arguments keeping their values 1 to 6. The z rows matter because z is otherwise ignored, yet a
// NaN there still rejects the call.
void TestZSpatialIndexPro::nanIsRejected_data() {
    QTest::addColumn<int>("slot");
    QTest::addColumn<QString>("values");
    const char* values[] = {"nan 2 3 4 5 6", "1 nan 3 4 5 6", "1 2 nan 4 5 6",
                            "1 2 3 nan 5 6", "1 2 3 4 nan 6", "1 2 3 4 5 nan"};
    const char* names[] = {"x1", "y1", "z1", "x2", "y2", "z2"};
    for (int i = 0; i < 6; ++i)
        QTest::newRow(names[i]) << i << QString::fromLatin1(values[i]);
}

void TestZSpatialIndexPro::nanIsRejected() {
    QFETCH(int, slot);
    QFETCH(QString, values);
    double v[6] = {1, 2, 3, 4, 5, 6};
    v[slot] = NaN;

    ZSpatialIndexPro index;
    index.addToIndex(1, 0, 1, 2, 3, 4, 5, 6);
    // The expected message must be registered before the call that emits it. It has to match in
    // full, and the test fails if it never arrives.
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable("trying to add NaN values to spatial index " + values));
    index.addToIndex(2, 0, v[0], v[1], v[2], v[3], v[4], v[5]);
    QCOMPARE(index.itemCount(), quint64(1));
    QCOMPARE(everything(index), ResultMap({{1, {0}}}));

    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable("trying to remove NaN values to spatial index " + values));
    // Entry (1, 0) does exist, and in a single leaf it would be found whatever box is given (see
    // removalExamples), so the false result comes from the NaN check and not from a failed search.
    QVERIFY(!index.removeFromIndex(1, 0, v[0], v[1], v[2], v[3], v[4], v[5]));
    QCOMPARE(index.itemCount(), quint64(1));
}

void TestZSpatialIndexPro::nanWarningWritesValuesAsQDebug_data() {
    QTest::addColumn<double>("value");
    // The values sit where number formatting tends to differ. At six digits 1075.125 and 0.1953125
    // are exact ties, giving 1075.13 and 0.195313 rather than the even 1075.12 and 0.195312.
    // 999999.5 rounds up into exponent form as 1e+06, and 4.9e-324 is the smallest double above
    // zero.
    const double values[] = {0.0,
                             -0.0,
                             1.0 / 3,
                             -2.5,
                             1075.125,
                             -1075.125,
                             0.1953125,
                             123456.5,
                             1234567.0,
                             1e-5,
                             1e150,
                             -1e150,
                             4.9e-324,
                             2.2250738585072014e-308,
                             1.7976931348623157e308,
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             999999.5,
                             9999995.0};
    for (const double v : values)
        QTest::newRow(qPrintable(QString::number(v, 'g', 17))) << v;
}

// The warning writes the values as qDebug() does (six digits, ties away from
// zero, one zero, nan without a sign), whatever the locale.
void TestZSpatialIndexPro::nanWarningWritesValuesAsQDebug() {
    QFETCH(double, value);
    QString expected;
    // QDebug itself writes the expected text, so the test follows its format instead of repeating
    // it. The stream is a temporary, so the string is complete once this statement ends. It puts a
    // space after each item, and the last one is trimmed off below.
    QDebug(&expected) << "trying to add NaN values to spatial index" << value << -NaN << value
                      << 0.0 << value << 1.0;
    ZSpatialIndexPro index;
    QTest::ignoreMessage(QtWarningMsg, qPrintable(expected.trimmed()));
    // The NaN in y1 triggers the warning whatever the row's value is, while the value itself
    // appears as x1, z1 and y2.
    index.addToIndex(1, 0, value, -NaN, value, 0, value, 1);
    QCOMPARE(index.itemCount(), quint64(0));
}

void TestZSpatialIndexPro::zIsIgnored() {
    ZSpatialIndexPro index;
    index.addToIndex(1, 0, 0, 0, 5, 1, 1, 5);
    index.addToIndex(1, 1, 0, 0, -7, 1, 1, 99);
    QCOMPARE(index.itemCount(), quint64(2));
    // The window's z of 1e9 matches neither entry's z, yet both are found. The same holds for the
    // point query and the nearest query that follow.
    QCOMPARE(index.queryContained(0, 0, 1e9, 1, 1, 1e9), ResultMap({{1, {0, 1}}}));
    QCOMPARE(index.queryIntersected(0.5, 0.5, -1, 0.5, 0.5, -1), ResultMap({{1, {0, 1}}}));
    QCOMPARE(index.queryNearestNeighbor(3u, 0.5, 0.5, 1e300), ResultMap({{1, {0, 1}}}));
}

void TestZSpatialIndexPro::resultMaps() {
    ZSpatialIndexPro index;
    index.addToIndex(3, 0, 0, 0, 0, 1, 1, 0);
    index.addToIndex(3, 1, 2, 2, 0, 3, 3, 0);
    index.addToIndex(3, 1, 2, 2, 0, 3, 3, 0); // the same pair twice
    index.addToIndex(1, 7, 0, 2, 0, 1, 3, 0);
    index.addToIndex(9, 0, 50, 50, 0, 51, 51, 0);
    // The count is of stored entries, so the repeated pair (3, 1) counts twice here, although the
    // result below shows position 1 once in the set for id 3.
    QCOMPARE(index.itemCount(), quint64(5));

    const ResultMap found = index.queryIntersected(0, 0, 0, 3, 3, 0, nullptr);
    QCOMPARE(found, ResultMap({{1, {7}}, {3, {0, 1}}}));
    QCOMPARE(found.firstKey(), 1); // ascending ids
    QVERIFY(index.queryIntersected(10, 10, 0, 20, 20, 0).isEmpty());
}

void TestZSpatialIndexPro::resultSetsAreIndependent_data() {
    QTest::addColumn<QList<int>>("positions");
    QTest::newRow("one small position") << QList<int>{0};
    QTest::newRow("small positions") << QList<int>{1, 3, 7};
    QTest::newRow("small and large") << QList<int>{0, 8};
    QTest::newRow("negative") << QList<int>{-1, 2};
    // Position 100 is added twice for each id and must appear once, so the expected set is {100,
    // 40000}.
    QTest::newRow("large, repeated") << QList<int>{100, 100, 40000};
}

// Every id gets the set of its positions whatever their values, and a set
// changed by one caller shows in no other map, nor in later answers.
void TestZSpatialIndexPro::resultSetsAreIndependent() {
    QFETCH(QList<int>, positions);
    ZSpatialIndexPro index;
    QSet<int> expected;
    // Two ids get the same positions, so their sets are equal. If both keys, or two answers, were
    // backed by one set without separation on write, the edits below would leak.
    for (int id : {4, 2}) {
        for (int pos : positions)
            index.addToIndex(id, pos, 0, 0, 0, 1, 1, 0);
    }
    for (int pos : positions)
        expected.insert(pos);
    const ResultMap want{{2, expected}, {4, expected}};

    ResultMap first = index.queryIntersected(0, 0, 0, 1, 1, 0);
    const ResultMap second = index.queryContained(0, 0, 0, 1, 1, 0);
    QCOMPARE(first, want);
    QCOMPARE(second, want);
    // The two edits go in opposite directions, one adding and one removing, on different keys. The
    // earlier map, a repeated query and a nearest query must all still give the original sets.
    first[2].insert(12345);
    first[4].remove(positions.first());
    QCOMPARE(second, want);
    QCOMPARE(index.queryIntersected(0, 0, 0, 1, 1, 0), want);
    QCOMPARE(index.queryNearestNeighbor(1u, 0.5, 0.5, 0), want);
}

void TestZSpatialIndexPro::regionQueries_data() {
    // Each row is one window asked both ways. Boxes are closed: the window [1,2]x[0,1] of "edge
    // contact" touches entry 1 at x = 1 and entry 2 at x = 2, so both intersect it, but neither
    // lies inside.
    QTest::addColumn<QList<double>>("corners"); // x1 y1 x2 y2
    QTest::addColumn<ResultMap>("intersected");
    QTest::addColumn<ResultMap>("contained");

    // Entries: 1 [0,1]x[0,1], 2 [2,3]x[0,1].
    QTest::newRow("edge contact") << QList<double>{1, 0, 2, 1} << ResultMap({{1, {0}}, {2, {0}}})
                                  << ResultMap();
    QTest::newRow("equal box") << QList<double>{0, 0, 1, 1} << ResultMap({{1, {0}}})
                               << ResultMap({{1, {0}}});
    QTest::newRow("x swapped") << QList<double>{1, 0, 0, 1} << ResultMap({{1, {0}}})
                               << ResultMap({{1, {0}}});
    QTest::newRow("y swapped") << QList<double>{0, 1, 1, 0} << ResultMap({{1, {0}}})
                               << ResultMap({{1, {0}}});
    // With x1 NaN the box runs from x2 up without bound; with x2 NaN from x1 down.
    QTest::newRow("x1 NaN") << QList<double>{NaN, 0, 1.5, 1} << ResultMap({{2, {0}}})
                            << ResultMap({{2, {0}}});
    QTest::newRow("x2 NaN") << QList<double>{1.5, 0, NaN, 1} << ResultMap({{1, {0}}})
                            << ResultMap({{1, {0}}});
    // The y range is [0.5, infinity). Both entries span y from 0 to 1, so they reach into it but
    // start below it, and neither is contained.
    QTest::newRow("y1 NaN") << QList<double>{-1, NaN, 4, 0.5} << ResultMap({{1, {0}}, {2, {0}}})
                            << ResultMap();
    // The y range runs from 1 down without bound, and since both entries end exactly at y = 1 they
    // are contained as well.
    QTest::newRow("y2 NaN") << QList<double>{-1, 1, 4, NaN} << ResultMap({{1, {0}}, {2, {0}}})
                            << ResultMap({{1, {0}}, {2, {0}}});
    QTest::newRow("y2 NaN, below") << QList<double>{-1, -5, 4, NaN} << ResultMap() << ResultMap();
    // With both x values NaN the window has no limit in x, so y alone decides: both entries reach
    // into [0, 0.5], but their top at y = 1 keeps them from being contained.
    QTest::newRow("x1 and x2 NaN")
        << QList<double>{NaN, 0, NaN, 0.5} << ResultMap({{1, {0}}, {2, {0}}}) << ResultMap();
}

void TestZSpatialIndexPro::regionQueries() {
    QFETCH(QList<double>, corners);
    ZSpatialIndexPro index;
    index.addToIndex(1, 0, 0, 0, 0, 1, 1, 0);
    index.addToIndex(2, 0, 2, 0, 0, 3, 1, 0);
    QTEST(index.queryIntersected(corners[0], corners[1], 0, corners[2], corners[3], 0),
          "intersected");
    QTEST(index.queryContained(corners[0], corners[1], 0, corners[2], corners[3], 0), "contained");
}

void TestZSpatialIndexPro::queriesAreNotClamped() {
    ZSpatialIndexPro index;
    index.addToIndex(1, 0, 0, 0, 0, 1e200, 1, 0); // stored up to 1e150
    QCOMPARE(index.queryContained(0, 0, 0, 2e150, 1, 0), ResultMap({{1, {0}}}));
    // The window starts beyond the bound. Were it clamped to 1e150 as stored boxes are, it would
    // touch the entry's right edge at 1e150 and find it.
    QVERIFY(index.queryIntersected(1.5e150, 0, 0, 2e150, 1, 0).isEmpty());
}

// The key count does not depend on k: an answer holds every entry whose squared distance is
// finite. From (1e153, -1e153) the sum of squares is about 2e306, which a double can hold. From x
// = 1e200 it would be 1e400, which overflows, so nothing is returned.
void TestZSpatialIndexPro::nearest_data() {
    QTest::addColumn<unsigned int>("k");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<int>("keys");

    QTest::newRow("one asked, all ten") << 1u << 0.0 << 0.0 << 10;
    QTest::newRow("none asked, all ten") << 0u << 0.0 << 0.0 << 10;
    QTest::newRow("far but finite") << 5u << 1e153 << -1e153 << 10;
    QTest::newRow("overflowing distance") << 5u << 1e200 << 0.0 << 0;
    QTest::newRow("NaN point") << 5u << NaN << 0.0 << 0;
    QTest::newRow("infinite point") << 5u << 0.0 << Inf << 0;
}

void TestZSpatialIndexPro::nearest() {
    QFETCH(unsigned int, k);
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(int, keys);

    ZSpatialIndexPro index;
    // Run for every row, so an empty index is asked with NaN, infinite and overflowing points too.
    QVERIFY(index.queryNearestNeighbor(k, x, y, 0).isEmpty());
    for (int i = 0; i < 10; ++i)
        index.addToIndex(i, 0, i * 10, 0, 0, i * 10 + 1, 1, 0);
    // A second position for id 4 at the far corner of the permitted range. It leaves the number of
    // keys at 10 but must join the set for id 4, showing that even an entry 1e150 away is not cut
    // off.
    index.addToIndex(4, 1, 1e150, 1e150, 0, 1e150, 1e150, 0);
    const ResultMap found = index.queryNearestNeighbor(k, x, y, 123, nullptr);
    QCOMPARE(found.size(), keys);
    if (keys)
        QCOMPARE(found.value(4), QSet<int>({0, 1}));
}

// The maps hold exactly what the tree's own searches deliver, whatever the
// size of the answer (a window's worth or many more, sorted another way),
// ids and positions of either sign and beyond the shared small sets, twins,
// and points from which only some entries are at a finite distance.
void TestZSpatialIndexPro::mapsHoldTheTreesAnswers_data() {
    QTest::addColumn<int>("entries");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");

    // sqrt of the largest double: beyond it a squared distance overflows.
    const double edge = 1.3407807929942596e154;
    // Entries reach out to 1e150 on both sides of the origin. Seen from x = edge, one at +1e150 is
    // near enough for a finite square, while one at -1e150 is about 1.3409e154 away and its square
    // overflows. The answer therefore splits the entries instead of taking all or none.
    for (int entries : {1, 20, 33, 3000}) {
        const QByteArray size = QByteArray::number(entries) + " entries, ";
        QTest::newRow(size + "inside") << entries << 0.0 << 0.0;
        QTest::newRow(size + "far, some distances overflow") << entries << edge << 0.0;
        QTest::newRow(size + "far below, some overflow") << entries << 0.0 << -edge;
        QTest::newRow(size + "every distance overflows") << entries << 1e200 << 0.0;
        QTest::newRow(size + "NaN") << entries << NaN << 0.0;
    }
}

void TestZSpatialIndexPro::mapsHoldTheTreesAnswers() {
    QFETCH(int, entries);
    QFETCH(double, x);
    QFETCH(double, y);

    ZSpatialIndexPro index;
    // The fixed seed gives the same entries on every run, so a failing row can be repeated.
    std::mt19937 random(5);
    auto coordinate = [&random] {
        // Most near the origin, some out towards the bound on either side.
        const double c = double(random() % 2001) - 1000.0;
        // c lies in -1000..1000, so the scaled values reach exactly the bound of 1e150. At that
        // size the small widths added below are lost in rounding, and such boxes have no extent on
        // that axis.
        return random() % 4 == 0 ? c * 1e147 : c;
    };
    for (int i = 0; i < entries; ++i) {
        // The remainder is unsigned, so it is cast to int before the subtraction; otherwise small
        // values would wrap round to huge ones. Ids run from -100 to 299, so with 3000 entries
        // many records share an id.
        const int id = int(random() % 400) - 100;
        const int pos = random() % 5 == 0 ? int(random() % 70000) - 1000 : int(random() % 9);
        // The coordinates are drawn in statements of their own. Drawn inside the call's argument
        // list, their order would be left to the compiler and the entries could differ between
        // builds.
        const double x1 = coordinate();
        const double y1 = coordinate();
        index.addToIndex(id, pos, x1, y1, 0, x1 + double(random() % 5), y1 + 1, 0);
        // The twin has the same id and position but may differ in width. As i = 0 qualifies, the
        // rows for one entry hold two records.
        if (i % 7 == 0)
            index.addToIndex(id, pos, x1, y1, 0, x1 + 1, y1 + 1, 0); // a twin
    }
    // Plain reference for the merging done by the index: records with the same id and position
    // fall together in the set.
    auto mapOf = [](const std::vector<ZSpatialIndexProObject>& records) {
        ResultMap map;
        for (const auto& r : records)
            map[r.id].insert(r.pos);
        return map;
    };
    const Tree& tree = index.spatialTree();
    const double point[2] = {x, y};
    // Every stored record, tested one at a time: the nearest map holds those at a finite
    // distance.
    const double bound = ZSpatialIndexPro::coordinateBound;
    const auto stored =
        queryTree<spatial::detail::intersects_tag>(tree, box(-bound, -bound, bound, bound));
    // Guards the reference itself. Adding clamps every box into this window, so the search must
    // return each record, and one lost here would otherwise weaken the comparison below unnoticed.
    QCOMPARE(stored.size(), std::size_t(tree.size()));
    std::vector<ZSpatialIndexProObject> near;
    for (const ZSpatialIndexProObject& r : stored) {
        if (itemBranch(r).bbox.overlaps(point, 1e300))
            near.push_back(r);
    }
    QCOMPARE(index.queryNearestNeighbor(1u, x, y, 0), mapOf(near));

    // A window on the point's side of the sheet, so that large and small
    // answers both occur.
    const double x1 = std::isnan(x) ? 0 : std::clamp(x, -1e151, 1e151);
    // The clamp stops at 1e151, past the storage bound, so the window covers all entries out to
    // that side. x needs the extra NaN test because clamp passes NaN through; no row has a NaN y.
    const double y1 = std::clamp(y, -1e151, 1e151);
    // The tree's search takes a box already in order, so the corners are sorted here. The index
    // gets the raw ones and has to sort them itself: for x = edge it is asked from 1e151 back to
    // 500.
    const Box window =
        box(std::min(x1, 500.0), std::min(y1, 500.0), std::max(x1, 500.0), std::max(y1, 500.0));
    QCOMPARE(index.queryIntersected(x1, y1, 0, 500, 500, 0),
             mapOf(queryTree<spatial::detail::intersects_tag>(tree, window)));
    QCOMPARE(index.queryContained(x1, y1, 0, 500, 500, 0),
             mapOf(queryTree<spatial::detail::contains_tag>(tree, window)));
}

void TestZSpatialIndexPro::nearestPair() {
    ZSpatialIndexPro index;
    // An empty index answers with the pair (-1, -1).
    QCOMPARE(index.queryNearestNeighbor(0.0, 0.0, 0.0), std::make_pair(-1, -1));
    index.addToIndex(8, 3, 0, 0, 0, 1, 1, 0);
    index.addToIndex(5, 6, 100, 100, 0, 101, 101, 0);
    index.addToIndex(5, 2, 200, 200, 0, 201, 201, 0);
    // The expected pair is not the closest box, for (8, 3) touches the query point. It is the
    // lowest id, 5, with the lowest position stored under that id, 2.
    QCOMPARE(index.queryNearestNeighbor(0.0, 0.0, 0.0), std::make_pair(5, 2));
}

void TestZSpatialIndexPro::removal_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("pos");
    QTest::addColumn<QList<double>>("corners"); // x1 y1 z1 x2 y2 z2
    QTest::addColumn<bool>("removed");

    // Entry (1, 0) was added at (0, 0, 0)-(5e150, 2, 0); (2, 0) at (10, 10, 0)-(11, 11, 0).
    QTest::newRow("as added") << 1 << 0 << QList<double>{0, 0, 0, 5e150, 2, 0} << true;
    QTest::newRow("corners reversed, other z")
        << 1 << 0 << QList<double>{5e150, 2, 9, 0, 0, -9} << true;
    QTest::newRow("clamped to the same") << 1 << 0 << QList<double>{0, 0, 0, Inf, 2, 0} << true;
    QTest::newRow("absent position") << 1 << 1 << QList<double>{0, 0, 0, 5e150, 2, 0} << false;
    QTest::newRow("absent id") << 3 << 0 << QList<double>{0, 0, 0, 5e150, 2, 0} << false;
}

void TestZSpatialIndexPro::removal() {
    QFETCH(int, id);
    QFETCH(int, pos);
    QFETCH(QList<double>, corners);
    QFETCH(bool, removed);

    ZSpatialIndexPro index;
    // The same removal is first tried on an empty index, where it must fail for every row.
    QVERIFY(!index.removeFromIndex(id, pos, corners[0], corners[1], corners[2], corners[3],
                                   corners[4], corners[5]));
    index.addToIndex(1, 0, 0, 0, 0, 5e150, 2, 0);
    index.addToIndex(2, 0, 10, 10, 0, 11, 11, 0);
    QCOMPARE(index.removeFromIndex(id, pos, corners[0], corners[1], corners[2], corners[3],
                                   corners[4], corners[5]),
             removed);
    // Entry (2, 0) must survive in every row, whether or not the other one goes.
    QCOMPARE(index.itemCount(), quint64(removed ? 1 : 2));
    QCOMPARE(everything(index).contains(1), !removed);
    QVERIFY(everything(index).contains(2));
}

void TestZSpatialIndexPro::removeDuplicatesOneByOne() {
    ZSpatialIndexPro index;
    // Forty entries cannot fit in one node, so the duplicates are looked for in a tree of several
    // levels, where the box given guides the search.
    addScattered(index, 40);
    index.addToIndex(500, 0, 3, 3, 0, 4, 4, 0);
    index.addToIndex(500, 0, 3, 3, 0, 4, 4, 0);
    QCOMPARE(index.itemCount(), quint64(42));
    QVERIFY(index.removeFromIndex(500, 0, 3, 3, 0, 4, 4, 0));
    // The set for id 500 reads {0} with one copy or two, so it shows that one is left after the
    // first removal. Only the second removal empties it, and the third finds nothing.
    QCOMPARE(index.queryContained(3, 3, 0, 4, 4, 0).value(500), QSet<int>({0}));
    QVERIFY(index.removeFromIndex(500, 0, 3, 3, 0, 4, 4, 0));
    QVERIFY(!index.removeFromIndex(500, 0, 3, 3, 0, 4, 4, 0));
    QCOMPARE(index.itemCount(), quint64(40));
    QVERIFY(!everything(index).contains(500));
}

// The header's examples of removal: the box steers the search only once the
// tree has more than one node, and of two equal (id, pos) entries the first
// met goes, whichever box is given.
void TestZSpatialIndexPro::removalExamples() {
    ZSpatialIndexPro index;
    index.addToIndex(1, 0, 0, 0, 0, 1, 1, 0);
    QVERIFY(index.removeFromIndex(1, 0, 1, 1, 0, 0, 0, 0));
    QVERIFY(!index.removeFromIndex(1, 0, 0, 0, 0, 1, 1, 0));

    index.addToIndex(5, 0, 0, 0, 0, 1, 1, 0);
    index.addToIndex(5, 0, 2, 2, 0, 3, 3, 0);
    // The box given is that of the second entry, yet the first one goes: the queries below find
    // [0,1] empty and [2,3] still filled.
    QVERIFY(index.removeFromIndex(5, 0, 2, 2, 0, 3, 3, 0));
    QVERIFY(index.queryContained(0, 0, 0, 1, 1, 0).isEmpty());
    QCOMPARE(index.queryContained(2, 2, 0, 3, 3, 0), ResultMap({{5, {0}}}));

    // A single leaf: any box finds the entry. Split: a box far away misses it.
    index.addToIndex(6, 0, 0, 0, 0, 1, 1, 0);
    QVERIFY(index.removeFromIndex(6, 0, 50, 50, 0, 60, 60, 0));
    // Together with the entry left at [2,3] this makes six, more than the four a node can hold, so
    // the root has to split.
    for (int i = 0; i < 5; ++i)
        index.addToIndex(i, 0, i, 0, 0, i + 0.5, 0.5, 0);
    QVERIFY(index.spatialTree().rootNode()->level > 0);
    // The box overlaps no branch, so the search never reaches the leaf that holds the entry.
    // Callers must therefore remove with the box they added.
    QVERIFY(!index.removeFromIndex(0, 0, 50, 50, 0, 60, 60, 0));
    QVERIFY(index.removeFromIndex(0, 0, 0, 0, 0, 0.5, 0.5, 0));
}

void TestZSpatialIndexPro::boxOverloads() {
    ZSpatialIndexPro index;
    index.addToIndex(1, 4, ZBox(1, 1, 0, 0, 0, 0));
    // In the list form a box's place in the list becomes its position, so id 2 gets positions 0
    // and 1.
    index.addToIndex(2, QList<ZBox>{ZBox(5, 5, 0, 6, 6, 0), ZBox(7, 7, 0, 8, 8, 0)});
    QCOMPARE(index.queryContained(ZBox(0, 0, 0, 10, 10, 0)), ResultMap({{1, {4}}, {2, {0, 1}}}));
    QCOMPARE(index.queryIntersected(ZBox(0.5, 0.5, 0, 0.5, 0.5, 0)), ResultMap({{1, {4}}}));
    QVERIFY(index.removeFromIndex(1, 4, ZBox(0, 0, 0, 1, 1, 0)));
    // Positions 0 and 1 go, position 2 was never added.
    QVERIFY(!index.removeFromIndex(
        2, QList<ZBox>{ZBox(5, 5, 0, 6, 6, 0), ZBox(7, 7, 0, 8, 8, 0), ZBox(0, 0, 0, 1, 1, 0)}));
    QVERIFY(everything(index).isEmpty());
}

// The host base's bulk and list forms reach the index through its
// overrides: their boxes are clamped and checked as single additions are.
void TestZSpatialIndexPro::inheritedForms() {
    ZSpatialIndexPro pro;
    // Calls through the base reference pick the base's overloads, which then reach the index by
    // virtual dispatch. The derived object is kept by name for the checks on its counters.
    ZSpatialIndex& index = pro;
    index.bulkLoad(
        {1, 2}, {{ZBox(0, 0, 0, 1, 1, 0)}, {ZBox(2, 2, 0, 3, 3, 0), ZBox(0, 0, 0, 5e150, 1, 0)}});
    index.bulkLoadSimple({3}, {ZBox(4, 4, 0, 5, 5, 0)});
    QCOMPARE(pro.itemCount(), quint64(4));
    QCOMPARE(everything(pro), ResultMap({{1, {0}}, {2, {0, 1}}, {3, {0}}}));
    // The second box of id 2 was given up to 5e150. It is contained in a window ending at 1e150
    // only because it was clamped on the way in.
    QCOMPARE(index.queryContained(ZBox(0, 0, 0, 1e150, 1, 0)), ResultMap({{1, {0}}, {2, {1}}}));

    QTest::ignoreMessage(QtWarningMsg,
                         "ZSpatialIndex::bulkLoadSimple: got 2 ids but 1 boxes; nothing added");
    index.bulkLoadSimple({7, 8}, {ZBox(0, 0, 0, 1, 1, 0)});
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^trying to add NaN values"));
    // The NaN box is skipped by itself and does not stop the list: id 9 stays out while id 10 is
    // added. Ids 7 and 8 are missing from the keys because their list lengths did not match.
    index.bulkLoadSimple({9, 10}, {ZBox(0, 0, 0, NaN, 1, 0), ZBox(6, 6, 0, 7, 7, 0)});
    QCOMPARE(everything(pro).keys(), QList<int>({1, 2, 3, 10}));

    QVERIFY(
        index.removeFromIndex(2, QList<ZBox>{ZBox(2, 2, 0, 3, 3, 0), ZBox(0, 0, 0, Inf, 1, 0)}));
    // An empty list has nothing that could fail, so the result is true.
    QVERIFY(index.removeFromIndex(2, QList<ZBox>{}));
    // The second box stands for position 1, which id 3 never had, so the call returns false.
    // Position 0 is removed all the same, as the keys below show.
    QVERIFY(!index.removeFromIndex(3, QList<ZBox>{ZBox(4, 4, 0, 5, 5, 0), ZBox(4, 4, 0, 5, 5, 0)}));
    QCOMPARE(everything(pro).keys(), QList<int>({1, 10}));
}

void TestZSpatialIndexPro::heightWithinTheBound_data() {
    QTest::addColumn<int>("entries");
    QTest::addColumn<bool>("shuffled");
    // Five is the smallest count that needs a second level, and 17 the smallest that needs a
    // third, as 4^2 = 16. For 20000 the bound allows 8 to 14 levels.
    for (int entries : {5, 17, 300, 20000}) {
        QTest::addRow("%d entries in order", entries) << entries << false;
        QTest::addRow("%d entries shuffled", entries) << entries << true;
    }
}

// At most 4 and, below the root, at least 2 branches a node: a tree of n > 4
// entries has between log4(n) and log2(n) levels, and keeps to that bound
// when half of them are removed again.
void TestZSpatialIndexPro::heightWithinTheBound() {
    QFETCH(int, entries);
    QFETCH(bool, shuffled);
    ZSpatialIndexPro index;
    QList<QPointF> corners;
    std::uint64_t state = 12345;
    for (int i = 0; i < entries; ++i) {
        int cell = i;
        if (shuffled) {
            // Unsigned arithmetic wraps by definition, so the sequence is the same everywhere. The
            // shift leaves 31 bits, which fit an int. Cells can repeat, giving equal boxes under
            // different ids.
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            cell = int((state >> 33) % 100000);
        }
        // Cells are laid out row by row, 317 to a row: cell 1000 lands at (49, 3). The corner is
        // kept because the removal below needs the same box to find its entry.
        corners << QPointF(cell % 317, cell / 317);
        index.addToIndex(i, 0, corners[i].x(), corners[i].y(), 0, corners[i].x() + 1,
                         corners[i].y() + 1, 0);
    }
    QCOMPARE(heightOutsideTheBound(index), QString());
    for (int i = 1; i < entries; i += 2)
        QVERIFY(index.removeFromIndex(i, 0, corners[i].x(), corners[i].y(), 0, corners[i].x() + 1,
                                      corners[i].y() + 1, 0));
    // The tree has to shrink as well as grow. Of 5 entries 3 remain, and two levels would need at
    // least 4, so it must be back to a single leaf.
    QCOMPARE(heightOutsideTheBound(index), QString());
}

void TestZSpatialIndexPro::copies() {
    ZSpatialIndexPro original;
    addScattered(original, 120);
    const ResultMap all = everything(original);

    ZSpatialIndexPro copy(original);
    QCOMPARE(everything(copy), all);
    // The copy repeats the structure node for node, while the next line checks that the nodes are
    // its own.
    QCOMPARE(shapeOf(copy.spatialTree()), shapeOf(original.spatialTree()));
    QVERIFY(copy.spatialTree().rootNode() != original.spatialTree().rootNode());
    copy.clear();
    copy.addToIndex(999, 0, 0, 0, 0, 1, 1, 0);
    QCOMPARE(everything(original), all);

    ZSpatialIndexPro target;
    // The target starts with other entries, so the assignment has to replace them rather than add
    // to them.
    addScattered(target, 10);
    target = original;
    QCOMPARE(everything(target), all);
    // Changing the source after the assignment must not show in the target.
    QVERIFY(removeItem(original, scatteredItem(0)));
    QCOMPARE(everything(target), all);

    // Self-assignment through a reference. An assignment that released its nodes before reading
    // the source would lose everything here, so the contents and the tree's own consistency check
    // are both examined afterwards.
    ZSpatialIndexPro& alias = target;
    target = alias;
    QCOMPARE(everything(target), all);
    QCOMPARE(QString::fromStdString(target.spatialTree().checkInvariants()), QString());
}

// Provides main() without creating an application object, so these tests cannot rely on an event
// loop. The moc output is included after it because the Q_OBJECT class is declared in this source
// file and not in a header.
QTEST_APPLESS_MAIN(TestZSpatialIndexPro)
#include "tst_zspatialindexpro.moc"
