// The level listing that removal's search (and any level-by-level walk)
// builds on: each level holds exactly the nodes a depth-first walk reaches
// through boxes that pass the test, in the walk's order, and every entry
// leads back to its parent's slot.

#include "TreeFixture.h"

#include "spatial/LevelListing.h"

#include <QtTest>

#include <cstdint>
#include <vector>

namespace {

constexpr std::uint32_t listingCapacity = 512;
using Listing = spatial::detail::LevelListing<Node, listingCapacity>;

// The nodes at level, in the order of a depth-first walk in slot order that
// enters only the children whose box overlaps search.
void walk(Node* node, const Box& search, int level, std::vector<const Node*>& out) {
    if (node->level == level) {
        out.push_back(node);
        return;
    }
    for (std::uint32_t i = 0; i < node->count; ++i) {
        if (search.overlaps(node->bboxes[i]))
            walk(node->children[i], search, level, out);
    }
}

Tree scatteredTree(int entries) {
    Tree tree;
    insertScattered(tree, entries);
    return tree;
}

} // namespace

class TestLevelListing : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void listsLevelsInDepthFirstOrder_data();
    void listsLevelsInDepthFirstOrder();
    void leavesTheListingWhenNothingPasses();
    void stopsWhenALevelDoesNotFit();
};

void TestLevelListing::listsLevelsInDepthFirstOrder_data() {
    QTest::addColumn<Box>("search");
    QTest::newRow("a small window") << box(40, 40, 43, 42);
    QTest::newRow("a wide strip") << box(0, 48, 102, 52);
    QTest::newRow("a point") << box(50.5, 50.5, 50.5, 50.5);
    QTest::newRow("a corner of the square") << box(-1, -1, 6, 6);
}

// Level by level down to the leaves, against the depth-first walk; every
// entry's parent entry holds it in the slot named.
void TestLevelListing::listsLevelsInDepthFirstOrder() {
    QFETCH(Box, search);
    Tree tree = scatteredTree(3000);
    Node* root = const_cast<Node*>(tree.rootNode());
    QVERIFY(root->level >= 4);

    Listing listing(root);
    for (int level = root->level - 1; level >= 0; --level) {
        std::vector<const Node*> announced;
        const Listing::Descent descent =
            listing.descend([&search](const Box& slotBox) { return search.overlaps(slotBox); },
                            [&announced](const Node& child) { announced.push_back(&child); });
        std::vector<const Node*> expected;
        walk(root, search, level, expected);
        if (expected.empty()) {
            QCOMPARE(descent, Listing::Descent::none);
            return;
        }
        QCOMPARE(descent, Listing::Descent::listed);
        std::vector<const Node*> listed;
        for (std::uint32_t e = listing.begin(); e < listing.end(); ++e) {
            const Node* node = listing.nodeOf(e);
            listed.push_back(node);
            const std::uint32_t parent = listing.parentOf(e);
            QVERIFY(parent < listing.begin());
            QCOMPARE(listing.nodeOf(parent)->children[listing.slotOf(e)], node);
        }
        QCOMPARE(listed, expected);
        QCOMPARE(announced, expected);
    }
    QCOMPARE(listing.nodeOf(listing.begin())->level, 0);
}

// A search box that misses every slot: none, and the level listed before
// is still the current one.
void TestLevelListing::leavesTheListingWhenNothingPasses() {
    Tree tree = scatteredTree(500);
    Node* root = const_cast<Node*>(tree.rootNode());
    Listing listing(root);
    const Box everything = box(-1e9, -1e9, 1e9, 1e9);
    auto overlapping = [](const Box& search) {
        return [search](const Box& slotBox) { return search.overlaps(slotBox); };
    };
    QCOMPARE(listing.descend(overlapping(everything), [](const Node&) {}),
             Listing::Descent::listed);
    const std::uint32_t begin = listing.begin();
    const std::uint32_t end = listing.end();
    QCOMPARE(end - begin, root->count);
    bool announced = false;
    QCOMPARE(listing.descend(overlapping(box(5000, 5000, 5001, 5001)),
                             [&announced](const Node&) { announced = true; }),
             Listing::Descent::none);
    QVERIFY(!announced);
    QCOMPARE(listing.begin(), begin);
    QCOMPARE(listing.end(), end);
    QCOMPARE(listing.nodeOf(begin), root->children[0]);
}

// With room for fewer nodes than a level holds, the descent into that level
// reports full instead of writing past its entries.
void TestLevelListing::stopsWhenALevelDoesNotFit() {
    Tree tree = scatteredTree(3000);
    Node* root = const_cast<Node*>(tree.rootNode());
    spatial::detail::LevelListing<Node, 16> small(root);
    auto all = [](const Box&) { return true; };
    auto nothing = [](const Node&) {};
    std::uint32_t listedInAll = 1;
    spatial::detail::LevelListing<Node, 16>::Descent descent;
    do {
        descent = small.descend(all, nothing);
        if (descent == decltype(small)::Descent::listed)
            listedInAll += small.end() - small.begin();
    } while (descent == decltype(small)::Descent::listed);
    QCOMPARE(descent, decltype(small)::Descent::full);
    QVERIFY(listedInAll <= 16);
}

QTEST_APPLESS_MAIN(TestLevelListing)
#include "tst_levellisting.moc"
