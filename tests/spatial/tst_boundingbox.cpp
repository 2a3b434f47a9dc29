// The box formulas: union, overlap, containment, the point-and-radius test,
// the squared distance to a point, the growth by a reach and the test of two
// boxes within a distance, volumes and centre, including what a NaN
// coordinate does to each. Union, overlap, containment, the distances and
// the growth are checked in every form the build has (scalar, and SSE2 on
// x86-64), which must agree bit for bit.

#include "TreeFixture.h"

#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>

namespace {
// Arithmetic with a NaN gives NaN, and an ordered comparison with one is false, so a NaN row shows
// which way round a test is written: "reject if greater" lets it through, "accept if less" does
// not.
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// Compares bytes, not values, so -0 and +0 differ while two NaNs of the same pattern match, the
// reverse of == on doubles. This holds only while Box has no padding bytes, whose content would be
// compared too.
bool sameBits(const Box& a, const Box& b) {
    return std::memcmp(&a, &b, sizeof(Box)) == 0;
}

// Runs check(name, form) for every form of the box tests in this build.
template <typename Check>
void forEachForm(Check check) {
    // Each form is a type of its own, so check is instantiated once for each and has to be a
    // generic callable; the callers pass a lambda with an auto parameter. The name serves as the
    // failure message.
    check("scalar", spatial::detail::ScalarBoxTests());
#if defined(SPATIAL_SSE2_BOX_TESTS)
    check("sse2", spatial::detail::Sse2BoxTests());
#endif
}
} // namespace

// Qt Test pairs a slot with the one of the same name plus _data: the _data slot fills the table
// first, then the test slot runs once a row and fetches the columns by name. A renamed column or
// slot therefore shows up only at run time.
class TestBoundingBox : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void boxTests_data();
    void boxTests();
    void equality_data();
    void equality();
    void radiusTest_data();
    void radiusTest();
    void squaredDistance_data();
    void squaredDistance();
    void extend_data();
    void extend();
    void withinDistance_data();
    void withinDistance();
    void grow();
    void volumeAndCenter();
    void isNumeric_data();
    void isNumeric();
    void sphericalVolume();
    void cornersAreCopied();
};

// Containment is stated for one direction, a over b, while the overlap column must hold for both
// orders.
void TestBoundingBox::boxTests_data() {
    QTest::addColumn<Box>("a");
    QTest::addColumn<Box>("b");
    QTest::addColumn<bool>("aContainsB");
    QTest::addColumn<bool>("overlap");

    // Borders count as inside: b shares x = 0 and y = 2 with a and is still contained.
    QTest::newRow("shared borders inside") << box(0, 0, 2, 2) << box(0, 1, 1, 2) << true << true;
    QTest::newRow("itself") << box(0, 0, 2, 2) << box(0, 0, 2, 2) << true << true;
    QTest::newRow("sticks out in x") << box(0, 0, 2, 2) << box(0, 0, 3, 1) << false << true;
    QTest::newRow("not symmetric") << box(0, 1, 1, 2) << box(0, 0, 2, 2) << false << true;
    // The boxes share the single point (1, 1). Overlap is closed, so a contact without area
    // counts, but containment fails as b reaches 2.
    QTest::newRow("corner contact") << box(0, 0, 1, 1) << box(1, 1, 2, 2) << false << true;
    QTest::newRow("edge contact") << box(0, 0, 1, 1) << box(1, 0, 2, 1) << false << true;
    QTest::newRow("gap in x") << box(0, 0, 1, 1) << box(1.5, 0, 2, 1) << false << false;
    // x overlaps fully and y misses by 1e-7, so a test that let one axis decide would wrongly
    // report an overlap.
    QTest::newRow("gap in y only") << box(0, 0, 1, 1) << box(0, 1.0000001, 1, 2) << false << false;
    QTest::newRow("degenerate on the edge") << box(0, 0, 2, 2) << box(2, 0, 2, 2) << true << true;
    QTest::newRow("point inside") << box(0, 0, 2, 2) << box(1, 1, 1, 1) << true << true;
    // A NaN never makes a comparison fail: that side is unbounded.
    QTest::newRow("NaN max of receiver") << box(0, 0, NaN, 1) << box(5, 0, 6, 1) << true << true;
    // On x, nothing is found to lie below a NaN minimum, so only the maximum restricts: -5 does
    // not exceed 1 and b counts as contained.
    QTest::newRow("NaN min of receiver") << box(NaN, 0, 1, 1) << box(-6, 0, -5, 1) << true << true;
    // The NaN x range rejects nothing, but y runs from 5 to 6 against 0 to 1, and one failing axis
    // is enough.
    QTest::newRow("NaN in other, other axis decides")
        << box(0, 0, 1, 1) << box(NaN, 5, NaN, 6) << false << false;
    QTest::newRow("NaN in other only") << box(0, 0, 1, 1) << box(NaN, 0, NaN, 1) << true << true;
    // -0 and +0 compare equal: a zero-width contact either way.
    QTest::newRow("-0 max touches +0 min")
        << box(-1, 0, -0.0, 1) << box(0.0, 0, 1, 1) << false << true;
    QTest::newRow("+0 max touches -0 min")
        << box(-1, 0, 0.0, 1) << box(-0.0, 0, 1, 1) << false << true;
    QTest::newRow("-0 box inside +0 box")
        << box(0.0, 0.0, 1, 1) << box(-0.0, -0.0, 1, 1) << true << true;
    QTest::newRow("infinite box") << box(-Inf, -Inf, Inf, Inf) << box(-1e150, 3, 1e150, 4) << true
                                  << true;
    // The gap in y is a single unit in the last place above 1, the smallest there can be, so a
    // tolerance in the comparison would show here.
    QTest::newRow("just apart in y, x overlaps")
        << box(0, 0, 1, 1) << box(0.5, std::nextafter(1.0, 2.0), 2, 2) << false << false;
}

