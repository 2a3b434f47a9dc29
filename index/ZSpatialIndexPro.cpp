#include "index/ZSpatialIndexPro.h"
#include "index/ZSpatialIndexProMaps.h"
#include "index/ZSpatialIndexProJoin.h"

#include "spatial/RTree.h"

#include "host/ZDebug.h"
#include "host/ZMath.h"

#include <QtGlobal>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cassert>
#include <cmath>
#include <iterator>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

namespace {

using spatialindexpro::detail::forEachPair;
using spatialindexpro::detail::intersectingEntityList;
using spatialindexpro::detail::intersectingPairList;
using spatialindexpro::detail::KeyCollection;
using spatialindexpro::detail::resultMap;

// A function, not a namespace-scope QString: the library runs no static
// initialisers of its own when it is loaded.
QString counterName() {
    return QStringLiteral("ZSpatialIndexPro");
}

// The tree of every index moved from, until its next addition: empty, only
// ever read, and never freed, since indexes destroyed at exit may still point
// to it. Every constructor asks for it first, so a move, which must not
// allocate, always finds it made.
ZSpatialIndexPro::Tree* sharedEmptyTree() {
    static ZSpatialIndexPro::Tree* const empty = new ZSpatialIndexPro::Tree();
    return empty;
}

// Frees the tree that tree owns; the shared empty tree is only let go.
void dropTree(std::unique_ptr<ZSpatialIndexPro::Tree>& tree) noexcept {
    if (tree.get() == sharedEmptyTree())
        static_cast<void>(tree.release());
    else
        tree.reset();
}

double clampToBound(double v) {
    if (v > ZSpatialIndexPro::coordinateBound)
        v = ZSpatialIndexPro::coordinateBound;
    // Negated so that a NaN, too, ends on the bound and never reaches the tree.
    if (!(v > -ZSpatialIndexPro::coordinateBound))
        v = -ZSpatialIndexPro::coordinateBound;
    return v;
}

// Appends v as qDebug() writes a double: six significant digits, exact ties
// rounded away from zero, "nan" whatever its sign, "inf", "-inf", and "0"
// for either zero. std::to_chars, unlike printf, ignores the locale.
char* appendNumber(char* out, char* end, double v) {
    auto appendText = [&](const char* text) {
        while (*text && out != end)
            *out++ = *text++;
        return out;
    };
    if (std::isnan(v))
        return appendText("nan");
    if (std::isinf(v))
        return appendText(v < 0 ? "-inf" : "inf");
    if (v == 0)
        return appendText("0");
    // A value that seven digits give exactly, the last a 5, lies on a tie:
    // nudged away from zero, to_chars rounds it as Qt does.
    char digits[32];
    char* const last =
        std::to_chars(digits, digits + sizeof digits, v, std::chars_format::scientific, 6).ptr;
    double exact = 0;
    std::from_chars(digits, last, exact);
    if (exact == v && *(std::find(digits, last, 'e') - 1) == '5')
        v = std::nextafter(v, v < 0 ? -HUGE_VAL : HUGE_VAL);
    const std::to_chars_result r = std::to_chars(out, end, v, std::chars_format::general, 6);
    return r.ec == std::errc() ? r.ptr : out;
}

// Writes the warning of a rejected NaN: the message and the six values, as
// qWarning() << message << x1 << ... would. The text is made on the stack
// and goes out through qWarning's printf form: Qt's stream classes are not
// safe when an allocation fails (QDebug's destructor would end the process),
// its printf form lets std::bad_alloc through. A warning that cannot be
// allocated is lost; the call goes on with its result.
void warnNaN(const char* message, const double (&values)[6]) {
    char text[256];
    char* const end = text + sizeof text - 1;
    char* out = text;
    while (*message && out != end)
        *out++ = *message++;
    for (const double v : values) {
        if (out != end)
            *out++ = ' ';
        out = appendNumber(out, end, v);
    }
    *out = 0;
    try {
        qWarning("%s", text);
    } catch (const std::bad_alloc&) {
    }
}

// The record that adding and removing hand to the tree: NaN rejected with one
// warning (false), x and y clamped before they are ordered, z ignored.
bool normalisedRecord(const char* nanWarning, int id, int pos, double x1, double y1, double z1,
                      double x2, double y2, double z2, ZSpatialIndexProObject& record) {
    if (ZMath::isNaN(x1) || ZMath::isNaN(y1) || ZMath::isNaN(z1) || ZMath::isNaN(x2) ||
        ZMath::isNaN(y2) || ZMath::isNaN(z2)) {
        warnNaN(nanWarning, {x1, y1, z1, x2, y2, z2});
        return false;
    }
    x1 = clampToBound(x1);
    y1 = clampToBound(y1);
    x2 = clampToBound(x2);
    y2 = clampToBound(y2);
    record =
        ZSpatialIndexProObject(qMin(x1, x2), qMin(y1, y2), qMax(x1, x2), qMax(y1, y2), id, pos);
    // The tree's boxes rely on ordered corners within the bound.
    assert(record.box.minX <= record.box.maxX && record.box.minY <= record.box.maxY);
    assert(record.box.minX >= -ZSpatialIndexPro::coordinateBound &&
           record.box.maxX <= ZSpatialIndexPro::coordinateBound);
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

// The tie order of queryKNearest: by id, then pos.
bool idThenPos(const ZSpatialIndexProObject& a, const ZSpatialIndexProObject& b) {
    return a.id < b.id || (a.id == b.id && a.pos < b.pos);
}

// Takes the tree's records by push_back and keeps their (id, pos).
struct PairList {
    using value_type = ZSpatialIndexProObject;
    QList<std::pair<int, int>>& pairs;
    void push_back(const ZSpatialIndexProObject& record) { pairs.append({record.id, record.pos}); }
};

template <typename Predicate>
QMap<int, QSet<int>> regionQuery(const ZSpatialIndexPro::Tree& tree, const Predicate& predicate) {
    KeyCollection found;
    tree.query(predicate, std::back_inserter(found));
    return resultMap(found);
}

} // namespace

// The trees come first: a failed allocation leaves the counter untouched.
ZSpatialIndexPro::ZSpatialIndexPro() : ZSpatialIndex(), tree(std::make_unique<Tree>()) {
    static_cast<void>(sharedEmptyTree());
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
        dropTree(copy);
    }
    return *this;
}

