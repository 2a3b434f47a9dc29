/*
 * Drives one index through a timed life: fill, queries, removal and re-adding of a share, moves,
 * packing, and the same queries again. Each step becomes a Phase, made by timed() or timedCall()
 * and appended to the caller's list in the order run, and printPhases() later turns that list into
 * a table. Query positions come from the drawing's extent and from generators seeded anew in each
 * round, so the rounds before and after packing can be compared line by line. The removal, the
 * re-adding and the moves pick the same entries by the same stride, and the later steps rely on
 * the earlier ones having found all of them.
 */
#include "Workload.h"

#include "Format.h"
#include "Progress.h"

#include "index/ZSpatialIndexProDiagnostics.h"
#include "workloads/Random.h"

#include "host/ZBox.h"

#include <QElapsedTimer>
#include <QPointF>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnhost {

using workloads::Random;

namespace {

// Starts inside out, with the minima at the largest double and the maxima at the lowest, so that
// the first entry replaces all four. lowest() is needed for the maxima because min() of a double
// is the smallest positive value, which would hide a drawing with only negative coordinates.
struct Extent {
    double minX = std::numeric_limits<double>::max(), minY = std::numeric_limits<double>::max();
    double maxX = std::numeric_limits<double>::lowest(),
           maxY = std::numeric_limits<double>::lowest();
};

// An entry's corners may come in either order, so both of them go into the minimum and the
// maximum: x1 = 5, x2 = 2 gives minX 2 and maxX 5. An empty list leaves the extent inside out,
// with the minima at +bound and the maxima at -bound.
Extent extentOf(const std::vector<Entry>& entries) {
    Extent e;
    for (const Entry& entry : entries) {
        e.minX = std::min({e.minX, entry.x1, entry.x2});
        e.minY = std::min({e.minY, entry.y1, entry.y2});
        e.maxX = std::max({e.maxX, entry.x1, entry.x2});
        e.maxY = std::max({e.maxY, entry.y1, entry.y2});
    }
    // Keep the query positions finite when the drawing reaches the clamp bound.
    const double bound = ZSpatialIndexPro::coordinateBound;
    e.minX = std::clamp(e.minX, -bound, bound);
    e.minY = std::clamp(e.minY, -bound, bound);
    e.maxX = std::clamp(e.maxX, -bound, bound);
    e.maxY = std::clamp(e.maxY, -bound, bound);
    return e;
}

// A window of 0.1 % to 5 % of the drawing's larger side (log-uniform),
// aspect 1:2 to 2:1, centred anywhere on the drawing.
void windowAt(Random& rnd, const Extent& e, double& x1, double& y1, double& x2, double& y2) {
    // The exponent is what is drawn evenly, so small windows are as frequent as large ones on a
    // logarithmic scale. For a larger side of 1000 the result runs from 1000 * 10^-3 = 1 to 1000 *
    // 10^-1.3, about 50.
    const double side =
        std::max(e.maxX - e.minX, e.maxY - e.minY) * std::pow(10.0, rnd.uniform(-3, -1.3));
    // The width is multiplied by this factor and the height divided by it, so the area stays side
    // * side: side 10 with aspect 2 gives a window 20 wide and 5 high.
    const double aspect = std::pow(2.0, rnd.uniform(-1, 1));
    // Each window takes its draws in a fixed order: size, aspect, cx, cy. Two generators with the
    // same seed give the same windows only while every caller goes through this sequence.
    const double cx = rnd.uniform(e.minX, e.maxX), cy = rnd.uniform(e.minY, e.maxY);
    // Only the centre is kept within the extent, so a window near the border reaches past it. A
    // drawing without any size gives side 0 and a window that is a single point.
    x1 = cx - side * aspect / 2;
    x2 = cx + side * aspect / 2;
    y1 = cy - side / aspect / 2;
    y2 = cy + side / aspect / 2;
}

// Adds up the sizes of the sets, not the number of keys: an id found at three positions counts as
// three entries.
std::uint64_t entriesIn(const QMap<int, QSet<int>>& result) {
    std::uint64_t n = 0;
    for (const QSet<int>& positions : result)
        n += std::uint64_t(positions.size());
    return n;
}

// Times one phase of items steps, with a progress bar.
template <typename Step>
Phase timed(const QString& name, std::uint64_t items, bool isQuery, Progress& progress, Step step) {
    // step gets the index of the item, from 0, and returns how many entries it found; phases that
    // change the index return 0. With no items step is never called and the phase is still
    // returned, with found 0.
    Phase phase;
    phase.name = name;
    phase.items = items;
    phase.isQuery = isQuery;
    progress.start(name, items);
    QElapsedTimer clock;
    // The clock starts after the bar is set up and is read before it is finished, so only the
    // progress.step() calls inside the loop add to the measured time.
    clock.start();
    for (std::uint64_t i = 0; i < items; ++i) {
        phase.found += step(i);
        progress.step(i + 1);
    }
    phase.seconds = double(clock.nsecsElapsed()) * 1e-9;
    progress.finish();
    return phase;
}

// Times one call that handles items at once, with a busy marker: the call
// cannot tell how far it is.
template <typename Call>
Phase timedCall(const QString& name, std::uint64_t items, Progress& progress, Call call) {
    // call returns nothing, so found stays 0 and isQuery false; a caller that times a query sets
    // both on the returned phase. items serves only for the table's count and rate.
    Phase phase;
    phase.name = name;
    phase.items = items;
    progress.startBusy(name);
    QElapsedTimer clock;
    clock.start();
    call();
    phase.seconds = double(clock.nsecsElapsed()) * 1e-9;
    progress.finish();
    return phase;
}

// One self-join of the index: the pairs of entries whose boxes meet,
// counted as they are found (forEachIntersectingPair), so that a drawing
// whose answer would not fit in memory is still counted.
Phase pairsPhase(const ZSpatialIndexPro& index, const QString& suffix, Progress& progress) {
    std::uint64_t pairs = 0;
    Phase phase = timedCall(QStringLiteral("pairs") + suffix, 1, progress, [&] {
        index.forEachIntersectingPair([&pairs](const ZSpatialIndexProPair&) {
            ++pairs;
            return true;
        });
    });
    // The phase counts as one query, so the table's average per query is the total number of
    // pairs.
    phase.found = pairs;
    phase.isQuery = true;
    // The suffix is empty in the round before packing only. Setting the note just then keeps
    // printPhases() from printing the same explanation twice.
    if (suffix.isEmpty())
        phase.note = QStringLiteral("one query: every pair of entries whose boxes meet");
    return phase;
}

// The pairs of entities (ids) that have a pair of entries whose boxes meet:
// the host's question, answered without the list of entry pairs.
Phase entityPairsPhase(const ZSpatialIndexPro& index, const QString& suffix, Progress& progress) {
    std::uint64_t pairs = 0;
    Phase phase = timedCall(QStringLiteral("entity pairs") + suffix, 1, progress, [&] {
        // Takes the size of the returned result, so the time covers building the whole answer,
        // unlike the entry pairs, which are only counted one at a time.
        pairs = std::uint64_t(index.queryIntersectingEntities().size());
    });
    phase.found = pairs;
    phase.isQuery = true;
    if (suffix.isEmpty())
        phase.note = QStringLiteral("one query: every pair of distinct ids with a pair of "
                                    "entries whose boxes meet");
    return phase;
}

// A clearance check: the pairs of entries of different ids whose boxes lie
// within 0.1 % of the drawing's larger side, counted as they are found.
Phase clearancePhase(const ZSpatialIndexPro& index, const Extent& extent, const QString& suffix,
                     Progress& progress) {
    ZSpatialIndexProPairOptions options;
    // A drawing 5000 by 2000 gives a distance of 5. It is derived from the extent, so the check is
    // equally strict for small and large drawings.
    options.withinDistance = std::max(extent.maxX - extent.minX, extent.maxY - extent.minY) / 1000;
    options.differentEntitiesOnly = true;
    std::uint64_t pairs = 0;
    Phase phase = timedCall(QStringLiteral("pairs within") + suffix, 1, progress, [&] {
        index.forEachIntersectingPair(options, [&pairs](const ZSpatialIndexProPair&) {
            ++pairs;
            return true;
        });
    });
    phase.found = pairs;
    phase.isQuery = true;
    if (suffix.isEmpty())
        phase.note = QStringLiteral("one query: every pair of entries of different ids whose "
                                    "boxes lie within 0.1 % of the drawing's larger side (%1)")
                         .arg(options.withinDistance, 0, 'g', 6);
    return phase;
}

// An octagon inside the window, as a host's crossing polygon.
QList<QPointF> octagonIn(double x1, double y1, double x2, double y2) {
    // Cuts 30 % off each side at every corner. The window from (0, 0) to (10, 10) gives (3, 0),
    // (7, 0), (10, 3), (10, 7), (7, 10), (3, 10), (0, 7), (0, 3). The points go round in order, so
    // that the outline does not cross itself.
    const double dx = (x2 - x1) * 0.3, dy = (y2 - y1) * 0.3;
    return {{x1 + dx, y1}, {x2 - dx, y1}, {x2, y1 + dy}, {x2, y2 - dy},
            {x2 - dx, y2}, {x1 + dx, y2}, {x1, y2 - dy}, {x1, y1 + dy}};
}

// The region forms a CAD host asks for: the window's records, its count,
// a crossing polygon, a fence across the window, a pick within an aperture
// of 0.1 % of the drawing's larger side.
void runRegionQueries(const ZSpatialIndexPro& index, const Extent& extent,
                      const WorkloadOptions& options, Progress& progress, const QString& suffix,
                      std::vector<Phase>& phases) {
    // The windows of the window picks, so that records and counts find what they find.
    Random recordWindows(1), countWindows(1), polygons(1), fences(7), picks(8);
    // Seed 1 must stay equal to the seed of the window picks in runQueries(). Each phase has a
    // generator of its own, so adding or dropping draws in one phase does not shift the positions
    // of another.
    phases.push_back(timed(
        QStringLiteral("records") + suffix, options.queries, true, progress, [&](std::uint64_t) {
            double x1, y1, x2, y2;
            windowAt(recordWindows, extent, x1, y1, x2, y2);
            return std::uint64_t(
                index.queryRecords(ZSpatialIndexProRegion::box(x1, y1, x2, y2)).size());
        }));
    phases.push_back(timed(
        QStringLiteral("counts") + suffix, options.queries, true, progress, [&](std::uint64_t) {
            double x1, y1, x2, y2;
            windowAt(countWindows, extent, x1, y1, x2, y2);
            return std::uint64_t(index.count(ZSpatialIndexProRegion::box(x1, y1, x2, y2)));
        }));
    // back() is the counts phase here, so this has to stay directly behind its push_back, although
    // the text speaks for the later region phases too.
    if (suffix.isEmpty())
        phases.back().note = QStringLiteral(
            "records and counts ask the windows of the window picks; polygons an octagon inside "
            "each; fences a zigzag of three segments across a window; the aperture is 0.1 % of "
            "the drawing's larger side");
    phases.push_back(timed(
        QStringLiteral("polygons") + suffix, options.queries, true, progress, [&](std::uint64_t) {
            double x1, y1, x2, y2;
            windowAt(polygons, extent, x1, y1, x2, y2);
            return std::uint64_t(
                index.queryRecords(ZSpatialIndexProRegion::polygon(octagonIn(x1, y1, x2, y2)))
                    .size());
        }));
    phases.push_back(timed(QStringLiteral("fences") + suffix, options.queries, true, progress,
                           [&](std::uint64_t) {
                               double x1, y1, x2, y2;
                               windowAt(fences, extent, x1, y1, x2, y2);
                               // The fence goes from corner to corner in three equal steps of x: a
                               // window 9 wide and 6 high at the origin gives (0, 0), (3, 6), (6,
                               // 0), (9, 6).
                               const double third = (x2 - x1) / 3;
                               return std::uint64_t(index.count(ZSpatialIndexProRegion::polyline(
                                   {{x1, y1}, {x1 + third, y2}, {x2 - third, y1}, {x2, y2}})));
                           }));
    // The same length as the distance in clearancePhase(). A pick on an empty part of the drawing
    // can find fewer than kNearest entries, so the average may lie below it.
    const double aperture = std::max(extent.maxX - extent.minX, extent.maxY - extent.minY) * 1e-3;
    phases.push_back(timed(
        QStringLiteral("%1 in aperture").arg(options.kNearest) + suffix, options.queries, true,
        progress, [&](std::uint64_t) {
            const double x = picks.uniform(extent.minX, extent.maxX),
                         y = picks.uniform(extent.minY, extent.maxY);
            return std::uint64_t(index.queryKNearest(options.kNearest, x, y, 0.0, aperture).size());
        }));
}

// The query phases, each name followed by suffix; the same questions on every call.
void runQueries(ZSpatialIndexPro& index, const Extent& extent, const WorkloadOptions& options,
                Progress& progress, const QString& suffix, std::vector<Phase>& phases) {
    // Fixed seeds: every run asks the same questions.
    Random windows(1), contained(2), points(3), nearPoints(4);
    // The generators live as long as this call and are captured by reference, so each query
    // continues the sequence. The z values are 0.0 throughout, as in the fill.
    phases.push_back(timed(QStringLiteral("window picks") + suffix, options.queries, true, progress,
                           [&](std::uint64_t) {
                               double x1, y1, x2, y2;
                               windowAt(windows, extent, x1, y1, x2, y2);
                               return entriesIn(index.queryIntersected(x1, y1, 0.0, x2, y2, 0.0));
                           }));
    phases.push_back(timed(QStringLiteral("contained") + suffix, options.queries, true, progress,
                           [&](std::uint64_t) {
                               double x1, y1, x2, y2;
                               windowAt(contained, extent, x1, y1, x2, y2);
                               return entriesIn(index.queryContained(x1, y1, 0.0, x2, y2, 0.0));
                           }));
    phases.push_back(timed(QStringLiteral("nearest") + suffix, options.nearestQueries, true,
                           progress, [&](std::uint64_t) {
                               const double x = points.uniform(extent.minX, extent.maxX),
                                            y = points.uniform(extent.minY, extent.maxY);
                               return entriesIn(index.queryNearestNeighbor(1, x, y, 0.0));
                           }));
    // Has to follow the nearest phase directly, since back() is the phase added last.
    if (suffix.isEmpty())
        phases.back().note =
            QStringLiteral("a query returns every entry of the index, for the host to refine, "
                           "so there are only --queries / 100");
    phases.push_back(timed(QStringLiteral("%1 nearest").arg(options.kNearest) + suffix,
                           options.queries, true, progress, [&](std::uint64_t) {
                               const double x = nearPoints.uniform(extent.minX, extent.maxX),
                                            y = nearPoints.uniform(extent.minY, extent.maxY);
                               return std::uint64_t(
                                   index.queryKNearest(options.kNearest, x, y, 0.0).size());
                           }));
    runRegionQueries(index, extent, options, progress, suffix, phases);
    phases.push_back(pairsPhase(index, suffix, progress));
    phases.push_back(entityPairsPhase(index, suffix, progress));
    phases.push_back(clearancePhase(index, extent, suffix, progress));
}

} // namespace

// The drawing must outlive the call and stay unchanged during it, as entries are looked up again
// by position after the fill. An early return leaves the index as the failed phase left it, and
// afterChurn, the packing and the second round are then skipped.
bool runWorkload(ZSpatialIndexPro& index, const Drawing& drawing, const WorkloadOptions& options,
                 Progress& progress, const std::function<void()>& afterFill,
                 const std::function<void()>& afterChurn, std::vector<Phase>& phases,
                 QString& error) {
    const std::vector<Entry>& entries = drawing.entries;
    if (options.fillByLoad) {
        // The host hands over the records at once; making the list is its own work.
        QList<ZSpatialIndexProObject> records;
        records.reserve(qsizetype(entries.size()));
        for (const Entry& e : entries)
            records.append(ZSpatialIndexProObject(e.x1, e.y1, e.x2, e.y2, e.id, e.pos));
        // The phase counts entries, not one call, so its rate can be compared with that of filling
        // one by one. The list is complete before the clock starts.
        phases.push_back(timedCall(QStringLiteral("load"), entries.size(), progress,
                                   [&] { index.load(records); }));
    } else {
        phases.push_back(
            timed(QStringLiteral("fill"), entries.size(), false, progress, [&](std::uint64_t i) {
                const Entry& e = entries[i];
                index.addToIndex(e.id, e.pos, e.x1, e.y1, 0.0, e.x2, e.y2, 0.0);
                return std::uint64_t(0);
            }));
    }
    // An empty std::function would throw when called, so both callbacks are optional. They run
    // between phases, and their time is in none of them.
    if (afterFill)
        afterFill();

    // Taken from the drawing and computed once, so both rounds of queries get the same positions
    // whatever happens to the tree in between.
    const Extent extent = extentOf(entries);
    runQueries(index, extent, options, progress, QString(), phases);

    // A removeEvery of 0 is treated as 1, which removes every entry and keeps the division below
    // valid.
    const std::uint64_t every = std::max<std::uint64_t>(1, options.removeEvery);
    // Rounded up, because entry 0 is always among those taken: 25 entries with every = 10 give (25
    // + 9) / 10 = 3, the entries 0, 10 and 20. The last index, (share - 1) * every, thus stays
    // below the number of entries.
    const std::uint64_t share = (entries.size() + every - 1) / every;
    std::uint64_t removed = 0;
    phases.push_back(timed(
        QStringLiteral("remove 1 in %1").arg(every), share, false, progress, [&](std::uint64_t i) {
            const Entry& e = entries[i * every];
            // Removal is given the same id, position and box as the fill. Hits go into removed
            // instead of the phase's found, which is meant for queries.
            removed += index.removeFromIndex(e.id, e.pos, e.x1, e.y1, 0.0, e.x2, e.y2, 0.0) ? 1 : 0;
            return std::uint64_t(0);
        }));
    // Stops before the re-adding, which counts on each of these entries having left the index.
    if (removed != share) {
        error = QStringLiteral("removing failed: %1 of %2 entries were found and removed")
                    .arg(groupedNumber(removed), groupedNumber(share));
        return false;
    }
    phases.push_back(timed(QStringLiteral("re-add"), share, false, progress, [&](std::uint64_t i) {
        const Entry& e = entries[i * every];
        index.addToIndex(e.id, e.pos, e.x1, e.y1, 0.0, e.x2, e.y2, 0.0);
        return std::uint64_t(0);
    }));
    // The entries removed and re-added, dragged aside and back to their very
    // boxes, as a CAD edit moves entities.
    std::uint64_t moved = 0;
    // The first share steps move the entries aside, the next share steps bring them back in the
    // same order. With share 3 and every 10, steps 0 to 2 move entries 0, 10 and 20 away, and
    // steps 3 to 5 move them home. With share 0 no step runs, so the remainder is never taken by
    // zero.
    phases.push_back(
        timed(QStringLiteral("moves"), 2 * share, false, progress, [&](std::uint64_t i) {
            const Entry& e = entries[(i % share) * every];
            const ZBox home(e.x1, e.y1, 0.0, e.x2, e.y2, 0.0);
            // Both passes compute away from the stored coordinates, so the box an entry is sought
            // at is bit for bit the one it was moved to. Going home uses the original box as well;
            // subtracting 1.0 again could miss it by a rounding error.
            const ZBox away(e.x1 + 1.0, e.y1, 0.0, e.x2 + 1.0, e.y2, 0.0);
            const ZBox& from = i < share ? home : away;
            const ZBox& to = i < share ? away : home;
            moved += index.moveInIndex(e.id, e.pos, from, to) ? 1 : 0;
            return std::uint64_t(0);
        }));
    if (moved != 2 * share) {
        error = QStringLiteral("moving failed: %1 of %2 moves found their entry")
                    .arg(groupedNumber(moved), groupedNumber(2 * share));
        return false;
    }
    // Called before the packing, so that the caller can look at the tree as the single changes
    // left it.
    if (afterChurn)
        afterChurn();

    phases.push_back(
        timedCall(QStringLiteral("pack"), index.itemCount(), progress, [&] { index.pack(); }));
    // The suffix marks the names of the second round and, not being empty, turns its notes off.
    runQueries(index, extent, options, progress, QStringLiteral(", packed"), phases);
    return true;
}

