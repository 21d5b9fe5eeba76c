// Private to the rasteriser (gpu_raster.cpp): parts of a triangle's set-up, the edges as its row
// walk steps them, the walk, and the planes of its varyings.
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

#include <algorithm>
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

// The rows of a triangle's walk: the edges stand at row0, the walk starts at row `first` (from
// row0 on, one of the rasteriser's own) and ends at row `last`, its spans clipped to columns
// col0 .. col1. With otherRows, the rows of the other rasterisers' bands (otherRows rows in all
// between each two bands of Rasterizer::kBandRows rows of its own) are stepped over at once.
struct RowWalk {
    int64_t row0, first, last, col0, col1, otherRows;
};

// The edges moved down `rows` rows at once: the quotient and remainder of the new beta, as that
// many single steps leave them (the remainder stays below d, so the carry is a division of
// non-negative numbers).
__attribute__((always_inline)) inline void skipEdgeRows(EdgeSteps& e, int64_t rows) {
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k) {
        e.q[k] += e.qs[k] * rows;
        e.r[k] += e.rs[k] * rows;
        const int64_t carry = e.r[k] / e.d[k];
        e.q[k] += carry;
        e.r[k] -= carry * e.d[k];
    }
}

// The walk with the three edges' bounds and steps in 64 bits, for any edges: span(j, lo, hi) for
// each row j whose columns lo .. hi - 1 (lo < hi) are inside every edge and the columns.
template <class Span>
__attribute__((always_inline)) inline void walkRowsPlain(EdgeSteps e, const RowWalk& w, Span&& span) {
    int64_t j = w.first;
    if (j != w.row0) skipEdgeRows(e, j - w.row0);
    const auto& kind = e.kind;
    while (j <= w.last) {
        int64_t lo = w.col0, hi = w.col1;
#pragma GCC unroll 3
        for (int k = 0; k < 3; ++k) {
            if (kind[k] > 0)
                lo = std::max(lo, -e.q[k]);  // ceil(-beta / alpha)
            else if (kind[k] < 0)
                hi = std::min(hi, e.q[k]);
            else if (e.q[k] < 0)
                hi = lo - 1;
            // The quotient's step and its carry without a branch (which the slopes' remainders
            // make hard to foresee).
            e.q[k] += e.qs[k];
            e.r[k] += e.rs[k];
            const int64_t carry = e.r[k] >= e.d[k] ? 1 : 0;
            e.q[k] += carry;
            e.r[k] -= e.d[k] & -carry;
        }
        if (lo <= hi) span(j, lo, hi + 1);
        ++j;
        if (w.otherRows && j % int64_t(Rasterizer::kBandRows) == 0 && j <= w.last) {
            if (j + w.otherRows > w.last) break;
            skipEdgeRows(e, w.otherRows);
            j += w.otherRows;
        }
    }
}

