#include "index/ZSpatialIndexProKeyCollection.h"
#include "index/ZSpatialIndexProRadixSort.h"

#include "spatial/InsertionSort.h"
#include "spatial/Tuning.h"

#include <functional>

namespace spatialindexpro::detail {

// Bytes as digits: a few passes' counts, cheap to clear for the few hundred
// keys of a typical large window, and the bytes all keys share (the high
// ones of small ids and positions) are skipped.
Key* KeyCollection::sorted() {
    if (count <= inlineCapacity) {
        spatial::detail::insertionSort(inlineKeys, count, std::less<Key>());
        return inlineKeys;
    }
    heap.insert(heap.end(), inlineKeys, inlineKeys + inlineCapacity);
    std::vector<Key> buffer(heap.size()); // MAY THROW
    if (radixSort<spatial::keyDigitBits>(heap.data(), buffer.data(), heap.size(), 64, AsNumber()) !=
        heap.data())
        heap.swap(buffer);
    return heap.data();
}

} // namespace spatialindexpro::detail
