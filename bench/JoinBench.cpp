// Intersecting pairs, side by side with what a user of Boost.Geometry would
// write for them: every entry's box queried in the packed rstar<16, 4> tree,
// each pair kept once and the pairs sorted (for the pairs within a distance,
// the box grown by the distance and the hits filtered by it); the same loop
// on the index's own tree; and the index's joins, which walk two trees
// together, on the calling thread and on a pool of four threads, with the
// walk alone (also with the distance, with what the walk tested beside it)
// and the list unsorted to show where the time goes, and the pairs of
// entities, whole and gathered without the sort. The self-join of the county
// borders, 10^6 uniform boxes and the 10^6 drawing; the joins of the uniform
// boxes with the drawing (10^6 each, on the same sheet) and of the county
// borders with a copy shifted by a fraction of a county. All under the names
// Join/...; every row is first checked to give the same sorted pairs.

#include "BenchData.h"
#include "Peers.h"

#include "spatial/RTree.h"

#include <QThreadPool>

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

namespace {

using namespace bench;

using Pairs = std::vector<ZSpatialIndexProPair>;

std::pair<int, int> keyOf(const Record& r) {
    return {r.id, r.pos};
}

// The distance of the rows of pairs within a distance: about a quarter of
// the largest box of the generated sheets, a few times a county border's
// segment.
constexpr double withinDistance = 1.0;

std::vector<Record> recordsOf(const std::string& kind) {
    const std::size_t n = 1000000;
    if (kind == "Uniform")
        return uniformRecords(n, 1000 + n);
    if (kind == "Drawing")
        return drawingRecords(n, 2000 + n);
    std::vector<Record> records = countyRecords(TARN_COUNTIES_CSV);
    if (kind == "CountiesShifted") {
        // A county is about 15 units across.
        for (Record& r : records)
            r.box = ZSpatialIndexProBBox(r.box.minX + 5, r.box.minY + 3, r.box.maxX + 5,
                                         r.box.maxY + 3);
    }
    return records;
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

enum class Row {
    Tarn,
    TarnPool4,
    TarnPacked,
    TarnWalk,
    TarnWalkBare,
    TarnListUnsorted,
    TarnLoop,
    BoostPackedLoop,
    TarnEntities,
    TarnEntitiesUnsorted,
    TarnWithin,
    TarnWalkBareWithin,
    BoostPackedLoopWithin
};

const char* nameOf(Row row) {
    switch (row) {
    case Row::Tarn:
        return "Tarn";
    case Row::TarnPool4:
        return "TarnPool4";
    case Row::TarnPacked:
        return "TarnPacked";
    case Row::TarnWalk:
        return "TarnWalk";
    case Row::TarnWalkBare:
        return "TarnWalkBare";
    case Row::TarnListUnsorted:
        return "TarnListUnsorted";
    case Row::TarnLoop:
        return "TarnLoop";
    case Row::BoostPackedLoop:
        return "BoostPacked16Loop";
    case Row::TarnEntities:
        return "TarnEntities";
    case Row::TarnEntitiesUnsorted:
        return "TarnEntitiesUnsorted";
    case Row::TarnWithin:
        return "TarnWithin";
    case Row::TarnWalkBareWithin:
        return "TarnWalkBareWithin";
    case Row::BoostPackedLoopWithin:
        return "BoostPacked16LoopWithin";
    }
    return "";
}

// The host's pool of the TarnPool4 rows: four threads, which the process
// needs four CPUs for.
QThreadPool& pool4() {
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(4);
        p->setExpiryTimeout(-1);
        return p;
    }();
    return *pool;
}

// Whether the boxes lie within distance: the rule of the index's option.
bool within(const ZSpatialIndexProBBox& a, const ZSpatialIndexProBBox& b, double distance) {
    const double gapX = std::max({0.0, b.minX - a.maxX, a.minX - b.maxX});
    const double gapY = std::max({0.0, b.minY - a.maxY, a.minY - b.maxY});
    return gapX <= distance && gapY <= distance && gapX * gapX + gapY * gapY <= distance * distance;
}

// The loop a user writes: each record of left queried in the tree of right,
// with a distance its box grown by it and the hits filtered by it; for a
// self-join (left == right) a pair is kept when the hit's key is the higher,
// so each comes once. Then sorted.
template <typename Peer>
Pairs loopPairs(const std::vector<Record>& left, const Peer& right, bool self,
                double distance = 0) {
    Pairs pairs;
    std::vector<typename Peer::Value> hits;
    for (const Record& r : left) {
        hits.clear();
        const QueryBox q{{r.box.minX - distance, r.box.minY - distance},
                         {r.box.maxX + distance, r.box.maxY + distance}};
        right.intersects(q, hits);
        const std::pair<int, int> own = keyOf(r);
        for (const auto& h : hits) {
            const Record& hit = Peer::record(h);
            const std::pair<int, int> other = keyOf(hit);
            if ((!self || own < other) && (distance == 0 || within(r.box, hit.box, distance)))
                pairs.push_back(ZSpatialIndexProPair{own, other});
        }
    }
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

// The pairs of entities of a sorted list of entry pairs, as the index gives them.
std::vector<std::pair<int, int>> entitiesOf(const Pairs& pairs, bool self) {
    std::vector<std::pair<int, int>> ids;
    for (const ZSpatialIndexProPair& p : pairs) {
        std::pair<int, int> id(p.first.first, p.second.first);
        if (self && id.first == id.second)
            continue;
        if (self && id.second < id.first)
            std::swap(id.first, id.second);
        ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// A join's rule with a count of the work the walk asks of it, for the
// counters of the walk-alone rows. slot_tests counts slotsNear() calls, each
// one box tested against the slots of one node: one for each pair of nodes
// the walk enters (the slots of one against the other's box), one for each
// slot so taken (against the other node's slots), and in a self-join one for
// each slot against its later siblings. entry_tests counts pairs() calls, the
// final test of two entries' boxes in a pair of leaves (always true without a
// distance). The walk is a template over its rule, so this changes nothing in
// the library; the counting walk runs once, apart from the timed ones.
template <typename Rule>
struct CountingRule {
    Rule rule;
    mutable std::size_t slotTests = 0;
    mutable std::size_t entryTests = 0;

    template <typename Box>
    bool near(const Box& a, const Box& b) const {
        return rule.near(a, b);
    }
    template <typename Box>
    bool pairs(const Box& a, const Box& b) const {
        ++entryTests;
        return rule.pairs(a, b);
    }
    template <typename NodeT>
    spatial::detail::SlotSet slotsNear(const NodeT& node, spatial::detail::SlotSet within,
                                       const typename NodeT::box_type& box) const {
        ++slotTests;
        return rule.slotsNear(node, within, box);
    }
    template <typename Box>
    auto reachAround(const Box& cover) const {
        return rule.reachAround(cover);
    }
    template <typename NodeT, typename Reach>
    spatial::detail::SlotSet slotsNear(const NodeT& node, spatial::detail::SlotSet within,
                                       const typename NodeT::box_type& box,
                                       const Reach& reach) const {
        ++slotTests;
        return rule.slotsNear(node, within, box, reach);
    }
};

// The tree's walk of the join (self-join without b) under rule with an
// inlined count: the walk alone. Returns the pairs.
template <typename Rule>
std::size_t bareWalk(const JoinSide& a, const JoinSide* b, const Rule& rule) {
    using Tree = ZSpatialIndexPro::Tree;
    const Tree& tree = a.oneByOne.spatialTree();
    Tree::JoinPart whole{};
    if (!tree.wholeJoin(b ? &b->oneByOne.spatialTree() : nullptr, rule, whole))
        return 0;
    std::size_t count = 0;
    tree.intersectingPairs(whole, rule, [&count](const Record&, const Record&) {
        ++count;
        return true;
    });
    return count;
}

// The number of pairs (of entities, for TarnEntities) that row finds, and
// with list set, the pairs (TarnEntities: the entities as pairs of (id, 0)).
std::size_t runRow(Row row, const JoinSide& a, const JoinSide* b, Pairs* list) {
    const bool self = b == nullptr;
    const JoinSide& right = self ? a : *b;
    auto keep = [&](const QList<ZSpatialIndexProPair>& found) {
        if (list)
            list->assign(found.begin(), found.end());
        return std::size_t(found.size());
    };
    ZSpatialIndexProPairOptions options;
    switch (row) {
    case Row::Tarn:
        return keep(self ? a.oneByOne.queryIntersectingPairs()
                         : a.oneByOne.queryIntersectingPairs(right.oneByOne));
    case Row::TarnPool4:
        options.threadPool = &pool4();
        return keep(self ? a.oneByOne.queryIntersectingPairs(options)
                         : a.oneByOne.queryIntersectingPairs(right.oneByOne, options));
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
    case Row::TarnWalkBare: {
        // The tree's own walk with an inlined visit: the walk alone.
        std::size_t count = 0;
        auto counting = [&count](const Record&, const Record&) {
            ++count;
            return true;
        };
        if (self)
            a.oneByOne.spatialTree().intersectingPairs(counting);
        else
            a.oneByOne.spatialTree().intersectingPairs(right.oneByOne.spatialTree(), counting);
        return count;
    }
    case Row::TarnListUnsorted: {
        // The walk and the list as the index fills it (grown by realloc), not sorted.
        QList<ZSpatialIndexProPair> pairs;
        auto append = [&pairs, self](const Record& x, const Record& y) {
            const bool swap = self && (y.id < x.id || (y.id == x.id && y.pos < x.pos));
            pairs.append(swap ? ZSpatialIndexProPair{keyOf(y), keyOf(x)}
                              : ZSpatialIndexProPair{keyOf(x), keyOf(y)});
            return true;
        };
        if (self)
            a.oneByOne.spatialTree().intersectingPairs(append);
        else
            a.oneByOne.spatialTree().intersectingPairs(right.oneByOne.spatialTree(), append);
        if (list) {
            list->assign(pairs.begin(), pairs.end());
            std::sort(list->begin(), list->end());
        }
        return std::size_t(pairs.size());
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
    case Row::TarnEntities: {
        const QList<std::pair<int, int>> ids =
            self ? a.oneByOne.queryIntersectingEntities()
                 : a.oneByOne.queryIntersectingEntities(right.oneByOne);
        if (list) {
            list->clear();
            for (const std::pair<int, int>& id : ids)
                list->push_back(ZSpatialIndexProPair{{id.first, 0}, {id.second, 0}});
        }
        return std::size_t(ids.size());
    }
    case Row::TarnEntitiesUnsorted: {
        // The walk and the entity pairs gathered as the index gathers them
        // (a pair of ids a pair of entries of different entities, in a list
        // grown a few pages at a time), not sorted: the entity query without
        // its sort.
        QList<std::pair<int, int>> ids;
        unsigned char* at = nullptr;
        std::size_t count = 0;
        auto append = [&](const Record& x, const Record& y) {
            if (count == std::size_t(ids.size())) {
                ids.resize(ids.size() + 1024);
                at = reinterpret_cast<unsigned char*>(ids.data());
            }
            const std::pair<int, int> id =
                self ? std::pair<int, int>(std::min(x.id, y.id), std::max(x.id, y.id))
                     : std::pair<int, int>(x.id, y.id);
            std::memcpy(at + count * sizeof(id), &id, sizeof(id));
            count += std::size_t(!self || x.id != y.id);
            return true;
        };
        if (self)
            a.oneByOne.spatialTree().intersectingPairs(append);
        else
            a.oneByOne.spatialTree().intersectingPairs(right.oneByOne.spatialTree(), append);
        ids.resize(qsizetype(count));
        if (list) {
            std::sort(ids.begin(), ids.end());
            ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
            list->clear();
            for (const std::pair<int, int>& id : std::as_const(ids))
                list->push_back(ZSpatialIndexProPair{{id.first, 0}, {id.second, 0}});
        }
        return std::size_t(ids.size());
    }
    case Row::TarnWithin:
        options.withinDistance = withinDistance;
        return keep(self ? a.oneByOne.queryIntersectingPairs(options)
                         : a.oneByOne.queryIntersectingPairs(right.oneByOne, options));
    case Row::TarnWalkBareWithin:
        return bareWalk(a, b, spatial::BoxesWithin<double>{withinDistance});
    case Row::BoostPackedLoopWithin: {
        Pairs pairs = loopPairs(a.records, right.boost, self, withinDistance);
        if (list)
            list->swap(pairs);
        return list ? list->size() : pairs.size();
    }
    }
    return 0;
}

[[noreturn]] void abortRun(const std::string& name, const char* what, std::size_t got,
                           std::size_t expected) {
    std::fprintf(stderr, "\nBENCHMARK ABORTED: %s: %s found %zu pairs, the reference %zu\n",
                 name.c_str(), what, got, expected);
    std::abort();
}

// Every row gives the reference's pairs (the Boost loop's), or the run stops.
void verify(const std::string& name, const JoinSide& a, const JoinSide* b) {
    static std::map<std::string, bool> done;
    if (done[name])
        return;
    done[name] = true;
    Pairs expected;
    runRow(Row::BoostPackedLoop, a, b, &expected);
    for (Row row :
         {Row::Tarn, Row::TarnPool4, Row::TarnPacked, Row::TarnListUnsorted, Row::TarnLoop}) {
        Pairs got;
        runRow(row, a, b, &got);
        if (got != expected)
            abortRun(name, nameOf(row), got.size(), expected.size());
    }
    for (Row row : {Row::TarnWalk, Row::TarnWalkBare}) {
        const std::size_t count = runRow(row, a, b, nullptr);
        if (count != expected.size())
            abortRun(name, nameOf(row), count, expected.size());
    }
    Pairs expectedEntities;
    for (const std::pair<int, int>& id : entitiesOf(expected, b == nullptr))
        expectedEntities.push_back(ZSpatialIndexProPair{{id.first, 0}, {id.second, 0}});
    for (Row row : {Row::TarnEntities, Row::TarnEntitiesUnsorted}) {
        Pairs entities;
        runRow(row, a, b, &entities);
        if (entities != expectedEntities)
            abortRun(name, nameOf(row), entities.size(), expectedEntities.size());
    }
    Pairs expectedWithin, within;
    runRow(Row::BoostPackedLoopWithin, a, b, &expectedWithin);
    runRow(Row::TarnWithin, a, b, &within);
    if (within != expectedWithin)
        abortRun(name, nameOf(Row::TarnWithin), within.size(), expectedWithin.size());
    const std::size_t walkedWithin = runRow(Row::TarnWalkBareWithin, a, b, nullptr);
    if (walkedWithin != expectedWithin.size())
        abortRun(name, nameOf(Row::TarnWalkBareWithin), walkedWithin, expectedWithin.size());
    std::fprintf(stderr, "%s: %zu pairs, %zu pairs of entities, %zu within %g, all rows agree\n",
                 name.c_str(), expected.size(), expectedEntities.size(), expectedWithin.size(),
                 withinDistance);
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
    // What the walk tested (CountingRule), and the queries of the Boost loop.
    auto countWalk = [&](const auto& rule) {
        CountingRule<std::decay_t<decltype(rule)>> counting{rule};
        bareWalk(a, b, counting);
        state.counters["slot_tests"] = double(counting.slotTests);
        state.counters["entry_tests"] = double(counting.entryTests);
    };
    if (row == Row::TarnWalkBare)
        countWalk(spatial::BoxesMeet{});
    else if (row == Row::TarnWalkBareWithin)
        countWalk(spatial::BoxesWithin<double>{withinDistance});
    else if (row == Row::BoostPackedLoop || row == Row::BoostPackedLoopWithin)
        state.counters["queries"] = double(a.records.size());
}

const bool registered = [] {
    const Row rows[] = {Row::Tarn,
                        Row::TarnPool4,
                        Row::TarnPacked,
                        Row::TarnWalk,
                        Row::TarnWalkBare,
                        Row::TarnListUnsorted,
                        Row::TarnLoop,
                        Row::BoostPackedLoop,
                        Row::TarnEntities,
                        Row::TarnEntitiesUnsorted,
                        Row::TarnWithin,
                        Row::TarnWalkBareWithin,
                        Row::BoostPackedLoopWithin};
    std::vector<std::tuple<std::string, std::string, std::string>> joins;
    const std::size_t counties = countyRecords(TARN_COUNTIES_CSV).size();
    if (counties != 0)
        joins.emplace_back("Self/Counties/" + std::to_string(counties), "Counties", "");
    joins.emplace_back("Self/Uniform/1000000", "Uniform", "");
    joins.emplace_back("Self/Drawing/1000000", "Drawing", "");
    joins.emplace_back("Two/Uniform+Drawing/1000000", "Uniform", "Drawing");
    if (counties != 0)
        joins.emplace_back("Two/Counties+Shifted/" + std::to_string(counties), "Counties",
                           "CountiesShifted");
    for (const auto& [name, kind, otherKind] : joins) {
        for (Row row : rows)
            benchmark::RegisterBenchmark(("Join/" + name + "/" + nameOf(row)).c_str(), joinBench,
                                         kind, otherKind, row)
                ->Iterations(1)
                ->Repetitions(5)
                ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace
