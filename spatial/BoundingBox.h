#pragma once

// Axis-aligned box of the tree. Every test is a strict comparison between
// coordinates, so touching boxes overlap, an equal box is contained, and a
// comparison with NaN never rejects.

#include "spatial/BoxTests.h"

#include <cmath>

namespace spatial {

template <typename T, int Dimensions>
struct BoundingBox {
    static_assert(Dimensions > 0, "a box needs at least one axis");

    T min[Dimensions];
    T max[Dimensions];

    BoundingBox() = default;

    BoundingBox(const T* minCorner, const T* maxCorner) { set(minCorner, maxCorner); }

    void set(const T* minCorner, const T* maxCorner) {
        for (int i = 0; i < Dimensions; ++i) {
            min[i] = minCorner[i];
            max[i] = maxCorner[i];
        }
    }

    // Exact coordinate equality (a NaN coordinate is never equal).
    bool operator==(const BoundingBox& o) const {
        for (int i = 0; i < Dimensions; ++i) {
            if (!(min[i] == o.min[i]) || !(max[i] == o.max[i]))
                return false;
        }
        return true;
    }
    bool operator!=(const BoundingBox& o) const { return !(*this == o); }

    // True when no coordinate is NaN.
    bool isNumeric() const {
        for (int i = 0; i < Dimensions; ++i) {
            if (std::isnan(min[i]) || std::isnan(max[i]))
                return false;
        }
        return true;
    }

    // Grows this box to the union; this box keeps its coordinate on ties and NaN.
    void extend(const BoundingBox& o) { Tests::extend(min, max, o.min, o.max); }

    BoundingBox extended(const BoundingBox& o) const {
        BoundingBox result = *this;
        result.extend(o);
        return result;
    }

    bool contains(const BoundingBox& o) const { return Tests::contains(min, max, o.min, o.max); }

    bool overlaps(const BoundingBox& o) const { return Tests::overlaps(min, max, o.min, o.max); }

    // True when the box comes strictly nearer to the point than radius: the
    // squared distance from the point to the box's nearest point is compared
    // with radius squared, so a radius of 0 accepts nothing.
    bool overlaps(const T* point, T radius) const {
        T d = T(0);
        for (int i = 0; i < Dimensions; ++i) {
            T q = point[i];
            if (q > max[i])
                q = max[i];
            if (min[i] > q)
                q = min[i];
            const T diff = q - point[i];
            d = d + diff * diff;
        }
        return radius * radius > d;
    }

    // The squared distance from the point to the box's nearest point: 0 inside
    // or on the box, and on an axis where a coordinate is NaN.
    T squaredDistance(const T* point) const { return Tests::squaredDistance(min, max, point); }

    // Grows this box by by[i] on both sides of axis i.
    void grow(const T (&by)[Dimensions]) { Tests::grow(min, max, by); }

    // True when o lies within distance of this box: every axis' gap between
    // them (negative where they overlap) at most distance, and the positive
    // gaps' squares, summed from axis 0, at most distance squared. A NaN gap
    // is too large.
    bool withinDistance(const BoundingBox& o, T distance) const {
        return Tests::withinDistance(min, max, o.min, o.max, distance);
    }

    // Mode 0: the plain volume (area in 2D). Mode 1: the volume of the sphere
    // through the corners.
    template <int Mode, typename V>
    V volume() const {
        static_assert(Mode == 0 || Mode == 1, "volume mode is 0 (plain) or 1 (spherical)");
        if constexpr (Mode == 0)
            return normalVolume<V>();
        else
            return sphericalVolume<V>();
    }

    // Half the extent added to the minimum, per axis.
    void center(T* out) const {
        for (int i = 0; i < Dimensions; ++i)
            out[i] = (max[i] - min[i]) * T(0.5) + min[i];
    }

private:
    using Tests = typename detail::BoxTestsFor<T, Dimensions>::type;

    // Product of the extents, highest axis first; no absolute value is taken.
    template <typename V>
    V normalVolume() const {
        V v = V(max[Dimensions - 1] - min[Dimensions - 1]);
        for (int i = Dimensions - 2; i >= 0; --i)
            v *= V(max[i] - min[i]);
        return v;
    }

    template <typename V>
    V sphericalVolume() const {
        V s = V(0);
        for (int i = 0; i < Dimensions; ++i) {
            const V h = V(max[i] - min[i]) * V(0.5);
            s = s + h * h;
        }
        const V r = std::sqrt(s);
        V v = r;
        for (int i = 1; i < Dimensions; ++i)
            v *= r;
        return v * unitSphereVolume<V>();
    }

    // The unit sphere's volume, stored with float precision (as the classic
    // R-tree tables do): 3.1415929794311523 in 2D, not the double nearest pi.
    template <typename V>
    static V unitSphereVolume() {
        static_assert(Dimensions <= 3, "unit sphere volume tabled for up to three axes");
        static const V val = V(Dimensions == 1 ? 2.0f : Dimensions == 2 ? 3.141593f : 4.188790f);
        return val;
    }
};

} // namespace spatial
