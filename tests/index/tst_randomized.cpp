// Differential test: random adds and removes through ZSpatialIndexPro, and
// after every step all three queries compared with a flat list of the live
// entries, plus the tree's own integrity check.

#include "TreeFixture.h"

#include <QtTest>

#include <random>
#include <vector>

namespace {

// Corners are kept ordered, min before max, because the sizes added to them are never negative.
// Model can therefore compare them as they are.
struct Entry {
    int id;
    int pos;
    double minX, minY, maxX, maxY;
};

// The list keeps twins as separate entries, so its size can be compared with itemCount(). The maps
// built from it fold twins into one position, as the index's maps do.
class Model {
public:
    std::vector<Entry> live;

    ResultMap intersected(double x1, double y1, double x2, double y2) const {
        return select([&](const Entry& e) {
            // Strict comparisons make touching count: a window from x = 3 meets an entry whose
            // maxX is 3. The arguments must come with x1 <= x2 and y1 <= y2.
            return !(x1 > e.maxX || e.minX > x2 || y1 > e.maxY || e.minY > y2);
        });
    }

    ResultMap contained(double x1, double y1, double x2, double y2) const {
        return select([&](const Entry& e) {
            return !(x1 > e.minX || e.maxX > x2 || y1 > e.minY || e.maxY > y2);
        });
    }

    ResultMap all() const {
        return select([](const Entry&) { return true; });
    }

    template <typename Accept>
    ResultMap select(Accept accept) const {
        ResultMap result;
        for (const Entry& e : live) {
            if (accept(e))
                result[e.id].insert(e.pos);
        }
        return result;
    }
};

} // namespace

class TestRandomized : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void mixedAddsAndRemoves_data();
    void mixedAddsAndRemoves();
};

void TestRandomized::mixedAddsAndRemoves_data() {
    QTest::addColumn<unsigned>("seed");
    QTest::addColumn<double>("extent"); // coordinates are whole numbers below this: many ties
    QTest::newRow("dense, many ties") << 1u << 40.0;
    QTest::newRow("sparse") << 2u << 10000.0;
    QTest::newRow("tiny sheet") << 3u << 6.0;
}

void TestRandomized::mixedAddsAndRemoves() {
    QFETCH(unsigned, seed);
    QFETCH(double, extent);

    std::mt19937 rng(seed);
    auto coord = [&] { return double(std::uniform_int_distribution<int>(0, int(extent))(rng)); };
    // Three draws in ten give 0, so points and segments turn up often beside real boxes.
    auto size = [&] {
        const int kind = std::uniform_int_distribution<int>(0, 9)(rng);
        return kind < 3 ? 0.0 : double(std::uniform_int_distribution<int>(1, 5)(rng));
    };

    ZSpatialIndexPro index;
    Model model;
    int nextId = 0;
    const int steps = 3000;
    for (int step = 0; step < steps; ++step) {
        // An empty model forces an add, since size() - 1 below would wrap round. Per step 0.6
        // entries are added and 0.4 * 0.8 = 0.32 removed, so the list grows by about 0.28, to
        // roughly 840 after 3000 steps.
        const bool add = model.live.empty() || std::uniform_int_distribution<int>(0, 9)(rng) < 6;
        if (add) {
            Entry e;
            const bool sameAgain =
                !model.live.empty() && std::uniform_int_distribution<int>(0, 19)(rng) == 0;
            if (sameAgain) {
                // A full copy, box included, so it does not matter which of the twins a later
                // removal takes.
                e = model
                        .live[std::uniform_int_distribution<size_t>(0, model.live.size() - 1)(rng)];
            } else {
                // Three positions share an id: nextId 7 gives id 2, position 1.
                e.id = nextId / 3;
                e.pos = nextId % 3;
                ++nextId;
                e.minX = coord();
                e.minY = coord();
                e.maxX = e.minX + size();
                e.maxY = e.minY + size();
            }
            // Corners given in either order.
            if (rng() & 1)
                index.addToIndex(e.id, e.pos, e.maxX, e.maxY, 1, e.minX, e.minY, -1);
            else
                index.addToIndex(e.id, e.pos, e.minX, e.minY, 0, e.maxX, e.maxY, 0);
            model.live.push_back(e);
        } else if (std::uniform_int_distribution<int>(0, 4)(rng) == 0) {
            // Absent pair: a position never used.
            QVERIFY(!index.removeFromIndex(nextId, 7, 0, 0, 0, extent, extent, 0));
        } else {
            const size_t i = std::uniform_int_distribution<size_t>(0, model.live.size() - 1)(rng);
            const Entry e = model.live[i];
            QVERIFY(index.removeFromIndex(e.id, e.pos, e.minX, e.minY, 0, e.maxX, e.maxY, 0));
            model.live.erase(model.live.begin() + std::ptrdiff_t(i));
        }

        QCOMPARE(index.itemCount(), quint64(model.live.size()));
        const std::string broken = index.spatialTree().checkInvariants();
        if (!broken.empty())
            QFAIL(qPrintable(
                QStringLiteral("step %1: %2").arg(step).arg(QString::fromStdString(broken))));

        // The window may start up to 2 below the sheet. Its sides are 0 to 15 long and never
        // negative, so the model gets ordered corners while the index gets the same ones swapped.
        const double x1 = coord() - 2, y1 = coord() - 2;
        const double x2 = x1 + size() * 3, y2 = y1 + size() * 3;
        QCOMPARE(index.queryIntersected(x2, y1, 0, x1, y2, 0), model.intersected(x1, y1, x2, y2));
        QCOMPARE(index.queryContained(x1, y2, 0, x2, y1, 0), model.contained(x1, y1, x2, y2));
        // Every live entry is expected although one neighbour is asked for, so the point drawn has
        // no bearing on the answer.
        QCOMPARE(index.queryNearestNeighbor(1u, coord(), coord(), 0), model.all());
    }
    // Guards the test itself: the run must have ended on a tree with inner nodes above inner
    // nodes.
    QVERIFY(index.spatialTree().rootNode()->level >= 2);
}

QTEST_APPLESS_MAIN(TestRandomized)
#include "tst_randomized.moc"
