#pragma once

// The benchmark workloads: the same records for every peer, generated from
// fixed seeds (or read from the county borders file; workloads/Records.h),
// and the query shapes calibrated on them.

#include "workloads/Random.h"
#include "workloads/Records.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

using workloads::countyRecords;
using workloads::drawingRecords;
using workloads::Random;
using workloads::Record;
using workloads::uniformRecords;

struct QueryBox {
    double min[2];
    double max[2];
};

struct Workload {
    std::string name;            // "Uniform/1000"
    std::vector<Record> records; // in insertion order
    std::vector<std::uint32_t> removalOrder;
    std::vector<QueryBox> smallWindows; // about 10 hits each
    std::vector<QueryBox> largeWindows; // about 1% of the records each
    std::vector<QueryBox> containWindows;
    std::vector<QueryBox> radiusPoints; // min = the point; radius below
    double radius = 0;
};

// Adds the removal order and query shapes, calibrated with a linear scan.
void completeWorkload(Workload& workload, std::uint64_t seed);

} // namespace bench
