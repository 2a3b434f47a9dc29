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
#include <cstring>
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
// on the calling thread and on up to one thread of pool for each list but
// one (runWithPool()): splitters sampled from the lists cut the pairs into
// pieces (in each list, the pairs from a piece's lower splitter on and below
// its upper one), and each worker merges the pieces it claims into their
// places in the answer, whose storage is allocated once and written by the
// merge alone. One non-empty list is the answer itself. Takes the lists'
// pairs. MAY THROW std::bad_alloc, with the lists left as they were.
QList<ZSpatialIndexProPair> mergedPairs(std::vector<QList<ZSpatialIndexProPair>>& lists,
                                        QThreadPool* pool);

// Pairs of entity ids, gathered in the very list the host receives and
// sorted inside it, each kept once. The list's first count pairs are in use;
// beyond them it holds zeros up to room, grown entityPairsAhead pairs at a
// time, so that only memory about to be written is touched. While dropping
// the repeats pays (it took a quarter of the pairs the time before), the
// pairs are sorted and their repeats dropped when they reach sortAt, from
// entityKeysSortedFrom on.
class EntityPairCollection {
public:
    using Pair = std::pair<int, int>;

    EntityPairCollection() = default;
    EntityPairCollection(EntityPairCollection&& other) noexcept { swap(other); }
    EntityPairCollection& operator=(EntityPairCollection&& other) noexcept {
        swap(other);
        return *this;
    }
    EntityPairCollection(const EntityPairCollection&) = delete;
    EntityPairCollection& operator=(const EntityPairCollection&) = delete;

    // Appends (a, b) as it is when keep is true; without a branch on keep,
    // which the walk could not predict. MAY THROW std::bad_alloc, with the
    // collection left unspecified (to be dropped).
    void append(int a, int b, bool keep) {
        if (count == room)
            makeRoom(); // MAY THROW
        // One store of the pair's 8 bytes, not one an id.
        const Pair pair(a, b);
        std::memcpy(reinterpret_cast<unsigned char*>(at) + count * sizeof(Pair), &pair,
                    sizeof(Pair));
        count += std::size_t(keep);
    }
    // Appends a and b, the lower id first, when keep is true. MAY THROW as append().
    void appendOrdered(int a, int b, bool keep) {
        append(std::min(a, b), std::max(a, b), keep); // MAY THROW
    }

    // Capacity for n pairs in all, so that the first ones appended move no
    // memory; none of it is touched yet. MAY THROW std::bad_alloc.
    void reserve(std::size_t n) { pairs.reserve(qsizetype(n)); }

    // The pairs sorted, each once; the collection is left empty. MAY THROW
    // std::bad_alloc (the sort's scratch); nothing is held then.
    QList<Pair> takeSorted();

private:
    void swap(EntityPairCollection& other) noexcept {
        pairs.swap(other.pairs);
        std::swap(at, other.at);
        std::swap(count, other.count);
        std::swap(room, other.room);
        std::swap(sortAt, other.sortAt);
        std::swap(dropRepeats, other.dropRepeats);
    }
    // Drops the repeats where that pays, and grows the room when that left
    // it full.
    void makeRoom();

    QList<Pair> pairs;  // room pairs, the first count in use
    Pair* at = nullptr; // pairs.data(), while room is not 0
    std::size_t count = 0;
    std::size_t room = 0;
    std::size_t sortAt = 0; // 0: entityKeysSortedFrom
    bool dropRepeats = true;
};

// The entity pairs of lists sorted by takeSorted(), merged, each once; the
// lists are taken. MAY THROW std::bad_alloc.
QList<std::pair<int, int>> mergedEntityPairs(std::vector<QList<std::pair<int, int>>>& lists);

} // namespace spatialindexpro::detail
