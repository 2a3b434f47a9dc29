// libFuzzer target: decodes its input into a sequence of operations on a
// ZSpatialIndexPro (adds, removes of present and absent entries with exact,
// swapped and shifted boxes, all three queries and queryKNearest, clears,
// loads, packs, copies, assignments, create()) and checks every answer
// against a brute-force list of the live entries, kept with the index's own
// normalisation and semantics. After every change the tree's full contents
// must equal the list and its invariant check must pass. Any mismatch aborts
// with a description.
//
// Coordinates come from a pool with ties, degenerate boxes, zeros of both
// signs, denormals, +-1e150 and beyond, +-infinity and NaN, or are raw
// 8-byte doubles.
//
// An operation byte of 0xF0 or above also injects an allocation failure into
// the change it starts (an addition, a removal, a clear, a load, a pack, a
// copy or an assignment): the n-th allocation from then on fails, n taken
// from the input. When std::bad_alloc comes out, the index must hold exactly
// what it held before, in the same order, with not one heap block more or
// less; the list of live entries stays as it was. A call with NaN input
// may instead lose its warning to the failure and go on with its result.

#include "index/ZSpatialIndexProDiagnostics.h"
#include "tests/RemovalOracle.h"
#include "tests/ReplacedGlobalNew.h"

#include <QtGlobal>
#include <QString>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <tuple>
#include <vector>

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double bound = 1e150;
constexpr std::size_t maxEntries = 400;

const double pool[] = {
    0.0,
    -0.0,
    1.0,
    -1.0,
    2.0,
    3.0,
    0.5,
    -0.5,
    10.0,
    -10.0,
    100.0,
    1.0 / 3.0,
    1e-300,
    -1e-300,
    4.9406564584124654e-324,
    DBL_MIN,
    1e150,
    -1e150,
    1.0000000000000002e150,
    -1.0000000000000002e150,
    9.999999999999999e149,
    2e150,
    -2e150,
    1e153,
    -1e153,
    1e154,
    1e200,
    -1e200,
    1e300,
    -1e300,
    DBL_MAX,
    -DBL_MAX,
    inf,
    -inf,
    std::numeric_limits<double>::quiet_NaN(),
    -std::numeric_limits<double>::quiet_NaN(),
};
constexpr unsigned poolSize = sizeof(pool) / sizeof(pool[0]);

struct Totals {
    unsigned long long inputs = 0, operations = 0, adds = 0, removes = 0, removed = 0, queries = 0,
                       nanRejected = 0, clamped = 0, nanQueries = 0, copies = 0, clears = 0,
                       packs = 0, loads = 0, checks = 0, entriesCompared = 0, injections = 0,
                       failures = 0, failuresInRemoval = 0, nanInjections = 0, lostWarnings = 0;
} totals;

// Every figure is counted as the run goes; a mismatch aborts before this.
void printTotals() {
    std::fprintf(stderr,
                 "fuzz_index totals: %llu inputs, %llu operations (%llu adds, %llu removes of "
                 "which %llu removed an entry, %llu queries, %llu copies/assignments, %llu "
                 "clears, %llu packs, %llu loads); bad inputs: %llu NaN adds/removes rejected, "
                 "%llu out-of-range "
                 "coordinates clamped, %llu queries with NaN; %llu full content checks "
                 "comparing %llu entries; allocation failures: %llu injections armed, %llu "
                 "failed a change (%llu of them in a removal), each change left the index as "
                 "it was; %llu injections into calls with NaN input, %llu warnings lost\n",
                 totals.inputs, totals.operations, totals.adds, totals.removes, totals.removed,
                 totals.queries, totals.copies, totals.clears, totals.packs, totals.loads,
                 totals.nanRejected, totals.clamped, totals.nanQueries, totals.checks,
                 totals.entriesCompared, totals.injections, totals.failures,
                 totals.failuresInRemoval, totals.nanInjections, totals.lostWarnings);
}

[[noreturn]] void fail(const char* what, long step) {
    std::fprintf(stderr, "fuzz_index: step %ld: %s\n", step, what);
    std::abort();
}

int warnings = 0;
QString lastWarning;

void messageHandler(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtWarningMsg) {
        ++warnings;
        lastWarning = message;
    }
}

// Reads the input front to back; past the end it yields zeros.
struct Reader {
    const std::uint8_t* data;
    std::size_t size;

    bool done() const { return size == 0; }
    std::uint8_t byte() {
        if (!size)
            return 0;
        --size;
        return *data++;
    }
    double coordinate() {
        const std::uint8_t b = byte();
        if (b < 128)
            return pool[b % poolSize];
        if (b < 224)
            return double((b - 128) % 8); // small integers: ties and degenerate boxes
        double raw = 0;
        std::uint8_t bytes[8];
        for (std::uint8_t& x : bytes)
            x = byte();
        std::memcpy(&raw, bytes, sizeof raw);
        return raw;
    }
};

struct Entry {
    double minX, minY, maxX, maxY;
    int id, pos;

    auto key() const { return std::make_tuple(id, pos, minX, minY, maxX, maxY); }
    bool operator<(const Entry& o) const { return key() < o.key(); }
    bool operator==(const Entry& o) const { return key() == o.key(); }
};

using Model = std::vector<Entry>;
using Result = QMap<int, QSet<int>>;

double clampCoordinate(double v) {
    if (v > bound || v < -bound)
        ++totals.clamped;
    return v > bound ? bound : (v < -bound ? -bound : v);
}

bool anyNaN(const double (&c)[6]) {
    for (double v : c)
        if (std::isnan(v))
            return true;
    return false;
}

// The record that adding and removing store or look for: x and y clamped,
// then ordered; z ignored. Only for input without NaN.
Entry normalised(int id, int pos, const double (&c)[6]) {
    const double x1 = clampCoordinate(c[0]), y1 = clampCoordinate(c[1]);
    const double x2 = clampCoordinate(c[3]), y2 = clampCoordinate(c[4]);
    return Entry{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2), id, pos};
}

// The region query box: corners ordered as they come, NaN included.
struct QueryBox {
    double minX, minY, maxX, maxY;
};
QueryBox queryBox(const double (&c)[6]) {
    return QueryBox{c[0] < c[3] ? c[0] : c[3], c[1] < c[4] ? c[1] : c[4], c[0] < c[3] ? c[3] : c[0],
                    c[1] < c[4] ? c[4] : c[1]};
}

// Strict comparisons: touching counts, a NaN never rejects.
bool intersects(const QueryBox& q, const Entry& e) {
    return !(q.minX > e.maxX) && !(e.minX > q.maxX) && !(q.minY > e.maxY) && !(e.minY > q.maxY);
}
bool contains(const QueryBox& q, const Entry& e) {
    return !(q.minX > e.minX) && !(e.maxX > q.maxX) && !(q.minY > e.minY) && !(e.maxY > q.maxY);
}
// Radius 1e300 from the point: the squared distance to the box must be finite.
bool nearby(double x, double y, const Entry& e) {
    double qx = x, qy = y;
    if (qx > e.maxX)
        qx = e.maxX;
    if (e.minX > qx)
        qx = e.minX;
    if (qy > e.maxY)
        qy = e.maxY;
    if (e.minY > qy)
        qy = e.minY;
    const double d = (0.0 + (qx - x) * (qx - x)) + (qy - y) * (qy - y);
    return 1e300 * 1e300 > d;
}

template <typename Test>
Result expected(const Model& model, Test test) {
    Result r;
    for (const Entry& e : model)
        if (test(e))
            r[e.id].insert(e.pos);
    return r;
}

Entry entryOf(const ZSpatialIndexProObject& o) {
    return Entry{o.box.minX, o.box.minY, o.box.maxX, o.box.maxY, o.id, o.pos};
}

// Every record of the tree, depth first in slot order.
std::vector<Entry> contents(const ZSpatialIndexPro& index) {
    std::vector<ZSpatialIndexProObject> found;
    const double lo[2] = {-inf, -inf};
    const double hi[2] = {inf, inf};
    index.spatialTree().query(spatial::intersects<2, double>(lo, hi), std::back_inserter(found));
    std::vector<Entry> entries;
    for (const ZSpatialIndexProObject& o : found)
        entries.push_back(entryOf(o));
    return entries;
}

