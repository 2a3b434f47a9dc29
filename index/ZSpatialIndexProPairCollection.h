#pragma once

// The pairs that a join finds, gathered into the very list the host
// receives and sorted inside it. Internal to the library: not installed,
// nothing exported.

#include "index/ZSpatialIndexProObject.h"
#include "index/ZSpatialIndexProPair.h"

#include <QList>

namespace spatialindexpro::detail {

// The pair (a, b) as it is.
inline ZSpatialIndexProPair pairOf(const ZSpatialIndexProObject& a,
                                   const ZSpatialIndexProObject& b) {
    return ZSpatialIndexProPair{{a.id, a.pos}, {b.id, b.pos}};
}

// The pair of a and b with the lower (id, pos) first.
inline ZSpatialIndexProPair orderedPairOf(const ZSpatialIndexProObject& a,
                                          const ZSpatialIndexProObject& b) {
    const bool bFirst = b.id < a.id || (b.id == a.id && b.pos < a.pos);
    return bFirst ? pairOf(b, a) : pairOf(a, b);
}

class PairCollection {
public:
    // Appends (a, b) as they are. MAY THROW std::bad_alloc, the list as it was.
    void append(const ZSpatialIndexProObject& a, const ZSpatialIndexProObject& b) {
        pairs.append(pairOf(a, b)); // MAY THROW
    }
    // Appends a and b, the lower (id, pos) first. MAY THROW as append().
    void appendOrdered(const ZSpatialIndexProObject& a, const ZSpatialIndexProObject& b) {
        pairs.append(orderedPairOf(a, b)); // MAY THROW
    }

    // The pairs sorted by first, then second; the collection is left empty.
    // MAY THROW std::bad_alloc (a sort's counts, or for pairs whose ids and
    // positions span too much to sort in place, a buffer); nothing is held
    // then.
    QList<ZSpatialIndexProPair> takeSorted();

private:
    // Grown by append: the list's storage is moved, not copied, as it grows
    // (the pairs are relocatable), and is the list handed over.
    QList<ZSpatialIndexProPair> pairs;
};

} // namespace spatialindexpro::detail
