// The host core's base implementations and helpers, through a recording index.

#include "host/ZDebug.h"
#include "host/ZMath.h"
#include "host/ZPluginInfo.h"
#include "host/ZSpatialIndex.h"

#include <QtTest>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace {

// Records every call of the six-coordinate operations as "op id pos x1 y1 z1 x2 y2 z2".
class RecordingIndex : public ZSpatialIndex {
public:
    // Calls in the order they arrive. clear() leaves this log alone, so a test sees everything
    // since construction.
    QStringList calls;
    QSet<int> removable;         // positions whose removal succeeds
    QMap<int, QSet<int>> answer; // what the nearest query returns
    // The k of the latest nearest query. It stays 0 until one arrives, so a test can tell that the
    // call was made at all.
    unsigned int askedFor = 0;

    ZSpatialIndex* create() override { return new RecordingIndex; }
    void clear() override {}

    void addToIndex(int id, int pos, double x1, double y1, double z1, double x2, double y2,
                    double z2) override {
        record("add", id, pos, {x1, y1, z1, x2, y2, z2});
    }
    // Logs the attempt before deciding the result, so a failed removal still leaves an entry. Only
    // pos decides success; id and the box play no part.
    bool removeFromIndex(int id, int pos, double x1, double y1, double z1, double x2, double y2,
                         double z2) override {
        record("remove", id, pos, {x1, y1, z1, x2, y2, z2});
        return removable.contains(pos);
    }
    // A query has no id or position, so both are logged as -1 to keep the entry format uniform.
    // The empty result is enough because the tests check only the forwarded coordinates.
    QMap<int, QSet<int>> queryIntersected(double x1, double y1, double z1, double x2, double y2,
                                          double z2, ZSpatialIndexVisitor*) override {
        record("intersected", -1, -1, {x1, y1, z1, x2, y2, z2});
        return {};
    }
    QMap<int, QSet<int>> queryContained(double x1, double y1, double z1, double x2, double y2,
                                        double z2, ZSpatialIndexVisitor*) override {
        record("contained", -1, -1, {x1, y1, z1, x2, y2, z2});
        return {};
    }
    using ZSpatialIndex::queryNearestNeighbor;
    // Nothing goes into the call log here: the tests check k through askedFor and feed the result
    // in through answer.
    QMap<int, QSet<int>> queryNearestNeighbor(unsigned int k, double, double, double,
                                              ZSpatialIndexVisitor*) override {
        askedFor = k;
        return answer;
    }

private:
    // Turns one call into a line: "add", 3, 4 and the values 10 to 15 give "add 3 4 10 11 12 13 14
    // 15". QString::number keeps six significant digits by default, so 0.1234567 would be logged
    // as 0.123457; the whole numbers used in the tests stay exact.
    void record(const char* op, int id, int pos, std::initializer_list<double> values) {
        QStringList parts{QString::fromLatin1(op), QString::number(id), QString::number(pos)};
        for (double v : values)
            parts << QString::number(v);
        calls << parts.join(' ');
    }
};

using ResultMap = QMap<int, QSet<int>>;

// Constructed before the first count and destroyed after main returns: it
// counts from its destructor, as an index kept in a static does.
struct CountsAtExit {
    ~CountsAtExit() { ZDebug::decCounter(QStringLiteral("tst_hostcore.exit")); }
} countsAtExit;

// Six different coordinates from one number, so a swapped or repeated argument shows up in the
// log. zbox(10) is logged as 10 11 12 13 14 15.
ZBox zbox(double base) {
    return ZBox(base, base + 1, base + 2, base + 3, base + 4, base + 5);
}

} // namespace

// Qt Test runs the slots in declaration order and calls a slot once per row of its _data partner.
// Each index test builds its own RecordingIndex, so no log carries over; the ZDebug counters are
// shared by the whole process.
class TestHostCore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void boxFormsForward();
    void listFormsUsePositions();
    void bulkLoad();
    void bulkLoadMismatchAddsNothing();
    void removeListReportsAll_data();
    void removeListReportsAll();
    void nearestPair_data();
    void nearestPair();
    void pluginInfoKeepsOrder();
    void debugCountersAcrossThreads();
    void isNaN_data();
    void isNaN();
};

void TestHostCore::boxFormsForward() {
    RecordingIndex index;
    // The overrides in RecordingIndex hide the base overloads that take a box, so these calls go
    // through a base reference. The virtual six-coordinate forms still land in the recorder.
    ZSpatialIndex& base = index;
    base.addToIndex(3, 4, zbox(10));
    base.removeFromIndex(3, 4, zbox(20));
    base.queryIntersected(zbox(30));
    base.queryContained(zbox(40));
    QCOMPARE(index.calls, QStringList({"add 3 4 10 11 12 13 14 15", "remove 3 4 20 21 22 23 24 25",
                                       "intersected -1 -1 30 31 32 33 34 35",
                                       "contained -1 -1 40 41 42 43 44 45"}));
}

void TestHostCore::listFormsUsePositions() {
    RecordingIndex index;
    // The qualified name reaches the hidden list overload. Inside it the call for each box is
    // virtual again and is recorded, with the list index as the position.
    index.ZSpatialIndex::addToIndex(7, QList<ZBox>{zbox(0), zbox(100)});
    QCOMPARE(index.calls, QStringList({"add 7 0 0 1 2 3 4 5", "add 7 1 100 101 102 103 104 105"}));
}