void TestBoundingBox::boxTests() {
    QFETCH(Box, a);
    QFETCH(Box, b);
    QFETCH(bool, aContainsB);
    QFETCH(bool, overlap);
    QCOMPARE(a.contains(b), aContainsB);
    QCOMPARE(a.overlaps(b), overlap);
    QCOMPARE(b.overlaps(a), overlap);
    // A failing QVERIFY2 returns from the lambda only, by default, so the remaining form is still
    // checked and one run can report both.
    forEachForm([&](const char* form, auto tests) {
        QVERIFY2(tests.contains(a.min, a.max, b.min, b.max) == aContainsB, form);
        QVERIFY2(tests.overlaps(a.min, a.max, b.min, b.max) == overlap, form);
        QVERIFY2(tests.overlaps(b.min, b.max, a.min, a.max) == overlap, form);
    });
}

// Each row with finite corners that differ changes a single coordinate, so a comparison that left
// one out would fail exactly the row named after it.
void TestBoundingBox::equality_data() {
    QTest::addColumn<Box>("a");
    QTest::addColumn<Box>("b");
    QTest::addColumn<bool>("equal");

    QTest::newRow("same corners") << box(0, 1, 2, 3) << box(0, 1, 2, 3) << true;
    QTest::newRow("min x differs") << box(0, 1, 2, 3) << box(-1, 1, 2, 3) << false;
    QTest::newRow("min y differs") << box(0, 1, 2, 3) << box(0, 0, 2, 3) << false;
    QTest::newRow("max x differs") << box(0, 1, 2, 3) << box(0, 1, 2.5, 3) << false;
    QTest::newRow("max y differs") << box(0, 1, 2, 3) << box(0, 1, 2, 3.5) << false;
    // Both boxes are built from the same values, yet they are unequal: equality goes by value, as
    // for doubles, and not by bytes as in sameBits.
    QTest::newRow("NaN equals nothing") << box(0, 1, NaN, 3) << box(0, 1, NaN, 3) << false;
}

void TestBoundingBox::equality() {
    QFETCH(Box, a);
    QFETCH(Box, b);
    QFETCH(bool, equal);
    QCOMPARE(a == b, equal);
    QCOMPARE(b == a, equal);
    // Inequality has to be the exact negation, also for NaN, where == is false and != true.
    QCOMPARE(a != b, !equal);
}

