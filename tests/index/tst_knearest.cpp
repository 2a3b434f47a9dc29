// queryKNearest: the k entries nearest to a point, nearest first, ties by id
// then pos, equal to a sorted brute-force list on every record set, on
// trees filled one by one and packed, and free of heap allocations for
// small k.

#include "RecordSets.h"
#include "ReplacedGlobalNew.h"
#include "TreeFixture.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

using recordsets::Kind;
using recordsets::Model;

Q_DECLARE_METATYPE(recordsets::Kind)

namespace {

using Pairs = QList<std::pair<int, int>>;

const double inf = std::numeric_limits<double>::infinity();
const double notANumber = std::numeric_limits<double>::quiet_NaN();

QString describe(const Pairs& pairs) {
    QStringList parts;
    for (const auto& p : pairs)
        parts << QStringLiteral("(%1,%2)").arg(p.first).arg(p.second);
    return parts.join(' ');
}

// A record set as the flat model, an index filled one by one and one packed.
struct Indexed {
    Model model;
    ZSpatialIndexPro oneByOne;
    ZSpatialIndexPro packed;
    explicit Indexed(const QList<ZSpatialIndexProObject>& records) {
        model.add(records);
        addOneByOne(oneByOne, records);
        packed.load(records);
    }
};

} // namespace

class TestKNearest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void againstBruteForce_data();
    void againstBruteForce();
    void edgeCases();
    void boundedByDistance_data();
    void boundedByDistance();
    void tiesByIdThenPos();
    void noAllocationForSmallK();
};

void TestKNearest::againstBruteForce_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("n");
    for (Kind kind : recordsets::allKinds) {
        for (int n : {0, 1, 3, 5, 17, 64, 257, 1500})
            QTest::addRow("%s, %d", qPrintable(recordsets::nameOf(kind)), n) << kind << n;
    }
}

// Many points and k, on a tree filled one by one and on the same entries
// packed: both equal the sorted brute-force list.
void TestKNearest::againstBruteForce() {
    QFETCH(Kind, kind);
    QFETCH(int, n);
    const Indexed indexed(recordsets::make(kind, n, 77 + n));
    const Model& model = indexed.model;
    const ZSpatialIndexPro& oneByOne = indexed.oneByOne;
    const ZSpatialIndexPro& packed = indexed.packed;

    workloads::Random rng(std::uint64_t(n) + 5);
    const unsigned ks[] = {1, 2, 3, 4, 5, 10, 16, 17, 40, unsigned(n), unsigned(n) + 3};
    for (int q = 0; q < 60; ++q) {
        // Points inside the data, at its edge and far away.
        const double spread = q % 10 == 9 ? 1e6 : 250;
        const double x = q % 7 == 0 ? 6 : rng.uniform(-spread, spread);
        const double y = q % 7 == 0 ? 6.5 : rng.uniform(-spread, spread);
        for (unsigned k : ks) {
            const Pairs expected = recordsets::kNearest(model.live, k, x, y);
            const Pairs got = oneByOne.queryKNearest(k, x, y, 0);
            QVERIFY2(got == expected, qPrintable(QStringLiteral("k %1 at (%2, %3): %4, want %5")
                                                     .arg(k)
                                                     .arg(x)
                                                     .arg(y)
                                                     .arg(describe(got), describe(expected))));
            QCOMPARE(packed.queryKNearest(k, x, y, 3), expected);
        }
    }
}

void TestKNearest::edgeCases() {
    ZSpatialIndexPro index;
    QCOMPARE(index.queryKNearest(5, 0, 0, 0), Pairs());
    index.addToIndex(1, 0, 0, 0, 0, 1, 1, 0);
    index.addToIndex(2, 0, 5, 0, 0, 6, 1, 0);
    index.addToIndex(3, 0, 2, 0, 0, 3, 1, 0);
    index.addToIndex(3, 0, 2, 0, 0, 3, 1, 0); // stored twice: found twice
    QCOMPARE(index.queryKNearest(0, 0, 0, 0), Pairs());
    QCOMPARE(index.queryKNearest(2, 4, 0.5, 0), Pairs({{2, 0}, {3, 0}}));
    QCOMPARE(index.queryKNearest(9, 0.5, 0.5, 0), Pairs({{1, 0}, {3, 0}, {3, 0}, {2, 0}}));
    QCOMPARE(index.queryKNearest(std::numeric_limits<unsigned>::max(), 2.5, 0.5, 0),
             Pairs({{3, 0}, {3, 0}, {1, 0}, {2, 0}}));
    // A point on a box's border lies at distance 0 from it.
    QCOMPARE(index.queryKNearest(1, 6, 1, 0), Pairs({{2, 0}}));
    for (double bad : {notANumber, inf, -inf}) {
        QCOMPARE(index.queryKNearest(3, bad, 0, 0), Pairs());
        QCOMPARE(index.queryKNearest(3, 0, bad, 0), Pairs());
    }
    // z is ignored, NaN included.
    QCOMPARE(index.queryKNearest(1, 0.5, 0.5, notANumber), Pairs({{1, 0}}));
    // Far away every distance overflows to infinity: all tie, by id.
    QCOMPARE(index.queryKNearest(2, 1e300, -1e300, 0), Pairs({{1, 0}, {2, 0}}));
}

