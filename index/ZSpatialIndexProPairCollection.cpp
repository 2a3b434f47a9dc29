#include "index/ZSpatialIndexProPairCollection.h"
#include "index/ZSpatialIndexProPool.h"
#include "index/ZSpatialIndexProRadixSort.h"

#include "spatial/Tuning.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <utility>
#include <vector>

namespace spatialindexpro::detail {

namespace {

// The number of bits that the numbers 0 .. span take.
int bitsFor(std::uint32_t span) {
    int bits = 0;
    while ((std::uint64_t(span) >> bits) != 0)
        ++bits;
    return bits;
}

// The span of the keys' ids and positions, as their unsigned halves.
struct KeySpan {
    std::uint32_t idLow = ~0u, idHigh = 0, posLow = ~0u, posHigh = 0;
    int posBits = 0; // what an offset of a position takes
    int keyBits = 0; // what the offsets of a key take, the id's above the position's

    void widen(Key key) {
        const std::uint32_t id = std::uint32_t(key >> 32), pos = std::uint32_t(key);
        idLow = std::min(idLow, id);
        idHigh = std::max(idHigh, id);
        posLow = std::min(posLow, pos);
        posHigh = std::max(posHigh, pos);
    }
    // Called once every key is in.
    void settle() {
        posBits = bitsFor(posHigh - posLow);
        keyBits = bitsFor(idHigh - idLow) + posBits;
    }
    // A key as its offsets from the lowest id and position: they sort as
    // the keys do.
    std::uint64_t offsetsOf(Key key) const {
        return std::uint64_t(std::uint32_t(key >> 32) - idLow) << posBits |
               (std::uint32_t(key) - posLow);
    }
    Key keyAt(std::uint64_t offsets) const {
        const std::uint64_t posMask = posBits == 0 ? 0 : ~std::uint64_t(0) >> (64 - posBits);
        return Key(std::uint32_t(offsets >> posBits) + idLow) << 32 |
               (std::uint32_t(offsets & posMask) + posLow);
    }
};

// Sorts pairs whose two keys' offsets fit in one 64-bit number together,
// inside their own storage: number i is written over the first half of
// pair i / 2, which has been read already, the second half of the storage
// is the radix sort's buffer, and each sorted number is widened back into
// its pair from whichever end leaves every number not yet read in place.
// The storage is reached as bytes only (memcpy), since it holds pairs before
// and after the sort and numbers in between.
void sortInPlace(QList<ZSpatialIndexProPair>& pairs, const KeySpan& span) {
    const std::size_t n = std::size_t(pairs.size());
    const int keyBits = span.keyBits;
    const std::uint64_t keyMask = keyBits == 0 ? 0 : ~std::uint64_t(0) >> (64 - keyBits);
    unsigned char* const bytes = reinterpret_cast<unsigned char*>(pairs.data());
    const ZSpatialIndexProPair* const from = pairs.constData();
    for (std::size_t i = 0; i < n; ++i) {
        const ZSpatialIndexProPair p = from[i];
        const std::uint64_t number = span.offsetsOf(keyOf(p.first.first, p.first.second))
                                         << keyBits |
                                     span.offsetsOf(keyOf(p.second.first, p.second.second));
        std::memcpy(bytes + i * sizeof(number), &number, sizeof(number));
    }
    std::uint64_t* const numbers = reinterpret_cast<std::uint64_t*>(bytes);
    const std::uint64_t* const sorted = radixSort<spatial::pairKeyDigitBits>(
        numbers, numbers + n, n, 2 * keyBits, AsNumber()); // MAY THROW
    auto widen = [&](std::size_t i) {
        std::uint64_t number;
        std::memcpy(&number, sorted + i, sizeof(number));
        const ZSpatialIndexProPair p = pairOfKeys(span.keyAt(keyBits == 0 ? 0 : number >> keyBits),
                                                  span.keyAt(number & keyMask));
        std::memcpy(bytes + i * sizeof(p), &p, sizeof(p));
    };
    // Pair i takes the places of numbers 2i and 2i + 1: from the first half
    // the numbers above i are read already when it is written, from the
    // second half those below n + i + 1 are.
    if (sorted == numbers) {
        for (std::size_t i = n; i-- > 0;)
            widen(i);
    } else {
        for (std::size_t i = 0; i < n; ++i)
            widen(i);
    }
}

// Sorts pairs of any keys through a copy of their keys: by second, then,
// stably, by first.
void sortApart(QList<ZSpatialIndexProPair>& pairs) {
    struct KeyPair {
        Key first, second;
    };
    const std::size_t n = std::size_t(pairs.size());
    std::vector<KeyPair> keys(n);   // MAY THROW
    std::vector<KeyPair> buffer(n); // MAY THROW
    for (std::size_t i = 0; i < n; ++i) {
        const ZSpatialIndexProPair& p = pairs.at(qsizetype(i));
        keys[i] =
            KeyPair{keyOf(p.first.first, p.first.second), keyOf(p.second.first, p.second.second)};
    }
    KeyPair* sorted = radixSort<spatial::keyDigitBits>(
        keys.data(), buffer.data(), n, 64, [](const KeyPair& k) { return k.second; }); // MAY THROW
    KeyPair* const other = sorted == keys.data() ? buffer.data() : keys.data();
    sorted = radixSort<spatial::keyDigitBits>(
        sorted, other, n, 64, [](const KeyPair& k) { return k.first; }); // MAY THROW
    ZSpatialIndexProPair* const to = pairs.data();
    for (std::size_t i = 0; i < n; ++i)
        to[i] = pairOfKeys(sorted[i].first, sorted[i].second);
}

} // namespace

// Pairs of small spans (most drawings: the two keys' offsets in 64 bits)
// are sorted in their own storage, with no memory beyond the radix sort's
// counts; others through a copy of their keys.
QList<ZSpatialIndexProPair> PairCollection::takeSorted() {
    QList<ZSpatialIndexProPair> result;
    result.swap(pairs);
    if (result.size() < 2)
        return result;
    KeySpan span;
    for (const ZSpatialIndexProPair& p : std::as_const(result)) {
        span.widen(keyOf(p.first.first, p.first.second));
        span.widen(keyOf(p.second.first, p.second.second));
    }
    span.settle();
    const bool aligned =
        reinterpret_cast<std::uintptr_t>(result.constData()) % alignof(std::uint64_t) == 0;
    if (2 * span.keyBits <= 64 && aligned)
        sortInPlace(result, span);
    else
        sortApart(result);
    return result;
}

namespace {

using Pair = ZSpatialIndexProPair;

// A list of n pairs whose storage is allocated and left as it comes: each
// pair is written before the list is read. Qt 6.4's lists offer no such
// size without filling the pairs, which for a large list is a serial pass
// over fresh memory. MAY THROW std::bad_alloc.
QList<Pair> unfilledList(std::size_t n) {
    const auto allocated = QTypedArrayData<Pair>::allocate(qsizetype(n));
    if (allocated.first == nullptr)
        throw std::bad_alloc();
    return QList<Pair>(QArrayDataPointer<Pair>(allocated.first, allocated.second, qsizetype(n)));
}

// One list's share of a piece of the merge.
struct Run {
    const Pair* begin;
    const Pair* end;
};

// Merges the sorted runs into out, forward, the lowest head first.
void mergeRuns(Run* runs, std::size_t count, Pair* out) {
    while (count > 1) {
        std::size_t from = 0;
        for (std::size_t r = 1; r < count; ++r) {
            if (*runs[r].begin < *runs[from].begin)
                from = r;
        }
        *out++ = *runs[from].begin++;
        if (runs[from].begin == runs[from].end)
            runs[from] = runs[--count];
    }
    if (count == 1)
        std::copy(runs[0].begin, runs[0].end, out);
}

} // namespace

QList<Pair> mergedPairs(std::vector<QList<Pair>>& lists, QThreadPool* pool, unsigned helpers) {
    std::vector<QList<Pair>*> sources; // MAY THROW
    std::size_t total = 0;
    for (QList<Pair>& list : lists) {
        if (!list.isEmpty())
            sources.push_back(&list); // MAY THROW
        total += std::size_t(list.size());
    }
    QList<Pair> merged;
    if (sources.size() <= 1) {
        if (!sources.empty())
            merged.swap(*sources.front());
        lists.clear();
        return merged;
    }
    // One run a source in a piece: there is a list a worker.
    const std::size_t width = sources.size();
    assert(width <= spatial::JoinTuning::maxWorkers);
    const std::size_t pieces = spatial::JoinTuning::partsPerWorker * (std::size_t(helpers) + 1);
    // Samples of each list in proportion to its length, so that the
    // splitters, taken evenly from them all, cut the answer about evenly.
    std::vector<Pair> samples;           // MAY THROW
    samples.reserve(2 * pieces + width); // MAY THROW
    for (const QList<Pair>* list : sources) {
        const std::size_t n = std::size_t(list->size());
        const std::size_t taken = 1 + 2 * pieces * n / total;
        for (std::size_t i = 0; i < taken; ++i)
            samples.push_back(list->at(qsizetype((2 * i + 1) * n / (2 * taken))));
    }
    std::sort(samples.begin(), samples.end());
    // cuts[p * width + s]: where piece p starts in source s.
    std::vector<std::size_t> cuts((pieces + 1) * width); // MAY THROW
    for (std::size_t s = 0; s < width; ++s)
        cuts[pieces * width + s] = std::size_t(sources[s]->size());
    for (std::size_t p = 1; p < pieces; ++p) {
        const Pair& splitter = samples[p * samples.size() / pieces];
        for (std::size_t s = 0; s < width; ++s) {
            const Pair* const begin = sources[s]->constData();
            cuts[p * width + s] =
                std::size_t(std::lower_bound(begin, begin + sources[s]->size(), splitter) - begin);
        }
    }
    merged = unfilledList(total); // MAY THROW
    Pair* const out = merged.data();
    std::atomic<std::size_t> next{0};
    const std::function<void(unsigned)> work = [&](unsigned) { // MAY THROW
        Run runs[spatial::JoinTuning::maxWorkers];
        for (std::size_t p; (p = next.fetch_add(1, std::memory_order_relaxed)) < pieces;) {
            std::size_t at = 0, count = 0;
            for (std::size_t s = 0; s < width; ++s) {
                const std::size_t from = cuts[p * width + s], to = cuts[(p + 1) * width + s];
                at += from;
                if (from != to)
                    runs[count++] =
                        Run{sources[s]->constData() + from, sources[s]->constData() + to};
            }
            mergeRuns(runs, count, out + at);
        }
    };
    runWithPool(pool, helpers, work); // MAY THROW
    lists.clear();
    return merged;
}

namespace {

// Sorts the n keys and drops the repeats, n becoming the keys kept: each key
// as its offsets from the lowest ids (KeySpan), which sort as the keys do in
// fewer digits. MAY THROW std::bad_alloc, with the keys left unspecified.
void sortUnique(Key* keys, std::size_t& n) {
    if (n < 2)
        return;
    std::vector<Key> buffer(n); // MAY THROW
    KeySpan span;
    for (std::size_t i = 0; i < n; ++i)
        span.widen(keys[i]);
    span.settle();
    for (std::size_t i = 0; i < n; ++i)
        keys[i] = span.offsetsOf(keys[i]);
    const Key* const sorted = radixSort<spatial::pairKeyDigitBits>(
        keys, buffer.data(), n, span.keyBits, AsNumber()); // MAY THROW
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (i == 0 || sorted[i] != sorted[i - 1])
            keys[kept++] = span.keyAt(sorted[i]);
    }
    n = kept;
}

constexpr std::size_t entityKeysSortedFrom = spatial::JoinTuning::entityKeysSortedFrom;

} // namespace

