#pragma once

// The floor of the index's map answers, for the benchmarks to set the
// shipped maps beside: the records collected by a plain walk (the nearest
// map: every leaf in tree order, no test; a window: the tree's own query),
// their (id, pos) keys sorted by a plain radix sort, and the map appended
// in key order with one shared set per combination of small positions.
// What any map of the answer costs at least; written apart from the index,
// the plain way.

#include "BenchData.h"

#include "index/ZSpatialIndexProDiagnostics.h"

#include <QMap>
#include <QSet>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

namespace bench {

inline void collectLeaves(const ZSpatialIndexPro::Tree::node_type& node, std::vector<Record>& out) {
    if (node.level == 0) {
        out.insert(out.end(), node.values, node.values + node.count);
        return;
    }
    for (std::uint32_t i = 0; i < node.count; ++i)
        collectLeaves(*node.children[i], out);
}

// Four stable passes of 16 bits over (id, pos) with the sign bits flipped;
// std::sort below a size where the passes' counts cost more than sorting.
inline void radixSortKeys(std::vector<std::uint64_t>& keys) {
    if (keys.size() < 4096) {
        std::sort(keys.begin(), keys.end());
        return;
    }
    std::vector<std::uint64_t> buffer(keys.size());
    std::vector<std::size_t> count(65536);
    for (int shift = 0; shift < 64; shift += 16) {
        std::fill(count.begin(), count.end(), 0);
        for (const std::uint64_t k : keys)
            ++count[(k >> shift) & 0xffff];
        std::size_t offset = 0;
        for (std::size_t& c : count) {
            const std::size_t here = c;
            c = offset;
            offset += here;
        }
        for (const std::uint64_t k : keys)
            buffer[count[(k >> shift) & 0xffff]++] = k;
        keys.swap(buffer);
    }
}

inline QMap<int, QSet<int>> mapOfRecords(const std::vector<Record>& records) {
    static const std::vector<QSet<int>> shared = [] {
        std::vector<QSet<int>> sets(256);
        for (unsigned m = 0; m < 256; ++m) {
            for (int pos = 0; pos < 8; ++pos) {
                if (m & (1u << pos))
                    sets[m].insert(pos);
            }
        }
        return sets;
    }();
    std::vector<std::uint64_t> keys;
    keys.reserve(records.size());
    for (const Record& r : records)
        keys.push_back(std::uint64_t(std::uint32_t(r.id) ^ 0x80000000u) << 32 |
                       (std::uint32_t(r.pos) ^ 0x80000000u));
    radixSortKeys(keys);
    QMap<int, QSet<int>> map;
    for (std::size_t i = 0; i < keys.size();) {
        const int id = int(std::uint32_t(keys[i] >> 32) ^ 0x80000000u);
        unsigned mask = 0;
        QSet<int> other;
        for (; i < keys.size() && int(std::uint32_t(keys[i] >> 32) ^ 0x80000000u) == id; ++i) {
            const int pos = int(std::uint32_t(keys[i]) ^ 0x80000000u);
            if (pos >= 0 && pos < 8)
                mask |= 1u << pos;
            else
                other.insert(pos);
        }
        if (other.isEmpty()) {
            map.insert(map.cend(), id, shared[mask]);
        } else {
            for (int pos = 0; pos < 8; ++pos) {
                if (mask & (1u << pos))
                    other.insert(pos);
            }
            map.insert(map.cend(), id, other);
        }
    }
    return map;
}

// The nearest map's floor: every entry of the tree.
inline QMap<int, QSet<int>> nearestMapFloor(const ZSpatialIndexPro::Tree& tree) {
    std::vector<Record> records;
    records.reserve(tree.size());
    collectLeaves(*tree.rootNode(), records);
    return mapOfRecords(records);
}

// A window map's floor: the tree's query, then the map.
inline QMap<int, QSet<int>> windowMapFloor(const ZSpatialIndexPro::Tree& tree, const QueryBox& q) {
    std::vector<Record> records;
    tree.query(spatial::SpatialPredicate<double, 2, spatial::detail::intersects_tag>(
                   ZSpatialIndexPro::Tree::box_type(q.min, q.max)),
               std::back_inserter(records));
    return mapOfRecords(records);
}

} // namespace bench
