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
#include <limits>
#include <memory>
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

using EntryPair = ZSpatialIndexProPair;

// A list of n pairs whose storage is allocated and left as it comes: each
// pair is written before the list is read. Qt 6.4's lists offer no such
// size without filling the pairs, which for a large list is a serial pass
// over fresh memory. MAY THROW std::bad_alloc.
QList<EntryPair> unfilledList(std::size_t n) {
    const auto allocated = QTypedArrayData<EntryPair>::allocate(qsizetype(n));
    if (allocated.first == nullptr)
        throw std::bad_alloc();
    return QList<EntryPair>(
        QArrayDataPointer<EntryPair>(allocated.first, allocated.second, qsizetype(n)));
}

// One list's share of a piece of the merge.
struct Run {
    const EntryPair* begin;
    const EntryPair* end;
};

// Merges the sorted runs into out, forward, the lowest head first.
void mergeRuns(Run* runs, std::size_t count, EntryPair* out) {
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

QList<EntryPair> mergedPairs(std::vector<QList<EntryPair>>& lists, QThreadPool* pool) {
    std::vector<QList<EntryPair>*> sources; // MAY THROW
    std::size_t total = 0;
    for (QList<EntryPair>& list : lists) {
        if (!list.isEmpty())
            sources.push_back(&list); // MAY THROW
        total += std::size_t(list.size());
    }
    QList<EntryPair> merged;
    if (sources.size() <= 1) {
        if (!sources.empty())
            merged.swap(*sources.front());
        lists.clear();
        return merged;
    }
    // One run a source in a piece: there is a list a worker.
    const unsigned helpers = unsigned(lists.size() - 1);
    const std::size_t width = sources.size();
    assert(width <= spatial::JoinTuning::maxWorkers);
    const std::size_t pieces = spatial::JoinTuning::partsPerWorker * (std::size_t(helpers) + 1);
    // Samples of each list in proportion to its length, so that the
    // splitters, taken evenly from them all, cut the answer about evenly.
    std::vector<EntryPair> samples;      // MAY THROW
    samples.reserve(2 * pieces + width); // MAY THROW
    for (const QList<EntryPair>* list : sources) {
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
        const EntryPair& splitter = samples[p * samples.size() / pieces];
        for (std::size_t s = 0; s < width; ++s) {
            const EntryPair* const begin = sources[s]->constData();
            cuts[p * width + s] =
                std::size_t(std::lower_bound(begin, begin + sources[s]->size(), splitter) - begin);
        }
    }
    merged = unfilledList(total); // MAY THROW
    EntryPair* const out = merged.data();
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

using Pair = EntityPairCollection::Pair;

// An entity pair as a key (keyOf), so that KeySpan gives its offsets, and back.
Key keyOfPair(const Pair& p) {
    return keyOf(p.first, p.second);
}
Pair pairOfKey(Key key) {
    return Pair(idOf(key), posOf(key));
}

// Sorts the n pairs, whose offsets in span take 32 bits (n below 2^32), and
// drops the repeats, n becoming the pairs kept, inside their own storage:
// pair i as one 32-bit number of its offsets written over the first half of
// pair i / 2, which has been read already, the second half of the storage
// the radix sort's buffer, the repeats dropped among the numbers, and each
// number kept widened back into its pair from whichever end leaves every
// number not yet read in place. No memory but the sort's counts. MAY THROW
// std::bad_alloc (the counts), with the pairs left unspecified.
void sortUniqueInPlace(Pair* pairs, std::size_t& n, const KeySpan& span) {
    // The ids are ints, which their unsigned counterparts may reach.
    std::uint32_t* const numbers = reinterpret_cast<std::uint32_t*>(pairs);
    for (std::size_t i = 0; i < n; ++i)
        numbers[i] = std::uint32_t(span.offsetsOf(keyOfPair(pairs[i])));
    std::uint32_t* const sorted = radixSort<spatial::pairKeyDigitBits, std::uint32_t>(
        numbers, numbers + n, n, span.keyBits, AsNumber()); // MAY THROW
    std::size_t kept = 1;
    std::uint32_t last = sorted[0];
    for (std::size_t i = 1; i < n; ++i) {
        const std::uint32_t number = sorted[i];
        sorted[kept] = number;
        kept += std::size_t(number != last);
        last = number;
    }
    auto widen = [&](std::size_t i) { pairs[i] = pairOfKey(span.keyAt(sorted[i])); };
    // Pair i takes the places of numbers 2i and 2i + 1: from the first half
    // the numbers above i are read already when it is written, from the
    // second half those below n + i + 1 are.
    if (sorted == numbers) {
        for (std::size_t i = kept; i-- > 0;)
            widen(i);
    } else {
        for (std::size_t i = 0; i < kept; ++i)
            widen(i);
    }
    n = kept;
}

// Sorts the n pairs, whose offsets in span take up to 64 bits, and drops the
// repeats, n becoming the pairs kept: pair i as one 64-bit number of its
// offsets in its own place (where the storage is aligned for it, as a
// list's is; else in a copy), radix sorted with a buffer of a number a pair,
// the repeats dropped as the numbers are widened back into pairs in order.
// The places are reached as bytes (memcpy) where they hold pairs. MAY THROW
// std::bad_alloc, with the pairs left unspecified.
void sortUniqueWide(Pair* pairs, std::size_t& n, const KeySpan& span) {
    static_assert(sizeof(Pair) == sizeof(std::uint64_t), "a pair's place holds its number");
    std::unique_ptr<std::uint64_t[]> buffer(new std::uint64_t[n]); // MAY THROW
    std::unique_ptr<std::uint64_t[]> apart;
    std::uint64_t* numbers = reinterpret_cast<std::uint64_t*>(pairs);
    if (reinterpret_cast<std::uintptr_t>(pairs) % alignof(std::uint64_t) != 0) {
        apart.reset(new std::uint64_t[n]); // MAY THROW
        numbers = apart.get();
    }
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t number = span.offsetsOf(keyOfPair(pairs[i]));
        std::memcpy(numbers + i, &number, sizeof(number));
    }
    const std::uint64_t* const sorted = radixSort<spatial::pairKeyDigitBits>(
        numbers, buffer.get(), n, span.keyBits, AsNumber()); // MAY THROW
    // Pair kept is written over number kept, which is read already.
    std::size_t kept = 0;
    std::uint64_t before = 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t number;
        std::memcpy(&number, sorted + i, sizeof(number));
        const Pair p = pairOfKey(span.keyAt(number));
        std::memcpy(reinterpret_cast<unsigned char*>(pairs) + kept * sizeof(p), &p, sizeof(p));
        kept += std::size_t((i == 0) | (number != before));
        before = number;
    }
    n = kept;
}

