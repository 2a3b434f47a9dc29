#pragma once

#include "index/ZSpatialIndexProBBox.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

/**
 * @brief The record that the index's tree stores in its leaves: an entity's
 * box under its id and position.
 *
 * A plain, trivially copyable value; the tree copies it by value. Two records
 * are equal when their id and pos are: the box is not compared, it only says
 * where to look. No ordering and no hash are defined.
 */
struct TARNSPATIALINDEXPRO_EXPORT ZSpatialIndexProObject {
    ZSpatialIndexProBBox box; ///< the entry's box
    std::int32_t id;          ///< the entity id given by the host
    std::int32_t pos;         ///< the position of this box within the entity

    /** @brief Leaves every field uninitialised. */
    ZSpatialIndexProObject() = default;

    /**
     * @brief Stores the six values unchanged, in this order.
     * @param lowX,lowY   the values of box.minX and box.minY.
     * @param highX,highY the values of box.maxX and box.maxY.
     * @param entityId    the value of id.
     * @param position    the value of pos.
     */
    ZSpatialIndexProObject(double lowX, double lowY, double highX, double highY,
                           std::int32_t entityId, std::int32_t position)
        : box(lowX, lowY, highX, highY), id(entityId), pos(position) {}

    /**
     * @brief Compares id and pos; the boxes are not compared.
     * @param other the record to compare with.
     * @return true when both id and pos are equal.
     */
    bool operator==(const ZSpatialIndexProObject& other) const {
        return id == other.id && pos == other.pos;
    }
    /**
     * @brief The negation of operator==().
     * @param other the record to compare with.
     * @return true when id or pos differ.
     */
    bool operator!=(const ZSpatialIndexProObject& other) const { return !(*this == other); }
};

static_assert(std::is_trivially_copyable_v<ZSpatialIndexProObject>,
              "the tree moves records with plain copies");
static_assert(std::is_standard_layout_v<ZSpatialIndexProBBox> &&
                  offsetof(ZSpatialIndexProBBox, minY) ==
                      offsetof(ZSpatialIndexProBBox, minX) + sizeof(double) &&
                  offsetof(ZSpatialIndexProBBox, maxY) ==
                      offsetof(ZSpatialIndexProBBox, maxX) + sizeof(double),
              "each corner must be two consecutive doubles");
