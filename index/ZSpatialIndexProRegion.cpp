/*
 * Builds the region values that the queries read later. Each factory starts from a default region
 * of kind Nothing and sets the real kind only after its input has passed the check, so refused
 * input comes back as a region that matches nothing. For a polygon the odd stretches and inner
 * boxes are also worked out here, once, so that a query can take them from the region.
 */
#include "index/ZSpatialIndexProRegion.h"

#include "spatial/RegionGeometry.h"

#include <cmath>

namespace {

bool allFinite(const QList<QPointF>& points) {
    for (const QPointF& p : points) {
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
            return false;
    }
    return true;
}

} // namespace

ZSpatialIndexProRegion::ZSpatialIndexProRegion()
    : regionKind(Kind::Nothing), values{0.0, 0.0, 0.0, 0.0} {}

ZSpatialIndexProRegion ZSpatialIndexProRegion::box(double x1, double y1, double x2, double y2) {
    ZSpatialIndexProRegion region;
    if (std::isnan(x1) || std::isnan(y1) || std::isnan(x2) || std::isnan(y2))
        return region;
    // Orders each axis by itself, so any two opposite corners will do: box(5, 1, 2, 4) is stored
    // as (2, 1) to (5, 4).
    region.values[0] = x1 < x2 ? x1 : x2;
    region.values[1] = y1 < y2 ? y1 : y2;
    region.values[2] = x1 < x2 ? x2 : x1;
    region.values[3] = y1 < y2 ? y2 : y1;
    region.regionKind = Kind::Box;
    return region;
}

ZSpatialIndexProRegion ZSpatialIndexProRegion::disc(double x, double y, double radius) {
    ZSpatialIndexProRegion region;
    // The negated comparison refuses a NaN radius together with a negative one; an infinite radius
    // passes.
    if (!std::isfinite(x) || !std::isfinite(y) || !(radius >= 0))
        return region;
    region.values[0] = x;
    region.values[1] = y;
    region.values[2] = radius;
    region.regionKind = Kind::Disc;
    return region;
}

ZSpatialIndexProRegion ZSpatialIndexProRegion::polygon(const QList<QPointF>& ring) {
    ZSpatialIndexProRegion region;
    if (ring.isEmpty() || !allFinite(ring))
        return region;
    QList<QPointF> odd;
    const spatial::detail::PointRun<QPointF> run{ring.constData(), std::size_t(ring.size()), true};
    spatial::detail::oddStretches(run, [&odd](const QPointF& a, const QPointF& b) {
        odd.append(a);
        odd.append(b);
    });
    QList<QPointF> inner;
    // Needs the finished list of odd stretches. They lie there as two points each, hence the
    // halved size.
    spatial::detail::innerBoxes<double>(run, odd.constData(), std::size_t(odd.size() / 2),
                                        spatial::detail::boundsOf<double>(run),
                                        [&inner](const spatial::BoundingBox<double, 2>& box) {
                                            inner.append(QPointF(box.min[0], box.min[1]));
                                            inner.append(QPointF(box.max[0], box.max[1]));
                                        });
    region.regionPoints = ring;
    region.polygonOdd = odd;
    region.polygonInner = inner;
    region.regionKind = Kind::Polygon;
    return region;
}

ZSpatialIndexProRegion ZSpatialIndexProRegion::polyline(const QList<QPointF>& path) {
    ZSpatialIndexProRegion region;
    if (path.isEmpty() || !allFinite(path))
        return region;
    region.regionPoints = path;
    region.regionKind = Kind::Polyline;
    return region;
}