// The expected values follow from a strict comparison of squares: squared distance less than
// squared radius. Contact at exactly the radius is a miss, unlike the closed comparisons between
// two boxes.
void TestBoundingBox::radiusTest_data() {
    QTest::addColumn<Box>("b");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<double>("radius");
    QTest::addColumn<bool>("expected");

    const Box unit = box(0, 0, 1, 1);
    QTest::newRow("exactly at the radius") << unit << 2.0 << 0.0 << 1.0 << false;
    QTest::newRow("just inside the radius") << unit << 2.0 << 0.0 << 1.0000001 << true;
    // The square of 1e-100 is 1e-200, still above the squared distance 0. With radius 0 the next
    // row compares 0 with 0 and misses.
    QTest::newRow("inside, any radius") << unit << 0.5 << 0.5 << 1e-100 << true;
    QTest::newRow("inside, radius 0") << unit << 0.5 << 0.5 << 0.0 << false;
    // The point is 1 away and (-1.5) squared is 2.25, so the sign is lost and the point is a hit.
    QTest::newRow("negative radius acts as its size") << unit << 2.0 << 0.0 << -1.5 << true;
    QTest::newRow("diagonal distance") << unit << 4.0 << 5.0 << 5.0 << false;
    QTest::newRow("diagonal distance, wider") << unit << 4.0 << 5.0 << 5.0000001 << true;
    // The squared distance is about 2e300 and finite, while the squared radius overflows to
    // infinity, which is still larger.
    QTest::newRow("overflowing radius, finite distance") << unit << 1e150 << 1e150 << 1e300 << true;
    // Here both squares overflow, and infinity is not less than infinity, so the result is a miss
    // although 1e200 is less than 1e300.
    QTest::newRow("overflowing distance") << unit << 1e200 << 0.0 << 1e300 << false;
    QTest::newRow("NaN point") << unit << NaN << 0.5 << 1e300 << false;
    QTest::newRow("infinite point") << unit << Inf << 0.5 << 1e300 << false;
    QTest::newRow("NaN radius") << unit << 0.5 << 0.5 << NaN << false;
    // An inverted axis clamps to its minimum.
    QTest::newRow("inverted box clamps to min") << box(2, 0, 1, 1) << 2.0 << 0.5 << 0.1 << true;
    // Clamped to the minimum 2, x = 1 is 1 away and outside the radius 0.5. Clamping to the
    // maximum 1 instead would give distance 0 and a hit.
    QTest::newRow("inverted box, far from min") << box(2, 0, 1, 1) << 1.0 << 0.5 << 0.5 << false;
}

void TestBoundingBox::radiusTest() {
    QFETCH(Box, b);
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(double, radius);
    QFETCH(bool, expected);
    const double point[2] = {x, y};
    // Box::overlaps is overloaded: this one takes a point and a radius, the one in boxTests
    // another box. It is checked on Box alone, not through forEachForm.
    QCOMPARE(b.overlaps(point, radius), expected);
}

void TestBoundingBox::squaredDistance_data() {
    QTest::addColumn<Box>("b");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<double>("expected");

    const Box unit = box(0, 0, 1, 1);
    QTest::newRow("inside") << unit << 0.5 << 0.25 << 0.0;
    QTest::newRow("on the border") << unit << 1.0 << 0.5 << 0.0;
    QTest::newRow("left") << unit << -2.0 << 0.5 << 4.0;
    QTest::newRow("right") << unit << 3.0 << 0.5 << 4.0;
    QTest::newRow("below") << unit << 0.5 << -0.5 << 0.25;
    QTest::newRow("above") << unit << 0.5 << 4.0 << 9.0;
    // The nearest corner is (1, 1), so the gaps are 3 and 4 and the result is 9 + 16 = 25.
    QTest::newRow("off a corner") << unit << 4.0 << 5.0 << 25.0;
    QTest::newRow("off the other corner") << unit << -3.0 << -4.0 << 25.0;
    QTest::newRow("overflow") << unit << 1e200 << 0.5 << Inf;
    // The square of 1e-200 is below the smallest double and becomes 0, so a result of 0 does not
    // prove that the point is inside.
    QTest::newRow("tiny gap") << unit << -1e-200 << 0.5 << 0.0;
    QTest::newRow("degenerate box") << box(2, 2, 2, 2) << 2.0 << 5.0 << 9.0;
    // NaN coordinates compare as inside on their side.
    QTest::newRow("NaN min, point below it") << box(NaN, 0, 1, 1) << -5.0 << 0.5 << 0.0;
    // Only the minimum is NaN; the maximum 1 still bounds the box, and 3 lies 2 beyond it, giving
    // 4.
    QTest::newRow("NaN min, point above max") << box(NaN, 0, 1, 1) << 3.0 << 0.5 << 4.0;
    QTest::newRow("NaN max, point below min") << box(0, 0, NaN, 1) << -2.0 << 0.5 << 4.0;
    QTest::newRow("NaN max, point above it") << box(0, 0, NaN, 1) << 7.0 << 0.5 << 0.0;
    // An inverted axis measures from its minimum first, as the scalar form.
    QTest::newRow("inverted box, between the corners") << box(2, 0, 0, 1) << 1.9 << 0.5 << 0.01;
    // 3 is not below the minimum 2, so the maximum 0 is tried next and gives 3 squared. In the row
    // before, 1.9 is below the minimum and is measured from there, though it is above the maximum
    // too.
    QTest::newRow("inverted box, above both") << box(2, 0, 0, 1) << 3.0 << 0.5 << 9.0;
    QTest::newRow("infinite box") << box(-Inf, -Inf, Inf, Inf) << 1e300 << -1e300 << 0.0;
}

