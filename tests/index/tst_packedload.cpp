// The packed build: load() and pack() keep exactly the multiset of entries,
// give a sound tree of the smallest height with every node below the root
// holding 2 to 4 branches, and leave every other operation working on the
// new shape with the answers of a tree filled one by one.

#include "RecordSets.h"
#include "TreeFixture.h"

#include <QtTest>

#include <initializer_list>
#include <tuple>

#include <random>
#include <vector>

using recordsets::Entry;
using recordsets::Kind;
using recordsets::Model;

Q_DECLARE_METATYPE(recordsets::Kind)

namespace {

std::vector<Entry> entriesOf(const ZSpatialIndexPro& index) {
    const std::vector<ZSpatialIndexProObject> found = queryTree<spatial::detail::intersects_tag>(
        index.spatialTree(), box(-1e300, -1e300, 1e300, 1e300));
    std::vector<Entry> entries;
    for (const ZSpatialIndexProObject& r : found)
        entries.push_back(recordsets::entryOf(r));
    std::sort(entries.begin(), entries.end());
    return entries;
}

// The least root level over n entries with at most 4 a node.
int smallestHeight(std::size_t n) {
    int level = 0;
    for (std::size_t holds = 4; holds < n; holds *= 4)
        ++level;
    return level;
}

// Nodes below the root that hold fewer than 2 or more than 4 branches.
int nodesOutsideLimits(const Node& node, bool isRoot) {
    int outside = !isRoot && (node.count < 2 || node.count > 4) ? 1 : 0;
    for (std::uint32_t i = 0; node.isBranch() && i < node.count; ++i)
        outside += nodesOutsideLimits(*node.children[i], false);
    return outside;
}

bool removeEntry(ZSpatialIndexPro& index, const Entry& e) {
    return index.removeFromIndex(std::get<0>(e), std::get<1>(e), std::get<2>(e), std::get<3>(e), 0,
                                 std::get<4>(e), std::get<5>(e), 0);
}

// A sound packed tree that holds exactly the model's entries.
void expectPacked(const ZSpatialIndexPro& index, const Model& model) {
    const Tree& tree = index.spatialTree();
    QCOMPARE(QString::fromStdString(tree.checkInvariants()), QString());
    QCOMPARE(index.itemCount(), quint64(model.live.size()));
    QCOMPARE(tree.rootNode()->level, smallestHeight(model.live.size()));
    QCOMPARE(nodesOutsideLimits(*tree.rootNode(), true), 0);
    QVERIFY(entriesOf(index) == model.sorted());
}

// The maps of region and nearest queries equal those of the other index.
void expectSameAnswers(ZSpatialIndexPro& index, ZSpatialIndexPro& other, std::uint64_t seed) {
    std::mt19937 rng{unsigned(seed)};
    std::uniform_real_distribution<double> coord(-50, 250);
    for (int q = 0; q < 40; ++q) {
        const double x1 = coord(rng), y1 = coord(rng);
        const double x2 = x1 + coord(rng) / 4, y2 = y1 + coord(rng) / 4;
        QCOMPARE(index.queryIntersected(x1, y1, 0, x2, y2, 0),
                 other.queryIntersected(x1, y1, 0, x2, y2, 0));
        QCOMPARE(index.queryContained(x1, y1, 0, x2, y2, 0),
                 other.queryContained(x1, y1, 0, x2, y2, 0));
    }
    QCOMPARE(index.queryIntersected(-1e300, -1e300, 0, 1e300, 1e300, 0),
             other.queryIntersected(-1e300, -1e300, 0, 1e300, 1e300, 0));
    QCOMPARE(index.queryNearestNeighbor(3u, 10, 10, 0), other.queryNearestNeighbor(3u, 10, 10, 0));
    QCOMPARE(index.queryNearestNeighbor(10, 10, 0), other.queryNearestNeighbor(10, 10, 0));
    QCOMPARE(index.queryKNearest(7, 10, 10, 0), other.queryKNearest(7, 10, 10, 0));
}

enum class PackedBy { Load, Pack, LoadOntoHeld };

// The index holds records in a packed tree: given to load(), added one by one
// and packed, or the first half added one by one and the rest loaded onto them.
void packInto(ZSpatialIndexPro& index, const QList<ZSpatialIndexProObject>& records, PackedBy by) {
    if (by == PackedBy::Load) {
        index.load(records);
    } else if (by == PackedBy::Pack) {
        addOneByOne(index, records);
        index.pack();
    } else {
        addOneByOne(index, records.mid(0, records.size() / 2));
        index.load(records.mid(records.size() / 2));
    }
}

// records moved by (dx, dy): exact for integer corners and offsets below 2^53.
QList<ZSpatialIndexProObject> shifted(const QList<ZSpatialIndexProObject>& records, double dx,
                                      double dy) {
    QList<ZSpatialIndexProObject> moved;
    for (const ZSpatialIndexProObject& r : records)
        moved.append(ZSpatialIndexProObject(r.box.minX + dx, r.box.minY + dy, r.box.maxX + dx,
                                            r.box.maxY + dy, r.id, r.pos));
    return moved;
}

// The (id, pos) of every record each window finds, in the order the tree
// delivers them, window after window.
QList<std::pair<int, int>> deliveryOrder(const Tree& tree, const std::vector<Box>& windows) {
    QList<std::pair<int, int>> order;
    for (const Box& w : windows) {
        for (const ZSpatialIndexProObject& r : queryTree<spatial::detail::intersects_tag>(tree, w))
            order.append({r.id, r.pos});
    }
    return order;
}

// Records for the recorded shapes, from splitmix64 so that they are the same
// everywhere: record i has id i, pos 0, a box of up to 10 a side in the
// square [0, 1000). With spread, every 8th record (0, 8, ...) lies in a band
// ten times as high and record 1 far out on x: every 8th key sees y
// widest, all keys see x widest.
QList<ZSpatialIndexProObject> shapeRecords(int n, bool spread) {
    workloads::Random rng(0x5eed0000u + std::uint64_t(n));
    QList<ZSpatialIndexProObject> records;
    for (int i = 0; i < n; ++i) {
        double x = rng.uniform(0, 1000);
        double y = rng.uniform(0, 1000);
        const double w = rng.uniform(0, 10);
        const double h = rng.uniform(0, 10);
        if (spread && i % 8 == 0)
            y = y * 10 - 4500;
        if (spread && i == 1)
            x = 1e6;
        records << ZSpatialIndexProObject(x, y, x + w, y + h, i, 0);
    }
    return records;
}

// A tree's shape in a line: for up to 32 entries shapeOf() itself; above,
// the nodes per level from the root down, then the FNV-1a hash (64 bits) of
// shapeOf()'s text, which holds every node's entries in the order that the
// queries give them.
QString shapeFingerprint(const Tree& tree) {
    if (tree.size() <= 32)
        return shapeOf(tree);
    const std::vector<std::uint64_t> perLevel = tree.statistics().nodesPerLevel;
    QStringList levels;
    for (auto it = perLevel.rbegin(); it != perLevel.rend(); ++it)
        levels << QString::number(*it);
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : shapeOf(tree).toLatin1()) {
        hash ^= std::uint8_t(c);
        hash *= 0x100000001b3ull;
    }
    return levels.join(' ') + " | " + QString::number(hash, 16);
}

} // namespace

