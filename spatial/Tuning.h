#pragma once

// When the walks that list a whole level of the tree at once take over from
// the depth-first ones. Listing a level lets the loads of all its nodes
// overlap, which pays only where the nodes come from memory, not from the
// caches; so each threshold is the tree size, in entries, at which the
// tree's nodes outgrow a cache. The tree takes its tuning as its last
// template argument; every choice gives the same entries in the same order
// and the same tree, so a tuning only moves speed.
//
// The arithmetic, for a node of nodeBytes bytes: a tree built one by one
// holds about 2.8 entries a leaf, and its internal nodes add another half of
// the leaves, so about 0.56 nodes an entry: bytesPerEntry = nodeBytes * 5 / 9.
// The caches are those of a current x86-64 machine: a core's own L2 of 1 MiB
// and a shared last level of 32 MiB. Each threshold is a power of two.

#include <cstddef>
#include <cstdint>

namespace spatial {

namespace detail {

// The least power of two that is at least n (1 for n = 0).
constexpr std::uint64_t ceilPowerOfTwo(std::uint64_t n) {
    std::uint64_t power = 1;
    while (power < n)
        power *= 2;
    return power;
}

} // namespace detail

struct DefaultTuning {
    static constexpr std::uint64_t coreCacheBytes = std::uint64_t(1) << 20;
    static constexpr std::uint64_t sharedCacheBytes = std::uint64_t(32) << 20;

    static constexpr std::uint64_t bytesPerEntry(std::size_t nodeBytes) {
        return std::uint64_t(nodeBytes) * 5 / 9;
    }

    // Window queries list level by level from the tree whose nodes fill half
    // a core's cache (the other half holds what the caller does with the
    // entries); below, the caches hold the tree and only the listing's own
    // work would show.
    static constexpr std::uint64_t levelQueryFrom(std::size_t nodeBytes) {
        return detail::ceilPowerOfTwo(coreCacheBytes / 2 / bytesPerEntry(nodeBytes));
    }

    // Beyond the shared cache a covered subtree (one whose box lies inside
    // the query box) is listed level by level too, and the leaves a query
    // lists are asked for with their entries; in a tree the shared cache
    // holds, that bookkeeping costs more than the loads it overlaps.
    static constexpr std::uint64_t coveredListingFrom(std::size_t nodeBytes) {
        return detail::ceilPowerOfTwo(sharedCacheBytes / bytesPerEntry(nodeBytes));
    }

    // Removal's search lists level by level in a tree sixteen times the
    // query's threshold: unlike the query, it then enters up to half again as
    // many nodes as the depth-first search, which stops at the first match,
    // so the overlap must win back more.
    static constexpr std::uint64_t levelSearchFrom(std::size_t nodeBytes) {
        return 16 * levelQueryFrom(nodeBytes);
    }

    // The nodes the query's listing holds (the level it reads and the level
    // it lists take turns in two halves: 1024 nodes a level, 16 bytes each,
    // 32 KiB on the stack), and removal's search (every level it lists, one
    // after the other, 16 bytes each). A walk that would list more finishes
    // depth first.
    static constexpr std::uint32_t levelQueryCapacity = 2048;
    static constexpr std::uint32_t levelSearchCapacity = 256;
};

// Every level walk in every tree, however small: what the reference check and
// the tests use to compare the level walks with the depth-first ones on small
// trees.
struct LevelWalksEverywhere : DefaultTuning {
    static constexpr std::uint64_t levelQueryFrom(std::size_t) { return 0; }
    static constexpr std::uint64_t coveredListingFrom(std::size_t) { return 0; }
    static constexpr std::uint64_t levelSearchFrom(std::size_t) { return 0; }
};

// The pair queries on a host's thread pool (index/ZSpatialIndexProJoin.cpp)
// and the entity pairs' collection.
struct JoinTuning {
    // The pool is used from this many entries in the trees together:
    // handing parts to pool threads and waiting for them costs up to 0.4 ms
    // where we measured, the walk about 85 ns an entry, so from 16,384
    // entries (1.4 ms of walk, of which three quarters move to other threads)
    // the hand-over is won back (measured: docs/performance.md, measurement
    // log, "the pair list in place, the join on threads").
    static constexpr std::uint64_t poolFrom = 16384;
    // At most this many workers, the calling thread included: beyond four the
    // lists' memory, not the walk, sets the time (measured: the same entry,
    // eight threads took the time of four on the 10^6 drawing).
    static constexpr unsigned maxWorkers = 4;
    // Parts a worker: enough that a worker done early takes over parts of the
    // others, few enough that cutting them costs nothing beside the walk
    // (assumed, not measured apart: 64 parts cost 64 node-pair visits).
    static constexpr std::size_t partsPerWorker = 16;
    // An entity pairs' collection below this many keys (512 KiB) grows without
    // dropping its repeats: below it the room is small beside the walk's
    // data, and each sort for the repeats costs a pass over the keys
    // (assumed, not measured apart).
    static constexpr std::size_t entityKeysSortedFrom = std::size_t(1) << 16;
};

} // namespace spatial
