#pragma once

#include "index/ZSpatialIndexProObject.h"

/**
 * Gives the tree an item's corners as pointers into the record itself:
 * nothing is copied, and the pointers live as long as the record.
 */
struct TARNSPATIALINDEXPRO_EXPORT ZSpatialIndexProIndexable {
    const double* min(const ZSpatialIndexProObject& item) const { return &item.box.minX; }
    const double* max(const ZSpatialIndexProObject& item) const { return &item.box.maxX; }
};