Q_DECLARE_METATYPE(PackedBy)

class TestPackedLoad : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void loadAndPack_data();
    void loadAndPack();
    void loadOntoHeldEntries_data();
    void loadOntoHeldEntries();
    void shiftedDrawing_data();
    void shiftedDrawing();
    void lineAtAnyOffset_data();
    void lineAtAnyOffset();
    void nanRecordsSkipped();
    void copyAndClearAfterLoad();
    void movedFromIndex();
    void sparesReleased_data();
    void sparesReleased();
    void recordedShapes_data();
    void recordedShapes();
    void mixedSequence_data();
    void mixedSequence();
};

void TestPackedLoad::loadAndPack_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("n");
    // 0 to 5 records, and sizes around the powers of 4 where the height steps.
    const int sizes[] = {0, 1, 2, 3, 4, 5, 15, 16, 17, 63, 64, 65, 255, 256, 257, 1023, 1024, 1025};
    for (Kind kind : recordsets::allKinds) {
        for (int n : sizes)
            QTest::addRow("%s, %d", qPrintable(recordsets::nameOf(kind)), n) << kind << n;
    }
    QTest::newRow("random, 4097") << Kind::Random << 4097;
    QTest::newRow("clustered, 5000") << Kind::Clustered << 5000;
}

// load() into an empty index and pack() of one filled one by one give the
// same entries as the one-by-one index, in a packed tree that every
// operation then works on.
void TestPackedLoad::loadAndPack() {
    QFETCH(Kind, kind);
    QFETCH(int, n);
    const QList<ZSpatialIndexProObject> records = recordsets::make(kind, n, 1000 + n);
    Model model;
    model.add(records);

    ZSpatialIndexPro oneByOne;
    addOneByOne(oneByOne, records);
    ZSpatialIndexPro loaded;
    loaded.load(records);
    expectPacked(loaded, model);
    expectSameAnswers(loaded, oneByOne, n);

    ZSpatialIndexPro packed;
    addOneByOne(packed, records);
    packed.pack();
    expectPacked(packed, model);
    expectSameAnswers(packed, oneByOne, n + 1);

    // Insertion goes on from the packed shape.
    const std::vector<Entry> packedEntries = model.live;
    const QList<ZSpatialIndexProObject> more = recordsets::make(kind, 37, 7 + n, 100000);
    addOneByOne(loaded, more);
    addOneByOne(oneByOne, more);
    model.add(more);
    QCOMPARE(QString::fromStdString(loaded.spatialTree().checkInvariants()), QString());
    QVERIFY(entriesOf(loaded) == model.sorted());
    expectSameAnswers(loaded, oneByOne, n + 2);

    // Every entry is removed by its stored box, in random order.
    auto removeAll = [](ZSpatialIndexPro& index, std::vector<Entry> entries, unsigned seed) {
        std::shuffle(entries.begin(), entries.end(), std::mt19937(seed));
        for (const Entry& e : entries)
            QVERIFY(removeEntry(index, e));
    };
    removeAll(packed, packedEntries, unsigned(n));
    removeAll(loaded, model.live, unsigned(n + 1));
    QCOMPARE(loaded.itemCount(), quint64(0));
    QCOMPARE(QString::fromStdString(loaded.spatialTree().checkInvariants()), QString());
    QCOMPARE(packed.itemCount(), quint64(0));
    QCOMPARE(QString::fromStdString(packed.spatialTree().checkInvariants()), QString());
}

