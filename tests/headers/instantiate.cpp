// The tree in the library's configuration, every member instantiated under
// the same warnings as the headers themselves.
#include "index/ZSpatialIndexPro.h"
#include "spatial/RTree.h"
#include "spatial/RTreeVisit.h"
#include "spatial/RegionPredicates.h"

#include <QList>
#include <QPointF>

#include <iterator>
#include <vector>

#include <type_traits>

// An explicit instantiation must name the template itself, not the alias.
template class spatial::RTree<double, ZSpatialIndexProObject, 2, 4, 2, ZSpatialIndexProIndexable>;
// The instantiation above spells out its arguments by hand. If the index's alias changed alone, it
// would go on compiling a tree that the index no longer uses; this stops the build instead.
static_assert(
    std::is_same_v<ZSpatialIndexPro::Tree, spatial::RTree<double, ZSpatialIndexProObject, 2, 4, 2,
                                                          ZSpatialIndexProIndexable>>,
    "the instantiated tree is the index's");

// Both searches append to one vector and nothing removes duplicates, so an entry that matches both
// is returned twice.
std::vector<ZSpatialIndexProObject> searchBoth(const ZSpatialIndexPro::Tree& tree) {
    std::vector<ZSpatialIndexProObject> found;
    const double point[2] = {0.0, 0.0};
    tree.query(spatial::withinDistance<2>(point, 1.0), std::back_inserter(found));
    tree.query(spatial::intersects<2, double>(point, point), std::back_inserter(found));
    return found;
}

std::size_t countPairs(const ZSpatialIndexPro::Tree& tree) {
    std::size_t pairs = 0;
    // Captures the total by reference and is passed to both joins, so the result is the sum of the
    // two walks.
    auto count = [&pairs](const ZSpatialIndexProObject&, const ZSpatialIndexProObject&) {
        ++pairs;
        return true;
    };
    tree.intersectingPairs(count);
    tree.intersectingPairs(tree, count);
    return pairs;
}

// The region walks with every region kind, on points of the host's type.
std::uint64_t regionWalks(const ZSpatialIndexPro::Tree& tree, const QList<QPointF>& points) {
    // The run borrows the list's storage, so points must stay alive and unchanged while run is
    // used. Braces reject narrowing, hence the cast of Qt's signed size.
    const spatial::detail::PointRun<QPointF> run{points.constData(), std::size_t(points.size()),
                                                 true};
    const double corner[2] = {0.0, 1.0};
    const ZSpatialIndexPro::Tree::box_type bounds(corner, corner);
    std::uint64_t n = 0;
    spatial::detail::oddStretches(run, [&n](const QPointF&, const QPointF&) { ++n; });
    // Continues from the n reached so far, not from zero: entering with 7, it returns true at 8
    // and 9 and false at 10; entering with 10 or more, it returns false at once.
    const auto visit = [&n](const ZSpatialIndexProObject&) { return ++n < 10; };
    const spatial::RingRegion<double, QPointF> ring{
        run, points.constData(), 0, bounds, {bounds, bounds, bounds}};
    const spatial::PathRegion<double, QPointF> path{run, bounds};
    const spatial::DiscRegion<double> disc{{0.0, 0.0}, 1.0};
    n += spatial::countQuery(tree, spatial::regionPredicate<spatial::RegionMatch::within>(ring));
    n +=
        spatial::countQuery(tree, spatial::regionPredicate<spatial::RegionMatch::intersects>(path));
    // Here n grows only through visit, whereas the counting calls above return their totals to be
    // added.
    spatial::visitQuery(tree, spatial::regionPredicate<spatial::RegionMatch::within>(disc), visit);
    spatial::visitQuery(tree, spatial::regionPredicate<spatial::RegionMatch::intersects>(ring),
                        visit);
    return n;
}
