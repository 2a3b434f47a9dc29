#pragma once

#include "host/TarnCoreGlobal.h"
#include "host/ZBox.h"
#include "host/ZRequireHeap.h"

#include <QList>
#include <QMap>
#include <QSet>

#include <utility>

class ZSpatialIndexVisitor;

/**
 * The host's abstract spatial index over entities. An entity is indexed under
 * its id with one box per position; queries answer a map from id to the set of
 * positions that matched.
 *
 * The six-coordinate operations are the ones an index implements; the other
 * forms have base implementations that forward to them.
 */
class TARNCORE_EXPORT ZSpatialIndex : public ZRequireHeap {
public:
    ZSpatialIndex();
    ZSpatialIndex(const ZSpatialIndex&) = default;
    ZSpatialIndex& operator=(const ZSpatialIndex&) = default;
    ~ZSpatialIndex() override;

    /** A new, empty index of the same kind; the caller owns it. */
    virtual ZSpatialIndex* create() = 0;
    /** Removes every entry; the index stays usable. */
    virtual void clear() = 0;

    /**
     * Adds bbs[i][p] under (ids[i], p) for every i and p, by calling
     * addToIndex(ids[i], bbs[i]). When the lists differ in length, writes one
     * warning and adds nothing. Not undone when an addition throws: what was
     * added before stays.
     */
    virtual void bulkLoad(const QList<int>& ids, const QList<QList<ZBox>>& bbs);
    /**
     * Adds bbs[i] under (ids[i], 0) for every i, by calling
     * addToIndex(ids[i], 0, bbs[i]); the length rule and failures as bulkLoad().
     */
    virtual void bulkLoadSimple(const QList<int>& ids, const QList<ZBox>& bbs);

    /** Adds bbs[p] under (id, p) for every p, by calling addToIndex(id, p, bbs[p]). */
    virtual void addToIndex(int id, const QList<ZBox>& bbs);
    /** Adds bb under (id, pos) by calling the six-coordinate form with bb's corners. */
    virtual void addToIndex(int id, int pos, const ZBox& bb);
    virtual void addToIndex(int id, int pos, double x1, double y1, double z1, double x2, double y2,
                            double z2) = 0;

    /**
     * Removes (id, p) with box bbs[p] for every p, by calling
     * removeFromIndex(id, p, bbs[p]). Returns true when every one of those
     * calls returned true (so true for an empty list), else false.
     */
    virtual bool removeFromIndex(int id, const QList<ZBox>& bbs);
    /** Calls the six-coordinate form with bb's corners and returns its result. */
    virtual bool removeFromIndex(int id, int pos, const ZBox& bb);
    virtual bool removeFromIndex(int id, int pos, double x1, double y1, double z1, double x2,
                                 double y2, double z2) = 0;

    /** Calls the six-coordinate form with b's corners and returns its map. */
    virtual QMap<int, QSet<int>> queryIntersected(const ZBox& b,
                                                  ZSpatialIndexVisitor* dataVisitor = nullptr);
    virtual QMap<int, QSet<int>> queryIntersected(double x1, double y1, double z1, double x2,
                                                  double y2, double z2,
                                                  ZSpatialIndexVisitor* dataVisitor = nullptr) = 0;

    /** Calls the six-coordinate form with b's corners and returns its map. */
    virtual QMap<int, QSet<int>> queryContained(const ZBox& b,
                                                ZSpatialIndexVisitor* dataVisitor = nullptr);
    virtual QMap<int, QSet<int>> queryContained(double x1, double y1, double z1, double x2,
                                                double y2, double z2,
                                                ZSpatialIndexVisitor* dataVisitor = nullptr) = 0;

    /**
     * One entry near (x, y, z): the smallest id of the map form's answer for
     * one neighbour, with the smallest position found under it; (-1, -1) when
     * that answer is empty.
     */
    virtual std::pair<int, int> queryNearestNeighbor(double x, double y, double z);
    virtual QMap<int, QSet<int>>
    queryNearestNeighbor(unsigned int k, double x, double y, double z,
                         ZSpatialIndexVisitor* dataVisitor = nullptr) = 0;
};