void TestPackedLoad::loadOntoHeldEntries_data() {
    QTest::addColumn<int>("held");
    QTest::addColumn<int>("given");
    QTest::newRow("nothing given") << 300 << 0;
    QTest::newRow("few onto many") << 500 << 3;
    QTest::newRow("many onto few") << 2 << 700;
    QTest::newRow("equal halves") << 256 << 256;
}

// The entries held before a load are part of the packed tree.
void TestPackedLoad::loadOntoHeldEntries() {
    QFETCH(int, held);
    QFETCH(int, given);
    const QList<ZSpatialIndexProObject> first = recordsets::make(Kind::Random, held, 5);
    const QList<ZSpatialIndexProObject> second = recordsets::make(Kind::Clustered, given, 6, 9000);
    Model model;
    model.add(first);
    model.add(second);
    ZSpatialIndexPro index;
    addOneByOne(index, first);
    index.load(second);
    expectPacked(index, model);
    ZSpatialIndexPro oneByOne;
    addOneByOne(oneByOne, first);
    addOneByOne(oneByOne, second);
    expectSameAnswers(index, oneByOne, 3);

    // Loading twice: the second load keeps the first one's entries.
    index.load(first);
    model.add(first);
    expectPacked(index, model);
}

// The rows dx, dy, by of the offset tests: every offset through every packed build.
static void addOffsetRows(std::initializer_list<std::tuple<const char*, double, double>> offsets) {
    QTest::addColumn<double>("dx");
    QTest::addColumn<double>("dy");
    QTest::addColumn<PackedBy>("by");
    const std::pair<const char*, PackedBy> builds[] = {
        {"load", PackedBy::Load}, {"pack", PackedBy::Pack}, {"onto held", PackedBy::LoadOntoHeld}};
    for (const auto& [name, by] : builds) {
        for (const auto& [offset, dx, dy] : offsets)
            QTest::addRow("%s, %s", offset, name) << dx << dy << by;
    }
}

