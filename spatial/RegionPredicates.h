#pragma once

#include "spatial/BoundingBox.h"
#include "spatial/RegionGeometry.h"

#include <cstddef>

// Query predicates of regions other than a box (Predicates.h says what a
// predicate answers): a disc, a ring and a path (RegionGeometry.h), matched
// by intersection (the entry's box and the region share a point) or by
// containment (every point of the box lies in the region). A child is
// entered when its box meets the region and covered when the region holds
// all of it: every box below then lies inside it and is held too, and, being
// a box, meets the region.

namespace spatial {

// The first, cheap tests of a region are inlined into the walk's slot tests,
// whatever the optimiser thinks of their size: most boxes are answered by
// them, and a call for each slot would cost more than the tests.
#if defined(__GNUC__)
#define SPATIAL_REGION_TEST __attribute__((always_inline)) inline
#else
#define SPATIAL_REGION_TEST inline
#endif

enum class RegionMatch { intersects, within };

// The closed disc of radius around (x, y); the centre is finite and the
// radius at least 0 (infinity holds every finite box).
template <typename T>
struct DiscRegion {
    using box_type = BoundingBox<T, 2>;
    T centre[2];
    T radius;

    bool meets(const box_type& box) const { return box.squaredDistance(centre) <= radius * radius; }
    bool holds(const box_type& box) const {
        T far[2];
        for (int i = 0; i < 2; ++i) {
            const T below = centre[i] - box.min[i];
            const T above = box.max[i] - centre[i];
            far[i] = below > above ? below : above;
        }
        return far[0] * far[0] + far[1] * far[1] <= radius * radius;
    }
};

// The closed region of a ring of finite points, with its odd stretches
// (detail::oddStretches, two points each), the box around its points and
// up to three boxes it holds (detail::innerBoxes; the others hold no point,
// min above max), which answer the boxes they meet or hold at once.
template <typename T, typename Point>
struct RingRegion {
    using box_type = BoundingBox<T, 2>;
    detail::PointRun<Point> ring;
    const Point* odd;
    std::size_t oddCount;
    box_type bounds;
    box_type inner[3];

    SPATIAL_REGION_TEST bool meets(const box_type& box) const {
        return bounds.overlaps(box) && (inner[0].overlaps(box) || inner[1].overlaps(box) ||
                                        inner[2].overlaps(box) || detail::ringMeets<T>(ring, box));
    }
    SPATIAL_REGION_TEST bool holds(const box_type& box) const {
        return bounds.contains(box) &&
               (inner[0].contains(box) || inner[1].contains(box) || inner[2].contains(box) ||
                detail::ringHolds<T>(ring, odd, oddCount, box));
    }
};

// The union of the closed segments of a path of finite points.
template <typename T, typename Point>
struct PathRegion {
    using box_type = BoundingBox<T, 2>;
    detail::PointRun<Point> path;
    box_type bounds;

    bool meets(const box_type& box) const {
        return bounds.overlaps(box) && detail::anyEdgeMeets<T>(path, box);
    }
    bool holds(const box_type& box) const {
        return bounds.contains(box) && detail::pathHolds<T>(path, box);
    }
};

template <typename Region, RegionMatch Match>
struct RegionPredicate {
    using box_type = typename Region::box_type;
    Region region;

    SPATIAL_REGION_TEST bool enters(const box_type& box) const { return region.meets(box); }
    SPATIAL_REGION_TEST bool accepts(const box_type& box) const {
        return Match == RegionMatch::within ? region.holds(box) : region.meets(box);
    }
    SPATIAL_REGION_TEST bool covers(const box_type& box) const { return region.holds(box); }
};

template <RegionMatch Match, typename Region>
RegionPredicate<Region, Match> regionPredicate(const Region& region) {
    return RegionPredicate<Region, Match>{region};
}

} // namespace spatial
