// libFuzzer target: decodes its input into a sequence of operations on a
// ZSpatialIndexPro and checks every answer against a brute-force list of the
// live entries, kept with the index's own normalisation and semantics: adds
// and removes of present and absent entries with exact, swapped and shifted
// boxes (through the six coordinates, a ZBox, or the host's list forms and
// bulk loads), the region queries, both nearest-neighbour forms and
// queryKNearest, the pair queries (lists of an index alone and with another,
// visits that stop the walk or throw), clears, loads, packs, copies,
// assignments, moves and create(). After every change the tree's full
// contents must equal the list and its invariant check must pass. Any
// mismatch aborts with a description. Each operation is one entry of a
// table (Session::operations) and one function.
//
// Coordinates come from a pool with ties, degenerate boxes, zeros of both
// signs, denormals, +-1e150 and beyond, +-infinity and NaN, or are raw
// 8-byte doubles.
//
// An operation byte of 0xC0 or above also injects an allocation failure into
// the call it starts where that call is all or nothing (an addition, a
// removal, a clear, a load, a pack, a copy, an assignment, a pair query):
// the n-th allocation from then on fails, n taken from the input. When
// std::bad_alloc comes out, the index must hold exactly what it held before,
// in the same order, with not one heap block more or less; the list of live
// entries stays as it was. A call with NaN input may instead lose its
// warning to the failure and go on with its result.
//
// The region forms (query, queryRecords, count, forEachRecord to the end,
// stopped, or throwing) take a box, a disc, a ring or a path of up to eight
// points, mostly on small integers, by both matches: each form against the
// others, and every entry with integer coordinates against an exact oracle
// of the fuzzer's own (ExactRegion.h). queryKNearest with a largest distance
// and moveInIndex (against removeFromIndex then addToIndex on a copy) are
// armed too.

#include "host/ZBox.h"
#include "host/ZSpatialIndexVisitor.h"
#include "index/ZSpatialIndexProDiagnostics.h"
#include "index/ZSpatialIndexProPair.h"
#include "tests/RemovalOracle.h"
#include "tests/fuzz/ExactRegion.h"
#include "tests/ReplacedGlobalNew.h"

#include <QList>
#include <QPointF>
#include <QtGlobal>
#include <QString>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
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
                       failures = 0, failuresInRemoval = 0, nanInjections = 0, lostWarnings = 0,
                       pairQueries = 0, moves = 0, boxForms = 0, listForms = 0;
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
                 "it was; %llu injections into calls with NaN input, %llu warnings lost; %llu pair "
                 "queries, %llu moves, %llu calls of the ZBox forms, %llu of the list forms\n",
                 totals.inputs, totals.operations, totals.adds, totals.removes, totals.removed,
                 totals.queries, totals.copies, totals.clears, totals.packs, totals.loads,
                 totals.nanRejected, totals.clamped, totals.nanQueries, totals.checks,
                 totals.entriesCompared, totals.injections, totals.failures,
                 totals.failuresInRemoval, totals.nanInjections, totals.lostWarnings,
                 totals.pairQueries, totals.moves, totals.boxForms, totals.listForms);
}

// The figures of the region forms, the bounded k-nearest query and moveInIndex.
struct RegionTotals {
    unsigned long long queries = 0, decided = 0, undecided = 0, stops = 0, throwingVisits = 0,
                       boundedNearest = 0, movesInIndex = 0, moved = 0, movesNaN = 0,
                       movesFailed = 0;
} regionTotals;

void printRegionTotals() {
    std::fprintf(stderr,
                 "fuzz_index region totals: %llu region queries (%llu entries decided by the "
                 "exact oracle, %llu not decided; %llu visits stopped), %llu throwing visits, "
                 "%llu bounded k-nearest queries, %llu moveInIndex calls (%llu moved an entry, "
                 "%llu with NaN, %llu failed an allocation and left the index as it was)\n",
                 regionTotals.queries, regionTotals.decided, regionTotals.undecided,
                 regionTotals.stops, regionTotals.throwingVisits, regionTotals.boundedNearest,
                 regionTotals.movesInIndex, regionTotals.moved, regionTotals.movesNaN,
                 regionTotals.movesFailed);
}

// The library answers region queries exactly on integer coordinates within it.
constexpr double regionExactBound = 33554432.0;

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

// The data visitor the queries take: never called.
struct NeverCalled : ZSpatialIndexVisitor {
    void visit(int, int) override { fail("a query called its data visitor", -1); }
};
NeverCalled neverCalled;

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
    Session() : index(std::make_unique<ZSpatialIndexPro>()) {
        if (operationCount > firstOperations + pickModulo - addedFrom)
            fail("more operations added than the bytes 40 to 47 modulo 48 can pick", -1);
    }

    void run(Reader& in) {
        for (step = 0; !in.done(); ++step) {
            ++totals.operations;
            const std::uint8_t opByte = in.byte();
            failAt = opByte >= armingFrom ? 1 + in.byte() % 24 : 0;
            (this->*operations[pick(opByte)])(in);
        }
        if (snapshot)
            checkIndex(*snapshot, snapshotModel, step);
    }

