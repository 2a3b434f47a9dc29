// Concurrent readers: several threads query one index, with no writer, and
// each gets exactly the answers that the same queries gave on one thread,
// the pair queries of one index and of two included.
// Run under ThreadSanitizer by ./dev.sh sanitize.

#include "index/ZSpatialIndexProDiagnostics.h"

#include <QtTest>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

namespace {

struct Query {
    int kind; // 0 intersected, 1 contained, 2 nearest
    double x1, y1, x2, y2;
};

using Result = QMap<int, QSet<int>>;

Result run(ZSpatialIndexPro& index, const Query& q) {
    switch (q.kind) {
    case 0:
        return index.queryIntersected(q.x1, q.y1, 0, q.x2, q.y2, 0);
    case 1:
        return index.queryContained(q.x1, q.y1, 0, q.x2, q.y2, 0);
    default:
        return index.queryNearestNeighbor(1, q.x1, q.y1, 0);
    }
}

} // namespace

class TestConcurrentReaders : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readersAgreeWithOneThread();
    void pairQueriesAgreeWithOneThread();
};

void TestConcurrentReaders::readersAgreeWithOneThread() {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> coord(0, 1000);
    std::uniform_real_distribution<double> extent(0, 20);
    ZSpatialIndexPro index;
    for (int id = 0; id < 4000; ++id) {
        const double x = coord(rng), y = coord(rng);
        index.addToIndex(id, id % 5, x, y, 0, x + extent(rng), y + extent(rng), 0);
    }

    std::vector<Query> queries;
    for (int i = 0; i < 300; ++i) {
        const double x = coord(rng), y = coord(rng), w = 10 * extent(rng), h = 10 * extent(rng);
        // Nearest queries answer every entry; keep them few.
        queries.push_back(Query{i % 20 == 0 ? 2 : i % 2, x, y, x + w, y + h});
    }
    std::vector<Result> expected;
    for (const Query& q : queries)
        expected.push_back(run(index, q));

    const int threads = 4;
    std::atomic<int> mismatches{0};
    std::atomic<long> answered{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < threads; ++t) {
        readers.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                for (std::size_t i = 0; i < queries.size(); ++i) {
                    // Each thread walks the queries from its own offset.
                    const std::size_t k = (i + std::size_t(t) * 37) % queries.size();
                    if (run(index, queries[k]) != expected[k])
                        ++mismatches;
                    ++answered;
                }
            }
        });
    }
    for (std::thread& reader : readers)
        reader.join();

    QCOMPARE(mismatches.load(), 0);
    QCOMPARE(answered.load(), long(threads * 3 * queries.size()));
    QCOMPARE(index.itemCount(), quint64(4000));
    QCOMPARE(QString::fromStdString(index.spatialTree().checkInvariants()), QString());
}

// The pair queries of two indexes at once, one joined with the other and
// with itself, from several threads while others run window queries; the
// indexes large enough that each join runs on threads of its own too.
void TestConcurrentReaders::pairQueriesAgreeWithOneThread() {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> coord(0, 1200);
    std::uniform_real_distribution<double> extent(0, 8);
    ZSpatialIndexPro index, other;
    QList<ZSpatialIndexProObject> records;
    for (int id = 0; id < 17000; ++id) {
        const double x = coord(rng), y = coord(rng);
        index.addToIndex(id, id % 3, x, y, 0, x + extent(rng), y + extent(rng), 0);
        const double u = coord(rng), v = coord(rng);
        records << ZSpatialIndexProObject(u, v, u + extent(rng), v + extent(rng), id, 0);
    }
    other.load(records);
    const QList<ZSpatialIndexProPair> self = index.queryIntersectingPairs();
    const QList<ZSpatialIndexProPair> joined = index.queryIntersectingPairs(other);
    const QList<ZSpatialIndexProPair> itself = other.queryIntersectingPairs(other);
    const Result window = index.queryIntersected(100, 100, 0, 300, 300, 0);
    QVERIFY(!self.isEmpty() && !joined.isEmpty());

    const int threads = 4;
    std::atomic<int> mismatches{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < threads; ++t) {
        readers.emplace_back([&, t] {
            for (int round = 0; round < 4; ++round) {
                switch ((t + round) % 4) {
                case 0:
                    mismatches += index.queryIntersectingPairs() != self;
                    break;
                case 1:
                    mismatches += index.queryIntersectingPairs(other) != joined;
                    break;
                case 2:
                    mismatches += other.queryIntersectingPairs(other) != itself;
                    break;
                default:
                    mismatches += index.queryIntersected(100, 100, 0, 300, 300, 0) != window;
                    break;
                }
            }
        });
    }
    for (std::thread& reader : readers)
        reader.join();
    QCOMPARE(mismatches.load(), 0);
    QCOMPARE(QString::fromStdString(index.spatialTree().checkInvariants()), QString());
    QCOMPARE(QString::fromStdString(other.spatialTree().checkInvariants()), QString());
}

QTEST_APPLESS_MAIN(TestConcurrentReaders)
#include "tst_concurrentreaders.moc"
