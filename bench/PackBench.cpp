// The packed build and the k-nearest query, side by side with Boost.Geometry's
// packing constructor and bgi::nearest for rtree<quadratic<4, 2>> (the same
// node limits): the build against one-by-one insertion, the window queries,
// contains and removal on both packed trees (and on our one-by-one tree),
// k = 1 and 10 nearest on one-by-one and packed trees of both, and the bytes
// an entry of each tree takes; beside our build and its windows, the same
// build with every cut by std::nth_element (...NthElement), against which
// the build's own selection (spatial/PackSelection.h) is kept. All under the
// names Pack/...; the trees are first checked to hold the same records and
// to give the same answers.

#include "BenchData.h"
#include "Peers.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace bench;

using TarnTree = ZSpatialIndexPro::Tree;
using BoostTree = bgi::rtree<BoostValue, bgi::quadratic<4, 2>>;

// The tie-break handed to kNearest(): id first, pos only between equal ids, so (3, 9) comes before
// (4, 0).
bool idThenPos(const Record& a, const Record& b) {
    return a.id < b.id || (a.id == b.id && a.pos < b.pos);
}

// boostValues[k] is w.records[k] in Boost's form. The two must keep the same order, since
// removeBench() uses one index for both.
struct PackWorkload {
    Workload w;
    std::vector<BoostValue> boostValues;
};

// Built on first use and kept, so all benchmarks of one kind and size share the same records and
// windows. The unique_ptr keeps each workload at a fixed address, which matters because cached()
// and verify() use that address as their key.
const PackWorkload& packWorkload(const std::string& kind, std::size_t n) {
    static std::map<std::string, std::unique_ptr<PackWorkload>> cache;
    std::unique_ptr<PackWorkload>& slot = cache[kind + std::to_string(n)];
    if (!slot) {
        slot = std::make_unique<PackWorkload>();
        Workload& w = slot->w;
        w.name = kind + "/" + std::to_string(n);
        // The seed depends on both kind and size, so each generated set is repeatable. For the
        // county file n only goes into the name and the cache key; the records come from the file
        // whatever n says.
        if (kind == "Uniform")
            w.records = uniformRecords(n, 1000 + n);
        else if (kind == "Drawing")
            w.records = drawingRecords(n, 2000 + n);
        else
            w.records = countyRecords(TARN_COUNTIES_CSV);
        // Has to follow the records, as the windows are calibrated on them.
        completeWorkload(w, 3000 + w.records.size());
        for (const Record& r : w.records)
            slot->boostValues.push_back(BoostQuadraticPeer::value(r));
    }
    return *slot;
}

// PackedNthElement: load() with every cut made by std::nth_element at the
// equal cut, the plain form of the selection the build uses.
enum class Build { OneByOne, Packed, PackedNthElement };

// A selection policy for loadWith(): it partitions the keys from begin to end around target on one
// axis. The two unnamed sizes are ignored, since this form cuts exactly at target and has no use
// for any leeway.
struct NthElementSelection {
    template <typename Key>
    static std::size_t select(Key* first, std::size_t begin, std::size_t end, std::size_t,
                              std::size_t, std::size_t target, int axis) {
        // Afterwards no key before target has a larger centre on the axis than the one at target,
        // and none after it a smaller one. Neither side is sorted within itself, which keeps the
        // cost linear on average.
        std::nth_element(
            first + begin, first + target, first + end,
            [axis](const Key& a, const Key& b) { return a.centre[axis] < b.centre[axis]; });
        // The cut actually made is reported back; here it is the requested one.
        return target;
    }
};

// Makes a new tree on each call, which the build and memory benchmarks need; the query benchmarks
// go through cached() instead.
std::unique_ptr<TarnTree> tarnTree(const PackWorkload& p, Build build) {
    auto tree = std::make_unique<TarnTree>();
    if (build == Build::Packed) {
        // load() gets its own copy of the records, so the shared workload stays as it is for the
        // other builds. In buildBench() this copy is part of the measured time, for both packed
        // forms alike.
        tree->load(std::vector<Record>(p.w.records));
    } else if (build == Build::PackedNthElement) {
        spatial::detail::TreeAccess<TarnTree>::loadWith<NthElementSelection>(
            *tree, std::vector<Record>(p.w.records));
    } else {
        // Insertion follows the record order, and the shape of the tree depends on that order, so
        // boostTree() inserts in the same one.
        for (const Record& r : p.w.records)
            tree->insert(r);
    }
    return tree;
}

