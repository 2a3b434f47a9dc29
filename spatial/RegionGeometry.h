#pragma once

#include "spatial/BoundingBox.h"
#include "spatial/Tuning.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

// Boxes against regions bounded by straight edges and against discs, for the
// region predicates (RegionPredicates.h). A ring is the closed region of a
// polygon: the points inside by the odd-even rule together with its edges. A
// path is the union of its closed segments. Points are any type with x() and
// y(); boxes are the tree's 2D boxes.
//
// Every decision is a sign of a product difference or a comparison of
// coordinates, never a computed intersection point, so on integer
// coordinates within +-2^25, where every coordinate difference, every product
// of two of them and every sum of two such products is exact in a double,
// every answer is exact. Elsewhere each decision is the rounded one.

namespace spatial {
namespace detail {

// The turn a -> b -> c: 1 to the left, -1 to the right, 0 on the line. The two
// products are compared, not subtracted, so their rounding is the only one.
template <typename T>
int orientation(T ax, T ay, T bx, T by, T cx, T cy) {
    const T left = (bx - ax) * (cy - ay);
    const T right = (by - ay) * (cx - ax);
    return left > right ? 1 : (left < right ? -1 : 0);
}

template <typename T, typename Point>
int orientation(const Point& a, const Point& b, T cx, T cy) {
    return orientation<T>(a.x(), a.y(), b.x(), b.y(), cx, cy);
}

// The turns of a box's corners about the line through (ax, ay) in direction
// (dx, dy), each the comparison of a product of y with a product of x: a
// corner (x, y) lies left of the line when the y product of its y exceeds
// the x product of its x, right when it is below.
template <typename T>
struct CornerTurns {
    T lowX, highX, lowY, highY;
};

template <typename T>
CornerTurns<T> cornerTurns(T ax, T ay, T dx, T dy, const BoundingBox<T, 2>& box) {
    return {dy * (box.min[0] - ax), dy * (box.max[0] - ax), dx * (box.min[1] - ay),
            dx * (box.max[1] - ay)};
}

// True when the closed segment ab and the closed box share a point: their
// boxes overlap and the segment's line does not leave all four corners
// strictly on one side (the separating axes of a segment and a box).
template <typename T, typename Point>
bool segmentMeetsBox(const Point& a, const Point& b, const BoundingBox<T, 2>& box) {
    if (std::max<T>(a.x(), b.x()) < box.min[0] || std::min<T>(a.x(), b.x()) > box.max[0] ||
        std::max<T>(a.y(), b.y()) < box.min[1] || std::min<T>(a.y(), b.y()) > box.max[1])
        return false;
    const auto [lowX, highX, lowY, highY] =
        cornerTurns<T>(a.x(), a.y(), b.x() - a.x(), b.y() - a.y(), box);
    const bool allLeft = lowY > lowX && lowY > highX && highY > lowX && highY > highX;
    const bool allRight = lowY < lowX && lowY < highX && highY < lowX && highY < highX;
    return !allLeft && !allRight;
}

// True when the closed segment ab meets the open inside of a box of positive
// area: the boxes overlap beyond their borders and the line has corners
// strictly on both sides.
template <typename T, typename Point>
bool segmentMeetsInside(const Point& a, const Point& b, const BoundingBox<T, 2>& box) {
    if (!(std::max<T>(a.x(), b.x()) > box.min[0] && std::min<T>(a.x(), b.x()) < box.max[0] &&
          std::max<T>(a.y(), b.y()) > box.min[1] && std::min<T>(a.y(), b.y()) < box.max[1]))
        return false;
    bool left = false;
    bool right = false;
    for (int corner = 0; corner < 4; ++corner) {
        const int o = orientation<T>(a, b, corner & 1 ? box.max[0] : box.min[0],
                                     corner & 2 ? box.max[1] : box.min[1]);
        left = left || o > 0;
        right = right || o < 0;
    }
    return left && right;
}

template <typename T, typename Point>
bool onSegment(const Point& a, const Point& b, T x, T y) {
    return std::min<T>(a.x(), b.x()) <= x && x <= std::max<T>(a.x(), b.x()) &&
           std::min<T>(a.y(), b.y()) <= y && y <= std::max<T>(a.y(), b.y()) &&
           orientation<T>(a, b, x, y) == 0;
}

// A ratio n / d with d > 0, compared with another exactly: each cross product
// is its rounded value and the exact error of the rounding (fma), and rounding
// keeps order, so the rounded values decide unless they are equal.
template <typename T>
struct Ratio {
    T n;
    T d;
};

template <typename T>
bool ratioLess(const Ratio<T>& a, const Ratio<T>& b) {
    const T p = a.n * b.d;
    const T q = b.n * a.d;
    if (p != q)
        return p < q;
    return std::fma(a.n, b.d, -p) < std::fma(b.n, a.d, -q);
}

// The view of a ring or a path: count points, the edges between consecutive
// ones, and for a ring the edge from the last back to the first.
template <typename Point>
struct PointRun {
    const Point* points;
    std::size_t count;
    bool closed;

