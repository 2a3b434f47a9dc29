/*
 * Turns a set of records into a benchmark workload: a shuffled removal order, and 1024 centres
 * with windows of three sizes and one search radius. The sizes are found by bisection, counting
 * hits with the plain predicates below over all records, so each shape aims at a set hit count on
 * dense and sparse data alike. completeWorkload() drives it and needs w.records filled and
 * non-empty first; it appends the windows, so a second call would add to the first's.
 */
#include "BenchData.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace bench {

namespace {

// Borders belong to the boxes: a query ending at x = 5 meets a record starting at 5.
bool overlaps(const Record& r, const QueryBox& q) {
    return !(q.min[0] > r.box.maxX || r.box.minX > q.max[0] || q.min[1] > r.box.maxY ||
             r.box.minY > q.max[1]);
}

bool inside(const Record& r, const QueryBox& q) {
    return !(q.min[0] > r.box.minX || r.box.maxX > q.max[0] || q.min[1] > r.box.minY ||
             r.box.maxY > q.max[1]);
}

// Clamps the point to the box to get the nearest spot, then compares squared distances, which
// saves a root. For a box 0..2 by 0..2 and the point (5, 2) the square is 9, so radius 3 misses
// (strictly less) and radius 4 hits.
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
        // The geometric mean halves the range on the log scale: 1e-6 and 1 give 1e-3. The search
        // needs hits() not to fall as the size grows.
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
    // From any centre, a half size of the longer side already covers the whole drawing, so the
    // search can start there.
    const double extent = std::max(hi[0] - lo[0], hi[1] - lo[1]);
    // The query benchmarks cycle through the windows with a mask of 1023, which relies on this
    // count.
    const std::size_t queries = 1024;
    std::vector<std::array<double, 2>> centres(queries);
    for (auto& c : centres) {
        const Record& r = records[std::size_t(random.below(int(n)))];
        c = {(r.box.minX + r.box.maxX) * 0.5, (r.box.minY + r.box.maxY) * 0.5};
    }
    // One calibration scans all records 24 x 32 = 768 times, hence the small sample.
    const std::vector<std::array<double, 2>> sample(centres.begin(), centres.begin() + 32);

    auto count = [&](auto test) {
        return [&records, test](const double* c, double half) {
            std::size_t k = 0;
            for (const Record& r : records)
                k += test(r, c, half);
            return k;
        };
    };
    const double small =
        calibrate(sample, 10, extent, count([](const Record& r, const double* c, double h) {
                      return overlaps(r, around(c, h));
                  }));
    const double large = calibrate(sample, 0.01 * double(n), extent,
                                   count([](const Record& r, const double* c, double h) {
                                       return overlaps(r, around(c, h));
                                   }));
    const double contain = calibrate(
        sample, 10, extent,
        count([](const Record& r, const double* c, double h) { return inside(r, around(c, h)); }));
    w.radius = calibrate(sample, 10, extent, count([](const Record& r, const double* c, double h) {
                             return nearPoint(r, c, h);
                         }));

    for (const auto& c : centres) {
        w.smallWindows.push_back(around(c.data(), small));
        w.largeWindows.push_back(around(c.data(), large));
        w.containWindows.push_back(around(c.data(), contain));
        // Half size 0 leaves min and max both at the centre.
        w.radiusPoints.push_back(around(c.data(), 0));
    }
}

} // namespace bench
