// Region queries: every region kind through every result form, against a
// brute-force oracle in exact rational arithmetic over every box with small
// integer corners (points, segments and boxes that touch the regions at
// edges, corners and vertices among them), in a tree walked depth first and
// in one walked level by level; the forms against each other, a box region
// against queryIntersected() and queryContained(), and a visit that stops.

#include "TreeFixture.h"

#include "index/ZSpatialIndexProRegion.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

// Lets a region be held in a QVariant, so that everyForm_data() can have a column of this type and
// QFETCH can read it back. The macro specialises a Qt template, so it stands outside the unnamed
// namespace below.
Q_DECLARE_METATYPE(ZSpatialIndexProRegion)

namespace {

// A rational number, kept reduced with a positive denominator; the test's
// coordinates are small, so 64 bits never overflow.
struct Q {
    long long n;
    long long d;
    // Not explicit, so whole numbers convert by themselves. Moving the sign to n and dividing by
    // the gcd leaves one form for each value: Q(2, -4) becomes -2/4 and then -1/2, and zero
    // becomes 0/1 because gcd(0, d) is d. A denominator of 0 is not rejected here, so callers must
    // rule it out.
    Q(long long num = 0, long long den = 1) : n(num), d(den) {
        if (d < 0) {
            n = -n;
            d = -d;
        }
        const long long g = std::gcd(n < 0 ? -n : n, d);
        if (g > 1) {
            n /= g;
            d /= g;
        }
    }
};
Q operator+(Q a, Q b) {
    return Q(a.n * b.d + b.n * a.d, a.d * b.d);
}
Q operator-(Q a, Q b) {
    return Q(a.n * b.d - b.n * a.d, a.d * b.d);
}
Q operator*(Q a, Q b) {
    return Q(a.n * b.n, a.d * b.d);
}
// b must not be zero. A negative b gives a negative denominator, which the constructor turns
// round.
Q operator/(Q a, Q b) {
    return Q(a.n * b.d, a.d * b.n);
}
// Multiplying both sides by the denominators keeps the order only because both are positive.
bool operator<(Q a, Q b) {
    return a.n * b.d < b.n * a.d;
}
// Comparing the members is enough because equal values have the same reduced form. std::unique and
// the tests against Q(0) rely on this.
bool operator==(Q a, Q b) {
    return a.n == b.n && a.d == b.d;
}
bool operator<=(Q a, Q b) {
    return !(b < a);
}

struct P {
    Q x;
    Q y;
};
struct Segment {
    P a;
    P b;
};

// Twice the signed area of the triangle o, a, b: above zero when b lies to the left of the line
// from o to a, zero when the three are on one line. For (0,0), (4,0), (2,3) it is 4 * 3 - 0 * 2 =
// 12.
Q cross(P o, P a, P b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// On the line through both ends and inside their bounding box, ends included. For a segment of a
// single point the cross product is zero for every p, and the range tests alone leave just that
// point.
bool onSegment(const Segment& s, P p) {
    return cross(s.a, s.b, p) == Q(0) && std::min(s.a.x, s.b.x) <= p.x &&
           p.x <= std::max(s.a.x, s.b.x) && std::min(s.a.y, s.b.y) <= p.y &&
           p.y <= std::max(s.a.y, s.b.y);
}

// The odd-even rule as its definition reads: the edges a ray towards +x
// crosses, where they cross it.
bool oddInside(const std::vector<Segment>& ring, P p) {
    bool odd = false;
    for (const Segment& e : ring) {
        // An end at the height of p counts as not above it, so a ray through a vertex counts once
        // where the ring passes through that height, and twice or not at all where it turns back.
        // Horizontal edges always fall out here, which also keeps the divisor below from being
        // zero.
        if ((p.y < e.a.y) == (p.y < e.b.y))
            continue;
        // In the triangle (0,0), (5,1), (2,5) with p = (1,1), the first edge is skipped, the
        // second is met at x = 5 and the third at x = 2/5. Only 5 lies to the right of p, so the
        // count is odd and p is inside.
        const Q x = e.a.x + (p.y - e.a.y) * (e.b.x - e.a.x) / (e.b.y - e.a.y);
        if (p.x < x)
            odd = !odd;
    }
    return odd;
}

// The exact set of points a polygon or a polyline covers: a ring has its edges and its odd-even
// inside, an open path its edges alone.
struct Oracle {
    bool closedRing;
    std::vector<Segment> edges;

    bool holds(P p) const {
        // The edges come first because the ray count gives points on the boundary either answer,
        // depending on the side they lie on, while the region includes its whole boundary.
        for (const Segment& e : edges) {
            if (onSegment(e, p))
                return true;
        }
        return closedRing && oddInside(edges, p);
    }
};

// Points of the box that meet every cell of the arrangement of the edges and
// the box's sides inside it: on the vertical lines through every end and
// every crossing, and midway between them, each line's points where the
// segments cross it and midway between. Membership is the same all over a
// cell, so the region meets the box when one of them lies in it and holds
// the box when all do.
std::vector<P> samplesOf(const std::vector<Segment>& edges, Q x1, Q y1, Q x2, Q y2) {
    // The box's sides join the edges, so that places where the region crosses a side get a
    // vertical line too. For a box that is a point or a segment some sides shrink to points, which
    // does no harm.
    std::vector<Segment> all = edges;
    all.push_back({{x1, y1}, {x2, y1}});
    all.push_back({{x2, y1}, {x2, y2}});
    all.push_back({{x2, y2}, {x1, y2}});
    all.push_back({{x1, y2}, {x1, y1}});
    std::vector<Q> xs{x1, x2};
    const auto keepX = [&](Q x) {
        if (x1 <= x && x <= x2)
            xs.push_back(x);
    };
    for (const Segment& s : all) {
        keepX(s.a.x);
        keepX(s.b.x);
        for (const Segment& t : all) {
            const P r{s.b.x - s.a.x, s.b.y - s.a.y};
            const P u{t.b.x - t.a.x, t.b.y - t.a.y};
            // Solves s.a + ts * r = t.a + tt * u for the crossing of s and t. Zero means that they
            // are parallel or that one is a point. Such pairs are skipped, since where they
            // overlap the overlap starts and ends at segment ends, whose x is already kept.
            const Q den = r.x * u.y - r.y * u.x;
            if (den == Q(0))
                continue;
            const P w{t.a.x - s.a.x, t.a.y - s.a.y};
            const Q ts = (w.x * u.y - w.y * u.x) / den;
            const Q tt = (w.x * r.y - w.y * r.x) / den;
            // Both parameters must lie in 0 to 1, ends included, for the crossing to be on both
            // segments. Each pair comes up twice, and spread() drops the repeats.
            if (Q(0) <= ts && ts <= Q(1) && Q(0) <= tt && tt <= Q(1))
                keepX(s.a.x + ts * r.x);
        }
    }
    // Sorts, removes repeats and appends the midpoint of each pair of neighbours: {1, 4, 1}
    // becomes {1, 4, 5/2}. n is taken before the appending, so that midpoints get no midpoints of
    // their own. The result is no longer sorted, which the callers do not need.
    const auto spread = [](std::vector<Q>& v) {
        std::sort(v.begin(), v.end());
        v.erase(std::unique(v.begin(), v.end()), v.end());
        const std::size_t n = v.size();
        for (std::size_t i = 0; i + 1 < n; ++i)
            v.push_back((v[i] + v[i + 1]) * Q(1, 2));
    };
    spread(xs);
    std::vector<P> samples;
    for (const Q x : xs) {
        // Starting from the box's own y1 and y2 means that no line is without a sample, even in a
        // box of one point. An empty list would make the all_of() in oracleMatches() true for any
        // region.
        std::vector<Q> ys{y1, y2};
        for (const Segment& s : all) {
            // A segment lying on the line gives its two ends, and the stretch between them is
            // covered by midpoints. A vertical segment elsewhere fails the range test of the other
            // branch, so the division there is never by zero.
            if (s.a.x == x && s.b.x == x) {
                ys.push_back(s.a.y);
                ys.push_back(s.b.y);
            } else if (std::min(s.a.x, s.b.x) <= x && x <= std::max(s.a.x, s.b.x)) {
                ys.push_back(s.a.y + (x - s.a.x) * (s.b.y - s.a.y) / (s.b.x - s.a.x));
            }
        }
        // Segments can reach beyond the box, and a sample outside it would say nothing about the
        // box.
        ys.erase(std::remove_if(ys.begin(), ys.end(), [&](Q y) { return y < y1 || y2 < y; }),
                 ys.end());
        spread(ys);
        for (const Q y : ys)
            samples.push_back({x, y});
    }
    return samples;
}

// For finite whole numbers only: a fraction would be cut off, and NaN or infinity has no integer
// value.
Q exact(double v) {
    return Q((long long)v);
}

// Whether the region matches the box with these integer corners, by match.
bool oracleMatches(const ZSpatialIndexProRegion& region, bool within, int x1, int y1, int x2,
                   int y2) {
    using Kind = ZSpatialIndexProRegion::Kind;
    const QList<QPointF>& pts = region.points();
    switch (region.kind()) {
    case Kind::Nothing:
        return false;
    case Kind::Box: {
        const double lx = region.lowerCorner().x(), ly = region.lowerCorner().y();
        const double hx = region.upperCorner().x(), hy = region.upperCorner().y();
        // Compared as doubles because the region's corners may be infinite. All comparisons
        // include equality, so touching counts: the region (1,1)-(3,4) meets the box (3,4)-(5,5)
        // in one corner but does not hold it.
        if (within)
            return lx <= x1 && x2 <= hx && ly <= y1 && y2 <= hy;
        return lx <= x2 && x1 <= hx && ly <= y2 && y1 <= hy;
    }
    case Kind::Disc: {
        const double r = region.radius();
        // Must come before the conversions to integers below, which an infinite radius cannot go
        // through.
        if (std::isinf(r))
            return true;
        const long long cx = (long long)region.centre().x();
        const long long cy = (long long)region.centre().y();
        const long long rr = (long long)r * (long long)r;
        // Distance along one axis from c to the nearest point of lo..hi, zero when c is inside.
        // The farthest point, which far() gives, decides whether the disc holds the box.
        const auto gap = [](long long c, long long lo, long long hi) {
            return c < lo ? lo - c : (c > hi ? c - hi : 0);
        };
        // One of the two differences may be negative when c is outside, but never both, so the
        // larger is the distance to the farther end.
        const auto far = [](long long c, long long lo, long long hi) {
            return std::max(c - lo, hi - c);
        };
        const long long dx = within ? far(cx, x1, x2) : gap(cx, x1, x2);
        const long long dy = within ? far(cy, y1, y2) : gap(cy, y1, y2);
        // Squares are compared to stay in integers. For the disc at (2,2) with radius 2 and the
        // box (3,3)-(4,4), the gaps are 1 and 1, and 2 <= 4, so they meet; the far distances are 2
        // and 2, and 8 > 4, so the box is not within.
        return dx * dx + dy * dy <= rr;
    }
    case Kind::Polygon:
    case Kind::Polyline:
        break;
    }
    Oracle oracle{region.kind() == Kind::Polygon, {}};
    const int n = int(pts.size());
    // A ring has one edge per point, the last leading back to the first. A path has one fewer, but
    // at least one, so that a path of a single point becomes an edge from that point to itself.
    const int edges = oracle.closedRing ? n : std::max(n - 1, 1);
    for (int i = 0; i < edges; ++i) {
        const QPointF a = pts[i];
        const QPointF b = pts[(i + 1) % n];
        oracle.edges.push_back({{exact(a.x()), exact(a.y())}, {exact(b.x()), exact(b.y())}});
    }
    const std::vector<P> samples = samplesOf(oracle.edges, Q(x1), Q(y1), Q(x2), Q(y2));
    if (within)
        return std::all_of(samples.begin(), samples.end(),
                           [&](const P& p) { return oracle.holds(p); });
    return std::any_of(samples.begin(), samples.end(), [&](const P& p) { return oracle.holds(p); });
}

// The grid has 7 values per axis, giving 28 intervals per axis and 28 * 28 = 784 boxes. The random
// points in everyForm_data() are written for the same range, so both must change together.
constexpr int lowest = -1;
constexpr int highest = 5;

// Every box with integer corners in [lowest, highest]: point, segment and
// proper boxes, numbered from 0.
QList<ZSpatialIndexProObject> allBoxes() {
    QList<ZSpatialIndexProObject> boxes;
    // The id is also the box's index in the list, which everyForm() uses to look up the stored box
    // of a record.
    int id = 0;
    for (int x1 = lowest; x1 <= highest; ++x1)
        for (int x2 = x1; x2 <= highest; ++x2)
            for (int y1 = lowest; y1 <= highest; ++y1)
                for (int y2 = y1; y2 <= highest; ++y2)
                    boxes.append(item(id++, x1, y1, x2, y2));
    return boxes;
}

// Each box stored copies times, under positions 0 .. copies - 1.
ZSpatialIndexPro indexOf(const QList<ZSpatialIndexProObject>& boxes, int copies) {
    ZSpatialIndexPro index;
    for (int c = 0; c < copies; ++c) {
        // Taken by value, so that setting pos leaves the caller's list as it was.
        for (ZSpatialIndexProObject b : boxes) {
            b.pos = c;
            addItem(index, b);
        }
    }
    return index;
}

QList<QPointF> points(std::initializer_list<QPointF> list) {
    return QList<QPointF>(list);
}

const double notANumber = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// Names an entry by id and position, such as 12/3, so that results can be compared in order and a
// failure shows which entry differs.
QString keyOf(const ZSpatialIndexProObject& r) {
    return QStringLiteral("%1/%2").arg(r.id).arg(r.pos);
}

} // namespace

class TestRegionQuery : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyForm_data();
    void everyForm();
    void boxRegionAsBoxQueries_data();
    void boxRegionAsBoxQueries();
    void visitStops_data();
    void visitStops();
};

