#pragma once

#include "index/ZSpatialIndexProBBox.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

/**
 * The record that the index's tree stores in its leaves: an entity's box
 * under its id and position. Two records are equal when id and pos are;
 * the box only says where to look.
 */
struct TARNSPATIALINDEXPRO_EXPORT ZSpatialIndexProObject {
    ZSpatialIndexProBBox box;
    std::int32_t id;
    std::int32_t pos;

    ZSpatialIndexProObject() = default;
    ZSpatialIndexProObject(double minX, double minY, double maxX, double maxY, std::int32_t entityId,
                           std::int32_t position)
        : box(minX, minY, maxX, maxY), id(entityId), pos(position) {}

    bool operator==(const ZSpatialIndexProObject& other) const {
        return id == other.id && pos == other.pos;
    }
    bool operator!=(const ZSpatialIndexProObject& other) const { return !(*this == other); }
};

static_assert(std::is_trivially_copyable_v<ZSpatialIndexProObject>,
              "the tree moves records with plain copies");
static_assert(std::is_standard_layout_v<ZSpatialIndexProBBox> &&
                  offsetof(ZSpatialIndexProBBox, minY) == offsetof(ZSpatialIndexProBBox, minX) + sizeof(double) &&
                  offsetof(ZSpatialIndexProBBox, maxY) == offsetof(ZSpatialIndexProBBox, maxX) + sizeof(double),
              "each corner must be two consecutive doubles");
