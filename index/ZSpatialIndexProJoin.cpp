#include "index/ZSpatialIndexProJoin.h"
#include "index/ZSpatialIndexProPairCollection.h"
#include "index/ZSpatialIndexProPool.h"

#include "spatial/RTree.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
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
        result = mergedPairs(lists, options.threadPool);             // MAY THROW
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
        std::vector<QList<std::pair<int, int>>> lists = sortedPerWorker<EntityPairCollection>(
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
