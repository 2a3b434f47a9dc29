// The invariant checker against trees corrupted one way at a time: each
// corruption must be reported, with its own message, and the sound tree
// must pass. Every corruption is undone before the tree is destroyed.

#include "TreeFixture.h"

#include <QtTest>

#include <functional>

namespace {

// Breaks the tree and returns what puts it back.
using Corruption = std::function<std::function<void()>(Tree&)>;

// A root at level 2 over level-1 nodes over leaves of unit boxes.
void fillThreeLevels(Tree& tree) {
    // The number matters: the slots assert that it gives a root at level 2, and the entry count
    // message expects exactly 40 entries.
    insertScattered(tree, 40);
}

// Follows slot 0 down to level 0, so in the three-level tree the result is the node that messages
// call root/0/0. It steers by level, so it must run before a corruption changes one.
Node* firstLeaf(Tree& tree) {
    Node* node = Access::root(tree);
    while (node->level > 0)
        node = node->children[0];
    return node;
}

// Only the number changes; the slots keep their contents, so putting the old count back restores
// the node completely.
std::function<void()> setCount(Node* node, std::uint32_t count) {
    const std::uint32_t old = node->count;
    node->count = count;
    return [node, old] { node->count = old; };
}

// Corner 0 is min x, any other value max x. The closure refers to the coordinate itself, so the
// node must outlive it. The undo subtracts instead of restoring a saved value, which is exact only
// if adding did not round; the rows use 0.25 and 0.5.
std::function<void()> moveCorner(Box& b, int corner, double by) {
    double& c = corner == 0 ? b.min[0] : b.max[0];
    c += by;
    return [&c, by] { c -= by; };
}

// Nothing is freed: until the undo runs, the replaced child may be reachable only through the
// closure.
std::function<void()> setChild(Node* node, std::uint32_t slot, Node* child) {
    Node* const old = node->children[slot];
    node->children[slot] = child;
    return [node, slot, old] { node->children[slot] = old; };
}

} // namespace

// Lets test data columns hold a Corruption. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Corruption)

class TestInvariantCheck : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void soundTreePasses();
    void corruptionIsReported_data();
    void corruptionIsReported();
};

void TestInvariantCheck::soundTreePasses() {
    Tree tree;
    fillThreeLevels(tree);
    QCOMPARE(tree.rootNode()->level, 2);
    // Removes 14 of the 40 entries, so the check also covers a tree reshaped by removals.
    for (int i = 0; i < 40; i += 3)
        QVERIFY(tree.remove(scatteredItem(i)));
    // With at least two spares the checker has to follow a link in the spare list, not just look
    // at its head.
    QVERIFY(tree.spareNodes() > 1);
    QCOMPARE(QString::fromStdString(tree.checkInvariants()), QString());
}

