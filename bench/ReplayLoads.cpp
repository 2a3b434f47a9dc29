// What bounds a window query: records the nodes a depth-first query visits
// and replays their memory loads without any box test, once as a chain (each
// node's address waits for the previous node's data, as a descent waits)
// and once as independent loads (the same cache lines, free to overlap).
// Printed per workload and query kind, medians of the repetitions:
//
//   query (depth first, and as shipped) | dependent replay | independent replay
//
// A dependent replay close to the depth-first query says the query waits on
// its loads; the independent one is what the same lines cost when nothing
// waits. Run pinned: taskset -c 12 build-bench/bench/tarn_replay [REPETITIONS]

#include "BenchData.h"
#include "Peers.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace bench;
using Node = ZSpatialIndexPro::Tree::node_type;
using Clock = std::chrono::steady_clock;

// The cache lines of a node that a search reads: the header, the boxes and
// the child pointers (Node::prefetchForSearch asks for the same).
void addLines(const Node* node, std::vector<const char*>& lines) {
    const char* const at[] = {reinterpret_cast<const char*>(node),
                              reinterpret_cast<const char*>(&node->bboxes[0]),
                              reinterpret_cast<const char*>(&node->bboxes[2]),
                              reinterpret_cast<const char*>(&node->bboxes[3]) + 31,
                              reinterpret_cast<const char*>(&node->children[3])};
    const char* last = nullptr;
    for (const char* p : at) {
        const char* line = reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(p) &
                                                         ~std::uintptr_t(63));
        if (line != last)
            lines.push_back(line);
        last = line;
    }
}

// The nodes queryRec enters, in its order.
void visit(const Node* node, const ZSpatialIndexPro::Tree::box_type& q,
           std::vector<const Node*>& nodes) {
    nodes.push_back(node);
    if (node->level == 0)
        return;
    for (std::uint32_t i = 0; i < node->count; ++i) {
        if (q.overlaps(node->bboxes[i]))
            visit(node->children[i], q, nodes);
    }
}

// One query's loads: the lines of its nodes, and where each node starts.
struct Trace {
    std::vector<const char*> lines;
    std::vector<std::uint32_t> nodeStart; // index into lines, one per node, then the end
};

// A chain: the first line of the next node is read at an address that
// depends on the value read last (plus zero, which the compiler cannot see).
std::uint64_t replayDependent(const Trace& t, std::uint64_t zero) {
    std::uint64_t carry = 0;
    for (std::size_t n = 0; n + 1 < t.nodeStart.size(); ++n) {
        std::uint64_t sum = 0;
        for (std::uint32_t l = t.nodeStart[n]; l < t.nodeStart[n + 1]; ++l)
            sum += *reinterpret_cast<const volatile std::uint64_t*>(t.lines[l] + (carry & zero));
        carry = sum;
    }
    return carry;
}

std::uint64_t replayIndependent(const Trace& t) {
    std::uint64_t sum = 0;
    for (const char* line : t.lines)
        sum += *reinterpret_cast<const volatile std::uint64_t*>(line);
    return sum;
}

// The median time per query of repetitions passes over the queries, after
// one pass untimed: the benchmarks, too, measure with the tree's upper
// levels warm.
template <typename F>
double timeEach(std::size_t queries, int repetitions, F f) {
    for (std::size_t q = 0; q < queries; ++q)
        f(q);
    std::vector<double> times;
    for (int r = 0; r < repetitions; ++r) {
        const auto start = Clock::now();
        for (std::size_t q = 0; q < queries; ++q)
            f(q);
        times.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
                        double(queries));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::atoi(argv[1]) : 11;
    const std::uint64_t zero = std::uint64_t(argc > 100);
    std::printf("%-18s %-10s %10s %10s %10s %10s %8s %8s\n", "workload", "query", "depth 1st",
                "shipped", "dependent", "independ.", "dep/df", "df/ind");
    for (const char* kind : {"Uniform", "Drawing"}) {
        Workload w;
        w.name = std::string(kind) + "/1000000";
        w.records = std::string(kind) == "Uniform" ? uniformRecords(1000000, 1001000)
                                                   : drawingRecords(1000000, 1002000);
        completeWorkload(w, 1003000);
        TarnDepthFirstPeer peer;
        for (const Record& r : w.records)
            peer.insert(r);
        const std::pair<const char*, const std::vector<QueryBox>*> shapes[] = {
            {"small", &w.smallWindows},
            {"contains", &w.containWindows},
            {"large", &w.largeWindows}};
        for (const auto& [name, boxes] : shapes) {
            const std::size_t queries = std::min<std::size_t>(boxes->size(), 1024);
            std::vector<Trace> traces(queries);
            for (std::size_t q = 0; q < queries; ++q) {
                std::vector<const Node*> nodes;
                visit(peer.tree.rootNode(), TarnPeer::box((*boxes)[q]), nodes);
                for (const Node* node : nodes) {
                    traces[q].nodeStart.push_back(std::uint32_t(traces[q].lines.size()));
                    addLines(node, traces[q].lines);
                }
                traces[q].nodeStart.push_back(std::uint32_t(traces[q].lines.size()));
            }
            const bool contains = std::string(name) == "contains";
            std::vector<Record> out;
            auto query = [&](bool shipped) {
                return [&, shipped](std::size_t q) {
                    out.clear();
                    const QueryBox& b = (*boxes)[q];
                    if (shipped && contains)
                        peer.TarnPeer::contains(b, out);
                    else if (shipped)
                        peer.TarnPeer::intersects(b, out);
                    else if (contains)
                        peer.contains(b, out);
                    else
                        peer.intersects(b, out);
                };
            };
            std::uint64_t sink = 0;
            const double depthFirst = timeEach(queries, repetitions, query(false));
            const double shipped = timeEach(queries, repetitions, query(true));
            const double dependent = timeEach(queries, repetitions, [&](std::size_t q) {
                sink += replayDependent(traces[q], zero);
            });
            const double independent = timeEach(
                queries, repetitions, [&](std::size_t q) { sink += replayIndependent(traces[q]); });
            std::printf("%-18s %-10s %8.0fns %8.0fns %8.0fns %8.0fns %8.2f %8.2f%s\n",
                        w.name.c_str(), name, depthFirst, shipped, dependent, independent,
                        dependent / depthFirst, depthFirst / independent, sink == 1 ? " " : "");
        }
    }
    return 0;
}