void TestPackedLoad::shiftedDrawing_data() {
    addOffsetRows(
        {{"5e9", 5e9, 5e9}, {"2^32", 4294967296.0, 4294967296.0}, {"-5e9 and 1e9", -5e9, 1e9}});
}

// A drawing with integer corners moved by an offset that double holds
// exactly packs into the same tree as where it was: the same nodes on each
// level and the same records, in the same order, from windows moved alike.
void TestPackedLoad::shiftedDrawing() {
    QFETCH(double, dx);
    QFETCH(double, dy);
    QFETCH(PackedBy, by);
    // Integer corners over 1e4 units.
    const QList<ZSpatialIndexProObject> drawing = recordsets::make(Kind::Random, 3000, 77);
    QList<ZSpatialIndexProObject> scaled;
    for (const ZSpatialIndexProObject& r : drawing)
        scaled.append(ZSpatialIndexProObject(r.box.minX * 50, r.box.minY * 50, r.box.maxX * 50,
                                             r.box.maxY * 50, r.id, r.pos));
    std::vector<Box> windows{box(-1e4, -1e4, 2e4, 2e4)};
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> corner(-500, 10500), side(0, 1500);
    for (int q = 0; q < 40; ++q) {
        const double x = corner(rng), y = corner(rng);
        windows.push_back(box(x, y, x + side(rng), y + side(rng)));
    }
    std::vector<Box> movedWindows;
    for (const Box& w : windows)
        movedWindows.push_back(box(w.min[0] + dx, w.min[1] + dy, w.max[0] + dx, w.max[1] + dy));

    ZSpatialIndexPro here, there;
    packInto(here, scaled, by);
    packInto(there, shifted(scaled, dx, dy), by);
    QCOMPARE(QString::fromStdString(there.spatialTree().checkInvariants()), QString());
    QCOMPARE(there.spatialTree().statistics().nodesPerLevel,
             here.spatialTree().statistics().nodesPerLevel);
    const QList<std::pair<int, int>> order = deliveryOrder(here.spatialTree(), windows);
    QVERIFY(order.size() > 3000);
    QCOMPARE(deliveryOrder(there.spatialTree(), movedWindows), order);
}

void TestPackedLoad::lineAtAnyOffset_data() {
    addOffsetRows({{"0", 0.0, 0.0}, {"5e9", 5e9, 5e9}, {"-2^32 and 1e12", -4294967296.0, 1e12}});
}

