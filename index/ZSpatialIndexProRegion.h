#pragma once

#include "index/ZSpatialIndexProGlobal.h"

#include <QList>
#include <QPointF>

/**
 * @brief How an entry's box must lie against a region to match it.
 */
enum class ZSpatialIndexProMatch {
    /** The box and the region share at least one point (a crossing selection). */
    Intersects,
    /** Every point of the box lies in the region (a window selection). */
    Within
};

/**
 * @brief A region of the plane that the index's region queries select by:
 * a box, a disc, the closed region of a polygon or a polyline (a fence).
 *
 * A plain value, made by one of the static functions; a region made by the
 * default constructor, or from an empty point list, a NaN anywhere, a
 * negative or NaN radius, or (for polygons and polylines) an infinite
 * coordinate, matches nothing. Every region is closed: it holds its border.
 *
 * <b>Exactness.</b> On integer coordinates within ±2^25 (±33,554,432) every
 * product the tests take is exact in a double, and every query answers
 * exactly as exact arithmetic would, for boxes that touch the region only at
 * an edge, a corner or a vertex too. A box region is exact on every
 * coordinate. On other coordinates each test is decided by the rounded
 * orientation of three points (or the rounded squared distance, for a disc),
 * so a box within about one rounding of an edge may be judged on either side;
 * the answer is still a deterministic function of the entries and the region.
 *
 * <b>Cost.</b> Making a region copies its points, O(m) for m points; a
 * polygon also finds once where its edges lie on each other, O(m^2) time and
 * O(m) memory. Testing a box against a polygon or polyline costs O(m), and
 * Within against a polygon O(m log m) for a box of zero width or height, with
 * O(m) memory while the test runs. Copies share their points (Qt's implicit
 * sharing). A box or a disc allocates nothing.
 *
 * @throws std::bad_alloc from polygon() when its bookkeeping cannot be
 * allocated; nothing is held then.
 */
class TARNSPATIALINDEXPRO_EXPORT ZSpatialIndexProRegion {
public:
    /** @brief What a region is. */
    enum class Kind {
        Nothing,  ///< matches no entry
        Box,      ///< lowerCorner() and upperCorner() give the box
        Disc,     ///< centre() and radius() give the disc
        Polygon,  ///< points() holds the ring
        Polyline, ///< points() holds the path
    };

    /** @brief A region that matches nothing. Allocates nothing, as box() and disc() do not. */
    ZSpatialIndexProRegion();

    /**
     * @brief The closed box with corners (@p x1, @p y1) and (@p x2, @p y2),
     * in any order.
     *
     * Intersects and Within are then exactly the tests of
     * ZSpatialIndexPro::queryIntersected() and ZSpatialIndexPro::queryContained().
     * Infinite corners are allowed: box(-inf, -inf, inf, inf) holds every entry.
     * @param x1,y1 one corner.
     * @param x2,y2 the opposite corner.
     * @return the box; a region that matches nothing when a value is NaN.
     */
    static ZSpatialIndexProRegion box(double x1, double y1, double x2, double y2);

    /**
     * @brief The closed disc of @p radius around (@p x, @p y): the points at
     * a distance of at most @p radius.
     *
     * A box meets it when its squared distance from the centre is at most
     * radius², and lies within it when its farthest corner does. An infinite
     * radius holds every entry.
     * @param x,y the centre; must be finite.
     * @param radius at least 0.
     * @return the disc; a region that matches nothing when the centre is not
     *         finite or the radius is NaN or negative.
     */
    static ZSpatialIndexProRegion disc(double x, double y, double radius);

    /**
     * @brief The closed region of the ring @p ring: the points inside by the
     * odd-even rule (Qt::OddEvenFill, as QPolygonF::containsPoint() with it)
     * together with the ring's edges.
     *
     * The last point joins the first; it need not repeat it. A concave or
     * self-crossing ring is taken as it is. An edge drawn twice (a spike, the
     * bridge of a hole drawn as one ring) belongs to the region, and the
     * points on both of its sides are on the same side of the rule, so a box
     * across such an edge is within when both sides are inside. A ring of
     * collinear points is its edges; a ring of one point, that point.
     * @param ring the points, in order.
     * @return the polygon; a region that matches nothing when @p ring is
     *         empty or a coordinate is not finite.
     * @throws std::bad_alloc when the ring or its bookkeeping cannot be allocated.
     */
    static ZSpatialIndexProRegion polygon(const QList<QPointF>& ring);

    /**
     * @brief The union of the closed segments between consecutive points of
     * @p path (a fence); one point is that point.
     *
     * Only a box of zero width or height can lie within it: a point on a
     * segment, or an axis-parallel segment that the path's segments on its
     * line cover.
     * @param path the points, in order.
     * @return the polyline; a region that matches nothing when @p path is
     *         empty or a coordinate is not finite.
     * @throws std::bad_alloc when the path cannot be copied.
     */
    static ZSpatialIndexProRegion polyline(const QList<QPointF>& path);

    /** @brief What the region is. @return its kind. */
    Kind kind() const { return regionKind; }

    /**
     * @brief The ring of a polygon or the path of a polyline.
     * @return the points as given; empty for the other kinds.
     */
    const QList<QPointF>& points() const { return regionPoints; }

    /** @brief The lower corner of a box. @return it; (0, 0) for the other kinds. */
    QPointF lowerCorner() const { return QPointF(values[0], values[1]); }
    /** @brief The upper corner of a box. @return it; (0, 0) for the other kinds. */
    QPointF upperCorner() const { return QPointF(values[2], values[3]); }
    /** @brief The centre of a disc. @return it; (0, 0) for the other kinds. */
    QPointF centre() const { return QPointF(values[0], values[1]); }
    /** @brief The radius of a disc. @return the radius; 0 for the other kinds. */
    double radius() const { return regionKind == Kind::Disc ? values[2] : 0.0; }

    /**
     * @brief The stretches of a polygon's edges that an odd number of its
     * edges cover, two points each: where the odd-even rule changes sides.
     * @return the stretches; empty for every other kind.
     */
    const QList<QPointF>& oddStretches() const { return polygonOdd; }

    /**
     * @brief Up to three boxes that a polygon's region holds, found when the
     * polygon is made, two corners each (lower, upper): the queries answer
     * the boxes inside one, or meeting one, without testing the edges.
     * @return the corners; empty for the other kinds and where none was found.
     */
    const QList<QPointF>& innerBoxes() const { return polygonInner; }

private:
    Kind regionKind;
    // A box's corners, or a disc's centre and radius: held without the
    // lists, so that making either allocates nothing.
    double values[4];
    QList<QPointF> regionPoints;
    QList<QPointF> polygonOdd;
    QList<QPointF> polygonInner;
};
