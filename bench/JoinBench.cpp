// Intersecting pairs, side by side with what a user of Boost.Geometry would
// write for them: every entry's box queried in the packed rstar<16, 4> tree,
// each pair kept once and the pairs sorted; the same loop on the index's own
// tree; and the index's joins, which walk two trees together (on a few
// threads, and held to one CPU, on one). The self-join
// of the county borders, 10^6 uniform boxes and the 10^6 drawing; the join
// of the uniform boxes with the drawing (10^6 each, on the same sheet). All
// under the names Join/...; every row is first checked to give the same
// sorted pairs.

#include "BenchData.h"
#include "Peers.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace bench;

using Pairs = std::vector<ZSpatialIndexProPair>;

std::pair<int, int> keyOf(const Record& r) {
    return {r.id, r.pos};
}

std::vector<Record> recordsOf(const std::string& kind) {
    const std::size_t n = 1000000;
    if (kind == "Uniform")
        return uniformRecords(n, 1000 + n);
    if (kind == "Drawing")
        return drawingRecords(n, 2000 + n);
    return countyRecords(TARN_COUNTIES_CSV);
}

// One side of a join: its records, the index filled one by one and packed,
// the bare tree filled one by one and Boost's packed tree.
struct JoinSide {
    std::vector<Record> records;
    ZSpatialIndexPro oneByOne;
    ZSpatialIndexPro packed;
    TarnPeer tarn;
    BoostPackedPeer boost;
};

// Kept to the end of the process: an index reports its destruction to the
// host's debug counters, which are gone when later statics are destroyed.
const JoinSide& side(const std::string& kind) {
    static auto& cache = *new std::map<std::string, std::unique_ptr<JoinSide>>;
    std::unique_ptr<JoinSide>& slot = cache[kind];
    if (!slot) {
        slot = std::make_unique<JoinSide>();
        slot->records = recordsOf(kind);
        QList<Record> list;
        list.reserve(qsizetype(slot->records.size()));
        // One structure after the other, so that each one's nodes lie as a
        // build of its own leaves them.
        for (const Record& r : slot->records)
            slot->oneByOne.addToIndex(r.id, r.pos, r.box.minX, r.box.minY, 0, r.box.maxX,
                                      r.box.maxY, 0);
        for (const Record& r : slot->records) {
            slot->tarn.insert(r);
            list.append(r);
        }
        slot->packed.load(list);
        slot->boost.pack(slot->records);
    }
    return *slot;
}

enum class Row { Tarn, TarnOneCpu, TarnPacked, TarnWalk, TarnLoop, BoostPackedLoop };

const char* nameOf(Row row) {
    switch (row) {
    case Row::Tarn:
        return "Tarn";
    case Row::TarnOneCpu:
        return "TarnOneCpu";
    case Row::TarnPacked:
        return "TarnPacked";
    case Row::TarnWalk:
        return "TarnWalk";
    case Row::TarnLoop:
        return "TarnLoop";
    case Row::BoostPackedLoop:
        return "BoostPacked16Loop";
    }
    return "";
}

// The calling thread held to one of its CPUs while it lives: the index then
// walks a join on that thread alone.
class OneCpu {
public:
    OneCpu() {
        CPU_ZERO(&saved);
        sched_getaffinity(0, sizeof(saved), &saved);
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &saved)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        sched_setaffinity(0, sizeof(one), &one);
    }
    ~OneCpu() { sched_setaffinity(0, sizeof(saved), &saved); }
    OneCpu(const OneCpu&) = delete;
    OneCpu& operator=(const OneCpu&) = delete;

private:
    cpu_set_t saved;
};

