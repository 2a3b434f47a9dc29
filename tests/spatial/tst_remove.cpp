// Removal: which record goes, how the path is condensed, what is re-inserted
// where, and when the root shrinks.

#include "RemovalOracle.h"
#include "TreeFixture.h"
#include "workloads/Random.h"

#include <QtTest>

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <vector>

namespace {

ZSpatialIndexProObject unitAt(int id, double x) {
    return item(id, x, 0, x + 1, 1);
}

using RecordKey = std::tuple<int, int, double, double, double, double>;

RecordKey keyOf(const ZSpatialIndexProObject& r) {
    return RecordKey(r.id, r.pos, r.box.minX, r.box.minY, r.box.maxX, r.box.maxY);
}

// How many records under node are exactly key.
int countHeld(const Node& node, const RecordKey& key) {
    int n = 0;
    for (std::uint32_t i = 0; i < node.count; ++i)
        n += node.isLeaf() ? int(keyOf(node.values[i]) == key) : countHeld(*node.children[i], key);
    return n;
}

// A leaf of count unit boxes in a row from (x, y), ids from id on.
Node* rowLeaf(int id, double x, double y, int count) {
    QList<ZSpatialIndexProObject> items;
    for (int i = 0; i < count; ++i)
        items << item(id + i, x + i, y, x + i + 1, y + 1);
    return leafOf(items);
}

// A level-1 node of four full leaves along y, ids from id on.
Node* fullLevelOne(int id, double y) {
    return internalOf({rowLeaf(id, 0, y, 4), rowLeaf(id + 4, 10, y, 4), rowLeaf(id + 8, 20, y, 4),
                       rowLeaf(id + 12, 30, y, 4)});
}

QList<int> allIds(const Tree& tree) {
    QList<int> ids =
        idsOf(queryTree<spatial::detail::intersects_tag>(tree, box(-1e9, -1e9, 1e9, 1e9)));
    std::sort(ids.begin(), ids.end());
    return ids;
}

enum class SearchBox { Stored, Grown, Shifted, Corner, Plane };

} // namespace

Q_DECLARE_METATYPE(SearchBox)

class TestRemove : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void emptyTree();
    void lastBranchFillsTheHole();
    void duplicatesOneAtATime();
    void searchBoxSteers_data();
    void searchBoxSteers();
    void leafRootIgnoresBoxes();
    void dissolvedLeafAndRootShrink();
    void dissolvedInternalNodeReinsertsSubtrees();
    void reinsertionSplitsUpToTheRoot_data();
    void reinsertionSplitsUpToTheRoot();
    void lastRecordLeavesEmptyLeafRoot();
    void manyRemovals();
    void takesTheFirstEqualInDepthFirstOrder_data();
    void takesTheFirstEqualInDepthFirstOrder();
};

void TestRemove::emptyTree() {
    Tree tree;
    QVERIFY(!tree.remove(unitAt(1, 0)));
    QCOMPARE(tree.size(), std::uint64_t(0));
    QCOMPARE(shapeOf(tree), QStringLiteral("[]"));
}

void TestRemove::lastBranchFillsTheHole() {
    Tree tree;
    tree.insert(unitAt(1, 0));
    tree.insert(unitAt(2, 1));
    tree.insert(unitAt(3, 2));
    QVERIFY(tree.remove(unitAt(1, 0)));
    QCOMPARE(shapeOf(tree), QStringLiteral("[3 2]"));
    QCOMPARE(tree.size(), std::uint64_t(2));
}

