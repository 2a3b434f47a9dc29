// The tree object's storage: construction with and without a root, clear,
// destruction and copies, with every heap block counted, and the spare nodes'
// reservation that every change opens and closes.

#include "ReplacedGlobalNew.h"
#include "TreeFixture.h"

#include <QtTest>

#include <vector>

namespace {

// The leaf that holds the record with this id, or null.
const Node* leafHolding(const Node& node, int id) {
    for (std::uint32_t i = 0; i < node.count; ++i) {
        if (node.isLeaf() && node.values[i].id == id)
            return &node;
        if (node.isBranch())
            if (const Node* leaf = leafHolding(*node.children[i], id))
                return leaf;
    }
    return nullptr;
}

QList<int> allIds(const Tree& tree) {
    QList<int> ids =
        idsOf(queryTree<spatial::detail::intersects_tag>(tree, box(-1e9, -1e9, 1e9, 1e9)));
    std::sort(ids.begin(), ids.end());
    return ids;
}

// A record with two boxes, and an accessor that indexes one of them: trees
// of one type whose accessors differ.
struct TwoBoxes {
    double first[4]; // min x, min y, max x, max y
    double second[4];
    int id;
    bool operator==(const TwoBoxes& o) const { return id == o.id; }
};

struct PickBox {
    bool second = false;
    const double* min(const TwoBoxes& r) const { return second ? r.second : r.first; }
    const double* max(const TwoBoxes& r) const { return min(r) + 2; }
};

using PickingTree = spatial::RTree<double, TwoBoxes, 2, 4, 2, PickBox>;

TwoBoxes twoBoxes(int i) {
    const double x = (i * 13) % 47, y = (i * 17) % 43;
    return TwoBoxes{{x, y, x + 1, y + 1}, {y + 500, x, y + 502, x + 3}, i};
}

// The reservation's steps, one letter each: r<n> reserve n, t take, p give
// the last taken node back, c<n> close keeping n, l<n> release down to n
// (n one digit).
using Reservation = spatial::detail::NodeReservation<Node, Tree::allocator_type>;

} // namespace

class TestTreeStorage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void constructedWithRoot();
    void constructedWithoutRoot();
    void clearFreesEveryNode();
    void copyIsDeep();
    void assignment();
    void assignmentTakesTheAccessor();
    void sparesAfterRemoval();
    void reservation_data();
    void reservation();
};

void TestTreeStorage::constructedWithRoot() {
    const long before = heap::liveBlocks;
    {
        Tree tree;
        QCOMPARE(heap::liveBlocks - before, 1L);
        QVERIFY(tree.rootNode());
        QCOMPARE(tree.rootNode()->level, 0);
        QCOMPARE(tree.rootNode()->count, 0u);
        QCOMPARE(tree.size(), std::uint64_t(0));
        QVERIFY(tree.empty());
        tree.insert(pointItem(1, 0, 0));
        QVERIFY(!tree.empty());
    }
    QCOMPARE(heap::liveBlocks - before, 0L);
}

void TestTreeStorage::constructedWithoutRoot() {
    const long before = heap::liveBlocks;
    {
        Tree tree(ZSpatialIndexProIndexable(), Tree::allocator_type(), false);
        QCOMPARE(tree.rootNode(), nullptr);
        QCOMPARE(heap::liveBlocks - before, 0L);
        QCOMPARE(QString::fromStdString(tree.checkInvariants()), QString());
    }
    QCOMPARE(heap::liveBlocks - before, 0L);
    {
        Tree tree(ZSpatialIndexProIndexable(), Tree::allocator_type(), false);
        tree.clear(true);
        QVERIFY(tree.rootNode());
        QCOMPARE(tree.rootNode()->count, 0u);
        tree.insert(pointItem(1, 0, 0));
        QCOMPARE(allIds(tree), QList<int>({1}));
    }
    QCOMPARE(heap::liveBlocks - before, 0L);
}

