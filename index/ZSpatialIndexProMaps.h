#pragma once

// The host's result maps: the (id, pos) pairs a query finds, collected as
// keys that sort as the pairs do, turned into the map from id to the set of
// positions. Internal to the library: not installed, nothing exported.

#include "index/ZSpatialIndexProObject.h"

#include <QMap>
#include <QSet>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace spatialindexpro::detail {

// An (id, pos) pair as one unsigned number that sorts as the pair does: id
// in the high half, pos in the low one, each with its sign bit flipped.
using Key = std::uint64_t;

inline Key keyOf(int id, int pos) {
    return Key(std::uint32_t(id) ^ 0x80000000u) << 32 | (std::uint32_t(pos) ^ 0x80000000u);
}
inline int idOf(Key key) {
    return int(std::uint32_t(key >> 32) ^ 0x80000000u);
}
inline int posOf(Key key) {
    return int(std::uint32_t(key) ^ 0x80000000u);
}

// Sorts n numbers below 2^bits, stably: least significant digit of
// DigitBits first, one counting pass per digit that not all numbers share,
// into buffer (room for n) and back; the counts of all digits come from one
// read of the numbers. Returns where the sorted numbers are: numbers or
// buffer. Allocates the counts (2^DigitBits a digit): std::bad_alloc may
// come out before any number moved.
template <int DigitBits>
std::uint64_t* radixSort(std::uint64_t* numbers, std::uint64_t* buffer, std::size_t n, int bits) {
    constexpr std::size_t radix = std::size_t(1) << DigitBits;
    const int passes = (bits + DigitBits - 1) / DigitBits;
    if (passes == 0 || n < 2)
        return numbers;
    auto digitOf = [](std::uint64_t v, int d) {
        return std::size_t(v >> (DigitBits * d)) & (radix - 1);
    };
    std::vector<std::size_t> counts(std::size_t(passes) * radix, 0); // MAY THROW
    for (std::size_t i = 0; i < n; ++i) {
        for (int d = 0; d < passes; ++d)
            ++counts[std::size_t(d) * radix + digitOf(numbers[i], d)];
    }
    for (int d = 0; d < passes; ++d) {
        std::size_t* const count = &counts[std::size_t(d) * radix];
        if (count[digitOf(numbers[0], d)] == n)
            continue;
        std::size_t offset = 0;
        for (std::size_t digit = 0; digit < radix; ++digit) {
            const std::size_t c = count[digit];
            count[digit] = offset;
            offset += c;
        }
        for (std::size_t i = 0; i < n; ++i)
            buffer[count[digitOf(numbers[i], d)]++] = numbers[i];
        std::swap(numbers, buffer);
    }
    return numbers;
}

// The keys of one answer: the first ones on the stack, up to a typical
// window's worth, the rest on the heap. The tree appends records by
// push_back; only their keys are kept.
class KeyCollection {
public:
    using value_type = ZSpatialIndexProObject;
    static constexpr std::size_t inlineCapacity = 32;

    void push_back(const ZSpatialIndexProObject& record) { push(keyOf(record.id, record.pos)); }
    void push(Key key) {
        if (count < inlineCapacity)
            inlineKeys[count] = key;
        else
            heap.push_back(key);
        ++count;
    }
    // Room for n keys in all, so that pushing them and sorting them
    // allocates only the sort's buffer.
    void reserve(std::size_t n) {
        if (n > inlineCapacity)
            heap.reserve(n);
    }
    std::size_t size() const { return count; }

    // The keys in one array, sorted; the collection is left unspecified.
    // Insertion sort for a window's worth, mostly runs of one id; beyond it
    // a radix sort, linear in the number of keys.
    Key* sorted();

private:
    std::size_t count = 0;
    Key inlineKeys[inlineCapacity];
    std::vector<Key> heap;
};

// The map from id to the set of positions found: the same map as inserting
// each record's id and pos in any order, built from the keys sorted, so
// that each id is appended at the map's end and each set is built once, at
// its final size, or taken from the shared ones.
QMap<int, QSet<int>> resultMap(KeyCollection& keys);

} // namespace spatialindexpro::detail
