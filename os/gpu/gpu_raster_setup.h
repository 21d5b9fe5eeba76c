// Private to the rasteriser (gpu_raster.cpp): parts of a triangle's set-up, the edges as its row
// walk steps them and the planes of its varyings.
//
// Edge k runs from vertex k to vertex k + 1 (X, Y in sub-pixels, the corners clockwise on
// screen). Column i of row j is inside it when E = alpha * i + beta(j) >= 0, with E the edge
// function at the sample and the top-left rule folded into beta (top and left edges take E = 0,
// others need E > 0). The bound each edge puts on the row, floor(beta / |alpha|), is stepped from
// row to row without dividing: its quotient q and remainder r (0 <= r < d, d = |alpha|) take the
// steps qs and rs a row, and a carry when r reaches d. A horizontal edge (alpha = 0) keeps beta
// itself in q, with no remainder and a d that none reaches: a row is inside it where beta >= 0.
#pragma once

#include "os/gpu/gpu_raster.h"

#include <cstdint>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace gpu::raster {

struct EdgeSteps {
    int64_t q[3], r[3], qs[3], rs[3], d[3];
    int kind[3];  // +1 bounds the left end, -1 the right end, 0 horizontal
};

inline int64_t floorDivWide(int64_t n, int64_t d) { return n >= 0 ? n / d : -((-n + d - 1) / d); }  // d > 0

// The edges from the first row row0, whose sample line must lie within the corners' rows, in
// 64-bit products and quotients: for any corners whose products fit.
__attribute__((always_inline)) inline void edgeStepsWide(const int64_t X[3], const int64_t Y[3], int64_t row0,
                                                         EdgeSteps& e) {
    for (int k = 0; k < 3; ++k) {
        const int n = (k + 1) % 3;
        const int64_t dx = X[n] - X[k], dy = Y[n] - Y[k];
        const bool topLeft = dy < 0 || (dy == 0 && dx > 0);
        const int64_t alpha = -dy * kSubPixelOne;
        const int64_t beta =
            dx * (row0 * kSubPixelOne + kSampleOffset - Y[k]) - dy * (kSampleOffset - X[k]) + (topLeft ? 0 : -1);
        const int64_t step = dx * kSubPixelOne;
        e.kind[k] = alpha > 0 ? 1 : alpha < 0 ? -1 : 0;
        if (e.kind[k]) {
            e.d[k] = alpha > 0 ? alpha : -alpha;
            e.q[k] = floorDivWide(beta, e.d[k]);
            e.r[k] = beta - e.q[k] * e.d[k];
            e.qs[k] = floorDivWide(step, e.d[k]);
            e.rs[k] = step - e.qs[k] * e.d[k];
        } else {
            e.q[k] = beta;
            e.qs[k] = step;
            e.r[k] = e.rs[k] = 0;
            e.d[k] = INT64_MAX;
        }
    }
}

// The corners' extents (largest less smallest coordinate, in sub-pixels) below which
// edgeStepsNarrow gives edgeStepsWide's results.
constexpr int64_t kNarrowEdgeExtent = int64_t(1) << 15;

// edgeStepsWide's results for corners spanning less than kNarrowEdgeExtent each way (wherever
// they lie), with 32-bit quotients and no branch on their signs. With D = |dy| and d = 256 D:
// qs = floor(256 dx / d) = floor(dx / D) and rs = 256 (dx - qs D). beta = dx A + dy (X[k] -
// offset) - t, A the first row's sample line less Y[k]; the corner's column X[k] - offset =
// 256 h + l (0 <= l < 256) gives dy (X[k] - offset) = d (sign(dy) h) + dy l, so q = sign(dy) h +
// floor(m / d) and r = m - d floor(m / d), with m = dx A + dy l - t. With |dx|, |dy| and |A| (the
// sample line lies within the corners' rows) below 2^15: |m| < 2^30 + 255 x 2^15 + 1 < 2^31, and
// d < 2^23, so that m, d, their quotient and q x d (|q d| <= |m| + d) fit 32 bits.
__attribute__((always_inline)) inline void edgeStepsNarrow(const int64_t X[3], const int64_t Y[3], int64_t row0,
                                                           EdgeSteps& e) {
    // floor(n / d) and its remainder for d > 0: the truncated quotient, one lower where the
    // remainder came out negative.
    const auto floorDivRem = [](int32_t n, int32_t d, int64_t& quotient, int64_t& rest) {
        int32_t t = n / d, m = n % d;
        const int32_t low = m < 0 ? 1 : 0;
        t -= low;
        m += d & -low;
        quotient = t;
        rest = m;
    };
    const int64_t sampleRow = row0 * kSubPixelOne + kSampleOffset;
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k) {
        const int n = (k + 1) % 3;
        const int32_t dx = int32_t(X[n] - X[k]), dy = int32_t(Y[n] - Y[k]);
        const int32_t notTopLeft = dy < 0 || (dy == 0 && dx > 0) ? 0 : 1;
        const int32_t a = int32_t(sampleRow - Y[k]);
        e.kind[k] = dy < 0 ? 1 : dy > 0 ? -1 : 0;
        if (dy != 0) {
            const int32_t D = dy < 0 ? -dy : dy;
            const int64_t column = X[k] - kSampleOffset;
            const int64_t h = column >> kSubPixelBits;
            const int32_t l = int32_t(column & (kSubPixelOne - 1));
            const int32_t d = D * kSubPixelOne;
            int64_t quotient, rest;
            floorDivRem(dx * a + dy * l - notTopLeft, d, quotient, rest);
            e.q[k] = (dy > 0 ? h : -h) + quotient;
            e.r[k] = rest;
            e.d[k] = d;
            floorDivRem(dx, D, quotient, rest);
            e.qs[k] = quotient;
            e.rs[k] = rest * kSubPixelOne;
        } else {
            e.q[k] = int64_t(dx) * a - notTopLeft;
            e.qs[k] = int64_t(dx) * kSubPixelOne;
            e.r[k] = e.rs[k] = 0;
            e.d[k] = INT64_MAX;
        }
    }
}

