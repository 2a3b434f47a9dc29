// Predicate queries of the tree, the windows and the radius predicate: what is
// found, and in which order it is delivered.

#include "TreeFixture.h"

#include <QtTest>

#include <limits>
#include <random>

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
using Intersects = spatial::detail::intersects_tag;
using Contains = spatial::detail::contains_tag;

// Root at level 1: leaf A holds a big box centred on the origin (0) and the
// point (9, 0) (1); leaf B holds the points (3, 0) (2) and (4, 0) (3).
void plantTwoLeaves(Tree& tree) {
    Node* a = leafOf({item(0, -10, -10, 10, 10), pointItem(1, 9, 0)});
    Node* b = leafOf({pointItem(2, 3, 0), pointItem(3, 4, 0)});
    plant(tree, internalOf({a, b}), 4);
}

QList<int> withinIds(const Tree& tree, double x, double y, double radius) {
    const double point[2] = {x, y};
    std::vector<ZSpatialIndexProObject> found;
    tree.query(spatial::withinDistance<2>(point, radius), std::back_inserter(found));
    return idsOf(found);
}

// What a query delivers, written the plain way: every overlapping child
// entered in slot order, every record tested.
template <typename Tag>
void walkTested(const Node& node, const Box& query, std::vector<ZSpatialIndexProObject>& out) {
    const spatial::detail::CheckPredicateHelper<double, 2, Tag> accept;
    for (std::uint32_t i = 0; i < node.count; ++i) {
        if (node.isLeaf() && accept(query, node.bboxes[i]))
            out.push_back(node.values[i]);
        else if (node.isBranch() && query.overlaps(node.bboxes[i]))
            walkTested<Tag>(*node.children[i], query, out);
    }
}

template <typename Tag>
QList<QPair<int, int>> walkedRecords(const Tree& tree, const Box& query) {
    std::vector<ZSpatialIndexProObject> found;
    walkTested<Tag>(*tree.rootNode(), query, found);
    QList<QPair<int, int>> records;
    for (const auto& r : found)
        records << qMakePair(r.id, r.pos);
    return records;
}

QList<QPair<int, int>> keysOf(const std::vector<ZSpatialIndexProObject>& found) {
    QList<QPair<int, int>> records;
    for (const auto& r : found)
        records << qMakePair(r.id, r.pos);
    return records;
}

template <typename Tag>
QList<QPair<int, int>> queriedRecords(const Tree& tree, const Box& query) {
    return keysOf(queryTree<Tag>(tree, query));
}

// Passes a predicate on and notes, for each box it is asked to enter, the level of the node
// that holds it (-1 for a box outside the tree): a query that lists the tree level by level
// down to the leaves never asks about a node's slots after those of a node below it, where a
// depth-first finish climbs back up.
template <typename Predicate>
struct LevelProbe {
    Predicate predicate;
    const QHash<const Box*, int>* levelOf;
    QList<int>* asked;

    bool enters(const Box& b) const {
        asked->append(levelOf->value(&b, -1));
        return predicate.enters(b);
    }
    bool accepts(const Box& b) const { return predicate.accepts(b); }
    bool covers(const Box& b) const { return predicate.covers(b); }
};

void collectSlotLevels(const Node& node, QHash<const Box*, int>& levelOf) {
    if (node.isLeaf())
        return;
    for (std::uint32_t i = 0; i < node.count; ++i) {
        levelOf.insert(&node.bboxes[i], node.level);
        collectSlotLevels(*node.children[i], levelOf);
    }
}

// The level query with a listing of Capacity nodes; listedToLeaves: whether it asked about
// the tree level by level only, without a depth-first finish that tests nodes.
template <std::uint32_t Capacity, typename Predicate>
QList<QPair<int, int>> levelsQueried(const Tree& tree, const Predicate& predicate, bool listCovered,
                                     bool& listedToLeaves) {
    QHash<const Box*, int> levelOf;
    collectSlotLevels(*tree.rootNode(), levelOf);
    QList<int> asked;
    const LevelProbe<Predicate> probe{predicate, &levelOf, &asked};
    const auto found = keysOf(Access::queryLevels<Capacity>(tree, probe, listCovered));
    listedToLeaves = true;
    for (qsizetype i = 0; i < asked.size(); ++i) {
        if (asked[i] < 0 || (i > 0 && asked[i] > asked[i - 1]))
            listedToLeaves = false;
    }
    return found;
}