void TestTreeStorage::clearFreesEveryNode() {
    const long before = heap::liveBlocks;
    Tree tree;
    insertScattered(tree, 300);
    QVERIFY(tree.rootNode()->level >= 3);
    QCOMPARE(heap::liveBlocks - before, nodeCount(*tree.rootNode()));

    tree.clear(); // frees the old nodes by default
    QCOMPARE(tree.spareNodes(), 0u);
    QCOMPARE(heap::liveBlocks - before, 1L);
    QCOMPARE(tree.rootNode()->level, 0);
    QCOMPARE(tree.rootNode()->count, 0u);
    QCOMPARE(tree.size(), std::uint64_t(0));

    tree.clear(true);
    QCOMPARE(heap::liveBlocks - before, 1L);
    // Filled again, with splits: clear() closed its reservation, so every
    // split is reserved by its own insertion, in the tree and in a copy.
    insertScattered(tree, 10);
    QCOMPARE(allIds(tree).size(), 10);
    QCOMPARE(QString::fromStdString(tree.checkInvariants()), QString());
    Tree copy(tree);
    copy.clear();
    insertScattered(copy, 10, 100);
    QCOMPARE(QString::fromStdString(copy.checkInvariants()), QString());
}

void TestTreeStorage::copyIsDeep() {
    const long before = heap::liveBlocks;
    {
        Tree original;
        insertScattered(original, 200);
        const long originalBlocks = heap::liveBlocks - before;
        Tree copy(original);
        QCOMPARE(heap::liveBlocks - before, 2 * originalBlocks);
        QCOMPARE(shapeOf(copy), shapeOf(original));
        QCOMPARE(copy.size(), original.size());
        QCOMPARE(QString::fromStdString(copy.checkInvariants()), QString());

        // Changing one leaves the other alone.
        for (int i = 0; i < 100; ++i)
            QVERIFY(copy.remove(scatteredItem(i)));
        insertScattered(copy, 50, 1000);
        QCOMPARE(allIds(original).size(), 200);
        QCOMPARE(original.size(), std::uint64_t(200));
        QCOMPARE(QString::fromStdString(original.checkInvariants()), QString());
        QCOMPARE(allIds(copy).size(), 150);
    }
    QCOMPARE(heap::liveBlocks - before, 0L);
}

void TestTreeStorage::assignment() {
    const long before = heap::liveBlocks;
    {
        Tree a;
        insertScattered(a, 60);
        Tree b;
        insertScattered(b, 7, 500);
        b = a;
        QCOMPARE(shapeOf(b), shapeOf(a));
        QCOMPARE(b.size(), a.size());

        Tree& alias = a;
        a = alias;
        QCOMPARE(shapeOf(a), shapeOf(b));
        QCOMPARE(QString::fromStdString(a.checkInvariants()), QString());
        QCOMPARE(heap::liveBlocks - before, 2 * nodeCount(*a.rootNode()));
    }
    QCOMPARE(heap::liveBlocks - before, 0L);
}

// An assigned tree indexes its records with the source's accessor: the
// leaf boxes match the records through it, and removal finds them with it.
void TestTreeStorage::assignmentTakesTheAccessor() {
    PickingTree source(PickBox{true});
    for (int i = 0; i < 30; ++i)
        source.insert(twoBoxes(i));
    PickingTree target(PickBox{false});
    for (int i = 0; i < 7; ++i)
        target.insert(twoBoxes(100 + i));
    target = source;
    QCOMPARE(QString::fromStdString(target.checkInvariants()), QString());
    PickingTree copy(target);
    QCOMPARE(QString::fromStdString(copy.checkInvariants()), QString());
    for (int i = 0; i < 30; ++i) {
        QVERIFY(target.remove(twoBoxes(i)));
        QVERIFY(copy.remove(twoBoxes(i)));
    }
    QVERIFY(target.empty());
    QCOMPARE(QString::fromStdString(target.checkInvariants()), QString());
}

// A removal keeps at most sparesKeptAfterRemoval spares for the root's
// level, and keeps that many when it has them; one that dissolves nothing
// allocates nothing. Every block is a node of the tree or a spare, and the
// statistics account for each.
void TestTreeStorage::sparesAfterRemoval() {
    const long before = heap::liveBlocks;
    {
        Tree tree;
        const int n = 600;
        insertScattered(tree, n);
        int dissolvingNothing = 0;
        bool keptTheBound = false;
        for (int step = 0; step < n; ++step) {
            const int i = (step * 263) % n;
            const Node* leaf = leafHolding(*tree.rootNode(), i);
            QVERIFY(leaf);
            const bool dissolves = leaf != tree.rootNode() && leaf->count <= 2;
            const long allocated = heap::allocations;
            QVERIFY(tree.remove(scatteredItem(i)));
            if (!dissolves) {
                ++dissolvingNothing;
                QCOMPARE(heap::allocations - allocated, 0L);
            }
            const std::uint32_t bound = Tree::sparesKeptAfterRemoval(tree.rootNode()->level);
            QVERIFY2(tree.spareNodes() <= bound, qPrintable(QString::number(tree.spareNodes())));
            keptTheBound = keptTheBound || tree.spareNodes() == bound;
            const long blocks = heap::liveBlocks - before;
            QCOMPARE(blocks, nodeCount(*tree.rootNode()) + long(tree.spareNodes()));
            // The statistics count the spares apart and every block in the bytes.
            const Tree::Statistics stats = tree.statistics();
            QCOMPARE(long(stats.spareNodeCount), blocks - long(stats.nodeCount));
            QCOMPARE(stats.spareBytes, stats.spareNodeCount * sizeof(Node));
            QCOMPARE(stats.bytes, sizeof(Tree) + std::uint64_t(blocks) * sizeof(Node));
        }
        QVERIFY(dissolvingNothing > n / 4);
        QVERIFY(keptTheBound);
        QCOMPARE(QString::fromStdString(tree.checkInvariants()), QString());
    }
    QCOMPARE(heap::liveBlocks - before, 0L);
}

