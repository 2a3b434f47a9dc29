#pragma once

// Every tuning constant of the tree and of the index, in one place, as plain
// numbers (no Qt, so that index/ can include this file). A tuning constant
// moves only speed or memory: every value gives the same entries in the same
// order and the same tree. Each says what it is and what it rests on:
// arithmetic, a measurement (docs/performance.md, the section or the entry of
// its measurement log named), or a choice or an assumption, said as such.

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

// ---------------------------------------------------------------------------
// The level walks and the spares: the tree's Tuning, its last template
// argument (RTreeFwd.h).
//
// The walks that list a whole level of the tree at once let the loads of all
// its nodes overlap, which pays only where the nodes come from memory, not
// from the caches; so each threshold is meant as the tree size, in entries,
// at which the tree's nodes outgrow a cache.
//
// The arithmetic, for a node of nodeBytes bytes: a tree built one by one
// takes about five ninths of a node an entry, leaves and internal nodes
// together, so bytesPerEntry = nodeBytes * 5 / 9 (measured: docs/performance.md,
// "Packed trees and k nearest", the bytes an entry of the trees built one by
// one, which come out a little below it). Each threshold is rounded up to a
// power of two.
//
// Assumed, not read from the machine: the cache sizes below, a core's own L2
// and a last level shared by all cores. Machines differ: the one the
// thresholds were measured on has half that L2 a core (docs/performance.md,
// "Last run", its machine.txt). What was measured is that each walk loses
// below its threshold and gains above it, at the benchmark sizes named with
// it; where between those sizes the gain sets in was not measured, and the
// arithmetic, not a measurement, places the threshold there.
struct DefaultTuning {
    static constexpr std::uint64_t coreCacheBytes = std::uint64_t(1) << 20;
    static constexpr std::uint64_t sharedCacheBytes = std::uint64_t(32) << 20;

    static constexpr std::uint64_t bytesPerEntry(std::size_t nodeBytes) {
        return std::uint64_t(nodeBytes) * 5 / 9;
    }

    // Window queries list level by level from the tree whose nodes fill half
    // a core's cache (the other half holds what the caller does with the
    // entries); below, the caches hold the tree and only the listing's own
    // work would show. Measured: docs/performance.md, "Last run", the level
    // query forced on every size against TarnDepthFirst (the 1e3 and 1e4
    // rows), and its log entry "the window queries level by level and the
    // maps".
    static constexpr std::uint64_t levelQueryFrom(std::size_t nodeBytes) {
        return detail::ceilPowerOfTwo(coreCacheBytes / 2 / bytesPerEntry(nodeBytes));
    }

    // Beyond the shared cache a covered subtree (one whose box lies inside
    // the query box) is listed level by level too, and the leaves a query
    // lists are asked for with their entries; in a tree the shared cache
    // holds, that bookkeeping costs more than the loads it overlaps.
    // Measured: docs/performance.md, log entries "covered subtrees listed level
    // by level" (the large windows of the 1e4, 1e5, 1e6 and county rows) and
    // "the covered listing only beyond the caches" (the county rows).
    static constexpr std::uint64_t coveredListingFrom(std::size_t nodeBytes) {
        return detail::ceilPowerOfTwo(sharedCacheBytes / bytesPerEntry(nodeBytes));
    }

    // Removal's search lists level by level in a tree sixteen times the
    // query's threshold: unlike the query, it then enters up to half again as
    // many nodes as the depth-first search, which stops at the first match,
    // so the overlap must win back more. The factor is a choice that puts the
    // threshold between the sizes measured: docs/performance.md, "What makes
    // it fast" (removal's level search) and log entry "performance, second
    // round" (the county and 1e4 rows against the 1e5 and 1e6 ones).
    static constexpr std::uint64_t levelSearchFrom(std::size_t nodeBytes) {
        return 16 * levelQueryFrom(nodeBytes);
    }

    // The nodes the query's listing holds (the level it reads and the level
    // it lists take turns in two halves, 16 bytes a node on the stack), and
    // removal's search (every level it lists, one after the other, 16 bytes
    // each). A walk that would list more finishes depth first. Chosen for
    // the stack they take; no other sizes were measured.
    static constexpr std::uint32_t levelQueryCapacity = 2048;
    static constexpr std::uint32_t levelSearchCapacity = 256;

