#include "index/ZSpatialIndexProJoin.h"
#include "index/ZSpatialIndexProPairCollection.h"

#include "spatial/RTree.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

namespace spatialindexpro::detail {

namespace {

using Tree = ZSpatialIndexPro::Tree;

// Threads pay from this many entries in the trees together: starting and
// joining three threads takes up to 0.4 ms where we measured, the walk
// about 85 ns an entry, so from 16,384 entries (1.4 ms of walk, of which
// three quarters move to the other threads) the start is won back.
constexpr std::uint64_t parallelJoinFrom = 16384;
// At most this many threads, the calling one included: beyond four the
// list's memory, not the walk, sets the time (eight threads took the 0.47 s
// of four on the 10^6 drawing, docs/performance.md).
constexpr unsigned maxJoinThreads = 4;
// Parts a thread: enough that a thread done early takes over parts of the
// others, few enough that cutting them costs nothing beside the walk.
constexpr std::size_t joinPartsPerThread = 16;

// The CPUs the calling thread may run on (its affinity, which taskset and
// cpusets narrow), or without an answer, those of the machine.
unsigned cpusAvailable() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        return unsigned(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

// Runs job(t) for t = 0 .. threads - 1, job(0) on the calling thread, the
// others on threads of their own (on fewer when no more can be started:
// then the jobs left run on the calling thread). Returns once every job has
// ended; the first exception a job let out (std::bad_alloc, say) comes out
// then, and failed tells the jobs still running to stop early.
template <typename Job>
void runOnThreads(unsigned threads, const Job& job, std::atomic<bool>& failed) {
    std::exception_ptr failure; // written by the job that set failed, read after the joins
    auto run = [&](unsigned t) noexcept {
        try {
            job(t);
        } catch (...) {
            if (!failed.exchange(true))
                failure = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1); // MAY THROW
    unsigned started = 1;
    try {
        for (; started < threads; ++started)
            helpers.emplace_back(run, started);
    } catch (const std::system_error&) {
        // No more threads to be had.
    } catch (...) {
        failed = true;
        for (std::thread& helper : helpers)
            helper.join();
        throw;
    }
    run(0);
    for (unsigned t = started; t < threads; ++t)
        run(t);
    for (std::thread& helper : helpers)
        helper.join();
    if (failure)
        std::rethrow_exception(failure);
}

// Merges the sorted lists into the longest of them, from the back: its own
// pairs are read ahead of every place written, so no further room is needed
// than the list grown to the total. Takes the lists' pairs. MAY THROW
// std::bad_alloc.
QList<ZSpatialIndexProPair> mergeSorted(std::vector<QList<ZSpatialIndexProPair>>& lists) {
    std::size_t total = 0, longest = 0;
    for (std::size_t i = 0; i < lists.size(); ++i) {
        total += std::size_t(lists[i].size());
        if (lists[i].size() > lists[longest].size())
            longest = i;
    }
    QList<ZSpatialIndexProPair> merged;
    merged.swap(lists[longest]);
    const std::size_t own = std::size_t(merged.size());
    if (own == total)
        return merged;
    merged.resize(qsizetype(total)); // MAY THROW
    struct Run {
        const ZSpatialIndexProPair* begin;
        const ZSpatialIndexProPair* end;
    };
    std::vector<Run> runs; // MAY THROW
    ZSpatialIndexProPair* const out = merged.data();
    runs.push_back(Run{out, out + own}); // MAY THROW
    for (const QList<ZSpatialIndexProPair>& list : lists) {
        if (!list.isEmpty())
            runs.push_back(Run{list.constData(), list.constData() + list.size()}); // MAY THROW
    }
    for (std::size_t w = total; w-- > 0;) {
        std::size_t from = runs.size();
        for (std::size_t r = 0; r < runs.size(); ++r) {
            if (runs[r].begin != runs[r].end &&
                (from == runs.size() || runs[from].end[-1] < runs[r].end[-1]))
                from = r;
        }
        out[w] = *--runs[from].end;
    }
    lists.clear();
    return merged;
}

} // namespace

QList<ZSpatialIndexProPair> intersectingPairList(const Tree& tree, const Tree* other) {
    const bool self = other == nullptr;
    const std::uint64_t entries = tree.size() + (self ? 0 : other->size());
    const unsigned threads =
        entries < parallelJoinFrom ? 1 : std::min(maxJoinThreads, cpusAvailable());
    // On one thread the one part is the whole join.
    const std::vector<Tree::JoinPart> parts =
        tree.joinParts(other, threads == 1 ? 1 : joinPartsPerThread * threads); // MAY THROW
    if (parts.empty())
        return QList<ZSpatialIndexProPair>();
    const unsigned used = std::min<unsigned>(threads, unsigned(parts.size()));
    // Each thread walks parts into its list and sorts it; the lists are then
    // merged. A thread stops at its next part once another has failed.
    std::vector<QList<ZSpatialIndexProPair>> lists(used); // MAY THROW
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    auto walkAndSort = [&](unsigned t) {
        PairCollection pairs;
        auto visit = [&](const ZSpatialIndexProObject& a, const ZSpatialIndexProObject& b) {
            if (self)
                pairs.appendOrdered(a, b); // MAY THROW
            else
                pairs.append(a, b); // MAY THROW
            return true;
        };
        for (std::size_t i = 0; !failed.load(std::memory_order_relaxed) &&
                                (i = next.fetch_add(1, std::memory_order_relaxed)) < parts.size();)
            tree.intersectingPairs(parts[i], visit);
        lists[t] = pairs.takeSorted(); // MAY THROW
    };
    runOnThreads(used, walkAndSort, failed); // MAY THROW
    return mergeSorted(lists);               // MAY THROW
}

} // namespace spatialindexpro::detail
