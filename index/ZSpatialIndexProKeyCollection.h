#pragma once

// The (id, pos) keys a region or nearest query finds, collected for the
// result map. Internal to the library: not installed, nothing exported.

#include "index/ZSpatialIndexProKey.h"
#include "index/ZSpatialIndexProObject.h"
#include "spatial/Tuning.h"

#include <cstddef>
#include <vector>

namespace spatialindexpro::detail {

// The keys of one answer: the first ones on the stack, up to a typical
// window's worth, the rest on the heap. The tree appends records by
// push_back; only their keys are kept.
class KeyCollection {
public:
    using value_type = ZSpatialIndexProObject;
    static constexpr std::size_t inlineCapacity = spatial::MapTuning::keysOnStack;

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

} // namespace spatialindexpro::detail