void TestInvariantCheck::corruptionIsReported_data() {
    QTest::addColumn<bool>("levelOneRoot");
    QTest::addColumn<Corruption>("corrupt");
    QTest::addColumn<QString>("message");

    // The explicit Corruption matters: the stream operator deduces its type from the argument, and
    // a bare lambda would not match the column.
    QTest::newRow("cover too small at the root") << false << Corruption([](Tree& t) {
        return moveCorner(Access::root(t)->bboxes[0], 1, -0.25);
    }) << "root/0: box in the parent misses part of the child's cover";
    QTest::newRow("cover too large one level down") << false << Corruption([](Tree& t) {
        // Moving min x down makes the box larger, so it still covers the child and only the check
        // for a tight fit can object.
        return moveCorner(Access::root(t)->children[1]->bboxes[1], 0, -0.25);
    }) << "root/1/1: box in the parent is larger than the child's cover";
    QTest::newRow("leaf box differs from its entry")
        << false << Corruption([](Tree& t) { return moveCorner(firstLeaf(t)->bboxes[1], 1, 0.5); })
        << "root/0/0 slot 1: leaf box differs from its entry's box";
    QTest::newRow("child at the wrong level") << false << Corruption([](Tree& t) {
        Node* leaf = firstLeaf(t);
        leaf->level = 1;
        return std::function<void()>([leaf] { leaf->level = 0; });
    }) << "root/0/0: level 1 where 0 is expected";
    // Hiding slots also takes entries away from the total of 40, so the message shows that the
    // node's own count is reported first.
    QTest::newRow("underfull leaf")
        << false << Corruption([](Tree& t) { return setCount(firstLeaf(t), 1); })
        << "root/0/0: 1 branches, fewer than 2";
    QTest::newRow("underfull internal node")
        << false << Corruption([](Tree& t) { return setCount(Access::root(t)->children[0], 1); })
        << "root/0: 1 branches, fewer than 2";
    QTest::newRow("overfull node")
        << false << Corruption([](Tree& t) { return setCount(firstLeaf(t), 5); })
        << "root/0/0: 5 branches, more than a node holds";
    // The level-1 tree is used here, so the remaining child is a leaf.
    QTest::newRow("internal root of level 1 with one child")
        << true << Corruption([](Tree& t) { return setCount(Access::root(t), 1); })
        << "root: internal root with 1 branch(es), fewer than 2";
    QTest::newRow("wrong entry count") << false << Corruption([](Tree& t) {
        ++Access::entryCount(t);
        return std::function<void()>([&t] { --Access::entryCount(t); });
    }) << "entryCount is 41 but the leaves hold 40 entries";
    // While the root pointer is cleared, only the undo closure knows the nodes, so it must run
    // before the tree is destroyed.
    QTest::newRow("entries counted without a root") << false << Corruption([](Tree& t) {
        Node* root = Access::root(t);
        Access::root(t) = nullptr;
        return std::function<void()>([&t, root] { Access::root(t) = root; });
    }) << "no root, but entries are counted";
    QTest::newRow("null child") << false << Corruption([](Tree& t) {
        return setChild(Access::root(t)->children[0], 1, nullptr);
    }) << "root/0/1: null child";
    // A node reachable twice, three ways; the boxes are made to agree so
    // that only the second visit can give it away.
    QTest::newRow("the same leaf in two slots") << false << Corruption([](Tree& t) {
        Node* parent = Access::root(t)->children[0];
        const Box old = parent->bboxes[1];
        auto undo = setChild(parent, 1, parent->children[0]);
        parent->bboxes[1] = parent->bboxes[0];
        return std::function<void()>([parent, old, undo] {
            undo();
            parent->bboxes[1] = old;
        });
    }) << "root/0/1: node reached a second time";
    QTest::newRow("a leaf shared by two parents") << false << Corruption([](Tree& t) {
        Node* parent = Access::root(t)->children[1];
        Node* shared = Access::root(t)->children[0]->children[0];
        const Box old = parent->bboxes[0];
        auto undo = setChild(parent, 0, shared);
        // The shared leaf comes from another parent, so its box here is set to its real cover. The
        // root's box for slot 1 is left alone and may no longer fit, yet the second visit must be
        // what is reported.
        parent->bboxes[0] = shared->cover();
        return std::function<void()>([parent, old, undo] {
            undo();
            parent->bboxes[0] = old;
        });
    }) << "root/1/0: node reached a second time";
    QTest::newRow("a subtree in both root slots") << false << Corruption([](Tree& t) {
        Node* root = Access::root(t);
        const Box old = root->bboxes[1];
        auto undo = setChild(root, 1, root->children[0]);
        root->bboxes[1] = root->bboxes[0];
        return std::function<void()>([root, old, undo] {
            undo();
            root->bboxes[1] = old;
        });
    }) << "root/1: node reached a second time";
    // A leaf does not use its child pointers, so it can be appended to the
    // spare list without breaking the tree.
    QTest::newRow("a spare still linked in the tree") << false << Corruption([](Tree& t) {
        Node* leaf = firstLeaf(t);
        // Spares are linked through children[0] and the last one holds null. The loop needs a
        // non-null head, which the test provides by pushing one spare first.
        Node* last = Access::spareHead(t);
        while (last->children[0])
            last = last->children[0];
        last->children[0] = leaf;
        // Ends the list at the leaf. The one spare pushed before is number 0, so the leaf becomes
        // spare 1.
        leaf->children[0] = nullptr;
        // The count goes up with the list, so a wrong count cannot be the reason for the report.
        ++Access::spareCount(t);
        return std::function<void()>([&t, last] {
            last->children[0] = nullptr;
            --Access::spareCount(t);
        });
    }) << "spare 1 is a node of the tree";
    // The list holds one node while the count says 2.
    QTest::newRow("spare count above the list") << false << Corruption([](Tree& t) {
        ++Access::spareCount(t);
        return std::function<void()>([&t] { --Access::spareCount(t); });
    }) << "the spare list does not hold the 2 nodes counted";
    QTest::newRow("a node taken beyond its reservation") << false << Corruption([](Tree& t) {
        ++Access::unreservedTakes(t);
        return std::function<void()>([&t] { --Access::unreservedTakes(t); });
    }) << "1 node(s) taken that no reservation held";
}

void TestInvariantCheck::corruptionIsReported() {
    QFETCH(bool, levelOneRoot);
    QFETCH(Corruption, corrupt);
    QFETCH(QString, message);

    Tree tree;
    // A leaf holds four entries, so the fifth insertion splits the root and gives a level-1 root
    // over two leaves.
    if (levelOneRoot) {
        tree.insert(pointItem(1, 0, 0));
        tree.insert(pointItem(2, 1, 0));
        tree.insert(pointItem(3, 2, 0));
        tree.insert(pointItem(4, 3, 0));
        tree.insert(pointItem(5, 4, 0));
        QCOMPARE(tree.rootNode()->level, 1);
    } else {
        fillThreeLevels(tree);
        QCOMPARE(tree.rootNode()->level, 2);
        // The rows index child 1 of the root and slot 1 of its first child, so both must exist
        // before a corruption runs.
        QVERIFY(tree.rootNode()->count >= 2 && tree.rootNode()->children[0]->count >= 2);
        // One spare, for the spare list's cases.
        Access::spares(tree).push(spatial::allocator<Node>().allocate(0));
    }
    // Checked first, so that whatever is reported later comes from the corruption.
    QCOMPARE(QString::fromStdString(tree.checkInvariants()), QString());

    const std::function<void()> undo = corrupt(tree);
    const QString reported = QString::fromStdString(tree.checkInvariants());
    // The undo runs before the comparison because a failing QCOMPARE returns at once, and the tree
    // would then be destroyed while still corrupted.
    undo();
    QCOMPARE(reported, message);
    // A clean report here shows that the undo was complete.
    QCOMPARE(QString::fromStdString(tree.checkInvariants()), QString());
}

QTEST_APPLESS_MAIN(TestInvariantCheck)
#include "tst_invariantcheck.moc"
