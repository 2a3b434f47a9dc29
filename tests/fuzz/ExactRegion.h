#pragma once

// The index fuzzer's oracle for the region queries on integer coordinates:
// whether a closed box meets, or lies within, the closed region of a ring (the
// odd-even rule with its edges) or the union of a path's segments, decided in
// exact rational arithmetic. It knows nothing of the library's region code.
// Vertices within +-16 and box corners within +-2^25 keep every number in
// 128 bits.

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace exact {

__extension__ typedef __int128 Wide;

// A rational number, reduced, with a positive denominator.
struct Ratio {
    Wide n = 0;
    Wide d = 1;
};

inline Wide gcdOf(Wide a, Wide b) {
    if (a < 0)
        a = -a;
    while (b != 0) {
        const Wide t = a % b;
        a = b;
        b = t;
    }
    return a;
}

inline Ratio ratio(Wide n, Wide d = 1) {
    if (d < 0) {
        n = -n;
        d = -d;
    }
    const Wide g = gcdOf(n, d);
    if (g > 1) {
        n /= g;
        d /= g;
    }
    return Ratio{n, d};
}
inline Ratio operator+(Ratio a, Ratio b) {
    return ratio(a.n * b.d + b.n * a.d, a.d * b.d);
}
inline Ratio operator-(Ratio a, Ratio b) {
    return ratio(a.n * b.d - b.n * a.d, a.d * b.d);
}
inline Ratio operator*(Ratio a, Ratio b) {
    return ratio(a.n * b.n, a.d * b.d);
}
inline Ratio operator/(Ratio a, Ratio b) {
    return ratio(a.n * b.d, a.d * b.n);
}
inline bool operator<(Ratio a, Ratio b) {
    return a.n * b.d < b.n * a.d;
}
inline bool operator==(Ratio a, Ratio b) {
    return a.n == b.n && a.d == b.d;
}
inline bool operator<=(Ratio a, Ratio b) {
    return !(b < a);
}
inline Ratio midway(Ratio a, Ratio b) {
    return (a + b) * ratio(1, 2);
}

struct Point {
    Ratio x, y;
};
struct Edge {
    Point a, b;
};

inline Ratio cross(const Point& o, const Point& a, const Point& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

inline bool onEdge(const Edge& e, const Point& p) {
    return cross(e.a, e.b, p) == Ratio{} && std::min(e.a.x, e.b.x) <= p.x &&
           p.x <= std::max(e.a.x, e.b.x) && std::min(e.a.y, e.b.y) <= p.y &&
           p.y <= std::max(e.a.y, e.b.y);
}

// Sorted, without repeats, then with the point midway between each two.
inline void spread(std::vector<Ratio>& v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    const std::size_t n = v.size();
    for (std::size_t i = 0; i + 1 < n; ++i)
        v.push_back(midway(v[i], v[i + 1]));
}

// A box with integer corners, lower first.
struct IntBox {
    long long minX, minY, maxX, maxY;
};

class Region {
public:
    // The ring (closed) or the path through the integer points, at least one.
    Region(const std::vector<std::pair<long long, long long>>& points, bool ring)
        : closed(ring), vertices(points) {
        const std::size_t n = points.size();
        const std::size_t edgeCount = ring ? n : std::max<std::size_t>(n - 1, 1);
        for (std::size_t i = 0; i < edgeCount; ++i) {
            const auto& a = points[i];
            const auto& b = points[(i + 1) % n];
            edges.push_back(
                Edge{{ratio(a.first), ratio(a.second)}, {ratio(b.first), ratio(b.second)}});
        }
        lowX = highX = points[0].first;
        lowY = highY = points[0].second;
        for (const auto& p : points) {
            lowX = std::min(lowX, p.first);
            highX = std::max(highX, p.first);
            lowY = std::min(lowY, p.second);
            highY = std::max(highY, p.second);
        }
        if (closed)
            findEvenSamples();
    }

    bool holds(const Point& p) const {
        for (const Edge& e : edges) {
            if (onEdge(e, p))
                return true;
        }
        return closed && oddInside(p);
    }

    // Whether the box and the region share a point.
    bool meets(const IntBox& b) const {
        for (std::size_t i = 0; i < edges.size(); ++i) {
            if (edgeMeets(i, b))
                return true;
        }
        // No edge meets the box: it lies all inside or all outside.
        return closed && oddInside(Point{ratio(b.minX), ratio(b.minY)});
    }

    // Whether every point of the box lies in the region.
    bool holdsBox(const IntBox& b) const {
        if (b.minX < lowX || b.maxX > highX || b.minY < lowY || b.maxY > highY)
            return false;
        const Ratio x1 = ratio(b.minX), y1 = ratio(b.minY), x2 = ratio(b.maxX), y2 = ratio(b.maxY);
        if (b.minX == b.maxX)
            return segmentHeld(x1, y1, y2, true);
        if (b.minY == b.maxY)
            return segmentHeld(y1, x1, x2, false);
        if (!closed)
            return false;
        if (!segmentHeld(y1, x1, x2, false) || !segmentHeld(y2, x1, x2, false) ||
            !segmentHeld(x1, y1, y2, true) || !segmentHeld(x2, y1, y2, true))
            return false;
        // With its border in the region, a point outside inside the box
        // would lie in a bounded face of the edges, all of it inside the box.
        for (const Point& p : evenSamples) {
            if (x1 < p.x && p.x < x2 && y1 < p.y && p.y < y2)
                return false;
        }
        return true;
    }

private:
    // The odd-even rule as its definition reads: the edges a ray towards +x
    // crosses, where they cross it.
    bool oddInside(const Point& p) const {
        bool odd = false;
        for (const Edge& e : edges) {
            if ((p.y < e.a.y) == (p.y < e.b.y))
                continue;
            const Ratio x = e.a.x + (p.y - e.a.y) * (e.b.x - e.a.x) / (e.b.y - e.a.y);
            if (p.x < x)
                odd = !odd;
        }
        return odd;
    }

    // Separating axes: the box's two and the edge's normal.
    bool edgeMeets(std::size_t i, const IntBox& b) const {
        const std::size_t n = vertices.size();
        const auto& a = vertices[i];
        const auto& c = vertices[(i + 1) % n];
        if (std::max(a.first, c.first) < b.minX || std::min(a.first, c.first) > b.maxX ||
            std::max(a.second, c.second) < b.minY || std::min(a.second, c.second) > b.maxY)
            return false;
        int above = 0, below = 0;
        const long long xs[2] = {b.minX, b.maxX}, ys[2] = {b.minY, b.maxY};
        for (const long long x : xs) {
            for (const long long y : ys) {
                const long long o =
                    (c.first - a.first) * (y - a.second) - (c.second - a.second) * (x - a.first);
                above += o > 0;
                below += o < 0;
            }
        }
        return above != 4 && below != 4;
    }

    // Whether the axis-parallel segment at across, from lo to hi along the
    // other axis (vertical: along y at x = across), lies in the region: its
    // ends, where edges meet its line, and the points between them.
    bool segmentHeld(Ratio across, Ratio lo, Ratio hi, bool vertical) const {
        const auto along = [&](const Point& p) { return vertical ? p.y : p.x; };
        const auto side = [&](const Point& p) { return vertical ? p.x : p.y; };
        std::vector<Ratio> at{lo, hi};
        const auto keep = [&](Ratio u) {
            if (lo <= u && u <= hi)
                at.push_back(u);
        };
        for (const Edge& e : edges) {
            if (side(e.a) == across && side(e.b) == across) {
                keep(along(e.a));
                keep(along(e.b));
            } else if (std::min(side(e.a), side(e.b)) <= across &&
                       across <= std::max(side(e.a), side(e.b))) {
                keep(along(e.a) +
                     (across - side(e.a)) * (along(e.b) - along(e.a)) / (side(e.b) - side(e.a)));
            }
        }
        spread(at);
        for (const Ratio u : at) {
            if (!holds(vertical ? Point{across, u} : Point{u, across}))
                return false;
        }
        return true;
    }

    // A point of every piece of every face of the edges that lies between
    // two edges on a vertical line through no vertex and no crossing, when
    // it lies outside: those lines are midway between the xs of the vertices
    // and crossings.
    void findEvenSamples() {
        std::vector<Ratio> xs;
        for (const Edge& e : edges) {
            xs.push_back(e.a.x);
            xs.push_back(e.b.x);
        }
        for (const Edge& s : edges) {
            for (const Edge& t : edges) {
                const Point r{s.b.x - s.a.x, s.b.y - s.a.y};
                const Point u{t.b.x - t.a.x, t.b.y - t.a.y};
                const Ratio den = r.x * u.y - r.y * u.x;
                if (den == Ratio{})
                    continue;
                const Point w{t.a.x - s.a.x, t.a.y - s.a.y};
                const Ratio ts = (w.x * u.y - w.y * u.x) / den;
                const Ratio tt = (w.x * r.y - w.y * r.x) / den;
                if (Ratio{} <= ts && ts <= ratio(1) && Ratio{} <= tt && tt <= ratio(1))
                    xs.push_back(s.a.x + ts * r.x);
            }
        }
        std::sort(xs.begin(), xs.end());
        xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
        for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
            const Ratio x = midway(xs[i], xs[i + 1]);
            std::vector<Ratio> ys;
            for (const Edge& e : edges) {
                if (std::min(e.a.x, e.b.x) < x && x < std::max(e.a.x, e.b.x))
                    ys.push_back(e.a.y + (x - e.a.x) * (e.b.y - e.a.y) / (e.b.x - e.a.x));
            }
            std::sort(ys.begin(), ys.end());
            ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
            for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
                const Point p{x, midway(ys[j], ys[j + 1])};
                if (!oddInside(p))
                    evenSamples.push_back(p);
            }
        }
    }

    bool closed;
    std::vector<std::pair<long long, long long>> vertices;
    std::vector<Edge> edges;
    std::vector<Point> evenSamples;
    long long lowX, highX, lowY, highY;
};

} // namespace exact