void printPhases(QTextStream& out, const std::vector<Phase>& phases) {
    // A negative width aligns left, a positive one right, and longer text widens its column
    // instead of being cut. trimmed() drops the blanks left by an empty last column. The arguments
    // are filled in one after another, so a phase name must not contain a percent sign followed by
    // a digit, or a later value would land in it.
    const auto row = [&](const QString& name, const QString& items, const QString& time,
                         const QString& speed, const QString& found) {
        out << QStringLiteral("%1 %2 %3 %4 %5")
                   .arg(name, -22)
                   .arg(items, 10)
                   .arg(time, 10)
                   .arg(speed, 11)
                   .arg(found, 16)
                   .trimmed()
            << '\n';
    };
    row(QStringLiteral("phase"), QStringLiteral("items"), QStringLiteral("time"),
        QStringLiteral("rate"), QStringLiteral("found per query"));
    for (const Phase& p : phases) {
        QString found;
        // A run with zero queries has no average, and changes are no queries; both leave the
        // column empty.
        if (p.isQuery && p.items) {
            const double perQuery = double(p.found) / double(p.items);
            // Small averages keep one decimal, such as 12.3. From 1000 on, 0.5 is added before the
            // cast cuts the fraction off, so 1234.6 is shown as 1235.
            found = perQuery < 1000 ? QString::number(perQuery, 'f', 1)
                                    : groupedNumber(std::uint64_t(perQuery + 0.5));
        }
        // A phase too short for the clock to measure shows a dash instead of a division by zero.
        row(p.name, groupedNumber(p.items), duration(p.seconds),
            p.seconds > 0 ? rate(double(p.items) / p.seconds) : QStringLiteral("-"), found);
    }
    // A second pass, so that the notes follow the finished table and do not break its rows.
    for (const Phase& p : phases) {
        if (!p.note.isEmpty())
            out << p.name << ": " << p.note << '\n';
    }
}

