#pragma once

// The benchmark workloads: the same records for every peer, generated from
// fixed seeds (or read from the county borders file), and the query shapes
// calibrated on them.

#include "index/ZSpatialIndexProObject.h"
#include "tools/tarnhost/Random.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

using Record = ZSpatialIndexProObject;

// The host program's splitmix64: the same stream on every platform and
// standard library.
using Random = tarnhost::Random;

struct QueryBox {
    double min[2];
    double max[2];
};

struct Workload {
    std::string name;            // "Uniform/1000"
    std::vector<Record> records; // in insertion order
    std::vector<std::uint32_t> removalOrder;
    std::vector<QueryBox> smallWindows;  // about 10 hits each
    std::vector<QueryBox> largeWindows;  // about 1% of the records each
    std::vector<QueryBox> containWindows;
    std::vector<QueryBox> radiusPoints; // min = the point; radius below
    double radius = 0;
};

// Small boxes spread evenly over a square sheet that grows with n.
std::vector<Record> uniformRecords(std::size_t n, std::uint64_t seed);

// A drawing: clusters of short segments and small text boxes, a few long
// lines across the sheet, some points.
std::vector<Record> drawingRecords(std::size_t n, std::uint64_t seed);

// One record per border segment of the county file (id = arc, pos =
// segment); empty when the file cannot be read.
std::vector<Record> countyRecords(const std::string& path);

// Adds the removal order and query shapes, calibrated with a linear scan.
void completeWorkload(Workload& workload, std::uint64_t seed);

} // namespace bench
