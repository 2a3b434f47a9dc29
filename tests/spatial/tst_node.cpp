// Slot operations of a single node and the node allocator.

#include "TreeFixture.h"

#include <QtTest>

class TestNode : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void addBranchUntilFull();
    void disconnectBranch_data();
    void disconnectBranch();
    void cover();
    void slotsOfAWideNode_data();
    void slotsOfAWideNode();
    void allocator();
};

namespace {

// Record i gets id i and the box [i,i+1]x[i,i+1], so a slot's lower x always equals its record's
// id; disconnectBranch() relies on this to match boxes with records. The result of addBranch() is
// dropped, so n must not exceed the four slots a node holds.
Node filledLeaf(int n) {
    Node node(0);
    for (int i = 0; i < n; ++i)
        node.addBranch(itemBranch(item(i, i, i, i + 1, i + 1)));
    return node;
}

// The widest node the template accepts: its full slot set is all 32 bits, which a shift by the
// count would get wrong (and a constant evaluation rejects).
using WideNode = spatial::detail::Node<int, Box, 32>;
using spatial::detail::SlotSet;
static_assert(SlotSet::firstSlots(WideNode::capacity).holdsAll(WideNode::capacity));
static_assert(!SlotSet::firstSlots(WideNode::capacity - 1).holdsAll(WideNode::capacity));
static_assert(!SlotSet::firstSlots(WideNode::capacity).holdsAll(WideNode::capacity - 1));

} // namespace

void TestNode::addBranchUntilFull() {
    Node node = filledLeaf(3);
    QVERIFY(node.addBranch(itemBranch(item(3, 3, 3, 4, 4))));
    QCOMPARE(idsOf(node), QList<int>({0, 1, 2, 3}));
    QCOMPARE(toString(node.bboxes[3]), QStringLiteral("[3,4]x[3,4]"));
    // In a leaf the record itself sits in values, so the slot's child pointer stays null.
    QCOMPARE(node.children[3], nullptr);

    // A fifth branch is refused by the return value alone: count and the last slot must read as
    // before.
    QVERIFY(!node.addBranch(itemBranch(item(9, 9, 9, 9, 9))));
    QCOMPARE(node.count, 4u);
    QCOMPARE(idsOf(node), QList<int>({0, 1, 2, 3}));
    QCOMPARE(toString(node.bboxes[3]), QStringLiteral("[3,4]x[3,4]"));
}

void TestNode::disconnectBranch_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("slot");
    QTest::addColumn<QList<int>>("expected");

    // Removing slot 1 of 0 1 2 3 moves 3 into the hole, so slot order does not survive a removal.
    QTest::newRow("middle slot: last fills the hole") << 4 << 1 << QList<int>({0, 3, 2});
    QTest::newRow("last slot: nothing moves") << 4 << 3 << QList<int>({0, 1, 2});
    QTest::newRow("first of three") << 3 << 0 << QList<int>({2, 1});
    QTest::newRow("only branch") << 1 << 0 << QList<int>();
}

void TestNode::disconnectBranch() {
    QFETCH(int, count);
    QFETCH(int, slot);
    QFETCH(QList<int>, expected);

    Node node = filledLeaf(count);
    node.disconnectBranch(slot);
    QCOMPARE(idsOf(node), expected);
    // Boxes move with their records.
    for (std::uint32_t i = 0; i < node.count; ++i)
        QCOMPARE(node.bboxes[i].min[0], double(node.values[i].id));
}

void TestNode::cover() {
    Node node(0);
    node.addBranch(itemBranch(item(0, 0, 0, 1, 1)));
    QCOMPARE(toString(node.cover()), QStringLiteral("[0,1]x[0,1]"));
    // Each box sets two sides of the union: [0,1]x[0,1] gives the lower x and upper y,
    // [2,3]x[-1,0] the others.
    node.addBranch(itemBranch(item(1, 2, -1, 3, 0)));
    QCOMPARE(toString(node.cover()), QStringLiteral("[0,3]x[-1,1]"));
}

void TestNode::slotsOfAWideNode_data() {
    QTest::addColumn<int>("count");
    QTest::newRow("one slot") << 1;
    QTest::newRow("half full") << 16;
    QTest::newRow("one short of full") << 31;
    QTest::newRow("full") << 32;
}

// What the window query asks of a node before it lists a subtree whole: do all of its slots
// pass, and does the set stop holding all once one of them fails.
void TestNode::slotsOfAWideNode() {
    QFETCH(int, count);

    WideNode node(0);
    for (int i = 0; i < count; ++i)
        QVERIFY(node.addBranch({i, box(i, i, i + 1, i + 1), nullptr}));
    const Box everything = box(-1, -1, 100, 100);
    const SlotSet all = SlotSet::overlapping(node, everything);
    QVERIFY(all.holdsAll(node.count));
    QVERIFY(!(all & SlotSet(~1u)).holdsAll(node.count));
    const Box lastOnly = box(count - 0.5, count - 0.5, 100, 100);
    QCOMPARE(SlotSet::overlapping(node, lastOnly).holdsAll(node.count), count == 1);

    QList<std::uint32_t> walked;
    for (const std::uint32_t slot : all)
        walked.append(slot);
    QCOMPARE(walked.size(), count);
    QCOMPARE(walked.last(), std::uint32_t(count - 1));
}

void TestNode::allocator() {
    spatial::allocator<Node> alloc;
    Node* node = spatial::detail::allocate(alloc, 3);
    QCOMPARE(node->count, 0u);
    QCOMPARE(node->level, 3);
    spatial::detail::deallocate(alloc, node);
}

QTEST_APPLESS_MAIN(TestNode)
#include "tst_node.moc"