// Entries in [0, 1000]², every 50th with a twin of its id and corner, every 97th
// a long thin box; id and pos tell every record apart.
void fillWithTwinsAndLongBoxes(Tree& tree, int entries, unsigned seed) {
    std::mt19937 random(seed);
    for (int i = 0; i < entries; ++i) {
        const double x = double(random() % 1000);
        const double y = double(random() % 1000);
        const double w = i % 97 == 0 ? 400 : double(random() % 8);
        tree.insert(item(i, x, y, std::min(x + w, 1000.0), y + double(random() % 8), i % 3));
        if (i % 50 == 0)
            tree.insert(item(i, x, y, std::min(x + w, 1000.0), y + 1, 7));
    }
}

} // namespace

class TestSearch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void emptyTree();
    void regionQuery_data();
    void regionQuery();
    void depthFirstSlotOrder();
    void coveredSubtreesInOrder_data();
    void coveredSubtreesInOrder();
    void levelQueryInDepthFirstOrder_data();
    void levelQueryInDepthFirstOrder();
    void levelQueryFillsASmallListingOnCoveredPaths();
    void duplicatesAndExistingSink();
    void queryIntoAnArray_data();
    void queryIntoAnArray();
    void withinDistance_data();
    void withinDistance();
    void withinDistanceCountsOnlyThisCall();
    void withinDistanceCoversOnlyWhatItAccepts_data();
    void withinDistanceCoversOnlyWhatItAccepts();
};

void TestSearch::emptyTree() {
    Tree tree;
    QCOMPARE(queryTree<Intersects>(tree, box(-1e300, -1e300, 1e300, 1e300)).size(), size_t(0));
    QCOMPARE(withinIds(tree, 0, 0, 1e300), QList<int>());
    for (int i = 0; i < 20; ++i)
        tree.insert(pointItem(i, i, i));
    tree.clear();
    QCOMPARE(queryTree<Contains>(tree, box(-1e300, -1e300, 1e300, 1e300)).size(), size_t(0));
}

void TestSearch::regionQuery_data() {
    QTest::addColumn<Box>("query");
    QTest::addColumn<QList<int>>("intersected");
    QTest::addColumn<QList<int>>("contained");

    // Entries: 0 [0,1]x[0,1], 1 [2,3]x[0,1], 2 point (5,5), 3 [0,10]x[4,4] (a segment).
    QTest::newRow("corner contact") << box(1, 1, 1.5, 1.5) << QList<int>{0} << QList<int>{};
    QTest::newRow("edge contact") << box(1, 0, 2, 0.5) << QList<int>{0, 1} << QList<int>{};
    QTest::newRow("positive gap") << box(1.0000001, 0, 1.9999999, 1) << QList<int>{}
                                  << QList<int>{};
    QTest::newRow("equal box is contained") << box(2, 0, 3, 1) << QList<int>{1} << QList<int>{1};
    QTest::newRow("sticks out by a little")
        << box(2, 0, 3, 0.9999999) << QList<int>{1} << QList<int>{};
    QTest::newRow("point query on a point") << box(5, 5, 5, 5) << QList<int>{2} << QList<int>{2};
    QTest::newRow("point query inside a box")
        << box(0.5, 0.5, 0.5, 0.5) << QList<int>{0} << QList<int>{};
    QTest::newRow("segment touched") << box(3, 4, 3, 5) << QList<int>{3} << QList<int>{};
    QTest::newRow("NaN max x is unbounded")
        << box(2, -1, NaN, 4.5) << QList<int>{1, 3} << QList<int>{1};
    QTest::newRow("NaN min y is unbounded")
        << box(-1, NaN, 11, 4) << QList<int>{0, 1, 3} << QList<int>{0, 1, 3};
}

