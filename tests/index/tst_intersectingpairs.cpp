// Intersecting pairs of an index and of two indexes against a brute-force
// oracle (the entries sorted by minimum x and swept): record sets with ties,
// points, lines, boxes clamped at the coordinate bound and repeated keys, in
// trees filled one by one and packed, and the county borders.

#include "RecordSets.h"
#include "TreeFixture.h"

#include "workloads/Records.h"

#include <QtTest>

#include <algorithm>
#include <tuple>
#include <vector>

Q_DECLARE_METATYPE(recordsets::Kind)

namespace {

using recordsets::Entry;
using Pairs = QList<ZSpatialIndexProPair>;

std::pair<int, int> keyOf(const Entry& e) {
    return {std::get<0>(e), std::get<1>(e)};
}

bool meet(const Entry& a, const Entry& b) {
    return !(std::get<2>(a) > std::get<4>(b) || std::get<2>(b) > std::get<4>(a) ||
             std::get<3>(a) > std::get<5>(b) || std::get<3>(b) > std::get<5>(a));
}

// Every pair of entries that meet, one from each side (side 0 and 1), or
// of distinct entries of one side when there is only one: sorted by minimum
// x, each entry is paired with those after it that start before it ends.
// A self pair comes with the lower key first, a two-side pair side 0 first.
Pairs oracle(const std::vector<Entry>& left, const std::vector<Entry>* right) {
    std::vector<std::pair<Entry, int>> all;
    for (const Entry& e : left)
        all.emplace_back(e, 0);
    for (std::size_t i = 0; right && i < right->size(); ++i)
        all.emplace_back((*right)[i], 1);
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
        return std::get<2>(a.first) < std::get<2>(b.first);
    });
    Pairs pairs;
    for (std::size_t i = 0; i < all.size(); ++i) {
        for (std::size_t j = i + 1;
             j < all.size() && !(std::get<2>(all[j].first) > std::get<4>(all[i].first)); ++j) {
            const auto& a = all[i];
            const auto& b = all[j];
            if (!meet(a.first, b.first) || (right && a.second == b.second))
                continue;
            std::pair<int, int> ka = keyOf(a.first), kb = keyOf(b.first);
            if (right ? a.second == 1 : kb < ka)
                std::swap(ka, kb);
            pairs.append(ZSpatialIndexProPair{ka, kb});
        }
    }
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

// The index joined with itself through queryIntersectingPairs(other): every
// ordered pair, each entry with itself.
Pairs orderedOracle(const std::vector<Entry>& entries) {
    Pairs pairs;
    for (const ZSpatialIndexProPair& p : oracle(entries, nullptr))
        pairs << p << ZSpatialIndexProPair{p.second, p.first};
    for (const Entry& e : entries)
        pairs << ZSpatialIndexProPair{keyOf(e), keyOf(e)};
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

// What the callback form hands over, sorted.
Pairs visited(const ZSpatialIndexPro& index, const ZSpatialIndexPro* other) {
    Pairs pairs;
    auto keep = [&pairs](const ZSpatialIndexProPair& p) {
        pairs.append(p);
        return true;
    };
    const bool done =
        other ? index.forEachIntersectingPair(*other, keep) : index.forEachIntersectingPair(keep);
    if (!done)
        pairs.clear();
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

void fill(ZSpatialIndexPro& index, const QList<ZSpatialIndexProObject>& records, bool packed) {
    if (packed)
        index.load(records);
    else
        addOneByOne(index, records);
}

enum class Join { Self, Other, Itself };

// The records with ids and positions spread over the whole int range (each
// multiplied by an odd number, so equal keys stay equal and distinct ones
// distinct): keys that do not fit in 32 bits once offset from the lowest.
QList<ZSpatialIndexProObject> widened(QList<ZSpatialIndexProObject> records) {
    for (ZSpatialIndexProObject& r : records) {
        r.id = int(std::uint32_t(r.id) * 2654435761u);
        r.pos = int(std::uint32_t(r.pos) * 2246822519u);
    }
    return records;
}

// The self pairs of a list with each pair lower key first; a two-index list
// as it comes.
bool lowerFirst(const Pairs& pairs) {
    return std::all_of(pairs.begin(), pairs.end(),
                       [](const ZSpatialIndexProPair& p) { return !(p.second < p.first); });
}

} // namespace

class TestIntersectingPairs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void againstOracle_data();
    void againstOracle();
    void apartIndexes_data();
    void apartIndexes();
    void countyBorders();
};

void TestIntersectingPairs::againstOracle_data() {
    QTest::addColumn<recordsets::Kind>("kind");
    QTest::addColumn<int>("n");
    QTest::addColumn<bool>("packed");
    QTest::addColumn<int>("join");
    QTest::addColumn<bool>("wide");
    const char* joins[] = {"self", "other", "itself"};
    for (recordsets::Kind kind : recordsets::allKinds) {
        for (int n : {2, 7, 400}) {
            for (bool packed : {false, true}) {
                for (int join = 0; join < 3; ++join) {
                    for (bool wide : {false, true}) {
                        if (wide && n != 400)
                            continue;
                        const QByteArray name = recordsets::nameOf(kind).toUtf8() + " " +
                                                QByteArray::number(n) +
                                                (packed ? " packed " : " one by one ") +
                                                joins[join] + (wide ? " wide keys" : "");
                        QTest::newRow(name.constData()) << kind << n << packed << join << wide;
                    }
                }
            }
        }
    }
    // Large enough that the walk is cut into parts for several threads.
    for (bool packed : {false, true}) {
        for (int join = 0; join < 3; ++join) {
            const QByteArray name =
                QByteArray("random 20000") + (packed ? " packed " : " one by one ") + joins[join];
            QTest::newRow(name.constData())
                << recordsets::Kind::Random << 20000 << packed << join << false;
        }
    }
    // Fewer than two entries, and an empty index on either side.
    QTest::newRow("one entry") << recordsets::Kind::Random << 1 << false << 0 << false;
    QTest::newRow("empty") << recordsets::Kind::Random << 0 << false << 1 << false;
}

void TestIntersectingPairs::againstOracle() {
    QFETCH(recordsets::Kind, kind);
    QFETCH(int, n);
    QFETCH(bool, packed);
    QFETCH(int, join);
    QFETCH(bool, wide);
    QList<ZSpatialIndexProObject> records = recordsets::make(kind, n, 11 + std::uint64_t(n));
    // The other index: another set of the kind, overlapping ids, built the other way.
    QList<ZSpatialIndexProObject> otherRecords =
        recordsets::make(kind, n / 2 + 3, 97 + std::uint64_t(n), n / 6);
    if (wide) {
        records = widened(records);
        otherRecords = widened(otherRecords);
    }
    ZSpatialIndexPro index, other;
    fill(index, records, packed);
    fill(other, otherRecords, !packed);
    recordsets::Model model, otherModel;
    model.add(records);
    otherModel.add(otherRecords);

    Pairs expected, got, walked;
    switch (Join(join)) {
    case Join::Self:
        expected = oracle(model.live, nullptr);
        got = index.queryIntersectingPairs();
        walked = visited(index, nullptr);
        QVERIFY(lowerFirst(walked));
        break;
    case Join::Other:
        expected = oracle(model.live, &otherModel.live);
        got = index.queryIntersectingPairs(other);
        walked = visited(index, &other);
        QCOMPARE(other.queryIntersectingPairs(index).size(), expected.size());
        break;
    case Join::Itself:
        expected = orderedOracle(model.live);
        got = index.queryIntersectingPairs(index);
        walked = visited(index, &index);
        break;
    }
    QCOMPARE(got.size(), expected.size());
    QCOMPARE(got, expected);
    QCOMPARE(walked, expected);
    QCOMPARE(QString::fromStdString(index.spatialTree().checkInvariants()), QString());
}

// Two indexes whose covers do not meet have no pair, small or large enough
// for the threads' walk.
void TestIntersectingPairs::apartIndexes_data() {
    QTest::addColumn<int>("n");
    QTest::newRow("small") << 100;
    QTest::newRow("large") << 9000;
}

void TestIntersectingPairs::apartIndexes() {
    QFETCH(int, n);
    ZSpatialIndexPro below, above;
    for (int id = 0; id < n; ++id) {
        below.addToIndex(id, 0, id, 0, 0, id + 0.5, 1, 0);
        above.addToIndex(id, 0, id, 10, 0, id + 0.5, 11, 0);
    }
    QCOMPARE(below.queryIntersectingPairs(above), Pairs());
    QCOMPARE(above.queryIntersectingPairs(below), Pairs());
    QCOMPARE(below.queryIntersectingPairs().size(), qsizetype(0));
}

// Real data: the county borders, whose segments meet at shared end points,
// packed and one by one, alone and against the packed copy.
void TestIntersectingPairs::countyBorders() {
    const std::vector<ZSpatialIndexProObject> records = workloads::countyRecords(TARN_COUNTIES_CSV);
    QVERIFY(records.size() > 10000);
    const QList<ZSpatialIndexProObject> list(records.begin(), records.end());
    ZSpatialIndexPro oneByOne, packed;
    addOneByOne(oneByOne, list);
    packed.load(list);
    recordsets::Model model;
    model.add(list);

    const Pairs expected = oracle(model.live, nullptr);
    QVERIFY(expected.size() > qsizetype(records.size()));
    QCOMPARE(oneByOne.queryIntersectingPairs(), expected);
    QCOMPARE(packed.queryIntersectingPairs(), expected);
    // The same entries on both sides: every ordered pair and each entry with itself.
    QCOMPARE(oneByOne.queryIntersectingPairs(packed), orderedOracle(model.live));
}

QTEST_APPLESS_MAIN(TestIntersectingPairs)
#include "tst_intersectingpairs.moc"