void checkIndex(const ZSpatialIndexPro& index, const Model& model, long step) {
    ++totals.checks;
    const std::string broken = index.spatialTree().checkInvariants();
    if (!broken.empty()) {
        std::fprintf(stderr, "invariant: %s\n", broken.c_str());
        fail("the tree's invariants are broken", step);
    }
    if (index.itemCount() != model.size())
        fail("itemCount differs from the number of live entries", step);
    std::vector<Entry> held = contents(index);
    Model live = model;
    std::sort(held.begin(), held.end());
    std::sort(live.begin(), live.end());
    if (!(held == live))
        fail("the tree's records differ from the live entries", step);
    totals.entriesCompared += live.size();
}

class Session {
public:
    Session() : index(std::make_unique<ZSpatialIndexPro>()) {}

    void run(Reader& in) {
        for (step = 0; !in.done(); ++step) {
            ++totals.operations;
            const std::uint8_t opByte = in.byte();
            const std::uint8_t op = opByte % 16;
            failAt = opByte >= 0xF0 ? 1 + in.byte() % 24 : 0;
            switch (op) {
            case 0:
            case 1:
            case 2:
            case 3: {
                const int id = in.byte() % 16;
                const int pos = in.byte() % 4;
                add(id, pos, in);
                break;
            }
            case 4:
                addDuplicate(in);
                break;
            case 5:
            case 6:
            case 7:
                removePresent(in);
                break;
            case 8:
                removeAny(in);
                break;
            case 9:
            case 10:
                region(in, op == 9);
                break;
            case 11:
                nearest(in);
                break;
            default:
                lifecycle(op, in);
                break;
            }
        }
        if (snapshot)
            checkIndex(*snapshot, snapshotModel, step);
    }

private:
    // Runs change; with a failure armed, its failAt-th allocation fails.
    // False when std::bad_alloc came out: then the index (and the copy
    // kept, when keep is set) must be as before, not one block more or
    // less, and the caller leaves the list of live entries alone.
    //
    // A call with NaN input (lossy) writes a warning, which is lost when its
    // allocation fails: the failure may then be swallowed, and the call must
    // go on with its result.
    template <typename Change>
    bool attempt(Change change, bool inRemoval = false, bool lossy = false) {
        const int n = failAt;
        failAt = 0; // one injection an operation
        if (!n) {
            change();
            return true;
        }
        ++totals.injections;
        const std::vector<Entry> before = contents(*index);
        const std::vector<Entry> snapshotBefore =
            snapshot ? contents(*snapshot) : std::vector<Entry>();
        const long blocksBefore = heap::liveBlocks;
        const long failedBefore = heap::failedAllocations;
        heap::failAllocations(n, n);
        bool threw = false;
        try {
            change();
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        heap::failNone();
        const bool fired = heap::failedAllocations != failedBefore;
        if (threw && !fired)
            fail("std::bad_alloc without a failed allocation", step);
        if (fired && !threw && !lossy)
            fail("a failed allocation was swallowed", step);
        if (fired && !threw)
            ++totals.lostWarnings;
        if (!threw)
            return true;
        ++totals.failures;
        if (inRemoval)
            ++totals.failuresInRemoval;
        if (heap::liveBlocks != blocksBefore)
            fail("a failed change leaked or freed heap blocks", step);
        if (!(contents(*index) == before))
            fail("a failed change altered the index or its order", step);
        checkIndex(*index, model, step);
        if (snapshot) {
            if (!(contents(*snapshot) == snapshotBefore))
                fail("a failed change altered the copy kept", step);
            checkIndex(*snapshot, snapshotModel, step);
        }
        return false;
    }

    void readCoordinates(Reader& in, double (&c)[6]) {
        for (double& v : c)
            v = in.coordinate();
    }

    void add(int id, int pos, Reader& in) {
        double c[6];
        readCoordinates(in, c);
        addWith(id, pos, c);
    }

    void addWith(int id, int pos, const double (&c)[6]) {
        if (model.size() >= maxEntries)
            return;
        ++totals.adds;
        const int warned = warnings;
        const bool nan = anyNaN(c);
        const bool injected = failAt != 0;
        if (nan && injected)
            ++totals.nanInjections;
        if (!attempt([&] { index->addToIndex(id, pos, c[0], c[1], c[2], c[3], c[4], c[5]); }, false,
                     nan)) {
            if (nan)
                fail("a NaN addition threw", step);
            return;
        }
        if (nan) {
            ++totals.nanRejected;
            // With a failure injected the warning may be lost, never cut.
            if (warnings != warned + 1 && !(injected && warnings == warned))
                fail("a NaN addition did not warn exactly once", step);
            if (warnings != warned &&
                !lastWarning.startsWith("trying to add NaN values to spatial index"))
                fail("a NaN addition wrote another warning", step);
        } else {
            if (warnings != warned)
                fail("an addition warned", step);
            model.push_back(normalised(id, pos, c));
        }
        checkIndex(*index, model, step);
    }

    // The same id and position again, under the same box or another one.
    void addDuplicate(Reader& in) {
        if (model.empty())
            return add(in.byte() % 16, 0, in);
        const Entry e = model[in.byte() % model.size()];
        double c[6] = {e.minX, e.minY, 0, e.maxX, e.maxY, 0};
        if (in.byte() % 2) {
            c[3] = in.coordinate();
            c[4] = in.coordinate();
        }
        addWith(e.id, e.pos, c);
    }

    // A live entry's id and position, with its box exact, corners swapped,
    // pushed beyond the bound, shifted, or replaced.
    void removePresent(Reader& in) {
        if (model.empty())
            return removeAny(in);
        const Entry e = model[in.byte() % model.size()];
        double c[6] = {e.minX, e.minY, in.coordinate(), e.maxX, e.maxY, in.coordinate()};
        switch (in.byte() % 6) {
        case 0:
            break;
        case 1:
            std::swap(c[0], c[3]);
            std::swap(c[1], c[4]);
            break;
        case 2:
            for (double* v : {&c[0], &c[1], &c[3], &c[4]})
                *v = *v >= bound ? inf : (*v <= -bound ? -inf : *v);
            break;
        case 3: {
            const double dx = in.coordinate(), dy = in.coordinate();
            c[0] += dx;
            c[3] += dx;
            c[1] += dy;
            c[4] += dy;
            break;
        }
        case 4:
            c[in.byte() % 6] = in.coordinate();
            break;
        default:
            for (double& v : c)
                v = in.coordinate();
            break;
        }
        removeWith(e.id, e.pos, c);
    }

    void removeAny(Reader& in) {
        const int id = in.byte() % 16, pos = in.byte() % 4;
        double c[6];
        readCoordinates(in, c);
        removeWith(id, pos, c);
    }

    void removeWith(int id, int pos, const double (&c)[6]) {
        ++totals.removes;
        const int warned = warnings;
        if (anyNaN(c)) {
            ++totals.nanRejected;
            const bool injected = failAt != 0;
            if (injected)
                ++totals.nanInjections;
            bool removed = false;
            if (!attempt(
                    [&] {
                        removed =
                            index->removeFromIndex(id, pos, c[0], c[1], c[2], c[3], c[4], c[5]);
                    },
                    true, true))
                fail("a NaN removal threw", step);
            if (removed)
                fail("a NaN removal returned true", step);
            if (warnings != warned + 1 && !(injected && warnings == warned))
                fail("a NaN removal did not warn exactly once", step);
            if (warnings != warned &&
                !lastWarning.startsWith("trying to remove NaN values to spatial index"))
                fail("a NaN removal wrote another warning", step);
            checkIndex(*index, model, step);
            return;
        }
        const Entry probe = normalised(id, pos, c);
        // Which record goes is decided by the tree's order among equal ones;
        // the list of live entries says which outcomes are possible.
        bool anyEqual = false, overlapping = false;
        for (const Entry& e : model) {
            if (e.id == id && e.pos == pos) {
                anyEqual = true;
                overlapping =
                    overlapping ||
                    intersects(QueryBox{probe.minX, probe.minY, probe.maxX, probe.maxY}, e);
            }
        }
        const ZSpatialIndexProObject* target = recordRemovalTakes(
            *index->spatialTree().rootNode(),
            ZSpatialIndexProObject(probe.minX, probe.minY, probe.maxX, probe.maxY, id, pos));
        const bool leafRoot = index->spatialTree().rootNode()->level == 0;
        const Entry expectedGone = target ? entryOf(*target) : Entry{};

        bool removed = false;
        if (!attempt(
                [&] {
                    removed = index->removeFromIndex(id, pos, c[0], c[1], c[2], c[3], c[4], c[5]);
                },
                true))
            return;
        if (warnings != warned)
            fail("a removal warned", step);
        if (removed != (target != nullptr))
            fail("removal result differs from the search of the tree", step);
        if (!anyEqual && removed)
            fail("removed an entry that is not live", step);
        if (overlapping && !removed)
            fail("an equal entry under an overlapping box was not removed", step);
        if (leafRoot && removed != anyEqual)
            fail("with a leaf root any equal entry must be found", step);
        if (removed) {
            ++totals.removed;
            const auto it = std::find(model.begin(), model.end(), expectedGone);
            if (it == model.end())
                fail("the removed record was never added", step);
            model.erase(it);
        }
        checkIndex(*index, model, step);
    }

    void region(Reader& in, bool intersectsQuery) {
        ++totals.queries;
        double c[6];
        readCoordinates(in, c);
        if (anyNaN(c))
            ++totals.nanQueries;
        const QueryBox q = queryBox(c);
        const Result got = intersectsQuery
                               ? index->queryIntersected(c[0], c[1], c[2], c[3], c[4], c[5])
                               : index->queryContained(c[0], c[1], c[2], c[3], c[4], c[5]);
        const Result want = intersectsQuery
                                ? expected(model, [&](const Entry& e) { return intersects(q, e); })
                                : expected(model, [&](const Entry& e) { return contains(q, e); });
        if (got != want)
            fail(intersectsQuery ? "queryIntersected differs" : "queryContained differs", step);
    }

    void nearest(Reader& in) {
        ++totals.queries;
        const unsigned k = in.byte();
        const double x = in.coordinate(), y = in.coordinate(), z = in.coordinate();
        if (std::isnan(x) || std::isnan(y) || std::isnan(z))
            ++totals.nanQueries;
        const Result got = index->queryNearestNeighbor(k, x, y, z);
        if (got != expected(model, [&](const Entry& e) { return nearby(x, y, e); }))
            fail("queryNearestNeighbor differs", step);
        const std::pair<int, int> one = index->queryNearestNeighbor(x, y, z);
        const std::pair<int, int> wantOne =
            got.isEmpty() ? std::make_pair(-1, -1)
                          : std::make_pair(got.firstKey(), *std::min_element(got.first().begin(),
                                                                             got.first().end()));
        if (one != wantOne)
            fail("the pair form of queryNearestNeighbor differs", step);
        kNearest(k % 24, x, y, z);
        pairs(k);
    }

    // The pair queries with options taken from choice (a distance of 0,
    // 0.5, 3 or infinity; with or without differentEntitiesOnly): the index
    // with itself and as its own other, the list, the walk and the entity
    // pairs against every pair of live entries.
    void pairs(unsigned choice) {
        const double distances[] = {0.0, 0.5, 3.0, std::numeric_limits<double>::infinity()};
        ZSpatialIndexProPairOptions options;
        options.withinDistance = distances[choice % 4];
        options.differentEntitiesOnly = (choice & 4) != 0;
        const double d = options.withinDistance;
        auto within = [d](const Entry& a, const Entry& b) {
            const double gx = std::max({0.0, b.minX - a.maxX, a.minX - b.maxX});
            const double gy = std::max({0.0, b.minY - a.maxY, a.minY - b.maxY});
            return gx <= d && gy <= d && gx * gx + gy * gy <= d * d;
        };
        QList<ZSpatialIndexProPair> self, itself;
        QList<std::pair<int, int>> selfIds, itselfIds;
        for (std::size_t i = 0; i < model.size(); ++i) {
            for (std::size_t j = 0; j < model.size(); ++j) {
                const Entry& a = model[i];
                const Entry& b = model[j];
                if (!within(a, b) || (options.differentEntitiesOnly && a.id == b.id))
                    continue;
                const ZSpatialIndexProPair p{{a.id, a.pos}, {b.id, b.pos}};
                itself.append(p);
                itselfIds.append({a.id, b.id});
                if (i < j) {
                    self.append(p.second < p.first ? ZSpatialIndexProPair{p.second, p.first} : p);
                    if (a.id != b.id)
                        selfIds.append({std::min(a.id, b.id), std::max(a.id, b.id)});
                }
            }
        }
        for (auto* list : {&self, &itself})
            std::sort(list->begin(), list->end());
        for (auto* ids : {&selfIds, &itselfIds}) {
            std::sort(ids->begin(), ids->end());
            ids->erase(std::unique(ids->begin(), ids->end()), ids->end());
        }
        if (index->queryIntersectingPairs(options) != self)
            fail("queryIntersectingPairs with options differs", step);
        if (index->queryIntersectingPairs(*index, options) != itself)
            fail("queryIntersectingPairs with itself and options differs", step);
        if (index->queryIntersectingEntities(options) != selfIds)
            fail("queryIntersectingEntities differs", step);
        if (index->queryIntersectingEntities(*index, options) != itselfIds)
            fail("queryIntersectingEntities with itself differs", step);
        QList<ZSpatialIndexProPair> walked;
        index->forEachIntersectingPair(options, [&walked](const ZSpatialIndexProPair& p) {
            walked.append(p);
            return true;
        });
        std::sort(walked.begin(), walked.end());
        if (walked != self)
            fail("forEachIntersectingPair with options differs", step);
    }

    // queryKNearest against the live entries ranked by squared distance,
    // then id, then pos.
    void kNearest(unsigned k, double x, double y, double z) {
        const QList<std::pair<int, int>> got = index->queryKNearest(k, x, y, z);
        std::vector<std::tuple<double, int, int>> ranked;
        if (std::isfinite(x) && std::isfinite(y)) {
            for (const Entry& e : model) {
                const double gx = x < e.minX ? e.minX - x : (x > e.maxX ? x - e.maxX : 0.0);
                const double gy = y < e.minY ? e.minY - y : (y > e.maxY ? y - e.maxY : 0.0);
                ranked.emplace_back((0.0 + gx * gx) + gy * gy, e.id, e.pos);
            }
        }
        std::sort(ranked.begin(), ranked.end());
        if (std::size_t(got.size()) != std::min<std::size_t>(k, ranked.size()))
            fail("queryKNearest returned a wrong number of entries", step);
        for (qsizetype i = 0; i < got.size(); ++i) {
            if (got[i] != std::make_pair(std::get<1>(ranked[std::size_t(i)]),
                                         std::get<2>(ranked[std::size_t(i)])))
                fail("queryKNearest differs", step);
        }
    }

    // load() of up to 23 records read from the input, NaN ones included.
    void load(Reader& in) {
        ++totals.loads;
        QList<ZSpatialIndexProObject> records;
        std::vector<Entry> added;
        int nanRecords = 0;
        const int count = in.byte() % 24;
        for (int i = 0; i < count && model.size() + added.size() < maxEntries; ++i) {
            const int id = in.byte() % 16, pos = in.byte() % 4;
            const double x1 = in.coordinate(), y1 = in.coordinate();
            const double x2 = in.coordinate(), y2 = in.coordinate();
            records.append(ZSpatialIndexProObject(x1, y1, x2, y2, id, pos));
            const double c[6] = {x1, y1, 0, x2, y2, 0};
            if (anyNaN(c))
                ++nanRecords;
            else
                added.push_back(normalised(id, pos, c));
        }
        const bool injected = failAt != 0;
        if (nanRecords && injected)
            ++totals.nanInjections;
        const int warned = warnings;
        if (!attempt([&] { index->load(records); }, false, nanRecords > 0))
            return;
        // With a failure injected a warning may be lost.
        if (warnings != warned + nanRecords && !(injected && warnings == warned + nanRecords - 1))
            fail("a load did not warn once for each NaN record", step);
        totals.nanRejected += unsigned(nanRecords);
        model.insert(model.end(), added.begin(), added.end());
        checkIndex(*index, model, step);
        checkPacked(model.size(), step);
    }

    // The tree after a load or a pack: the smallest height over its entries.
    void checkPacked(std::size_t entries, long at) const {
        int level = 0;
        for (std::size_t holds = 4; holds < entries; holds *= 4)
            ++level;
        if (index->spatialTree().rootNode()->level != level)
            fail("a packed tree is higher than it needs to be", at);
    }

    void lifecycle(std::uint8_t op, Reader& in) {
        switch (op) {
        case 12: { // now and then a clear, a pack or a load
            const std::uint8_t choice = in.byte() % 8;
            if (choice == 1)
                return load(in);
            if (choice == 2) {
                ++totals.packs;
                const std::vector<Entry> held = contents(*index);
                if (!attempt([&] { index->pack(); }))
                    return;
                checkIndex(*index, model, step);
                checkPacked(held.size(), step);
                return;
            }
            if (choice != 0)
                return;
            ++totals.clears;
            if (!attempt([&] { index->clear(); }))
                return;
            model.clear();
            checkIndex(*index, model, step);
            return;
        }
        case 13: { // keep a copy; it must stay what it was
            ++totals.copies;
            std::unique_ptr<ZSpatialIndexPro> copy;
            if (!attempt([&] { copy = std::make_unique<ZSpatialIndexPro>(*index); }))
                return;
            snapshot = std::move(copy);
            snapshotModel = model;
            checkIndex(*snapshot, snapshotModel, step);
            if (!(contents(*snapshot) == contents(*index)))
                fail("a copy differs in order or shape", step);
            return;
        }
        case 14: // assign the copy back, or assign to itself
            ++totals.copies;
            if (snapshot && in.byte() % 2) {
                checkIndex(*snapshot, snapshotModel, step);
                if (!attempt([&] { *index = *snapshot; }))
                    return;
                model = snapshotModel;
                if (!(contents(*snapshot) == contents(*index)))
                    fail("an assigned index differs in order or shape", step);
            } else {
                ZSpatialIndexPro& self = *index;
                if (!attempt([&] { *index = self; }))
                    return;
            }
            checkIndex(*index, model, step);
            return;
        default: { // go on with a copy, or check that create() gives an empty index
            if (in.byte() % 2) {
                ++totals.copies;
                std::unique_ptr<ZSpatialIndexPro> copy;
                if (!attempt([&] { copy = std::make_unique<ZSpatialIndexPro>(*index); }))
                    return;
                index = std::move(copy);
                checkIndex(*index, model, step);
            } else {
                std::unique_ptr<ZSpatialIndex> created(index->create());
                auto* fresh = dynamic_cast<ZSpatialIndexPro*>(created.get());
                if (!fresh || fresh->itemCount() != 0 ||
                    !fresh->queryIntersected(-inf, -inf, 0, inf, inf, 0).isEmpty())
                    fail("create() did not give an empty index", step);
                checkIndex(*index, model, step);
            }
            return;
        }
        }
    }

    std::unique_ptr<ZSpatialIndexPro> index;
    Model model;
    std::unique_ptr<ZSpatialIndexPro> snapshot;
    Model snapshotModel;
    long step = 0;
    int failAt = 0; // the allocation of the next change that fails; 0: none
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qInstallMessageHandler(messageHandler);
    // The first message of a process sets up Qt's logging, which an
    // allocation failure may break inside Qt: it is written before any.
    qWarning("fuzz_index: the first message");
    warnings = 0;
    std::atexit(printTotals);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ++totals.inputs;
    Reader in{data, size};
    Session session;
    session.run(in);
    return 0;
}
