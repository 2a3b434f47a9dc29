#pragma once

#include "index/ZSpatialIndexProGlobal.h"

/**
 * @brief A 2D box as the index stores it: minX, minY, maxX, maxY, in that order.
 *
 * (minX, minY) and (maxX, maxY) are each two consecutive doubles, so the
 * corners can be handed out as pointers (see ZSpatialIndexProIndexable).
 * A plain value: it stores what it is given and neither orders nor checks
 * its corners. The boxes that the index builds are ordered and finite.
 */
struct TARNSPATIALINDEXPRO_EXPORT ZSpatialIndexProBBox {
    double minX; ///< smallest x
    double minY; ///< smallest y
    double maxX; ///< largest x
    double maxY; ///< largest y

    /** @brief Leaves the four fields uninitialised. */
    ZSpatialIndexProBBox() = default;

    /**
     * @brief Stores the four values unchanged, in this order.
     * @param lowX,lowY   the values of minX and minY.
     * @param highX,highY the values of maxX and maxY.
     */
    ZSpatialIndexProBBox(double lowX, double lowY, double highX, double highY)
        : minX(lowX), minY(lowY), maxX(highX), maxY(highY) {}
};