void printTreeStatistics(QTextStream& out, const ZSpatialIndexPro& index) {
    const ZSpatialIndexPro::Tree::Statistics s = index.spatialTree().statistics();
    QStringList perLevel;
    // The list starts with the leaves, level 0, so it is walked backwards to print the root first.
    for (auto it = s.nodesPerLevel.rbegin(); it != s.nodesPerLevel.rend(); ++it)
        perLevel << groupedNumber(*it);
    // The mean over all nodes, inner ones and leaves alike: 30 branches in 4 nodes print as 7.50.
    // A tree without nodes prints 0.00.
    const double perNode = s.nodeCount ? double(s.branchCount) / double(s.nodeCount) : 0.0;
    out << QStringLiteral("  entries      %1\n").arg(groupedNumber(s.entryCount))
        << QStringLiteral("  height       %1 (%2 levels; 0 = leaves)\n")
               .arg(s.height)
               .arg(s.nodesPerLevel.size())
        << QStringLiteral("  nodes        %1; per level, root first: %2\n")
               .arg(groupedNumber(s.nodeCount), perLevel.join(QStringLiteral(" | ")))
        << QStringLiteral("  fill         %1 % (%2 of %3 slots per node on average)\n")
               .arg(s.averageFill * 100, 0, 'f', 1)
               .arg(perNode, 0, 'f', 2)
               .arg(ZSpatialIndexPro::Tree::node_type::capacity)
        << QStringLiteral("  spares       %1 empty nodes kept for the next changes (at most %2 at "
                          "this height)\n")
               .arg(groupedNumber(s.spareNodeCount))
               .arg(ZSpatialIndexPro::Tree::sparesKeptAfterRemoval(s.height));
    // Without spares this stays empty, and the sum in the bytes line below simply lacks that term.
    const QString spares = s.spareNodeCount ? QStringLiteral(" + %1 spares x %2 B")
                                                  .arg(groupedNumber(s.spareNodeCount))
                                                  .arg(sizeof(ZSpatialIndexPro::Tree::node_type))
                                            : QString();
    // The total comes from the tree's own statistics; the brackets only spell out its parts, and
    // nothing here adds them up. If the tree counts its bytes differently one day, this text has
    // to change with it.
    out << QStringLiteral("  bytes        %1 (%2 nodes x %3 B%4 + %5 B tree object)\n")
               .arg(byteSize(s.bytes), groupedNumber(s.nodeCount))
               .arg(sizeof(ZSpatialIndexPro::Tree::node_type))
               .arg(spares)
               .arg(sizeof(ZSpatialIndexPro::Tree));
}

} // namespace tarnhost