void TestSearch::regionQuery() {
    QFETCH(Box, query);
    QFETCH(QList<int>, intersected);
    QFETCH(QList<int>, contained);

    Tree tree;
    tree.insert(item(0, 0, 0, 1, 1));
    tree.insert(item(1, 2, 0, 3, 1));
    tree.insert(pointItem(2, 5, 5));
    tree.insert(item(3, 0, 4, 10, 4));
    // The same entries below a root at level 1 (descent by overlap, then the leaf test).
    Tree deep;
    for (int i = 0; i < 4; ++i)
        deep.insert(item(100 + i, 50 + i, 50, 51 + i, 51));
    deep.insert(item(0, 0, 0, 1, 1));
    deep.insert(item(1, 2, 0, 3, 1));
    deep.insert(pointItem(2, 5, 5));
    deep.insert(item(3, 0, 4, 10, 4));
    QVERIFY(deep.rootNode()->level > 0);

    for (const Tree* t : {&tree, &deep}) {
        QList<int> got = idsOf(queryTree<Intersects>(*t, query));
        std::sort(got.begin(), got.end());
        QCOMPARE(got, intersected);
        got = idsOf(queryTree<Contains>(*t, query));
        std::sort(got.begin(), got.end());
        QCOMPARE(got, contained);
    }
}

void TestSearch::depthFirstSlotOrder() {
    Tree tree;
    plantTwoLeaves(tree);
    QCOMPARE(idsOf(queryTree<Intersects>(tree, box(-100, -100, 100, 100))),
             QList<int>({0, 1, 2, 3}));
    // A contains query descends into every overlapping child.
    QCOMPARE(idsOf(queryTree<Contains>(tree, box(2, -1, 9, 1))), QList<int>({1, 2, 3}));
}

// Windows that hold whole subtrees, whose records are copied out untested,
// deliver what testing every record delivers, in the same order.
void TestSearch::coveredSubtreesInOrder_data() {
    QTest::addColumn<Box>("query");
    QTest::addColumn<int>("coveredSlot"); // >= 0: the query is that root slot's box

    QTest::newRow("everything") << box(-1, -1, 1001, 1001) << -1;
    QTest::newRow("half the sheet") << box(0, 0, 500, 1000) << -1;
    QTest::newRow("a tenth") << box(300, 300, 616, 616) << -1;
    QTest::newRow("small") << box(400, 400, 430, 430) << -1;
    QTest::newRow("NaN max x") << box(200, 100, NaN, 700) << -1;
    QTest::newRow("NaN on every side") << box(NaN, NaN, NaN, NaN) << -1;
    QTest::newRow("exactly a root slot's box") << Box() << 0;
    QTest::newRow("exactly another root slot's box") << Box() << 1;
}

void TestSearch::coveredSubtreesInOrder() {
    QFETCH(Box, query);
    QFETCH(int, coveredSlot);

    // 3,000 entries with twins of equal box, some long thin ones.
    Tree tree;
    fillWithTwinsAndLongBoxes(tree, 3000, 7);
    QVERIFY(tree.rootNode()->level >= 4);
    if (coveredSlot >= 0)
        query = tree.rootNode()->bboxes[coveredSlot];

    const auto intersected = walkedRecords<Intersects>(tree, query);
    QVERIFY(!intersected.isEmpty());
    QCOMPARE(queriedRecords<Intersects>(tree, query), intersected);
    QCOMPARE(queriedRecords<Contains>(tree, query), walkedRecords<Contains>(tree, query));
}

