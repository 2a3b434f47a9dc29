#include "index/ZSpatialIndexProJoin.h"
#include "index/ZSpatialIndexProPairCollection.h"
#include "index/ZSpatialIndexProPool.h"

#include "spatial/RTree.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <functional>
#include <new>
#include <type_traits>
#include <vector>

namespace spatialindexpro::detail {

namespace {

using Tree = ZSpatialIndexPro::Tree;
using Object = ZSpatialIndexProObject;
using Tuning = spatial::JoinTuning;

// Calls job(rule) with the join's rule for the options' distance: boxes that
// meet for 0, boxes within the distance beyond; false, without a call, for a
// NaN or negative distance, which pairs nothing.
template <typename Job>
bool withRule(const ZSpatialIndexProPairOptions& options, const Job& job) {
    const double distance = options.withinDistance;
    if (!(distance >= 0))
        return false;
    if (distance == 0)
        job(spatial::BoxesMeet{});
    else
        job(spatial::BoxesWithin<double>{distance});
    return true;
}

// The pool threads that may help: none without a pool or for a small join.
unsigned helpersFor(const Tree& tree, const Tree* other, QThreadPool* pool) {
    const std::uint64_t entries = tree.size() + (other ? other->size() : 0);
    if (pool == nullptr || entries < Tuning::poolFrom)
        return 0;
    const int poolThreads = std::max(0, pool->maxThreadCount());
    return std::min(Tuning::maxWorkers - 1, unsigned(poolThreads));
}

// Walks the join on the calling thread and up to helpers pool threads, each
// worker appending the pairs of the parts it claims to a Collection of its
// own through append(collection, a, b), and returns each worker's
// takeSorted(). A worker stops at its next part once another has failed.
template <typename Collection, typename Rule, typename Append>
auto sortedPerWorker(const Tree& tree, const Tree* other, const Rule& rule, QThreadPool* pool,
                     unsigned helpers, const Append& append)
    -> std::vector<decltype(std::declval<Collection&>().takeSorted())> {
    using Sorted = decltype(std::declval<Collection&>().takeSorted());
    // Without helpers the one part is the whole join.
    const std::vector<Tree::JoinPart> parts = tree.joinParts(
        other, rule, helpers == 0 ? 1 : Tuning::partsPerWorker * (helpers + 1)); // MAY THROW
    if (parts.empty())
        return {};
    helpers = std::min<unsigned>(helpers, unsigned(parts.size() - 1));
    std::vector<Sorted> lists(helpers + 1); // MAY THROW
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    const std::function<void(unsigned)> work = [&](unsigned worker) { // MAY THROW
        try {
            Collection pairs;
            // Entity pairs start with room for about one key an entry (within
            // the room grown without sorting), where most drawings end.
            if constexpr (std::is_same_v<Collection, EntityPairCollection>)
                pairs.reserve(std::size_t(std::min<std::uint64_t>(
                    (tree.size() + (other ? other->size() : 0)) / (helpers + 1),
                    Tuning::entityKeysSortedFrom))); // MAY THROW
            auto visit = [&](const Object& a, const Object& b) {
                append(pairs, a, b); // MAY THROW
                return true;
            };
            for (std::size_t i = 0;
                 !failed.load(std::memory_order_relaxed) &&
                 (i = next.fetch_add(1, std::memory_order_relaxed)) < parts.size();)
                tree.intersectingPairs(parts[i], rule, visit);
            lists[worker] = pairs.takeSorted(); // MAY THROW
        } catch (...) {
            failed = true;
            throw;
        }
    };
    runWithPool(pool, helpers, work); // MAY THROW
    return lists;
}

using Pair = ZSpatialIndexProPair;

// A list of n pairs whose storage is allocated and left as it comes: each
// pair is written before the list is read. Qt 6.4's lists offer no such
// size without filling the pairs, which for a large list is a serial pass
// over fresh memory. MAY THROW std::bad_alloc.
QList<Pair> unfilledList(std::size_t n) {
    const auto allocated = QTypedArrayData<Pair>::allocate(qsizetype(n));
    if (allocated.first == nullptr)
        throw std::bad_alloc();
    return QList<Pair>(QArrayDataPointer<Pair>(allocated.first, allocated.second, qsizetype(n)));
}

// One list's share of a piece of the merge.
struct Run {
    const Pair* begin;
    const Pair* end;
};

// Merges the sorted runs into out, forward, the lowest head first.
void mergeRuns(Run* runs, std::size_t count, Pair* out) {
    while (count > 1) {
        std::size_t from = 0;
        for (std::size_t r = 1; r < count; ++r) {
            if (*runs[r].begin < *runs[from].begin)
                from = r;
        }
        *out++ = *runs[from].begin++;
        if (runs[from].begin == runs[from].end)
            runs[from] = runs[--count];
    }
    if (count == 1)
        std::copy(runs[0].begin, runs[0].end, out);
}

// Merges the sorted lists into one new list, on the calling thread and on up
// to helpers pool threads (runWithPool()): the pairs are cut into pieces by
// splitters taken evenly from the lists, each piece the pairs below its
// upper splitter and from its lower one on; a worker merges the pieces it
// claims into their places in the answer, whose storage it is the first to
// write. Takes the lists' pairs. MAY THROW std::bad_alloc, with the lists
// left as they were.
QList<Pair> mergeSorted(std::vector<QList<Pair>>& lists, QThreadPool* pool, unsigned helpers) {
    std::vector<QList<Pair>*> sources; // MAY THROW
    std::size_t total = 0;
    for (QList<Pair>& list : lists) {
        if (!list.isEmpty())
            sources.push_back(&list); // MAY THROW
        total += std::size_t(list.size());
    }
    QList<Pair> merged;
    if (sources.size() <= 1) {
        if (!sources.empty())
            merged.swap(*sources.front());
        lists.clear();
        return merged;
    }
    // One run a source in a piece: there is a list a worker.
    const std::size_t width = sources.size();
    assert(width <= Tuning::maxWorkers);
    const std::size_t pieces = Tuning::partsPerWorker * (std::size_t(helpers) + 1);
    // Samples of each list in proportion to its length, so that the
    // splitters, taken evenly from them all, cut the answer about evenly.
    std::vector<Pair> samples;           // MAY THROW
    samples.reserve(2 * pieces + width); // MAY THROW
    for (const QList<Pair>* list : sources) {
        const std::size_t n = std::size_t(list->size());
        const std::size_t taken = 1 + 2 * pieces * n / total;
        for (std::size_t i = 0; i < taken; ++i)
            samples.push_back(list->at(qsizetype((2 * i + 1) * n / (2 * taken))));
    }
    std::sort(samples.begin(), samples.end());
    // cuts[p * width + s]: where piece p starts in source s.
    std::vector<std::size_t> cuts((pieces + 1) * width); // MAY THROW
    for (std::size_t s = 0; s < width; ++s)
        cuts[pieces * width + s] = std::size_t(sources[s]->size());
    for (std::size_t p = 1; p < pieces; ++p) {
        const Pair& splitter = samples[p * samples.size() / pieces];
        for (std::size_t s = 0; s < width; ++s) {
            const Pair* const begin = sources[s]->constData();
            cuts[p * width + s] =
                std::size_t(std::lower_bound(begin, begin + sources[s]->size(), splitter) - begin);
        }
    }
    merged = unfilledList(total); // MAY THROW
    Pair* const out = merged.data();
    std::atomic<std::size_t> next{0};
    const std::function<void(unsigned)> work = [&](unsigned) { // MAY THROW
        Run runs[Tuning::maxWorkers];
        for (std::size_t p; (p = next.fetch_add(1, std::memory_order_relaxed)) < pieces;) {
            std::size_t at = 0, count = 0;
            for (std::size_t s = 0; s < width; ++s) {
                const std::size_t from = cuts[p * width + s], to = cuts[(p + 1) * width + s];
                at += from;
                if (from != to)
                    runs[count++] =
                        Run{sources[s]->constData() + from, sources[s]->constData() + to};
            }
            mergeRuns(runs, count, out + at);
        }
    };
    runWithPool(pool, helpers, work); // MAY THROW
    lists.clear();
    return merged;
}

} // namespace

QList<ZSpatialIndexProPair> intersectingPairList(const Tree& tree, const Tree* other,
                                                 const ZSpatialIndexProPairOptions& options) {
    const bool self = other == nullptr;
    const bool different = options.differentEntitiesOnly;
    const unsigned helpers = helpersFor(tree, other, options.threadPool);
    QList<ZSpatialIndexProPair> result;
    withRule(options, [&](const auto& rule) {
        auto append = [self, different](PairCollection& pairs, const Object& a, const Object& b) {
            if (different && a.id == b.id)
                return;
            if (self)
                pairs.appendOrdered(a, b); // MAY THROW
            else
                pairs.append(a, b); // MAY THROW
        };
        std::vector<QList<ZSpatialIndexProPair>> lists = sortedPerWorker<PairCollection>(
            tree, other, rule, options.threadPool, helpers, append); // MAY THROW
        result = mergeSorted(lists, options.threadPool,
                             unsigned(lists.size() > 0 ? lists.size() - 1 : 0)); // MAY THROW
    });
    return result;
}

QList<std::pair<int, int>> intersectingEntityList(const Tree& tree, const Tree* other,
                                                  const ZSpatialIndexProPairOptions& options) {
    const bool self = other == nullptr;
    const bool different = options.differentEntitiesOnly || self;
    const unsigned helpers = helpersFor(tree, other, options.threadPool);
    QList<std::pair<int, int>> result;
    withRule(options, [&](const auto& rule) {
        auto append = [self, different](EntityPairCollection& pairs, const Object& a,
                                        const Object& b) {
            const bool keep = !different | (a.id != b.id);
            if (self)
                pairs.appendOrdered(a.id, b.id, keep); // MAY THROW
            else
                pairs.append(a.id, b.id, keep); // MAY THROW
        };
        const std::vector<EntityPairCollection> lists = sortedPerWorker<EntityPairCollection>(
            tree, other, rule, options.threadPool, helpers, append); // MAY THROW
        result = mergedEntityPairs(lists);                           // MAY THROW
    });
    return result;
}

bool forEachPair(const Tree& tree, const Tree* other, const ZSpatialIndexProPairOptions& options,
                 const ZSpatialIndexPro::PairVisitor& visit) {
    const bool self = other == nullptr;
    const bool different = options.differentEntitiesOnly;
    bool done = true;
    withRule(options, [&](const auto& rule) {
        Tree::JoinPart whole{};
        if (!tree.wholeJoin(other, rule, whole))
            return;
        done = tree.intersectingPairs(whole, rule, [&](const Object& a, const Object& b) {
            if (different && a.id == b.id)
                return true;
            return visit(self ? orderedPairOf(a, b) : pairOf(a, b));
        });
    });
    return done;
}

} // namespace spatialindexpro::detail
