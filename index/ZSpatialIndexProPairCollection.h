#pragma once

// The pairs that a join finds: pairs of entries gathered into the very list
// the host receives and sorted inside it, and pairs of entities gathered as
// keys, without duplicates. Internal to the library: not installed, nothing
// exported.

#include "index/ZSpatialIndexProKey.h"
#include "index/ZSpatialIndexProObject.h"
#include "index/ZSpatialIndexProPair.h"

#include <QList>

class QThreadPool;

#include <algorithm>
#include <cstddef>
#include <cstdlib>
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

// The pair lists sorted by takeSorted(), merged into one new list, sorted,
// on the calling thread and on up to helpers threads of pool (runWithPool()):
// splitters sampled from the lists cut the pairs into pieces (in each list,
// the pairs from a piece's lower splitter on and below its upper one), and
// each worker merges the pieces it claims into their places in the answer,
// whose storage is allocated once and written by the merge alone. One
// non-empty list is the answer itself. Takes the lists' pairs. MAY THROW
// std::bad_alloc, with the lists left as they were.
QList<ZSpatialIndexProPair> mergedPairs(std::vector<QList<ZSpatialIndexProPair>>& lists,
                                        QThreadPool* pool, unsigned helpers);

// Pairs of entity ids as keys (keyOf(a, b)), each kept once: a pair equal
// to the one appended last is not appended again, and while dropping the
// repeats pays (it took a quarter of the keys the time before), keys that
// fill their room from entityKeysSortedFrom on are sorted and their repeats
// dropped before it grows. The room is grown by realloc, as the pair list's.
class EntityPairCollection {
public:
    EntityPairCollection() = default;
    EntityPairCollection(EntityPairCollection&& other) noexcept { swap(other); }
    EntityPairCollection& operator=(EntityPairCollection&& other) noexcept {
        swap(other);
        return *this;
    }
    EntityPairCollection(const EntityPairCollection&) = delete;
    EntityPairCollection& operator=(const EntityPairCollection&) = delete;
    ~EntityPairCollection() { std::free(keys); }

    // Appends (a, b) as it is when keep is true; without a branch on keep
    // or on the repeat, which the walk could not predict. MAY THROW
    // std::bad_alloc, with the collection left unspecified (to be dropped).
    void append(int a, int b, bool keep) {
        if (count == room)
            makeRoom(); // MAY THROW
        const Key key = keyOf(a, b);
        keys[count] = key;
        const bool added = keep & ((count == 0) | (key != keys[count - (count != 0)]));
        count += std::size_t(added);
    }
    // Appends a and b, the lower id first, when keep is true. MAY THROW as append().
    void appendOrdered(int a, int b, bool keep) {
        append(std::min(a, b), std::max(a, b), keep); // MAY THROW
    }

    // Room for n keys in all, so that the first ones appended move no
    // memory. MAY THROW std::bad_alloc.
    void reserve(std::size_t n);

    // The pairs sorted, each once, as the collection returned; this one is
    // left empty. MAY THROW std::bad_alloc (the sort's buffer and counts).
    EntityPairCollection takeSorted();

    const Key* begin() const { return keys; }
    const Key* end() const { return keys + count; }
    std::size_t size() const { return count; }

private:
    void swap(EntityPairCollection& other) noexcept {
        std::swap(keys, other.keys);
        std::swap(count, other.count);
        std::swap(room, other.room);
        std::swap(dropRepeats, other.dropRepeats);
    }
    // Drops the repeats where that pays, and grows the room when that left
    // more than half of it in use.
    void makeRoom();

    Key* keys = nullptr; // from malloc, room for room keys; the first count in use
    std::size_t count = 0;
    std::size_t room = 0;
    bool dropRepeats = true;
};

// The entity pairs of collections sorted by takeSorted(), merged, each once.
// MAY THROW std::bad_alloc.
QList<std::pair<int, int>> mergedEntityPairs(const std::vector<EntityPairCollection>& lists);

} // namespace spatialindexpro::detail
