#pragma once

// The peers measured side by side, behind one small interface: build (one
// record at a time, unless the peer says otherwise), remove one record, and
// the four queries, each appending to a caller's vector that the benchmark
// reuses. A new peer is a type here and a line in the tables at the end.

#include "BenchData.h"

#include "index/ZSpatialIndexProDiagnostics.h"

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include <tuple>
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

// How a peer is built from a workload's records.
enum class Build {
    oneByOne, // insert, in the workload's order
    copied,   // one by one, then the whole tree copied (nodes in depth-first order)
    packed    // from all records at once (Boost's packing constructor)
};

struct TarnPeer {
    static constexpr const char* name = "Tarn";
    static constexpr Build build = Build::oneByOne;
    static constexpr bool updates = true; // insertion and removal measured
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
        tree.query(spatial::withinDistance<2>(p, radius), std::back_inserter(out));
    }
    std::size_t size() const { return tree.size(); }
};

} // namespace bench

// The depth-first query beside the shipped one, and the packed build with
// another selection, for the benchmark only.
template <>
struct spatial::detail::TreeAccess<ZSpatialIndexPro::Tree> {
    using Tree = ZSpatialIndexPro::Tree;
    template <typename Predicate, typename OutIter>
    static void queryDepthFirst(const Tree& tree, const Predicate& predicate, OutIter out) {
        std::uint64_t counter = 0;
        spatial::detail::queryDepthFirst(tree.rootNode(), predicate, counter, out);
    }
    template <typename Selection>
    static void loadWith(Tree& tree, std::vector<typename Tree::value_type> items) {
        tree.template loadWith<Selection>(std::move(items));
    }
};

namespace bench {

// The same tree queried depth first in every tree size: what the window
// queries and the radius query cost without the level-by-level listing.
struct TarnDepthFirstPeer : TarnPeer {
    static constexpr const char* name = "TarnDepthFirst";
    static constexpr bool updates = false;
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
    void nearest(const double* p, double radius, std::vector<Value>& out) const {
        Access::queryDepthFirst(tree, spatial::withinDistance<2>(p, radius),
                                std::back_inserter(out));
    }
};

// The tree as built, copied: the copy allocates its nodes depth first, so
// a query's nodes lie closer together than insertion left them.
struct TarnCopyPeer : TarnPeer {
    static constexpr const char* name = "TarnCopy";
    static constexpr Build build = Build::copied;
    static constexpr bool updates = false;
    void finishBuild() {
        Tree copy(tree);
        tree.swap(copy);
    }
};

// The window queries level by level whatever the tree's size, with the
// covered listing on or off, on the tree as built one by one, on its copy
// (nodes allocated depth first) and on the packed tree of the same records:
// the rows that show where the covered listing pays.
template <bool ListCovered, Build How>
struct TarnLevelsPeer : TarnPeer {
    static constexpr const char* name =
        How == Build::packed   ? (ListCovered ? "TarnPackedListCovered" : "TarnPackedKeepCovered")
        : How == Build::copied ? (ListCovered ? "TarnCopyListCovered" : "TarnCopyKeepCovered")
                               : (ListCovered ? "TarnListCovered" : "TarnKeepCovered");
    static constexpr Build build = How;
    static constexpr bool updates = false;
    void finishBuild() {
        Tree copy(tree);
        tree.swap(copy);
    }
    void pack(const std::vector<Record>& records) { tree.load(records); }
    template <typename Predicate>
    void queryLevels(const Predicate& predicate, std::vector<Value>& out) const {
        std::uint64_t counter = 0;
        auto into = std::back_inserter(out);
        spatial::detail::queryLevels<Tree::tuning_type::levelQueryCapacity, ListCovered>(
            tree.rootNode(), predicate, counter, into);
    }
    void intersects(const QueryBox& q, std::vector<Value>& out) const {
        queryLevels(spatial::intersects(box(q)), out);
    }
    void contains(const QueryBox& q, std::vector<Value>& out) const {
        queryLevels(spatial::contains(box(q)), out);
    }
};

using CoveredListingPeers =
    std::tuple<TarnLevelsPeer<true, Build::oneByOne>, TarnLevelsPeer<false, Build::oneByOne>,
               TarnLevelsPeer<true, Build::copied>, TarnLevelsPeer<false, Build::copied>,
               TarnLevelsPeer<true, Build::packed>, TarnLevelsPeer<false, Build::packed>>;

using BoostPoint = bg::model::point<double, 2, bg::cs::cartesian>;
using BoostBox = bg::model::box<BoostPoint>;
// The same 40 bytes as the tree's record: the box, then id and pos.
using BoostValue = std::pair<BoostBox, std::pair<int, int>>;

template <typename Parameters, const char* Name, Build How = Build::oneByOne>
struct BoostPeer {
    static constexpr const char* name = Name;
    static constexpr Build build = How;
    static constexpr bool updates = How == Build::oneByOne;
    using Tree = bgi::rtree<BoostValue, Parameters>;
    using Value = BoostValue;
    Tree tree;

    void pack(const std::vector<Record>& records) {
        std::vector<Value> values;
        values.reserve(records.size());
        for (const Record& r : records)
            values.push_back(value(r));
        Tree packed(values.begin(), values.end());
        tree.swap(packed);
    }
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
inline constexpr char boostQuadratic16Name[] = "BoostQuadratic16";
inline constexpr char boostRstarName[] = "BoostRstar16";
inline constexpr char boostLinearName[] = "BoostLinear16";
inline constexpr char boostPackedName[] = "BoostPacked16";
// The same node limits as the index's tree: the like-for-like peer.
using BoostQuadraticPeer = BoostPeer<bgi::quadratic<4, 2>, boostQuadraticName>;
// What a user of Boost would pick: 16 entries a node, at least 4.
using BoostQuadratic16Peer = BoostPeer<bgi::quadratic<16, 4>, boostQuadratic16Name>;
using BoostRstarPeer = BoostPeer<bgi::rstar<16, 4>, boostRstarName>;
using BoostLinearPeer = BoostPeer<bgi::linear<16, 4>, boostLinearName>;
using BoostPackedPeer = BoostPeer<bgi::rstar<16, 4>, boostPackedName, Build::packed>;

// The floor for large windows: every record tested in array order.
struct LinearPeer {
    static constexpr const char* name = "LinearScan";
    static constexpr Build build = Build::oneByOne;
    static constexpr bool updates = true; // insertion; it has no removal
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

// The peers of every workload, in report order; the linear scan is the
// reference the others are checked against.
using TreePeers =
    std::tuple<TarnPeer, TarnDepthFirstPeer, TarnCopyPeer, BoostQuadraticPeer, BoostQuadratic16Peer,
               BoostRstarPeer, BoostLinearPeer, BoostPackedPeer>;

} // namespace bench