// The counter already exists (other's construction made it), so raising it
// allocates nothing; the host base has no state of its own to move.
ZSpatialIndexPro::ZSpatialIndexPro(ZSpatialIndexPro&& other) noexcept
    : ZSpatialIndex(other), tree(std::move(other.tree)) {
    other.tree.reset(sharedEmptyTree());
    ZDebug::incCounter(counterName());
}

ZSpatialIndexPro& ZSpatialIndexPro::operator=(ZSpatialIndexPro&& other) noexcept {
    if (this != &other) {
        ZSpatialIndex::operator=(other);
        std::unique_ptr<Tree> old = std::move(tree);
        tree = std::move(other.tree);
        other.tree.reset(sharedEmptyTree());
        dropTree(old);
    }
    return *this;
}

ZSpatialIndexPro::~ZSpatialIndexPro() {
    ZDebug::decCounter(counterName());
    dropTree(tree);
}

// The tree to change: an index moved from first gets one of its own.
ZSpatialIndexPro::Tree& ZSpatialIndexPro::ownTree() {
    if (tree.get() == sharedEmptyTree()) {
        std::unique_ptr<Tree> own = std::make_unique<Tree>();
        static_cast<void>(tree.release());
        tree = std::move(own);
    }
    return *tree;
}

quint64 ZSpatialIndexPro::itemCount() const {
    return tree->size();
}

const ZSpatialIndexPro::Tree& ZSpatialIndexPro::spatialTree() const {
    return *tree;
}

