// The region queries of ZSpatialIndexPro: each region and match made into
// the tree's predicate (spatial/Predicates.h, spatial/RegionPredicates.h)
// and run through the tree's query, its visit or its count.

#include "index/ZSpatialIndexPro.h"
#include "index/ZSpatialIndexProMaps.h"

#include "spatial/RTree.h"
#include "spatial/RTreeVisit.h"
#include "spatial/RegionPredicates.h"

#include <iterator>

namespace {

using Box = ZSpatialIndexPro::Tree::box_type;
using spatial::RegionMatch;
using spatialindexpro::detail::KeyCollection;
using spatialindexpro::detail::resultMap;

Box boundsOf(const QList<QPointF>& points) {
    Box box;
    box.min[0] = box.max[0] = points[0].x();
    box.min[1] = box.max[1] = points[0].y();
    for (const QPointF& p : points) {
        box.min[0] = std::min(box.min[0], p.x());
        box.max[0] = std::max(box.max[0], p.x());
        box.min[1] = std::min(box.min[1], p.y());
        box.max[1] = std::max(box.max[1], p.y());
    }
    return box;
}

template <RegionMatch Match, typename Region, typename Run>
auto runWith(const Region& region, const Run& run) {
    return run(spatial::regionPredicate<Match>(region));
}

// Calls run with the tree predicate of region and match, or returns
// nothing() for a region that matches nothing.
template <typename Run, typename Nothing>
auto withPredicate(const ZSpatialIndexProRegion& region, ZSpatialIndexProMatch match,
                   const Run& run, const Nothing& nothing) {
    using Kind = ZSpatialIndexProRegion::Kind;
    const bool within = match == ZSpatialIndexProMatch::Within;
    const QList<QPointF>& points = region.points();
    switch (region.kind()) {
    case Kind::Nothing:
        break;
    case Kind::Box: {
        const double min[2] = {points[0].x(), points[0].y()};
        const double max[2] = {points[1].x(), points[1].y()};
        const Box box(min, max);
        return within ? run(spatial::contains(box)) : run(spatial::intersects(box));
    }
    case Kind::Disc: {
        const spatial::DiscRegion<double> disc{{points[0].x(), points[0].y()}, region.radius()};
        return within ? runWith<RegionMatch::within>(disc, run)
                      : runWith<RegionMatch::intersects>(disc, run);
    }
    case Kind::Polygon: {
        const QList<QPointF>& odd = region.oddStretches();
        const spatial::RingRegion<double, QPointF> ring{
            {points.constData(), std::size_t(points.size()), true},
            odd.constData(),
            std::size_t(odd.size() / 2),
            boundsOf(points)};
        return within ? runWith<RegionMatch::within>(ring, run)
                      : runWith<RegionMatch::intersects>(ring, run);
    }
    case Kind::Polyline: {
        const spatial::PathRegion<double, QPointF> path{
            {points.constData(), std::size_t(points.size()), false}, boundsOf(points)};
        return within ? runWith<RegionMatch::within>(path, run)
                      : runWith<RegionMatch::intersects>(path, run);
    }
    }
    return nothing();
}

// Takes the tree's records by push_back into the host's list.
struct RecordList {
    using value_type = ZSpatialIndexProObject;
    QList<ZSpatialIndexProObject>& records;
    void push_back(const ZSpatialIndexProObject& record) { records.append(record); }
};

} // namespace

QMap<int, QSet<int>> ZSpatialIndexPro::query(const ZSpatialIndexProRegion& region,
                                             ZSpatialIndexProMatch match) const {
    return withPredicate(
        region, match,
        [this](const auto& predicate) {
            KeyCollection found;
            tree->query(predicate, std::back_inserter(found));
            return resultMap(found);
        },
        [] { return QMap<int, QSet<int>>(); });
}

QList<ZSpatialIndexProObject> ZSpatialIndexPro::queryRecords(const ZSpatialIndexProRegion& region,
                                                             ZSpatialIndexProMatch match) const {
    QList<ZSpatialIndexProObject> records;
    withPredicate(
        region, match,
        [this, &records](const auto& predicate) {
            RecordList list{records};
            tree->query(predicate, std::back_inserter(list));
            return 0;
        },
        [] { return 0; });
    return records;
}

bool ZSpatialIndexPro::forEachRecord(const ZSpatialIndexProRegion& region,
                                     ZSpatialIndexProMatch match,
                                     const RecordVisitor& visit) const {
    return withPredicate(
        region, match,
        [this, &visit](const auto& predicate) {
            return spatial::visitQuery(
                *tree, predicate, [&visit](const ZSpatialIndexProObject& r) { return visit(r); });
        },
        [] { return true; });
}

quint64 ZSpatialIndexPro::count(const ZSpatialIndexProRegion& region,
                                ZSpatialIndexProMatch match) const {
    return withPredicate(
        region, match,
        [this](const auto& predicate) { return quint64(spatial::countQuery(*tree, predicate)); },
        [] { return quint64(0); });
}