// The counterpart of tarnTree(). Only Packed uses the range constructor, which is Boost's packing
// build; any other value inserts one by one.
std::unique_ptr<BoostTree> boostTree(const PackWorkload& p, Build build) {
    if (build == Build::Packed)
        return std::make_unique<BoostTree>(p.boostValues.begin(), p.boostValues.end());
    auto tree = std::make_unique<BoostTree>();
    for (const BoostValue& v : p.boostValues)
        tree->insert(v);
    return tree;
}

// Builds a tree on first request and shares it from then on. Each Tree type gets its own static
// map, so the two libraries' trees never mix. The key is the workload's address and the build but
// not make, so one Tree type must always come with the same maker. The trees are handed out const;
// a benchmark that changes one has to copy it first.
template <typename Tree>
const Tree& cached(const PackWorkload& p, Build build,
                   std::unique_ptr<Tree> (*make)(const PackWorkload&, Build)) {
    static std::map<std::pair<const PackWorkload*, Build>, std::unique_ptr<Tree>> cache;
    std::unique_ptr<Tree>& slot = cache[{&p, build}];
    if (!slot)
        slot = make(p, build);
    return *slot;
}

using Key = std::tuple<int, int, double, double, double, double>;

// The coordinates are part of the key, so a tree that returns the right id with an altered box is
// caught as well. They are compared exactly, as both sides hold copies of the same doubles.
Key keyOf(const Record& r) {
    return Key(r.id, r.pos, r.box.minX, r.box.minY, r.box.maxX, r.box.maxY);
}

// Aborts the whole run rather than one benchmark, because timings of trees that answer differently
// can't be compared. The number i is whatever the caller counts: a query index, or the removals
// that succeeded.
[[noreturn]] void disagree(const Workload& w, const char* what, std::size_t i) {
    std::fprintf(stderr, "\nBENCHMARK ABORTED: %s: %s %zu differs between the trees\n",
                 w.name.c_str(), what, i);
    std::abort();
}

// Both packed trees, ours of std::nth_element and our one-by-one tree give
// the same windows; the k nearest of both packed trees are at the same
// distances.
void verify(const PackWorkload& p) {
    // Checked once per workload, however many benchmarks call this. Marking it done before the
    // checks is enough, because a failed check does not return.
    static std::map<const PackWorkload*, bool> done;
    if (done[&p])
        return;
    done[&p] = true;
    const Workload& w = p.w;
    const TarnTree& packed = cached(p, Build::Packed, tarnTree);
    const TarnTree& oneByOne = cached(p, Build::OneByOne, tarnTree);
    const TarnTree& nthElement = cached(p, Build::PackedNthElement, tarnTree);
    const BoostTree& boostPacked = cached(p, Build::Packed, boostTree);
    // An empty result from checkInvariants() means no violation. The size is compared too, since a
    // tree that lost records could still be well formed.
    if (!packed.checkInvariants().empty() || packed.size() != w.records.size())
        disagree(w, "the packed tree", 0);
    if (!nthElement.checkInvariants().empty() || nthElement.size() != w.records.size())
        disagree(w, "the packed tree of std::nth_element", 0);
    // The first 64 of the 1024 centres, each with its three windows and its point.
    for (std::size_t i = 0; i < 64; ++i) {
        for (const QueryBox* q : {&w.smallWindows[i], &w.largeWindows[i], &w.containWindows[i]}) {
            // The loop runs over pointers into the workload, so the address alone tells the
            // containment window from the other two.
            const bool contains = q == &w.containWindows[i];
            std::vector<std::vector<Key>> answers;
            for (const TarnTree* tree : {&packed, &oneByOne, &nthElement}) {
                std::vector<Record> out;
                if (contains)
                    tree->query(spatial::SpatialPredicate<double, 2, spatial::detail::contains_tag>(
                                    TarnPeer::box(*q)),
                                std::back_inserter(out));
                else
                    tree->query(
                        spatial::SpatialPredicate<double, 2, spatial::detail::intersects_tag>(
                            TarnPeer::box(*q)),
                        std::back_inserter(out));
                std::vector<Key> keys;
                for (const Record& r : out)
                    keys.push_back(keyOf(r));
                // Each tree reports hits in the order of its own nodes, so the answers are
                // comparable only once sorted.
                std::sort(keys.begin(), keys.end());
                answers.push_back(keys);
            }
            std::vector<BoostValue> out;
            // covered_by accepts boxes that touch the window's border, as the calibration in
            // completeWorkload() does; bgi::within would be stricter.
            if (contains)
                boostPacked.query(bgi::covered_by(BoostQuadraticPeer::box(*q)),
                                  std::back_inserter(out));
            else
                boostPacked.query(bgi::intersects(BoostQuadraticPeer::box(*q)),
                                  std::back_inserter(out));
            std::vector<Key> keys;
            for (const BoostValue& v : out)
                keys.push_back(keyOf(BoostQuadraticPeer::record(v)));
            std::sort(keys.begin(), keys.end());
            // answers holds the packed, the one-by-one and the nth_element tree in that order;
            // keys is Boost's answer. Comparing all with the first is enough to show that the four
            // are equal.
            if (answers[0] != answers[1] || answers[0] != answers[2] || answers[0] != keys)
                disagree(w, "window", i);
        }
        const double* point = w.radiusPoints[i].min;
        std::vector<Record> ours;
        packed.kNearest(point, 10, idThenPos, std::back_inserter(ours));
        std::vector<BoostValue> theirs;
        boostPacked.query(bgi::nearest(BoostPoint(point[0], point[1]), 10),
                          std::back_inserter(theirs));
        // Distances are compared, not records: where several records tie for the tenth place, each
        // library may pick a different one and still be right. With distances 1, 4, 4 and k = 2,
        // either 4 will do. comparable_distance leaves out the root, which doesn't change the
        // order.
        std::vector<double> a, b;
        for (const Record& r : ours)
            a.push_back(bg::comparable_distance(BoostPoint(point[0], point[1]),
                                                BoostQuadraticPeer::value(r).first));
        for (const BoostValue& v : theirs)
            b.push_back(bg::comparable_distance(BoostPoint(point[0], point[1]), v.first));
        // Only Boost's distances are sorted, as its query promises no order. Ours are left as they
        // came, so the comparison also checks that kNearest() delivers nearest first.
        std::sort(b.begin(), b.end());
        if (a != b)
            disagree(w, "10 nearest", i);
    }
    std::fprintf(stderr, "Pack %s: packed trees agree\n", w.name.c_str());
}