// The level-by-level query delivers exactly the records of the depth-first
// one, in the same order: in trees below and above the size from which
// query() uses it, through covered subtrees (listed level by level, or kept
// as one entry where a list has no room for their children), leaves' lists
// delivered when full, and the depth-first finish of a level that would list
// too many.
void TestSearch::levelQueryInDepthFirstOrder_data() {
    QTest::addColumn<int>("entries");
    QTest::addColumn<Box>("query");
    QTest::addColumn<int>("coveredSlot"); // >= 0: the query is that root slot's box
    // Whether a listing of 32 nodes (two levels of 16) reaches the leaves for
    // both predicates.
    QTest::addColumn<bool>("smallListsReachLeaves");

    for (int entries : {1, 300, 3000, 20000}) {
        const QByteArray size = QByteArray::number(entries) + " entries, ";
        QTest::newRow(size + "small") << entries << box(400, 400, 430, 430) << -1 << true;
        QTest::newRow(size + "a point") << entries << box(500, 500, 500, 500) << -1 << true;
        QTest::newRow(size + "nothing") << entries << box(2000, 0, 2100, 10) << -1 << true;
        QTest::newRow(size + "a strip")
            << entries << box(0, 300, 1000, 310) << -1 << (entries < 3000);
        QTest::newRow(size + "NaN max x")
            << entries << box(200, 100, NaN, 700) << -1 << (entries < 300);
        QTest::newRow(size + "NaN on every side")
            << entries << box(NaN, NaN, NaN, NaN) << -1 << true;
        QTest::newRow(size + "everything")
            << entries << box(-1, -1, 1001, 1001) << -1 << (entries < 3000);
    }
    QTest::newRow("a tenth") << 3000 << box(300, 300, 616, 616) << -1 << false;
    QTest::newRow("exactly a root slot's box") << 3000 << Box() << 0 << true;
    QTest::newRow("exactly another root slot's box") << 20000 << Box() << 1 << false;
}

void TestSearch::levelQueryInDepthFirstOrder() {
    QFETCH(int, entries);
    QFETCH(Box, query);
    QFETCH(int, coveredSlot);
    QFETCH(bool, smallListsReachLeaves);

    Tree tree;
    fillWithTwinsAndLongBoxes(tree, entries, 11);
    if (coveredSlot >= 0)
        query = tree.rootNode()->bboxes[coveredSlot];

    const auto intersects = spatial::SpatialPredicate<double, 2, Intersects>(query);
    const auto contains = spatial::SpatialPredicate<double, 2, Contains>(query);
    const auto intersected = keysOf(Access::queryDepthFirst(tree, intersects));
    const auto contained = keysOf(Access::queryDepthFirst(tree, contains));
    // Covered subtrees each kept as one entry, and listed level by level:
    // the listing ends at the same levels either way. A copy has the same
    // shape and gives the same records.
    const Tree copy(tree);
    for (const Tree* queried : {static_cast<const Tree*>(&tree), &copy}) {
        for (const bool listCovered : {false, true}) {
            bool reached = false;
            QCOMPARE(levelsQueried<Access::levelQueryCapacity>(*queried, intersects, listCovered,
                                                               reached),
                     intersected);
            QVERIFY(reached);
            QCOMPARE(
                levelsQueried<Access::levelQueryCapacity>(*queried, contains, listCovered, reached),
                contained);
            QVERIFY(reached);
            // Small lists: leaves' lists delivered when full, and the depth-first
            // finish of a level that would list too many nodes.
            QCOMPARE(levelsQueried<32>(*queried, intersects, listCovered, reached), intersected);
            bool reachedBoth = reached;
            QCOMPARE(levelsQueried<32>(*queried, contains, listCovered, reached), contained);
            reachedBoth = reachedBoth && reached;
            QCOMPARE(reachedBoth, smallListsReachLeaves);
            QCOMPARE(levelsQueried<2>(*queried, intersects, listCovered, reached), intersected);
        }
    }
    // What query() delivers, whichever form the tree's size picks.
    QCOMPARE(queriedRecords<Intersects>(tree, query), intersected);
    QCOMPARE(queriedRecords<Contains>(tree, query), contained);
}

// A node of level 1 with two leaves of two points each: from (x, y) to (x + width, y).
Node* pointRow(int& id, double x, double y, double width) {
    Node* left = leafOf({pointItem(id, x, y), pointItem(id + 1, x + width / 3, y)});
    Node* right =
        leafOf({pointItem(id + 2, x + 2 * width / 3, y), pointItem(id + 3, x + width, y)});
    id += 4;
    return internalOf({left, right});
}

