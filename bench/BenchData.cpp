#include "BenchData.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>

namespace bench {

namespace {

Record segmentRecord(int id, int pos, double x1, double y1, double x2, double y2) {
    return Record(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2), id, pos);
}

// The sheet grows with n so that the density, and with it the hits of a
// window of a given size, stays the same.
double sheetSide(std::size_t n) {
    return 10.0 * std::sqrt(double(n));
}

bool overlaps(const Record& r, const QueryBox& q) {
    return !(q.min[0] > r.box.maxX || r.box.minX > q.max[0] || q.min[1] > r.box.maxY ||
             r.box.minY > q.max[1]);
}

bool inside(const Record& r, const QueryBox& q) {
    return !(q.min[0] > r.box.minX || r.box.maxX > q.max[0] || q.min[1] > r.box.minY ||
             r.box.maxY > q.max[1]);
}

bool nearPoint(const Record& r, const double* p, double radius) {
    const double lo[2] = {r.box.minX, r.box.minY};
    const double hi[2] = {r.box.maxX, r.box.maxY};
    double d = 0;
    for (int i = 0; i < 2; ++i) {
        double q = p[i];
        if (q > hi[i])
            q = hi[i];
        if (lo[i] > q)
            q = lo[i];
        d = d + (q - p[i]) * (q - p[i]);
    }
    return radius * radius > d;
}

QueryBox around(const double* c, double half) {
    return QueryBox{{c[0] - half, c[1] - half}, {c[0] + half, c[1] + half}};
}

// The half size at which the mean count over the centres is about target:
// bisection on a logarithmic scale.
double calibrate(const std::vector<std::array<double, 2>>& centres, double target, double hiHalf,
                 const std::function<std::size_t(const double*, double)>& hits) {
    double lo = hiHalf * 1e-6;
    double hi = hiHalf;
    for (int step = 0; step < 24; ++step) {
        const double mid = std::sqrt(lo * hi);
        std::size_t total = 0;
        for (const auto& c : centres)
            total += hits(c.data(), mid);
        if (double(total) / double(centres.size()) < target)
            lo = mid;
        else
            hi = mid;
    }
    return std::sqrt(lo * hi);
}

} // namespace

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
        const double x = cx + random.uniform(-60, 60);
        const double y = cy + random.uniform(-60, 60);
        if (kind < 0.001) { // a long line across the sheet, mostly axis-parallel
            const double a = random.uniform(0, side);
            const double from = random.uniform(0, 0.5 * side);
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
            records.push_back(segmentRecord(id - pos, pos, x, y, x + length * std::cos(angle),
                                            y + length * std::sin(angle)));
        } else if (kind < 0.9) { // a text box
            records.push_back(Record(x, y, x + random.uniform(2, 12), y + random.uniform(1, 3), id, 0));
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
        records.push_back(segmentRecord(std::stoi(f[0]), std::stoi(f[1]), std::stod(f[2]),
                                        std::stod(f[3]), std::stod(f[4]), std::stod(f[5])));
    }
    return records;
}

void completeWorkload(Workload& w, std::uint64_t seed) {
    Random random(seed);
    const std::vector<Record>& records = w.records;
    const std::size_t n = records.size();

    w.removalOrder.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        w.removalOrder[i] = std::uint32_t(i);
    for (std::size_t i = n; i > 1; --i) // Fisher-Yates
        std::swap(w.removalOrder[i - 1], w.removalOrder[std::size_t(random.below(int(i)))]);

    // Queries land where the drawing is: each is centred on a random record.
    double lo[2] = {records[0].box.minX, records[0].box.minY};
    double hi[2] = {records[0].box.maxX, records[0].box.maxY};
    for (const Record& r : records) {
        lo[0] = std::min(lo[0], r.box.minX);
        lo[1] = std::min(lo[1], r.box.minY);
        hi[0] = std::max(hi[0], r.box.maxX);
        hi[1] = std::max(hi[1], r.box.maxY);
    }
    const double extent = std::max(hi[0] - lo[0], hi[1] - lo[1]);
    const std::size_t queries = 1024;
    std::vector<std::array<double, 2>> centres(queries);
    for (auto& c : centres) {
        const Record& r = records[std::size_t(random.below(int(n)))];
        c = {(r.box.minX + r.box.maxX) * 0.5, (r.box.minY + r.box.maxY) * 0.5};
    }
    const std::vector<std::array<double, 2>> sample(centres.begin(), centres.begin() + 32);

    auto count = [&](auto test) {
        return [&records, test](const double* c, double half) {
            std::size_t k = 0;
            for (const Record& r : records)
                k += test(r, c, half);
            return k;
        };
    };
    const double small = calibrate(sample, 10, extent, count([](const Record& r, const double* c, double h) {
        return overlaps(r, around(c, h));
    }));
    const double large = calibrate(sample, 0.01 * double(n), extent,
                                   count([](const Record& r, const double* c, double h) {
                                       return overlaps(r, around(c, h));
                                   }));
    const double contain = calibrate(sample, 10, extent, count([](const Record& r, const double* c, double h) {
        return inside(r, around(c, h));
    }));
    w.radius = calibrate(sample, 10, extent, count([](const Record& r, const double* c, double h) {
        return nearPoint(r, c, h);
    }));

    for (const auto& c : centres) {
        w.smallWindows.push_back(around(c.data(), small));
        w.largeWindows.push_back(around(c.data(), large));
        w.containWindows.push_back(around(c.data(), contain));
        w.radiusPoints.push_back(around(c.data(), 0));
    }
}

} // namespace bench