void TestRegionQuery::everyForm_data() {
    QTest::addColumn<ZSpatialIndexProRegion>("region");
    QTest::addColumn<int>("copies"); // 1: a depth-first tree; 8: one walked level by level
    using R = ZSpatialIndexProRegion;
    const QList<std::pair<const char*, R>> regions = {
        {"box", R::box(1, 1, 3, 4)},
        {"box corners swapped", R::box(3, 4, 1, 1)},
        {"box of one point", R::box(2, 2, 2, 2)},
        {"box infinite", R::box(-inf, -inf, inf, 2)},
        {"box NaN", R::box(1, notANumber, 3, 4)},
        {"disc", R::disc(2, 2, 2)},
        {"disc of radius 0", R::disc(2, 2, 0)},
        {"disc infinite", R::disc(2, 2, inf)},
        {"disc negative", R::disc(2, 2, -1)},
        {"disc NaN", R::disc(notANumber, 2, 1)},
        {"triangle", R::polygon(points({{0, 0}, {5, 1}, {2, 5}}))},
        {"square", R::polygon(points({{1, 1}, {4, 1}, {4, 4}, {1, 4}}))},
        {"square closed twice", R::polygon(points({{1, 1}, {4, 1}, {4, 4}, {1, 4}, {1, 1}}))},
        {"concave", R::polygon(points({{0, 0}, {4, 0}, {4, 4}, {2, 1}, {0, 4}}))},
        {"bow tie", R::polygon(points({{0, 0}, {4, 4}, {4, 0}, {0, 4}}))},
        {"star", R::polygon(points({{2, 5}, {3, 0}, {-1, 3}, {5, 3}, {1, 0}}))},
        {"spike inwards",
         R::polygon(points({{0, 0}, {4, 0}, {4, 4}, {2, 4}, {2, 2}, {2, 4}, {0, 4}}))},
        {"spike outwards",
         R::polygon(points({{0, 0}, {3, 0}, {3, 2}, {5, 2}, {3, 2}, {3, 3}, {0, 3}}))},
        {"hole by a bridge",
         R::polygon(points(
             {{0, 0}, {5, 0}, {5, 5}, {0, 5}, {0, 0}, {2, 2}, {2, 3}, {3, 3}, {3, 2}, {2, 2}}))},
        {"overlapping edges",
         R::polygon(points({{0, 1}, {4, 1}, {4, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}}))},
        {"collinear ring", R::polygon(points({{0, 1}, {2, 2}, {4, 3}}))},
        {"ring of one point", R::polygon(points({{2, 3}}))},
        {"octagon",
         R::polygon(points({{1, 0}, {3, 0}, {4, 1}, {4, 3}, {3, 4}, {1, 4}, {0, 3}, {0, 1}}))},
        {"empty ring", R::polygon({})},
        {"ring with NaN", R::polygon(points({{0, 0}, {4, notANumber}, {2, 4}}))},
        {"ring with infinity", R::polygon(points({{0, 0}, {inf, 0}, {2, 4}}))},
        {"fence", R::polyline(points({{0, 0}, {2, 3}, {4, 3}, {4, 0}}))},
        {"fence along grid lines", R::polyline(points({{0, 1}, {3, 1}, {1, 1}, {5, 1}, {5, 4}}))},
        {"fence of one point", R::polyline(points({{3, 2}}))},
        {"fence empty", R::polyline({})},
        {"fence with NaN", R::polyline(points({{0, 0}, {notANumber, 3}}))},
        {"default region", R()},
    };
    // Each named shape runs on both trees; the random ones below run on the single-copy tree only.
    for (const auto& [name, region] : regions) {
        QTest::addRow("%s", name) << region << 1;
        QTest::addRow("%s, level walk", name) << region << 8;
    }
    // Random rings and paths of 1 to 8 points on the grid of the boxes:
    // crossings, collinear and repeated points, edges on box sides.
    workloads::Random random(41);
    for (int i = 0; i < 120; ++i) {
        QList<QPointF> pts;
        const int n = 1 + int(random.below(8));
        for (int k = 0; k < n; ++k)
            pts.append(QPointF(double(random.below(7)) - 1, double(random.below(7)) - 1));
        // Every third shape is a path, so 120 rounds give 40 paths and 80 rings.
        if (i % 3 == 2)
            QTest::addRow("random path %d", i) << R::polyline(pts) << 1;
        else
            QTest::addRow("random ring %d", i) << R::polygon(pts) << 1;
    }
}