// Unit squares 3 apart along a line, in shuffled order: wherever the line
// lies, every leaf holds a run of neighbours, so the build kept their order.
void TestPackedLoad::lineAtAnyOffset() {
    QFETCH(double, dx);
    QFETCH(double, dy);
    QFETCH(PackedBy, by);
    std::vector<int> at(256);
    for (int i = 0; i < 256; ++i)
        at[std::size_t(i)] = i;
    std::shuffle(at.begin(), at.end(), std::mt19937(9));
    QList<ZSpatialIndexProObject> line;
    for (int i : at)
        line.append(ZSpatialIndexProObject(dx + 3 * i, dy, dx + 3 * i + 1, dy + 1, i, 0));
    ZSpatialIndexPro index;
    packInto(index, line, by);
    QCOMPARE(QString::fromStdString(index.spatialTree().checkInvariants()), QString());
    std::vector<const Node*> nodes{index.spatialTree().rootNode()};
    int leaves = 0;
    while (!nodes.empty()) {
        const Node* node = nodes.back();
        nodes.pop_back();
        for (std::uint32_t i = 0; node->isBranch() && i < node->count; ++i)
            nodes.push_back(node->children[i]);
        if (node->isLeaf()) {
            ++leaves;
            const Box cover = node->cover();
            QCOMPARE(cover.max[0] - cover.min[0], 3.0 * (node->count - 1) + 1);
        }
    }
    QVERIFY(leaves >= 64);
}

void TestPackedLoad::nanRecordsSkipped() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QList<ZSpatialIndexProObject> records = recordsets::make(Kind::Random, 20, 3);
    Model model;
    model.add(records);
    records.insert(4, ZSpatialIndexProObject(1, nan, 2, 3, 77, 1));
    records.append(ZSpatialIndexProObject(nan, nan, nan, nan, 78, 0));
    QTest::ignoreMessage(QtWarningMsg, "trying to add NaN values to spatial index 1 nan 0 2 3 0");
    QTest::ignoreMessage(QtWarningMsg,
                         "trying to add NaN values to spatial index nan nan 0 nan nan 0");
    ZSpatialIndexPro index;
    index.load(records);
    expectPacked(index, model);
}

// A copy of a loaded index is an equal, independent packed tree; clear()
// leaves an empty index that loads again.
void TestPackedLoad::copyAndClearAfterLoad() {
    const QList<ZSpatialIndexProObject> records = recordsets::make(Kind::Clustered, 900, 8);
    Model model;
    model.add(records);
    ZSpatialIndexPro index;
    index.load(records);
    ZSpatialIndexPro copy(index);
    QCOMPARE(shapeOf(copy.spatialTree()), shapeOf(index.spatialTree()));
    expectPacked(copy, model);
    index.clear();
    QCOMPARE(index.itemCount(), quint64(0));
    QCOMPARE(shapeOf(index.spatialTree()), QStringLiteral("[]"));
    expectPacked(copy, model);
    index.load(records);
    expectPacked(index, model);
    const Tree::Statistics stats = index.spatialTree().statistics();
    QCOMPARE(stats.entryCount, quint64(900));
    QCOMPARE(stats.spareNodeCount, quint64(0));
}

// An index moved from shares one empty tree: pack() leaves it alone, load()
// gives the index a tree of its own.
void TestPackedLoad::movedFromIndex() {
    const QList<ZSpatialIndexProObject> records = recordsets::make(Kind::Random, 70, 12);
    Model model;
    model.add(records);
    ZSpatialIndexPro first, second;
    first.load(records);
    second.load(records);
    ZSpatialIndexPro firstTaken(std::move(first));
    ZSpatialIndexPro secondTaken(std::move(second));
    expectPacked(firstTaken, model);
    first.pack();
    first.load({});
    QCOMPARE(first.itemCount(), quint64(0));
    first.load(records);
    expectPacked(first, model);
    QCOMPARE(second.itemCount(), quint64(0));
    QCOMPARE(second.queryKNearest(3, 0, 0, 0), (QList<std::pair<int, int>>()));
    second.pack();
    QCOMPARE(QString::fromStdString(second.spatialTree().checkInvariants()), QString());
    QCOMPARE(second.itemCount(), quint64(0));
}