void TestTreeStorage::reservation_data() {
    QTest::addColumn<QString>("steps");
    QTest::addColumn<bool>("open");
    QTest::addColumn<int>("budget");
    QTest::addColumn<int>("spares");
    QTest::addColumn<int>("unreserved");
    QTest::addColumn<long>("allocated");

    QTest::newRow("nothing") << "" << false << 0 << 0 << 0 << 0L;
    QTest::newRow("reserve allocates the missing nodes") << "r3" << true << 3 << 3 << 0 << 3L;
    QTest::newRow("reserve keeps the spares it has") << "r3 c3 r2" << true << 2 << 3 << 0 << 3L;
    QTest::newRow("takes within the budget") << "r2 t t" << true << 0 << 0 << 0 << 2L;
    QTest::newRow("a node given back") << "r2 t p" << true << 1 << 2 << 0 << 2L;
    QTest::newRow("close keeps what it is told") << "r3 t c1" << false << 0 << 1 << 0 << 3L;
    QTest::newRow("release leaves the reservation open") << "r3 l1" << true << 3 << 1 << 0 << 3L;
    QTest::newRow("a take beyond the budget") << "r1 t t" << true << 0 << 0 << 1 << 2L;
    QTest::newRow("a take after close") << "r2 c2 t" << false << 0 << 1 << 1 << 2L;
    QTest::newRow("a take with nothing reserved") << "t" << false << 0 << 0 << 1 << 1L;
}

// Each step applied to a fresh reservation, then its state: open or not,
// the takes left, the spares held, the takes no reservation held, and the
// heap blocks allocated on the way.
void TestTreeStorage::reservation() {
    QFETCH(QString, steps);
    QFETCH(int, unreserved);
#ifndef NDEBUG
    if (unreserved > 0)
        QSKIP("assertions are on: a take that no reservation holds aborts");
#endif
    Tree::allocator_type alloc;
    Reservation spares;
    const QStringList stepList = steps.split(' ', Qt::SkipEmptyParts);
    std::vector<Node*> taken;
    taken.reserve(std::size_t(stepList.size()));
    const long allocatedBefore = heap::allocations;
    for (const QString& step : stepList) {
        // One digit at most, read in place: a QString of it would be counted.
        const std::uint32_t n = step.size() > 1 ? std::uint32_t(step.at(1).digitValue()) : 0;
        switch (step.at(0).toLatin1()) {
        case 'r':
            spares.reserve(alloc, n);
            break;
        case 't':
            taken.push_back(spares.take(alloc, 1));
            QCOMPARE(taken.back()->count, 0u);
            QCOMPARE(taken.back()->level, 1);
            break;
        case 'p':
            spares.push(taken.back());
            taken.pop_back();
            break;
        case 'c':
            spares.close(alloc, n);
            break;
        case 'l':
            spares.release(alloc, n);
            break;
        default:
            QFAIL(qPrintable("unknown step " + step));
        }
    }
    QTEST(spares.isOpen(), "open");
    QTEST(int(Access::takesLeft(spares)), "budget");
    QTEST(int(spares.count()), "spares");
    QCOMPARE(int(spares.unreservedTakes()), unreserved);
    QTEST(heap::allocations - allocatedBefore, "allocated");
    for (Node* node : taken)
        alloc.deallocate(node);
    spares.release(alloc, 0);
}

QTEST_APPLESS_MAIN(TestTreeStorage)
#include "tst_treestorage.moc"