// A listing of 16 (two halves of 8) and the window [0, 100]^2 on a tree of
// four levels, whose nodes of level 2 are listed in the order T1, T2, C, T3:
// T1 enters its four rows, which straddle the window's edge, T2 one of them,
// so that the next level has room for three more when the covered node C
// comes, and T3 enters one row after it. C's four rows do not fit: C goes
// down as one node; expanding it would list beyond the level's room.
void TestSearch::levelQueryFillsASmallListingOnCoveredPaths() {
    int id = 0;
    auto straddling = [&](double y) { return pointRow(id, 90, y, 20); };
    auto row = [&](double x, double y) { return pointRow(id, x, y, 5); };
    Node* t1 = internalOf({straddling(0), straddling(10), straddling(20), straddling(30)});
    Node* t2 = internalOf({straddling(40), row(200, 0), row(200, 10), row(200, 20)});
    Node* c = internalOf({row(10, 60), row(10, 70), row(30, 60), row(30, 70)});
    Node* t3 = internalOf({straddling(90), row(300, 0), row(300, 10), row(300, 20)});
    Node* far = internalOf(
        {internalOf({row(500, 500), row(510, 500)}), internalOf({row(520, 500), row(530, 500)})});
    Tree tree;
    plant(tree, internalOf({internalOf({t1, t2, c, t3}), far}), std::uint64_t(id));
    QCOMPARE(QString::fromStdString(tree.checkInvariants()), QString());
    const Box window = box(0, 0, 100, 100);
    const auto contains = spatial::SpatialPredicate<double, 2, Contains>(window);
    const auto intersects = spatial::SpatialPredicate<double, 2, Intersects>(window);
    for (const bool listCovered : {false, true}) {
        bool reached = false;
        QCOMPARE(levelsQueried<16>(tree, contains, listCovered, reached),
                 keysOf(Access::queryDepthFirst(tree, contains)));
        QVERIFY(reached);
        QCOMPARE(levelsQueried<16>(tree, intersects, listCovered, reached),
                 keysOf(Access::queryDepthFirst(tree, intersects)));
    }
}

void TestSearch::duplicatesAndExistingSink() {
    Tree tree;
    tree.insert(item(7, 0, 0, 1, 1));
    tree.insert(item(7, 0, 0, 1, 1));
    std::vector<ZSpatialIndexProObject> found{item(99, 5, 5, 5, 5)};
    const auto b = box(0, 0, 1, 1);
    QCOMPARE(
        tree.query(spatial::SpatialPredicate<double, 2, Intersects>(b), std::back_inserter(found)),
        std::uint64_t(2));
    QCOMPARE(idsOf(found), QList<int>({99, 7, 7}));
    // Records come back whole.
    QCOMPARE(found[1].box.maxX, 1.0);
    QCOMPARE(found[1].pos, 0);
}

void TestSearch::queryIntoAnArray_data() {
    QTest::addColumn<Box>("query");
    QTest::newRow("records tested in the leaves") << box(3, 3, 9, 9);
    QTest::newRow("subtrees copied out whole") << box(-1, -1, 100, 100);
}

// A plain pointer as the output: each record gets a slot of its own, in
// the order of the walk, and nothing is written beyond the last.
void TestSearch::queryIntoAnArray() {
    QFETCH(Box, query);
    Tree tree;
    for (int i = 0; i < 60; ++i)
        tree.insert(item(i, (i * 7) % 31, (i * 11) % 29, (i * 7) % 31 + 1, (i * 11) % 29 + 1));
    QVERIFY(tree.rootNode()->level >= 2);

    const auto expected = walkedRecords<Intersects>(tree, query);
    QVERIFY(expected.size() > 4);
    ZSpatialIndexProObject records[64];
    for (auto& r : records)
        r = item(-1, 0, 0, 0, 0);
    const std::uint64_t found =
        tree.query(spatial::SpatialPredicate<double, 2, Intersects>(query), records);
    QCOMPARE(found, std::uint64_t(expected.size()));
    QList<QPair<int, int>> delivered;
    for (std::uint64_t i = 0; i < found; ++i)
        delivered << qMakePair(records[i].id, records[i].pos);
    QCOMPARE(delivered, expected);
    QCOMPARE(records[found].id, -1);
}

