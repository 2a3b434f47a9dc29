#pragma once

// The record sets that the benchmarks, the reference check and the tests
// work on: generated from fixed seeds by Random, so a set depends only on its
// size and seed, on every platform and standard library; or read from the
// county borders file.

#include "index/ZSpatialIndexProObject.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace workloads {

using Record = ZSpatialIndexProObject;

// The side of the square sheet that n generated records cover: it grows with
// n so that the density, and with it the hits of a window of a given size,
// stays the same.
double sheetSide(std::size_t n);

// n small boxes (up to 4 x 4) spread evenly over the sheet; ids 0 .. n - 1,
// position 0. O(n).
std::vector<Record> uniformRecords(std::size_t n, std::uint64_t seed);

// A drawing of n records over the sheet: clusters of 200 short segments
// (polylines of up to four segments share an id, one position each), text
// boxes and points, and one record in a thousand a long line across the
// sheet, nine in ten of those axis-parallel. O(n).
std::vector<Record> drawingRecords(std::size_t n, std::uint64_t seed);

// One record per line id,pos,x1,y1,x2,y2 of the file ('#' comments and blank
// lines skipped), corners ordered; empty when the file cannot be read. Throws
// std::invalid_argument or std::out_of_range on a field that is not a number.
std::vector<Record> countyRecords(const std::string& path);

} // namespace workloads