// Reports the time per operation, given the operations in one iteration. The rate flag multiplies
// by the iterations and divides by the time, and kInvert turns that round: 10000 operations in an
// iteration of 2 ms come out as 200 ns each.
void perOperation(benchmark::State& state, double operations) {
    state.counters["per_op"] = benchmark::Counter(
        operations, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A figure for the whole process, so only the difference between two readings says anything, and
// only if nothing else is allocated or freed in between.
std::size_t heapInUse() {
    return mallinfo2().uordblks;
}

// ---- building -----------------------------------------------------------

enum class Builder { TarnLoad, TarnLoadNthElement, TarnOneByOne, BoostPack, BoostOneByOne };

// The workload is fetched before the loop, so generating and calibrating it is not timed. Each
// iteration builds one tree from nothing, and the other pointer stays null.
void buildBench(benchmark::State& state, std::string kind, std::size_t n, Builder builder) {
    const PackWorkload& p = packWorkload(kind, n);
    for (auto _ : state) {
        std::unique_ptr<TarnTree> ours;
        std::unique_ptr<BoostTree> theirs;
        switch (builder) {
        case Builder::TarnLoad:
            ours = tarnTree(p, Build::Packed);
            break;
        case Builder::TarnLoadNthElement:
            ours = tarnTree(p, Build::PackedNthElement);
            break;
        case Builder::TarnOneByOne:
            ours = tarnTree(p, Build::OneByOne);
            break;
        case Builder::BoostPack:
            theirs = boostTree(p, Build::Packed);
            break;
        case Builder::BoostOneByOne:
            theirs = boostTree(p, Build::OneByOne);
            break;
        }
        benchmark::DoNotOptimize(ours.get());
        benchmark::DoNotOptimize(theirs.get());
        // Freeing a big tree takes a while, so it is done with the clock stopped; left to the end
        // of the scope it would count as building.
        state.PauseTiming();
        ours.reset();
        theirs.reset();
        state.ResumeTiming();
    }
    perOperation(state, double(p.w.records.size()));
}

// The heap a tree holds (malloc's own per-block overhead included), an entry.
void memoryBench(benchmark::State& state, std::string kind, std::size_t n, bool boost,
                 Build build) {
    const PackWorkload& p = packWorkload(kind, n);
    double bytes = 0;
    for (auto _ : state) {
        // Read after packWorkload(), whose records and windows would otherwise be counted as the
        // tree's.
        const std::size_t before = heapInUse();
        std::unique_ptr<TarnTree> ours;
        std::unique_ptr<BoostTree> theirs;
        if (boost)
            theirs = boostTree(p, build);
        else
            ours = tarnTree(p, build);
        // The tree is still alive here, while the temporary copy of the records that tarnTree()
        // gives to load() has been destroyed, so it doesn't add to the difference.
        bytes = double(heapInUse() - before);
        if (ours)
            state.counters["nodes"] = double(ours->statistics().nodeCount);
    }
    state.counters["bytes_per_entry"] = bytes / double(p.w.records.size());
}

// ---- queries ------------------------------------------------------------

enum class Op { Small, Large, Contains, Nearest1, Nearest10 };

// verify() and cached() run before the loop, so neither the checks nor the building of the tree
// falls into the measured time.
void tarnQueryBench(benchmark::State& state, std::string kind, std::size_t n, Build build, Op op) {
    const PackWorkload& p = packWorkload(kind, n);
    verify(p);
    const Workload& w = p.w;
    const TarnTree& tree = cached(p, build, tarnTree);
    std::vector<Record> out;
    std::size_t i = 0;
    for (auto _ : state) {
        // clear() keeps the capacity, so after the first rounds the loop measures the query and
        // hardly any allocation.
        out.clear();
        // Walks through the 1024 windows and starts again: i = 1023 gives 1023, i = 1024 gives 0.
        // Using many places keeps one lucky or unlucky window from deciding the result.
        const std::size_t q = i++ & 1023;
        switch (op) {
        case Op::Small:
        case Op::Large:
            tree.query(spatial::SpatialPredicate<double, 2, spatial::detail::intersects_tag>(
                           TarnPeer::box(op == Op::Small ? w.smallWindows[q] : w.largeWindows[q])),
                       std::back_inserter(out));
            break;
        case Op::Contains:
            tree.query(spatial::SpatialPredicate<double, 2, spatial::detail::contains_tag>(
                           TarnPeer::box(w.containWindows[q])),
                       std::back_inserter(out));
            break;
        case Op::Nearest1:
        case Op::Nearest10:
            // radiusPoints holds the bare centres, with min equal to max, so min serves as the
            // query point.
            tree.kNearest(w.radiusPoints[q].min, op == Op::Nearest1 ? 1 : 10, idThenPos,
                          std::back_inserter(out));
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    perOperation(state, 1);
}

// Kept step for step like tarnQueryBench(), with the same windows in the same order, the same
// reuse of the output vector and the same counter. A change to one loop has to be made in the
// other, or the rows stop being comparable.
void boostQueryBench(benchmark::State& state, std::string kind, std::size_t n, Build build, Op op) {
    const PackWorkload& p = packWorkload(kind, n);
    verify(p);
    const Workload& w = p.w;
    const BoostTree& tree = cached(p, build, boostTree);
    std::vector<BoostValue> out;
    std::size_t i = 0;
    for (auto _ : state) {
        out.clear();
        const std::size_t q = i++ & 1023;
        switch (op) {
        case Op::Small:
        case Op::Large:
            tree.query(bgi::intersects(BoostQuadraticPeer::box(
                           op == Op::Small ? w.smallWindows[q] : w.largeWindows[q])),
                       std::back_inserter(out));
            break;
        case Op::Contains:
            tree.query(bgi::covered_by(BoostQuadraticPeer::box(w.containWindows[q])),
                       std::back_inserter(out));
            break;
        case Op::Nearest1:
        case Op::Nearest10: {
            const double* point = w.radiusPoints[q].min;
            // Boost takes the number of neighbours within the predicate. It gets no tie-break,
            // while kNearest() is given idThenPos.
            tree.query(bgi::nearest(BoostPoint(point[0], point[1]), op == Op::Nearest1 ? 1 : 10),
                       std::back_inserter(out));
            break;
        }
        }
        benchmark::DoNotOptimize(out.data());
    }
    perOperation(state, 1);
}

// Removes every record, in the workload's removal order, from a copy of the tree.
void removeBench(benchmark::State& state, std::string kind, std::size_t n, bool boost) {
    const PackWorkload& p = packWorkload(kind, n);
    verify(p);
    const Workload& w = p.w;
    for (auto _ : state) {
        // Removal empties the tree, so every iteration needs a fresh copy of the cached one, made
        // with the clock stopped. Removing from the cached tree itself would spoil it for the
        // other benchmarks.
        state.PauseTiming();
        std::unique_ptr<TarnTree> ours;
        std::unique_ptr<BoostTree> theirs;
        if (boost)
            theirs = std::make_unique<BoostTree>(cached(p, Build::Packed, boostTree));
        else
            ours = std::make_unique<TarnTree>(cached(p, Build::Packed, tarnTree));
        state.ResumeTiming();
        std::size_t removed = 0;
        for (std::uint32_t k : w.removalOrder) {
            if (boost)
                removed += theirs->remove(p.boostValues[k]);
            else
                removed += ours->remove(w.records[k]);
        }
        // Each call adds what remove() reports, so the sum falls short if a record was not found.
        // It also makes the loop's results count for something.
        if (removed != w.records.size())
            disagree(w, "removal", removed);
    }
    perOperation(state, double(w.records.size()));
}

// Only registers: the workload and the trees are made when a benchmark first runs, so rows left
// out by a filter cost nothing here. The names follow one pattern, such as
// Pack/Build/Uniform/10000/TarnLoad, with the tree last, so rows to be compared share a prefix.
void registerWorkload(const std::string& kind, std::size_t n) {
    const std::string tail = "/" + kind + "/" + std::to_string(n);
    const std::pair<const char*, Builder> builders[] = {
        {"TarnLoad", Builder::TarnLoad},
        {"TarnLoadNthElement", Builder::TarnLoadNthElement},
        {"TarnOneByOne", Builder::TarnOneByOne},
        {"BoostQuadratic4Pack", Builder::BoostPack},
        {"BoostQuadratic4OneByOne", Builder::BoostOneByOne}};
    for (const auto& [name, builder] : builders)
        benchmark::RegisterBenchmark(("Pack/Build" + tail + "/" + name).c_str(), buildBench, kind,
                                     n, builder)
            ->MinTime(0.3)
            ->Unit(benchmark::kMillisecond);

    const std::pair<const char*, Op> queries[] = {{"QuerySmall", Op::Small},
                                                  {"QueryLarge", Op::Large},
                                                  {"Contains", Op::Contains},
                                                  {"KNearest1", Op::Nearest1},
                                                  {"KNearest10", Op::Nearest10}};
    for (const auto& [name, op] : queries) {
        // Boost has just these two forms, so the nth_element tree is registered on its own further
        // down.
        for (Build build : {Build::Packed, Build::OneByOne}) {
            const char* shape = build == Build::Packed ? "Packed" : "OneByOne";
            benchmark::RegisterBenchmark(
                ("Pack/" + std::string(name) + tail + "/Tarn" + shape).c_str(), tarnQueryBench,
                kind, n, build, op)
                ->MinTime(0.04);
            benchmark::RegisterBenchmark(
                ("Pack/" + std::string(name) + tail + "/BoostQuadratic4" + shape).c_str(),
                boostQueryBench, kind, n, build, op)
                ->MinTime(0.04);
        }
        // The windows on the tree of the plain selection: the selection
        // changes the cuts, so the tree.
        if (op == Op::Small || op == Op::Large)
            benchmark::RegisterBenchmark(
                ("Pack/" + std::string(name) + tail + "/TarnPackedNthElement").c_str(),
                tarnQueryBench, kind, n, Build::PackedNthElement, op)
                ->MinTime(0.04);
    }
    benchmark::RegisterBenchmark(("Pack/RemovePacked" + tail + "/Tarn").c_str(), removeBench, kind,
                                 n, false)
        ->MinTime(0.2);
    benchmark::RegisterBenchmark(("Pack/RemovePacked" + tail + "/BoostQuadratic4").c_str(),
                                 removeBench, kind, n, true)
        ->MinTime(0.2);
    for (Build build : {Build::Packed, Build::OneByOne}) {
        const char* shape = build == Build::Packed ? "Packed" : "OneByOne";
        // One iteration is enough: the figure is a difference in heap size, not a time, and a
        // further pass would merely overwrite it.
        benchmark::RegisterBenchmark(("Pack/Memory" + tail + "/Tarn" + shape).c_str(), memoryBench,
                                     kind, n, false, build)
            ->Iterations(1);
        benchmark::RegisterBenchmark(("Pack/Memory" + tail + "/BoostQuadratic4" + shape).c_str(),
                                     memoryBench, kind, n, true, build)
            ->Iterations(1);
    }
}

// The initialiser runs during static initialisation, so the benchmarks are registered before
// main() starts. The bool exists only to give the lambda a place to run.
const bool registered = [] {
    for (const char* kind : {"Uniform", "Drawing"}) {
        for (std::size_t n : {std::size_t(10000), std::size_t(1000000)})
            registerWorkload(kind, n);
    }
    // The file is read here for its record count, which becomes n and so part of the names. With
    // no records the county rows are left out, which also keeps completeWorkload() from being
    // called on an empty set.
    const std::size_t counties = countyRecords(TARN_COUNTIES_CSV).size();
    if (counties != 0)
        registerWorkload("Counties", counties);
    return true;
}();

} // namespace