ZSpatialIndex* ZSpatialIndexPro::create() {
    return new ZSpatialIndexPro();
}

void ZSpatialIndexPro::clear() {
    if (tree.get() != sharedEmptyTree())
        tree->clear(true);
}

void ZSpatialIndexPro::addToIndex(int id, int pos, const ZBox& bb) {
    ZSpatialIndex::addToIndex(id, pos, bb);
}

void ZSpatialIndexPro::addToIndex(int id, int pos, double x1, double y1, double z1, double x2,
                                  double y2, double z2) {
    ZSpatialIndexProObject record;
    if (!normalisedRecord("trying to add NaN values to spatial index", id, pos, x1, y1, z1, x2, y2,
                          z2, record))
        return;
    ownTree().insert(record);
}

bool ZSpatialIndexPro::removeFromIndex(int id, int pos, const ZBox& bb) {
    return ZSpatialIndex::removeFromIndex(id, pos, bb);
}

bool ZSpatialIndexPro::removeFromIndex(int id, int pos, double x1, double y1, double z1, double x2,
                                       double y2, double z2) {
    ZSpatialIndexProObject record;
    if (!normalisedRecord("trying to remove NaN values to spatial index", id, pos, x1, y1, z1, x2,
                          y2, z2, record))
        return false;
    // An empty tree has nothing to remove; the shared one is never written.
    return !tree->empty() && tree->remove(record);
}

QMap<int, QSet<int>> ZSpatialIndexPro::queryIntersected(double x1, double y1, double, double x2,
                                                        double y2, double, ZSpatialIndexVisitor*) {
    return regionQuery(*tree, spatial::intersects(queryBox(x1, y1, x2, y2)));
}

QMap<int, QSet<int>> ZSpatialIndexPro::queryContained(double x1, double y1, double, double x2,
                                                      double y2, double, ZSpatialIndexVisitor*) {
    return regionQuery(*tree, spatial::contains(queryBox(x1, y1, x2, y2)));
}

void ZSpatialIndexPro::load(const QList<ZSpatialIndexProObject>& records) {
    std::vector<ZSpatialIndexProObject> entries;
    entries.reserve(std::size_t(records.size())); // MAY THROW
    for (const ZSpatialIndexProObject& given : records) {
        const ZSpatialIndexProBBox& b = given.box;
        ZSpatialIndexProObject record;
        if (normalisedRecord("trying to add NaN values to spatial index", given.id, given.pos,
                             b.minX, b.minY, 0, b.maxX, b.maxY, 0, record))
            entries.push_back(record);
    }
    // Nothing to pack: an empty index stays as it is (the shared tree of an
    // index moved from is never written).
    if (entries.empty() && tree->empty())
        return;
    if (tree.get() == sharedEmptyTree()) {
        // Built apart, so that a failure leaves the shared tree in place.
        std::unique_ptr<Tree> own = std::make_unique<Tree>(); // MAY THROW
        own->load(std::move(entries));                        // MAY THROW
        static_cast<void>(tree.release());
        tree = std::move(own);
        return;
    }
    tree->load(std::move(entries)); // MAY THROW
}

void ZSpatialIndexPro::pack() {
    load(QList<ZSpatialIndexProObject>());
}

QList<std::pair<int, int>> ZSpatialIndexPro::queryKNearest(unsigned int k, double x, double y,
                                                           double z) const {
    return queryKNearest(k, x, y, z, HUGE_VAL);
}

QList<std::pair<int, int>> ZSpatialIndexPro::queryKNearest(unsigned int k, double x, double y,
                                                           double, double maxDistance) const {
    QList<std::pair<int, int>> result;
    const double point[2] = {x, y};
    if (k == 0 || !std::isfinite(x) || !std::isfinite(y) || !(maxDistance >= 0) || tree->empty())
        return result;
    // Room for the answer only when it may be all k: a small aperture with a
    // large k reserves nothing it will not fill.
    if (std::isinf(maxDistance))
        result.reserve(qsizetype(std::min<quint64>(k, tree->size())));
    PairList pairs{result};
    tree->kNearest(point, k, idThenPos, std::back_inserter(pairs), maxDistance * maxDistance);
    return result;
}