void EntityPairCollection::reserve(std::size_t n) {
    if (n <= room)
        return;
    void* const grown = std::realloc(keys, n * sizeof(Key));
    if (grown == nullptr)
        throw std::bad_alloc();
    keys = static_cast<Key*>(grown);
    room = n;
}

void EntityPairCollection::makeRoom() {
    if (dropRepeats && count >= entityKeysSortedFrom) {
        const std::size_t before = count;
        sortUnique(keys, count); // MAY THROW
        dropRepeats = count <= before - before / 4;
        if (count <= room / 2)
            return;
    }
    reserve(std::max<std::size_t>(2 * room, 64)); // MAY THROW
}

EntityPairCollection EntityPairCollection::takeSorted() {
    EntityPairCollection result(std::move(*this));
    sortUnique(result.keys, result.count); // MAY THROW
    return result;
}

QList<std::pair<int, int>> mergedEntityPairs(const std::vector<EntityPairCollection>& lists) {
    std::size_t total = 0;
    for (const EntityPairCollection& list : lists)
        total += list.size();
    QList<std::pair<int, int>> result;
    result.reserve(qsizetype(total)); // MAY THROW
    std::vector<const Key*> at;       // MAY THROW
    for (const EntityPairCollection& list : lists)
        at.push_back(list.begin()); // MAY THROW
    for (;;) {
        std::size_t from = lists.size();
        for (std::size_t l = 0; l < lists.size(); ++l) {
            if (at[l] != lists[l].end() && (from == lists.size() || *at[l] < *at[from]))
                from = l;
        }
        if (from == lists.size())
            break;
        const Key key = *at[from]++;
        if (result.isEmpty() || keyOf(result.back().first, result.back().second) != key)
            result.append({idOf(key), posOf(key)});
    }
    return result;
}

} // namespace spatialindexpro::detail
