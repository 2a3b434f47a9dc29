#pragma once

// The peers measured side by side, behind one small interface: build by
// inserting one record at a time, remove one record, and the four queries,
// each appending to a caller's vector that the benchmark reuses.

#include "BenchData.h"

#include "index/ZSpatialIndexProDiagnostics.h"

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include <utility>
#include <vector>

namespace bench {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

// The radius test of the tree's nearest search: the box's nearest point lies
// strictly within radius of the point.
inline bool withinRadius(double minX, double minY, double maxX, double maxY, const double* p,
                         double radius) {
    double qx = p[0];
    if (qx > maxX)
        qx = maxX;
    if (minX > qx)
        qx = minX;
    double qy = p[1];
    if (qy > maxY)
        qy = maxY;
    if (minY > qy)
        qy = minY;
    const double dx = qx - p[0];
    const double dy = qy - p[1];
    return radius * radius > (0 + dx * dx) + dy * dy;
}

struct TarnPeer {
    static constexpr const char* name = "Tarn";
    using Tree = ZSpatialIndexPro::Tree;
    using Value = Record;
    Tree tree;

    static const Record& record(const Value& v) { return v; }
    void insert(const Record& r) { tree.insert(r); }
    bool remove(const Record& r) { return tree.remove(r); }
    static Tree::box_type box(const QueryBox& q) { return Tree::box_type(q.min, q.max); }
    void intersects(const QueryBox& q, std::vector<Value>& out) const {
        tree.query(spatial::intersects(box(q)), std::back_inserter(out));
    }
    void contains(const QueryBox& q, std::vector<Value>& out) const {
        tree.query(spatial::contains(box(q)), std::back_inserter(out));
    }
    void nearest(const double* p, double radius, std::vector<Value>& out) const {
        tree.nearest(p, radius, std::back_inserter(out));
    }
    std::size_t size() const { return tree.size(); }
};

} // namespace bench

// The depth-first query beside the shipped one, for the benchmark only.
template <>
struct spatial::detail::TreeAccess<ZSpatialIndexPro::Tree> {
    using Tree = ZSpatialIndexPro::Tree;
    template <typename Predicate, typename OutIter>
    static void queryDepthFirst(const Tree& tree, const Predicate& predicate, OutIter out) {
        std::uint64_t counter = 0;
        tree.queryRec(tree.root, predicate, counter, out);
    }
};

namespace bench {

// The same tree queried depth first in every tree size: what the window
// queries cost without the level-by-level listing.
struct TarnDepthFirstPeer : TarnPeer {
    static constexpr const char* name = "TarnDepthFirst";
    using Access = spatial::detail::TreeAccess<Tree>;
    void intersects(const QueryBox& q, std::vector<Value>& out) const {
        Access::queryDepthFirst(
            tree, spatial::SpatialPredicate<double, 2, spatial::detail::intersects_tag>(box(q)),
            std::back_inserter(out));
    }
    void contains(const QueryBox& q, std::vector<Value>& out) const {
        Access::queryDepthFirst(
            tree, spatial::SpatialPredicate<double, 2, spatial::detail::contains_tag>(box(q)),
            std::back_inserter(out));
    }
};

using BoostPoint = bg::model::point<double, 2, bg::cs::cartesian>;
using BoostBox = bg::model::box<BoostPoint>;
// The same 40 bytes as the tree's record: the box, then id and pos.
using BoostValue = std::pair<BoostBox, std::pair<int, int>>;

template <typename Parameters, const char* Name>
struct BoostPeer {
    static constexpr const char* name = Name;
    using Tree = bgi::rtree<BoostValue, Parameters>;
    using Value = BoostValue;
    Tree tree;

    static Record record(const Value& v) {
        return Record(v.first.min_corner().get<0>(), v.first.min_corner().get<1>(),
                      v.first.max_corner().get<0>(), v.first.max_corner().get<1>(), v.second.first,
                      v.second.second);
    }
    static Value value(const Record& r) {
        return Value(
            BoostBox(BoostPoint(r.box.minX, r.box.minY), BoostPoint(r.box.maxX, r.box.maxY)),
            std::make_pair(r.id, r.pos));
    }
    static BoostBox box(const QueryBox& q) {
        return BoostBox(BoostPoint(q.min[0], q.min[1]), BoostPoint(q.max[0], q.max[1]));
    }
    void insert(const Record& r) { tree.insert(value(r)); }
    bool remove(const Record& r) { return tree.remove(value(r)) == 1; }
    void intersects(const QueryBox& q, std::vector<Value>& out) const {
        tree.query(bgi::intersects(box(q)), std::back_inserter(out));
    }
    void contains(const QueryBox& q, std::vector<Value>& out) const {
        tree.query(bgi::covered_by(box(q)), std::back_inserter(out));
    }
    // Intersects on the radius box, then the tree's own radius test.
    void nearest(const double* p, double radius, std::vector<Value>& out) const {
        const BoostBox around(BoostPoint(p[0] - radius, p[1] - radius),
                              BoostPoint(p[0] + radius, p[1] + radius));
        tree.query(bgi::intersects(around) && bgi::satisfies([p, radius](const Value& v) {
                       return withinRadius(
                           v.first.min_corner().get<0>(), v.first.min_corner().get<1>(),
                           v.first.max_corner().get<0>(), v.first.max_corner().get<1>(), p, radius);
                   }),
                   std::back_inserter(out));
    }
    std::size_t size() const { return tree.size(); }
};

inline constexpr char boostQuadraticName[] = "BoostQuadratic4";
inline constexpr char boostRstarName[] = "BoostRstar16";
using BoostQuadraticPeer = BoostPeer<bgi::quadratic<4, 2>, boostQuadraticName>;
using BoostRstarPeer = BoostPeer<bgi::rstar<16>, boostRstarName>;

// The floor for large windows: every record tested in array order.
struct LinearPeer {
    static constexpr const char* name = "LinearScan";
    using Value = Record;
    std::vector<Record> records;

    static const Record& record(const Value& v) { return v; }
    void insert(const Record& r) { records.push_back(r); }
    void intersects(const QueryBox& q, std::vector<Value>& out) const {
        for (const Record& r : records) {
            if (!(q.min[0] > r.box.maxX || r.box.minX > q.max[0] || q.min[1] > r.box.maxY ||
                  r.box.minY > q.max[1]))
                out.push_back(r);
        }
    }
    void contains(const QueryBox& q, std::vector<Value>& out) const {
        for (const Record& r : records) {
            if (!(q.min[0] > r.box.minX || r.box.maxX > q.max[0] || q.min[1] > r.box.minY ||
                  r.box.maxY > q.max[1]))
                out.push_back(r);
        }
    }
    void nearest(const double* p, double radius, std::vector<Value>& out) const {
        for (const Record& r : records) {
            if (withinRadius(r.box.minX, r.box.minY, r.box.maxX, r.box.maxY, p, radius))
                out.push_back(r);
        }
    }
    std::size_t size() const { return records.size(); }
};

} // namespace bench
