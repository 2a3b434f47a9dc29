#pragma once

// The selection behind the packed build's cuts (RTreePack.h): given a range
// of keys and an accepted range of cut positions around a target, reorder
// the keys so that one position in the accepted range divides them by one
// axis. A cut needs no exact rank: the node limits leave room around the
// equal cut, and the first partition that lands in that room serves, which
// std::nth_element at the target cannot use (docs/performance.md gives the
// figures it was kept for).

#include "spatial/InsertionSort.h"
#include "spatial/Tuning.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace spatial {
namespace detail {

// Reorders keys begin .. end - 1 so that for the returned m, lo <= m <= hi,
// no key before m lies beyond a key from m on along axis (Key::centre[axis]).
// Requires begin <= lo <= target <= hi < end. A few quickselect partitions,
// kept as soon as one lands within lo .. hi, around a sampled pivot in large
// ranges and the median of three in others; then the target by an insertion
// sort or std::nth_element. The numbers are Tuning.h's.
template <typename Key>
std::size_t selectWithin(Key* first, std::size_t begin, std::size_t end, std::size_t lo,
                         std::size_t hi, std::size_t target, int axis) {
    using Coord = typename Key::coord_type;
    for (int round = 0; round < selectionPartitionRounds && end - begin > selectionPartitionAbove;
         ++round) {
        const std::size_t n = end - begin;
        Coord pivot;
        if (n >= selectionSampledPivotFrom) {
            constexpr std::size_t samples = selectionSamples;
            Coord sample[samples];
            for (std::size_t k = 0; k < samples; ++k)
                sample[k] = first[begin + (2 * k + 1) * n / (2 * samples)].centre[axis];
            std::sort(sample, sample + samples);
            pivot = sample[std::min(samples - 1, (target - begin) * samples / n)];
        } else {
            Coord a = first[begin].centre[axis];
            Coord b = first[begin + n / 2].centre[axis];
            const Coord c = first[end - 1].centre[axis];
            if (b < a)
                std::swap(a, b);
            if (c < b)
                b = a < c ? c : a;
            pivot = b;
        }
        // Lomuto's partition without a branch on the comparison: on
        // scattered keys the branch would be mispredicted every other time.
        std::size_t at = begin;
        for (std::size_t i = begin; i < end; ++i) {
            const Key key = first[i];
            first[i] = first[at];
            first[at] = key;
            at += key.centre[axis] < pivot ? 1 : 0;
        }
        if (at >= lo && at <= hi)
            return at;
        if (at < lo)
            begin = at;
        else
            end = at;
    }
    const auto less = [axis](const Key& a, const Key& b) {
        return a.centre[axis] < b.centre[axis];
    };
    if (end - begin <= selectionInsertionSortUpTo)
        insertionSort(first + begin, end - begin, less);
    else
        std::nth_element(first + begin, first + target, first + end, less);
    return target;
}

// The packed build's selection as a type (RTree::loadWith).
struct RangeSelection {
    template <typename Key>
    static std::size_t select(Key* first, std::size_t begin, std::size_t end, std::size_t lo,
                              std::size_t hi, std::size_t target, int axis) {
        return selectWithin(first, begin, end, lo, hi, target, axis);
    }
};

} // namespace detail
} // namespace spatial