void TestRemove::duplicatesOneAtATime() {
    Tree tree;
    tree.insert(item(5, 0, 0, 1, 1));
    tree.insert(unitAt(6, 3));
    tree.insert(item(5, 0, 0, 2, 2)); // same id and pos, other box
    QVERIFY(tree.remove(item(5, 0, 0, 1, 1)));
    // The first in slot order went; the last branch took its slot.
    QCOMPARE(shapeOf(tree), QStringLiteral("[5 6]"));
    QCOMPARE(tree.rootNode()->values[0].box.maxX, 2.0);
    QVERIFY(tree.remove(item(5, 0, 0, 1, 1)));
    QVERIFY(!tree.remove(item(5, 0, 0, 1, 1)));
    QCOMPARE(shapeOf(tree), QStringLiteral("[6]"));
    QCOMPARE(tree.size(), std::uint64_t(1));
}

void TestRemove::searchBoxSteers_data() {
    QTest::addColumn<Box>("search");
    QTest::addColumn<bool>("removed");

    QTest::newRow("the record's own box") << box(0, 0, 1, 1) << true;
    QTest::newRow("inside the leaf's box, off the record") << box(2.5, 0.5, 2.6, 0.6) << true;
    QTest::newRow("touching the leaf's box") << box(3, 1, 4, 2) << true;
    QTest::newRow("larger than the record's box and offset") << box(-5, -5, 0.5, 0.5) << true;
    QTest::newRow("misses the leaf's box") << box(5, 5, 6, 6) << false;
    QTest::newRow("under the other leaf only") << box(10, 0, 11, 1) << false;
}

// Root at level 1 over leaf A (1 at [0,1], 2 at [2,3]) and leaf B (3, 4 near x = 10).
void TestRemove::searchBoxSteers() {
    QFETCH(Box, search);
    QFETCH(bool, removed);

    Tree tree;
    plant(
        tree,
        internalOf({leafOf({unitAt(1, 0), unitAt(2, 2)}), leafOf({unitAt(3, 10), unitAt(4, 12)})}),
        4);
    const ZSpatialIndexProObject probe(search.min[0], search.min[1], search.max[0], search.max[1],
                                       1, 0);
    QCOMPARE(tree.remove(probe), removed);
    QCOMPARE(tree.size(), std::uint64_t(removed ? 3 : 4));
    QCOMPARE(QString::fromStdString(tree.checkInvariants()), QString());
}

void TestRemove::leafRootIgnoresBoxes() {
    Tree tree;
    tree.insert(unitAt(1, 0));
    tree.insert(unitAt(2, 5));
    QVERIFY(tree.remove(item(2, 1000, 1000, 1001, 1001)));
    QCOMPARE(shapeOf(tree), QStringLiteral("[1]"));
}

// Removing a1 leaves its leaf with a2 alone: the leaf is detached, a2 goes
// back into the other leaf, and the root, left with one child, gives way to it.
void TestRemove::dissolvedLeafAndRootShrink() {
    Tree tree;
    Node* b = leafOf({unitAt(20, 10), unitAt(21, 11)});
    plant(tree, internalOf({leafOf({unitAt(10, 0), unitAt(11, 1)}), b}), 4);

    QVERIFY(tree.remove(unitAt(10, 0)));
    QCOMPARE(tree.rootNode(), b);
    QCOMPARE(shapeOf(tree), QStringLiteral("[20 21 11]"));
    QCOMPARE(tree.size(), std::uint64_t(3));
    QCOMPARE(QString::fromStdString(tree.checkInvariants()), QString());
}

// Two levels condense: leaf A dissolves, then its parent P, left with leaf B.
// a2 is re-inserted as an item, leaf B whole at level 1, and Q becomes the root.
void TestRemove::dissolvedInternalNodeReinsertsSubtrees() {
    Tree tree;
    Node* leafB = leafOf({unitAt(10, 10), unitAt(11, 11)});
    Node* p = internalOf({leafOf({unitAt(0, 0), unitAt(1, 1)}), leafB});
    Node* q = internalOf({leafOf({unitAt(100, 100), unitAt(101, 101)}),
                          leafOf({unitAt(110, 110), unitAt(111, 111)})});
    plant(tree, internalOf({p, q}), 8);

    QVERIFY(tree.remove(unitAt(0, 0)));
    QCOMPARE(tree.rootNode(), q);
    QCOMPARE(shapeOf(tree), QStringLiteral("([100 101 1] [110 111] [10 11])"));
    QCOMPARE(q->children[2], leafB); // moved whole, not rebuilt
    QCOMPARE(tree.size(), std::uint64_t(7));
    QCOMPARE(QString::fromStdString(tree.checkInvariants()), QString());
}

