#include "index/ZSpatialIndexProMaps.h"

#include "spatial/Tuning.h"

#include <QHash>
#include <QtGlobal>
#include <QtAlgorithms>

#include <cassert>
#include <functional>
#include <type_traits>
#include <utility>

namespace spatialindexpro::detail {

namespace {

// Qt's hash inserts in a noexcept function (QHashPrivate::Data::findOrInsert,
// on Qt 6.4 and 6.8 alike) that allocates when the table must grow or when
// the span of 128 buckets that the key lands in has no free entry left: a
// failed allocation there ends the process. A set reserved for all its
// positions never grows its table; insertReserved() grows the span's
// storage itself, outside that function, before the insertion needs it, so
// std::bad_alloc comes out of here with the set as it was and the insertion
// allocates nothing. It reaches the hash's storage through the set's only
// member, a pointer to Qt's own Data: QSet and QHash are standard-layout
// classes, so the set's address is that pointer's.
//
// This leans on Qt's private hash layout: a span hands out entries from its
// free list (nextFree) and grows its storage with addStorage() exactly when
// nextFree == allocated, and findBucket() finds the bucket an insertion
// takes. It is checked on the Qt versions below; on any other, read
// QHashPrivate::Span::insert(), addStorage() and Data::findBucket() in that
// Qt's qhash.h, confirm all three still behave so, and widen the range.
#if QT_VERSION < QT_VERSION_CHECK(6, 4, 0) ||                                                      \
    (QT_VERSION >= QT_VERSION_CHECK(6, 5, 0) && QT_VERSION < QT_VERSION_CHECK(6, 8, 0)) ||         \
    QT_VERSION >= QT_VERSION_CHECK(6, 9, 0)
#error "insertReserved() is checked on Qt 6.4 and 6.8 only: re-check it against this Qt"
#endif
using PositionHashData = QHashPrivate::Data<QHashPrivate::Node<int, QHashDummyValue>>;
using PositionSpan = std::remove_pointer_t<decltype(PositionHashData::Bucket::span)>;
static_assert(std::is_same_v<decltype(PositionSpan::nextFree), unsigned char> &&
                  std::is_same_v<decltype(PositionSpan::allocated), unsigned char>,
              "a span's free list is the pair of counters insertReserved() compares");
static_assert(std::is_same_v<decltype(std::declval<PositionSpan&>().addStorage()), void>,
              "a span grows its storage through addStorage()");
static_assert(
    std::is_same_v<decltype(std::declval<const PositionHashData&>().findBucket(0)),
                   PositionHashData::Bucket> &&
        std::is_same_v<decltype(std::declval<const PositionHashData::Bucket&>().isUnused()), bool>,
    "findBucket() names the bucket an insertion takes, and whether it is free");
static_assert(std::is_standard_layout_v<QSet<int>> &&
                  std::is_standard_layout_v<QHash<int, QHashDummyValue>> &&
                  sizeof(QSet<int>) == sizeof(PositionHashData*),
              "a set is one pointer to the hash's data");

// Inserts pos into positions, which was reserved for more positions than it holds.
void insertReserved(QSet<int>& positions, int pos) {
    assert(positions.size() < positions.capacity());
    PositionHashData* const data = *reinterpret_cast<PositionHashData* const*>(&positions);
    const auto bucket = data->findBucket(pos);
    if (bucket.isUnused() && bucket.span->nextFree == bucket.span->allocated)
        bucket.span->addStorage(); // MAY THROW: the span keeps its old storage
    positions.insert(pos);
}

// Every set of positions drawn from 0 .. 7, indexed by its bit mask, built
// once and shared by all maps built here: most entities sit under a few
// small positions (a polyline's segments, a block's parts), and a shared
// set costs no allocation. Copies are implicitly shared, so a caller that
// changes a set gets its own.
constexpr int sharedPositions = spatial::MapTuning::sharedPositions;

const QSet<int>& sharedSet(unsigned mask) {
    assert(mask < (1u << sharedPositions));
    struct Table {
        QSet<int> sets[1u << sharedPositions];
        Table() {
            for (unsigned m = 1; m < (1u << sharedPositions); ++m) {
                sets[m].reserve(qPopulationCount(m));
                for (int pos = 0; pos < sharedPositions; ++pos) {
                    if (m & (1u << pos))
                        insertReserved(sets[m], pos);
                }
            }
        }
    };
    static const Table table;
    return table.sets[mask];
}

} // namespace

QMap<int, QSet<int>> resultMap(KeyCollection& keys) {
    QMap<int, QSet<int>> result;
    const std::size_t n = keys.size();
    if (n == 0)
        return result;
    const Key* const begin = keys.sorted();
    const Key* const end = begin + n;
    for (const Key* group = begin; group != end;) {
        const int id = idOf(*group);
        const Key* groupEnd = group + 1;
        while (groupEnd != end && idOf(*groupEnd) == id)
            ++groupEnd;
        // Sorted, so the group's positions all lie in 0 .. 7 when its first
        // and last do.
        if (posOf(*group) >= 0 && posOf(groupEnd[-1]) < sharedPositions) {
            unsigned mask = 0;
            for (const Key* k = group; k != groupEnd; ++k)
                mask |= 1u << posOf(*k);
            result.insert(result.cend(), id, sharedSet(mask));
        } else {
            QSet<int> positions;
            positions.reserve(qsizetype(groupEnd - group));
            for (const Key* k = group; k != groupEnd; ++k)
                insertReserved(positions, posOf(*k));
            result.insert(result.cend(), id, positions);
        }
        group = groupEnd;
    }
    return result;
}

} // namespace spatialindexpro::detail