void TestKNearest::boundedByDistance_data() {
    QTest::addColumn<Kind>("kind");
    for (Kind kind : recordsets::allKinds)
        QTest::addRow("%s", qPrintable(recordsets::nameOf(kind))) << kind;
}

// The bounded form equals the brute-force answer of the entries within the
// distance (closed), one by one and packed; a NaN or negative distance gives
// nothing, an infinite one the unbounded answer.
void TestKNearest::boundedByDistance() {
    QFETCH(Kind, kind);
    const Indexed indexed(recordsets::make(kind, 700, 91));
    const Model& model = indexed.model;
    const ZSpatialIndexPro& oneByOne = indexed.oneByOne;
    const ZSpatialIndexPro& packed = indexed.packed;
    workloads::Random rng(19);
    for (int q = 0; q < 30; ++q) {
        const double x = rng.uniform(-250, 250);
        const double y = rng.uniform(-250, 250);
        // The distance of the third nearest, so that entries lie exactly on the bound.
        const Pairs three = recordsets::kNearest(model.live, 3, x, y);
        double onBound = 0;
        for (const recordsets::Entry& e : model.live) {
            if (std::make_pair(std::get<0>(e), std::get<1>(e)) == three.back())
                onBound = std::sqrt(recordsets::squaredDistance(e, x, y));
        }
        for (const double maxDistance : {0.0, 1.0, onBound, 25.0, 1e9, inf}) {
            std::vector<recordsets::Entry> near;
            for (const recordsets::Entry& e : model.live) {
                if (recordsets::squaredDistance(e, x, y) <= maxDistance * maxDistance)
                    near.push_back(e);
            }
            for (const unsigned k : {1u, 3u, 16u, 17u, 1000u}) {
                const Pairs expected = recordsets::kNearest(near, k, x, y);
                QCOMPARE(oneByOne.queryKNearest(k, x, y, 0, maxDistance), expected);
                QCOMPARE(packed.queryKNearest(k, x, y, 0, maxDistance), expected);
            }
        }
    }
    QCOMPARE(oneByOne.queryKNearest(5, 1, 1, 0, inf), oneByOne.queryKNearest(5, 1, 1, 0));
    for (const double bad : {notANumber, -1.0, -inf})
        QCOMPARE(oneByOne.queryKNearest(5, 1, 1, 0, bad), Pairs());
}

// Entries at equal distance come by id, then pos, whatever the order of
// adding and the shape.
void TestKNearest::tiesByIdThenPos() {
    // Points on the corners of a square around the origin, all at the same
    // distance, ids shuffled; added in one order and in the other.
    const int ids[] = {9, 4, 7, 1, 8, 2, 6, 3, 5, 0, 11, 10};
    auto addCorner = [&ids](ZSpatialIndexPro& index, int i) {
        const double x = (i % 2 ? -10 : 10), y = (i % 4 < 2 ? -10 : 10);
        index.addToIndex(ids[i], i % 2, x, y, 0, x, y, 0);
    };
    ZSpatialIndexPro forward, backward;
    for (int i = 0; i < 12; ++i) {
        addCorner(forward, i);
        addCorner(backward, 11 - i);
    }
    Pairs byId;
    for (int id = 0; id < 12; ++id) {
        const int i = int(std::find(std::begin(ids), std::end(ids), id) - std::begin(ids));
        byId.append({id, i % 2});
    }
    QCOMPARE(forward.queryKNearest(12, 0, 0, 0), byId);
    QCOMPARE(backward.queryKNearest(5, 0, 0, 0), byId.mid(0, 5));
    backward.pack();
    QCOMPARE(backward.queryKNearest(5, 0, 0, 0), byId.mid(0, 5));
    // The same id under several positions: by pos.
    ZSpatialIndexPro one;
    for (int pos : {5, 1, 3, 0, 2})
        one.addToIndex(4, pos, 1, 1, 0, 2, 2, 0);
    QCOMPARE(one.queryKNearest(3, 0, 0, 0), Pairs({{4, 0}, {4, 1}, {4, 2}}));
}

// Up to k = 16 the search runs without operator new; the returned list comes
// from Qt's own allocator, which this count does not see.
void TestKNearest::noAllocationForSmallK() {
    ZSpatialIndexPro index;
    index.load(recordsets::make(Kind::Clustered, 20000, 4));
    workloads::Random rng(9);
    for (unsigned k : {1u, 10u, 16u}) {
        for (int q = 0; q < 100; ++q) {
            const double x = rng.uniform(-1000, 1000), y = rng.uniform(-1000, 1000);
            const long before = heap::allocations;
            const Pairs got = index.queryKNearest(k, x, y, 0);
            QCOMPARE(heap::allocations - before, 0L);
            QCOMPARE(got.size(), qsizetype(k));
        }
    }
}

QTEST_APPLESS_MAIN(TestKNearest)
#include "tst_knearest.moc"