// query, queryRecords, forEachRecord and count, by both matches, against
// the oracle and each other.
void TestRegionQuery::everyForm() {
    QFETCH(ZSpatialIndexProRegion, region);
    QFETCH(int, copies);
    const QList<ZSpatialIndexProObject> boxes = allBoxes();
    // Built once and shared by all rows, which is sound because no row changes them. Building them
    // again for each row would cost thousands of insertions each time.
    static const ZSpatialIndexPro small = indexOf(boxes, 1);
    static const ZSpatialIndexPro large = indexOf(boxes, 8);
    const ZSpatialIndexPro& index = copies == 1 ? small : large;
    // 784 and 6272 entries must lie on the two sides of the size from which the tree is walked
    // level by level. If the tuning moves, these checks fail instead of letting both trees take
    // the same walk unnoticed.
    QVERIFY(large.itemCount() >= Tree::tuning_type::levelQueryFrom(sizeof(Node)));
    QVERIFY(small.itemCount() < Tree::tuning_type::levelQueryFrom(sizeof(Node)));

    for (const ZSpatialIndexProMatch match :
         {ZSpatialIndexProMatch::Intersects, ZSpatialIndexProMatch::Within}) {
        const bool within = match == ZSpatialIndexProMatch::Within;
        QMap<int, QSet<int>> expected;
        for (const ZSpatialIndexProObject& b : boxes) {
            if (oracleMatches(region, within, int(b.box.minX), int(b.box.minY), int(b.box.maxX),
                              int(b.box.maxY))) {
                for (int c = 0; c < copies; ++c)
                    expected[b.id].insert(c);
            }
        }
        const QMap<int, QSet<int>> map = index.query(region, match);
        // Prints each box whose id is wrongly present or absent before the comparison below ends
        // the test. It looks at ids alone, so a missing copy of a box shows up only in that
        // comparison.
        if (map != expected) {
            for (const ZSpatialIndexProObject& b : boxes) {
                if (map.contains(b.id) != expected.contains(b.id))
                    qWarning("within %d: box (%g, %g)-(%g, %g) oracle %d", int(within), b.box.minX,
                             b.box.minY, b.box.maxX, b.box.maxY, int(expected.contains(b.id)));
            }
        }
        QCOMPARE(map, expected);

        const QList<ZSpatialIndexProObject> records = index.queryRecords(region, match);
        QMap<int, QSet<int>> fromRecords;
        for (const ZSpatialIndexProObject& r : records) {
            fromRecords[r.id].insert(r.pos);
            const ZSpatialIndexProObject& stored = boxes[r.id];
            QCOMPARE(r.box.minX, stored.box.minX);
            QCOMPARE(r.box.maxY, stored.box.maxY);
        }
        QCOMPARE(fromRecords, expected);
        // The sets above would hide an entry returned twice; the plain number does not. With 3
        // matching boxes in the tree of 8 copies, exactly 24 records must come.
        QCOMPARE(quint64(records.size()), quint64(expected.size()) * quint64(copies));

        QStringList visited;
        // The visitor never asks to stop, so the walk must report that it finished.
        QVERIFY(index.forEachRecord(region, match, [&](const ZSpatialIndexProObject& r) {
            visited << keyOf(r);
            return true;
        }));
        QStringList listed;
        for (const ZSpatialIndexProObject& r : records)
            listed << keyOf(r);
        // Compared as lists, so the visit must also keep to the order of queryRecords().
        QCOMPARE(visited, listed);
        QCOMPARE(index.count(region, match), quint64(records.size()));
    }
}