bool ZSpatialIndexPro::moveInIndex(int id, int pos, const ZBox& from, const ZBox& to) {
    ZSpatialIndexProObject target;
    if (!normalisedRecord("trying to add NaN values to spatial index", id, pos, to.x1(), to.y1(),
                          to.z1(), to.x2(), to.y2(), to.z2(), target))
        return false;
    ZSpatialIndexProObject record;
    if (!normalisedRecord("trying to remove NaN values to spatial index", id, pos, from.x1(),
                          from.y1(), from.z1(), from.x2(), from.y2(), from.z2(), record))
        return false;
    // An empty tree has nothing to move; the shared one is never written.
    return !tree->empty() && tree->move(record, target);
}

std::pair<int, int> ZSpatialIndexPro::queryNearestNeighbor(double x, double y, double z) {
    return ZSpatialIndex::queryNearestNeighbor(x, y, z);
}

// Every entry at a finite distance: 1e300 squared overflows to infinity.
QMap<int, QSet<int>> ZSpatialIndexPro::queryNearestNeighbor(unsigned int, double x, double y,
                                                            double, ZSpatialIndexVisitor*) {
    const double point[2] = {x, y};
    KeyCollection found;
    found.reserve(std::size_t(tree->size()));
    // The records the radius search delivers, in another order, which no map shows.
    tree->query(spatial::withinDistance<2>(point, 1e300), std::back_inserter(found));
    return resultMap(found);
}

QList<ZSpatialIndexProPair> ZSpatialIndexPro::queryIntersectingPairs() const {
    return intersectingPairList(*tree, nullptr, ZSpatialIndexProPairOptions());
}

QList<ZSpatialIndexProPair>
ZSpatialIndexPro::queryIntersectingPairs(const ZSpatialIndexProPairOptions& options) const {
    return intersectingPairList(*tree, nullptr, options);
}

QList<ZSpatialIndexProPair>
ZSpatialIndexPro::queryIntersectingPairs(const ZSpatialIndexPro& other) const {
    return intersectingPairList(*tree, other.tree.get(), ZSpatialIndexProPairOptions());
}

QList<ZSpatialIndexProPair>
ZSpatialIndexPro::queryIntersectingPairs(const ZSpatialIndexPro& other,
                                         const ZSpatialIndexProPairOptions& options) const {
    return intersectingPairList(*tree, other.tree.get(), options);
}

QList<std::pair<int, int>>
ZSpatialIndexPro::queryIntersectingEntities(const ZSpatialIndexProPairOptions& options) const {
    return intersectingEntityList(*tree, nullptr, options);
}

QList<std::pair<int, int>>
ZSpatialIndexPro::queryIntersectingEntities(const ZSpatialIndexPro& other,
                                            const ZSpatialIndexProPairOptions& options) const {
    return intersectingEntityList(*tree, other.tree.get(), options);
}

bool ZSpatialIndexPro::forEachIntersectingPair(const PairVisitor& visit) const {
    return forEachPair(*tree, nullptr, ZSpatialIndexProPairOptions(), visit);
}

bool ZSpatialIndexPro::forEachIntersectingPair(const ZSpatialIndexProPairOptions& options,
                                               const PairVisitor& visit) const {
    return forEachPair(*tree, nullptr, options, visit);
}

bool ZSpatialIndexPro::forEachIntersectingPair(const ZSpatialIndexPro& other,
                                               const PairVisitor& visit) const {
    return forEachPair(*tree, other.tree.get(), ZSpatialIndexProPairOptions(), visit);
}

bool ZSpatialIndexPro::forEachIntersectingPair(const ZSpatialIndexPro& other,
                                               const ZSpatialIndexProPairOptions& options,
                                               const PairVisitor& visit) const {
    return forEachPair(*tree, other.tree.get(), options, visit);
}