void TestBoundingBox::squaredDistance() {
    QFETCH(Box, b);
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(double, expected);
    const double point[2] = {x, y};
    const double got = b.squaredDistance(point);
    // QCOMPARE on doubles allows a small relative error, which the 0.01 row needs since 2 - 1.9 is
    // not exactly 0.1. The forms are then held to the exact bits of this result.
    QCOMPARE(got, expected);
    forEachForm([&](const char* form, auto tests) {
        const double formGot = tests.squaredDistance(b.min, b.max, point);
        QVERIFY2(std::memcmp(&formGot, &got, sizeof got) == 0, form);
    });
}

void TestBoundingBox::extend_data() {
    QTest::addColumn<Box>("a");
    QTest::addColumn<Box>("b");
    QTest::addColumn<Box>("expected");

    QTest::newRow("disjoint") << box(0, 0, 1, 1) << box(2, -1, 3, 0) << box(0, -1, 3, 1);
    QTest::newRow("inside") << box(0, 0, 4, 4) << box(1, 1, 2, 2) << box(0, 0, 4, 4);
    // The receiver keeps its coordinate when the comparison is unordered.
    QTest::newRow("NaN in other") << box(0, 0, 1, 1) << box(NaN, -5, NaN, 5) << box(0, -5, 1, 5);
    // A NaN in the receiver is never replaced, while the other coordinates still grow: minimum y
    // goes from 0 to -5 and maximum x from 1 to 5.
    QTest::newRow("NaN in receiver stays")
        << box(NaN, 0, 1, NaN) << box(-5, -5, 5, 5) << box(NaN, -5, 5, NaN);
    // Ties keep the receiver's coordinate, down to the sign of a zero.
    QTest::newRow("-0 receiver, +0 other")
        << box(-0.0, -0.0, -0.0, -0.0) << box(0.0, 0.0, 0.0, 0.0) << box(-0.0, -0.0, -0.0, -0.0);
    // _mm_min_pd and _mm_max_pd return their second operand for two zeros or a NaN, so the order
    // of operands matters in a form built on them. This row and the one before pin it from both
    // sides.
    QTest::newRow("+0 receiver, -0 other")
        << box(0.0, 0.0, 0.0, 0.0) << box(-0.0, -0.0, -0.0, -0.0) << box(0.0, 0.0, 0.0, 0.0);
    // The four results come from alternating boxes: minimum x and maximum y from b, minimum y and
    // maximum x from a.
    QTest::newRow("per axis and corner") << box(0, 5, 3, 6) << box(-1, 7, 2, 9) << box(-1, 5, 3, 9);
    QTest::newRow("infinities") << box(0, 0, 1, 1) << box(-Inf, 0, 1, Inf) << box(-Inf, 0, 1, Inf);
}

void TestBoundingBox::extend() {
    QFETCH(Box, a);
    QFETCH(Box, b);
    QFETCH(Box, expected);
    const Box before = a;
    // Compared as text because == would fail on the NaN rows, and a mismatch then prints both
    // boxes. sameBits below adds what text may not show, such as the sign of a zero.
    QCOMPARE(toString(a.extended(b)), toString(expected));
    QCOMPARE(toString(a), toString(before));
    a.extend(b);
    QCOMPARE(toString(a), toString(expected));
    QVERIFY(sameBits(a, expected));
    QVERIFY(sameBits(before.extended(b), expected));
    forEachForm([&](const char* form, auto tests) {
        // Growth happens in place, so each form needs a fresh copy of the box as it was before
        // a.extend(b).
        Box grown = before;
        tests.extend(grown.min, grown.max, b.min, b.max);
        QVERIFY2(sameBits(grown, expected), form);
    });
}