    // The spare nodes a removal keeps, in insertions that each split a node on
    // every level and add a root (RTree::sparesKeptAfterRemoval): with these,
    // the next changes mostly allocate nothing. Measured: docs/performance.md,
    // log entry "performance, second round" (the remove rows'
    // allocations_per_op); "Memory" gives the bytes.
    static constexpr std::uint32_t insertionsSparedAfterRemoval = 8;
};

// Every level walk in every tree, however small: what the reference check and
// the tests use to compare the level walks with the depth-first ones on small
// trees.
struct LevelWalksEverywhere : DefaultTuning {
    static constexpr std::uint64_t levelQueryFrom(std::size_t) { return 0; }
    static constexpr std::uint64_t coveredListingFrom(std::size_t) { return 0; }
    static constexpr std::uint64_t levelSearchFrom(std::size_t) { return 0; }
};

namespace detail {

// ---------------------------------------------------------------------------
// The level query's covered listing (RTreeLevelQuery.h).

// The covered leaves the listing asks for ahead of their copy: the leaves'
// list is delivered whenever this many wait in it, which stay in the caches
// until they are copied. A choice; docs/performance.md, log entry "covered
// subtrees listed level by level", shows the packed trees' large windows with
// it.
constexpr std::uint32_t coveredLeavesAhead = 128;

// ---------------------------------------------------------------------------
// The packed build (RTreePack.h) and its selection (PackSelection.h). What
// was measured is the selection with these values as a whole, against
// std::nth_element at the equal cut: docs/performance.md, log entries "the
// packed build's keys and selection" (the Pack/Build rows, TarnLoadNthElement),
// "the packed build and the k-nearest search" and its "second pass".

// A cut may land up to 1 / packCutSlackShare of its range away from equal,
// where the node limits allow: the wider the accepted range, the more often
// the selection's first partition lands in it; an eighth keeps the groups
// near equal.
constexpr std::size_t packCutSlackShare = 8;

// Partitions tried before std::nth_element takes over. Each is one pass
// over what is left of the range; a pivot equal to most keys (many ties)
// moves nothing, and this bounds the passes lost to it. A choice.
constexpr int selectionPartitionRounds = 4;

// Ranges of more keys than this are partitioned first; the smallest are
// sorted at once (selectionInsertionSortUpTo). A choice.
constexpr std::size_t selectionPartitionAbove = 8;

// From this many keys the pivot is the sample, of selectionSamples spread
// over the range, whose rank matches the target's: their sort is a few
// dozen comparisons, small against the pass it saves over this many keys
// and more, and it mostly lands within the accepted range at once. Below,
// the median of three. Measured: the same samples from fewer keys on
// changed nothing beyond the noise (log entry "the packed build and the
// k-nearest search, second pass").
constexpr std::size_t selectionSampledPivotFrom = 1024;
constexpr std::size_t selectionSamples = 15;

// Ranges of at most this many keys left after the partitions, such as a
// node's four leaves of four entries, are cut by an insertion sort: cheaper
// than std::nth_element's partitions at that size (log entry "the packed
// build and the k-nearest search, second pass").
constexpr std::size_t selectionInsertionSortUpTo = 16;

// ---------------------------------------------------------------------------
// The k-nearest search (RTreeKNearest.h).

// Up to this k the best entries are kept in a sorted array inside the
// search, beyond it in a bounded heap: for small k an insertion moves a few
// entries where a heap sifts through all of them. Measured: docs/performance.md,
// log entry "the k-nearest search, third pass" (the sorted array for k up to
// this, against the heap).
constexpr std::size_t kNearestSortedUpTo = 16;

// The waiting nodes and the opened nodes with children waiting that the
// search holds without a heap allocation; beyond, its lists grow on the heap.
// A choice, not measured.
constexpr std::size_t kNearestInlineNodes = 64;

// ---------------------------------------------------------------------------
// The region predicates (RegionGeometry.h).

// A polygon's inner boxes are tried at shares of its bounds in steps of one
// regionInnerSteps-th, largest first, the wide and the tall one at
// regionInnerThinShare of the first one's share on their thin side. They only
// save tests. A choice; docs/performance.md, log entry "region queries and
// the move", has the octagon with them.
constexpr int regionInnerSteps = 10;
constexpr double regionInnerThinShare = 0.8;

} // namespace detail

