#pragma once

// The one radix sort of the index, for the result maps' keys, the pair
// lists' and the entity pairs' numbers and, a key at a time, pairs of keys.
// Internal to the library: not installed, nothing exported.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace spatialindexpro::detail {

// Sorts n items by numberOf(item), a number below 2^bits, stably: least
// significant digit of DigitBits first, one counting pass per digit that not
// all items share, into buffer (room for n) and back; the counts of all
// digits come from one read of the items. Returns where the sorted items
// are: items or buffer. Allocates the counts (2^DigitBits a digit):
// std::bad_alloc may come out before any item moved. Count holds a count
// of items: std::uint32_t for n below 2^32 halves the counts.
template <int DigitBits, typename Count = std::size_t, typename Item, typename NumberOf>
Item* radixSort(Item* items, Item* buffer, std::size_t n, int bits, const NumberOf& numberOf) {
    constexpr std::size_t radix = std::size_t(1) << DigitBits;
    const int passes = (bits + DigitBits - 1) / DigitBits;
    if (passes == 0 || n < 2)
        return items;
    auto digitOf = [&numberOf](const Item& item, int d) {
        return std::size_t(std::uint64_t(numberOf(item)) >> (DigitBits * d)) & (radix - 1);
    };
    std::vector<Count> counts(std::size_t(passes) * radix, 0); // MAY THROW
    for (std::size_t i = 0; i < n; ++i) {
        for (int d = 0; d < passes; ++d)
            ++counts[std::size_t(d) * radix + digitOf(items[i], d)];
    }
    for (int d = 0; d < passes; ++d) {
        Count* const count = &counts[std::size_t(d) * radix];
        if (count[digitOf(items[0], d)] == n)
            continue;
        Count offset = 0;
        for (std::size_t digit = 0; digit < radix; ++digit) {
            const Count c = count[digit];
            count[digit] = offset;
            offset += c;
        }
        for (std::size_t i = 0; i < n; ++i)
            buffer[count[digitOf(items[i], d)]++] = items[i];
        std::swap(items, buffer);
    }
    return items;
}

// The numbers themselves, for radixSort() of plain numbers.
struct AsNumber {
    std::uint64_t operator()(std::uint64_t number) const { return number; }
};

} // namespace spatialindexpro::detail