void TestBoundingBox::withinDistance_data() {
    QTest::addColumn<Box>("a");
    QTest::addColumn<Box>("b");
    QTest::addColumn<double>("distance");
    QTest::addColumn<bool>("within");

    const Box unit = box(0, 0, 1, 1);
    // Corner to corner 3 across and 4 up: 5 apart, though each axis alone is closer.
    QTest::newRow("corners 5 apart, within 5") << unit << box(4, 5, 6, 7) << 5.0 << true;
    QTest::newRow("corners 5 apart, within just under 5")
        << unit << box(4, 5, 6, 7) << std::nextafter(5.0, 0.0) << false;
    // The gaps 3 and 4 are both under 4.5, so a test of each axis by itself would accept this
    // pair; only the combined distance 5 rejects it.
    QTest::newRow("corners 5 apart, within 4.5") << unit << box(4, 5, 6, 7) << 4.5 << false;
    QTest::newRow("side 3 away, within 3") << unit << box(0.5, 4, 2, 5) << 3.0 << true;
    QTest::newRow("side 3 away, within just under 3")
        << unit << box(0.5, 4, 2, 5) << std::nextafter(3.0, 0.0) << false;
    QTest::newRow("side 3 away in x, within 3") << unit << box(-5, 0.5, -3, 2) << 3.0 << true;
    QTest::newRow("overlapping, within 0") << unit << box(0.5, 0.5, 2, 2) << 0.0 << true;
    QTest::newRow("touching, within 0") << unit << box(1, 1, 2, 2) << 0.0 << true;
    QTest::newRow("just apart, within 0")
        << unit << box(std::nextafter(1.0, 2.0), 0, 2, 1) << 0.0 << false;
    QTest::newRow("inside") << box(0, 0, 4, 4) << box(1, 1, 2, 2) << 0.0 << true;
    // Each axis within 1 but the corner sqrt(1.28) away.
    QTest::newRow("diagonal beyond the distance") << unit << box(1.8, 1.8, 2, 2) << 1.0 << false;
    QTest::newRow("infinite distance")
        << box(-1e150, -1e150, -1e150, -1e150) << box(1e150, 1e150, 1e150, 1e150) << Inf << true;
    // 2e150 across on each axis: about 2.83e150 apart.
    QTest::newRow("across the plane, within 3e150")
        << box(-1e150, -1e150, -1e150, -1e150) << box(1e150, 1e150, 1e150, 1e150) << 3e150 << true;
    // The squared gaps add up to 8e300, against 6.25e300 for 2.5e150 squared and 9e300 for 3e150
    // squared. All stay finite, so the squares can still be compared.
    QTest::newRow("across the plane, within 2.5e150")
        << box(-1e150, -1e150, -1e150, -1e150) << box(1e150, 1e150, 1e150, 1e150) << 2.5e150
        << false;
    QTest::newRow("far from the origin, a unit in the last place away")
        << box(1e15, 0, 1e15, 1) << box(1e15 + 0.125, 0, 1e15 + 1, 1) << 0.125 << true;
    // Growing a box by 0.1 here would round to 0.125 and make the two touch, as grow() below
    // shows. The gap itself has to be measured to get the right answer.
    QTest::newRow("far from the origin, within less than that unit")
        << box(1e15, 0, 1e15, 1) << box(1e15 + 0.125, 0, 1e15 + 1, 1) << 0.1 << false;
    // A NaN gap, or distance, is too large.
    QTest::newRow("NaN gap") << unit << box(NaN, 0, NaN, 1) << 10.0 << false;
    // Overlapping boxes fail too when the distance is NaN. This is the opposite of plain overlap
    // and containment, where a NaN side admits instead of rejecting.
    QTest::newRow("NaN distance") << unit << box(0.5, 0.5, 2, 2) << NaN << false;
    QTest::newRow("-0 against +0, within 0")
        << box(-1, 0, -0.0, 1) << box(0.0, 0, 1, 1) << 0.0 << true;
}

void TestBoundingBox::withinDistance() {
    QFETCH(Box, a);
    QFETCH(Box, b);
    QFETCH(double, distance);
    QFETCH(bool, within);
    QCOMPARE(a.withinDistance(b, distance), within);
    QCOMPARE(b.withinDistance(a, distance), within);
    forEachForm([&](const char* form, auto tests) {
        QVERIFY2(tests.withinDistance(a.min, a.max, b.min, b.max, distance) == within, form);
        QVERIFY2(tests.withinDistance(b.min, b.max, a.min, a.max, distance) == within, form);
    });
}

