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

// What removal's search keeps of a listed node.
struct Listed {
    Node* node;
    std::uint32_t parent;
    std::uint32_t slot;
};

constexpr std::uint32_t listingCapacity = 512;
template <bool KeepLevels>
using Listing = spatial::detail::LevelListing<Listed, listingCapacity, KeepLevels>;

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

// One pass over the current level, as the walks make it: lists the children
// whose slot box overlaps search; false when the listing filled up.
template <typename L>
bool listLevel(L& listing, const Box& search) {
    for (std::uint32_t e = listing.begin(); e < listing.end(); ++e) {
        Node* node = listing[e].node;
        for (std::uint32_t i = 0; i < node->count; ++i) {
            if (!search.overlaps(node->bboxes[i]))
                continue;
            if (listing.full())
                return false;
            listing.list(Listed{node->children[i], e, i});
        }
    }
    return true;
}

template <typename L>
std::vector<const Node*> currentLevel(const L& listing) {
    std::vector<const Node*> nodes;
    for (std::uint32_t e = listing.begin(); e < listing.end(); ++e)
        nodes.push_back(listing[e].node);
    return nodes;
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
    void stopsWhenFullAndForgetsWhatWasDelivered();
};

void TestLevelListing::listsLevelsInDepthFirstOrder_data() {
    QTest::addColumn<Box>("search");
    QTest::addColumn<bool>("keepLevels");
    for (const bool keep : {true, false}) {
        const char* mode = keep ? "levels kept" : "levels in turn";
        QTest::addRow("a small window, %s", mode) << box(40, 40, 43, 42) << keep;
        QTest::addRow("a wide strip, %s", mode) << box(0, 48, 102, 52) << keep;
        QTest::addRow("a point, %s", mode) << box(50.5, 50.5, 50.5, 50.5) << keep;
        QTest::addRow("a corner of the square, %s", mode) << box(-1, -1, 6, 6) << keep;
    }
}

// Level by level down to the leaves, against the depth-first walk. With the
// levels kept, every entry's parent entry holds it in the slot named;
// otherwise the levels take turns in the two halves.
void TestLevelListing::listsLevelsInDepthFirstOrder() {
    QFETCH(Box, search);
    QFETCH(bool, keepLevels);
    Tree tree = scatteredTree(3000);
    Node* root = const_cast<Node*>(tree.rootNode());
    QVERIFY(root->level >= 4);

    auto check = [&](auto& listing) {
        for (int level = root->level - 1; level >= 0; --level) {
            QVERIFY(listLevel(listing, search));
            std::vector<const Node*> expected;
            walk(root, search, level, expected);
            if (expected.empty()) {
                QVERIFY(!listing.descend());
                return;
            }
            QVERIFY(listing.descend());
            QCOMPARE(currentLevel(listing), expected);
            if (!keepLevels) {
                // The levels take turns in the two halves.
                QCOMPARE(listing.begin(), level % 2 == root->level % 2 ? 0u : listingCapacity / 2);
                continue;
            }
            for (std::uint32_t e = listing.begin(); e < listing.end(); ++e) {
                const std::uint32_t parent = listing[e].parent;
                QVERIFY(parent < listing.begin());
                QCOMPARE(listing[parent].node->children[listing[e].slot], listing[e].node);
            }
        }
        QCOMPARE(listing[listing.begin()].node->level, 0);
    };
    if (keepLevels) {
        Listing<true> listing(Listed{root, 0, 0});
        check(listing);
    } else {
        Listing<false> listing(Listed{root, 0, 0});
        check(listing);
    }
}

// A search box that misses every slot: nothing to descend to, and the level
// listed before is still the current one.
void TestLevelListing::leavesTheListingWhenNothingPasses() {
    Tree tree = scatteredTree(500);
    Node* root = const_cast<Node*>(tree.rootNode());
    Listing<true> listing(Listed{root, 0, 0});
    QVERIFY(listLevel(listing, box(-1e9, -1e9, 1e9, 1e9)));
    QVERIFY(listing.descend());
    const std::uint32_t begin = listing.begin();
    const std::uint32_t end = listing.end();
    QCOMPARE(end - begin, root->count);
    QVERIFY(listLevel(listing, box(5000, 5000, 5001, 5001)));
    QCOMPARE(listing.listedEnd(), end);
    QVERIFY(!listing.descend());
    QCOMPARE(listing.begin(), begin);
    QCOMPARE(listing.end(), end);
    QCOMPARE(listing[begin].node, root->children[0]);
}

// With room for fewer nodes than the levels hold, a pass stops at full()
// instead of writing past the entries; what was delivered can be dropped and
// the pass goes on in the room it leaves.
void TestLevelListing::stopsWhenFullAndForgetsWhatWasDelivered() {
    Tree tree = scatteredTree(3000);
    Node* root = const_cast<Node*>(tree.rootNode());
    const Box everything = box(-1e9, -1e9, 1e9, 1e9);
    spatial::detail::LevelListing<Listed, 16, true> small(Listed{root, 0, 0});
    std::uint32_t listedInAll = 1;
    bool fits = true;
    while (fits) {
        fits = listLevel(small, everything);
        if (fits) {
            QVERIFY(small.descend());
            listedInAll += small.end() - small.begin();
        }
    }
    QVERIFY(small.full());
    QCOMPARE(small.room(), 0u);
    QVERIFY(listedInAll <= 16);

    const std::uint32_t end = small.end();
    small.dropListed();
    QCOMPARE(small.listedEnd(), end);
    QCOMPARE(small.room(), 16 - end);
    QVERIFY(!small.descend());
}

QTEST_APPLESS_MAIN(TestLevelListing)
#include "tst_levellisting.moc"