void TestSearch::withinDistance_data() {
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<double>("radius");
    QTest::addColumn<QList<int>>("expected");

    QTest::newRow("everything, in slot order") << 0.0 << 0.0 << 1e300 << QList<int>({0, 1, 2, 3});
    // From (10, 0) the distance order is the reverse of the slot order.
    QTest::newRow("slot order, not distance order")
        << 10.0 << 0.0 << 1e300 << QList<int>({0, 1, 2, 3});
    QTest::newRow("the big box and both points of the other leaf")
        << 3.5 << 0.0 << 1.0 << QList<int>({0, 2, 3});
    QTest::newRow("radius 0 finds nothing") << 3.0 << 0.0 << 0.0 << QList<int>();
    QTest::newRow("negative radius acts as its size")
        << 3.5 << 0.0 << -1.0 << QList<int>({0, 2, 3});
    QTest::newRow("exactly at the radius is out") << 12.0 << 0.0 << 2.0 << QList<int>();
    QTest::newRow("slightly closer is in") << 12.0 << 0.0 << 2.0000001 << QList<int>({0});
    QTest::newRow("overflowing distance") << 1e200 << 0.0 << 1e300 << QList<int>();
    QTest::newRow("NaN point") << NaN << 0.0 << 1e300 << QList<int>();
}

void TestSearch::withinDistance() {
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(double, radius);
    QFETCH(QList<int>, expected);

    Tree tree;
    plantTwoLeaves(tree);
    QCOMPARE(withinIds(tree, x, y, radius), expected);
}

void TestSearch::withinDistanceCountsOnlyThisCall() {
    Tree tree;
    plantTwoLeaves(tree);
    const double point[2] = {3, 0};
    std::vector<ZSpatialIndexProObject> found{item(99, 0, 0, 0, 0)};
    // (4, 0) lies 1 away, beyond the radius; the big box holds the point.
    QCOMPARE(tree.query(spatial::withinDistance<2>(point, 0.75), std::back_inserter(found)),
             std::uint64_t(2));
    QCOMPARE(idsOf(found), QList<int>({99, 0, 2}));
}

void TestSearch::withinDistanceCoversOnlyWhatItAccepts_data() {
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("radius");
    QTest::addColumn<bool>("coversSome");
    QTest::newRow("unit boxes, a radius among them") << 10.0 << 8.0 << true;
    QTest::newRow("the nearest map's radius") << 1e6 << 1e300 << true;
    // The squares overflow: nothing is covered, however large the radius.
    QTest::newRow("squares beyond the double range") << 1e155 << 1e300 << false;
}

// A box the radius predicate covers is copied out untested: every box inside
// it must pass the record test, down to the rounding of the sums and where a
// square overflows. Random boxes, the points inside, on and beyond them.
void TestSearch::withinDistanceCoversOnlyWhatItAccepts() {
    QFETCH(double, scale);
    QFETCH(double, radius);
    QFETCH(bool, coversSome);
    std::mt19937_64 random(17);
    std::uniform_real_distribution<double> coordinate(-scale, scale);
    int covered = 0;
    for (int trial = 0; trial < 20000; ++trial) {
        double a[4], b[4];
        for (double& v : a)
            v = coordinate(random);
        const Box cover = box(std::min(a[0], a[2]), std::min(a[1], a[3]), std::max(a[0], a[2]),
                              std::max(a[1], a[3]));
        std::uniform_real_distribution<double> inX(cover.min[0], cover.max[0]);
        std::uniform_real_distribution<double> inY(cover.min[1], cover.max[1]);
        b[0] = inX(random), b[2] = inX(random), b[1] = inY(random), b[3] = inY(random);
        const Box inside = box(std::min(b[0], b[2]), std::min(b[1], b[3]), std::max(b[0], b[2]),
                               std::max(b[1], b[3]));
        const double point[2] = {coordinate(random), coordinate(random)};
        const auto within = spatial::withinDistance<2>(point, radius);
        if (!within.covers(cover))
            continue;
        ++covered;
        QVERIFY(within.enters(cover));
        QVERIFY(within.accepts(inside));
        QVERIFY(within.accepts(cover));
    }
    QCOMPARE(covered > 100, coversSome);
}

QTEST_APPLESS_MAIN(TestSearch)
#include "tst_search.moc"