// ---------------------------------------------------------------------------
// The index (index/).

// The records a region query gathers on the stack before it copies them into
// the list it returns (40 bytes each): a block of 128 answers a small window
// with one allocation in 5 KiB of stack, beside the level query's listing.
// Measured against 512: docs/performance.md, log entry "region queries and
// the move".
constexpr std::size_t regionRecordsBlock = 128;

// The result maps (index/ZSpatialIndexProKeyCollection.h, index/ZSpatialIndexProMaps.cpp).
struct MapTuning {
    // Keys of one answer kept on the stack before the heap is used: a small
    // window's worth, sorted by insertion; beyond, by the radix sort
    // (a choice: the maps built with it are measured in docs/performance.md,
    // measurement log, "2026-12-22: performance, first round", not against
    // other sizes).
    static constexpr std::size_t keysOnStack = 32;
    // Sets of positions drawn from 0 .. sharedPositions - 1 are shared from one
    // table of 2^sharedPositions sets built on first use: most entities sit
    // under a few small positions (a choice, measured only as part of the
    // maps: the same entry).
    static constexpr int sharedPositions = 8;
};

// The radix sort of 64-bit (id, pos) keys, in the maps and in the pair lists
// sorted apart, takes bytes as digits: few counts to clear for the few
// hundred keys of a large window, and a byte all keys share is skipped (a
// choice, not measured against other widths).
constexpr unsigned keyDigitBits = 8;

// The pair lists' radix sort (index/ZSpatialIndexProPairCollection.cpp): a
// pair as one 64-bit number of offsets in 11-bit digits; 8-bit digits and a
// most-significant-digit first pass did not do better (measured:
// docs/performance.md, measurement log, "2026-12-25: the pair list in place,
// the join on threads").
constexpr unsigned pairKeyDigitBits = 11;

// ---------------------------------------------------------------------------
// The pair queries on a host's thread pool (index/ZSpatialIndexProJoin.cpp)
// and the entity pairs' collection (index/ZSpatialIndexProPairCollection.cpp).
struct JoinTuning {
    // The pool is used from this many entries in the trees together:
    // starting and joining three threads took up to 0.4 ms where we measured
    // (a pool's threads, already running, cost less; not measured apart), the
    // walk about 85 ns an entry, so from 16,384 entries (1.4 ms of walk, of
    // which three quarters move to other threads) the hand-over is won back
    // (measured: docs/performance.md, measurement log, "the pair list in
    // place, the join on threads").
    static constexpr std::uint64_t poolFrom = 16384;
    // At most this many workers, the calling thread included: beyond four the
    // lists' memory, not the walk, sets the time (measured: the same entry,
    // eight threads took the time of four on the 10^6 drawing).
    static constexpr unsigned maxWorkers = 4;
    // Parts a worker: enough that a worker done early takes over parts of the
    // others, few enough that cutting them costs nothing beside the walk
    // (assumed, not measured apart: 64 parts cost 64 node-pair visits). The
    // merge of the workers' sorted pair lists is cut into as many pieces a
    // worker, for the same reason (a piece's cut costs a binary search in
    // each list).
    static constexpr std::size_t partsPerWorker = 16;
    // An entity pairs' collection below this many keys (512 KiB) grows without
    // dropping its repeats: below it the room is small beside the walk's
    // data, and each sort for the repeats costs a pass over the keys
    // (assumed, not measured apart).
    static constexpr std::size_t entityKeysSortedFrom = std::size_t(1) << 16;
    // An entity pairs' collection grows its list this many pairs (8 KiB) at a
    // time, zeros written ahead of the pairs: a fresh page costs a fault, so
    // no more is touched than two pages beyond the pairs (the capacity below
    // grows by the list's own doubling). A choice: any few pages will do.
    static constexpr std::size_t entityPairsAhead = 1024;
};

} // namespace spatial