void TestRemove::reinsertionSplitsUpToTheRoot_data() {
    QTest::addColumn<bool>("parentDissolves");
    QTest::newRow("the leaf dissolves") << false;
    QTest::newRow("the leaf and its parent dissolve") << true;
}

// The removal that needs the most nodes: the root's four children are A and
// B (four full leaves each), C and D. Removing 100 dissolves its leaf in C;
// its twin 101 lies inside A's first leaf and goes back there, splitting
// that leaf, then A, then the root, which takes a new root as well. When C,
// left with one leaf, dissolves too, that leaf (inside B's box) goes back
// under B and splits B and the root again. Every node those splits take must
// have been reserved before the removal changed anything.
void TestRemove::reinsertionSplitsUpToTheRoot() {
    QFETCH(bool, parentDissolves);

    Node* dissolving = leafOf({unitAt(100, 500), item(101, 0.5, 0, 1.5, 1)});
    Node* c = parentDissolves
                  ? internalOf({dissolving, rowLeaf(110, 5, 100, 2)})
                  : internalOf({dissolving, rowLeaf(110, 600, 200, 2), rowLeaf(120, 700, 200, 2)});
    Node* d = internalOf({rowLeaf(200, 0, 300, 2), rowLeaf(210, 10, 300, 2)});
    Tree tree;
    plant(tree, internalOf({fullLevelOne(0, 0), fullLevelOne(50, 100), c, d}),
          32 + (parentDissolves ? 4 : 6) + 4);
    QCOMPARE(QString::fromStdString(tree.checkInvariants()), QString());
    QList<int> expected = allIds(tree);
    expected.removeOne(100);

    QVERIFY(tree.remove(unitAt(100, 500)));
    QCOMPARE(tree.rootNode()->level, 3);
    QCOMPARE(tree.size(), std::uint64_t(expected.size()));
    QCOMPARE(allIds(tree), expected);
    QCOMPARE(QString::fromStdString(tree.checkInvariants()), QString());
}

void TestRemove::lastRecordLeavesEmptyLeafRoot() {
    Tree tree;
    tree.insert(unitAt(1, 0));
    QVERIFY(tree.remove(unitAt(1, 0)));
    QVERIFY(tree.rootNode());
    QCOMPARE(tree.rootNode()->level, 0);
    QCOMPARE(tree.rootNode()->count, 0u);
    QCOMPARE(tree.size(), std::uint64_t(0));
}

// Insert a grid, remove it in an interleaved order: the count follows every
// successful removal only, and the tree stays sound down to an empty leaf root.
void TestRemove::manyRemovals() {
    Tree tree;
    const int n = 500;
    for (int i = 0; i < n; ++i)
        tree.insert(item(i, i % 23, i / 23, i % 23 + 0.5, i / 23 + 0.5));
    QVERIFY(tree.rootNode()->level >= 3);
    for (int step = 0; step < n; ++step) {
        const int i = (step * 263) % n;
        const ZSpatialIndexProObject it = item(i, i % 23, i / 23, i % 23 + 0.5, i / 23 + 0.5);
        QVERIFY(tree.remove(it));
        QVERIFY(!tree.remove(it));
        QCOMPARE(tree.size(), std::uint64_t(n - step - 1));
        QCOMPARE(QString::fromStdString(tree.checkInvariants()), QString());
    }
    QCOMPARE(tree.rootNode()->level, 0);
    QCOMPARE(tree.rootNode()->count, 0u);
}