void TestPackedLoad::sparesReleased_data() {
    QTest::addColumn<int>("given"); // records loaded; -1: pack()
    QTest::newRow("load") << 5;
    QTest::newRow("load of nothing") << 0;
    QTest::newRow("pack") << -1;
}

// The spare nodes that removals keep for later changes are freed by load()
// and pack(): the new tree holds its nodes and nothing else.
void TestPackedLoad::sparesReleased() {
    QFETCH(int, given);
    ZSpatialIndexPro index;
    addScattered(index, 60);
    for (int i = 0; i < 60 && index.spatialTree().statistics().spareNodeCount == 0; ++i)
        QVERIFY(removeItem(index, scatteredItem(i)));
    QVERIFY(index.spatialTree().statistics().spareNodeCount > 0);
    if (given < 0) {
        index.pack();
    } else {
        QList<ZSpatialIndexProObject> records;
        for (int i = 0; i < given; ++i)
            records << scatteredItem(i, 1000);
        index.load(records);
    }
    const Tree::Statistics stats = index.spatialTree().statistics();
    QCOMPARE(stats.spareNodeCount, quint64(0));
    QCOMPARE(stats.spareBytes, quint64(0));
    QCOMPARE(stats.bytes, quint64(sizeof(Tree) + stats.nodeCount * sizeof(Node)));
}

void TestPackedLoad::recordedShapes_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("spread"); // see shapeRecords()
    QTest::addColumn<bool>("pack");   // added one by one, then pack(); else load()
    QTest::addColumn<QString>("shape");
    // Recorded from the build itself (shapeFingerprint() of the tree made),
    // at the sizes where the build changes its method: a range cut by the
    // insertion sort (16 keys or fewer), a root of two levels over a few
    // leaves (20 to 26), ranges that sample their pivot (1024 keys or more),
    // and 8192 keys whose spread, if taken from every 8th key as a large
    // range's once was, would pick y where all keys pick x. Beyond those:
    // ranges of 17 and 18 keys, just above the insertion sort's limit (cut
    // by std::nth_element), sizes from 127 on whose partitions leave a range
    // of 17, and from 2049 on ranges that sample their pivot after a
    // partition has moved their start.
    QTest::newRow("16, load") << 16 << false << false
                              << QString("([6 11 9 8] [13 15 5 14] [4 12 10 7] [0 3 2 1])");
    QTest::newRow("17, load") << 17 << false << false
                              << QString(
                                     "(([0 6 8] [4 2 7] [15 16 13 12]) ([3 10 11] [5 9 1 14]))");
    QTest::newRow("18, pack") << 18 << false << true
                              << QString(
                                     "(([14 9 12] [6 2 11 4]) ([13 15 1 16] [17 8 3] [5 10 0 7]))");
    QTest::newRow("23, load")
        << 23 << false << false
        << QString(
               "(([6 4 14] [3 12 17] [16 2 1] [7 8 15 9]) ([22 10] [21 0 20 13] [18 5 19 11]))");
    QTest::newRow("23, pack")
        << 23 << false << true
        << QString("(([4 6 3 14] [12 16 2 1] [7 8 15 9]) ([10 22 17] [21 0 20 13] [18 5 19 11]))");
    QTest::newRow("127, pack") << 127 << false << true << QString("1 2 8 32 | 93008ac2cbeba984");
    QTest::newRow("129, load") << 129 << false << false << QString("1 3 10 34 | ad2c716c0be8f78e");
    QTest::newRow("257, load") << 257 << false << false
                               << QString("1 2 5 18 68 | 576e634af710c748");
    QTest::newRow("1025, load") << 1025 << false << false
                                << QString("1 2 5 18 70 265 | cb935846b93d0ad2");
    QTest::newRow("1501, load") << 1501 << false << false
                                << QString("1 2 7 26 101 393 | 9c0693451261ecb0");
    QTest::newRow("1501, pack") << 1501 << false << true
                                << QString("1 2 7 25 98 389 | 353ccdba775e62fa");
    QTest::newRow("2049, load") << 2049 << false << false
                                << QString("1 3 10 36 140 541 | 6634cc382366ca91");
    QTest::newRow("2049, pack") << 2049 << false << true
                                << QString("1 3 10 35 138 537 | d2ad0f51c441bad6");
    QTest::newRow("3000, load") << 3000 << false << false
                                << QString("1 3 12 48 191 762 | 367b186833019e32");
    QTest::newRow("8192 spread, load")
        << 8192 << true << false << QString("1 2 8 32 128 512 2048 | d48857d69d7c3e36");
    QTest::newRow("8192 spread, pack")
        << 8192 << true << true << QString("1 2 8 32 128 512 2048 | d48857d69d7c3e36");
}

