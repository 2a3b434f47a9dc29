// Side-by-side benchmarks of the index's tree, Boost.Geometry's R-trees and
// a linear scan, on the same workloads. Every workload is first checked:
// all peers must return the same sets, or the run stops.

#include "BenchData.h"
#include "MapFloor.h"
#include "Peers.h"

#include "index/ZSpatialIndexProDiagnostics.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <tuple>
#include <utility>

// Every allocation of the process (the library's and the peers' included)
// is counted; the benchmarks read the counters around what they measure.
#include "tests/ReplacedGlobalNew.h"

namespace {

using namespace bench;

#ifndef TARN_COUNTIES_CSV
#define TARN_COUNTIES_CSV ""
#endif

struct WorkloadChoice {
    std::string kind; // Uniform, Drawing, Counties
    std::size_t n;
    std::string name() const { return kind + "/" + std::to_string(n); }
};

Workload& workload(const WorkloadChoice& choice) {
    static std::map<std::string, std::unique_ptr<Workload>> cache;
    std::unique_ptr<Workload>& slot = cache[choice.name()];
    if (!slot) {
        slot = std::make_unique<Workload>();
        slot->name = choice.name();
        // "…Shuffled": the same records in a random order of insertion.
        const bool shuffled = choice.kind.size() > 8 &&
                              choice.kind.compare(choice.kind.size() - 8, 8, "Shuffled") == 0;
        const std::string kind =
            shuffled ? choice.kind.substr(0, choice.kind.size() - 8) : choice.kind;
        if (kind == "Uniform")
            slot->records = uniformRecords(choice.n, 1000 + choice.n);
        else if (kind == "Drawing")
            slot->records = drawingRecords(choice.n, 2000 + choice.n);
        else
            slot->records = countyRecords(TARN_COUNTIES_CSV);
        if (shuffled) {
            Random random(4000 + choice.n);
            for (std::size_t i = slot->records.size(); i > 1; --i)
                std::swap(slot->records[i - 1], slot->records[random.next() % i]);
        }
        completeWorkload(*slot, 3000 + choice.n);
    }
    return *slot;
}

template <typename Peer>
std::unique_ptr<Peer> buildPeer(const Workload& w) {
    auto peer = std::make_unique<Peer>();
    if constexpr (Peer::build == Build::packed) {
        peer->pack(w.records);
    } else {
        for (const Record& r : w.records)
            peer->insert(r);
        if constexpr (Peer::build == Build::copied)
            peer->finishBuild();
    }
    return peer;
}

template <typename Peer>
const Peer& built(const Workload& w) {
    static std::map<const Workload*, std::unique_ptr<Peer>> cache;
    std::unique_ptr<Peer>& slot = cache[&w];
    if (!slot)
        slot = buildPeer<Peer>(w);
    return *slot;
}

// ---- the equality check -------------------------------------------------

using Key = std::tuple<int, int, double, double, double, double>;

template <typename Peer, typename Query>
std::vector<Key> answer(const Peer& peer, Query query) {
    std::vector<typename Peer::Value> out;
    query(peer, out);
    std::vector<Key> keys;
    for (const auto& v : out) {
        const Record r = Peer::record(v);
        keys.emplace_back(r.id, r.pos, r.box.minX, r.box.minY, r.box.maxX, r.box.maxY);
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

[[noreturn]] void mismatch(const Workload& w, const char* what, const char* peer, std::size_t index,
                           std::size_t expected, std::size_t got) {
    std::fprintf(
        stderr,
        "\nBENCHMARK ABORTED: %s: %s query %zu: %s returned %zu records, the reference %zu\n",
        w.name.c_str(), what, index, peer, got, expected);
    std::abort();
}

// Compares every query kind on the first shapes between the reference (the
// linear scan over records) and peer.
template <typename Peer>
void compareQueries(const Workload& w, const LinearPeer& reference, const Peer& peer) {
    const std::size_t shapes = 64;
    for (std::size_t i = 0; i < shapes; ++i) {
        const QueryBox& s = w.smallWindows[i];
        const QueryBox& l = w.largeWindows[i];
        const QueryBox& c = w.containWindows[i];
        const double* p = w.radiusPoints[i].min;
        const double radius = w.radius;
        auto check = [&](const char* what, auto query) {
            const std::vector<Key> expected = answer(reference, query);
            const std::vector<Key> got = answer(peer, query);
            if (expected != got)
                mismatch(w, what, Peer::name, i, expected.size(), got.size());
        };
        check("small window", [&](const auto& t, auto& out) { t.intersects(s, out); });
        check("large window", [&](const auto& t, auto& out) { t.intersects(l, out); });
        check("contains", [&](const auto& t, auto& out) { t.contains(c, out); });
        check("radius", [&](const auto& t, auto& out) { t.nearest(p, radius, out); });
    }
    if (peer.size() != reference.size())
        mismatch(w, "size", Peer::name, 0, reference.size(), peer.size());
}

// Removes the first half of the removal order from a copy of peer and
// compares again: removal must take out exactly the records named.
template <typename Peer>
void compareAfterRemoval(const Workload& w, const LinearPeer& reference, const Peer& full) {
    Peer peer = full;
    for (std::size_t k = 0; k < w.removalOrder.size() / 2; ++k) {
        if (!peer.remove(w.records[w.removalOrder[k]]))
            mismatch(w, "remove", Peer::name, k, 1, 0);
    }
    compareQueries(w, reference, peer);
}

void verify(const Workload& w) {
    static std::map<const Workload*, bool> done;
    if (done[&w])
        return;
    done[&w] = true;
    const LinearPeer& linear = built<LinearPeer>(w);
    std::apply([&](auto... peers) { (compareQueries(w, linear, built<decltype(peers)>(w)), ...); },
               TreePeers());

    LinearPeer halfLinear;
    std::vector<bool> removed(w.records.size(), false);
    for (std::size_t k = 0; k < w.removalOrder.size() / 2; ++k)
        removed[w.removalOrder[k]] = true;
    for (std::size_t i = 0; i < w.records.size(); ++i) {
        if (!removed[i])
            halfLinear.insert(w.records[i]);
    }
    std::apply(
        [&](auto... peers) {
            (compareAfterRemoval(w, halfLinear, built<decltype(peers)>(w)), ...);
        },
        TreePeers());
    std::fprintf(stderr, "%s: %zu records, all peers agree\n", w.name.c_str(), w.records.size());
}

// ---- benchmarks ---------------------------------------------------------

void perOperation(benchmark::State& state, double operations) {
    state.counters["per_op"] = benchmark::Counter(
        operations, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <typename Peer>
void insertBench(benchmark::State& state, WorkloadChoice choice) {
    const Workload& w = workload(choice);
    verify(w);
    for (auto _ : state) {
        auto peer = buildPeer<Peer>(w);
        benchmark::DoNotOptimize(peer.get());
        state.PauseTiming();
        peer.reset();
        state.ResumeTiming();
    }
    perOperation(state, double(w.records.size()));
}

template <typename Peer>
void removeBench(benchmark::State& state, WorkloadChoice choice) {
    const Workload& w = workload(choice);
    verify(w);
    const Peer& full = built<Peer>(w);
    // Heap allocations during the removals (the copy is not counted).
    std::size_t allocations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto peer = std::make_unique<Peer>(full);
        const long allocationsBefore = heap::allocations;
        state.ResumeTiming();
        std::size_t removed = 0;
        for (std::uint32_t k : w.removalOrder)
            removed += peer->remove(w.records[k]);
        state.PauseTiming();
        allocations += std::size_t(heap::allocations - allocationsBefore);
        if (removed != w.records.size() || peer->size() != 0)
            mismatch(w, "remove all", Peer::name, 0, w.records.size(), removed);
        peer.reset();
        state.ResumeTiming();
    }
    perOperation(state, double(w.records.size()));
    state.counters["allocations_per_op"] =
        double(allocations) / (double(state.iterations()) * double(w.records.size()));
}

enum class Op { Small, Large, Contains, Nearest };

template <typename Peer>
void queryBench(benchmark::State& state, WorkloadChoice choice, Op op) {
    const Workload& w = workload(choice);
    verify(w);
    const Peer& peer = built<Peer>(w);
    std::vector<typename Peer::Value> out;
    std::size_t i = 0;
    std::size_t hits = 0;
    for (auto _ : state) {
        out.clear();
        const std::size_t q = i++ & 1023;
        switch (op) {
        case Op::Small:
            peer.intersects(w.smallWindows[q], out);
            break;
        case Op::Large:
            peer.intersects(w.largeWindows[q], out);
            break;
        case Op::Contains:
            peer.contains(w.containWindows[q], out);
            break;
        case Op::Nearest:
            peer.nearest(w.radiusPoints[q].min, w.radius, out);
            break;
        }
        hits += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    perOperation(state, 1);
    state.counters["hits"] = benchmark::Counter(double(hits), benchmark::Counter::kAvgIterations);
}

// The resident set of the process in bytes, from /proc/self/statm.
double residentBytes() {
    std::ifstream statm("/proc/self/statm");
    double pages = 0;
    double resident = 0;
    statm >> pages >> resident;
    return resident * double(sysconf(_SC_PAGESIZE));
}

// What a peer's structure costs as the heap grows: the bytes asked for, what
// the allocator hands out for them (malloc_usable_size, plus the 8-byte size
// word glibc keeps before every block), and how much the resident set grew
// while the peer was built (freed memory returned first, so that the growth
// is the peer's; the builder's own scratch, if it keeps none, included).
template <typename Peer>
void memoryBench(benchmark::State& state, WorkloadChoice choice) {
    const Workload& w = workload(choice);
    std::size_t bytes = 0, usable = 0;
    long allocations = 0;
    double resident = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const double residentBefore = residentBytes();
        const std::size_t bytesBefore = heap::allocatedBytes, usableBefore = heap::usableBytes;
        const long allocationsBefore = heap::allocations;
        auto peer = buildPeer<Peer>(w);
        bytes = heap::allocatedBytes - bytesBefore;
        usable = heap::usableBytes - usableBefore;
        allocations = heap::allocations - allocationsBefore;
        resident = residentBytes() - residentBefore;
        benchmark::DoNotOptimize(peer.get());
    }
    const double n = double(w.records.size());
    state.counters["bytes_per_entry"] = double(bytes) / n;
    state.counters["usable_bytes_per_entry"] = double(usable) / n;
    state.counters["heap_bytes_per_entry"] = (double(usable) + 8.0 * double(allocations)) / n;
    state.counters["rss_bytes_per_entry"] = resident / n;
    state.counters["allocations_per_entry"] = double(allocations) / n;
}

// The tree's height and how many nodes a query enters on average (the
// descent rule of the tree's query, walked here over its public root).
std::size_t nodesEntered(const TarnPeer::Tree::node_type& node, const TarnPeer::Tree::box_type& q) {
    std::size_t n = 1;
    if (node.level == 0)
        return n;
    for (std::uint32_t i = 0; i < node.count; ++i) {
        if (q.overlaps(node.bboxes[i]))
            n += nodesEntered(*node.children[i], q);
    }
    return n;
}

void shapeBench(benchmark::State& state, WorkloadChoice choice) {
    const Workload& w = workload(choice);
    const TarnPeer& peer = built<TarnPeer>(w);
    const auto& root = *peer.tree.rootNode();
    auto average = [&](const std::vector<QueryBox>& shapes) {
        std::size_t total = 0;
        for (const QueryBox& q : shapes)
            total += nodesEntered(root, TarnPeer::box(q));
        return double(total) / double(shapes.size());
    };
    for (auto _ : state)
        benchmark::DoNotOptimize(&root);
    state.counters["height"] = double(root.level + 1);
    state.counters["visited_small"] = average(w.smallWindows);
    state.counters["visited_large"] = average(w.largeWindows);
    state.counters["visited_contains"] = average(w.containWindows);
}

// ---- adaptor level ------------------------------------------------------

// Kept to the end of the process on purpose: an index reports its
// destruction to the host's debug counters, which are already gone when
// function-local statics built after them are destroyed.
const ZSpatialIndexPro& builtIndex(const Workload& w) {
    static auto& cache = *new std::map<const Workload*, std::unique_ptr<ZSpatialIndexPro>>;
    std::unique_ptr<ZSpatialIndexPro>& slot = cache[&w];
    if (!slot) {
        slot = std::make_unique<ZSpatialIndexPro>();
        for (const Record& r : w.records)
            slot->addToIndex(r.id, r.pos, r.box.minX, r.box.minY, 0, r.box.maxX, r.box.maxY, 0);
        // The adaptor must hold the very tree that the tree benchmarks measure.
        if (slot->itemCount() != w.records.size())
            mismatch(w, "adaptor size", "ZSpatialIndexPro", 0, w.records.size(), slot->itemCount());
    }
    return *slot;
}

// Checks that the adaptor's maps hold exactly the records of the bare tree.
void verifyAdaptor(const Workload& w) {
    static std::map<const Workload*, bool> done;
    if (done[&w])
        return;
    done[&w] = true;
    ZSpatialIndexPro& index = const_cast<ZSpatialIndexPro&>(builtIndex(w));
    for (std::size_t i = 0; i < 16; ++i) {
        const QueryBox& q = w.largeWindows[i];
        if (index.queryIntersected(q.min[0], q.min[1], 0, q.max[0], q.max[1], 0) !=
            windowMapFloor(index.spatialTree(), q))
            mismatch(w, "large-window map floor", "ZSpatialIndexPro", i, 0, 0);
    }
    for (std::size_t i = 0; i < 64; ++i) {
        const QueryBox& q = w.smallWindows[i];
        const QMap<int, QSet<int>> got =
            index.queryIntersected(q.min[0], q.min[1], 0, q.max[0], q.max[1], 0);
        std::vector<Record> out;
        TarnPeer::Tree::box_type box(q.min, q.max);
        index.spatialTree().query(spatial::intersects(box), std::back_inserter(out));
        QMap<int, QSet<int>> expected;
        for (const Record& r : out)
            expected[r.id].insert(r.pos);
        if (got != expected)
            mismatch(w, "adaptor map", "ZSpatialIndexPro", i, std::size_t(expected.size()),
                     std::size_t(got.size()));
    }
    // The map form of the nearest query: every entry, under its id, as its floor has it.
    {
        QMap<int, QSet<int>> expected;
        for (const Record& r : w.records)
            expected[r.id].insert(r.pos);
        if (nearestMapFloor(index.spatialTree()) != expected)
            mismatch(w, "nearest map floor", "ZSpatialIndexPro", 0, std::size_t(expected.size()),
                     0);
        for (std::size_t i = 0; i < 4; ++i) {
            const double* p = w.radiusPoints[i].min;
            if (index.queryNearestNeighbor(1u, p[0], p[1], 0.0) != expected)
                mismatch(w, "adaptor nearest map", "ZSpatialIndexPro", i,
                         std::size_t(expected.size()), 0);
        }
    }
}

// The adaptor's answers (maps) beside the bare tree's (records in a reused
// vector) and beside the floor of a map (MapFloor.h): small windows, large
// windows, and the map form of the nearest query, which answers every entry.
enum class AdaptorOp {
    SmallMap,
    SmallTree,
    LargeMap,
    LargeFloor,
    NearestMap,
    NearestTree,
    NearestFloor
};

void adaptorBench(benchmark::State& state, WorkloadChoice choice, AdaptorOp op) {
    const Workload& w = workload(choice);
    verifyAdaptor(w);
    // A nearest map frees a million small blocks; glibc sorts them back only
    // at a later allocation, which would charge milliseconds to whichever
    // benchmark runs next. Done here, untimed.
    malloc_trim(0);
    ZSpatialIndexPro& index = const_cast<ZSpatialIndexPro&>(builtIndex(w));
    const ZSpatialIndexPro::Tree& tree = index.spatialTree();
    std::vector<Record> out;
    std::size_t i = 0;
    for (auto _ : state) {
        const std::size_t k = i++ & 1023;
        const QueryBox& small = w.smallWindows[k];
        const QueryBox& large = w.largeWindows[k];
        const double* p = w.radiusPoints[k].min;
        QMap<int, QSet<int>> result;
        out.clear();
        switch (op) {
        case AdaptorOp::SmallMap:
            result = index.queryIntersected(small.min[0], small.min[1], 0, small.max[0],
                                            small.max[1], 0);
            break;
        case AdaptorOp::SmallTree:
            tree.query(spatial::SpatialPredicate<double, 2, spatial::detail::intersects_tag>(
                           ZSpatialIndexPro::Tree::box_type(small.min, small.max)),
                       std::back_inserter(out));
            break;
        case AdaptorOp::LargeMap:
            result = index.queryIntersected(large.min[0], large.min[1], 0, large.max[0],
                                            large.max[1], 0);
            break;
        case AdaptorOp::LargeFloor:
            result = windowMapFloor(tree, large);
            break;
        case AdaptorOp::NearestMap:
            result = index.queryNearestNeighbor(1u, p[0], p[1], 0.0);
            break;
        case AdaptorOp::NearestTree:
            tree.query(spatial::withinDistance<2>(p, 1e300), std::back_inserter(out));
            break;
        case AdaptorOp::NearestFloor:
            result = nearestMapFloor(tree);
            break;
        }
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(out.data());
    }
    perOperation(state, 1);
}

// ---- registration -------------------------------------------------------

template <typename Peer>
void registerQueries(const WorkloadChoice& choice, bool withNearest) {
    const std::string tail = "/" + choice.name() + "/" + Peer::name;
    // Queries are cheap: more, shorter repetitions give a steadier median.
    const std::pair<const char*, Op> queries[] = {{"QuerySmall", Op::Small},
                                                  {"QueryLarge", Op::Large},
                                                  {"Contains", Op::Contains},
                                                  {"Nearest", Op::Nearest}};
    for (const auto& [name, op] : queries) {
        if (op != Op::Nearest || withNearest)
            benchmark::RegisterBenchmark((name + tail).c_str(), queryBench<Peer>, choice, op)
                ->MinTime(0.04)
                ->Repetitions(7);
    }
}

template <typename Peer>
void registerTreeOps(const WorkloadChoice& choice) {
    const std::string tail = "/" + choice.name() + "/" + Peer::name;
    if constexpr (Peer::build == Build::packed)
        benchmark::RegisterBenchmark(("Insert" + tail).c_str(), insertBench<Peer>, choice)
            ->MinTime(0.2);
    if constexpr (Peer::updates) {
        benchmark::RegisterBenchmark(("Insert" + tail).c_str(), insertBench<Peer>, choice)
            ->MinTime(0.2);
        if constexpr (!std::is_same_v<Peer, LinearPeer>)
            benchmark::RegisterBenchmark(("Remove" + tail).c_str(), removeBench<Peer>, choice)
                ->MinTime(0.2);
    }
    registerQueries<Peer>(choice, true);
}

template <typename Peer>
void registerMemory(const WorkloadChoice& choice) {
    benchmark::RegisterBenchmark(("Memory/" + choice.name() + "/" + Peer::name).c_str(),
                                 memoryBench<Peer>, choice)
        ->Iterations(1);
}

void registerWorkload(const WorkloadChoice& choice) {
    std::apply([&](auto... peers) { (registerTreeOps<decltype(peers)>(choice), ...); },
               std::tuple_cat(TreePeers(), std::tuple<LinearPeer>()));
    // The memory of every peer whose structure is its own.
    std::apply([&](auto... peers) { (registerMemory<decltype(peers)>(choice), ...); },
               std::tuple<TarnPeer, BoostQuadraticPeer, BoostQuadratic16Peer, BoostRstarPeer,
                          BoostLinearPeer, BoostPackedPeer>());
    benchmark::RegisterBenchmark(("Shape/" + choice.name()).c_str(), shapeBench, choice)
        ->Iterations(1);
    // Where the covered listing pays: at the largest size, beyond the caches.
    if (choice.n >= 1000000)
        std::apply([&](auto... peers) { (registerQueries<decltype(peers)>(choice, false), ...); },
                   CoveredListingPeers());

    const std::string tail = "/" + choice.name();
    const std::pair<const char*, AdaptorOp> adaptorOps[] = {
        {"AdaptorQueryIntersected", AdaptorOp::SmallMap},
        {"AdaptorTreeQuery", AdaptorOp::SmallTree},
        {"AdaptorLargeMap", AdaptorOp::LargeMap},
        {"LargeMapFloor", AdaptorOp::LargeFloor},
        {"AdaptorNearestMap", AdaptorOp::NearestMap},
        {"AdaptorTreeNearest", AdaptorOp::NearestTree},
        {"NearestMapFloor", AdaptorOp::NearestFloor}};
    for (const auto& [name, op] : adaptorOps)
        benchmark::RegisterBenchmark((name + tail).c_str(), adaptorBench, choice, op)
            ->MinTime(0.04)
            ->Repetitions(5);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    for (const char* kind : {"Uniform", "Drawing"}) {
        for (std::size_t n :
             {std::size_t(1000), std::size_t(10000), std::size_t(100000), std::size_t(1000000)})
            registerWorkload(WorkloadChoice{kind, n});
    }
    const std::vector<Record> counties = countyRecords(TARN_COUNTIES_CSV);
    if (counties.empty())
        std::fprintf(stderr, "county data not found at '%s': the Counties workload is skipped\n",
                     TARN_COUNTIES_CSV);
    else
        registerWorkload(WorkloadChoice{"Counties", counties.size()});
    // The drawing and the counties fed in random order: the generation order
    // makes other trees, and a host may insert in either.
    for (std::size_t n : {std::size_t(100000), std::size_t(1000000)})
        registerWorkload(WorkloadChoice{"DrawingShuffled", n});
    if (!counties.empty())
        registerWorkload(WorkloadChoice{"CountiesShuffled", counties.size()});
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