void TestRemove::takesTheFirstEqualInDepthFirstOrder_data() {
    QTest::addColumn<int>("entries");
    QTest::addColumn<SearchBox>("search");

    // Below Access::levelSearchFrom entries removal searches recursively,
    // from there on level by level; the whole plane in a large tree lists
    // more nodes than the level-by-level search holds.
    const struct {
        const char* name;
        SearchBox search;
    } boxes[] = {
        {"the stored box", SearchBox::Stored},
        {"grown on all sides", SearchBox::Grown},
        {"shifted, may miss the path", SearchBox::Shifted},
        {"a point at the stored box's corner", SearchBox::Corner},
        {"the whole plane", SearchBox::Plane},
    };
    for (int entries : {3000, Access::levelSearchFrom + 4000}) {
        for (const auto& b : boxes)
            QTest::addRow("%s, %d entries", b.name, entries) << entries << b.search;
    }
}

// Every id is stored twice with the same pos and nearby boxes, on a coarse
// grid (ties and equal boxes are common). Each removal must take
// exactly the record that the depth-first walk finds first, or none when
// that walk finds none.
void TestRemove::takesTheFirstEqualInDepthFirstOrder() {
    QFETCH(int, entries);
    QFETCH(SearchBox, search);

    workloads::Random random{20261224};
    auto next = [&random](std::uint64_t bound) { return double(random.next() % bound); };
    const double side = entries < 10000 ? 64 : 1024;
    Tree tree;
    std::vector<ZSpatialIndexProObject> stored;
    double x = 0, y = 0;
    for (int i = 0; i < entries; ++i) {
        // The twin lies near the first, so that searches often meet both.
        if (i % 2 == 0) {
            x = next(std::uint64_t(side));
            y = next(std::uint64_t(side));
        } else {
            x += next(3);
            y += next(3);
        }
        stored.push_back(item(i / 2, x, y, x + next(4), y + next(4), (i / 2) % 3));
        tree.insert(stored.back());
    }
    auto held = [&tree](const RecordKey& key) { return countHeld(*tree.rootNode(), key); };

    for (int step = 0; step < 200; ++step) {
        ZSpatialIndexProObject probe = stored[std::size_t(next(stored.size()))];
        ZSpatialIndexProBBox& b = probe.box;
        switch (search) {
        case SearchBox::Stored:
            break;
        case SearchBox::Grown:
            b.minX -= 3;
            b.minY -= 3;
            b.maxX += 3;
            b.maxY += 3;
            break;
        case SearchBox::Shifted: {
            const double dx = next(9) - 4, dy = next(9) - 4;
            b.minX += dx;
            b.maxX += dx;
            b.minY += dy;
            b.maxY += dy;
            break;
        }
        case SearchBox::Corner:
            b.minX = b.maxX;
            b.minY = b.maxY;
            break;
        case SearchBox::Plane:
            b.minX = b.minY = -1e300;
            b.maxX = b.maxY = 1e300;
            break;
        }
        const ZSpatialIndexProObject* first = recordRemovalTakes(*tree.rootNode(), probe);
        const std::uint64_t size = tree.size();
        if (!first) {
            QVERIFY(!tree.remove(probe));
            QCOMPARE(tree.size(), size);
            continue;
        }
        const RecordKey taken = keyOf(*first);
        const auto before = held(taken);
        QVERIFY(tree.remove(probe));
        QCOMPARE(tree.size(), size - 1);
        QVERIFY2(held(taken) == before - 1, qPrintable(QStringLiteral("step %1").arg(step)));
        stored.erase(
            std::find_if(stored.begin(), stored.end(),
                         [&](const ZSpatialIndexProObject& r) { return keyOf(r) == taken; }));
    }
    QCOMPARE(QString::fromStdString(tree.checkInvariants()), QString());
}

QTEST_APPLESS_MAIN(TestRemove)
#include "tst_remove.moc"
