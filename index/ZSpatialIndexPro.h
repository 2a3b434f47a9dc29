#pragma once

#include "index/ZSpatialIndexProBBox.h"
#include "index/ZSpatialIndexProGlobal.h"
#include "index/ZSpatialIndexProIndexable.h"
#include "index/ZSpatialIndexProObject.h"

#include "host/ZSpatialIndex.h"
#include "spatial/RTree.h"

#include <memory>

/**
 * The host's spatial index on an in-memory 2D R-tree (at most 4, below the
 * root at least 2 branches per node, quadratic split).
 *
 * Adding and removing reject NaN coordinates with a warning, clamp x and y
 * into [-1e150, 1e150] and order the corners; z is ignored throughout.
 * Region queries take their coordinates as they come. The nearest query
 * returns every entry at a finite distance from the point, whatever the
 * number asked for: the host refines the candidates itself.
 *
 * Not thread-safe: calls on one index must be serialised by the caller;
 * concurrent queries without any writer are safe.
 */
class TARNSPATIALINDEXPRO_EXPORT ZSpatialIndexPro : public ZSpatialIndex {
public:
    using Tree = spatial::RTree<double, ZSpatialIndexProObject, 2, 4, 2, ZSpatialIndexProIndexable, 0,
                                double,
                                spatial::allocator<spatial::detail::Node<
                                    ZSpatialIndexProObject, spatial::BoundingBox<double, 2>, 4>>>;

    /** The largest magnitude stored for x and y; larger values are clamped. */
    static constexpr double coordinateBound = 1e150;

    ZSpatialIndexPro();
    /** A deep copy of other's tree; the two indexes share nothing. */
    ZSpatialIndexPro(const ZSpatialIndexPro& other);
    ZSpatialIndexPro& operator=(const ZSpatialIndexPro& other);
    ~ZSpatialIndexPro() override;

    ZSpatialIndex* create() override;
    void clear() override;

    using ZSpatialIndex::addToIndex;
    void addToIndex(int id, int pos, const ZBox& bb) override;
    void addToIndex(int id, int pos,
                    double x1, double y1, double z1,
                    double x2, double y2, double z2) override;

    using ZSpatialIndex::removeFromIndex;
    bool removeFromIndex(int id, int pos, const ZBox& bb) override;
    /** True when an entry (id, pos) was removed; false on NaN input or when none matched. */
    bool removeFromIndex(int id, int pos,
                         double x1, double y1, double z1,
                         double x2, double y2, double z2) override;

    using ZSpatialIndex::queryIntersected;
    QMap<int, QSet<int>> queryIntersected(double x1, double y1, double z1,
                                          double x2, double y2, double z2,
                                          ZSpatialIndexVisitor* dataVisitor = nullptr) override;

    using ZSpatialIndex::queryContained;
    QMap<int, QSet<int>> queryContained(double x1, double y1, double z1,
                                        double x2, double y2, double z2,
                                        ZSpatialIndexVisitor* dataVisitor = nullptr) override;

    using ZSpatialIndex::queryNearestNeighbor;
    std::pair<int, int> queryNearestNeighbor(double x, double y, double z) override;
    QMap<int, QSet<int>> queryNearestNeighbor(unsigned int k, double x, double y, double z,
                                              ZSpatialIndexVisitor* dataVisitor = nullptr) override;

    /** The number of stored entries. */
    quint64 itemCount() const { return tree->size(); }
    /** Read-only access to the tree, for statistics and checks. */
    const Tree& spatialTree() const { return *tree; }

private:
    std::unique_ptr<Tree> tree;
};
