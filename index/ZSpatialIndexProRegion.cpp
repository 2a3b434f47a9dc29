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

ZSpatialIndexProRegion::ZSpatialIndexProRegion() : regionKind(Kind::Nothing), discRadius(0) {}

ZSpatialIndexProRegion ZSpatialIndexProRegion::box(double x1, double y1, double x2, double y2) {
    ZSpatialIndexProRegion region;
    if (std::isnan(x1) || std::isnan(y1) || std::isnan(x2) || std::isnan(y2))
        return region;
    region.regionPoints = {QPointF(std::fmin(x1, x2), std::fmin(y1, y2)),
                           QPointF(std::fmax(x1, x2), std::fmax(y1, y2))};
    region.regionKind = Kind::Box;
    return region;
}

ZSpatialIndexProRegion ZSpatialIndexProRegion::disc(double x, double y, double radius) {
    ZSpatialIndexProRegion region;
    if (!std::isfinite(x) || !std::isfinite(y) || !(radius >= 0))
        return region;
    region.regionPoints = {QPointF(x, y)};
    region.discRadius = radius;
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
    region.regionPoints = ring;
    region.polygonOdd = odd;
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
