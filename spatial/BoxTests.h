#pragma once

// The box tests that every descent and every insertion runs: union,
// containment, overlap and the squared distance to a point, on a box given as
// its two corner arrays. The
// scalar form works for any coordinate type and number of axes; on x86-64
// (SSE2 is part of its baseline, so no -march flag is needed) 2D boxes of
// doubles use an SSE2 form that handles both axes at once. Both forms give
// bit-identical results: this box keeps its coordinate on ties, on -0 against
// +0 and on NaN, and a comparison with NaN never rejects. BoundingBox picks
// the form at compile time (BoxTestsFor); defining SPATIAL_SCALAR_BOX_TESTS
// forces the scalar form everywhere.

#if defined(__SSE2__) && !defined(SPATIAL_SCALAR_BOX_TESTS)
#define SPATIAL_SSE2_BOX_TESTS 1
#include <emmintrin.h>
#endif

namespace spatial {
namespace detail {

struct ScalarBoxTests {
    // min/max grow to the union with omin/omax; a coordinate changes only
    // where the other box's is strictly further out.
    template <typename T, int D>
    static void extend(T (&min)[D], T (&max)[D], const T (&omin)[D], const T (&omax)[D]) {
        for (int i = 0; i < D; ++i) {
            if (min[i] > omin[i])
                min[i] = omin[i];
            if (omax[i] > max[i])
                max[i] = omax[i];
        }
    }

    // The comparisons have no side effects, so all of them are evaluated and
    // combined without branches: a search tests boxes whose outcome the
    // branch predictor cannot guess. The result is that of stopping at the
    // first failing comparison.
    template <typename T, int D>
    static bool contains(const T (&min)[D], const T (&max)[D], const T (&omin)[D],
                         const T (&omax)[D]) {
        bool outside = false;
        for (int i = 0; i < D; ++i)
            outside = outside | (min[i] > omin[i]) | (omax[i] > max[i]);
        return !outside;
    }

    template <typename T, int D>
    static bool overlaps(const T (&min)[D], const T (&max)[D], const T (&omin)[D],
                         const T (&omax)[D]) {
        bool apart = false;
        for (int i = 0; i < D; ++i)
            apart = apart | (min[i] > omax[i]) | (omin[i] > max[i]);
        return !apart;
    }

    // The squared distance from point to the box's nearest point: 0 inside
    // or on the box. Per axis the gap is min - p below the box, p - max above
    // it and 0 otherwise (NaN compares as inside); the sum runs from axis 0.
    template <typename T, int D>
    static T squaredDistance(const T (&min)[D], const T (&max)[D], const T* point) {
        T sum = T(0);
        for (int i = 0; i < D; ++i) {
            T gap = T(0);
            if (point[i] < min[i])
                gap = min[i] - point[i];
            else if (point[i] > max[i])
                gap = point[i] - max[i];
            sum += gap * gap;
        }
        return sum;
    }

    // min/max grown by by[i] on both sides of every axis.
    template <typename T, int D>
    static void grow(T (&min)[D], T (&max)[D], const T (&by)[D]) {
        for (int i = 0; i < D; ++i) {
            min[i] = min[i] - by[i];
            max[i] = max[i] + by[i];
        }
    }

    // Whether the other box lies within distance of this one: on every axis
    // the gap (the larger of omin - max and min - omax, negative where they
    // overlap, the second on NaN) is at most distance, and the positive gaps'
    // squares, summed from axis 0, are at most distance squared. All axes are
    // evaluated; the result is that of stopping at the first gap too large.
    template <typename T, int D>
    static bool withinDistance(const T (&min)[D], const T (&max)[D], const T (&omin)[D],
                               const T (&omax)[D], T distance) {
        bool far = false;
        T squared = T(0);
        for (int i = 0; i < D; ++i) {
            const T below = omin[i] - max[i];
            const T above = min[i] - omax[i];
            const T gap = below > above ? below : above;
            far = far | !(gap <= distance);
            if (gap > T(0))
                squared += gap * gap;
        }
        return !far && squared <= distance * distance;
    }
};

#if defined(SPATIAL_SSE2_BOX_TESTS)
struct Sse2BoxTests {
    // minpd(a, b) yields a only where a < b and b otherwise (ties, -0 against
    // +0, NaN); maxpd likewise with a > b. With the other box as a, this box
    // keeps its coordinate exactly where the scalar form keeps it.
    static void extend(double (&min)[2], double (&max)[2], const double (&omin)[2],
                       const double (&omax)[2]) {
        _mm_storeu_pd(min, _mm_min_pd(_mm_loadu_pd(omin), _mm_loadu_pd(min)));
        _mm_storeu_pd(max, _mm_max_pd(_mm_loadu_pd(omax), _mm_loadu_pd(max)));
    }

