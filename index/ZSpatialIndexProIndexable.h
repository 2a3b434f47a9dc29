#pragma once

#include "index/ZSpatialIndexProObject.h"

/**
 * @brief Gives the tree an item's corners as pointers into the record itself.
 *
 * Stateless. Nothing is copied, and the pointers are valid as long as the
 * record is: a change to the record's box shows through them.
 */
struct TARNSPATIALINDEXPRO_EXPORT ZSpatialIndexProIndexable {
    /** @brief Returns a pointer to (minX, minY) of @p item's box. */
    const double* min(const ZSpatialIndexProObject& item) const { return &item.box.minX; }
    /** @brief Returns a pointer to (maxX, maxY) of @p item's box. */
    const double* max(const ZSpatialIndexProObject& item) const { return &item.box.maxX; }
};
