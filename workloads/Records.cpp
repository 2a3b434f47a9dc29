/*
 * Builds vectors of Record boxes, either from a seeded generator or from a comma-separated text
 * file. Both generators scale coordinates by sheetSide and take values from one local Random, so
 * adding, removing or reordering a draw changes the records after it. Segments, generated or read,
 * pass through segmentRecord, which reduces two end points to a box.
 */
#include "workloads/Records.h"

#include "workloads/Random.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

namespace workloads {

namespace {

// The end points may come in either order. Only their extent is kept, so a segment's direction is
// lost and an axis-parallel one becomes a box of zero width or height.
Record segmentRecord(int id, int pos, double x1, double y1, double x2, double y2) {
    return Record(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2), id, pos);
}

} // namespace

double sheetSide(std::size_t n) {
    // Allows 100 square units per record: 10000 records get a side of 1000.
    return 10.0 * std::sqrt(double(n));
}

std::vector<Record> uniformRecords(std::size_t n, std::uint64_t seed) {
    Random random(seed);
    const double side = sheetSide(n);
    std::vector<Record> records;
    records.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double x = random.uniform(0, side);
        const double y = random.uniform(0, side);
        const double w = random.uniform(0, 4);
        const double h = random.uniform(0, 4);
        records.push_back(Record(x, y, x + w, y + h, int(i), 0));
    }
    return records;
}

std::vector<Record> drawingRecords(std::size_t n, std::uint64_t seed) {
    Random random(seed);
    const double side = sheetSide(n);
    std::vector<Record> records;
    records.reserve(n);
    double cx = 0, cy = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (i % 200 == 0) { // a new cluster: a detail, a block, a room
            cx = random.uniform(0, side);
            cy = random.uniform(0, side);
        }
        const int id = int(i);
        const double kind = random.uniform(0, 1);
        // Offsets are from the cluster centre, so records near an edge can fall outside the sheet,
        // even at negative coordinates.
        const double x = cx + random.uniform(-60, 60);
        const double y = cy + random.uniform(-60, 60);
        if (kind < 0.001) { // a long line across the sheet, mostly axis-parallel
            const double a = random.uniform(0, side);
            const double from = random.uniform(0, 0.5 * side);
            // Start and length are each at most half the side, so the line stays on the sheet:
            // with side 1000, from 400 and factor 0.3 it ends at 700.
            const double to = from + random.uniform(0.2, 0.5) * side;
            const double shape = random.uniform(0, 1);
            if (shape < 0.45)
                records.push_back(segmentRecord(id, 0, from, a, to, a));
            else if (shape < 0.9)
                records.push_back(segmentRecord(id, 0, a, from, a, to));
            else
                records.push_back(segmentRecord(id, 0, from, random.uniform(0, side), to,
                                                random.uniform(0, side)));
        } else if (kind < 0.7) { // a short segment; polylines share their id
            const double angle = random.uniform(0, 6.283185307179586);
            const double length = random.uniform(0.5, 6);
            const int pos = random.below(4);
            // Id plus position equals i, so no two records share both: i = 57 with pos 2 and i =
            // 55 with pos 0 share only id 55.
            records.push_back(segmentRecord(id - pos, pos, x, y, x + length * std::cos(angle),
                                            y + length * std::sin(angle)));
        } else if (kind < 0.9) { // a text box
            records.push_back(
                Record(x, y, x + random.uniform(2, 12), y + random.uniform(1, 3), id, 0));
        } else { // a point
            records.push_back(Record(x, y, x, y, id, 0));
        }
    }
    return records;
}

std::vector<Record> countyRecords(const std::string& path) {
    std::vector<Record> records;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string f[6];
        for (std::string& field : f)
            std::getline(fields, field, ',');
        // A missing field stays empty and makes the conversion throw; fields after the sixth are
        // ignored.
        records.push_back(segmentRecord(std::stoi(f[0]), std::stoi(f[1]), std::stod(f[2]),
                                        std::stod(f[3]), std::stod(f[4]), std::stod(f[5])));
    }
    return records;
}

} // namespace workloads
