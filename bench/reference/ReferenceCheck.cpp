// Compares the tree of this checkout with the tree of an earlier revision
// (ReferenceTree.h): after every step of long random runs of inserts and
// removes, both trees must have the same shape (levels, slots, boxes,
// records) and return the same records in the same order from the window
// queries and the radius query. The runs store some records twice (equal id and pos, with the
// same or another box), add very large boxes among the small ones, and
// remove with search boxes that differ from the stored box (larger,
// shifted, the whole plane, a point), so that which of several equal
// records a removal takes is compared too. Now and then both trees load a
// batch of records or pack what they hold (load() and pack()), some runs
// start from a large load, and the packed shapes are compared at once
// (TARN_REFERENCE_PACKED off leaves these steps out, for a revision whose
// packed build differs). Speed work on the tree must pass this unchanged.
// usage: tarn_reference_check [RUNS] (default 24)

#include "ReferenceTree.h"
#include "TreeDescription.h"

#include "index/ZSpatialIndexPro.h"
#include "spatial/RTree.h"
#include "workloads/Random.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

using Record = ZSpatialIndexProObject;
// The levels variant walks level by level in every tree, however small.
#if defined(REFERENCE_LEVEL_WALKS_EVERYWHERE)
using Tree =
    spatial::RTree<double, ZSpatialIndexProObject, 2, 4, 2, ZSpatialIndexProIndexable, 0, double,
                   ZSpatialIndexPro::Tree::allocator_type, spatial::LevelWalksEverywhere>;
#else
using Tree = ZSpatialIndexPro::Tree;
#endif
using reference::ReferenceTree;

// The whole plane as the index clamps it.
constexpr double bound = ZSpatialIndexPro::coordinateBound;

namespace {

workloads::Random random(0x243F6A8885A308D3ull);
std::uint64_t next() {
    return random.next();
}
double uniform(double lo, double hi) {
    return random.uniform(lo, hi);
}

// Coarse coordinates make ties in growth, area and distance common.
double coordinate(double side, bool coarse) {
    return coarse ? double(next() % 16) * side / 16 : uniform(0, side);
}

// Mostly small boxes, some of them points; one in fifty very large (up to
// the whole clamped plane).
Record newRecord(double side, bool coarse) {
    if (next() % 50 == 0) {
        const double reach = next() % 2 == 0 ? bound : side * double(1 + next() % 4);
        return Record(-uniform(0, reach), -uniform(0, reach), uniform(0, reach), uniform(0, reach),
                      int(next() % 500), int(next() % 3));
    }
    const double x = coordinate(side, coarse);
    const double y = coordinate(side, coarse);
    const double w = next() % 5 == 0 ? 0 : coordinate(side / 20, coarse);
    const double h = next() % 5 == 0 ? 0 : coordinate(side / 20, coarse);
    return Record(x, y, x + w, y + h, int(next() % 500), int(next() % 3));
}

// Replaces, now and then, the box a removal searches with one other than
// the stored box: grown on some sides, grown on all sides, shifted (so it
// may miss the record's path), the whole plane, or a point at its corner.
void searchBox(Record& r, double side) {
    ZSpatialIndexProBBox& b = r.box;
    const double w = b.maxX - b.minX;
    const double h = b.maxY - b.minY;
    switch (next() % 16) {
    case 0:
        b.maxX += uniform(0, side / 8);
        b.minY -= uniform(0, side / 8);
        break;
    case 1: {
        const double grow = uniform(0, side / 4);
        b.minX -= grow;
        b.minY -= grow;
        b.maxX += grow;
        b.maxY += grow;
        break;
    }
    case 2: {
        const double dx = uniform(-1.5, 1.5) * (w + side / 100);
        const double dy = uniform(-1.5, 1.5) * (h + side / 100);
        b.minX += dx;
        b.maxX += dx;
        b.minY += dy;
        b.maxY += dy;
        break;
    }
    case 3:
        b.minX = b.minY = -bound;
        b.maxX = b.maxY = bound;
        break;
    case 4:
        b.minX = b.maxX;
        b.minY = b.maxY;
        break;
    default:
        break;
    }
}

bool sameRecords(const std::vector<Record>& a, const std::vector<Record>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::memcmp(&a[i], &b[i], sizeof(Record)) != 0)
            return false;
    }
    return true;
}

[[noreturn]] void fail(const char* what, int run, int step) {
    std::fprintf(stderr, "reference check FAILED: %s differs (run %d, step %d)\n", what, run, step);
    std::exit(1);
}