void TestHostCore::bulkLoad() {
    RecordingIndex index;
    // Ids and box lists are paired by index, and positions start again at 0 for each id: id 2 gets
    // its two boxes at positions 0 and 1.
    index.bulkLoad({1, 2}, {{zbox(0)}, {zbox(10), zbox(20)}});
    // The simple form takes one box per id, which goes in at position 0.
    index.bulkLoadSimple({5}, {zbox(30)});
    QCOMPARE(index.calls, QStringList({"add 1 0 0 1 2 3 4 5", "add 2 0 10 11 12 13 14 15",
                                       "add 2 1 20 21 22 23 24 25", "add 5 0 30 31 32 33 34 35"}));
}

void TestHostCore::bulkLoadMismatchAddsNothing() {
    RecordingIndex index;
    // The expected warning has to be registered before the call that emits it. The test also fails
    // if the message never comes, so this checks the wording and both counts.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("bulkLoad: got 2 ids but 1 box lists"));
    index.bulkLoad({1, 2}, {{zbox(0)}});
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("bulkLoadSimple: got 1 ids but 2 boxes"));
    index.bulkLoadSimple({1}, {zbox(0), zbox(1)});
    // The empty log shows that the sizes are compared before anything is added: even id 1, which
    // has a matching list, is not inserted.
    QCOMPARE(index.calls, QStringList());
}

void TestHostCore::removeListReportsAll_data() {
    QTest::addColumn<QList<int>>("removable");
    QTest::addColumn<bool>("expected");
    QTest::newRow("all removed") << QList<int>{0, 1, 2} << true;
    // Position 1 fails between two successes, so an implementation that reports only the first or
    // the last result would not pass this row.
    QTest::newRow("middle one missing") << QList<int>{0, 2} << false;
    QTest::newRow("none removed") << QList<int>{} << false;
}

void TestHostCore::removeListReportsAll() {
    QFETCH(QList<int>, removable);
    QFETCH(bool, expected);
    RecordingIndex index;
    index.removable = QSet<int>(removable.cbegin(), removable.cend());
    QCOMPARE(index.ZSpatialIndex::removeFromIndex(9, QList<ZBox>{zbox(0), zbox(1), zbox(2)}),
             expected);
    QCOMPARE(index.calls.size(), 3); // every position is tried, even after a failure
}

void TestHostCore::nearestPair_data() {
    QTest::addColumn<ResultMap>("answer");
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("pos");
    QTest::newRow("empty") << ResultMap() << -1 << -1;
    // The map is ordered by id, so 4 comes before 8. A QSet has no order, so the smallest
    // position, 2 out of 9, 2 and 5, has to be searched for.
    QTest::newRow("smallest id, smallest pos") << ResultMap{{8, {3}}, {4, {9, 2, 5}}} << 4 << 2;
}

void TestHostCore::nearestPair() {
    QFETCH(ResultMap, answer);
    QFETCH(int, id);
    QFETCH(int, pos);
    RecordingIndex index;
    index.answer = answer;
    // The three-coordinate form returns a single (id, pos) pair, with (-1, -1) standing for no
    // neighbour.
    QCOMPARE(index.queryNearestNeighbor(1.0, 2.0, 3.0), std::make_pair(id, pos));
    QCOMPARE(index.askedFor, 1u);
}

void TestHostCore::pluginInfoKeepsOrder() {
    ZPluginInfo info;
    info.set("b", "2");
    info.set("a", 1);
    // Setting an existing key changes its value but keeps its place, so the order stays b, a and
    // the size stays 2.
    info.set("b", "two"); // replaced in place
    QCOMPARE(info.keys(), QStringList({"b", "a"}));
    QCOMPARE(info.value("b"), QVariant("two"));
    QCOMPARE(info.value("a"), QVariant(1));
    QVERIFY(!info.value("missing").isValid());
    QVERIFY(info.contains("a"));
    QCOMPARE(info.size(), 2);
}

void TestHostCore::debugCountersAcrossThreads() {
    const QString name = QStringLiteral("tst_hostcore.threads");
    // Measured as a difference, so counts made earlier under this name would not matter.
    const int start = ZDebug::counter(name);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The lambda captures by reference, which holds because the threads are joined before name
        // goes out of scope.
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                // Two increments and one decrement leave a net of one per round: 8 threads times
                // 10000 rounds give 80000. An update lost between threads would change that total.
                ZDebug::incCounter(name);
                ZDebug::incCounter(name);
                ZDebug::decCounter(name);
            }
        });
    }
    // The counter is read only after every thread has finished; a joinable std::thread must also
    // be joined before its destructor runs, or the program terminates.
    for (auto& th : threads)
        th.join();
    QCOMPARE(ZDebug::counter(name) - start, 80000);
    // Reading a name that was never counted gives 0.
    QCOMPARE(ZDebug::counter(QStringLiteral("never counted")), 0);
}

void TestHostCore::isNaN_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("nan");
    QTest::newRow("quiet NaN") << std::numeric_limits<double>::quiet_NaN() << true;
    // Differs from the row above in the sign bit, which must not affect the answer.
    QTest::newRow("negative NaN") << -std::numeric_limits<double>::quiet_NaN() << true;
    QTest::newRow("signalling NaN") << std::numeric_limits<double>::signaling_NaN() << true;
    // Infinity has the same all-ones exponent as a NaN and differs only in its zero fraction, so a
    // test of the exponent alone would fail here.
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << false;
    QTest::newRow("zero") << 0.0 << false;
    QTest::newRow("denormal") << std::numeric_limits<double>::denorm_min() << false;
    QTest::newRow("largest") << std::numeric_limits<double>::max() << false;
}

void TestHostCore::isNaN() {
    QFETCH(double, value);
    QFETCH(bool, nan);
    QCOMPARE(ZMath::isNaN(value), nan);
}

QTEST_APPLESS_MAIN(TestHostCore)
#include "tst_hostcore.moc"
