#pragma once

#include "index/ZSpatialIndexProGlobal.h"

/**
 * A 2D box as stored by the index: minX, minY, maxX, maxY, in that order,
 * so that (minX, minY) and (maxX, maxY) are each two consecutive doubles.
 * Stores what it is given; it neither orders nor checks its corners.
 */
struct TARNSPATIALINDEXPRO_EXPORT ZSpatialIndexProBBox {
    double minX;
    double minY;
    double maxX;
    double maxY;

    ZSpatialIndexProBBox() = default;
    ZSpatialIndexProBBox(double lowX, double lowY, double highX, double highY)
        : minX(lowX), minY(lowY), maxX(highX), maxY(highY) {}
};