void compareQueries(const Tree& tree, const ReferenceTree& ref, double side, bool coarse, int run,
                    int step) {
    // The same query on both trees: equal counts and equal records in order.
    auto same = [](auto&& ours, auto&& theirs) {
        std::vector<Record> a, b;
        return ours(std::back_inserter(a)) == theirs(b) && sameRecords(a, b);
    };
    for (int q = 0; q < 8; ++q) {
        double lo[2] = {coordinate(side, coarse), coordinate(side, coarse)};
        double hi[2] = {lo[0] + uniform(0, side / 4), lo[1] + uniform(0, side / 4)};
        if (q == 7) { // a very large window: most of the tree, large boxes included
            lo[0] = lo[1] = -bound;
            hi[0] = hi[1] = uniform(0, 2) < 1 ? bound : side / 2;
        }
        const Tree::box_type box(lo, hi);
        if (!same([&](auto out) { return tree.query(spatial::intersects(box), out); },
                  [&](std::vector<Record>& out) { return ref.intersecting(lo, hi, out); }))
            fail("intersects", run, step);
        if (!same([&](auto out) { return tree.query(spatial::contains(box), out); },
                  [&](std::vector<Record>& out) { return ref.contained(lo, hi, out); }))
            fail("contains", run, step);
        const double radius = q == 0 ? 1e300 : uniform(0, side / 3);
        if (!same([&](auto out) { return tree.query(spatial::withinDistance<2>(lo, radius), out); },
                  [&](std::vector<Record>& out) { return ref.within(lo, radius, out); }))
            fail("radius query", run, step);
    }
}

#if TARN_REFERENCE_PACKED
// A batch for load(): count new records, some of them twins of stored ones;
// none for a pack.
std::vector<Record> batchOf(std::size_t count, const std::vector<Record>& stored, double side,
                            bool coarse) {
    std::vector<Record> batch;
    for (std::size_t i = 0; i < count; ++i) {
        Record r = newRecord(side, coarse);
        if (!stored.empty() && next() % 10 == 0)
            r = stored[next() % stored.size()];
        batch.push_back(r);
    }
    return batch;
}

// The same load on both trees; the shapes must agree at once.
void loadBoth(Tree& tree, ReferenceTree& ref, std::vector<Record>& stored,
              const std::vector<Record>& batch, int run, int step) {
    tree.load(batch);
    ref.load(batch);
    stored.insert(stored.end(), batch.begin(), batch.end());
    std::string a;
    reference::describeNode(*tree.rootNode(), a);
    if (a != ref.shape())
        fail(batch.empty() ? "shape after pack" : "shape after load", run, step);
}
#endif

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 24;
    long checks = 0;
    long loads = 0;
    for (int run = 0; run < runs; ++run) {
        const bool coarse = run % 2 == 1;
        // The last two runs grow deep trees; a short check (fewer than 8
        // runs) keeps them smaller.
        const int longSteps = runs >= 8 ? 40000 : 6000;
        const int steps = run < runs - 2 ? 2000 : longSteps;
        const double side = 1000;
        Tree tree;
        ReferenceTree ref;
        std::vector<Record> stored;
#if TARN_REFERENCE_PACKED
        // Runs that start from a large load: past the sizes at which the
        // packed build samples its pivots (1024) and its spreads (8192).
        if (run % 3 == 1 || run == runs - 1) {
            const std::size_t count = run == runs - 1 ? 9000 + next() % 500 : 1024 + next() % 2000;
            loadBoth(tree, ref, stored, batchOf(count, stored, side, coarse), run, 0);
            ++loads;
            compareQueries(tree, ref, side, coarse, run, 0);
        }
#endif
        for (int step = 0; step < steps; ++step) {
#if TARN_REFERENCE_PACKED
            // Now and then a load of up to 80 records, or a pack.
            if (next() % 250 == 0) {
                const std::size_t count = next() % 3 == 0 ? 0 : 1 + next() % 80;
                loadBoth(tree, ref, stored, batchOf(count, stored, side, coarse), run, step);
                ++loads;
                if (tree.size() != ref.size())
                    fail("size", run, step);
                compareQueries(tree, ref, side, coarse, run, step);
                ++checks;
                continue;
            }
#endif
            const bool removing = !stored.empty() && next() % 100 < (step < steps / 2 ? 30u : 60u);
            if (removing) {
                const std::size_t k = next() % stored.size();
                Record r = stored[k];
                searchBox(r, side);
                if (next() % 16 == 0)
                    r.pos += 1000; // not stored
                const bool a = tree.remove(r);
                const bool b = ref.remove(r);
                if (a != b)
                    fail("remove result", run, step);
                if (a) {
                    for (std::size_t i = 0; i < stored.size(); ++i) {
                        if (stored[i] == r) {
                            stored.erase(stored.begin() + std::ptrdiff_t(i));
                            break;
                        }
                    }
                }
            } else {
                Record r = newRecord(side, coarse);
                if (!stored.empty() && next() % 10 == 0) { // equal id and pos stored twice
                    const Record& twin = stored[next() % stored.size()];
                    if (next() % 2 == 0)
                        r = twin;
                    r.id = twin.id;
                    r.pos = twin.pos;
                }
                tree.insert(r);
                ref.insert(r);
                stored.push_back(r);
            }
            if (tree.size() != ref.size())
                fail("size", run, step);
            const bool checkNow =
                (steps <= 2000 && step % 3 == 0) || step % 97 == 0 || step == steps - 1;
            if (checkNow) {
                std::string a;
                reference::describeNode(*tree.rootNode(), a);
                if (a != ref.shape())
                    fail("shape", run, step);
                if (step % 7 == 0)
                    compareQueries(tree, ref, side, coarse, run, step);
                ++checks;
            }
        }
        if (!tree.checkInvariants().empty())
            fail(("invariants: " + tree.checkInvariants()).c_str(), run, steps);
    }
    std::printf("reference check passed: %d runs, %ld shape comparisons, %ld loads and packs\n",
                runs, checks, loads);
    return 0;
}
