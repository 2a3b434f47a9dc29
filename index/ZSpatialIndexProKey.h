#pragma once

// The one key codec of the index: an (id, pos) pair, or a pair of entity
// ids, as one unsigned number that sorts as the pair does. The result maps,
// the pair lists and the entity pairs sort these. Internal to the library:
// not installed, nothing exported.

#include <cstdint>

namespace spatialindexpro::detail {

// The first int in the high half, the second in the low one, each with its
// sign bit flipped.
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

} // namespace spatialindexpro::detail