    // cmpgtpd is an ordered comparison: false for a NaN operand, as the
    // scalar > is.
    static bool contains(const double (&min)[2], const double (&max)[2], const double (&omin)[2],
                         const double (&omax)[2]) {
        const __m128d outside = _mm_or_pd(_mm_cmpgt_pd(_mm_loadu_pd(min), _mm_loadu_pd(omin)),
                                          _mm_cmpgt_pd(_mm_loadu_pd(omax), _mm_loadu_pd(max)));
        return _mm_movemask_pd(outside) == 0;
    }

    static bool overlaps(const double (&min)[2], const double (&max)[2], const double (&omin)[2],
                         const double (&omax)[2]) {
        const __m128d apart = _mm_or_pd(_mm_cmpgt_pd(_mm_loadu_pd(min), _mm_loadu_pd(omax)),
                                        _mm_cmpgt_pd(_mm_loadu_pd(omin), _mm_loadu_pd(max)));
        return _mm_movemask_pd(apart) == 0;
    }

    // Both gaps at once, chosen by masks as the scalar form chooses them
    // (below the box first, then above it, NaN as inside), so that inverted
    // boxes and NaN give the scalar result too; 0 + a is a for the first
    // axis's square, so the sum is the scalar sum.
    static double squaredDistance(const double (&min)[2], const double (&max)[2],
                                  const double* point) {
        const __m128d p = _mm_loadu_pd(point);
        const __m128d lo = _mm_loadu_pd(min);
        const __m128d hi = _mm_loadu_pd(max);
        const __m128d below = _mm_cmplt_pd(p, lo);
        const __m128d above = _mm_andnot_pd(below, _mm_cmpgt_pd(p, hi));
        const __m128d gap =
            _mm_or_pd(_mm_and_pd(below, _mm_sub_pd(lo, p)), _mm_and_pd(above, _mm_sub_pd(p, hi)));
        const __m128d square = _mm_mul_pd(gap, gap);
        return _mm_cvtsd_f64(_mm_add_sd(square, _mm_unpackhi_pd(square, square)));
    }

    static void grow(double (&min)[2], double (&max)[2], const double (&by)[2]) {
        const __m128d reach = _mm_loadu_pd(by);
        _mm_storeu_pd(min, _mm_sub_pd(_mm_loadu_pd(min), reach));
        _mm_storeu_pd(max, _mm_add_pd(_mm_loadu_pd(max), reach));
    }

    // maxpd(below, above) is below only where below > above, as the scalar
    // choice; cmpnlepd is true where gap <= distance fails, NaN included. A
    // gap not above 0 adds +0, and x + 0 is x, so the sum is the scalar sum.
    static bool withinDistance(const double (&min)[2], const double (&max)[2],
                               const double (&omin)[2], const double (&omax)[2], double distance) {
        const __m128d below = _mm_sub_pd(_mm_loadu_pd(omin), _mm_loadu_pd(max));
        const __m128d above = _mm_sub_pd(_mm_loadu_pd(min), _mm_loadu_pd(omax));
        const __m128d gap = _mm_max_pd(below, above);
        const __m128d far = _mm_cmpnle_pd(gap, _mm_set1_pd(distance));
        const __m128d square =
            _mm_and_pd(_mm_cmpgt_pd(gap, _mm_setzero_pd()), _mm_mul_pd(gap, gap));
        const double squared = _mm_cvtsd_f64(_mm_add_sd(square, _mm_unpackhi_pd(square, square)));
        return _mm_movemask_pd(far) == 0 && squared <= distance * distance;
    }
};
#endif

// The form BoundingBox<T, Dimensions> uses.
template <typename T, int Dimensions>
struct BoxTestsFor {
    using type = ScalarBoxTests;
};

#if defined(SPATIAL_SSE2_BOX_TESTS)
template <>
struct BoxTestsFor<double, 2> {
    using type = Sse2BoxTests;
};
#endif

} // namespace detail
} // namespace spatial
