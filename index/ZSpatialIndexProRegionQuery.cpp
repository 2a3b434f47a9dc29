// The region queries of ZSpatialIndexPro: each region and match made into
// the tree's predicate (spatial/Predicates.h, spatial/RegionPredicates.h)
// and run through the tree's query, its visit or its count.

#include "index/ZSpatialIndexPro.h"
#include "index/ZSpatialIndexProMaps.h"

#include "spatial/RTree.h"
#include "spatial/RTreeVisit.h"
#include "spatial/RegionPredicates.h"

#include <cmath>
#include <cstring>
#include <iterator>

namespace {

using Box = ZSpatialIndexPro::Tree::box_type;
using spatial::RegionMatch;
using spatialindexpro::detail::KeyCollection;
using spatialindexpro::detail::resultMap;

// Turns the match into a template argument, so the choice between intersecting and lying within is
// made once, before run starts, and run receives a predicate type specific to that region type and
// match.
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
    // A reference, not a copy: the polygon and polyline cases pass on pointers into the region's
    // own lists, so the region must stay alive and unchanged until run returns, and run must not
    // keep the predicate.
    const QList<QPointF>& points = region.points();
    switch (region.kind()) {
    case Kind::Nothing:
        break;
    case Kind::Box: {
        const double min[2] = {region.lowerCorner().x(), region.lowerCorner().y()};
        const double max[2] = {region.upperCorner().x(), region.upperCorner().y()};
        const Box box(min, max);
        // A box goes straight to the tree's plain box predicates instead of through runWith().
        // Within asks for entries that the region's box contains.
        return within ? run(spatial::contains(box)) : run(spatial::intersects(box));
    }
    case Kind::Disc: {
        const spatial::DiscRegion<double> disc{{region.centre().x(), region.centre().y()},
                                               region.radius()};
        return within ? runWith<RegionMatch::within>(disc, run)
                      : runWith<RegionMatch::intersects>(disc, run);
    }
    case Kind::Polygon: {
        const QList<QPointF>& odd = region.oddStretches();
        // The last argument marks the run as closed, so the edge from the last point back to the
        // first counts; the polyline case passes false.
        const spatial::detail::PointRun<QPointF> pointRun{points.constData(),
                                                          std::size_t(points.size()), true};
        spatial::RingRegion<double, QPointF> ring{pointRun,
                                                  odd.constData(),
                                                  std::size_t(odd.size() / 2),
                                                  spatial::detail::boundsOf<double>(pointRun),
                                                  {}};
        const QList<QPointF>& inner = region.innerBoxes();
        // Box i has its corners at 2i and 2i + 1. With two boxes found the list holds four points:
        // i = 1 needs index 3 and is filled, while i = 2 would need index 5 and is not. An
        // unfilled slot gets a box turned inside out, from +infinity down to -infinity, which no
        // box of finite coordinates lies in or meets, so ring.inner has no uninitialised slot.
        for (qsizetype i = 0; i < 3; ++i) {
            const bool found = 2 * i + 1 < inner.size();
            const double min[2] = {found ? inner[2 * i].x() : HUGE_VAL,
                                   found ? inner[2 * i].y() : HUGE_VAL};
            const double max[2] = {found ? inner[2 * i + 1].x() : -HUGE_VAL,
                                   found ? inner[2 * i + 1].y() : -HUGE_VAL};
            ring.inner[i] = Box(min, max);
        }
        return within ? runWith<RegionMatch::within>(ring, run)
                      : runWith<RegionMatch::intersects>(ring, run);
    }
    case Kind::Polyline: {
        const spatial::detail::PointRun<QPointF> pointRun{points.constData(),
                                                          std::size_t(points.size()), false};
        const spatial::PathRegion<double, QPointF> path{
            pointRun, spatial::detail::boundsOf<double>(pointRun)};
        return within ? runWith<RegionMatch::within>(path, run)
                      : runWith<RegionMatch::intersects>(path, run);
    }
    }
    // Reached only for Kind::Nothing, as the other cases return. The return type is deduced, so
    // run and nothing must return exactly the same type.
    return nothing();
}

// Takes the tree's records by push_back into a block on the stack, moved
// into the host's list whenever it fills and at the end: a small window's
// worth costs one allocation of the list at its final size and one copy,
// where appending to the list one by one would grow it by steps
// (spatial/Tuning.h sizes the block).
class RecordList {
public:
    using value_type = ZSpatialIndexProObject;
    // Keeps a reference, so the list must outlive this object. There is no flush on destruction:
    // whoever fills it must call flush() at the end.
    explicit RecordList(QList<ZSpatialIndexProObject>& list) : records(list) {}
    void push_back(const ZSpatialIndexProObject& record) {
        // Makes room before storing, so held is below blockSize when it is used as an index. A
        // block that has just become full waits for the next record or the final flush().
        if (held == blockSize)
            flush();
        block[held++] = record;
    }
    void flush() {
        const qsizetype had = records.size();
        records.resize(had + qsizetype(held)); // MAY THROW
        // Overwrites the elements that resize() has just added, which needs records that may be
        // copied as bytes. With 100 records in the list and 7 held, the list grows to 107 and
        // elements 100 to 106 are filled.
        std::memcpy(records.data() + had, block, held * sizeof(ZSpatialIndexProObject));
        // Reset only after the copy, so the held records still count as held if resize() throws.
        held = 0;
    }

private:
    static constexpr std::size_t blockSize = spatial::regionRecordsBlock;
    QList<ZSpatialIndexProObject>& records;
    std::size_t held = 0;
    ZSpatialIndexProObject block[blockSize];
};

} // namespace

QMap<int, QSet<int>> ZSpatialIndexPro::query(const ZSpatialIndexProRegion& region,
                                             ZSpatialIndexProMatch match) const {
    return withPredicate(
        region, match,
        [this](const auto& predicate) {
            // The tree only collects keys here; the nested map is built from them in one go after
            // the search has ended.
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
            RecordList list(records);
            // The inserter holds a pointer to list, so copies of the iterator still fill the same
            // block.
            tree->query(predicate, std::back_inserter(list));
            // Moves the last, partly filled block. Without it a result that fits in one block
            // would come back empty.
            list.flush();
            return 0;
        },
        [] { return 0; });
    return records;
}

bool ZSpatialIndexPro::forEachRecord(const ZSpatialIndexProRegion& region,
                                     ZSpatialIndexProMatch match,
                                     const RecordVisitor& visit) const {
    // A region that matches nothing gives true without a call to visit; otherwise the result is
    // that of visitQuery().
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
    // Gathers no records. The cast gives both lambdas the type quint64, as withPredicate()
    // requires.
    return withPredicate(
        region, match,
        [this](const auto& predicate) { return quint64(spatial::countQuery(*tree, predicate)); },
        [] { return quint64(0); });
}