// edgeStepsWide's results, through edgeStepsNarrow where the corners' extents allow it.
// (width and height as unsigned differences, exact for any corners.)
__attribute__((always_inline)) inline void edgeSteps(const int64_t X[3], const int64_t Y[3], int64_t row0,
                                                     uint64_t width, uint64_t height, EdgeSteps& e) {
    if (width < uint64_t(kNarrowEdgeExtent) && height < uint64_t(kNarrowEdgeExtent))
        edgeStepsNarrow(X, Y, row0, e);
    else
        edgeStepsWide(X, Y, row0, e);
}

// The planes of the varyings of `mask` (Rasterizer::buildPlanes), from the corners' offsets
// (ex1, ey1), (ex2, ey2) from the first corner, in pixels, and det = ex1 ey2 - ex2 ey1: for each
// component, c = p0, dx = (d1 ey2 - d2 ey1) / det and dy = (d2 ex1 - d1 ex2) / det, with
// d1 = p1 - p0 and d2 = p2 - p0, p the values as doubles (times double(q) with perspective).
// Written to comp, side and step.
#if defined(__SSE2__)
// Two components a register.
inline void varyingPlanesPairs(const RasterVertex* const v[3], uint32_t mask, bool perspective, double ex1,
                               double ey1, double ex2, double ey2, double det, PixelPlanes& planes) {
    const __m128d vex1 = _mm_set1_pd(ex1), vey1 = _mm_set1_pd(ey1), vex2 = _mm_set1_pd(ex2), vey2 = _mm_set1_pd(ey2);
    const __m128d vdet = _mm_set1_pd(det);
    const __m128d q0 = _mm_set1_pd(v[0]->q), q1 = _mm_set1_pd(v[1]->q), q2 = _mm_set1_pd(v[2]->q);
    // Two floats as two doubles.
    const auto pair = [](const float* f) {
        return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(f))));
    };
    for (uint32_t var; mask; mask &= mask - 1) {
        var = uint32_t(__builtin_ctz(mask));
        for (int c = 0; c < 4; c += 2) {
            __m128d p[3] = {pair(&v[0]->varying[var][c]), pair(&v[1]->varying[var][c]), pair(&v[2]->varying[var][c])};
            if (perspective) {
                p[0] = _mm_mul_pd(p[0], q0);
                p[1] = _mm_mul_pd(p[1], q1);
                p[2] = _mm_mul_pd(p[2], q2);
            }
            const __m128d d1 = _mm_sub_pd(p[1], p[0]), d2 = _mm_sub_pd(p[2], p[0]);
            const __m128d dx = _mm_div_pd(_mm_sub_pd(_mm_mul_pd(d1, vey2), _mm_mul_pd(d2, vey1)), vdet);
            const __m128d dy = _mm_div_pd(_mm_sub_pd(_mm_mul_pd(d2, vex1), _mm_mul_pd(d1, vex2)), vdet);
            Plane* out = &planes.comp[var][c];
            _mm_storeu_pd(&out[0].c, _mm_unpacklo_pd(p[0], dx));
            _mm_store_sd(&out[0].dy, dy);
            _mm_storeu_pd(&out[1].c, _mm_unpackhi_pd(p[0], dx));
            _mm_storeh_pd(&out[1].dy, dy);
            _mm_storeu_pd(&planes.side[var][0][c], p[0]);
            _mm_storeu_pd(&planes.side[var][1][c], dx);
            _mm_storeu_pd(&planes.side[var][2][c], dy);
            _mm_storel_pi(reinterpret_cast<__m64*>(&planes.step[var][c]), _mm_cvtpd_ps(dx));
        }
    }
}

// Four components a register, each lane the operations of the two-component form (needs AVX2).
__attribute__((target("avx2"))) void varyingPlanesAvx2(const RasterVertex* const v[3], uint32_t mask,
                                                       bool perspective, double ex1, double ey1, double ex2,
                                                       double ey2, double det, PixelPlanes& planes);
#endif

}  // namespace gpu::raster