// The loop a user writes: each record of left queried in the tree of right;
// for a self-join (left == right) a pair is kept when the hit's key is the
// higher, so each comes once. Then sorted.
template <typename Peer>
Pairs loopPairs(const std::vector<Record>& left, const Peer& right, bool self) {
    Pairs pairs;
    std::vector<typename Peer::Value> hits;
    for (const Record& r : left) {
        hits.clear();
        const QueryBox q{{r.box.minX, r.box.minY}, {r.box.maxX, r.box.maxY}};
        right.intersects(q, hits);
        const std::pair<int, int> own = keyOf(r);
        for (const auto& h : hits) {
            const std::pair<int, int> other = keyOf(Peer::record(h));
            if (!self || own < other)
                pairs.push_back(ZSpatialIndexProPair{own, other});
        }
    }
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

// The number of pairs that row finds, and with list set, the pairs.
std::size_t runRow(Row row, const JoinSide& a, const JoinSide* b, Pairs* list) {
    const bool self = b == nullptr;
    const JoinSide& right = self ? a : *b;
    auto keep = [&](const QList<ZSpatialIndexProPair>& found) {
        if (list)
            list->assign(found.begin(), found.end());
        return std::size_t(found.size());
    };
    switch (row) {
    case Row::Tarn:
        return keep(self ? a.oneByOne.queryIntersectingPairs()
                         : a.oneByOne.queryIntersectingPairs(right.oneByOne));
    case Row::TarnOneCpu: {
        const OneCpu pinned;
        return keep(self ? a.oneByOne.queryIntersectingPairs()
                         : a.oneByOne.queryIntersectingPairs(right.oneByOne));
    }
    case Row::TarnPacked:
        return keep(self ? a.packed.queryIntersectingPairs()
                         : a.packed.queryIntersectingPairs(right.packed));
    case Row::TarnWalk: {
        std::size_t count = 0;
        auto counting = [&count](const ZSpatialIndexProPair&) {
            ++count;
            return true;
        };
        if (self)
            a.oneByOne.forEachIntersectingPair(counting);
        else
            a.oneByOne.forEachIntersectingPair(right.oneByOne, counting);
        return count;
    }
    case Row::TarnLoop: {
        Pairs pairs = loopPairs(a.records, right.tarn, self);
        if (list)
            list->swap(pairs);
        return list ? list->size() : pairs.size();
    }
    case Row::BoostPackedLoop: {
        Pairs pairs = loopPairs(a.records, right.boost, self);
        if (list)
            list->swap(pairs);
        return list ? list->size() : pairs.size();
    }
    }
    return 0;
}

// Every row gives the reference's pairs (the Boost loop's), or the run stops.
void verify(const std::string& name, const JoinSide& a, const JoinSide* b) {
    static std::map<std::string, bool> done;
    if (done[name])
        return;
    done[name] = true;
    Pairs expected;
    runRow(Row::BoostPackedLoop, a, b, &expected);
    for (Row row : {Row::Tarn, Row::TarnOneCpu, Row::TarnPacked, Row::TarnLoop}) {
        Pairs got;
        runRow(row, a, b, &got);
        if (got != expected) {
            std::fprintf(stderr, "\nBENCHMARK ABORTED: %s: %s found %zu pairs, the reference %zu\n",
                         name.c_str(), nameOf(row), got.size(), expected.size());
            std::abort();
        }
    }
    if (runRow(Row::TarnWalk, a, b, nullptr) != expected.size()) {
        std::fprintf(stderr, "\nBENCHMARK ABORTED: %s: the walk's count differs\n", name.c_str());
        std::abort();
    }
    std::fprintf(stderr, "%s: %zu pairs, all rows agree\n", name.c_str(), expected.size());
}

void joinBench(benchmark::State& state, std::string kind, std::string otherKind, Row row) {
    const JoinSide& a = side(kind);
    const JoinSide* b = otherKind.empty() ? nullptr : &side(otherKind);
    verify(kind + "+" + otherKind, a, b);
    malloc_trim(0);
    std::size_t pairs = 0;
    for (auto _ : state) {
        pairs = runRow(row, a, b, nullptr);
        benchmark::DoNotOptimize(pairs);
    }
    state.counters["pairs"] = double(pairs);
    state.counters["ns_per_pair"] = benchmark::Counter(
        double(pairs), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

const bool registered = [] {
    const Row rows[] = {Row::Tarn,     Row::TarnOneCpu, Row::TarnPacked,
                        Row::TarnWalk, Row::TarnLoop,   Row::BoostPackedLoop};
    std::vector<std::pair<std::string, std::string>> joins;
    const std::size_t counties = countyRecords(TARN_COUNTIES_CSV).size();
    if (counties != 0)
        joins.emplace_back("Self/Counties/" + std::to_string(counties), "Counties");
    joins.emplace_back("Self/Uniform/1000000", "Uniform");
    joins.emplace_back("Self/Drawing/1000000", "Drawing");
    for (const auto& [name, kind] : joins) {
        for (Row row : rows)
            benchmark::RegisterBenchmark(("Join/" + name + "/" + nameOf(row)).c_str(), joinBench,
                                         kind, std::string(), row)
                ->Iterations(1)
                ->Repetitions(5)
                ->Unit(benchmark::kMillisecond);
    }
    for (Row row : rows)
        benchmark::RegisterBenchmark(
            ("Join/Two/Uniform+Drawing/1000000/" + std::string(nameOf(row))).c_str(), joinBench,
            std::string("Uniform"), std::string("Drawing"), row)
            ->Iterations(1)
            ->Repetitions(5)
            ->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace
