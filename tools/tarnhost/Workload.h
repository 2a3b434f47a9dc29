#pragma once

#include "Drawing.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class QTextStream;
class ZSpatialIndex;
class ZSpatialIndexPro;

namespace tarnhost {

class Progress;

// One timed phase of a run.
struct Phase {
    QString name;
    std::uint64_t items = 0; // entries or queries handled
    double seconds = 0;
    std::uint64_t found = 0; // entries found, for query phases
    bool isQuery = false;
    QString note; // what the phase's figures mean, printed under the table; empty: nothing
};

struct WorkloadOptions {
    std::uint64_t queries = 1000;      // window picks and contained selections each
    std::uint64_t nearestQueries = 10; // each answers every entry, see ZSpatialIndexPro
    std::uint64_t removeEvery = 10;    // every n-th entry is removed and re-added
    unsigned kNearest = 10;            // the entries each k-nearest query asks for
    bool fillByLoad = false;           // one load() of the drawing instead of an add an entry
};

// The host's work on one index: fill it from the drawing (one by one, or
// with one load()), run window picks, contained selections, nearest and
// k-nearest queries at positions drawn from a fixed seed over the drawing's
// extent and count the pairs of entries whose boxes meet, remove a share of
// the entries and add them back, then pack() the index and run the same
// queries and the count on the packed tree. afterFill is called between
// filling and the first query, afterChurn between adding back and packing.
// False with error when removing misses entries; the phases done so far are
// appended to phases either way.
bool runWorkload(ZSpatialIndexPro& index, const Drawing& drawing, const WorkloadOptions& options,
                 Progress& progress, const std::function<void()>& afterFill,
                 const std::function<void()>& afterChurn, std::vector<Phase>& phases,
                 QString& error);

// The phase table, then each phase's note as "name: note".
void printPhases(QTextStream& out, const std::vector<Phase>& phases);

// Height, nodes per level, fill and bytes of the index's tree.
void printTreeStatistics(QTextStream& out, const ZSpatialIndexPro& index);

} // namespace tarnhost
