#pragma once

#include <cstddef>

namespace spatial {
namespace detail {

// Sorts [first, first + n) by less, stably: an element moves only past
// elements it is strictly less than. For the few elements of a node's worth
// or a small range, where it costs less than std::sort's set-up.
template <typename Element, typename Less>
void insertionSort(Element* first, std::size_t n, const Less& less) {
    for (std::size_t i = 1; i < n; ++i) {
        const Element current = first[i];
        std::size_t j = i;
        for (; j > 0 && less(current, first[j - 1]); --j)
            first[j] = first[j - 1];
        first[j] = current;
    }
}

} // namespace detail
} // namespace spatial
