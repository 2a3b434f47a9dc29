/*
 * Reduces the convenience forms of adding, removing and querying to the six-coordinate operations
 * of the derived index. A bulk load passes from lists to single boxes and then to coordinates,
 * each step a virtual call, so an override at one level also receives what comes through the
 * levels above it. Corners are passed on as the box stores them, in no guaranteed order.
 */
#include "host/ZSpatialIndex.h"

#include <QDebug>

#include <algorithm>

ZSpatialIndex::ZSpatialIndex() = default;
ZSpatialIndex::~ZSpatialIndex() = default;

void ZSpatialIndex::bulkLoad(const QList<int>& ids, const QList<QList<ZBox>>& bbs) {
    if (ids.size() != bbs.size()) {
        qWarning() << "ZSpatialIndex::bulkLoad: got" << ids.size() << "ids but" << bbs.size()
                   << "box lists; nothing added";
        return;
    }
    for (qsizetype i = 0; i < ids.size(); ++i)
        addToIndex(ids.at(i), bbs.at(i));
}

void ZSpatialIndex::bulkLoadSimple(const QList<int>& ids, const QList<ZBox>& bbs) {
    if (ids.size() != bbs.size()) {
        qWarning() << "ZSpatialIndex::bulkLoadSimple: got" << ids.size() << "ids but" << bbs.size()
                   << "boxes; nothing added";
        return;
    }
    for (qsizetype i = 0; i < ids.size(); ++i)
        addToIndex(ids.at(i), 0, bbs.at(i));
}

void ZSpatialIndex::addToIndex(int id, const QList<ZBox>& bbs) {
    for (qsizetype pos = 0; pos < bbs.size(); ++pos)
        addToIndex(id, static_cast<int>(pos), bbs.at(pos));
}

void ZSpatialIndex::addToIndex(int id, int pos, const ZBox& bb) {
    addToIndex(id, pos, bb.x1(), bb.y1(), bb.z1(), bb.x2(), bb.y2(), bb.z2());
}

// A failed removal clears the flag but does not end the loop, so the remaining positions are still
// tried. With three boxes of which the second is not found, the first and third are removed and
// the result is false.
bool ZSpatialIndex::removeFromIndex(int id, const QList<ZBox>& bbs) {
    bool all = true;
    for (qsizetype pos = 0; pos < bbs.size(); ++pos) {
        if (!removeFromIndex(id, static_cast<int>(pos), bbs.at(pos)))
            all = false;
    }
    return all;
}

bool ZSpatialIndex::removeFromIndex(int id, int pos, const ZBox& bb) {
    return removeFromIndex(id, pos, bb.x1(), bb.y1(), bb.z1(), bb.x2(), bb.y2(), bb.z2());
}

QMap<int, QSet<int>> ZSpatialIndex::queryIntersected(const ZBox& b,
                                                     ZSpatialIndexVisitor* dataVisitor) {
    return queryIntersected(b.x1(), b.y1(), b.z1(), b.x2(), b.y2(), b.z2(), dataVisitor);
}

QMap<int, QSet<int>> ZSpatialIndex::queryContained(const ZBox& b,
                                                   ZSpatialIndexVisitor* dataVisitor) {
    return queryContained(b.x1(), b.y1(), b.z1(), b.x2(), b.y2(), b.z2(), dataVisitor);
}

std::pair<int, int> ZSpatialIndex::queryNearestNeighbor(double x, double y, double z) {
    const QMap<int, QSet<int>> found = queryNearestNeighbor(1u, x, y, z, nullptr);
    if (found.isEmpty())
        return {-1, -1};
    // The lowest id's set, by reference into found itself: the map outlives it.
    const QSet<int>& positions = found.first();
    // QMap sorts its keys but QSet has no order, hence the search for the minimum: {4: {2, 0}, 7:
    // {1}} gives (4, 0). The dereference relies on the map form never listing an id with an empty
    // set.
    return {found.firstKey(), *std::min_element(positions.cbegin(), positions.cend())};
}
