// The generated input that the demo, the benchmarks and the reference check
// share: the generator's stream is splitmix64's on every platform, and a
// generated record set depends on its size and seed alone.

#include "workloads/Random.h"
#include "workloads/Records.h"

#include <QtTest>

#include <cmath>
#include <cstdint>
#include <functional>
#include <set>
#include <vector>

using workloads::Record;

namespace {

using RecordMaker = std::function<std::vector<Record>(std::size_t, std::uint64_t)>;

bool sameRecords(const std::vector<Record>& a, const std::vector<Record>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].id != b[i].id || a[i].pos != b[i].pos || a[i].box.minX != b[i].box.minX ||
            a[i].box.minY != b[i].box.minY || a[i].box.maxX != b[i].box.maxX ||
            a[i].box.maxY != b[i].box.maxY)
            return false;
    }
    return true;
}

} // namespace

Q_DECLARE_METATYPE(RecordMaker)

class TestWorkloads : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void randomIsSplitmix64();
    void randomRanges();
    void recordSets_data();
    void recordSets();
    void countyFile();
};

// The published reference outputs of splitmix64 for the seed 1234567.
void TestWorkloads::randomIsSplitmix64() {
    workloads::Random random(1234567);
    const std::uint64_t expected[] = {6457827717110365317ull, 3203168211198807973ull,
                                      9817491932198370423ull, 4593380528125082431ull,
                                      16408922859458223821ull};
    for (std::uint64_t value : expected)
        QCOMPARE(random.next(), value);
}

void TestWorkloads::randomRanges() {
    workloads::Random random(42);
    std::set<int> seen;
    for (int i = 0; i < 10000; ++i) {
        const double u = random.uniform(-2, 3);
        QVERIFY(u >= -2 && u < 3);
        const int b = random.below(7);
        QVERIFY(b >= 0 && b < 7);
        seen.insert(b);
        QVERIFY(!random.chance(0));
        QVERIFY(random.chance(1));
    }
    QCOMPARE(seen.size(), std::size_t(7));
}

void TestWorkloads::recordSets_data() {
    QTest::addColumn<RecordMaker>("make");
    QTest::addColumn<double>("reach"); // how far past the sheet a record may stand
    QTest::newRow("uniform") << RecordMaker(workloads::uniformRecords) << 4.0;
    QTest::newRow("drawing") << RecordMaker(workloads::drawingRecords) << 80.0;
}

// n records with ordered corners on (or just past) the sheet; the same set for
// the same seed, another for another seed.
void TestWorkloads::recordSets() {
    QFETCH(RecordMaker, make);
    QFETCH(double, reach);
    const std::size_t n = 5000;
    const std::vector<Record> records = make(n, 11);
    QCOMPARE(records.size(), n);
    const double side = workloads::sheetSide(n);
    for (const Record& r : records) {
        QVERIFY(r.box.minX <= r.box.maxX && r.box.minY <= r.box.maxY);
        QVERIFY(r.box.minX >= -reach && r.box.maxX <= side + reach);
        QVERIFY(r.box.minY >= -reach && r.box.maxY <= side + reach);
        QVERIFY(r.id < int(n));
    }
    QVERIFY(sameRecords(make(n, 11), records));
    QVERIFY(!sameRecords(make(n, 12), records));
}

void TestWorkloads::countyFile() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("borders.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("# arc,segment,x1,y1,x2,y2\n\n3,1,2,5,1,4\n7,0,-1.5,0,2,0.25\n");
    file.close();

    const std::vector<Record> records = workloads::countyRecords(path.toStdString());
    QVERIFY(sameRecords(records, {Record(1, 4, 2, 5, 3, 1), Record(-1.5, 0, 2, 0.25, 7, 0)}));
    QVERIFY(
        workloads::countyRecords(dir.filePath(QStringLiteral("absent.csv")).toStdString()).empty());
}

QTEST_APPLESS_MAIN(TestWorkloads)
#include "tst_workloads.moc"
