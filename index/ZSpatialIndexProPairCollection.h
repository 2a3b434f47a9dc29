#pragma once

// The pairs that a join finds: pairs of entries gathered into the very list
// the host receives and sorted inside it, and pairs of entities gathered as
// keys, without duplicates. Internal to the library: not installed, nothing
// exported.

#include "index/ZSpatialIndexProKey.h"
#include "index/ZSpatialIndexProObject.h"
#include "index/ZSpatialIndexProPair.h"

#include <QList>

#include <cstddef>
#include <utility>
#include <vector>

namespace spatialindexpro::detail {

// The pair (a, b) as it is.
inline ZSpatialIndexProPair pairOf(const ZSpatialIndexProObject& a,
                                   const ZSpatialIndexProObject& b) {
    return ZSpatialIndexProPair{{a.id, a.pos}, {b.id, b.pos}};
}

// The pair of the entries of two keys.
inline ZSpatialIndexProPair pairOfKeys(Key first, Key second) {
    return ZSpatialIndexProPair{{idOf(first), posOf(first)}, {idOf(second), posOf(second)}};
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

// Pairs of entity ids as keys (keyOf(a, b)), each kept once: a pair equal
// to the one appended last is not appended again, and when the keys fill
// their room they are sorted and their repeats dropped before it grows, so
// the room stays within four times the distinct pairs and twice the pairs
// appended.
class EntityPairCollection {
public:
    // Appends (a, b) as it is. MAY THROW std::bad_alloc, with the pairs
    // appended before still held.
    void append(int a, int b) {
        const Key key = keyOf(a, b);
        if (!keys.empty() && keys.back() == key)
            return;
        if (keys.size() == keys.capacity())
            makeRoom(); // MAY THROW
        keys.push_back(key);
    }
    // Appends a and b, the lower id first. MAY THROW as append().
    void appendOrdered(int a, int b) {
        if (b < a)
            std::swap(a, b);
        append(a, b); // MAY THROW
    }

    // The pairs' keys sorted, each once; the collection is left empty.
    // MAY THROW std::bad_alloc (the sort's buffer and counts).
    std::vector<Key> takeSorted();

private:
    // Sorts the keys and drops repeats; grows the room when that left more
    // than half of it in use.
    void makeRoom();

    std::vector<Key> keys;
};

// The entity pairs of sorted lists of keys each without repeats, merged,
// each once. MAY THROW std::bad_alloc.
QList<std::pair<int, int>> mergedEntityPairs(const std::vector<std::vector<Key>>& lists);

} // namespace spatialindexpro::detail
