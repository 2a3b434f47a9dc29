#pragma once

// Record sets for the packed build and the k-nearest tests, as a host would
// hand them over (corners in either order, values beyond the bound,
// duplicates), and the flat model they are checked against: the entries
// normalised as adding normalises them, compared as a multiset.

#include "workloads/Random.h"

#include "index/ZSpatialIndexProObject.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <limits>
#include <tuple>
#include <vector>

namespace recordsets {

enum class Kind { Random, Clustered, AllEqual, Points, Duplicates, HugeAndInfinite };

inline QString nameOf(Kind kind) {
    switch (kind) {
    case Kind::Random:
        return QStringLiteral("random");
    case Kind::Clustered:
        return QStringLiteral("clustered");
    case Kind::AllEqual:
        return QStringLiteral("all equal");
    case Kind::Points:
        return QStringLiteral("points");
    case Kind::Duplicates:
        return QStringLiteral("duplicates");
    case Kind::HugeAndInfinite:
        return QStringLiteral("huge and infinite");
    }
    return QString();
}

inline constexpr Kind allKinds[] = {Kind::Random, Kind::Clustered,  Kind::AllEqual,
                                    Kind::Points, Kind::Duplicates, Kind::HugeAndInfinite};

// n records of the kind; ids from firstId on, a few positions per id.
inline QList<ZSpatialIndexProObject> make(Kind kind, int n, std::uint64_t seed, int firstId = 0) {
    workloads::Random rng(seed);
    const double inf = std::numeric_limits<double>::infinity();
    QList<ZSpatialIndexProObject> records;
    double cx = 0, cy = 0;
    for (int i = 0; i < n; ++i) {
        const int id = firstId + i / 3;
        const int pos = i % 3;
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        switch (kind) {
        case Kind::Random:
            x1 = double(rng.below(200));
            y1 = double(rng.below(200));
            x2 = x1 + double(rng.below(6));
            y2 = y1 + double(rng.below(6));
            break;
        case Kind::Clustered:
            if (i % 20 == 0) {
                cx = rng.uniform(-1000, 1000);
                cy = rng.uniform(-1000, 1000);
            }
            x1 = cx + rng.uniform(-3, 3);
            y1 = cy + rng.uniform(-3, 3);
            x2 = x1 + rng.uniform(0, 1);
            y2 = y1 + rng.uniform(0, 1);
            break;
        case Kind::AllEqual:
            x1 = 5, y1 = 5, x2 = 7, y2 = 8;
            break;
        case Kind::Points:
            x1 = x2 = double(rng.below(50));
            y1 = y2 = double(rng.below(50));
            break;
        case Kind::Duplicates: {
            // Every record twice, the second with the same id, pos and box.
            const int original = i / 2;
            workloads::Random again(seed + std::uint64_t(original));
            x1 = double(again.below(100));
            y1 = double(again.below(100));
            x2 = x1 + double(again.below(4));
            y2 = y1 + double(again.below(4));
            records.append(
                ZSpatialIndexProObject(x2, y2, x1, y1, firstId + original / 3, original % 3));
            continue;
        }
        case Kind::HugeAndInfinite: {
            const double pool[] = {-inf, -1e200, -1e150, -3.5, 0, 2.25, 1e150, 2e150, inf};
            x1 = pool[rng.below(9)];
            y1 = pool[rng.below(9)];
            x2 = pool[rng.below(9)];
            y2 = pool[rng.below(9)];
            break;
        }
        }
        // Corners now and then the other way round: the index orders them.
        if (rng.chance(0.3))
            std::swap(x1, x2);
        records.append(ZSpatialIndexProObject(x1, y1, x2, y2, id, pos));
    }
    return records;
}

using Entry = std::tuple<int, int, double, double, double, double>; // id, pos, box

inline double clamped(double v) {
    return std::max(-1e150, std::min(1e150, v));
}

// The entry that adding the record stores.
inline Entry normalised(const ZSpatialIndexProObject& r) {
    const double x1 = clamped(r.box.minX), x2 = clamped(r.box.maxX);
    const double y1 = clamped(r.box.minY), y2 = clamped(r.box.maxY);
    return Entry{
        r.id, r.pos, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

inline Entry entryOf(const ZSpatialIndexProObject& stored) {
    return Entry{stored.id,       stored.pos,      stored.box.minX,
                 stored.box.minY, stored.box.maxX, stored.box.maxY};
}

// A flat list of the live entries.
class Model {
public:
    std::vector<Entry> live;

    void add(const QList<ZSpatialIndexProObject>& records) {
        for (const ZSpatialIndexProObject& r : records)
            live.push_back(normalised(r));
    }
    std::vector<Entry> sorted() const {
        std::vector<Entry> s = live;
        std::sort(s.begin(), s.end());
        return s;
    }
};

// The squared distance from (x, y) to the entry's box.
inline double squaredDistance(const Entry& e, double x, double y) {
    const double dx =
        x < std::get<2>(e) ? std::get<2>(e) - x : (x > std::get<4>(e) ? x - std::get<4>(e) : 0);
    const double dy =
        y < std::get<3>(e) ? std::get<3>(e) - y : (y > std::get<5>(e) ? y - std::get<5>(e) : 0);
    return dx * dx + dy * dy;
}

// The k nearest (id, pos) by brute force: every entry ranked by squared
// distance, then id, then pos.
inline QList<std::pair<int, int>> kNearest(const std::vector<Entry>& live, unsigned k, double x,
                                           double y) {
    std::vector<std::tuple<double, int, int>> ranked;
    for (const Entry& e : live)
        ranked.emplace_back(squaredDistance(e, x, y), std::get<0>(e), std::get<1>(e));
    std::sort(ranked.begin(), ranked.end());
    QList<std::pair<int, int>> result;
    for (std::size_t i = 0; i < ranked.size() && i < k; ++i)
        result.append({std::get<1>(ranked[i]), std::get<2>(ranked[i])});
    return result;
}

} // namespace recordsets
