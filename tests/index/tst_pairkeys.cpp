// The pair queries' lists with ids and positions at the ends of the int
// range: the sort that works on the keys' offsets from the lowest id and
// position must span the whole range (up to 2^32 - 1 for each), whether the
// pairs are sorted in place or apart. Every entry lies under the same box,
// so every pair meets and the answer is known without a walk.

#include "TreeFixture.h"

#include <QtTest>

#include <algorithm>
#include <climits>

namespace {

using Key = std::pair<int, int>;
using Pairs = QList<ZSpatialIndexProPair>;

// Every pair of distinct entries, the lower key first; or with other, every
// (entry, other entry) pair. Sorted.
Pairs allPairs(const QList<Key>& keys, const QList<Key>* other) {
    Pairs pairs;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (other) {
            for (const Key& b : *other)
                pairs << ZSpatialIndexProPair{keys[i], b};
            continue;
        }
        for (qsizetype j = i + 1; j < keys.size(); ++j)
            pairs << ZSpatialIndexProPair{std::min(keys[i], keys[j]), std::max(keys[i], keys[j])};
    }
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

} // namespace

class TestPairKeys : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pairsAtTheEndsOfTheRange_data();
    void pairsAtTheEndsOfTheRange();
};

void TestPairKeys::pairsAtTheEndsOfTheRange_data() {
    QTest::addColumn<QList<int>>("ids");
    QTest::addColumn<QList<int>>("positions");
    QTest::newRow("ids INT_MIN, 0, 1") << QList<int>{INT_MIN, 0, 1} << QList<int>{0};
    QTest::newRow("ids 0, 1, INT_MAX") << QList<int>{0, 1, INT_MAX} << QList<int>{0};
    QTest::newRow("ids INT_MIN, -1") << QList<int>{INT_MIN, -1} << QList<int>{0, 1};
    QTest::newRow("ids INT_MIN, 0, 1, INT_MAX")
        << QList<int>{INT_MIN, 0, 1, INT_MAX} << QList<int>{0};
    QTest::newRow("positions INT_MIN, 0, 1, INT_MAX")
        << QList<int>{0, 1} << QList<int>{INT_MIN, 0, 1, INT_MAX};
    QTest::newRow("ids and positions INT_MIN, INT_MAX")
        << QList<int>{INT_MIN, INT_MAX} << QList<int>{INT_MIN, INT_MAX};
}

// Each key three times under one box, as the list form and the visit give
// them, alone and against a second index with the same keys.
void TestPairKeys::pairsAtTheEndsOfTheRange() {
    QFETCH(QList<int>, ids);
    QFETCH(QList<int>, positions);
    QList<Key> keys;
    ZSpatialIndexPro index;
    for (int copy = 0; copy < 3; ++copy) {
        for (int id : ids) {
            for (int pos : positions) {
                index.addToIndex(id, pos, 0, 0, 0, 1, 1, 0);
                keys << Key(id, pos);
            }
        }
    }
    const ZSpatialIndexPro other(index);
    QCOMPARE(index.queryIntersectingPairs(), allPairs(keys, nullptr));
    QCOMPARE(index.queryIntersectingPairs(other), allPairs(keys, &keys));

    Pairs visited;
    QVERIFY(index.forEachIntersectingPair([&](const ZSpatialIndexProPair& p) {
        visited << p;
        return true;
    }));
    std::sort(visited.begin(), visited.end());
    QCOMPARE(visited, allPairs(keys, nullptr));
}

QTEST_APPLESS_MAIN(TestPairKeys)
#include "tst_pairkeys.moc"