// The packed shapes of a few record sets, as recorded: every change to the
// packed build that moves a record to another node shows here. A change
// meant to change them records them anew, with the reason.
void TestPackedLoad::recordedShapes() {
    QFETCH(int, count);
    QFETCH(bool, spread);
    QFETCH(bool, pack);
    QFETCH(QString, shape);
    const QList<ZSpatialIndexProObject> records = shapeRecords(count, spread);
    ZSpatialIndexPro index;
    if (pack) {
        addOneByOne(index, records);
        index.pack();
    } else {
        index.load(records);
    }
    QCOMPARE(QString::fromStdString(index.spatialTree().checkInvariants()), QString());
    QCOMPARE(shapeFingerprint(index.spatialTree()), shape);
}

void TestPackedLoad::mixedSequence_data() {
    QTest::addColumn<unsigned>("seed");
    QTest::newRow("seed 1") << 1u;
    QTest::newRow("seed 2") << 2u;
    QTest::newRow("seed 3") << 3u;
}

// Loads, additions, removals and packs at random, compared after every step
// with a flat list of the live entries.
void TestPackedLoad::mixedSequence() {
    QFETCH(unsigned, seed);
    std::mt19937 rng(seed);
    ZSpatialIndexPro index;
    Model model;
    int nextId = 0;
    for (int step = 0; step < 400; ++step) {
        const unsigned what = rng() % 20;
        if (what < 2) {
            const int n = int(rng() % 60);
            const Kind kind = recordsets::allKinds[rng() % 6];
            const QList<ZSpatialIndexProObject> records =
                recordsets::make(kind, n, seed * 1000 + std::uint64_t(step), nextId);
            nextId += n;
            index.load(records);
            model.add(records);
        } else if (what == 2) {
            index.pack();
        } else if (what < 12 || model.live.empty()) {
            const QList<ZSpatialIndexProObject> one =
                recordsets::make(Kind::Random, 1, std::uint64_t(step), nextId++);
            addOneByOne(index, one);
            model.add(one);
        } else {
            const std::size_t i = rng() % model.live.size();
            QVERIFY(removeEntry(index, model.live[i]));
            model.live.erase(model.live.begin() + std::ptrdiff_t(i));
        }
        const std::string broken = index.spatialTree().checkInvariants();
        if (!broken.empty())
            QFAIL(qPrintable(QStringLiteral("step %1: %2").arg(step).arg(broken.c_str())));
        QCOMPARE(index.itemCount(), quint64(model.live.size()));
        QVERIFY2(entriesOf(index) == model.sorted(), qPrintable(QString::number(step)));
        if (what < 3)
            QCOMPARE(nodesOutsideLimits(*index.spatialTree().rootNode(), true), 0);
        const double x = double(rng() % 200), y = double(rng() % 200);
        QCOMPARE(index.queryKNearest(5, x, y, 0), recordsets::kNearest(model.live, 5, x, y));
    }
}

QTEST_APPLESS_MAIN(TestPackedLoad)
#include "tst_packedload.moc"
