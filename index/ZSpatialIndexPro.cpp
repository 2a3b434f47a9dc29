#include "index/ZSpatialIndexPro.h"

#include "host/ZDebug.h"
#include "host/ZMath.h"

#include <QDebug>

#include <iterator>
#include <vector>

namespace {

// A function, not a namespace-scope QString: the library runs no static
// initialisers of its own when it is loaded.
QString counterName() {
    return QStringLiteral("ZSpatialIndexPro");
}

double clampToBound(double v) {
    if (v > ZSpatialIndexPro::coordinateBound)
        v = ZSpatialIndexPro::coordinateBound;
    if (!(v > -ZSpatialIndexPro::coordinateBound))
        v = -ZSpatialIndexPro::coordinateBound;
    return v;
}

// The record that adding and removing hand to the tree: NaN rejected with one
// warning (false), x and y clamped before they are ordered, z ignored.
bool normalisedRecord(const char* nanWarning, int id, int pos,
                      double x1, double y1, double z1, double x2, double y2, double z2,
                      ZSpatialIndexProObject& record) {
    if (ZMath::isNaN(x1) || ZMath::isNaN(y1) || ZMath::isNaN(z1) ||
        ZMath::isNaN(x2) || ZMath::isNaN(y2) || ZMath::isNaN(z2)) {
        qWarning() << nanWarning << x1 << y1 << z1 << x2 << y2 << z2;
        return false;
    }
    x1 = clampToBound(x1);
    y1 = clampToBound(y1);
    x2 = clampToBound(x2);
    y2 = clampToBound(y2);
    record = ZSpatialIndexProObject(qMin(x1, x2), qMin(y1, y2), qMax(x1, x2), qMax(y1, y2), id, pos);
    return true;
}

// The query box, corners ordered but taken as they come: no NaN test, no clamping.
ZSpatialIndexPro::Tree::box_type queryBox(double x1, double y1, double x2, double y2) {
    ZSpatialIndexPro::Tree::box_type box;
    box.min[0] = x1 < x2 ? x1 : x2;
    box.max[0] = x1 < x2 ? x2 : x1;
    box.min[1] = y1 < y2 ? y1 : y2;
    box.max[1] = y1 < y2 ? y2 : y1;
    return box;
}

QMap<int, QSet<int>> resultMap(const std::vector<ZSpatialIndexProObject>& records) {
    QMap<int, QSet<int>> result;
    for (const ZSpatialIndexProObject& record : records)
        result[record.id].insert(record.pos);
    return result;
}

template <typename Tag>
QMap<int, QSet<int>> regionQuery(const ZSpatialIndexPro::Tree& tree,
                                 double x1, double y1, double x2, double y2) {
    std::vector<ZSpatialIndexProObject> found;
    tree.query(spatial::SpatialPredicate<double, 2, Tag>(queryBox(x1, y1, x2, y2)),
               std::back_inserter(found));
    return resultMap(found);
}

} // namespace

// The tree comes first: a failed allocation leaves the counter untouched.
ZSpatialIndexPro::ZSpatialIndexPro() : ZSpatialIndex(), tree(std::make_unique<Tree>()) {
    ZDebug::incCounter(counterName());
}

ZSpatialIndexPro::ZSpatialIndexPro(const ZSpatialIndexPro& other)
    : ZSpatialIndex(other), tree(std::make_unique<Tree>(*other.tree)) {
    ZDebug::incCounter(counterName());
}

ZSpatialIndexPro& ZSpatialIndexPro::operator=(const ZSpatialIndexPro& other) {
    if (this != &other) {
        std::unique_ptr<Tree> copy = std::make_unique<Tree>(*other.tree);
        ZSpatialIndex::operator=(other);
        tree.swap(copy);
    }
    return *this;
}

ZSpatialIndexPro::~ZSpatialIndexPro() {
    ZDebug::decCounter(counterName());
}

ZSpatialIndex* ZSpatialIndexPro::create() {
    return new ZSpatialIndexPro();
}

void ZSpatialIndexPro::clear() {
    tree->clear(true);
}

void ZSpatialIndexPro::addToIndex(int id, int pos, const ZBox& bb) {
    ZSpatialIndex::addToIndex(id, pos, bb);
}

void ZSpatialIndexPro::addToIndex(int id, int pos,
                                  double x1, double y1, double z1,
                                  double x2, double y2, double z2) {
    ZSpatialIndexProObject record;
    if (!normalisedRecord("trying to add NaN values to spatial index", id, pos,
                          x1, y1, z1, x2, y2, z2, record))
        return;
    tree->insert(record);
}

bool ZSpatialIndexPro::removeFromIndex(int id, int pos, const ZBox& bb) {
    return ZSpatialIndex::removeFromIndex(id, pos, bb);
}

bool ZSpatialIndexPro::removeFromIndex(int id, int pos,
                                       double x1, double y1, double z1,
                                       double x2, double y2, double z2) {
    ZSpatialIndexProObject record;
    if (!normalisedRecord("trying to remove NaN values to spatial index", id, pos,
                          x1, y1, z1, x2, y2, z2, record))
        return false;
    return tree->remove(record);
}

QMap<int, QSet<int>> ZSpatialIndexPro::queryIntersected(double x1, double y1, double,
                                                        double x2, double y2, double,
                                                        ZSpatialIndexVisitor*) {
    return regionQuery<spatial::detail::intersects_tag>(*tree, x1, y1, x2, y2);
}

QMap<int, QSet<int>> ZSpatialIndexPro::queryContained(double x1, double y1, double,
                                                      double x2, double y2, double,
                                                      ZSpatialIndexVisitor*) {
    return regionQuery<spatial::detail::contains_tag>(*tree, x1, y1, x2, y2);
}

std::pair<int, int> ZSpatialIndexPro::queryNearestNeighbor(double x, double y, double z) {
    return ZSpatialIndex::queryNearestNeighbor(x, y, z);
}

// Every entry at a finite distance: 1e300 squared overflows to infinity.
QMap<int, QSet<int>> ZSpatialIndexPro::queryNearestNeighbor(unsigned int, double x, double y,
                                                            double, ZSpatialIndexVisitor*) {
    const double point[2] = {x, y};
    std::vector<ZSpatialIndexProObject> found;
    tree->nearest(point, 1e300, std::back_inserter(found));
    return resultMap(found);
}
