#pragma once

#include "index/ZSpatialIndexProObject.h"

/**
 * @brief Gives the tree an item's corners as pointers into the record itself.
 *
 * Stateless. Nothing is copied, and the pointers are valid as long as the
 * record is: a change to the record's box shows through them.
 */
struct TARNSPATIALINDEXPRO_EXPORT ZSpatialIndexProIndexable {
    /**
     * @brief Gives the low corner of @p item's box.
     * @param item the record; the result points into it.
     * @return a pointer to minX, followed by minY.
     */
    const double* min(const ZSpatialIndexProObject& item) const { return &item.box.minX; }
    /**
     * @brief Gives the high corner of @p item's box.
     * @param item the record; the result points into it.
     * @return a pointer to maxX, followed by maxY.
     */
    const double* max(const ZSpatialIndexProObject& item) const { return &item.box.maxX; }
};