void TestRegionQuery::boxRegionAsBoxQueries_data() {
    QTest::addColumn<double>("x1");
    QTest::addColumn<double>("y1");
    QTest::addColumn<double>("x2");
    QTest::addColumn<double>("y2");
    QTest::newRow("window") << 10.0 << 10.0 << 40.0 << 30.0;
    QTest::newRow("corners swapped") << 40.0 << 30.0 << 10.0 << 10.0;
    QTest::newRow("thin") << 25.0 << -1e9 << 25.0 << 1e9;
    QTest::newRow("point") << 30.0 << 30.0 << 30.0 << 30.0;
    QTest::newRow("everything") << -inf << -inf << inf << inf;
    QTest::newRow("far away") << 1e6 << 1e6 << 2e6 << 2e6;
    QTest::newRow("fractions") << 0.1 << 0.2 << 33.3 << 22.2;
}

// Where no coordinate is NaN, a box region gives the box queries' maps, and
// its records the tree's own query.
void TestRegionQuery::boxRegionAsBoxQueries() {
    QFETCH(double, x1);
    QFETCH(double, y1);
    QFETCH(double, x2);
    QFETCH(double, y2);
    ZSpatialIndexPro index;
    addScattered(index, 6000);
    const ZSpatialIndexProRegion region = ZSpatialIndexProRegion::box(x1, y1, x2, y2);
    // Called without a match, so this also checks that the default is the intersecting one.
    QCOMPARE(index.query(region), index.queryIntersected(x1, y1, 0, x2, y2, 0));
    QCOMPARE(index.query(region, ZSpatialIndexProMatch::Within),
             index.queryContained(x1, y1, 0, x2, y2, 0));
    // The tree's own query gets its corners in order, while the region above takes them as the row
    // gives them. In the swapped row, 40 and 10 become 10 and 40 here.
    const std::vector<ZSpatialIndexProObject> tree = queryTree<spatial::detail::intersects_tag>(
        index.spatialTree(),
        box(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)));
    const QList<ZSpatialIndexProObject> records = index.queryRecords(region);
    QCOMPARE(records.size(), qsizetype(tree.size()));
    // Entry by entry, so the order must agree as well; the size check before it keeps the indexes
    // in range.
    for (std::size_t i = 0; i < tree.size(); ++i)
        QCOMPARE(keyOf(records[qsizetype(i)]), keyOf(tree[i]));
    QCOMPARE(index.count(region), quint64(tree.size()));
}

