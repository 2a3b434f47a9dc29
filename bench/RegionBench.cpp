// The index's region queries beside the tree's own query into a reused vector
// and Boost.Geometry's rstar<16, 4> (filled one by one) on the same windows:
// the records, the visit and the count of small and large windows, a
// crossing query with an eight-vertex convex polygon inside each large
// window beside the box query of that window (the polygon's bounding box),
// and a move beside the removal and addition it stands for. The county
// borders and the drawing of 10^6 entries, under the names Region/...; every
// form is first checked against the tree's own query.

#include "BenchData.h"
#include "Peers.h"

#include "host/ZBox.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace bench;

enum class Row {
    TreeQuery, // the tree's own query into a reused vector
    Boost,     // rstar<16, 4> into a reused vector
    Records,
    ForEach,
    Count,
    Polygon, // queryRecords of the octagon inside the window
    Move,
    RemoveAdd
};

struct RegionSide {
    Workload w;
    ZSpatialIndexPro index;
    ZSpatialIndexPro moving;  // moved in by Move
    ZSpatialIndexPro swapped; // removed from and added to by RemoveAdd
    BoostRstarPeer boost;
    std::vector<ZSpatialIndexProRegion> octagons; // one inside each large window
    std::size_t moves = 0;
    std::size_t swaps = 0;
};

ZSpatialIndexProRegion octagonIn(const QueryBox& q) {
    const double x0 = q.min[0], y0 = q.min[1], x1 = q.max[0], y1 = q.max[1];
    const double dx = (x1 - x0) * 0.3, dy = (y1 - y0) * 0.3;
    return ZSpatialIndexProRegion::polygon({{x0 + dx, y0},
                                            {x1 - dx, y0},
                                            {x1, y0 + dy},
                                            {x1, y1 - dy},
                                            {x1 - dx, y1},
                                            {x0 + dx, y1},
                                            {x0, y1 - dy},
                                            {x0, y0 + dy}});
}

ZSpatialIndexProRegion boxOf(const QueryBox& q) {
    return ZSpatialIndexProRegion::box(q.min[0], q.min[1], q.max[0], q.max[1]);
}

void addRecord(ZSpatialIndexPro& index, const Record& r) {
    index.addToIndex(r.id, r.pos, r.box.minX, r.box.minY, 0, r.box.maxX, r.box.maxY, 0);
}

[[noreturn]] void disagree(const std::string& name, const char* what, std::size_t i) {
    std::fprintf(stderr, "\nBENCHMARK ABORTED: %s: %s differs at window %zu\n", name.c_str(), what,
                 i);
    std::abort();
}

// Every form against the tree's own query on the first windows.
void verify(const RegionSide& s) {
    const ZSpatialIndexPro::Tree& tree = s.index.spatialTree();
    for (std::size_t i = 0; i < 64; ++i) {
        for (const QueryBox* q : {&s.w.smallWindows[i], &s.w.largeWindows[i]}) {
            std::vector<Record> own;
            tree.query(spatial::intersects(ZSpatialIndexPro::Tree::box_type(q->min, q->max)),
                       std::back_inserter(own));
            const QList<ZSpatialIndexProObject> records = s.index.queryRecords(boxOf(*q));
            if (std::size_t(records.size()) != own.size())
                disagree(s.w.name, "queryRecords", i);
            for (std::size_t k = 0; k < own.size(); ++k) {
                if (records[qsizetype(k)] != own[k])
                    disagree(s.w.name, "queryRecords order", i);
            }
            std::size_t visited = 0;
            s.index.forEachRecord(boxOf(*q), ZSpatialIndexProMatch::Intersects,
                                  [&](const ZSpatialIndexProObject&) { return ++visited, true; });
            if (visited != own.size() || s.index.count(boxOf(*q)) != own.size())
                disagree(s.w.name, "forEachRecord or count", i);
        }
        if (s.index.count(s.octagons[i]) > s.index.count(boxOf(s.w.largeWindows[i])))
            disagree(s.w.name, "octagon", i);
    }
}

RegionSide& side(const std::string& kind) {
    // Kept to the end of the process: an index reports its destruction to
    // the host's debug counters, which are gone when later statics go.
    static auto& cache = *new std::map<std::string, std::unique_ptr<RegionSide>>;
    std::unique_ptr<RegionSide>& slot = cache[kind];
    if (!slot) {
        slot = std::make_unique<RegionSide>();
        RegionSide& s = *slot;
        const std::size_t n = 1000000;
        s.w.records =
            kind == "Drawing" ? drawingRecords(n, 2000 + n) : countyRecords(TARN_COUNTIES_CSV);
        s.w.name = kind + "/" + std::to_string(s.w.records.size());
        completeWorkload(s.w, 3000 + (kind == "Drawing" ? n : s.w.records.size()));
        for (const Record& r : s.w.records) {
            addRecord(s.index, r);
            s.boost.insert(r);
        }
        s.moving = s.index;
        s.swapped = s.index;
        for (const QueryBox& q : s.w.largeWindows)
            s.octagons.push_back(octagonIn(q));
        verify(s);
    }
    return *slot;
}

// The i-th move of a run: record i % n shifted by half a unit on odd passes
// over the records and back on even ones, so the index keeps its entries.
std::pair<ZBox, ZBox> moveOf(const Workload& w, std::size_t i) {
    const Record& r = w.records[i % w.records.size()];
    const double shift = 0.5;
    const bool out = (i / w.records.size()) % 2 == 0;
    const ZBox home(r.box.minX, r.box.minY, 0, r.box.maxX, r.box.maxY, 0);
    const ZBox away(r.box.minX + shift, r.box.minY, 0, r.box.maxX + shift, r.box.maxY, 0);
    return out ? std::make_pair(home, away) : std::make_pair(away, home);
}

void regionBench(benchmark::State& state, std::string kind, bool large, Row row) {
    RegionSide& s = side(kind);
    const ZSpatialIndexPro::Tree& tree = s.index.spatialTree();
    std::vector<Record> out;
    std::vector<BoostValue> boostOut;
    std::size_t i = 0;
    std::size_t hits = 0;
    for (auto _ : state) {
        const std::size_t k = i++ & 1023;
        const QueryBox& q = large ? s.w.largeWindows[k] : s.w.smallWindows[k];
        switch (row) {
        case Row::TreeQuery:
            out.clear();
            tree.query(spatial::intersects(ZSpatialIndexPro::Tree::box_type(q.min, q.max)),
                       std::back_inserter(out));
            hits += out.size();
            benchmark::DoNotOptimize(out.data());
            break;
        case Row::Boost:
            boostOut.clear();
            s.boost.intersects(q, boostOut);
            hits += boostOut.size();
            benchmark::DoNotOptimize(boostOut.data());
            break;
        case Row::Records: {
            const QList<ZSpatialIndexProObject> records = s.index.queryRecords(boxOf(q));
            hits += std::size_t(records.size());
            benchmark::DoNotOptimize(records.constData());
            break;
        }
        case Row::ForEach: {
            int sum = 0;
            s.index.forEachRecord(boxOf(q), ZSpatialIndexProMatch::Intersects,
                                  [&sum](const ZSpatialIndexProObject& r) {
                                      sum += r.id;
                                      return true;
                                  });
            benchmark::DoNotOptimize(sum);
            break;
        }
        case Row::Count:
            hits += std::size_t(s.index.count(boxOf(q)));
            break;
        case Row::Polygon: {
            const QList<ZSpatialIndexProObject> records = s.index.queryRecords(s.octagons[k]);
            hits += std::size_t(records.size());
            benchmark::DoNotOptimize(records.constData());
            break;
        }
        case Row::Move: {
            const auto [from, to] = moveOf(s.w, s.moves++);
            const Record& r = s.w.records[(s.moves - 1) % s.w.records.size()];
            if (!s.moving.moveInIndex(r.id, r.pos, from, to))
                disagree(s.w.name, "move", s.moves);
            break;
        }
        case Row::RemoveAdd: {
            const auto [from, to] = moveOf(s.w, s.swaps++);
            const Record& r = s.w.records[(s.swaps - 1) % s.w.records.size()];
            if (!s.swapped.removeFromIndex(r.id, r.pos, from))
                disagree(s.w.name, "remove", s.swaps);
            s.swapped.addToIndex(r.id, r.pos, to);
            break;
        }
        }
    }
    state.counters["hits"] = benchmark::Counter(double(hits), benchmark::Counter::kAvgIterations);
}

const char* nameOf(Row row) {
    switch (row) {
    case Row::TreeQuery:
        return "TreeQuery";
    case Row::Boost:
        return "BoostRstar";
    case Row::Records:
        return "Records";
    case Row::ForEach:
        return "ForEach";
    case Row::Count:
        return "Count";
    case Row::Polygon:
        return "Octagon";
    case Row::Move:
        return "Move";
    case Row::RemoveAdd:
        return "RemoveAdd";
    }
    return "";
}

const bool registered = [] {
    std::vector<std::string> kinds;
    if (!countyRecords(TARN_COUNTIES_CSV).empty())
        kinds.push_back("Counties");
    kinds.push_back("Drawing");
    const Row windowRows[] = {Row::TreeQuery, Row::Boost, Row::Records, Row::ForEach, Row::Count};
    for (const std::string& kind : kinds) {
        for (const bool large : {false, true}) {
            for (const Row row : windowRows)
                benchmark::RegisterBenchmark(
                    ("Region/" + kind + (large ? "/Large/" : "/Small/") + nameOf(row)).c_str(),
                    regionBench, kind, large, row)
                    ->MinTime(0.05)
                    ->Repetitions(5);
        }
        benchmark::RegisterBenchmark(("Region/" + kind + "/Large/" + nameOf(Row::Polygon)).c_str(),
                                     regionBench, kind, true, Row::Polygon)
            ->MinTime(0.05)
            ->Repetitions(5);
        for (const Row row : {Row::Move, Row::RemoveAdd})
            benchmark::RegisterBenchmark(("Region/" + kind + "/" + nameOf(row)).c_str(),
                                         regionBench, kind, false, row)
                ->MinTime(0.05)
                ->Repetitions(5);
    }
    return true;
}();

} // namespace
