// Intersecting pairs of an index and of two indexes against a brute-force
// oracle (the entries sorted by minimum x and swept): record sets with ties,
// points, lines, boxes clamped at the coordinate bound and repeated keys, in
// trees filled one by one and packed, and the county borders; the pairs
// within a distance, without an entity's own pairs, and the pairs of
// entities, alone and together.

#include "AddressSanitizer.h"
#include "RecordSets.h"
#include "ChildProcess.h"
#include "TreeFixture.h"

#include "workloads/Records.h"

#include <QtTest>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <fstream>
#include <new>
#include <limits>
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

// Whether the boxes lie within distance of each other: the gap along each
// axis (0 where they overlap) at most the distance, and the gaps' squares
// summed at most its square.
bool within(const Entry& a, const Entry& b, double distance) {
    const double gapX =
        std::max({0.0, std::get<2>(b) - std::get<4>(a), std::get<2>(a) - std::get<4>(b)});
    const double gapY =
        std::max({0.0, std::get<3>(b) - std::get<5>(a), std::get<3>(a) - std::get<5>(b)});
    return gapX <= distance && gapY <= distance && gapX * gapX + gapY * gapY <= distance * distance;
}

// The pairs that options ask for, by the same sweep as oracle(), each entry
// paired with those after it that start at most the distance beyond its end;
// right may be &left (every ordered pair, each entry with itself).
Pairs oracleWith(const std::vector<Entry>& left, const std::vector<Entry>* right,
                 const ZSpatialIndexProPairOptions& options) {
    const double distance = options.withinDistance;
    if (!(distance >= 0))
        return Pairs();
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
             j < all.size() && !(std::get<2>(all[j].first) - std::get<4>(all[i].first) > distance);
             ++j) {
            const auto& a = all[i];
            const auto& b = all[j];
            if (!within(a.first, b.first, distance) || (right && a.second == b.second))
                continue;
            std::pair<int, int> ka = keyOf(a.first), kb = keyOf(b.first);
            if (options.differentEntitiesOnly && ka.first == kb.first)
                continue;
            if (right ? a.second == 1 : kb < ka)
                std::swap(ka, kb);
            pairs.append(ZSpatialIndexProPair{ka, kb});
        }
    }
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

// The pairs of entities in a list of entry pairs: for a self-join the lower
// id first and no id with itself; each once, sorted.
QList<std::pair<int, int>> entitiesOf(const Pairs& pairs, bool self) {
    QList<std::pair<int, int>> ids;
    for (const ZSpatialIndexProPair& p : pairs) {
        std::pair<int, int> id(p.first.first, p.second.first);
        if (self && id.first == id.second)
            continue;
        if (self && id.second < id.first)
            std::swap(id.first, id.second);
        ids.append(id);
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// What the callback form hands over, sorted.
Pairs visited(const ZSpatialIndexPro& index, const ZSpatialIndexPro* other,
              const ZSpatialIndexProPairOptions* options = nullptr) {
    Pairs pairs;
    auto keep = [&pairs](const ZSpatialIndexProPair& p) {
        pairs.append(p);
        return true;
    };
    const bool done = options ? (other ? index.forEachIntersectingPair(*other, *options, keep)
                                       : index.forEachIntersectingPair(*options, keep))
                              : (other ? index.forEachIntersectingPair(*other, keep)
                                       : index.forEachIntersectingPair(keep));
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

// How the entity ids of a record set are laid out over the int range: as
// made (0 on, densely), counted down from the highest int or up from the
// lowest, a step of 7 apart, spread over the whole range, or alternately at
// its two ends. Distinct ids stay distinct.
enum class Ids { Dense, FromTop, FromBottom, Stepped, Spread, BothEnds };

const char* nameOf(Ids ids) {
    switch (ids) {
    case Ids::Dense:
        return "dense";
    case Ids::FromTop:
        return "from the top";
    case Ids::FromBottom:
        return "from the bottom";
    case Ids::Stepped:
        return "stepped";
    case Ids::Spread:
        return "spread";
    case Ids::BothEnds:
        return "both ends";
    }
    return "";
}

QList<ZSpatialIndexProObject> withIds(QList<ZSpatialIndexProObject> records, Ids ids) {
    const int top = std::numeric_limits<int>::max(), bottom = std::numeric_limits<int>::min();
    for (ZSpatialIndexProObject& r : records) {
        switch (ids) {
        case Ids::Dense:
            break;
        case Ids::FromTop:
            r.id = top - r.id;
            break;
        case Ids::FromBottom:
            r.id = bottom + r.id;
            break;
        case Ids::Stepped:
            r.id = 7 * r.id - 1000;
            break;
        case Ids::Spread:
            r.id = int(std::uint32_t(r.id) * 2654435761u);
            break;
        case Ids::BothEnds:
            r.id = r.id % 2 == 0 ? bottom + r.id : top - r.id;
            break;
        }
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

Q_DECLARE_METATYPE(Ids)

class TestIntersectingPairs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void againstOracle_data();
    void againstOracle();
    void apartIndexes_data();
    void apartIndexes();
    void countyBorders();
    void withOptions_data();
    void withOptions();
    void distanceAtTheEdge_data();
    void distanceAtTheEdge();
    void clampedBoxesMeetAtTheBound();
    void countyEntities();
    void entityIdLayouts_data();
    void entityIdLayouts();
    void entityPairsInBoundedMemory();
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

Q_DECLARE_METATYPE(ZSpatialIndexProPairOptions)

void TestIntersectingPairs::withOptions_data() {
    QTest::addColumn<recordsets::Kind>("kind");
    QTest::addColumn<int>("n");
    QTest::addColumn<bool>("packed");
    QTest::addColumn<int>("join");
    QTest::addColumn<ZSpatialIndexProPairOptions>("options");
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        double distance;
    } distances[] = {{"meeting", 0.0},    {"tiny", 1e-9},  {"within 1.5", 1.5},
                     {"within 40", 40.0}, {"huge", 1e200}, {"infinite", inf}};
    const char* joins[] = {"self", "other", "itself"};
    for (recordsets::Kind kind : recordsets::allKinds) {
        for (int n : {7, 300}) {
            for (bool packed : {false, true}) {
                for (int join = 0; join < 3; ++join) {
                    for (const auto& distance : distances) {
                        for (bool different : {false, true}) {
                            const QByteArray name =
                                recordsets::nameOf(kind).toUtf8() + " " + QByteArray::number(n) +
                                (packed ? " packed " : " one by one ") + joins[join] + " " +
                                distance.name + (different ? " different entities" : "");
                            ZSpatialIndexProPairOptions options;
                            options.withinDistance = distance.distance;
                            options.differentEntitiesOnly = different;
                            QTest::newRow(name.constData())
                                << kind << n << packed << join << options;
                        }
                    }
                }
            }
        }
    }
    // Many entries, so that the walk's parts are cut as for a pool.
    for (int join = 0; join < 3; ++join) {
        for (bool different : {false, true}) {
            ZSpatialIndexProPairOptions options;
            options.withinDistance = 2.5;
            options.differentEntitiesOnly = different;
            const QByteArray name = QByteArray("random 20000 ") + joins[join] + " within 2.5" +
                                    (different ? " different entities" : "");
            QTest::newRow(name.constData())
                << recordsets::Kind::Random << 20000 << false << join << options;
        }
    }
    // No pairs at all.
    for (const double distance : {-1.0, std::numeric_limits<double>::quiet_NaN(), -inf}) {
        for (int join = 0; join < 3; ++join) {
            ZSpatialIndexProPairOptions options;
            options.withinDistance = distance;
            const QByteArray name = "distance " + QByteArray::number(distance) + " " + joins[join];
            QTest::newRow(name.constData())
                << recordsets::Kind::Random << 300 << false << join << options;
        }
    }
}

// Every form with options against the oracle: the entry pairs, the walk's
// pairs and the entity pairs.
void TestIntersectingPairs::withOptions() {
    QFETCH(recordsets::Kind, kind);
    QFETCH(int, n);
    QFETCH(bool, packed);
    QFETCH(int, join);
    QFETCH(ZSpatialIndexProPairOptions, options);
    const QList<ZSpatialIndexProObject> records = recordsets::make(kind, n, 23 + std::uint64_t(n));
    const QList<ZSpatialIndexProObject> otherRecords =
        recordsets::make(kind, n / 2 + 3, 71 + std::uint64_t(n), n / 6);
    ZSpatialIndexPro index, other;
    fill(index, records, packed);
    fill(other, otherRecords, !packed);
    recordsets::Model model, otherModel;
    model.add(records);
    otherModel.add(otherRecords);

    Pairs expected, got, walked;
    QList<std::pair<int, int>> entities;
    switch (Join(join)) {
    case Join::Self:
        expected = oracleWith(model.live, nullptr, options);
        got = index.queryIntersectingPairs(options);
        walked = visited(index, nullptr, &options);
        entities = index.queryIntersectingEntities(options);
        QVERIFY(lowerFirst(walked));
        break;
    case Join::Other:
        expected = oracleWith(model.live, &otherModel.live, options);
        got = index.queryIntersectingPairs(other, options);
        walked = visited(index, &other, &options);
        entities = index.queryIntersectingEntities(other, options);
        break;
    case Join::Itself:
        expected = oracleWith(model.live, &model.live, options);
        got = index.queryIntersectingPairs(index, options);
        walked = visited(index, &index, &options);
        entities = index.queryIntersectingEntities(index, options);
        break;
    }
    QCOMPARE(got.size(), expected.size());
    QCOMPARE(got, expected);
    QCOMPARE(walked, expected);
    QCOMPARE(entities, entitiesOf(expected, Join(join) == Join::Self));
    if (options.withinDistance == 0 && !options.differentEntitiesOnly) {
        // The same as the forms without options.
        QCOMPARE(got, Join(join) == Join::Self ? index.queryIntersectingPairs()
                                               : index.queryIntersectingPairs(
                                                     Join(join) == Join::Other ? other : index));
    }
}

void TestIntersectingPairs::distanceAtTheEdge_data() {
    QTest::addColumn<ZSpatialIndexProBBox>("a");
    QTest::addColumn<ZSpatialIndexProBBox>("b");
    QTest::addColumn<double>("distance");
    QTest::addColumn<bool>("pair");
    const double far = 1e12;
    // Corner to corner, 3 across and 4 up: 5 apart.
    QTest::newRow("corner at 5, within 5")
        << ZSpatialIndexProBBox(0, 0, 1, 1) << ZSpatialIndexProBBox(4, 5, 6, 7) << 5.0 << true;
    QTest::newRow("corner at 5, within 4.999")
        << ZSpatialIndexProBBox(0, 0, 1, 1) << ZSpatialIndexProBBox(4, 5, 6, 7) << 4.999 << false;
    QTest::newRow("corner at 5, within 4 along each axis")
        << ZSpatialIndexProBBox(0, 0, 1, 1) << ZSpatialIndexProBBox(4, 5, 6, 7) << 4.0 << false;
    // Side to side: the gap along one axis only.
    QTest::newRow("side at 3, within 3")
        << ZSpatialIndexProBBox(0, 0, 1, 1) << ZSpatialIndexProBBox(0.5, 4, 2, 5) << 3.0 << true;
    QTest::newRow("side at 3, within 2.5")
        << ZSpatialIndexProBBox(0, 0, 1, 1) << ZSpatialIndexProBBox(0.5, 4, 2, 5) << 2.5 << false;
    QTest::newRow("points 5 apart, within 5")
        << ZSpatialIndexProBBox(1, 1, 1, 1) << ZSpatialIndexProBBox(4, 5, 4, 5) << 5.0 << true;
    QTest::newRow("points 5 apart, within 4.5")
        << ZSpatialIndexProBBox(1, 1, 1, 1) << ZSpatialIndexProBBox(4, 5, 4, 5) << 4.5 << false;
    QTest::newRow("equal points, within 0")
        << ZSpatialIndexProBBox(2, 2, 2, 2) << ZSpatialIndexProBBox(2, 2, 2, 2) << 0.0 << true;
    QTest::newRow("lines 0.25 apart, within 0.25")
        << ZSpatialIndexProBBox(0, 0, 10, 0) << ZSpatialIndexProBBox(0, 0.25, 10, 0.25) << 0.25
        << true;
    QTest::newRow("lines 0.25 apart, tiny")
        << ZSpatialIndexProBBox(0, 0, 10, 0) << ZSpatialIndexProBBox(0, 0.25, 10, 0.25) << 1e-9
        << false;
    QTest::newRow("far from the origin, at 5")
        << ZSpatialIndexProBBox(far, far, far + 1, far + 1)
        << ZSpatialIndexProBBox(far + 4, far + 5, far + 6, far + 7) << 5.0 << true;
    QTest::newRow("far from the origin, within 4.5")
        << ZSpatialIndexProBBox(far, far, far + 1, far + 1)
        << ZSpatialIndexProBBox(far + 4, far + 5, far + 6, far + 7) << 4.5 << false;
    // Where a unit in the last place is 0.125: the growth of a box by the
    // distance rounds, the gap does not.
    const double ulpEighth = 1e15;
    QTest::newRow("gap of four units in the last place, within it")
        << ZSpatialIndexProBBox(ulpEighth - 1, 0, ulpEighth, 1)
        << ZSpatialIndexProBBox(ulpEighth + 0.5, 0, ulpEighth + 1, 1) << 0.5 << true;
    QTest::newRow("gap of four units in the last place, within three")
        << ZSpatialIndexProBBox(ulpEighth - 1, 0, ulpEighth, 1)
        << ZSpatialIndexProBBox(ulpEighth + 0.5, 0, ulpEighth + 1, 1) << 0.375 << false;
    // The same below the origin and along y: each axis is grown by the
    // rounding of its own coordinates, their magnitudes whichever the sign.
    QTest::newRow("gap of four units in the last place below the origin, within it")
        << ZSpatialIndexProBBox(-ulpEighth, 0, -ulpEighth + 1, 1)
        << ZSpatialIndexProBBox(-ulpEighth - 1, 0, -ulpEighth - 0.5, 1) << 0.5 << true;
    QTest::newRow("gap of four units in the last place below the origin, within three")
        << ZSpatialIndexProBBox(-ulpEighth, 0, -ulpEighth + 1, 1)
        << ZSpatialIndexProBBox(-ulpEighth - 1, 0, -ulpEighth - 0.5, 1) << 0.375 << false;
    QTest::newRow("gap of four units in the last place along y, within it")
        << ZSpatialIndexProBBox(0, ulpEighth - 1, 1, ulpEighth)
        << ZSpatialIndexProBBox(0, ulpEighth + 0.5, 1, ulpEighth + 1) << 0.5 << true;
    QTest::newRow("gap of four units in the last place along y, within three")
        << ZSpatialIndexProBBox(0, ulpEighth - 1, 1, ulpEighth)
        << ZSpatialIndexProBBox(0, ulpEighth + 0.5, 1, ulpEighth + 1) << 0.375 << false;
    // 0.1 and the next double above it lie just over 0.2 apart, a gap that
    // rounds to 0.2: a pair, as the exact test of the two boxes decides,
    // though the box grown by 0.2 ends at 0.1, below the other's edge.
    QTest::newRow("gap that rounds to the distance")
        << ZSpatialIndexProBBox(-1, 0, -0.1, 1)
        << ZSpatialIndexProBBox(std::nextafter(0.1, 1.0), 0, 1, 1) << 0.2 << true;
    QTest::newRow("gap that rounds to the distance, along y")
        << ZSpatialIndexProBBox(0, -1, 1, -0.1)
        << ZSpatialIndexProBBox(0, std::nextafter(0.1, 1.0), 1, 1) << 0.2 << true;
    QTest::newRow("gap that rounds above the distance")
        << ZSpatialIndexProBBox(-1, 0, -0.1, 1)
        << ZSpatialIndexProBBox(std::nextafter(std::nextafter(0.1, 1.0), 1.0), 0, 1, 1) << 0.2
        << false;
    QTest::newRow("across the plane, infinite")
        << ZSpatialIndexProBBox(-1e150, -1e150, -1e150, -1e150)
        << ZSpatialIndexProBBox(1e150, 1e150, 1e150, 1e150)
        << std::numeric_limits<double>::infinity() << true;
    QTest::newRow("across the plane, huge")
        << ZSpatialIndexProBBox(-1e150, -1e150, -1e150, -1e150)
        << ZSpatialIndexProBBox(1e150, 1e150, 1e150, 1e150) << 1e200 << true;
}

// Two boxes at a known distance, alone and among many entries that keep them
// in different subtrees: a pair exactly when the distance allows, in every
// form.
void TestIntersectingPairs::distanceAtTheEdge() {
    QFETCH(ZSpatialIndexProBBox, a);
    QFETCH(ZSpatialIndexProBBox, b);
    QFETCH(double, distance);
    QFETCH(bool, pair);
    ZSpatialIndexProPairOptions options;
    options.withinDistance = distance;
    const ZSpatialIndexProPair expected{{1, 0}, {2, 0}};
    for (const int fillers : {0, 400}) {
        ZSpatialIndexPro index, first, second;
        index.addToIndex(1, 0, a.minX, a.minY, 0, a.maxX, a.maxY, 0);
        first.addToIndex(1, 0, a.minX, a.minY, 0, a.maxX, a.maxY, 0);
        // Entries far away from both, in either index.
        for (int i = 0; i < fillers; ++i) {
            const double x = -1e6 - 10.0 * i;
            index.addToIndex(100 + i, 0, x, -1e6, 0, x + 1, -1e6 + 1, 0);
            second.addToIndex(100 + i, 0, x, 1e6, 0, x + 1, 1e6 + 1, 0);
        }
        index.addToIndex(2, 0, b.minX, b.minY, 0, b.maxX, b.maxY, 0);
        second.addToIndex(2, 0, b.minX, b.minY, 0, b.maxX, b.maxY, 0);
        const Pairs self = index.queryIntersectingPairs(options);
        QCOMPARE(self.contains(expected), pair);
        QCOMPARE(visited(index, nullptr, &options).contains(expected), pair);
        QCOMPARE(first.queryIntersectingPairs(second, options).contains(expected), pair);
        QCOMPARE(index.queryIntersectingEntities(options).contains({1, 2}), pair);
        QCOMPARE(first.queryIntersectingEntities(second, options).contains({1, 2}), pair);
    }
}

// Boxes beyond the coordinate bound are stored clamped to it, so two boxes
// given far apart beyond it meet there, as documented.
void TestIntersectingPairs::clampedBoxesMeetAtTheBound() {
    ZSpatialIndexPro index;
    index.addToIndex(1, 0, 2e150, 0, 0, 3e150, 1, 0);
    index.addToIndex(2, 0, 5e150, 0, 0, 6e150, 1, 0);
    index.addToIndex(3, 0, 0, 0, 0, 1, 1, 0);
    QCOMPARE(index.queryIntersectingPairs(), Pairs({ZSpatialIndexProPair{{1, 0}, {2, 0}}}));
    QCOMPARE(index.queryIntersectingEntities(), (QList<std::pair<int, int>>{{1, 2}}));
}

// Real data: the county borders, whose arcs are entities of many segments
// that meet themselves at every joint and each other at their ends.
void TestIntersectingPairs::countyEntities() {
    const std::vector<ZSpatialIndexProObject> records = workloads::countyRecords(TARN_COUNTIES_CSV);
    const QList<ZSpatialIndexProObject> list(records.begin(), records.end());
    ZSpatialIndexPro index;
    addOneByOne(index, list);
    recordsets::Model model;
    model.add(list);
    for (const double distance : {0.0, 0.5}) {
        ZSpatialIndexProPairOptions options;
        options.withinDistance = distance;
        const Pairs all = oracleWith(model.live, nullptr, options);
        options.differentEntitiesOnly = true;
        const Pairs different = oracleWith(model.live, nullptr, options);
        QVERIFY(different.size() < all.size());
        QCOMPARE(index.queryIntersectingPairs(options), different);
        QCOMPARE(index.queryIntersectingEntities(options), entitiesOf(all, true));
    }
}

void TestIntersectingPairs::entityIdLayouts_data() {
    QTest::addColumn<recordsets::Kind>("kind");
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("join");
    QTest::addColumn<Ids>("ids");
    QTest::addColumn<Ids>("otherIds");
    const char* joins[] = {"self", "other", "itself"};
    const Ids layouts[] = {Ids::Dense,   Ids::FromTop, Ids::FromBottom,
                           Ids::Stepped, Ids::Spread,  Ids::BothEnds};
    // Few repeats of an entity pair, and boxes all equal: every entity meets
    // every other many times over, so that the pairs are many more than the
    // entity pairs.
    const std::pair<recordsets::Kind, int> sets[] = {{recordsets::Kind::Random, 900},
                                                     {recordsets::Kind::AllEqual, 600}};
    for (const auto& [kind, n] : sets) {
        const QByteArray set = recordsets::nameOf(kind).toUtf8() + " " + QByteArray::number(n);
        for (const Ids ids : layouts) {
            for (int join = 0; join < 3; ++join) {
                const QByteArray name = set + " " + nameOf(ids) + " " + joins[join];
                QTest::newRow(name.constData()) << kind << n << join << ids << ids;
            }
        }
        // The two sides laid out apart.
        const std::pair<Ids, Ids> apart[] = {
            {Ids::Dense, Ids::Spread}, {Ids::Spread, Ids::Dense}, {Ids::FromBottom, Ids::FromTop}};
        for (const auto& [ids, otherIds] : apart) {
            const QByteArray name =
                set + " " + nameOf(ids) + " with " + nameOf(otherIds) + " other";
            QTest::newRow(name.constData()) << kind << n << int(Join::Other) << ids << otherIds;
        }
    }
}

// The entity pairs against the oracle's wherever the ids lie in the int
// range, on either side.
void TestIntersectingPairs::entityIdLayouts() {
    QFETCH(recordsets::Kind, kind);
    QFETCH(int, n);
    QFETCH(int, join);
    QFETCH(Ids, ids);
    QFETCH(Ids, otherIds);
    const QList<ZSpatialIndexProObject> records =
        withIds(recordsets::make(kind, n, 41 + std::uint64_t(n)), ids);
    const QList<ZSpatialIndexProObject> otherRecords =
        withIds(recordsets::make(kind, n / 2 + 3, 43 + std::uint64_t(n), n / 6), otherIds);
    ZSpatialIndexPro index, other;
    fill(index, records, false);
    fill(other, otherRecords, true);
    recordsets::Model model, otherModel;
    model.add(records);
    otherModel.add(otherRecords);
    const ZSpatialIndexProPairOptions options;
    switch (Join(join)) {
    case Join::Self:
        QCOMPARE(index.queryIntersectingEntities(),
                 entitiesOf(oracleWith(model.live, nullptr, options), true));
        break;
    case Join::Other:
        QCOMPARE(index.queryIntersectingEntities(other),
                 entitiesOf(oracleWith(model.live, &otherModel.live, options), false));
        break;
    case Join::Itself:
        QCOMPARE(index.queryIntersectingEntities(index),
                 entitiesOf(oracleWith(model.live, &model.live, options), false));
        break;
    }
}

namespace {

// The child of entityPairsInBoundedMemory(): every block of 4 KiB or more
// its own mapping, given back when freed, so that the data limit counts
// what is held; the county borders indexed; the entity pairs with room for
// 32 bytes for each pair of entries of different entities and 1 MiB (with
// tight, 2 bytes each, instead). Exit 0 when the whole answer came, 2 when
// std::bad_alloc did.
int entityPairsWithDataLimit(bool tight) {
    mallopt(M_MMAP_THRESHOLD, 4096);
    const std::vector<ZSpatialIndexProObject> records = workloads::countyRecords(TARN_COUNTIES_CSV);
    const QList<ZSpatialIndexProObject> list(records.begin(), records.end());
    ZSpatialIndexPro index;
    addOneByOne(index, list);
    ZSpatialIndexProPairOptions different;
    different.differentEntitiesOnly = true;
    std::size_t apart = 0;
    index.forEachIntersectingPair(different, [&apart](const ZSpatialIndexProPair&) {
        ++apart;
        return true;
    });
    const QList<std::pair<int, int>> expected = index.queryIntersectingEntities();
    if (apart <= std::size_t(expected.size()))
        return 1;
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_DATA, &limit) != 0)
        return 3;
    limit.rlim_cur =
        dataBytes() + (tight ? rlim_t(2 * apart) : rlim_t(2 * 16 * apart) + (rlim_t(1) << 20));
    if (::setrlimit(RLIMIT_DATA, &limit) != 0)
        return 3;
    try {
        return index.queryIntersectingEntities() == expected ? 0 : 1;
    } catch (const std::bad_alloc&) {
        return 2;
    }
}

} // namespace

// Memory: the entity pairs of the county borders fit in 32 bytes for each
// pair of entries of different entities and 1 MiB, and not in 2 bytes each
// (so the limit is felt).
void TestIntersectingPairs::entityPairsInBoundedMemory() {
    if (underAddressSanitizer)
        QSKIP(dataLimitUnderAddressSanitizer);
    QCOMPARE(runThisWith("--entity-memory"), 0);
    QCOMPARE(runThisWith("--entity-memory-tight"), 2);
}

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--entity-memory") == 0)
        return entityPairsWithDataLimit(false);
    if (argc == 2 && std::strcmp(argv[1], "--entity-memory-tight") == 0)
        return entityPairsWithDataLimit(true);
    TestIntersectingPairs test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_intersectingpairs.moc"