// A visitor returning false after k entries stops the walk there: exactly
// the first k records, and false; in both walks of the tree.
void TestRegionQuery::visitStops_data() {
    // The row names hold only while these two numbers lie on either side of the size from which
    // the tree is walked level by level.
    QTest::addColumn<int>("entries");
    QTest::newRow("depth first") << 3000;
    QTest::newRow("level by level") << 6000;
}

void TestRegionQuery::visitStops() {
    QFETCH(int, entries);
    ZSpatialIndexPro index;
    addScattered(index, entries);
    const ZSpatialIndexProRegion region = ZSpatialIndexProRegion::disc(50, 50, 30);
    const QList<ZSpatialIndexProObject> records = index.queryRecords(region);
    // Enough records for each k below to stop the walk before its end, including the largest,
    // which leaves just one record unvisited.
    QVERIFY(records.size() > 10);
    for (const int k : {1, 2, 7, int(records.size()) - 1}) {
        QStringList visited;
        const bool finished = index.forEachRecord(region, ZSpatialIndexProMatch::Intersects,
                                                  [&](const ZSpatialIndexProObject& r) {
                                                      visited << keyOf(r);
                                                      // The size already counts the current entry, so the
                                                      // k-th call is the one that returns false. With k =
                                                      // 1 that is the first call, and any further call
                                                      // would make the list too long.
                                                      return visited.size() < k;
                                                  });
        QVERIFY(!finished);
        QCOMPARE(visited.size(), qsizetype(k));
        for (int i = 0; i < k; ++i)
            QCOMPARE(visited[i], keyOf(records[i]));
    }
    // With a default region there is nothing to visit, so the walk must count as finished even
    // when it is handed an empty visitor.
    QVERIFY(index.forEachRecord(ZSpatialIndexProRegion(), ZSpatialIndexProMatch::Within,
                                ZSpatialIndexPro::RecordVisitor()));
}

QTEST_GUILESS_MAIN(TestRegionQuery)
#include "tst_regionquery.moc"