void TestBoundingBox::grow() {
    const Box start = box(-1, 2, 3, 1e15);
    const double by[2] = {0.5, 0.1};
    Box grown = start;
    grown.grow(by);
    // Each coordinate moved by its axis' amount, rounded to the nearest: 1.9,
    // and 1e15 + 0.125 where a unit in the last place is 0.125.
    QVERIFY(sameBits(grown, box(-1.5, 1.9, 3.5, 1e15 + 0.125)));
    forEachForm([&](const char* form, auto tests) {
        Box formGrown = start;
        tests.grow(formGrown.min, formGrown.max, by);
        QVERIFY2(sameBits(formGrown, grown), form);
    });
}

void TestBoundingBox::volumeAndCenter() {
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's argument. The extents 4 and 2 give 8.
    QCOMPARE((box(0, 1, 4, 3).volume<0, double>()), 8.0);
    QCOMPARE((box(2, 5, 2, 5).volume<0, double>()), 0.0);
    // The extents are 1 - 3 = -2 and 2, so a single inverted axis turns the sign.
    QCOMPARE((box(3, 0, 1, 2).volume<0, double>()), -4.0); // inverted axis, no absolute value

    double c[2];
    box(0, 1, 4, 3).center(c);
    QCOMPARE(c[0], 2.0);
    QCOMPARE(c[1], 2.0);
    // Half the extent added to the minimum: exact where the mean would overflow.
    box(1e308, 0, 1.5e308, 0).center(c);
    QVERIFY(std::isfinite(c[0]));
    // Half of the extent 0.5e308 is 0.25e308, added to 1e308. Summing the two corners first would
    // give 2.5e308, beyond the largest double.
    QCOMPARE(c[0], 1.25e308);

    // One coordinate an axis: the caller's next element stays as it was.
    double three[3] = {0, 0, -7};
    box(0, 1, 4, 3).center(three);
    QCOMPARE(three[0], 2.0);
    QCOMPARE(three[1], 2.0);
    QCOMPARE(three[2], -7.0);
}

void TestBoundingBox::isNumeric_data() {
    QTest::addColumn<Box>("b");
    QTest::addColumn<bool>("numeric");

    QTest::newRow("finite") << box(0, 1, 2, 3) << true;
    // Infinities count as numeric; NaN alone is refused, and the rows below put it into each
    // coordinate in turn.
    QTest::newRow("infinite") << box(-Inf, -Inf, Inf, Inf) << true;
    QTest::newRow("NaN min x") << box(NaN, 1, 2, 3) << false;
    QTest::newRow("NaN min y") << box(0, NaN, 2, 3) << false;
    QTest::newRow("NaN max x") << box(0, 1, NaN, 3) << false;
    QTest::newRow("NaN max y") << box(0, 1, 2, NaN) << false;
}

void TestBoundingBox::isNumeric() {
    QFETCH(Box, b);
    // QTEST fetches the column named "numeric" itself and compares the result with it, so no
    // QFETCH is needed for the expected value.
    QTEST(b.isNumeric(), "numeric");
}

void TestBoundingBox::sphericalVolume() {
    // The unit circle's area as stored, with float precision: not the double
    // nearest pi (3.141592653589793).
    const double stored = 3.1415929794311523;

    // Half-diagonal 1: exactly the unit circle's stored area.
    QCOMPARE((box(0, 5, 2, 5).volume<1, double>()), stored);
    // sqrt(2) squared is 2.0000000000000004, so this is not 2 * stored.
    QCOMPARE((box(0, 0, 2, 2).volume<1, double>()), 6.2831859588623065);
    // The two values differ only in the last digits, within the tolerance QCOMPARE has for
    // doubles, so the comparison above would accept either. The exact != tells them apart.
    QVERIFY((box(0, 0, 2, 2).volume<1, double>()) != 2 * stored);
}

void TestBoundingBox::cornersAreCopied() {
    double lo[2] = {1, 2};
    double hi[2] = {3, 4};
    Box b(lo, hi);
    lo[0] = 100;
    QCOMPARE(b.min[0], 1.0);
    // hi becomes the minimum and lo, now (100, 2), the maximum, so x runs from 3 to 100 while y
    // stays inverted at 4 to 2.
    b.set(hi, lo); // no reordering
    QCOMPARE(toString(b), QStringLiteral("[3,100]x[4,2]"));
}

// The generated main creates no application object, so these tests cannot rely on an event loop.
// The moc file has to be included because the Q_OBJECT class is declared in this source file and
// not in a header.
QTEST_APPLESS_MAIN(TestBoundingBox)
#include "tst_boundingbox.moc"