#if defined(__SSE2__)
// walkRowsPlain's spans with the sloped edges stepped together, a 32-bit lane each: those that
// bound the left end in lanes 0 and 2, those that bound the right end in lanes 1 and 3 (a side's
// one edge in both of its lanes). A horizontal edge bounds the rows instead, once: a bottom one
// ends the walk where its beta turns negative (a top one, beta growing from row0's sample line
// on or below it, leaves every row in). A remainder is held as r - 2^31, so that it compares with
// d - 1 - 2^31 as a signed number (r + rs < 2d <= 2^32). The bounds meet the columns narrowed to 16
// bits with saturation: a bound saturated empties its row or passes the column it is clipped to.
// False, with no span given, where the lanes may not hold the walk's values: d above 2^31, a
// quotient reaching 2^31 (a quotient is monotonic along the rows, so that row0's and its step's
// sizes bound it), or columns beyond 16 bits.
template <class Span>
__attribute__((always_inline)) inline bool walkRowsLanes(const EdgeSteps& edges, const RowWalk& w, Span&& span) {
    static_assert((Rasterizer::kBandRows & (Rasterizer::kBandRows - 1)) == 0);
    constexpr int64_t kBand = Rasterizer::kBandRows;
    constexpr int64_t kSlack = int64_t(1) << 30;
    if (w.col0 < -INT16_MAX || w.col1 > INT16_MAX) return false;
    int64_t last = w.last;
    for (int k = 0; k < 3; ++k) {
        if (edges.kind[k] != 0) continue;
        if (edges.qs[k] < 0)  // the rows t from row0 on with beta + qs t >= 0
            last = std::min(last, edges.q[k] < 0 ? w.row0 - 1 : w.row0 + edges.q[k] / -edges.qs[k]);
        else if (edges.q[k] < 0)
            return false;
    }
    if (w.first > last) return true;
    // The quotients are stepped past every row walked, up to the one after the last.
    const int64_t rows = last + 1 - w.row0;
    if (rows >= kSlack) return false;
    alignas(16) uint32_t q[4], r[4], qs[4], rs[4], d[4];
    int left = 0, right = 1;
    EdgeSteps e = edges;
    if (w.first != w.row0) skipEdgeRows(e, w.first - w.row0);
    for (int k = 0; k < 3; ++k) {
        if (e.kind[k] == 0) continue;
        const int64_t q0 = edges.q[k] < 0 ? -edges.q[k] : edges.q[k];
        const int64_t qs0 = edges.qs[k] < 0 ? -edges.qs[k] : edges.qs[k];
        if (edges.d[k] > int64_t(1) << 31 || q0 >= kSlack || qs0 >= kSlack || (qs0 + 1) * rows >= kSlack) return false;
        int& lane = e.kind[k] > 0 ? left : right;
        if (lane > 3) return false;
        q[lane] = uint32_t(e.q[k]);
        r[lane] = uint32_t(e.r[k]) ^ 0x80000000u;
        qs[lane] = uint32_t(e.qs[k]);
        rs[lane] = uint32_t(e.rs[k]);
        d[lane] = uint32_t(e.d[k]);
        lane += 2;
    }
    if (left == 0 || right == 1) return false;
    for (const int lane : {left, right}) {
        if (lane > 3) continue;
        q[lane] = q[lane - 2];
        r[lane] = r[lane - 2];
        qs[lane] = qs[lane - 2];
        rs[lane] = rs[lane - 2];
        d[lane] = d[lane - 2];
    }
    const auto load = [](const uint32_t* v) { return _mm_load_si128(reinterpret_cast<const __m128i*>(v)); };
    __m128i Q = load(q), R = load(r);
    const __m128i QS = load(qs), RS = load(rs), D = load(d);
    const __m128i D1 = _mm_xor_si128(_mm_sub_epi32(D, _mm_set1_epi32(1)), _mm_set1_epi32(INT32_MIN));
    // The steps over the other bands' rows: n x (qs, rs) as a quotient step and a remainder below
    // d, so that one carry follows them as one follows a row's step.
    __m128i QK = QS, RK = RS;
    if (w.otherRows && w.first + w.otherRows < last) {
        alignas(16) uint32_t qk[4], rk[4];
        for (int lane = 0; lane < 4; ++lane) {
            const int64_t n = w.otherRows, rest = int64_t(rs[lane]) * n, carry = rest / int64_t(d[lane]);
            qk[lane] = uint32_t(int64_t(int32_t(qs[lane])) * n + carry);
            rk[lane] = uint32_t(rest - carry * int64_t(d[lane]));
        }
        QK = load(qk);
        RK = load(rk);
    }
    const auto step = [&](__m128i qStep, __m128i rStep) {
        Q = _mm_add_epi32(Q, qStep);
        R = _mm_add_epi32(R, rStep);
        const __m128i carry = _mm_cmpgt_epi32(R, D1);
        Q = _mm_sub_epi32(Q, carry);
        R = _mm_sub_epi32(R, _mm_and_si128(D, carry));
    };
    const int16_t lo0 = int16_t(-w.col0), hi0 = int16_t(w.col1);
    const __m128i columns = _mm_setr_epi16(lo0, hi0, lo0, hi0, lo0, hi0, lo0, hi0);
    // The rows' bounds a few rows at a time, then their spans (so that the lanes stay in
    // registers while they are stepped, not across the calls of each span).
    constexpr int kChunk = 64;
    int32_t bounds[kChunk];
    int64_t j = w.first;
    for (;;) {
        const int64_t end = w.otherRows ? std::min(last, (j & -kBand) + kBand - 1) : last;
        while (j <= end) {
            const int n = int(std::min<int64_t>(kChunk, end + 1 - j));
            for (int i = 0; i < n; ++i) {
                // -lo and hi in the low two 16-bit lanes, each the least of its side's two.
                __m128i m = _mm_min_epi16(_mm_packs_epi32(Q, Q), columns);
                m = _mm_min_epi16(m, _mm_shufflelo_epi16(m, _MM_SHUFFLE(1, 0, 3, 2)));
                bounds[i] = _mm_cvtsi128_si32(m);
                step(QS, RS);
            }
            for (int i = 0; i < n; ++i, ++j) {
                const int32_t lo = -int32_t(int16_t(bounds[i])), hi = bounds[i] >> 16;
                if (lo <= hi) span(j, int64_t(lo), int64_t(hi) + 1);
            }
        }
        if (j > last || j + w.otherRows > last) break;
        step(QK, RK);
        j += w.otherRows;
    }
    return true;
}
#endif

// walkRowsPlain's spans, through walkRowsLanes where the lanes hold the walk.
template <class Span>
__attribute__((always_inline)) inline void walkRows(const EdgeSteps& e, const RowWalk& w, Span&& span) {
#if defined(__SSE2__)
    if (walkRowsLanes(e, w, span)) return;
#endif
    walkRowsPlain(e, w, span);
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