    std::size_t edges() const { return closed ? count : (count > 1 ? count - 1 : 1); }
    const Point& from(std::size_t e) const { return points[e]; }
    const Point& to(std::size_t e) const { return points[e + 1 < count ? e + 1 : 0]; }

    // Calls edge(a, b) for every edge, in order, until it returns true;
    // returns whether one did. Walks the points once, each edge from the
    // point before.
    template <typename Edge>
    bool anyEdge(const Edge& edge) const {
        std::size_t i = closed || count == 1 ? 0 : 1;
        const Point* before = closed ? &points[count - 1] : &points[0];
        for (; i < count; ++i) {
            if (edge(*before, points[i]))
                return true;
            before = &points[i];
        }
        return false;
    }
};

// The box around the run's points; the run holds at least one.
template <typename T, typename Point>
BoundingBox<T, 2> boundsOf(const PointRun<Point>& run) {
    BoundingBox<T, 2> box;
    box.min[0] = box.max[0] = run.points[0].x();
    box.min[1] = box.max[1] = run.points[0].y();
    for (std::size_t i = 1; i < run.count; ++i) {
        box.min[0] = std::min<T>(box.min[0], run.points[i].x());
        box.max[0] = std::max<T>(box.max[0], run.points[i].x());
        box.min[1] = std::min<T>(box.min[1], run.points[i].y());
        box.max[1] = std::max<T>(box.max[1], run.points[i].y());
    }
    return box;
}

// The parity of the ring's edges around (x, y) by the odd-even rule, for a
// point on no edge: the edges that a ray towards +x crosses, an edge counted
// when one end lies above y and the other not. For a point on an edge it is
// the parity of the point moved by (e, e * e) for an infinitely small e > 0,
// which lies on no edge: a corner of a box moved into its inside.
template <typename T, typename Point>
bool ringParity(const PointRun<Point>& ring, T x, T y) {
    bool odd = false;
    ring.anyEdge([&odd, x, y](const Point& a, const Point& b) {
        if ((a.y() > y) != (b.y() > y)) {
            const bool up = b.y() > y;
            odd = odd != (orientation<T>(up ? a : b, up ? b : a, x, y) > 0);
        }
        return false;
    });
    return odd;
}

template <typename T, typename Point>
bool onAnyEdge(const PointRun<Point>& run, T x, T y) {
    return run.anyEdge([x, y](const Point& a, const Point& b) { return onSegment<T>(a, b, x, y); });
}

template <typename T, typename Point>
bool anyEdgeMeets(const PointRun<Point>& run, const BoundingBox<T, 2>& box) {
    return run.anyEdge(
        [&box](const Point& a, const Point& b) { return segmentMeetsBox<T>(a, b, box); });
}

// The closed region of ring meets box: an edge meets it, or else the box lies
// wholly on one side of every edge, inside or outside, as its corner does.
// An odd corner answers before the edges are tried, so that boxes inside the
// region cost one pass: on an edge, the corner meets the region; off every
// edge, its parity is its own side.
template <typename T, typename Point>
bool ringMeets(const PointRun<Point>& ring, const BoundingBox<T, 2>& box) {
    return ringParity<T>(ring, box.min[0], box.min[1]) || anyEdgeMeets<T>(ring, box);
}

// The stretches of the ring's lines that an odd number of its edges cover,
// as pairs of points (each a vertex of the ring), appended to out: the edges
// across which the odd-even rule changes sides. A stretch that an even number
// of edges cover (an edge drawn twice) has the same side on both sides.
// Collinear edges are grouped by exact turns; along each line the ends of its
// edges are sorted on the axis the line runs along most, and each piece
// between neighbouring ends is kept when an odd number of edges span it.
// O(m^2) for m edges.
template <typename Point, typename Out>
void oddStretches(const PointRun<Point>& ring, Out out) {
    using T = decltype(ring.points[0].x());
    std::vector<bool> grouped(ring.count, false);
    std::vector<std::size_t> line;
    std::vector<const Point*> ends;
    for (std::size_t e = 0; e < ring.count; ++e) {
        const Point& a = ring.from(e);
        const Point& b = ring.to(e);
        if (grouped[e] || (a.x() == b.x() && a.y() == b.y()))
            continue;
        line.clear();
        ends.clear();
        for (std::size_t f = e; f < ring.count; ++f) {
            const Point& c = ring.from(f);
            const Point& d = ring.to(f);
            if (grouped[f] || (c.x() == d.x() && c.y() == d.y()) ||
                orientation<T>(a, b, c.x(), c.y()) != 0 || orientation<T>(a, b, d.x(), d.y()) != 0)
                continue;
            grouped[f] = true;
            line.push_back(f);
            ends.push_back(&c);
            ends.push_back(&d);
        }
        const bool alongX = std::abs(b.x() - a.x()) >= std::abs(b.y() - a.y());
        const auto along = [alongX](const Point& p) { return alongX ? p.x() : p.y(); };
        std::sort(ends.begin(), ends.end(),
                  [&along](const Point* p, const Point* q) { return along(*p) < along(*q); });
        ends.erase(std::unique(
                       ends.begin(), ends.end(),
                       [&along](const Point* p, const Point* q) { return along(*p) == along(*q); }),
                   ends.end());
        for (std::size_t i = 0; i + 1 < ends.size(); ++i) {
            const T lo = along(*ends[i]);
            const T hi = along(*ends[i + 1]);
            std::size_t cover = 0;
            for (const std::size_t f : line) {
                const T p = along(ring.from(f));
                const T q = along(ring.to(f));
                cover += std::min(p, q) <= lo && hi <= std::max(p, q) ? 1 : 0;
            }
            if (cover % 2 == 1)
                out(*ends[i], *ends[i + 1]);
        }
    }
}

// The axis-parallel segment at coordinate fixed on axis u, from lo to hi > lo
// on the other axis v, lies in the region of run: its points on no edge of run
// lie inside by the odd-even rule (a ring), or there are none (a path). Along
// the segment the points on no edge fall into gaps between events: the
// segment's ends, the ends of the run's edges that lie on its line, and for a
// ring the points where its edges cross the line, as ratios from lo. A gap
// that an edge on the line spans is on an edge. Otherwise its side is the
// parity of the crossings beyond it, a ray along +v; an edge crosses when one
// end lies beyond fixed on u and the other not.
template <typename T, typename Point>
bool segmentInRegion(const PointRun<Point>& run, int u, T fixed, T lo, T hi) {
    const auto uOf = [u](const Point& p) { return u == 0 ? p.x() : p.y(); };
    const auto vOf = [u](const Point& p) { return u == 0 ? p.y() : p.x(); };
    std::vector<Ratio<T>> crossings;
    std::vector<Ratio<T>> events{Ratio<T>{T(0), T(1)}, Ratio<T>{hi - lo, T(1)}};
    const auto inside = [&](const Ratio<T>& r) {
        return ratioLess(events[0], r) && ratioLess(r, events[1]);
    };
    for (std::size_t e = 0; e < run.edges(); ++e) {
        const Point& a = run.from(e);
        const Point& b = run.to(e);
        if (uOf(a) == fixed && uOf(b) == fixed) {
            for (const Point* p : {&a, &b}) {
                const Ratio<T> r{vOf(*p) - lo, T(1)};
                if (inside(r))
                    events.push_back(r);
            }
        } else if (run.closed && (uOf(a) > fixed) != (uOf(b) > fixed)) {
            const T du = uOf(b) - uOf(a);
            const T n = (vOf(a) - lo) * du + (vOf(b) - vOf(a)) * (fixed - uOf(a));
            const Ratio<T> r = du > 0 ? Ratio<T>{n, du} : Ratio<T>{-n, -du};
            crossings.push_back(r);
            if (inside(r))
                events.push_back(r);
        }
    }
    std::sort(events.begin(), events.end(), ratioLess<T>);
    for (std::size_t i = 0; i + 1 < events.size(); ++i) {
        const Ratio<T>& gapLo = events[i];
        const Ratio<T>& gapHi = events[i + 1];
        if (!ratioLess(gapLo, gapHi))
            continue;
        bool onEdge = false;
        for (std::size_t e = 0; e < run.edges() && !onEdge; ++e) {
            const Point& a = run.from(e);
            const Point& b = run.to(e);
            if (uOf(a) != fixed || uOf(b) != fixed)
                continue;
            const Ratio<T> p{std::min(vOf(a), vOf(b)) - lo, T(1)};
            const Ratio<T> q{std::max(vOf(a), vOf(b)) - lo, T(1)};
            onEdge = !ratioLess(gapLo, p) && !ratioLess(q, gapHi);
        }
        if (onEdge)
            continue;
        if (!run.closed)
            return false;
        bool odd = false;
        for (const Ratio<T>& c : crossings)
            odd = odd != !ratioLess(c, gapHi);
        if (!odd)
            return false;
    }
    return true;
}

// The closed region of ring holds all of box. A point box: on an edge or
// inside. A segment: segmentInRegion. A box of positive area holds a point
// outside the region exactly when its open inside does (the outside is
// open); the sides of the odd-even rule change only across the odd
// stretches, so when none meets the open inside, the inside is all on one
// side, that of its corner moved inwards.
// odd holds the odd stretches of oddStretches(), two points each.
template <typename T, typename Point>
bool ringHolds(const PointRun<Point>& ring, const Point* odd, std::size_t oddCount,
               const BoundingBox<T, 2>& box) {
    const bool flatX = box.min[0] == box.max[0];
    const bool flatY = box.min[1] == box.max[1];
    if (flatX && flatY)
        return onAnyEdge<T>(ring, box.min[0], box.min[1]) ||
               ringParity<T>(ring, box.min[0], box.min[1]);
    if (flatX)
        return segmentInRegion<T>(ring, 0, box.min[0], box.min[1], box.max[1]);
    if (flatY)
        return segmentInRegion<T>(ring, 1, box.min[1], box.min[0], box.max[0]);
    for (std::size_t i = 0; i < oddCount; ++i) {
        if (segmentMeetsInside<T>(odd[2 * i], odd[2 * i + 1], box))
            return false;
    }
    return ringParity<T>(ring, box.min[0], box.min[1]);
}

// Boxes that the ring's closed region holds, to answer the boxes inside one
// (or, for intersection, meeting one) without a test of the edges. Tried
// about the centre of the box around the points, each checked by ringHolds
// (exact): the largest share of it on both axes alike, in steps (Tuning.h);
// then a wide and a tall one, at its full extent on one axis where they fit,
// a part of the first one's share on the other. Appends up to three to
// out(box). The boxes only save tests: each is held, so what they answer is
// what the tests would.
template <typename T, typename Point, typename Out>
void innerBoxes(const PointRun<Point>& ring, const Point* odd, std::size_t oddCount,
                const BoundingBox<T, 2>& bounds, Out out) {
    // On a ring of integers the boxes' corners are taken inwards to integers,
    // so that their check is as exact as every other test.
    bool integral = true;
    for (std::size_t i = 0; i < ring.count && integral; ++i)
        integral = std::floor(ring.points[i].x()) == ring.points[i].x() &&
                   std::floor(ring.points[i].y()) == ring.points[i].y();
    const auto tryShare = [&](T shareX, T shareY) {
        BoundingBox<T, 2> inner;
        const T share[2] = {shareX, shareY};
        for (int i = 0; i < 2; ++i) {
            const T centre = bounds.min[i] + (bounds.max[i] - bounds.min[i]) / 2;
            const T half = (bounds.max[i] - bounds.min[i]) * share[i] / 2;
            inner.min[i] = integral ? std::ceil(centre - half) : centre - half;
            inner.max[i] = integral ? std::floor(centre + half) : centre + half;
        }
        const bool held = inner.min[0] < inner.max[0] && inner.min[1] < inner.max[1] &&
                          ringHolds<T>(ring, odd, oddCount, inner);
        if (held)
            out(inner);
        return held;
    };
    constexpr int steps = regionInnerSteps;
    int share = steps - 1;
    while (share > 0 && !tryShare(T(share) / steps, T(share) / steps))
        --share;
    if (share == 0)
        return;
    const T thin = T(share) / steps * T(regionInnerThinShare);
    for (int wide = steps; wide > share && !tryShare(T(wide) / steps, thin); --wide) {
    }
    for (int tall = steps; tall > share && !tryShare(thin, T(tall) / steps); --tall) {
    }
}

// The edges of a convex ring, each its start a and its direction d = b - a,
// negated on a clockwise ring so that the region lies on the left of every
// edge, appended to out(a, d); returns false, appending nothing, when the
// ring is not convex. Convex: after repeated points are dropped, every turn
// is to one side or straight on (never back), at least one is not straight,
// and the edges' x directions change sign twice, so that the ring winds
// once. Each test is an orientation or a comparison of products.
template <typename T, typename Point, typename Out>
bool convexEdges(const PointRun<Point>& ring, Out out) {
    std::vector<const Point*> kept;
    for (std::size_t i = 0; i < ring.count; ++i) {
        const Point& p = ring.points[i];
        if (kept.empty() || p.x() != kept.back()->x() || p.y() != kept.back()->y())
            kept.push_back(&p);
    }
    while (kept.size() > 1 && kept.back()->x() == kept[0]->x() && kept.back()->y() == kept[0]->y())
        kept.pop_back();
    const std::size_t m = kept.size();
    if (m < 3)
        return false;
    const auto at = [&kept, m](std::size_t i) -> const Point& { return *kept[i % m]; };
    int side = 0;
    int changes = 0;
    int lastSign = 0;
    for (std::size_t i = 0; i < m; ++i) {
        const Point& a = at(i);
        const Point& b = at(i + 1);
        const Point& c = at(i + 2);
        const int turn = orientation<T>(a, b, c.x(), c.y());
        if (turn != 0 && side != 0 && turn != side)
            return false;
        side = turn != 0 ? turn : side;
        // Straight on, not back: the edges ab and bc point the same way.
        if (turn == 0 && (b.x() - a.x()) * (c.x() - b.x()) <= -((b.y() - a.y()) * (c.y() - b.y())))
            return false;
        const T dx = b.x() - a.x();
        const int sign = dx > 0 ? 1 : (dx < 0 ? -1 : 0);
        if (sign != 0) {
            changes += lastSign != 0 && sign != lastSign ? 1 : 0;
            lastSign = sign;
        }
    }
    // The wrap from the last edge of x direction to the first.
    for (std::size_t i = 0; i < m; ++i) {
        const T dx = at(i + 1).x() - at(i).x();
        if (dx != 0) {
            changes += (dx > 0 ? 1 : -1) != lastSign ? 1 : 0;
            break;
        }
    }
    if (side == 0 || changes != 2)
        return false;
    for (std::size_t i = 0; i < m; ++i) {
        const Point& a = at(i);
        const Point& b = at(i + 1);
        const T dx = b.x() - a.x();
        const T dy = b.y() - a.y();
        out(a, side > 0 ? dx : -dx, side > 0 ? dy : -dy);
    }
    return true;
}

// The closed convex region whose edges (convexEdges: starts and directions,
// the region on their left) are given meets the closed box, which the
// region's bounds meet: no edge leaves the whole box strictly on its right
// (the separating axes of two convex sets, the box's own being the bounds).
// The corners' turns split into a product of y and one of x, so the box is
// strictly right when the largest of the first is below the smallest of the
// second: the products of cornerTurns.
template <typename T, typename Point>
bool convexMeets(const Point* edges, std::size_t count, const BoundingBox<T, 2>& box) {
    for (std::size_t i = 0; i < count; ++i) {
        const auto [lowX, highX, lowY, highY] = cornerTurns<T>(
            edges[2 * i].x(), edges[2 * i].y(), edges[2 * i + 1].x(), edges[2 * i + 1].y(), box);
        if (std::max(lowY, highY) < std::min(lowX, highX))
            return false;
    }
    return true;
}

// The closed convex region of edges (as for convexMeets) holds the closed
// box: no corner lies strictly right of an edge.
template <typename T, typename Point>
bool convexHolds(const Point* edges, std::size_t count, const BoundingBox<T, 2>& box) {
    for (std::size_t i = 0; i < count; ++i) {
        const auto [lowX, highX, lowY, highY] = cornerTurns<T>(
            edges[2 * i].x(), edges[2 * i].y(), edges[2 * i + 1].x(), edges[2 * i + 1].y(), box);
        if (std::min(lowY, highY) < std::max(lowX, highX))
            return false;
    }
    return true;
}

// The segments of path hold all of box: a point box on one of them, an
// axis-parallel segment covered by those on its line; a box of positive area
// never.
template <typename T, typename Point>
bool pathHolds(const PointRun<Point>& path, const BoundingBox<T, 2>& box) {
    const bool flatX = box.min[0] == box.max[0];
    const bool flatY = box.min[1] == box.max[1];
    if (flatX && flatY)
        return onAnyEdge<T>(path, box.min[0], box.min[1]);
    if (flatX)
        return segmentInRegion<T>(path, 0, box.min[0], box.min[1], box.max[1]);
    if (flatY)
        return segmentInRegion<T>(path, 1, box.min[1], box.min[0], box.max[0]);
    return false;
}

} // namespace detail
} // namespace spatial