private:
    using Operation = void (Session::*)(Reader&);
    // An operation byte from armingFrom on also arms an allocation failure
    // for the call. The byte modulo 48 (which divides 0xC0 and 0xF0, so that
    // armed bytes pick what unarmed ones do) picks from the table's first 24
    // modulo 24, as when the table held 24, except that 40 to 47 pick the
    // operations added after them, in order: every seed's bytes land below
    // 40, so the seeds keep their meaning.
    static constexpr std::uint8_t armingFrom = 0xC0;
    static constexpr std::size_t firstOperations = 24, pickModulo = 48, addedFrom = 40;
    static const Operation operations[];
    static const std::size_t operationCount;

    static std::size_t pick(std::uint8_t opByte) {
        const std::size_t slot = opByte % pickModulo;
        if (slot >= addedFrom && firstOperations + slot - addedFrom < operationCount)
            return firstOperations + slot - addedFrom;
        return slot % firstOperations;
    }

    void addOp(Reader& in) {
        const int id = in.byte() % 16;
        const int pos = in.byte() % 4;
        add(id, pos, in);
    }
    void intersectedOp(Reader& in) { region(in, true); }
    void containedOp(Reader& in) { region(in, false); }
    void clearPackOrLoadOp(Reader& in) { lifecycle(12, in); }
    void keepCopyOp(Reader& in) { lifecycle(13, in); }
    void assignCopyOp(Reader& in) { lifecycle(14, in); }
    void copyOrCreateOp(Reader& in) { lifecycle(15, in); }
    void selfPairsOp(Reader&) { pairList(nullptr); }
    void otherPairsOp(Reader& in) {
        const Joined other = joinedWith(in);
        pairList(&other);
    }
    void visitSelfPairsOp(Reader& in) { visitPairs(nullptr, in); }
    void visitOtherPairsOp(Reader& in) {
        const Joined& other = joinedWith(in);
        visitPairs(&other, in);
    }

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

    // viaBox: through the host's form that takes a ZBox.
    void addWith(int id, int pos, const double (&c)[6], bool viaBox = false) {
        if (model.size() >= maxEntries)
            return;
        ++totals.adds;
        const int warned = warnings;
        const bool nan = anyNaN(c);
        const bool injected = failAt != 0;
        if (nan && injected)
            ++totals.nanInjections;
        const auto addition = [&] {
            if (viaBox)
                index->addToIndex(id, pos, ZBox(c[0], c[1], c[2], c[3], c[4], c[5]));
            else
                index->addToIndex(id, pos, c[0], c[1], c[2], c[3], c[4], c[5]);
        };
        if (!attempt(addition, false, nan)) {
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

    // A removal through the six-coordinate form, or with viaBox the ZBox one.
    bool removeCall(int id, int pos, const double (&c)[6], bool viaBox) {
        return viaBox ? index->removeFromIndex(id, pos, ZBox(c[0], c[1], c[2], c[3], c[4], c[5]))
                      : index->removeFromIndex(id, pos, c[0], c[1], c[2], c[3], c[4], c[5]);
    }

    void removeWith(int id, int pos, const double (&c)[6], bool viaBox = false) {
        ++totals.removes;
        const int warned = warnings;
        if (anyNaN(c)) {
            ++totals.nanRejected;
            const bool injected = failAt != 0;
            if (injected)
                ++totals.nanInjections;
            bool removed = false;
            if (!attempt([&] { removed = removeCall(id, pos, c, viaBox); }, true, true))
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
        if (!attempt([&] { removed = removeCall(id, pos, c, viaBox); }, true))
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

    void region(Reader& in, bool intersectsQuery, bool viaBox = false) {
        ++totals.queries;
        double c[6];
        readCoordinates(in, c);
        if (anyNaN(c))
            ++totals.nanQueries;
        const QueryBox q = queryBox(c);
        const ZBox b(c[0], c[1], c[2], c[3], c[4], c[5]);
        const Result got =
            viaBox ? (intersectsQuery ? index->queryIntersected(b, &neverCalled)
                                      : index->queryContained(b, &neverCalled))
                   : (intersectsQuery ? index->queryIntersected(c[0], c[1], c[2], c[3], c[4], c[5])
                                      : index->queryContained(c[0], c[1], c[2], c[3], c[4], c[5]));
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
        const Result got = index->queryNearestNeighbor(k, x, y, z, &neverCalled);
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

    using PairList = QList<ZSpatialIndexProPair>;
    // An index to join with and its live entries.
    struct Joined {
        const ZSpatialIndexPro* index;
        const Model* model;
    };

    // The copy kept, or this index itself.
    Joined joinedWith(Reader& in) {
        if (snapshot && in.byte() % 2)
            return Joined{snapshot.get(), &snapshotModel};
        return Joined{index.get(), &model};
    }

    static std::pair<int, int> keyOf(const Entry& e) { return {e.id, e.pos}; }
    static bool meet(const Entry& a, const Entry& b) {
        return intersects(QueryBox{a.minX, a.minY, a.maxX, a.maxY}, b);
    }

    // Every pair of live entries that meet, sorted: of two distinct entries
    // with the lower key first, or with other every (entry, other's entry).
    PairList expectedPairs(const Joined* other) const {
        PairList pairs;
        for (std::size_t i = 0; i < model.size(); ++i) {
            const std::pair<int, int> a = keyOf(model[i]);
            if (other) {
                for (const Entry& e : *other->model) {
                    if (meet(model[i], e))
                        pairs.append(ZSpatialIndexProPair{a, keyOf(e)});
                }
                continue;
            }
            for (std::size_t j = i + 1; j < model.size(); ++j) {
                const std::pair<int, int> b = keyOf(model[j]);
                if (meet(model[i], model[j]))
                    pairs.append(ZSpatialIndexProPair{std::min(a, b), std::max(a, b)});
            }
        }
        std::sort(pairs.begin(), pairs.end());
        return pairs;
    }

    // queryIntersectingPairs() or (other), allocation failures armed.
    void pairList(const Joined* other) {
        ++totals.pairQueries;
        PairList got;
        if (!attempt([&] {
                got = other ? index->queryIntersectingPairs(*other->index)
                            : index->queryIntersectingPairs();
            }))
            return;
        if (got != expectedPairs(other))
            fail(other ? "queryIntersectingPairs(other) differs" : "queryIntersectingPairs differs",
                 step);
    }

    // forEachIntersectingPair, the visit stopping the walk after stopAfter
    // pairs (0: never): that many pairs of the answer, or all of them.
    void visitPairs(const Joined* other, Reader& in) {
        ++totals.pairQueries;
        const std::size_t stopAfter = in.byte() % 8;
        const PairList want = expectedPairs(other);
        // Room for every pair beforehand: the visit allocates nothing, so that
        // a failure armed can only hit the walk, which allocates nothing either.
        std::vector<ZSpatialIndexProPair> seen;
        seen.reserve(std::size_t(want.size()));
        bool whole = false;
        const auto visit = [&](const ZSpatialIndexProPair& p) {
            seen.push_back(p);
            return seen.size() != stopAfter;
        };
        if (!attempt([&] {
                seen.clear();
                whole = other ? index->forEachIntersectingPair(*other->index, visit)
                              : index->forEachIntersectingPair(visit);
            }))
            return;
        const bool stopped = stopAfter != 0 && std::size_t(want.size()) >= stopAfter;
        if (whole == stopped)
            fail("forEachIntersectingPair's result differs", step);
        if (seen.size() != (stopped ? stopAfter : std::size_t(want.size())))
            fail("forEachIntersectingPair handed over another number of pairs", step);
        std::sort(seen.begin(), seen.end());
        if (!std::includes(want.begin(), want.end(), seen.begin(), seen.end()))
            fail("forEachIntersectingPair handed over a pair not in the answer", step);
    }

    // A visit that throws at its throwAt-th pair: the exception comes out,
    // nothing is held and neither index changes.
    void throwingVisit(Reader& in) {
        struct Thrown {};
        ++totals.pairQueries;
        const bool withOther = in.byte() % 2;
        const Joined other = joinedWith(in);
        const std::size_t throwAt = 1 + in.byte() % 4;
        const std::vector<Entry> before = contents(*index);
        const long blocksBefore = heap::liveBlocks;
        std::size_t seen = 0;
        bool thrown = false;
        const auto visit = [&](const ZSpatialIndexProPair&) {
            if (++seen == throwAt)
                throw Thrown{};
            return true;
        };
        try {
            if (withOther)
                index->forEachIntersectingPair(*other.index, visit);
            else
                index->forEachIntersectingPair(visit);
        } catch (const Thrown&) {
            thrown = true;
        }
        if (thrown != (std::size_t(expectedPairs(withOther ? &other : nullptr).size()) >= throwAt))
            fail("a visit's exception did not come out, or came from nowhere", step);
        if (heap::liveBlocks != blocksBefore)
            fail("a visit's exception leaked or freed heap blocks", step);
        if (!(contents(*index) == before))
            fail("a visit's exception altered the index", step);
    }

    // A move: the index into a new one (the one moved from is empty and takes
    // additions), or the copy kept into the index (the copy is then empty).
    void moveOp(Reader& in) {
        ++totals.moves;
        if (snapshot && in.byte() % 2) {
            *index = std::move(*snapshot);
            model = snapshotModel;
            snapshotModel.clear();
            checkIndex(*snapshot, snapshotModel, step);
            checkIndex(*index, model, step);
            return;
        }
        auto moved = std::make_unique<ZSpatialIndexPro>(std::move(*index));
        Model fresh;
        checkIndex(*index, fresh, step);
        index->addToIndex(1, 2, 0, 0, 0, 1, 1, 0);
        fresh.push_back(Entry{0, 0, 1, 1, 1, 2});
        checkIndex(*index, fresh, step);
        index = std::move(moved);
        checkIndex(*index, model, step);
    }

    // The host's forms that take a ZBox: addition, removal of a live entry,
    // and both region queries.
    void boxFormsOp(Reader& in) {
        ++totals.boxForms;
        switch (in.byte() % 4) {
        case 0: {
            const int id = in.byte() % 16, pos = in.byte() % 4;
            double c[6];
            readCoordinates(in, c);
            return addWith(id, pos, c, true);
        }
        case 1: {
            if (model.empty())
                return;
            const Entry e = model[in.byte() % model.size()];
            const double c[6] = {e.maxX, e.maxY, 0, e.minX, e.minY, 0};
            return removeWith(e.id, e.pos, c, true);
        }
        default:
            return region(in, in.byte() % 2, true);
        }
    }

    // The ZBox boxes of a list form, read from the input; their entries (the
    // ones without NaN) under (id, position) go to added.
    QList<ZBox> boxesOf(Reader& in, int count, int id, bool positions, Model& added) {
        QList<ZBox> boxes;
        for (int p = 0; p < count; ++p) {
            double c[6];
            readCoordinates(in, c);
            boxes.append(ZBox(c[0], c[1], c[2], c[3], c[4], c[5]));
            if (!anyNaN(c))
                added.push_back(normalised(id, positions ? p : 0, c));
        }
        return boxes;
    }

    // The host's list forms, which add or remove box after box (and keep
    // what was done when one fails: no failure is armed here): addToIndex
    // and removeFromIndex of an id's boxes, bulkLoad and bulkLoadSimple,
    // whose lists of other lengths add nothing.
    void listFormsOp(Reader& in) {
        ++totals.listForms;
        const std::uint8_t choice = in.byte() % 4;
        const int count = in.byte() % 5;
        if (model.size() + std::size_t(count) * 3 > maxEntries)
            return;
        Model added;
        if (choice == 0) {
            const int id = in.byte() % 16;
            index->addToIndex(id, boxesOf(in, count, id, true, added));
        } else if (choice == 1) {
            return removeBoxes(in, count);
        } else {
            const bool matching = in.byte() % 4 != 0;
            QList<int> ids;
            for (int i = 0; i < count + (matching ? 0 : 1); ++i)
                ids.append(in.byte() % 16);
            if (choice == 2) {
                QList<ZBox> boxes;
                for (int i = 0; i < count; ++i)
                    boxes.append(boxesOf(in, 1, ids[i], false, added));
                index->bulkLoadSimple(ids, boxes);
            } else {
                QList<QList<ZBox>> lists;
                for (int i = 0; i < count; ++i)
                    lists.append(boxesOf(in, in.byte() % 3, ids[i], true, added));
                index->bulkLoad(ids, lists);
            }
            if (!matching)
                added.clear();
        }
        model.insert(model.end(), added.begin(), added.end());
        checkIndex(*index, model, step);
    }

    // removeFromIndex(id, boxes): what removing box after box from a copy
    // does, each live (id, position) by its own box where there is one.
    void removeBoxes(Reader& in, int count) {
        const int id = model.empty() ? in.byte() % 16 : model[in.byte() % model.size()].id;
        QList<ZBox> boxes;
        for (int p = 0; p < count; ++p) {
            const auto live = std::find_if(model.begin(), model.end(), [&](const Entry& e) {
                return e.id == id && e.pos == p;
            });
            double c[6];
            readCoordinates(in, c);
            const bool ownBox = in.byte() % 4 != 0;
            if (live != model.end() && ownBox)
                boxes.append(ZBox(live->minX, live->minY, 0, live->maxX, live->maxY, 0));
            else
                boxes.append(ZBox(c[0], c[1], c[2], c[3], c[4], c[5]));
        }
        ZSpatialIndexPro twin(*index);
        bool all = true;
        for (int p = 0; p < count; ++p) {
            if (!twin.removeFromIndex(id, p, boxes[p]))
                all = false;
        }
        if (index->removeFromIndex(id, boxes) != all)
            fail("removeFromIndex(id, boxes) differs from its removals one by one", step);
        std::vector<Entry> after = contents(*index);
        if (!(after == contents(twin)))
            fail("removeFromIndex(id, boxes) left other records", step);
        // The entries gone, all of this id, leave the live list.
        std::sort(after.begin(), after.end());
        Model live = model;
        std::sort(live.begin(), live.end());
        Model gone;
        std::set_difference(live.begin(), live.end(), after.begin(), after.end(),
                            std::back_inserter(gone));
        for (const Entry& e : gone) {
            if (e.id != id)
                fail("removeFromIndex(id, boxes) removed another id", step);
            model.erase(std::find(model.begin(), model.end(), e));
        }
        checkIndex(*index, model, step);
    }

    // ---- The region forms, the bounded k-nearest query and moveInIndex ----

    // A region read from the input, as the oracle sees it.
    struct RegionCase {
        enum Kind { Box, Disc, Polygon, Polyline, Nothing } kind = Nothing;
        double v[4] = {0, 0, 0, 0}; // a box's corners, or a disc's centre and radius
        std::vector<std::pair<double, double>> points;
        int emptyForm = 0; // for Nothing: the default region, an empty ring or path
        bool none = false; // matches no entry
        bool all = false;  // matches every entry (an infinite disc)
        std::shared_ptr<exact::Region> shape; // on small integer points, the exact oracle
        bool exactDisc = false;
    };

    static bool integral(double v, double limit) {
        return std::isfinite(v) && v == std::floor(v) && std::fabs(v) <= limit;
    }

    // Mostly small integer coordinates, so that the oracle decides; a head
    // byte whose fifth is a multiple of 4 takes them from the pool instead.
    RegionCase readRegion(Reader& in) {
        RegionCase r;
        const std::uint8_t head = in.byte();
        r.kind = RegionCase::Kind(head % 5);
        const bool small = (head / 5) % 4 != 0;
        const auto value = [&] { return small ? double(in.byte() % 10) - 1 : in.coordinate(); };
        switch (r.kind) {
        case RegionCase::Box:
            for (double& c : r.v)
                c = in.coordinate();
            r.none = std::isnan(r.v[0]) || std::isnan(r.v[1]) || std::isnan(r.v[2]) ||
                     std::isnan(r.v[3]);
            break;
        case RegionCase::Disc: {
            r.v[0] = value();
            r.v[1] = value();
            const std::uint8_t b = in.byte();
            r.v[2] =
                !small ? in.coordinate() : (b % 8 < 6 ? double(b % 8) : (b % 8 == 6 ? inf : -1.0));
            r.none = !std::isfinite(r.v[0]) || !std::isfinite(r.v[1]) || !(r.v[2] >= 0);
            r.all = !r.none && std::isinf(r.v[2]);
            r.exactDisc = integral(r.v[0], regionExactBound) &&
                          integral(r.v[1], regionExactBound) && integral(r.v[2], regionExactBound);
            break;
        }
        case RegionCase::Polygon:
        case RegionCase::Polyline: {
            const int n = in.byte() % 9;
            bool finite = true, exactPoints = true;
            for (int i = 0; i < n; ++i) {
                const double x = value(), y = value();
                r.points.emplace_back(x, y);
                finite = finite && std::isfinite(x) && std::isfinite(y);
                exactPoints = exactPoints && integral(x, 16) && integral(y, 16);
            }
            r.none = n == 0 || !finite;
            if (!r.none && exactPoints) {
                std::vector<std::pair<long long, long long>> ints;
                for (const auto& p : r.points)
                    ints.emplace_back((long long)p.first, (long long)p.second);
                r.shape = std::make_shared<exact::Region>(ints, r.kind == RegionCase::Polygon);
            }
            break;
        }
        case RegionCase::Nothing:
            r.emptyForm = in.byte() % 3;
            r.none = true;
            break;
        }
        return r;
    }

    // The library's region; polygon() may throw std::bad_alloc.
    static ZSpatialIndexProRegion makeRegion(const RegionCase& r) {
        QList<QPointF> points;
        for (const auto& p : r.points)
            points.append(QPointF(p.first, p.second));
        switch (r.kind) {
        case RegionCase::Box:
            return ZSpatialIndexProRegion::box(r.v[0], r.v[1], r.v[2], r.v[3]);
        case RegionCase::Disc:
            return ZSpatialIndexProRegion::disc(r.v[0], r.v[1], r.v[2]);
        case RegionCase::Polygon:
            return ZSpatialIndexProRegion::polygon(points);
        case RegionCase::Polyline:
            return ZSpatialIndexProRegion::polyline(points);
        case RegionCase::Nothing:
            break;
        }
        if (r.emptyForm == 1)
            return ZSpatialIndexProRegion::polygon(points);
        if (r.emptyForm == 2)
            return ZSpatialIndexProRegion::polyline(points);
        return ZSpatialIndexProRegion();
    }

    // The oracle's answer for one entry: 1 matches, 0 does not, -1 not
    // decided (a coordinate that is not a small integer, where the library
    // promises no exact answer).
    static int verdict(const RegionCase& r, bool within, const Entry& e) {
        if (r.none)
            return 0;
        if (r.all)
            return 1;
        if (r.kind == RegionCase::Box) {
            const double c[6] = {r.v[0], r.v[1], 0, r.v[2], r.v[3], 0};
            const QueryBox q = queryBox(c);
            return within ? contains(q, e) : intersects(q, e);
        }
        if (!integral(e.minX, regionExactBound) || !integral(e.minY, regionExactBound) ||
            !integral(e.maxX, regionExactBound) || !integral(e.maxY, regionExactBound))
            return -1;
        const exact::IntBox b{(long long)e.minX, (long long)e.minY, (long long)e.maxX,
                              (long long)e.maxY};
        if (r.kind == RegionCase::Disc) {
            if (!r.exactDisc)
                return -1;
            const long long cx = (long long)r.v[0], cy = (long long)r.v[1];
            const long long radius = (long long)r.v[2];
            const auto gap = [](long long c, long long lo, long long hi) {
                return c < lo ? lo - c : (c > hi ? c - hi : 0);
            };
            const auto far = [](long long c, long long lo, long long hi) {
                return std::max(c - lo, hi - c);
            };
            const long long dx = within ? far(cx, b.minX, b.maxX) : gap(cx, b.minX, b.maxX);
            const long long dy = within ? far(cy, b.minY, b.maxY) : gap(cy, b.minY, b.maxY);
            return dx * dx + dy * dy <= radius * radius;
        }
        if (!r.shape)
            return -1;
        return within ? r.shape->holdsBox(b) : r.shape->meets(b);
    }

    // The region's records: live entries, the ones the oracle decides exactly
    // those it matches.
    void checkRegionAnswer(const RegionCase& r, bool within,
                           const QList<ZSpatialIndexProObject>& records) {
        std::vector<Entry> got, decidedGot, want;
        for (const ZSpatialIndexProObject& o : records) {
            got.push_back(entryOf(o));
            if (verdict(r, within, got.back()) != -1)
                decidedGot.push_back(got.back());
        }
        for (const Entry& e : model) {
            const int v = verdict(r, within, e);
            if (v == -1)
                ++regionTotals.undecided;
            else
                ++regionTotals.decided;
            if (v == 1)
                want.push_back(e);
        }
        Model live = model;
        std::sort(live.begin(), live.end());
        std::sort(got.begin(), got.end());
        if (!std::includes(live.begin(), live.end(), got.begin(), got.end()))
            fail("queryRecords(region) gave a record that is not live", step);
        std::sort(decidedGot.begin(), decidedGot.end());
        std::sort(want.begin(), want.end());
        if (!(decidedGot == want)) {
            for (const Entry& e : model)
                std::fprintf(stderr, "entry %d/%d (%g, %g)-(%g, %g): oracle %d\n", e.id, e.pos,
                             e.minX, e.minY, e.maxX, e.maxY, verdict(r, within, e));
            for (const Entry& e : decidedGot)
                std::fprintf(stderr, "found %d/%d\n", e.id, e.pos);
            fail(within ? "the region query (Within) differs from the exact oracle"
                        : "the region query (Intersects) differs from the exact oracle",
                 step);
        }
    }

    // query, queryRecords, count and forEachRecord (to the end, and stopped
    // after stopAfter records; 0: never) on one region, one failure armed
    // across them all: each form against the others, and against the oracle.
    void regionFormsOp(Reader& in) {
        ++regionTotals.queries;
        const RegionCase r = readRegion(in);
        const bool within = in.byte() % 2;
        const ZSpatialIndexProMatch match =
            within ? ZSpatialIndexProMatch::Within : ZSpatialIndexProMatch::Intersects;
        const std::size_t stopAfter = in.byte() % 8;
        // Room beforehand, so that the visits allocate nothing of the fuzzer's.
        std::vector<ZSpatialIndexProObject> visited, stopped;
        visited.reserve(model.size());
        stopped.reserve(model.size());
        QList<ZSpatialIndexProObject> records;
        Result map;
        quint64 counted = 0;
        bool whole = false, wholeStopped = false;
        // The answers are built apart and taken over at the end, by sharing,
        // so that a failure leaves nothing of them held.
        if (!attempt([&] {
                const ZSpatialIndexProRegion region = makeRegion(r);
                const QList<ZSpatialIndexProObject> list = index->queryRecords(region, match);
                const quint64 n = index->count(region, match);
                visited.clear();
                stopped.clear();
                const bool all =
                    index->forEachRecord(region, match, [&](const ZSpatialIndexProObject& o) {
                        visited.push_back(o);
                        return true;
                    });
                const bool allStopped =
                    index->forEachRecord(region, match, [&](const ZSpatialIndexProObject& o) {
                        stopped.push_back(o);
                        return stopped.size() != stopAfter;
                    });
                const Result m = index->query(region, match);
                records = list;
                map = m;
                counted = n;
                whole = all;
                wholeStopped = allStopped;
            }))
            return;
        const std::size_t found = std::size_t(records.size());
        if (counted != found)
            fail("count(region) differs from queryRecords(region)", step);
        if (!whole || visited.size() != found)
            fail("forEachRecord(region) did not visit every record", step);
        for (std::size_t i = 0; i < found; ++i) {
            if (!(entryOf(visited[i]) == entryOf(records[qsizetype(i)])))
                fail("forEachRecord(region) visits in another order than queryRecords", step);
        }
        const bool stops = stopAfter != 0 && found >= stopAfter;
        if (stops)
            ++regionTotals.stops;
        if (wholeStopped == stops || stopped.size() != (stops ? stopAfter : found))
            fail("forEachRecord(region) did not stop where its visit said", step);
        for (std::size_t i = 0; i < stopped.size(); ++i) {
            if (!(entryOf(stopped[i]) == entryOf(records[qsizetype(i)])))
                fail("a stopped forEachRecord(region) visited other records", step);
        }
        Result fromRecords;
        for (const ZSpatialIndexProObject& o : records)
            fromRecords[o.id].insert(o.pos);
        if (map != fromRecords)
            fail("query(region) differs from queryRecords(region)", step);
        checkRegionAnswer(r, within, records);
    }

    // forEachRecord with a visit that throws at its throwAt-th record: the
    // exception comes out, nothing is held, the index is unchanged.
    void regionThrowOp(Reader& in) {
        struct Thrown {};
        ++regionTotals.throwingVisits;
        const RegionCase r = readRegion(in);
        const ZSpatialIndexProMatch match =
            in.byte() % 2 ? ZSpatialIndexProMatch::Within : ZSpatialIndexProMatch::Intersects;
        const std::size_t throwAt = 1 + in.byte() % 4;
        const ZSpatialIndexProRegion region = makeRegion(r);
        const std::size_t found = std::size_t(index->queryRecords(region, match).size());
        const std::vector<Entry> before = contents(*index);
        const long blocksBefore = heap::liveBlocks;
        std::size_t seen = 0;
        bool thrown = false;
        if (!attempt([&] {
                seen = 0;
                thrown = false;
                try {
                    index->forEachRecord(region, match, [&](const ZSpatialIndexProObject&) {
                        if (++seen == throwAt)
                            throw Thrown{};
                        return true;
                    });
                } catch (const Thrown&) {
                    thrown = true;
                }
            }))
            return;
        if (thrown != (found >= throwAt) || (thrown && seen != throwAt))
            fail("forEachRecord(region): a visit's exception did not come out, or came from "
                 "nowhere",
                 step);
        if (heap::liveBlocks != blocksBefore)
            fail("forEachRecord(region): a visit's exception leaked or freed heap blocks", step);
        if (!(contents(*index) == before))
            fail("forEachRecord(region): a visit's exception altered the index", step);
    }

    // queryKNearest(k, x, y, z, maxDistance), a failure armed: the live
    // entries ranked by squared distance, then id, then pos, as far as
    // maxDistance squared.
    void kNearestWithinOp(Reader& in) {
        ++regionTotals.boundedNearest;
        const unsigned k = in.byte() % 24;
        const double x = in.coordinate(), y = in.coordinate(), z = in.coordinate();
        const double maxDistance = in.coordinate();
        QList<std::pair<int, int>> got;
        if (!attempt([&] { got = index->queryKNearest(k, x, y, z, maxDistance); }))
            return;
        std::vector<std::tuple<double, int, int>> ranked;
        if (std::isfinite(x) && std::isfinite(y) && maxDistance >= 0) {
            for (const Entry& e : model) {
                const double gx = x < e.minX ? e.minX - x : (x > e.maxX ? x - e.maxX : 0.0);
                const double gy = y < e.minY ? e.minY - y : (y > e.maxY ? y - e.maxY : 0.0);
                const double d = (0.0 + gx * gx) + gy * gy;
                if (d <= maxDistance * maxDistance)
                    ranked.emplace_back(d, e.id, e.pos);
            }
        }
        std::sort(ranked.begin(), ranked.end());
        if (std::size_t(got.size()) != std::min<std::size_t>(k, ranked.size()))
            fail("queryKNearest(maxDistance) returned a wrong number of entries", step);
        for (qsizetype i = 0; i < got.size(); ++i) {
            const auto& w = ranked[std::size_t(i)];
            if (got[i] != std::make_pair(std::get<1>(w), std::get<2>(w)))
                fail("queryKNearest(maxDistance) differs", step);
        }
    }

    // moveInIndex of a live entry (its box exact, corners swapped, or read
    // from the input) or of any (id, pos), to a box read from the input (NaN
    // included) or to its own; a failure armed. It must do what
    // removeFromIndex then addToIndex do on a copy, to the order of the
    // records; on std::bad_alloc nothing changes.
    void moveInIndexOp(Reader& in) {
        ++regionTotals.movesInIndex;
        const std::uint8_t choice = in.byte() % 4;
        int id = 0, pos = 0;
        double from[6], to[6];
        if (choice < 3 && !model.empty()) {
            const Entry e = model[in.byte() % model.size()];
            id = e.id;
            pos = e.pos;
            const double own[6] = {e.minX, e.minY, 0, e.maxX, e.maxY, 0};
            std::copy(own, own + 6, from);
            if (choice == 1) {
                std::swap(from[0], from[3]);
                std::swap(from[1], from[4]);
            } else if (choice == 2) {
                readCoordinates(in, from);
            }
        } else {
            id = in.byte() % 16;
            pos = in.byte() % 4;
            readCoordinates(in, from);
        }
        if (in.byte() % 4 == 0)
            std::copy(from, from + 6, to);
        else
            readCoordinates(in, to);
        const bool nanTo = anyNaN(to), nanFrom = anyNaN(from);
        const bool injected = failAt != 0;

        // What removing and adding do, on a copy.
        ZSpatialIndexPro twin(*index);
        const ZSpatialIndexProObject* target = nullptr;
        Entry gone{};
        if (!nanTo && !nanFrom) {
            const Entry probe = normalised(id, pos, from);
            target = recordRemovalTakes(
                *index->spatialTree().rootNode(),
                ZSpatialIndexProObject(probe.minX, probe.minY, probe.maxX, probe.maxY, id, pos));
            if (target) {
                gone = entryOf(*target);
                if (!twin.removeFromIndex(id, pos, from[0], from[1], from[2], from[3], from[4],
                                          from[5]))
                    fail("moveInIndex: the copy's removal found nothing", step);
                twin.addToIndex(id, pos, to[0], to[1], to[2], to[3], to[4], to[5]);
            }
        }
        const std::vector<Entry> before = contents(*index);
        const int warned = warnings;
        bool moved = false;
        const auto move = [&] {
            moved = index->moveInIndex(id, pos,
                                       ZBox(from[0], from[1], from[2], from[3], from[4], from[5]),
                                       ZBox(to[0], to[1], to[2], to[3], to[4], to[5]));
        };
        if (!attempt(move, false, nanTo || nanFrom)) {
            if (nanTo || nanFrom)
                fail("moveInIndex with NaN threw", step);
            ++regionTotals.movesFailed;
            return;
        }
        if (nanTo || nanFrom) {
            ++regionTotals.movesNaN;
            if (moved)
                fail("moveInIndex with NaN returned true", step);
            if (warnings != warned + 1 && !(injected && warnings == warned))
                fail("moveInIndex with NaN did not warn exactly once", step);
            const char* want = nanTo ? "trying to add NaN values to spatial index"
                                     : "trying to remove NaN values to spatial index";
            if (warnings != warned && !lastWarning.startsWith(want))
                fail("moveInIndex with NaN wrote another warning", step);
            if (!(contents(*index) == before))
                fail("moveInIndex with NaN changed the index", step);
            checkIndex(*index, model, step);
            return;
        }
        if (warnings != warned)
            fail("moveInIndex warned", step);
        if (moved != (target != nullptr))
            fail("moveInIndex's result differs from the search of the tree", step);
        if (!(contents(*index) == contents(twin)) ||
            index->spatialTree().statistics().nodesPerLevel !=
                twin.spatialTree().statistics().nodesPerLevel)
            fail("moveInIndex left another tree than removeFromIndex then addToIndex", step);
        if (moved) {
            ++regionTotals.moved;
            const auto it = std::find(model.begin(), model.end(), gone);
            if (it == model.end())
                fail("moveInIndex moved a record that was never added", step);
            *it = normalised(id, pos, to);
        }
        checkIndex(*index, model, step);
    }

    std::unique_ptr<ZSpatialIndexPro> index;
    Model model;
    std::unique_ptr<ZSpatialIndexPro> snapshot;
    Model snapshotModel;
    long step = 0;
    int failAt = 0; // the allocation of the next change that fails; 0: none
};

const Session::Operation Session::operations[] = {
    &Session::addOp,
    &Session::addOp,
    &Session::addOp,
    &Session::addOp,
    &Session::addDuplicate,
    &Session::removePresent,
    &Session::removePresent,
    &Session::removePresent,
    &Session::removeAny,
    &Session::intersectedOp,
    &Session::containedOp,
    &Session::nearest,
    &Session::clearPackOrLoadOp,
    &Session::keepCopyOp,
    &Session::assignCopyOp,
    &Session::copyOrCreateOp,
    &Session::selfPairsOp,
    &Session::otherPairsOp,
    &Session::visitSelfPairsOp,
    &Session::visitOtherPairsOp,
    &Session::throwingVisit,
    &Session::moveOp,
    &Session::boxFormsOp,
    &Session::listFormsOp,
    // Picked by the bytes from 40 on modulo 48 (see pick()).
    &Session::regionFormsOp,
    &Session::regionFormsOp,
    &Session::regionThrowOp,
    &Session::kNearestWithinOp,
    &Session::moveInIndexOp,
};
const std::size_t Session::operationCount = sizeof(operations) / sizeof(operations[0]);

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qInstallMessageHandler(messageHandler);
    // The first message of a process sets up Qt's logging, which an
    // allocation failure may break inside Qt: it is written before any.
    qWarning("fuzz_index: the first message");
    warnings = 0;
    std::atexit(printTotals);
    std::atexit(printRegionTotals);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ++totals.inputs;
    Reader in{data, size};
    Session session;
    session.run(in);
    return 0;
}