// Sorts the n pairs and drops the repeats, n becoming the pairs kept: where
// both sides' ids offset from their lowest take 32 bits together (most
// drawings number their entities densely), as 32-bit numbers in half of
// their own storage; else as 64-bit numbers in their own places, with a
// buffer of a number a pair. MAY THROW std::bad_alloc, with the pairs left unspecified.
void sortUniquePairs(Pair* pairs, std::size_t& n) {
    if (n < 2)
        return;
    KeySpan span;
    for (std::size_t i = 0; i < n; ++i)
        span.widen(keyOfPair(pairs[i]));
    span.settle();
    if (n <= std::numeric_limits<std::uint32_t>::max() && span.keyBits <= 32) {
        sortUniqueInPlace(pairs, n, span); // MAY THROW
        return;
    }
    sortUniqueWide(pairs, n, span); // MAY THROW
}

constexpr std::size_t entityKeysSortedFrom = spatial::JoinTuning::entityKeysSortedFrom;
constexpr std::size_t entityPairsAhead = spatial::JoinTuning::entityPairsAhead;

} // namespace

void EntityPairCollection::makeRoom() {
    if (dropRepeats && count >= std::max(sortAt, entityKeysSortedFrom)) {
        const std::size_t before = count;
        sortUniquePairs(at, count); // MAY THROW
        dropRepeats = count <= before - before / 4;
        sortAt = 2 * count;
        if (count < room)
            return;
    }
    pairs.resize(qsizetype(room + entityPairsAhead)); // MAY THROW
    at = pairs.data();
    room = std::size_t(pairs.size());
}

QList<std::pair<int, int>> EntityPairCollection::takeSorted() {
    EntityPairCollection taken(std::move(*this));
    sortUniquePairs(taken.at, taken.count); // MAY THROW
    taken.pairs.resize(qsizetype(taken.count));
    return std::move(taken.pairs);
}

QList<std::pair<int, int>> mergedEntityPairs(std::vector<QList<std::pair<int, int>>>& lists) {
    std::size_t total = 0, filled = 0, last = 0;
    for (std::size_t l = 0; l < lists.size(); ++l) {
        total += std::size_t(lists[l].size());
        if (!lists[l].isEmpty()) {
            ++filled;
            last = l;
        }
    }
    if (filled <= 1)
        return filled == 0 ? QList<Pair>() : std::move(lists[last]);
    QList<Pair> result;
    result.reserve(qsizetype(total)); // MAY THROW
    std::vector<const Pair*> at, end; // MAY THROW
    for (const QList<Pair>& list : std::as_const(lists)) {
        at.push_back(list.constData());                // MAY THROW
        end.push_back(list.constData() + list.size()); // MAY THROW
    }
    for (;;) {
        std::size_t from = lists.size();
        for (std::size_t l = 0; l < lists.size(); ++l) {
            if (at[l] != end[l] && (from == lists.size() || *at[l] < *at[from]))
                from = l;
        }
        if (from == lists.size())
            break;
        const Pair pair = *at[from]++;
        if (result.isEmpty() || result.constLast() != pair)
            result.append(pair);
    }
    lists.clear();
    return result;
}

} // namespace spatialindexpro::detail
