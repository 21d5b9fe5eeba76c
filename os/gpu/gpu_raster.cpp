// Triangle setup, the row walk, interpolation of the varyings, lines and single-pixel points.
#include "os/gpu/gpu_raster.h"
#include "os/gpu/gpu_gamma_row.h"
#include "os/gpu/gpu_raster_setup.h"
#include "os/gpu/gpu_raster_store.h"
#include "os/gpu/gpu_raster_texel.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace gpu::raster {

namespace {

// Rounded to sub-pixels: floor(v * kSubPixelOne + 0.5), truncating and stepping down below zero.
int64_t snap(float v) {
    const double t = double(v) * kSubPixelOne + 0.5;
    if (!(std::fabs(t) < 4.0e18)) return int64_t(std::floor(t));
    const int64_t i = int64_t(t);
    return double(i) > t ? i - 1 : i;
}

// floor(n / kSubPixelOne) and ceil(n / kSubPixelOne) (n below INT64_MAX - kSubPixelOne).
inline int64_t floorSubPixels(int64_t n) { return n >> kSubPixelBits; }
inline int64_t ceilSubPixels(int64_t n) { return (n + (kSubPixelOne - 1)) >> kSubPixelBits; }

inline float clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

std::atomic<bool> gExactShortcuts{true};
std::atomic<bool> gDeferredWork{true};
std::atomic<bool> gSplitRows{true};

}  // namespace

bool setExactShortcuts(bool on) { return gExactShortcuts.exchange(on); }
bool exactShortcuts() { return gExactShortcuts.load(std::memory_order_relaxed); }
bool setDeferredWork(bool on) { return gDeferredWork.exchange(on); }
bool deferredWork() { return gDeferredWork.load(std::memory_order_relaxed); }
bool setSplitRows(bool on) { return gSplitRows.exchange(on); }
bool splitRows() { return gSplitRows.load(std::memory_order_relaxed); }

void Rasterizer::configure(const PixelPipeline& pipeline) {
    pipe_ = &pipeline;
    band_ = 0;
    bandCount_ = 1;
    rowTop_ = INT64_MIN;
    rowBottom_ = INT64_MAX;
    windowed_ = false;
    std::fill(std::begin(heldColour_), std::end(heldColour_), nullptr);
    heldDepth_ = nullptr;
    clearedCount_ = 0;
    depthBytes_ = nullptr;
    varyingMask_ = pipeline.program ? pipeline.program->inputMask() & ((1u << kVaryingCount) - 1) : 0;
    needDepth_ = pipeline.depth && (pipeline.depthTest || pipeline.stencil);
    // A program that may discard pixels can follow the depth test when the draw writes no
    // depth: a discarded pixel's test then changes nothing.
    depthFirst_ = needDepth_ && pipeline.depthTest && !pipeline.stencil && !pipeline.alphaTest && pipeline.program &&
                  (!pipeline.program->mayDiscard() || !pipeline.depthWrite) && exactShortcuts();
    spanDerivatives_ = !pipeline.program || pipeline.program->samplersRead() != 0;
    passedOnly_ = depthFirst_ && pipeline.program->readsPassedPixelsOnly() && pipeline.program->colourOutputCount() == 1;
    runsOn_ = passedOnly_;
#if defined(__SSE2__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    rampDepth_ = avx2 && depthFirst_ && pipeline.depth->format() == Format::D24S8 &&
                 (pipeline.depthFunc == Compare::LessEqual || pipeline.depthFunc == Compare::Less ||
                  pipeline.depthFunc == Compare::GreaterEqual || pipeline.depthFunc == Compare::Greater);
#else
    rampDepth_ = false;
#endif
    const uint32_t outputs = pipeline.program ? pipeline.program->colourOutputCount() : 1;
    for (uint32_t t = 0; t < kMaxRenderTargets; ++t) outputs_[t] = t < outputs;
    planStores();
    unsettled_ = nullptr;
    fused_ = chooseFused();
    fusedSplittable_ = fused_ && fusedRowsIndependent();
    if (!fused_) settleSampler0();
    soleQuad_ = false;
    texelTableOn_ = !fused_ && chooseTexelTable();
    clearRowsOn_ = !fused_ && chooseClearRows();
    sampledRowsOn_ = chooseSampledRows();
    constantSample_ = !fused_ && exactShortcuts() && pipeline.program && outputs == 1 &&
                      (!(pipeline.context.samplers && pipeline.context.samplers[0]) ||
                       !(varyingMask_ & varyingBit(VaryingTexCoord0))) &&
                      pipeline.program->channelsFollowSampler0(pipeline.context);
    boxTable_.known = false;
    for (LineMemo& memo : lineMemo_) {
        memo.valid = false;
        memo.bytesRow = -1;
    }
    // Rows of the draw before left unnoted (finishPrimitives not called) are only not known.
    standing_ = StandingRows{};
    ++sampledRows_->kept.draw;
    const PixelProgram* program = pipeline.program;
    memoLines_ = program && !program->readsPosition() && !needDepth_ && outputs == 1 &&
                 !(pipeline.texture0 && pipeline.texture0->level(0) == pipeline.colour[0]);
    const TargetFormat* format = pipeline.colour[0] ? targetFormat(pipeline.colour[0]->format()) : nullptr;
    memoBytes_ = format && !pipeline.blend && pipeline.colourCount == 1 && (pipeline.writeMask[0] & 0xf) == 0xf
                     ? format->bytesPerPixel
                     : 0;
    rowReuse_ = memoLines_ && memoBytes_ && program->rowsFollowSampler0();
    rectShading_ = !fused_ && exactShortcuts() && program && program->shadesRects() && outputs == 1 && !needDepth_;
    if (rowReuse_ && pipeline.texture0)
        for (uint32_t l = 0; l < pipeline.texture0->levelCount(); ++l)
            if (pipeline.texture0->level(l) == pipeline.colour[0]) rowReuse_ = false;
}

void Rasterizer::holdTargets(const Rect& depthWrites) {
    const PixelPipeline& p = *pipe_;
    for (uint32_t t = 0; t < p.colourCount; ++t)
        if (p.colour[t]) heldColour_[t] = p.colour[t]->bits();
    holdDepth(depthWrites, true);
}

void Rasterizer::holdDepth(const Rect& depthWrites, bool always) {
    const PixelPipeline& p = *pipe_;
    clearedCount_ = 0;
    if (!p.depth || (!needDepth_ && !always)) return;
    // A draw that neither tests nor writes depth or stencil leaves every pixel as it was.
    heldDepth_ = p.depth->bitsWithin(needDepth_ ? depthWrites : Rect{});
    if (rampDepth_ && !p.depthWrite && !p.stencil)
        clearedCount_ = p.depth->heldWords(clearedRects_, clearedWords_, kClearedRects);
}

void Rasterizer::prefetchTargetRows(float x0, float x1, int64_t first, int64_t last) const {
#if defined(__SSE2__)
    const PixelPipeline& p = *pipe_;
    const uint8_t* const bits = heldColour_[0];
    if (!bits || bandCount_ != 1 || !p.colour[0] || p.colour[0]->pitch() < 4 * p.colour[0]->width()) return;
    // (Positions within the guard band: each column a conversion away.)
    if (!(x0 >= -65536.0f && x1 <= 65536.0f && x0 <= x1)) return;
    const int64_t top = std::max<int64_t>({first, rowTop_, p.clip.top});
    const int64_t bottom = std::min<int64_t>({last, rowBottom_ - 1, p.clip.bottom - 1});
    const int64_t left = std::max<int64_t>(int64_t(x0) - 1, p.clip.left);
    const int64_t right = std::min<int64_t>(int64_t(x1) + 1, p.clip.right - 1);
    if (top > bottom || left > right) return;
    const size_t pitch = p.colour[0]->pitch();
    for (int64_t y = top; y <= bottom; ++y) {
        const uint8_t* const row = bits + size_t(y) * pitch;
        _mm_prefetch(reinterpret_cast<const char*>(row + size_t(left) * 4), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(row + size_t(right) * 4), _MM_HINT_T0);
    }
#else
    (void)x0, (void)x1, (void)first, (void)last;
#endif
}

void Rasterizer::triangle(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c, int orientation) {
    const PixelPipeline& p = *pipe_;
    const int64_t ax = snap(a.x), ay = snap(a.y), bx = snap(b.x), by = snap(b.y), cx = snap(c.x), cy = snap(c.y);
    const int64_t area = (bx - ax) * (cy - ay) - (cx - ax) * (by - ay);
    if (area == 0) return;
    // Positive area: clockwise on screen (y grows downwards), the front face.
    const int orient = orientation ? orientation : (area > 0 ? 1 : -1);
    if ((p.cull == Cull::Cw && orient > 0) || (p.cull == Cull::Ccw && orient < 0)) return;
    const bool backFace = orient < 0;
    if (p.fill == FillMode::Wireframe) {
        line(a, b);
        line(b, c);
        line(c, a);
        return;
    }
    if (p.fill == FillMode::Point) {
        point(a);
        point(b);
        point(c);
        return;
    }
    const RasterVertex* v[3] = {&a, area > 0 ? &b : &c, area > 0 ? &c : &b};
    const int64_t X[3] = {ax, area > 0 ? bx : cx, area > 0 ? cx : bx};
    const int64_t Y[3] = {ay, area > 0 ? by : cy, area > 0 ? cy : by};
    fillTriangle(v, X, Y, backFace);
}

void Rasterizer::pointSprite(const RasterVertex corners[4]) {
    const RasterVertex* first[3] = {&corners[0], &corners[1], &corners[2]};
    const RasterVertex* second[3] = {&corners[0], &corners[2], &corners[3]};
    fillTriangle(first, false);
    fillTriangle(second, false);
}

#if defined(__SSE2__)
// The planes written whole, side by side and as c, dx, dy of each component.
__attribute__((target("avx2"))) void varyingPlanesAvx2(const RasterVertex* const v[3], uint32_t mask,
                                                       bool perspective, double ex1, double ey1, double ex2,
                                                       double ey2, double det, PixelPlanes& planes) {
    const __m256d vex1 = _mm256_set1_pd(ex1), vey1 = _mm256_set1_pd(ey1), vex2 = _mm256_set1_pd(ex2),
                  vey2 = _mm256_set1_pd(ey2), vdet = _mm256_set1_pd(det);
    const __m256d q0 = _mm256_set1_pd(v[0]->q), q1 = _mm256_set1_pd(v[1]->q), q2 = _mm256_set1_pd(v[2]->q);
    for (uint32_t var; mask; mask &= mask - 1) {
        var = uint32_t(__builtin_ctz(mask));
        __m256d p0 = _mm256_cvtps_pd(_mm_loadu_ps(v[0]->varying[var]));
        __m256d p1 = _mm256_cvtps_pd(_mm_loadu_ps(v[1]->varying[var]));
        __m256d p2 = _mm256_cvtps_pd(_mm_loadu_ps(v[2]->varying[var]));
        if (perspective) {
            p0 = _mm256_mul_pd(p0, q0);
            p1 = _mm256_mul_pd(p1, q1);
            p2 = _mm256_mul_pd(p2, q2);
        }
        const __m256d d1 = _mm256_sub_pd(p1, p0), d2 = _mm256_sub_pd(p2, p0);
        const __m256d dx = _mm256_div_pd(_mm256_sub_pd(_mm256_mul_pd(d1, vey2), _mm256_mul_pd(d2, vey1)), vdet);
        const __m256d dy = _mm256_div_pd(_mm256_sub_pd(_mm256_mul_pd(d2, vex1), _mm256_mul_pd(d1, vex2)), vdet);
        _mm256_storeu_pd(planes.side[var][0], p0);
        _mm256_storeu_pd(planes.side[var][1], dx);
        _mm256_storeu_pd(planes.side[var][2], dy);
        _mm_storeu_ps(planes.step[var], _mm256_cvtpd_ps(dx));
        // c, dx, dy of components 0 .. 3 as three registers: (c0 dx0 dy0 c1) (dx1 dy1 c2 dx2)
        // (dy2 c3 dx3 dy3).
        const __m256d cx = _mm256_unpacklo_pd(p0, dx);        // c0 dx0 c2 dx2
        const __m256d xy = _mm256_unpackhi_pd(dx, dy);        // dx1 dy1 dx3 dy3
        const __m256d yc = _mm256_shuffle_pd(dy, p0, 0b1010);  // dy0 c1 dy2 c3
        static_assert(sizeof(Plane) == 3 * sizeof(double));
        double* out = &planes.comp[var][0].c;
        _mm256_storeu_pd(out, _mm256_permute2f128_pd(cx, yc, 0x20));
        _mm256_storeu_pd(out + 4, _mm256_blend_pd(xy, cx, 0b1100));
        _mm256_storeu_pd(out + 8, _mm256_permute2f128_pd(yc, xy, 0x31));
    }
}
#endif

void Rasterizer::buildPlanes(const RasterVertex* const v[3], const int64_t X[3], const int64_t Y[3],
                             PixelPlanes& planes) const {
    const double x0 = double(X[0]) / kSubPixelOne, y0 = double(Y[0]) / kSubPixelOne;
    const double ex1 = double(X[1] - X[0]) / kSubPixelOne, ey1 = double(Y[1] - Y[0]) / kSubPixelOne;
    const double ex2 = double(X[2] - X[0]) / kSubPixelOne, ey2 = double(Y[2] - Y[0]) / kSubPixelOne;
    const double det = ex1 * ey2 - ex2 * ey1;
    planes.x0 = x0;
    planes.y0 = y0;
    planes.perspective = !(v[0]->q == v[1]->q && v[1]->q == v[2]->q);
    // Each plane as varyingPlanesPairs takes it (gpu_raster_setup.h).
#if defined(__SSE2__)
    const __m128d vex1 = _mm_set1_pd(ex1), vey1 = _mm_set1_pd(ey1), vex2 = _mm_set1_pd(ex2), vey2 = _mm_set1_pd(ey2);
    const __m128d vdet = _mm_set1_pd(det);
    {
        // q and z side by side (z whether the draw tests depth or not).
        const __m128d p0 = _mm_setr_pd(v[0]->q, v[0]->z), p1 = _mm_setr_pd(v[1]->q, v[1]->z),
                      p2 = _mm_setr_pd(v[2]->q, v[2]->z);
        const __m128d d1 = _mm_sub_pd(p1, p0), d2 = _mm_sub_pd(p2, p0);
        const __m128d dx = _mm_div_pd(_mm_sub_pd(_mm_mul_pd(d1, vey2), _mm_mul_pd(d2, vey1)), vdet);
        const __m128d dy = _mm_div_pd(_mm_sub_pd(_mm_mul_pd(d2, vex1), _mm_mul_pd(d1, vex2)), vdet);
        _mm_storeu_pd(&planes.q.c, _mm_unpacklo_pd(p0, dx));
        _mm_store_sd(&planes.q.dy, dy);
        _mm_storeu_pd(&planes.z.c, _mm_unpackhi_pd(p0, dx));
        _mm_storeh_pd(&planes.z.dy, dy);
    }
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        varyingPlanesAvx2(v, varyingMask_, planes.perspective, ex1, ey1, ex2, ey2, det, planes);
    else
        varyingPlanesPairs(v, varyingMask_, planes.perspective, ex1, ey1, ex2, ey2, det, planes);
#else
    auto plane = [&](double p0, double p1, double p2) {
        const double d1 = p1 - p0, d2 = p2 - p0;
        return Plane{p0, (d1 * ey2 - d2 * ey1) / det, (d2 * ex1 - d1 * ex2) / det};
    };
    planes.q = plane(v[0]->q, v[1]->q, v[2]->q);
    planes.z = plane(v[0]->z, v[1]->z, v[2]->z);
    for (uint32_t m = varyingMask_, var; m; m &= m - 1) {
        var = uint32_t(__builtin_ctz(m));
        for (int c = 0; c < 4; ++c) {
            Plane& pl = planes.comp[var][c];
            if (planes.perspective)
                pl = plane(double(v[0]->varying[var][c]) * v[0]->q, double(v[1]->varying[var][c]) * v[1]->q,
                           double(v[2]->varying[var][c]) * v[2]->q);
            else
                pl = plane(v[0]->varying[var][c], v[1]->varying[var][c], v[2]->varying[var][c]);
            planes.side[var][0][c] = pl.c;
            planes.side[var][1][c] = pl.dx;
            planes.side[var][2][c] = pl.dy;
            planes.step[var][c] = float(pl.dx);
        }
    }
#endif
    planes.zBias = 0.0f;
    planes.qStep = float(planes.q.dx);
    planes.zStep = 0.0f;
    if (needDepth_) {
        const double slope = std::max(std::fabs(planes.z.dx), std::fabs(planes.z.dy));
        planes.zBias = float(double(pipe_->depthBias) + double(pipe_->slopeScaleDepthBias) * slope);
        planes.zStep = float(planes.z.dx);
    }
}

namespace {

// Two triangles that meet along the diagonal of an axis-aligned rectangle (two corners at equal
// snapped positions, the other two opposite corners): the rectangle's corners and the signs of
// the triangles' areas (1, 0 or -1).
struct QuadCorners {
    int64_t ax, ay, bx, by;  // opposite corners
    int64_t areaA, areaB;
};

#if defined(__SSE2__)
// A vertex's x and y in the low half of a register, the high half zero. A vertex is four-byte
// aligned only, so the pair is read as an unaligned 64-bit integer (a double's load would claim
// eight-byte alignment and the double type).
inline __m128d vertexXY(const RasterVertex* p) {
    return _mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&p->x)));
}

// snap of the x and y of three vertices, the six at once (AVX2): each floor taken in double
// lanes and made an integer by adding 2^52 + 2^51, exact for floors below 2^51 in size. False,
// writing nothing, when a lane's is not (or is not a number).
__attribute__((target("avx2"))) bool snapThreeAvx2(const RasterVertex* const v[3], int64_t (&X)[3], int64_t (&Y)[3]) {
    const __m128 xy01 = _mm_castpd_ps(_mm_loadh_pd(vertexXY(v[0]), reinterpret_cast<const double*>(&v[1]->x)));
    const __m128 xy2 = _mm_castpd_ps(vertexXY(v[2]));  // x2 y2 0 0
    const __m256d scale = _mm256_set1_pd(double(kSubPixelOne)), half = _mm256_set1_pd(0.5);
    const __m256d t01 = _mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(xy01), scale), half);
    const __m256d t2 = _mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(xy2), scale), half);
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(INT64_MAX));
    const __m256d limit = _mm256_set1_pd(2251799813685248.0);  // 2^51
    const __m256d inside = _mm256_and_pd(_mm256_cmp_pd(_mm256_and_pd(t01, magnitude), limit, _CMP_LT_OQ),
                                         _mm256_cmp_pd(_mm256_and_pd(t2, magnitude), limit, _CMP_LT_OQ));
    if (_mm256_movemask_pd(inside) != 0xF) return false;
    const __m256d magic = _mm256_set1_pd(6755399441055744.0);  // 2^52 + 2^51
    auto integers = [&](__m256d t) __attribute__((always_inline, target("avx2"))) {
        return _mm256_sub_epi64(_mm256_castpd_si256(_mm256_add_pd(_mm256_floor_pd(t), magic)),
                                _mm256_castpd_si256(magic));
    };
    alignas(32) int64_t first[4], last[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(first), integers(t01));
    _mm256_store_si256(reinterpret_cast<__m256i*>(last), integers(t2));
    X[0] = first[0], Y[0] = first[1], X[1] = first[2], Y[1] = first[3], X[2] = last[0], Y[2] = last[1];
    return true;
}
#endif

#if defined(__SSE2__)
// snap of the x and y of the first triangle's corners (X, Y) and of the second's (BX, BY), as
// snapThreeAvx2 takes them, and which corners of the first (bit k) lie at each corner m of the
// second (at[m]), the comparisons made on the snapped positions where they stand in registers
// (AVX2). False, writing nothing, when a floor is not below 2^51 in size (or not a number).
__attribute__((target("avx2"))) bool snapQuadAvx2(const RasterVertex* const a[3], const RasterVertex* const b[3],
                                                  int64_t (&X)[3], int64_t (&Y)[3], int64_t (&BX)[3],
                                                  int64_t (&BY)[3], uint32_t (&at)[3]) {
    auto two = [&](const RasterVertex* p, const RasterVertex* q) __attribute__((always_inline, target("avx2"))) {
        return _mm_castpd_ps(_mm_loadh_pd(vertexXY(p), reinterpret_cast<const double*>(&q->x)));
    };
    const __m256d scale = _mm256_set1_pd(double(kSubPixelOne)), half = _mm256_set1_pd(0.5);
    auto scaled = [&](__m128 xy) __attribute__((always_inline, target("avx2"))) {
        return _mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(xy), scale), half);
    };
    const __m256d a01 = scaled(two(a[0], a[1])), a2 = scaled(_mm_castpd_ps(vertexXY(a[2])));  // x2 y2 0 0
    const __m256d b01 = scaled(two(b[0], b[1])), b2 = scaled(_mm_castpd_ps(vertexXY(b[2])));
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(INT64_MAX));
    const __m256d limit = _mm256_set1_pd(2251799813685248.0);  // 2^51
    auto within = [&](__m256d t) __attribute__((always_inline, target("avx2"))) {
        return _mm256_cmp_pd(_mm256_and_pd(t, magnitude), limit, _CMP_LT_OQ);
    };
    const __m256d inside = _mm256_and_pd(_mm256_and_pd(within(a01), within(a2)), _mm256_and_pd(within(b01), within(b2)));
    if (_mm256_movemask_pd(inside) != 0xF) return false;
    const __m256d magic = _mm256_set1_pd(6755399441055744.0);  // 2^52 + 2^51
    auto integers = [&](__m256d t) __attribute__((always_inline, target("avx2"))) {
        return _mm256_sub_epi64(_mm256_castpd_si256(_mm256_add_pd(_mm256_floor_pd(t), magic)),
                                _mm256_castpd_si256(magic));
    };
    const __m256i ia01 = integers(a01), ia2 = integers(a2), ib01 = integers(b01), ib2 = integers(b2);
    alignas(32) int64_t out[4][4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(out[0]), ia01);
    _mm256_store_si256(reinterpret_cast<__m256i*>(out[1]), ia2);
    _mm256_store_si256(reinterpret_cast<__m256i*>(out[2]), ib01);
    _mm256_store_si256(reinterpret_cast<__m256i*>(out[3]), ib2);
    X[0] = out[0][0], Y[0] = out[0][1], X[1] = out[0][2], Y[1] = out[0][3], X[2] = out[1][0], Y[2] = out[1][1];
    BX[0] = out[2][0], BY[0] = out[2][1], BX[1] = out[2][2], BY[1] = out[2][3], BX[2] = out[3][0], BY[2] = out[3][1];
    // Each corner of the second as (x y x y) against the first's corners 0 and 1 (x0 y0 x1 y1)
    // and corner 2 (x2 y2 x2 y2): a corner matches where both of its lanes do.
    const __m256i first2 = _mm256_permute4x64_epi64(ia2, 0b01000100);
    const __m256i second[3] = {_mm256_permute4x64_epi64(ib01, 0b01000100), _mm256_permute4x64_epi64(ib01, 0b11101110),
                               _mm256_permute4x64_epi64(ib2, 0b01000100)};
    for (int m = 0; m < 3; ++m) {
        const uint32_t e01 = uint32_t(_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(ia01, second[m]))));
        const uint32_t e2 = uint32_t(_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(first2, second[m]))));
        const uint32_t both = e01 & (e01 >> 1);
        at[m] = (both & 1u) | ((both >> 1) & 2u) | ((e2 & (e2 >> 1) & 1u) << 2);
    }
    return true;
}
#endif

bool quadCorners(const RasterVertex* const a[3], const RasterVertex* const b[3], int64_t (&X)[3], int64_t (&Y)[3],
                 int64_t (&BX)[3], int64_t (&BY)[3], QuadCorners& q) {
    // Bit k of at[m]: corner k of the first at corner m of the second. Two corners of each are
    // shared, the other (only) one of each not.
    uint32_t at[3];
    // The first triangle's corners take a rectangle's two columns and two rows, or there is no
    // rectangle (as for most triangles of a mesh, turned away before the second is snapped).
    auto twoColumnsTwoRows = [&] {
        return (X[0] == X[1] || X[1] == X[2] || X[0] == X[2]) && (Y[0] == Y[1] || Y[1] == Y[2] || Y[0] == Y[2]);
    };
#if defined(__SSE2__)
    // (One by one when the exact shortcuts are off, for tests to compare.)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2 && exactShortcuts() && snapQuadAvx2(a, b, X, Y, BX, BY, at)) {
        if (!twoColumnsTwoRows()) return false;
    } else
#endif
    {
#if defined(__SSE2__)
        if (!avx2 || !exactShortcuts() || !snapThreeAvx2(a, X, Y))
#endif
            for (int k = 0; k < 3; ++k) {
                X[k] = snap(a[k]->x);
                Y[k] = snap(a[k]->y);
            }
        if (!twoColumnsTwoRows()) return false;
        // The corners the triangles share are mostly the same vertices: snapped once.
        for (int k = 0; k < 3; ++k) {
            const int m = b[k] == a[0] ? 0 : b[k] == a[1] ? 1 : b[k] == a[2] ? 2 : -1;
            BX[k] = m >= 0 ? X[m] : snap(b[k]->x);
            BY[k] = m >= 0 ? Y[m] : snap(b[k]->y);
        }
        for (int m = 0; m < 3; ++m) {
            at[m] = 0;
            for (int k = 0; k < 3; ++k) at[m] |= uint32_t(X[k] == BX[m] && Y[k] == BY[m]) << k;
        }
    }
    const uint32_t sharedOfA = at[0] | at[1] | at[2];
    // Two of the three bits (3, 5 or 6): one bit left once the lowest is cleared. (Without the
    // processor's bit count a popcount is a library call.)
    const uint32_t restOfA = sharedOfA & (sharedOfA - 1);
    if (restOfA == 0 || (restOfA & (restOfA - 1)) != 0 || (at[0] != 0) + (at[1] != 0) + (at[2] != 0) != 2) return false;
    const int onlyA = std::countr_zero(~sharedOfA), onlyB = at[0] == 0 ? 0 : at[1] == 0 ? 1 : 2;
    q.ax = X[onlyA], q.ay = Y[onlyA], q.bx = BX[onlyB], q.by = BY[onlyB];
    if (q.ax == q.bx || q.ay == q.by) return false;
    for (int k = 0; k < 3; ++k) {
        if (k == onlyA) continue;
        if (!((X[k] == q.ax && Y[k] == q.by) || (X[k] == q.bx && Y[k] == q.ay))) return false;
    }
    // (The corners are snapped, not clipped: far out, as 1e14 pixels, a product passes 64 bits.
    // The products in 128 bits, only the signs kept.)
    auto sign = [](const int64_t (&x)[3], const int64_t (&y)[3]) {
        const __int128 area = __int128(x[1] - x[0]) * (y[2] - y[0]) - __int128(x[2] - x[0]) * (y[1] - y[0]);
        return int64_t(area > 0) - int64_t(area < 0);
    };
    q.areaA = sign(X, Y);
    q.areaB = sign(BX, BY);
    return (q.areaA > 0) == (q.areaB > 0);
}

// The sample rows and columns inside a rectangle with corners (x0, y0) and (x1, y1), clipped:
// left and top edges take the samples on them, right and bottom edges do not.
struct SampleRange {
    int64_t row0, row1, col0, col1;
};

SampleRange samplesOf(int64_t x0, int64_t y0, int64_t x1, int64_t y1, const Rect& clip) {
    const int64_t left = std::min(x0, x1), right = std::max(x0, x1), top = std::min(y0, y1), bottom = std::max(y0, y1);
    // (The sub-pixel unit a power of two: each ceiling a shift.)
    return SampleRange{std::max<int64_t>(ceilSubPixels(top - kSampleOffset), clip.top),
                       std::min<int64_t>(ceilSubPixels(bottom - kSampleOffset) - 1, clip.bottom - 1),
                       std::max<int64_t>(ceilSubPixels(left - kSampleOffset), clip.left),
                       std::min<int64_t>(ceilSubPixels(right - kSampleOffset) - 1, clip.right - 1)};
}

}  // namespace

bool Rasterizer::coveredRect(const PixelPipeline& p, const RasterVertex* const a[3], const RasterVertex* const b[3],
                             Rect* out) {
    if (p.fill != FillMode::Solid) return false;
    int64_t X[3], Y[3], BX[3], BY[3];
    QuadCorners q;
    if (!quadCorners(a, b, X, Y, BX, BY, q)) return false;
    const bool backFace = q.areaA < 0;
    if ((p.cull == Cull::Cw && !backFace) || (p.cull == Cull::Ccw && backFace)) return false;
    const SampleRange r = samplesOf(q.ax, q.ay, q.bx, q.by, p.clip);
    if (r.row0 > r.row1 || r.col0 > r.col1) return false;
    *out = Rect{int32_t(r.col0), int32_t(r.row0), int32_t(r.col1 + 1), int32_t(r.row1 + 1)};
    return true;
}

namespace {

#if defined(__SSE2__)
// Whether the varyings of `mask` of the three vertices v, at the sub-pixel positions (X, Y), lie
// on the planes (side by side, as buildPlanes writes them) within 1e-5 of their size: the
// arithmetic of the one-component check in rectangle, four components at a time (AVX2), each
// plane's three rows loaded once for the three vertices.
__attribute__((target("avx2"))) bool varyingsOnPlanesAvx2(const PixelPlanes& planes, uint32_t mask,
                                                          const RasterVertex* const v[3], const int64_t (&X)[3],
                                                          const int64_t (&Y)[3]) {
    __m256d vdx[3], vdy[3];
    for (int k = 0; k < 3; ++k) {
        vdx[k] = _mm256_set1_pd(double(X[k]) / kSubPixelOne - planes.x0);
        vdy[k] = _mm256_set1_pd(double(Y[k]) / kSubPixelOne - planes.y0);
    }
    const __m256d one = _mm256_set1_pd(1.0), tolerance = _mm256_set1_pd(1e-5);
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(INT64_MAX));
    __m256d off = _mm256_setzero_pd();
    for (uint32_t var; mask; mask &= mask - 1) {
        var = uint32_t(__builtin_ctz(mask));
        const __m256d c = _mm256_loadu_pd(planes.side[var][0]), pdx = _mm256_loadu_pd(planes.side[var][1]),
                      pdy = _mm256_loadu_pd(planes.side[var][2]);
        for (int k = 0; k < 3; ++k) {
            const __m256d at = _mm256_add_pd(_mm256_add_pd(c, _mm256_mul_pd(pdx, vdx[k])), _mm256_mul_pd(pdy, vdy[k]));
            const __m256d value = _mm256_cvtps_pd(_mm_loadu_ps(v[k]->varying[var]));
            const __m256d gap = _mm256_and_pd(_mm256_sub_pd(at, value), magnitude);
            const __m256d limit = _mm256_mul_pd(tolerance, _mm256_add_pd(one, _mm256_and_pd(value, magnitude)));
            // Not within (or not a number): the check fails.
            off = _mm256_or_pd(off, _mm256_cmp_pd(gap, limit, _CMP_NLE_UQ));
        }
    }
    return _mm256_movemask_pd(off) == 0;
}
#endif

}  // namespace

bool Rasterizer::rectangle(const RasterVertex* const a[3], const RasterVertex* const b[3]) {
    const PixelPipeline& p = *pipe_;
    if (p.fill != FillMode::Solid) return false;
    int64_t X[3], Y[3], BX[3], BY[3];
    QuadCorners corners;
    if (!quadCorners(a, b, X, Y, BX, BY, corners)) return false;
    const int64_t ax = corners.ax, ay = corners.ay, bx = corners.bx, by = corners.by;
    const int64_t areaA = corners.areaA;
    const SampleRange range = samplesOf(ax, ay, bx, by, p.clip);
    if (rowsShared() && (range.row0 > range.row1 || !ownsAnyRow(range.row0, range.row1))) {
        // None of the rows this rasteriser shades: nothing to set up (drawn as a rectangle or as
        // its two triangles, it would draw nothing here).
        soleQuad_ = false;
        return true;
    }
    // One affine plane for both: the second triangle's corners must lie on the first's planes.
    const float q = a[0]->q;
    if (!(a[1]->q == q && a[2]->q == q && b[0]->q == q && b[1]->q == q && b[2]->q == q)) return false;
    PixelPlanes planes;
    buildPlanes(a, X, Y, planes);
#if defined(__SSE2__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2 && !varyingsOnPlanesAvx2(planes, varyingMask_, b, BX, BY)) return false;
#else
    constexpr bool avx2 = false;
#endif
    for (int k = 0; k < 3 && (!avx2 || needDepth_); ++k) {
        const double dx = double(BX[k]) / kSubPixelOne - planes.x0, dy = double(BY[k]) / kSubPixelOne - planes.y0;
        auto onPlane = [&](const Plane& pl, double value) {
            const double at = pl.c + pl.dx * dx + pl.dy * dy;
            return std::fabs(at - value) <= 1e-5 * (1.0 + std::fabs(value));
        };
        if (!avx2)
            for (uint32_t m = varyingMask_, var; m; m &= m - 1) {
                var = uint32_t(__builtin_ctz(m));
                for (int c = 0; c < 4; ++c)
                    if (!onPlane(planes.comp[var][c], b[k]->varying[var][c])) return false;
            }
        if (needDepth_ && !onPlane(planes.z, b[k]->z)) return false;
    }

    const bool backFace = areaA < 0;
    if ((p.cull == Cull::Cw && !backFace) || (p.cull == Cull::Ccw && backFace)) return true;
    const int64_t row0 = range.row0, row1 = range.row1, col0 = range.col0, col1 = range.col1;
    if (row0 > row1 || col0 > col1) return true;
    const bool fused = fused_ && fusedTriangle(planes);
    const bool sole = soleQuad_;
    soleQuad_ = false;
    if (fused && sole && lendTexels(int32_t(row0), int32_t(row1), int32_t(col0), int32_t(col1))) return true;
    if (fused && fusedRectangle(int32_t(row0), int32_t(row1), int32_t(col0), int32_t(col1))) return true;
    if (rectShading_ && !planes.perspective &&
        programRectangle(planes, int32_t(row0), int32_t(row1), int32_t(col0), int32_t(col1), backFace))
        return true;
    if (!fused && texelTableOn_ && texelRectangle(planes, int32_t(row0), int32_t(row1), int32_t(col0), int32_t(col1)))
        return true;
    if (constantSample_ &&
        constantRectangle(planes, int32_t(row0), int32_t(row1), int32_t(col0), int32_t(col1), backFace))
        return true;
    if (!fused && clearRowsOn_ && clearRows(planes, int32_t(row0), int32_t(row1), int32_t(col0), int32_t(col1), backFace))
        return true;
    if (!fused && rowReuse_ &&
        reuseRows(planes, int32_t(row0), int32_t(row1), int32_t(col0), int32_t(col1), backFace))
        return true;
    if (!fused && sampledRowsOn_ &&
        sampledRectangle(planes, int32_t(row0), int32_t(row1), int32_t(col0), int32_t(col1), backFace))
        return true;
    for (int64_t j = firstOwnedRow(row0), last = lastWindowRow(row1); j <= last; ++j) {
        if (!ownsRow(j)) continue;
        if (fused)
            fusedRow(int32_t(j), int32_t(col0), int32_t(col1 + 1));
        else
            shadeRow(planes, int32_t(j), int32_t(col0), int32_t(col1 + 1), backFace, true);
    }
    return true;
}

bool Rasterizer::reuseRows(const PixelPlanes& planes, int32_t row0, int32_t row1, int32_t col0, int32_t col1,
                           bool backFace) {
    if (planes.perspective) return false;
    for (uint32_t m = varyingMask_, var; m; m &= m - 1) {
        var = uint32_t(__builtin_ctz(m));
        for (int c = 0; c < 4; ++c) {
            const Plane& pl = planes.comp[var][c];
            if (var == VaryingTexCoord0 && c == 1 ? pl.dx != 0.0 : pl.dy != 0.0) return false;
        }
    }
    const PixelPipeline& p = *pipe_;
    const Sampler* sampler = p.context.samplers ? p.context.samplers[0] : nullptr;
    if (sampler && !sampler->isBound()) sampler = nullptr;
    const bool readsV = (varyingMask_ & varyingBit(VaryingTexCoord0)) != 0;
    // The level of detail the program's reads take: that of the span derivatives shadeRow gives.
    float ddx[4] = {}, ddy[4] = {};
    for (int c = 0; c < 4 && readsV; ++c) {
        ddx[c] = float(planes.comp[VaryingTexCoord0][c].dx);
        ddy[c] = float(planes.comp[VaryingTexCoord0][c].dy);
    }
    const float lod = sampler ? sampler->lodFromDerivatives(ddx, ddy) : 0.0f;
    const Plane& pv = planes.comp[VaryingTexCoord0][1];
    const double sx = double(col0) + kSample - planes.x0;
    auto sameRow = [](const uint8_t* a, const uint8_t* b, size_t bytes) {
        return a == b || (a && b && std::memcmp(a, b, bytes) == 0);
    };
    Surface& target = *p.colour[0];
    uint8_t* const bits = heldColour_[0] ? heldColour_[0] : target.bits();
    const uint32_t n = uint32_t(col1 - col0 + 1);
    const size_t rowBytes = size_t(n) * memoBytes_;
    Sampler::RowSource last{};
    // The row before wrote every pixel: only a row this rasteriser shaded just before, so that a
    // draw whose rows two threads share copies no row the other one writes.
    bool lastWhole = false;
    for (int32_t j = int32_t(firstOwnedRow(row0)), end = int32_t(lastWindowRow(row1)); j <= end; ++j) {
        if (!ownsRow(j)) {
            lastWhole = false;
            continue;
        }
        Sampler::RowSource source{{nullptr, nullptr}, 0.0f, 0};
        bool known = true;
        if (sampler && readsV) {
            const double sy = double(j) + kSample - planes.y0;
            known = sampler->rowSource(float(pv.c + pv.dx * sx + pv.dy * sy), lod, source);
        }
        uint8_t* row = bits + size_t(j) * target.pitch() + size_t(col0) * memoBytes_;
        if (known && lastWhole && std::bit_cast<uint32_t>(source.weight) == std::bit_cast<uint32_t>(last.weight) &&
            source.bytes == last.bytes && sameRow(source.rows[0], last.rows[0], source.bytes) &&
            sameRow(source.rows[1], last.rows[1], source.bytes)) {
            std::memcpy(row, row - target.pitch(), rowBytes);
            passed_ += n;
            continue;
        }
        const uint64_t before = passed_;
        shadeRow(planes, j, col0, col1 + 1, backFace, true);
        lastWhole = known && passed_ - before == n;
        last = source;
    }
    return true;
}

void Rasterizer::fillTriangle(const RasterVertex* v[3], bool backFace) {
    int64_t X[3], Y[3];
    for (int k = 0; k < 3; ++k) {
        X[k] = snap(v[k]->x);
        Y[k] = snap(v[k]->y);
    }
    fillTriangle(v, X, Y, backFace);
}

void Rasterizer::fillTriangle(const RasterVertex* v[3], const int64_t X[3], const int64_t Y[3], bool backFace) {
    const PixelPipeline& p = *pipe_;
    if ((X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]) <= 0) return;
    // Rows whose sample line crosses the triangle, within the clip rectangle.
    const int64_t yMin = std::min({Y[0], Y[1], Y[2]}), yMax = std::max({Y[0], Y[1], Y[2]});
    const int64_t xMin = std::min({X[0], X[1], X[2]}), xMax = std::max({X[0], X[1], X[2]});
    const int64_t row0 = std::max<int64_t>(ceilSubPixels(yMin - kSampleOffset), p.clip.top);
    const int64_t row1 = std::min<int64_t>(floorSubPixels(yMax - kSampleOffset), p.clip.bottom - 1);
    const int64_t col0 = std::max<int64_t>(ceilSubPixels(xMin - kSampleOffset), p.clip.left);
    const int64_t col1 = std::min<int64_t>(floorSubPixels(xMax - kSampleOffset), p.clip.right - 1);
    if (row0 > row1 || col0 > col1 || !ownsAnyRow(row0, row1)) return;

    // Each edge's bound on the row, stepped from row to row (gpu_raster_setup.h).
    EdgeSteps edges;
    edgeSteps(X, Y, row0, uint64_t(xMax) - uint64_t(xMin), uint64_t(yMax) - uint64_t(yMin), edges);

    PixelPlanes planes;
    buildPlanes(v, X, Y, planes);

    // Rows of the other rasterisers' bands, and those above the window, are stepped over at
    // once, not walked; the walk ends at the window's last row.
    const RowWalk walk{row0, firstOwnedRow(row0), lastWindowRow(row1), col0, col1,
                       int64_t(kBandRows) * (bandCount_ - 1)};
    const bool fused = fused_ && fusedTriangle(planes);
    const bool passedRows = !fused && passedOnly_ && !sampledRowsOn_;
    walkRows(edges, walk, [&](int64_t j, int64_t lo, int64_t hi) __attribute__((always_inline)) {
        if (fused)
            fusedRow(int32_t(j), int32_t(lo), int32_t(hi));
        else if (passedRows)
            passedRow(planes, int32_t(j), int32_t(lo), int32_t(hi), backFace);
        else
            shadeRow(planes, int32_t(j), int32_t(lo), int32_t(hi), backFace, true);
    });
}

namespace {
typedef float RowFloat4 __attribute__((vector_size(16)));

// out[i] = 1 - in[i] for bytes 0 or 1, sixteen at a time (the last n % 16 in at most four
// stores); answers the ones written.
__attribute__((always_inline)) inline uint32_t flipBytes(uint8_t* out, const uint8_t* in, uint32_t n) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    uint32_t i = 0, ones = 0;
#if defined(__SSE2__)
    // (The sum of absolute differences from zero adds up each half's bytes.)
    const __m128i flip = _mm_set1_epi8(1);
    __m128i sums = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), flip);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
        sums = _mm_add_epi64(sums, _mm_sad_epu8(v, _mm_setzero_si128()));
    }
    ones = uint32_t(_mm_cvtsi128_si32(sums)) + uint32_t(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
#endif
    // Bytes of 0 or 1: the sum of a word's (at most eight) is its top byte once multiplied by
    // kOnes, without a call for the population count.
    for (; i + 8 <= n; i += 8) {
        uint64_t a;
        std::memcpy(&a, in + i, 8);
        a ^= kOnes;
        std::memcpy(out + i, &a, 8);
        ones += uint32_t((a * kOnes) >> 56);
    }
    if (n - i >= 4) {
        uint32_t a;
        std::memcpy(&a, in + i, 4);
        a ^= 0x01010101u;
        std::memcpy(out + i, &a, 4);
        ones += (a * 0x01010101u) >> 24;
        i += 4;
    }
    if (n - i >= 2) {
        uint16_t a;
        std::memcpy(&a, in + i, 2);
        a ^= 0x0101u;
        std::memcpy(out + i, &a, 2);
        ones += uint32_t(a & 0xff) + uint32_t(a >> 8);
        i += 2;
    }
    if (i < n) {
        out[i] = uint8_t(in[i] ^ 1u);
        ones += out[i];
    }
    return ones;
}

// out[k] = a + d x float(k) for k = first .. last - 1, eight lanes at a time with AVX2 (the
// last pixels through masked lanes), else four (each lane the scalar expression's two roundings).
#if defined(__SSE2__)
// store::rampRowAvx2 and its last pixels in one call.
__attribute__((target("avx2"))) void rampRowWholeAvx2(float* out, uint32_t first, uint32_t last, float a, float d,
                                                      bool reciprocal) {
    store::rampRowRestAvx2(out, store::rampRowAvx2(out, first, last, a, d, reciprocal), last, a, d, reciprocal);
}
#endif

inline void rampRow(float* out, uint32_t first, uint32_t last, float a, float d) {
#if defined(__SSE2__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2 && exactShortcuts()) {
        rampRowWholeAvx2(out, first, last, a, d, false);
        return;
    }
#endif
    uint32_t k = first;
    const RowFloat4 av = {a, a, a, a}, dv = {d, d, d, d}, four = {4.0f, 4.0f, 4.0f, 4.0f};
    RowFloat4 kv = {float(k), float(k + 1), float(k + 2), float(k + 3)};
    for (; k + 4 <= last; k += 4, kv += four) {
        const RowFloat4 v = av + dv * kv;
        std::memcpy(out + k, &v, sizeof v);
    }
    for (; k < last; ++k) out[k] = a + d * float(k);
}

// A varying's components at pixels first .. last - 1 as the span steps them: (a0 + da x
// float(k)), times w[k] when w is given, each lane rounding as the scalar steps do.
inline void stepVarying(float* out, uint32_t first, uint32_t last, RowFloat4 a0, RowFloat4 da, const float* w) {
#if defined(__SSE2__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    __m128 a, d;
    std::memcpy(&a, &a0, sizeof a);
    std::memcpy(&d, &da, sizeof d);
    const uint32_t k = avx2 ? store::varyingRowAvx2(out, first, last, a, d, w) : first;
    store::varyingRow(out, k, last, a, d, w);
#else
    for (uint32_t k = first; k < last; ++k) {
        const RowFloat4 v = w ? (a0 + da * float(k)) * w[k] : a0 + da * float(k);
        std::memcpy(out + k * 4, &v, sizeof v);
    }
#endif
}

#if defined(__SSE2__)
// A varying's four components at the span's start (sx, sy from the planes' reference point),
// float(c + dx x sx + dy x sy), and their steps float(dx), each operation in double precision
// and rounded as the one-component expression rounds it, two components a register; written
// straight to `at` and `step` (four floats each) so that they are read back whole, not from four
// separate narrow stores. With ddx and ddy, the span's derivatives as shadeRow gives them: with
// perspective (qStart the span's q), float((dx x q - start x q.dx) / q^2) and the same along y;
// without, float(dx) and float(dy).
inline void spanStart(const Plane* comp, double sx, double sy, float* at, float* step, float* ddx, float* ddy,
                      const PixelPlanes& planes, double qStart) {
    const __m128d x = _mm_set1_pd(sx), y = _mm_set1_pd(sy);
    __m128d start[2], dxs[2], dys[2];
    for (int h = 0; h < 2; ++h) {
        const Plane& p0 = comp[2 * h];
        const Plane& p1 = comp[2 * h + 1];
        const __m128d c = _mm_setr_pd(p0.c, p1.c);
        dxs[h] = _mm_setr_pd(p0.dx, p1.dx);
        dys[h] = _mm_setr_pd(p0.dy, p1.dy);
        start[h] = _mm_add_pd(_mm_add_pd(c, _mm_mul_pd(dxs[h], x)), _mm_mul_pd(dys[h], y));
    }
    const auto floats = [](__m128d lo, __m128d hi) { return _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi)); };
    _mm_storeu_ps(at, floats(start[0], start[1]));
    _mm_storeu_ps(step, floats(dxs[0], dxs[1]));
    if (!ddx) return;
    if (!planes.perspective) {
        _mm_storeu_ps(ddx, floats(dxs[0], dxs[1]));
        _mm_storeu_ps(ddy, floats(dys[0], dys[1]));
        return;
    }
    const __m128d q = _mm_set1_pd(qStart), q2 = _mm_set1_pd(qStart * qStart);
    const __m128d qdx = _mm_set1_pd(planes.q.dx), qdy = _mm_set1_pd(planes.q.dy);
    __m128d gx[2], gy[2];
    for (int h = 0; h < 2; ++h) {
        gx[h] = _mm_div_pd(_mm_sub_pd(_mm_mul_pd(dxs[h], q), _mm_mul_pd(start[h], qdx)), q2);
        gy[h] = _mm_div_pd(_mm_sub_pd(_mm_mul_pd(dys[h], q), _mm_mul_pd(start[h], qdy)), q2);
    }
    _mm_storeu_ps(ddx, floats(gx[0], gx[1]));
    _mm_storeu_ps(ddy, floats(gy[0], gy[1]));
}
#endif

#if defined(__SSE2__)
// The start of a run of each varying of `mask` at (sx, sy) from the planes' reference point, as
// spanStart gives it (float(c + dx x sx + dy x sy), each operation in double precision), the
// four components a register; and its steps, float(dx) of each.
__attribute__((target("avx2"))) void runStartsAvx2(const PixelPlanes& planes, uint32_t mask, double sx, double sy,
                                                   PixelRun& run) {
    const __m256d x = _mm256_set1_pd(sx), y = _mm256_set1_pd(sy);
    for (uint32_t var; mask; mask &= mask - 1) {
        var = uint32_t(__builtin_ctz(mask));
        const double (*side)[4] = planes.side[var];
        const __m256d c = _mm256_loadu_pd(side[0]), dx = _mm256_loadu_pd(side[1]), dy = _mm256_loadu_pd(side[2]);
        const __m256d start = _mm256_add_pd(_mm256_add_pd(c, _mm256_mul_pd(dx, x)), _mm256_mul_pd(dy, y));
        _mm_storeu_ps(run.at[var], _mm256_cvtpd_ps(start));
        _mm_storeu_ps(run.step[var], _mm_loadu_ps(planes.step[var]));
    }
}
#endif

// out[k] = 1 / (q0 + dq x float(k)) for k = first .. last - 1, as rampRow.
inline void reciprocalRampRow(float* out, uint32_t first, uint32_t last, float q0, float dq) {
#if defined(__SSE2__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2 && exactShortcuts()) {
        rampRowWholeAvx2(out, first, last, q0, dq, true);
        return;
    }
#endif
    uint32_t k = first;
    const RowFloat4 qv = {q0, q0, q0, q0}, dv = {dq, dq, dq, dq}, four = {4.0f, 4.0f, 4.0f, 4.0f};
    const RowFloat4 one = {1.0f, 1.0f, 1.0f, 1.0f};
    RowFloat4 kv = {float(k), float(k + 1), float(k + 2), float(k + 3)};
    for (; k + 4 <= last; k += 4, kv += four) {
        const RowFloat4 v = one / (qv + dv * kv);
        std::memcpy(out + k, &v, sizeof v);
    }
    for (; k < last; ++k) out[k] = 1.0f / (q0 + dq * float(k));
}
}  // namespace

// (Inlined into fillTriangle's row walk, its one caller: it is called once a row, and only for
// the rasteriser's own rows.)
__attribute__((always_inline)) inline void Rasterizer::passedRow(const PixelPlanes& planes, int32_t y, int32_t x0,
                                                                 int32_t x1, bool backFace) {
    settleSampler0();
    const double sy = double(y) + kSample - planes.y0;
    for (int32_t xs = x0; xs < x1; xs += int32_t(kMaxSpan)) {
        const uint32_t n = uint32_t(std::min<int32_t>(int32_t(kMaxSpan), x1 - xs));
        passedSpan(planes, y, xs, n, double(xs) + kSample - planes.x0, sy, backFace);
    }
}

void Rasterizer::shadeRow(const PixelPlanes& planes, int32_t y, int32_t x0, int32_t x1, bool backFace,
                          bool skipUnpassed) {
    if (!ownsRow(y)) return;
    settleSampler0();
    const double sy = double(y) + kSample - planes.y0;
    for (int32_t xs = x0; xs < x1; xs += int32_t(kMaxSpan)) {
        const uint32_t n = uint32_t(std::min<int32_t>(int32_t(kMaxSpan), x1 - xs));
        if (sampledRowsOn_ && sampledSpan(planes, y, xs, n, backFace)) continue;
        const double sx = double(xs) + kSample - planes.x0;
        if (passedOnly_) {
            passedSpan(planes, y, xs, n, sx, sy, backFace);
            continue;
        }
        // Depth first, where it decides alone which pixels are shaded: a span of which no
        // pixel passes needs no varyings.
        DepthRun tested{0, 0, 0};
        bool wasTested = false;
        if (depthFirst_) {
            const float z0 = float(planes.z.c + planes.z.dx * sx + planes.z.dy * sy) + planes.zBias;
            wasTested = depthRamp(y, xs, n, z0, float(planes.z.dx), &tested);
            if (wasTested && !tested.passed && skipUnpassed) continue;
        }
        double qStart = 1.0;
        // The weights 1 / q serve the varyings alone: a program that reads none needs none.
        if (planes.perspective && varyingMask_) {
            qStart = planes.q.c + planes.q.dx * sx + planes.q.dy * sy;
            const float q0 = float(qStart), dq = float(planes.q.dx);
            reciprocalRampRow(w_.data(), 0, n, q0, dq);
        }
        for (uint32_t m = varyingMask_, var; m; m &= m - 1) {
            var = uint32_t(__builtin_ctz(m));
            float* out = values_.data() + size_t(var) * kMaxSpan * 4;
            // The four components side by side, each lane rounding as the scalar steps do.
            RowFloat4 a0, da;
#if defined(__SSE2__)
            if (exactShortcuts()) {
                alignas(16) float at[4], step[4];
                spanStart(planes.comp[var], sx, sy, at, step, spanDerivatives_ ? span_.ddx[var] : nullptr,
                          span_.ddy[var], planes, qStart);
                std::memcpy(&a0, at, sizeof a0);
                std::memcpy(&da, step, sizeof da);
                stepVarying(out, 0, n, a0, da, planes.perspective ? w_.data() : nullptr);
                continue;
            }
#endif
            for (int c = 0; c < 4; ++c) {
                const Plane& pl = planes.comp[var][c];
                const double start = pl.c + pl.dx * sx + pl.dy * sy;
                a0[c] = float(start);
                da[c] = float(pl.dx);
                if (!spanDerivatives_) continue;
                if (planes.perspective) {
                    const double q2 = qStart * qStart;
                    span_.ddx[var][c] = float((pl.dx * qStart - start * planes.q.dx) / q2);
                    span_.ddy[var][c] = float((pl.dy * qStart - start * planes.q.dy) / q2);
                } else {
                    span_.ddx[var][c] = float(pl.dx);
                    span_.ddy[var][c] = float(pl.dy);
                }
            }
            stepVarying(out, 0, n, a0, da, planes.perspective ? w_.data() : nullptr);
        }
        if (wasTested) {
            finishPassed(y, xs, n, tested.passed);
            continue;
        }
        if (needDepth_) {
            const float z0 = float(planes.z.c + planes.z.dx * sx + planes.z.dy * sy) + planes.zBias;
            const float dz = float(planes.z.dx);
            rampRow(depth_.data(), 0, n, z0, dz);
        }
        finishSpan(y, xs, n, backFace);
    }
}

#if defined(__SSE2__)
namespace {

// The additive store of programRectangle's rows, eight pixels at a time with AVX2: per pixel
// the same operations as its four-pixel loop (two pixels a register). Answers how many pixels
// it stored; the rest are left to the caller.
__attribute__((target("avx2"))) uint32_t additiveRowAvx2(const float* row, uint8_t* dst, uint32_t width,
                                                         bool opaqueTarget) {
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256 rgb = _mm256_castsi256_ps(_mm256_setr_epi32(-1, -1, -1, 0, -1, -1, -1, 0));
    const __m256 alphaOne = _mm256_setr_ps(0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    const __m256 unit = _mm256_set1_ps(255.0f), half = _mm256_set1_ps(0.5f);
    const __m256i alpha = _mm256_set1_epi32(opaqueTarget ? int32_t(0xFF000000u) : 0);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    uint32_t i = 0;
    for (; i + 8 <= width; i += 8) {
        uint8_t* d8 = dst + size_t(i) * 4;
        __m256i q[4];
        for (int k = 0; k < 4; ++k) {
            // Pixels 2k and 2k + 1.
            const __m128i two = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(d8 + k * 8));
            const __m256i px = _mm256_shuffle_epi32(_mm256_cvtepu8_epi32(two), _MM_SHUFFLE(3, 0, 1, 2));
            __m256 d = _mm256_div_ps(_mm256_cvtepi32_ps(px), unit);
            if (opaqueTarget) d = _mm256_or_ps(_mm256_and_ps(d, rgb), alphaOne);
            const __m256 sc = _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(row + size_t(i + 2 * k) * 4), zero), one);
            const __m256 sf = _mm256_and_ps(_mm256_shuffle_ps(sc, sc, _MM_SHUFFLE(3, 3, 3, 3)), rgb);
            const __m256 o = _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(_mm256_mul_ps(sc, sf), _mm256_mul_ps(d, one)), zero), one);
            q[k] = _mm256_shuffle_epi32(_mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(o, unit), half)),
                                        _MM_SHUFFLE(3, 0, 1, 2));
        }
        // packs: (0 2 | 1 3) and (4 6 | 5 7), then bytes (0 2 4 6 | 1 3 5 7), put in order.
        const __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(q[0], q[1]), _mm256_packs_epi32(q[2], q[3]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d8),
                            _mm256_or_si256(_mm256_permutevar8x32_epi32(packed, order), alpha));
    }
    return i;
}

// The opaque store of programRectangle's rows, eight pixels at a time with AVX2: each pixel
// rounded as its four-pixel loop rounds it. Answers how many pixels it stored.
__attribute__((target("avx2"))) uint32_t opaqueRowAvx2(const float* row, uint8_t* dst, uint32_t width,
                                                       bool opaqueTarget) {
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256 unit = _mm256_set1_ps(255.0f), half = _mm256_set1_ps(0.5f);
    const __m256i alpha = _mm256_set1_epi32(opaqueTarget ? int32_t(0xFF000000u) : 0);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    uint32_t i = 0;
    for (; i + 8 <= width; i += 8) {
        __m256i q[4];
        for (int k = 0; k < 4; ++k) {
            const __m256 v = _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(row + size_t(i + 2 * k) * 4), zero), one);
            q[k] = _mm256_shuffle_epi32(_mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(v, unit), half)),
                                        _MM_SHUFFLE(3, 0, 1, 2));
        }
        const __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(q[0], q[1]), _mm256_packs_epi32(q[2], q[3]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + size_t(i) * 4),
                            _mm256_or_si256(_mm256_permutevar8x32_epi32(packed, order), alpha));
    }
    return i;
}

// The masked store of programRectangle's rows (no blend, some channels written), eight pixels
// at a time with AVX2: each pixel's written bytes rounded as store::maskedArgb rounds them, the
// kept bytes (store::keptBytes) as they were. Answers how many pixels it stored.
__attribute__((target("avx2"))) uint32_t maskedRowAvx2(const float* row, uint8_t* dst, uint32_t width,
                                                       bool opaqueTarget, uint32_t kept) {
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256 unit = _mm256_set1_ps(255.0f), half = _mm256_set1_ps(0.5f);
    const __m256i alpha = _mm256_set1_epi32(opaqueTarget ? int32_t(0xFF000000u) : 0);
    const __m256i keep = _mm256_set1_epi32(int32_t(kept));
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    uint32_t i = 0;
    for (; i + 8 <= width; i += 8) {
        __m256i q[4];
        for (int k = 0; k < 4; ++k) {
            const __m256 v = _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(row + size_t(i + 2 * k) * 4), zero), one);
            q[k] = _mm256_shuffle_epi32(_mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(v, unit), half)),
                                        _MM_SHUFFLE(3, 0, 1, 2));
        }
        const __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(q[0], q[1]), _mm256_packs_epi32(q[2], q[3]));
        __m256i* d = reinterpret_cast<__m256i*>(dst + size_t(i) * 4);
        const __m256i words = _mm256_permutevar8x32_epi32(packed, order);
        const __m256i was = _mm256_loadu_si256(d);
        _mm256_storeu_si256(d, _mm256_or_si256(_mm256_or_si256(_mm256_andnot_si256(keep, words), _mm256_and_si256(was, keep)),
                                               alpha));
    }
    return i;
}

// The multiplying store of programRectangle's rows (colour times the target, alpha kept), eight
// pixels at a time with AVX2: per pixel the operations of store::multiplyArgb (two pixels a
// register). Answers how many pixels it stored.
__attribute__((target("avx2"))) uint32_t multiplyRowAvx2(const float* row, uint8_t* dst, uint32_t width,
                                                         bool opaqueTarget) {
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256 rgb = _mm256_castsi256_ps(_mm256_setr_epi32(-1, -1, -1, 0, -1, -1, -1, 0));
    const __m256 alphaOne = _mm256_setr_ps(0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    const __m256 unit = _mm256_set1_ps(255.0f), half = _mm256_set1_ps(0.5f);
    const __m256i alpha = _mm256_set1_epi32(opaqueTarget ? int32_t(0xFF000000u) : 0);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    uint32_t i = 0;
    for (; i + 8 <= width; i += 8) {
        uint8_t* d8 = dst + size_t(i) * 4;
        __m256i q[4];
        for (int k = 0; k < 4; ++k) {
            // Pixels 2k and 2k + 1.
            const __m128i two = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(d8 + k * 8));
            const __m256i px = _mm256_shuffle_epi32(_mm256_cvtepu8_epi32(two), _MM_SHUFFLE(3, 0, 1, 2));
            __m256 d = _mm256_div_ps(_mm256_cvtepi32_ps(px), unit);
            if (opaqueTarget) d = _mm256_or_ps(_mm256_and_ps(d, rgb), alphaOne);
            const __m256 sc = _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(row + size_t(i + 2 * k) * 4), zero), one);
            const __m256 o = _mm256_min_ps(
                _mm256_max_ps(_mm256_add_ps(_mm256_mul_ps(sc, _mm256_and_ps(d, rgb)), _mm256_mul_ps(d, alphaOne)), zero),
                one);
            q[k] = _mm256_shuffle_epi32(_mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(o, unit), half)),
                                        _MM_SHUFFLE(3, 0, 1, 2));
        }
        const __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(q[0], q[1]), _mm256_packs_epi32(q[2], q[3]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d8),
                            _mm256_or_si256(_mm256_permutevar8x32_epi32(packed, order), alpha));
    }
    return i;
}

}  // namespace
#endif

bool Rasterizer::programRectangle(const PixelPlanes& planes, int32_t row0, int32_t row1, int32_t col0, int32_t col1,
                                  bool backFace) {
    const PixelPipeline& p = *pipe_;
    settleSampler0();
    PixelRect rect{};
    rect.x0 = col0;
    rect.x1 = col1 + 1;
    const double sx = double(col0) + kSample - planes.x0;
    for (uint32_t m = varyingMask_, var; m; m &= m - 1) {
        var = uint32_t(__builtin_ctz(m));
        for (int c = 0; c < 4; ++c) {
            const Plane& pl = planes.comp[var][c];
            rect.ddx[var][c] = float(pl.dx);
            rect.ddy[var][c] = float(pl.dy);
        }
    }
    const uint32_t width = uint32_t(rect.x1 - rect.x0);
    Surface* target = p.colour[0];
    const bool direct = target && p.colourCount == 1 && !p.blend && (p.writeMask[0] & 0xf) == 0xf && !p.srgbWrite &&
                        (!p.alphaTest || p.alphaFunc == Compare::Always) &&
                        (target->format() == Format::A8R8G8B8 || target->format() == Format::X8R8G8B8);
    const bool opaqueTarget = target && target->format() == Format::X8R8G8B8;
    // Source over (alpha's source factor the source's alpha or one) stores a pixel of source
    // alpha 1 as the direct store does: a band whose alphas are all 1 is stored straight.
    auto isOver = [](const BlendChannel& b, Blend src) {
        return b.src == src && b.dst == Blend::InvSrcAlpha && b.op == BlendOp::Add;
    };
    const bool over = target && p.colourCount == 1 && p.blend && (p.writeMask[0] & 0xf) == 0xf && !p.srgbWrite &&
                      (!p.alphaTest || p.alphaFunc == Compare::Always) &&
                      (target->format() == Format::A8R8G8B8 || target->format() == Format::X8R8G8B8) &&
                      exactShortcuts() && isOver(p.colourBlend, Blend::SrcAlpha) &&
                      (isOver(p.alphaBlend, Blend::SrcAlpha) || isOver(p.alphaBlend, Blend::One));
    // Additive (colour by source alpha plus the target, alpha kept): stored straight from the
    // rectangle's rows with the span writer's arithmetic (store::addArgb); source over likewise
    // (store::overArgb) for bands that are not all opaque.
    const bool additive = target && p.colourCount == 1 && p.blend && (p.writeMask[0] & 0xf) == 0xf && !p.srgbWrite &&
                          (!p.alphaTest || p.alphaFunc == Compare::Always) &&
                          (target->format() == Format::A8R8G8B8 || target->format() == Format::X8R8G8B8) &&
                          exactShortcuts() && p.colourBlend.src == Blend::SrcAlpha && p.colourBlend.dst == Blend::One &&
                          p.colourBlend.op == BlendOp::Add && p.alphaBlend.src == Blend::Zero &&
                          p.alphaBlend.dst == Blend::One && p.alphaBlend.op == BlendOp::Add;
    const bool overAlphaOne = over && isOver(p.alphaBlend, Blend::One);
    // Some channels written without blending (store::maskedArgb), or the colour times the target
    // with its alpha kept (store::multiplyArgb): stored straight likewise.
    const bool argbPlain = target && p.colourCount == 1 && !p.srgbWrite && (!p.alphaTest || p.alphaFunc == Compare::Always) &&
                           (target->format() == Format::A8R8G8B8 || target->format() == Format::X8R8G8B8) &&
                           exactShortcuts();
    const uint32_t writeMask = p.writeMask[0] & 0xf;
    const bool masked = argbPlain && !p.blend && writeMask != 0xf && writeMask != 0;
    const bool multiply = argbPlain && p.blend && writeMask == 0xf && p.colourBlend.src == Blend::DestColor &&
                          p.colourBlend.dst == Blend::Zero && p.colourBlend.op == BlendOp::Add &&
                          p.alphaBlend.src == Blend::Zero && p.alphaBlend.dst == Blend::One &&
                          p.alphaBlend.op == BlendOp::Add;
    // One-channel float targets written whole without blending: each pixel's red stored as is
    // (the general store's float write).
    const bool directFloat = target && p.colourCount == 1 && !p.blend && writeMask == 0xf && !p.srgbWrite &&
                             (!p.alphaTest || p.alphaFunc == Compare::Always) && target->format() == Format::R32F &&
                             exactShortcuts();
    uint8_t* targetBits = nullptr;
    size_t targetPitch = 0;
    if (direct || over || additive || masked || multiply || directFloat) {
        targetBits = heldColour_[0] ? heldColour_[0] : target->bits();
        targetPitch = target->pitch();
    }
    // The rows this rasteriser owns, one band of kBandRows at a time: the rectangles a program
    // shades start on the same rows however many rasterisers share the draw, so the coordinates
    // it steps from a rectangle's first row (in float) are the same too.
    bool first = true;
    const int32_t last = int32_t(lastWindowRow(row1));
    for (int32_t y = int32_t(firstOwnedRow(row0)); y <= last;) {
        if (!ownsRow(y)) {
            ++y;
            continue;
        }
        const int32_t bandEnd = int32_t((int64_t(y) / kBandRows + 1) * kBandRows);
        int32_t end = y + 1;
        while (end <= row1 && end < bandEnd) ++end;
        rect.y0 = y;
        rect.y1 = end;
        const double sy = double(y) + kSample - planes.y0;
        for (uint32_t m = varyingMask_, var; m; m &= m - 1) {
            var = uint32_t(__builtin_ctz(m));
            for (int c = 0; c < 4; ++c) {
                const Plane& pl = planes.comp[var][c];
                rect.at[var][c] = float(pl.c + pl.dx * sx + pl.dy * sy);
            }
        }
        rectColours_.resize(size_t(width) * size_t(end - y) * 4);
        auto* colours = reinterpret_cast<float (*)[4]>(rectColours_.data());
        if (!p.program->shadeRect(p.context, rect, colours)) {
            // Declined: the caller shades the rows this far unshaded (none when it was the first).
            if (first) return false;
            for (int32_t j = y; j <= row1; ++j) shadeRow(planes, j, col0, col1 + 1, backFace, true);
            return true;
        }
        first = false;
#if defined(__SSE2__)
        bool opaqueBand = direct;
        if (!direct && over) {
            opaqueBand = true;
            const size_t pixels = size_t(width) * size_t(end - y);
            for (size_t i = 0; i < pixels && opaqueBand; ++i) opaqueBand = colours[i][3] >= 1.0f;
        }
        if (opaqueBand) {
            // Opaque 8-bit ARGB with every channel written and no test: stored straight.
            const __m128i alpha = _mm_set1_epi32(opaqueTarget ? int32_t(0xFF000000u) : 0);
            for (int32_t j = y; j < end; ++j) {
                const float* row = rectColours_.data() + size_t(j - y) * width * 4;
                uint8_t* dst = targetBits + size_t(j) * targetPitch + size_t(col0) * 4;
                static const bool avx2 = __builtin_cpu_supports("avx2");
                uint32_t i = avx2 ? opaqueRowAvx2(row, dst, width, opaqueTarget) : 0;
                // Four pixels a store, each rounded as storeArgb rounds one.
                const __m128 unit = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
                auto quantise = [&](uint32_t k) {
                    const __m128 v = store::clampUnit(_mm_loadu_ps(row + size_t(k) * 4));
                    return _mm_shuffle_epi32(_mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, unit), half)),
                                             _MM_SHUFFLE(3, 0, 1, 2));  // b, g, r, a
                };
                for (; i + 4 <= width; i += 4) {
                    const __m128i lo = _mm_packs_epi32(quantise(i), quantise(i + 1));
                    const __m128i hi = _mm_packs_epi32(quantise(i + 2), quantise(i + 3));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + size_t(i) * 4),
                                     _mm_or_si128(_mm_packus_epi16(lo, hi), alpha));
                }
                for (; i < width; ++i)
                    store::storeArgb(store::clampUnit(_mm_loadu_ps(row + size_t(i) * 4)), alpha, dst + size_t(i) * 4);
                passed_ += width;
            }
            y = end;
            continue;
        }
        if (directFloat) {
            for (int32_t j = y; j < end; ++j) {
                const float* row = rectColours_.data() + size_t(j - y) * width * 4;
                uint8_t* dst = targetBits + size_t(j) * targetPitch + size_t(col0) * 4;
                for (uint32_t i = 0; i < width; ++i) std::memcpy(dst + size_t(i) * 4, row + size_t(i) * 4, 4);
                passed_ += width;
            }
            y = end;
            continue;
        }
        if (masked || multiply) {
            static const bool avx2 = __builtin_cpu_supports("avx2");
            const uint32_t kept = store::keptBytes(writeMask);
            for (int32_t j = y; j < end; ++j) {
                const float* row = rectColours_.data() + size_t(j - y) * width * 4;
                uint8_t* dst = targetBits + size_t(j) * targetPitch + size_t(col0) * 4;
                uint32_t i = 0;
                if (avx2)
                    i = masked ? maskedRowAvx2(row, dst, width, opaqueTarget, kept)
                               : multiplyRowAvx2(row, dst, width, opaqueTarget);
                for (; i < width; ++i) {
                    const __m128 c = _mm_loadu_ps(row + size_t(i) * 4);
                    if (masked)
                        store::maskedArgb(c, dst + size_t(i) * 4, opaqueTarget, kept);
                    else
                        store::multiplyArgb(c, dst + size_t(i) * 4, opaqueTarget);
                }
                passed_ += width;
            }
            y = end;
            continue;
        }
        if (additive || over) {
            for (int32_t j = y; j < end; ++j) {
                const float* row = rectColours_.data() + size_t(j - y) * width * 4;
                uint8_t* dst = targetBits + size_t(j) * targetPitch + size_t(col0) * 4;
                if (additive) {
                    // Four pixels at a time, each as store::addArgb computes it (a source alpha of
                    // 0 there leaves the bytes, which s x 0 + d x 1 stores back as they were).
                    static const bool avx2 = __builtin_cpu_supports("avx2");
                    uint32_t i = avx2 ? additiveRowAvx2(row, dst, width, opaqueTarget) : 0;
                    const __m128i zero = _mm_setzero_si128();
                    const __m128 rgb = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
                    const __m128 alphaOne = _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f);
                    const __m128 unit = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f), one = _mm_set1_ps(1.0f);
                    const __m128i alpha = _mm_set1_epi32(opaqueTarget ? int32_t(0xFF000000u) : 0);
                    for (; i + 4 <= width; i += 4) {
                        uint8_t* d4 = dst + size_t(i) * 4;
                        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d4));
                        const __m128i lo16 = _mm_unpacklo_epi8(bytes, zero), hi16 = _mm_unpackhi_epi8(bytes, zero);
                        const __m128i px[4] = {_mm_unpacklo_epi16(lo16, zero), _mm_unpackhi_epi16(lo16, zero),
                                               _mm_unpacklo_epi16(hi16, zero), _mm_unpackhi_epi16(hi16, zero)};
                        __m128i q[4];
                        for (int k = 0; k < 4; ++k) {
                            __m128 d = _mm_div_ps(_mm_cvtepi32_ps(_mm_shuffle_epi32(px[k], _MM_SHUFFLE(3, 0, 1, 2))), unit);
                            if (opaqueTarget) d = _mm_or_ps(_mm_and_ps(d, rgb), alphaOne);
                            const __m128 sc = store::clampUnit(_mm_loadu_ps(row + size_t(i + k) * 4));
                            const __m128 sf = _mm_and_ps(_mm_shuffle_ps(sc, sc, _MM_SHUFFLE(3, 3, 3, 3)), rgb);
                            const __m128 o = store::clampUnit(_mm_add_ps(_mm_mul_ps(sc, sf), _mm_mul_ps(d, one)));
                            q[k] = _mm_shuffle_epi32(_mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(o, unit), half)),
                                                     _MM_SHUFFLE(3, 0, 1, 2));
                        }
                        const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(q[0], q[1]), _mm_packs_epi32(q[2], q[3]));
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(d4), _mm_or_si128(packed, alpha));
                    }
                    for (; i < width; ++i)
                        store::addArgb(_mm_loadu_ps(row + size_t(i) * 4), dst + size_t(i) * 4, opaqueTarget);
                } else {
                    for (uint32_t i = 0; i < width; ++i)
                        store::overArgb(_mm_loadu_ps(row + size_t(i) * 4), dst + size_t(i) * 4, opaqueTarget,
                                        overAlphaOne);
                }
                passed_ += width;
            }
            y = end;
            continue;
        }
#endif
        for (int32_t j = y; j < end; ++j) {
            const float* row = rectColours_.data() + size_t(j - y) * width * 4;
            for (uint32_t xs = 0; xs < width; xs += kMaxSpan) {
                const uint32_t n = std::min<uint32_t>(kMaxSpan, width - xs);
                std::memcpy(colours_.data(), row + size_t(xs) * 4, size_t(n) * 16);
                std::memset(killed_.data(), 0, n);
                writeShaded(j, col0 + int32_t(xs), n, backFace);
            }
        }
        y = end;
    }
    return true;
}

bool Rasterizer::clearedSpanFails(int32_t y, int32_t x0, uint32_t n, float z0, float dz, Compare func) const {
    // The ramp's depths, each rounded once, lie between its ends where both lie in 0 .. 1 (as
    // the test takes them: see depthRampTestRow), and so do their rounded depths.
    const float tail = z0 + dz * float(n - 1);
    uint32_t headBits, tailBits;
    std::memcpy(&headBits, &z0, 4);
    std::memcpy(&tailBits, &tail, 4);
    if (std::max(headBits, tailBits) > 0x3f800000u) return false;
    const uint32_t head = quantiseDepth(z0, true), last = quantiseDepth(tail, true);
    const uint32_t lo = std::min(head, last), hi = std::max(head, last);
    const int64_t right = int64_t(x0) + n;
    for (uint32_t i = 0; i < clearedCount_; ++i) {
        const Rect& c = clearedRects_[i];
        if (y < c.top || y >= c.bottom || x0 < c.left || right > c.right) continue;
        const uint32_t stored = clearedWords_[i] >> 8;
        switch (func) {
            case Compare::GreaterEqual: if (hi < stored) return true; break;
            case Compare::Greater: if (hi <= stored) return true; break;
            case Compare::LessEqual: if (lo > stored) return true; break;
            case Compare::Less: if (lo >= stored) return true; break;
            default: break;
        }
    }
    return false;
}

// (Inlined into its two callers in this file: it is called once a span.)
__attribute__((always_inline)) inline bool Rasterizer::depthRamp(int32_t y, int32_t x0, uint32_t n, float z0, float dz,
                                                                 DepthRun* run, bool killed) {
    if (!rampDepth_) return false;
    // The depth bytes asked for at the draw's first span (nothing else writes the surface until
    // the draw ends).
    if (!depthBytes_) {
        Surface& ds = *pipe_->depth;
        depthBytes_ = heldDepth_ ? heldDepth_ : ds.bits();
        depthPitch_ = ds.pitch();
    }
    const Compare func = pipe_->depthFunc;
    if (clearedCount_ && n && clearedSpanFails(y, x0, n, z0, dz, func)) {
        // As the test itself answers a row whose every stored depth fails.
        std::memset(killed ? killed_.data() : live_.data(), killed ? 1 : 0, n);
        *run = DepthRun{0, n, 0};
        return true;
    }
    uint8_t* row = const_cast<uint8_t*>(depthBytes_) + size_t(y) * depthPitch_ + size_t(x0) * 4;
    *run = depthRampTestRowAvx2(row, killed ? killed_.data() : live_.data(), n, z0, dz,
                                func == Compare::Less || func == Compare::Greater, pipe_->depthWrite, killed,
                                func == Compare::GreaterEqual || func == Compare::Greater);
    return true;
}

void Rasterizer::passedSpan(const PixelPlanes& planes, int32_t y, int32_t x0, uint32_t n, double sx, double sy,
                            bool backFace) {
    // The depths as shadeRow computes them, tested first (finishSpan's depth-first order).
    const float z0 = float(planes.z.c + planes.z.dx * sx + planes.z.dy * sy) + planes.zBias;
    const float dz = planes.zStep;
    uint8_t* live = live_.data();
    uint32_t first = 0, last = n;
    DepthRun tested;
    // For a run the program may shade itself, the test writes the killed bytes it takes (from
    // the span's first pixel: the run's from killed_ + first).
    bool killedTested = false;
    if (depthRamp(y, x0, n, z0, dz, &tested, runsOn_)) {
        killedTested = runsOn_;
        if (!tested.passed) return;
        first = tested.first;
        last = tested.last;
    } else {
        rampRow(depth_.data(), 0, n, z0, dz);
        std::memset(live, 1, n);
        depthStencil(y, x0, n, backFace);
        // The first and last live bytes, eight bytes a look (little-endian words: the lowest set
        // byte is the first pixel).
        for (uint64_t word; first + 8 <= n; first += 8) {
            std::memcpy(&word, live + first, 8);
            if (word) {
                first += uint32_t(__builtin_ctzll(word)) / 8;
                break;
            }
        }
        while (first < n && !live[first]) ++first;
        if (first == n) return;
        for (uint64_t word; last >= first + 8; last -= 8) {
            std::memcpy(&word, live + last - 8, 8);
            if (word) {
                last -= uint32_t(__builtin_clzll(word)) / 8;
                break;
            }
        }
        while (!live[last - 1]) --last;
    }
    // Each pixel's values as shadeRow's loops give them, for pixels first .. last - 1 alone.
    double qStart = 1.0;
    if (planes.perspective) {
        qStart = planes.q.c + planes.q.dx * sx + planes.q.dy * sy;
        reciprocalRampRow(w_.data(), first, last, float(qStart), planes.qStep);
    }
    const PixelPipeline& p = *pipe_;
    const uint32_t m = last - first;
    if (runsOn_) {
        // The program may shade the run from the varyings' steps itself.
        PixelRun run;
        run.x = x0 + int32_t(first);
        run.y = y;
        run.first = first;
        run.count = m;
        run.perspective = planes.perspective;
        run.w = w_.data() + first;
        run.colourScale = nullptr;
#if defined(__SSE2__)
        static const bool avx2 = __builtin_cpu_supports("avx2");
        if (avx2)
            runStartsAvx2(planes, varyingMask_, sx, sy, run);
        else
#endif
            for (uint32_t mask = varyingMask_, var; mask; mask &= mask - 1) {
                var = uint32_t(__builtin_ctz(mask));
                for (int c = 0; c < 4; ++c) {
                    const Plane& pl = planes.comp[var][c];
                    run.at[var][c] = float(pl.c + pl.dx * sx + pl.dy * sy);
                    run.step[var][c] = planes.step[var][c];
                }
            }
        // (live and killed bytes are 0 or 1: each the other's complement.)
        uint8_t* killed = killed_.data();
        if (killedTested)
            killed += first;
        else
            flipBytes(killed, live + first, m);
        auto* colours = reinterpret_cast<float (*)[4]>(colours_.data());
        if (p.program->shadeRun(p.context, run, colours, killed)) {
            const uint32_t count = flipBytes(live, killed, m);
            if (!count) return;
            passed_ += count;
            writeColour(y, x0 + int32_t(first), m);
            return;
        }
        // Declined (the killed bytes left as they were): not asked again in this draw.
        runsOn_ = false;
        if (killedTested) flipBytes(live + first, killed, m);
    }
    for (uint32_t m = varyingMask_, var; m; m &= m - 1) {
        var = uint32_t(__builtin_ctz(m));
        float* out = values_.data() + size_t(var) * kMaxSpan * 4;
        RowFloat4 a0, da;
#if defined(__SSE2__)
        alignas(16) float at[4], step[4];
        spanStart(planes.comp[var], sx, sy, at, step, nullptr, nullptr, planes, qStart);
        std::memcpy(&a0, at, sizeof a0);
        std::memcpy(&da, step, sizeof da);
#else
        for (int c = 0; c < 4; ++c) {
            const Plane& pl = planes.comp[var][c];
            a0[c] = float(pl.c + pl.dx * sx + pl.dy * sy);
            da[c] = float(pl.dx);
        }
#endif
        stepVarying(out, first, last, a0, da, planes.perspective ? w_.data() : nullptr);
    }
    // The program sees the pixels from the first passing one to the last, the others killed.
    span_.x = x0 + int32_t(first);
    span_.y = y;
    span_.count = m;
    for (uint32_t var = 0; var < kVaryingCount; ++var)
        span_.values[var] = reinterpret_cast<const float (*)[4]>(values_.data() + size_t(var) * kMaxSpan * 4) + first;
    store::zeroFlags(killed_.data(), live + first, m);
    auto* colours = reinterpret_cast<float (*)[4]>(colours_.data());
    p.program->shade(p.context, span_, colours, killed_.data());
    for (uint32_t var = 0; var < kVaryingCount; ++var)
        span_.values[var] = reinterpret_cast<const float (*)[4]>(values_.data() + size_t(var) * kMaxSpan * 4);
    const uint32_t count = store::zeroFlags(live, killed_.data(), m);
    if (!count) return;
    passed_ += count;
    writeColour(y, x0 + int32_t(first), m);
}

void Rasterizer::finishSpan(int32_t y, int32_t x0, uint32_t n, bool backFace) {
    if (depthFirst_) {
        // Depth decides alone which pixels are written: tested (and written) first, the program
        // is run only for a span of which some pixel passed, and their colours written.
        std::memset(live_.data(), 1, n);
        depthStencil(y, x0, n, backFace);
        finishPassed(y, x0, n, store::sumFlags(live_.data(), n));
        return;
    }
    shadeSpan(y, x0, n);
    writeShaded(y, x0, n, backFace);
}

void Rasterizer::finishPassed(int32_t y, int32_t x0, uint32_t n, uint32_t count) {
    if (!count) return;
    if (pipe_->program->mayDiscard()) {
        // The program sees the failed pixels as discarded already; its own discards are
        // then taken out of the written ones.
        shadeSpan(y, x0, n, live_.data());
        count = store::keepUnkilledFlags(live_.data(), killed_.data(), n);
        if (!count) return;
    } else {
        shadeSpan(y, x0, n);
    }
    passed_ += count;
    writeColour(y, x0, n);
}

void Rasterizer::shadeSpan(int32_t y, int32_t x0, uint32_t n, const uint8_t* live) {
    const PixelPipeline& p = *pipe_;
    span_.x = x0;
    span_.y = y;
    span_.count = n;
    if (live)
        store::zeroFlags(killed_.data(), live, n);
    else
        std::memset(killed_.data(), 0, n);
    auto* colours = reinterpret_cast<float (*)[4]>(colours_.data());
    if (p.program) {
        if (outputs_[1] && p.colourCount > 1) {
            float (*targets[kMaxRenderTargets])[4] = {colours};
            for (uint32_t t = 1; t < kMaxRenderTargets; ++t)
                targets[t] = reinterpret_cast<float (*)[4]>(extraColours_[t - 1].data());
            p.program->shadeTargets(p.context, span_, targets, killed_.data());
        } else {
            p.program->shade(p.context, span_, colours, killed_.data());
        }
    }
}

uint32_t Rasterizer::writeShaded(int32_t y, int32_t x0, uint32_t n, bool backFace) {
    const PixelPipeline& p = *pipe_;
    auto* colours = reinterpret_cast<float (*)[4]>(colours_.data());
    uint8_t* live = live_.data();
    store::zeroFlags(live, killed_.data(), n);
    if (p.alphaTest)
        for (uint32_t i = 0; i < n; ++i)
            if (live[i] && !compare<uint32_t>(p.alphaFunc, uint32_t(clamp01(colours[i][3]) * 255.0f + 0.5f), p.alphaRef))
                live[i] = 0;
    return writeLive(y, x0, n, backFace);
}

uint32_t Rasterizer::writeLive(int32_t y, int32_t x0, uint32_t n, bool backFace) {
    const uint8_t* live = live_.data();
    if (needDepth_) depthStencil(y, x0, n, backFace);
    const uint32_t count = store::sumFlags(live, n);
    if (!count) return 0;
    passed_ += count;
    writeColour(y, x0, n);
    return count;
}

namespace {

// The target's bytes for writing pixels k0 .. k1 of row y alone, by `owner` (Surface::owns).
uint8_t* lineBits(Surface& target, int64_t k0, int64_t k1, int32_t y, uint64_t owner) {
    return target.bitsWithin(Rect{int32_t(k0), y, int32_t(k1) + 1, y + 1}, owner);
}

// Puts back the bytes a line last wrote at its pixels `rest` (of its row, among its last ones)
// into the target's bytes `bits`.
void putTail(uint8_t* bits, size_t pitch, const KeptLines::Line& was, const Rect& rest) {
    std::memcpy(bits + size_t(rest.top) * pitch + size_t(rest.left) * 4, was.tail + size_t(rest.left - was.tailFrom) * 4,
                size_t(rest.right - rest.left) * 4);
}

// A standing line's pixels still to draw, `rest` (of its row), when they lie among the last
// pixels it wrote: they take those bytes back, leaving nothing to draw.
void restoreTail(const KeptLines& kept, Surface& target, uint64_t owner, Rect& rest) {
    if (rest.left >= rest.right) return;
    const KeptLines::Line& was = kept.lines[size_t(rest.top)];
    if (was.tailFrom < 0 || rest.left < was.tailFrom) return;
    putTail(lineBits(target, rest.left, rest.right - 1, rest.top, owner), target.pitch(), was, rest);
    rest.right = rest.left;
}

// Whether two vertices have the same bytes but for y.
bool sameButY(const RasterVertex& v, const RasterVertex& w) {
    static_assert(offsetof(RasterVertex, y) == sizeof(float) && offsetof(RasterVertex, z) == 2 * sizeof(float));
    return std::memcmp(&v, &w, sizeof(float)) == 0 &&
           std::memcmp(&v.z, &w.z, sizeof(RasterVertex) - offsetof(RasterVertex, z)) == 0;
}

}  // namespace

void Rasterizer::copyLineMemoBytes() {
    LineMemo& memo = lineMemo_[0];
    if (memo.bytesRow < 0) return;
    if (memo.valid && memo.bytesKept) {
        const Surface& target = *pipe_->colour[0];
        std::memcpy(memo.bytes.data(), target.bits() + size_t(memo.bytesRow) * target.pitch() + size_t(memo.k0) * memoBytes_,
                    size_t(memo.k1 - memo.k0 + 1) * memoBytes_);
    }
    memo.bytesRow = -1;
}

void Rasterizer::LineMemo::start(const RasterVertex& from, const RasterVertex& to, int64_t first, int64_t last,
                                 uint32_t pixelBytes) {
    valid = false;
    bytesRow = -1;
    a = from;
    b = to;
    k0 = first;
    k1 = last;
    const size_t n = size_t(last - first + 1);
    colours.resize(n * 4);
    killed.resize(n);
    rows.resize(n);
    bytes.resize(n * pixelBytes);
    bytesKept = pixelBytes != 0;
}

bool Rasterizer::standingLine(KeptLines& kept, Surface& target, uint64_t owner, int64_t k0, int64_t k1, int32_t y) {
    StandingRows& s = standing_;
    // A block of rows from row y down, asked of the target (or, with perLine, left to each line).
    constexpr int32_t kBlockRows = 32;
    auto begin = [&](bool perLine) {
        finishStanding();
        s.target = &target;
        s.owner = owner;
        s.k0 = k0;
        s.k1 = k1;
        s.top = y;
        s.bottom = std::min(pipe_->clip.bottom, y + kBlockRows);
        s.perLine = perLine;
        if (!perLine) s.rest = target.unowned(Rect{int32_t(k0), y, int32_t(k1) + 1, s.bottom}, owner);
        s.runTop = s.runBottom = y;
    };
    if (s.target != &target || s.owner != owner || s.k0 != k0 || s.k1 != k1 || y < s.top || y >= s.bottom) begin(false);
    const KeptLines::Line& was = kept.lines[size_t(y)];
    Rect rest{s.rest.left, y, s.rest.right, y + 1};
    if (y < s.rest.top || y >= s.rest.bottom) rest.right = rest.left;
    // More than the last pixels of lines in the block: each line asks of its row.
    if (!s.perLine && rest.left < rest.right && (was.tailFrom < 0 || rest.left < was.tailFrom)) begin(true);
    if (s.perLine) {
        rest = target.unowned(Rect{int32_t(k0), y, int32_t(k1) + 1, y + 1}, owner);
        if (rest.left < rest.right && lineMemo_[0].bytesRow == y) copyLineMemoBytes();
        restoreTail(kept, target, owner, rest);
        if (rest.left < rest.right) return false;
        keepLine(kept, target, y, true);
        return true;
    }
    if (rest.left < rest.right) {
        if (lineMemo_[0].bytesRow == y) copyLineMemoBytes();
        if (!s.bits) s.bits = target.bitsWithin(s.rest, owner);
        putTail(s.bits, target.pitch(), was, rest);
    }
    // The line's record stands as it was (its bytes, its last pixels'); the rows are noted as
    // the lines' a run at a time.
    if (y != s.runBottom) {
        const int32_t top = s.runTop, end = s.runBottom;
        if (end > top) target.noteOwned(Rect{int32_t(k0), top, int32_t(k1) + 1, end}, owner);
        s.runTop = y;
    }
    s.runBottom = y + 1;
    return true;
}

void Rasterizer::finishStanding() {
    StandingRows& s = standing_;
    if (!s.target) return;
    if (!s.perLine && s.runBottom > s.runTop)
        s.target->noteOwned(Rect{int32_t(s.k0), s.runTop, int32_t(s.k1) + 1, s.runBottom}, s.owner);
    s = StandingRows{};
}

void Rasterizer::line(const RasterVertex& a, const RasterVertex& b) {
    settleSampler0();
    const PixelPipeline& p = *pipe_;
    const float dx = b.x - a.x, dy = b.y - a.y;
    if (dx == 0.0f && dy == 0.0f) return;
    const bool xMajor = std::fabs(dx) >= std::fabs(dy);
    const double ma = xMajor ? a.x : a.y, mb = xMajor ? b.x : b.y;
    const double na = xMajor ? a.y : a.x, nb = xMajor ? b.y : b.x;
    // Samples along the major axis from the start (included) to the end (included only with
    // the last-pixel state), visited in increasing order.
    int64_t k0, k1;
    const double sample = kSample;
    if (mb > ma) {
        k0 = int64_t(std::ceil(ma - sample));
        k1 = p.lastPixel ? int64_t(std::floor(mb - sample)) : int64_t(std::ceil(mb - sample)) - 1;
    } else {
        k1 = int64_t(std::floor(ma - sample));
        k0 = p.lastPixel ? int64_t(std::ceil(mb - sample)) : int64_t(std::floor(mb - sample)) + 1;
    }
    const int32_t clipLo = xMajor ? p.clip.left : p.clip.top, clipHi = (xMajor ? p.clip.right : p.clip.bottom) - 1;
    k0 = std::max<int64_t>(k0, clipLo);
    k1 = std::min<int64_t>(k1, clipHi);
    if (k0 > k1) return;

    // COLOR0 alpha 0 at both ends of a program whose alpha is COLOR0's times something gives
    // every pixel alpha 0; an alpha test that rejects 0 leaves nothing to draw (the invisible
    // lines that join strips).
    if (p.alphaTest && !compare<uint32_t>(p.alphaFunc, 0, p.alphaRef) && p.program &&
        (varyingMask_ & varyingBit(VaryingColor0)) && a.varying[VaryingColor0][3] == 0.0f &&
        b.varying[VaryingColor0][3] == 0.0f) {
        const PixelProgram::Form form = p.program->form();
        if (form == PixelProgram::Form::Colour || form == PixelProgram::Form::TextureTimesColour) return;
    }

    const double len = mb - ma;
    const bool perspective = a.q != b.q;
    const double qStep = double(b.q) - a.q, zStep = double(b.z) - a.z, minorStep = nb - na;

    auto minorAt = [&](int64_t k) {
        const double t = (double(k) + sample - ma) / len;
        return int32_t(std::floor(na + t * minorStep - sample + 0.5));
    };

    // An x-major line equal to an earlier one of the draw but for its rows takes that line's
    // colours when each of its pixels lies on the earlier one's row moved by the same amount, so
    // that its spans are those of the earlier line. Horizontal and sloping lines keep one each.
    // A horizontal line of the sampled-rows path stored straight (4-byte pixels): whether the
    // line drawn last on its target row y stands for it.
    bool keptStands = false;
    auto keptLines = [&](int32_t y) -> KeptLines* {
        SampledRows& s = *sampledRows_;
        if (!sampledRowsOn_ || s.direct != SampledRows::Direct::Store || memoBytes_ != 4 || a.y != b.y) return nullptr;
        if (s.kept.keyDraw != s.kept.draw) {
            KeptLines::Key key;
            std::memset(&key, 0, sizeof key);
            key.target = p.colour[0];
            key.texels = s.texels;
            key.pitch = s.pitch;
            key.width = s.width;
            key.height = s.height;
            key.rowBytes = uint32_t(s.width) * (s.kind == SampledTexels::Argb || s.kind == SampledTexels::Xrgb ? 4 : 2);
            key.addressU = s.addressU;
            key.addressV = s.addressV;
            std::memcpy(key.alphaBits, s.alphaBits, sizeof key.alphaBits);
            key.kind = uint8_t(s.kind);
            key.opaque = s.opaque;
            key.shortcuts = exactShortcuts();
            key.path = uint8_t(gammaRowPath());
            keepKey(s.kept, key);
        }
        keptStands = keptLine(s.kept, a, b, k0, k1, y, a.varying[VaryingTexCoord0][1]);
        return &s.kept;
    };
    // A horizontal line of the sampled-rows path whose COLOR0 and v do not change along it (a
    // component that starts at -0 is left to the loop below, which gives zeros of either sign).
    const float(*va)[4] = a.varying;
    const float(*vb)[4] = b.varying;
    auto fixed = [](float from, float to) { return from == to && !(from == 0.0f && std::signbit(from)); };
    const bool sampledLine =
        fixed(va[VaryingTexCoord0][1], vb[VaryingTexCoord0][1]) && fixed(va[VaryingColor0][0], vb[VaryingColor0][0]) &&
        fixed(va[VaryingColor0][1], vb[VaryingColor0][1]) && fixed(va[VaryingColor0][2], vb[VaryingColor0][2]) &&
        fixed(va[VaryingColor0][3], vb[VaryingColor0][3]);
    // Such a line stored straight that stands whole (or but for the last pixels it wrote, which
    // take their bytes back) is done before anything else is set up, becoming the horizontal
    // memo (its bytes in its row) as when drawn through the path.
    if (sampledRowsOn_ && xMajor && a.y == b.y && !perspective && sampledLine && exactShortcuts()) {
        const int32_t y = minorAt(k0);
        KeptLines* kept = y >= p.clip.top && y < p.clip.bottom ? keptLines(y) : nullptr;
        if (kept && keptStands && standingLine(*kept, *p.colour[0], keptOwner(*kept), k0, k1, y)) {
            passed_ += uint32_t(k1 - k0 + 1);
            if (memoLines_) {
                LineMemo& memo = lineMemo_[0];
                memo.start(a, b, k0, k1, memoBytes_);
                memo.rows[0] = y;
                memo.bytesRow = y;
                memo.valid = true;
                kept->memoWhole = true;
            }
            return;
        }
    }
    // Anything else may read or write the target.
    finishStanding();
    // Only horizontal lines take the horizontal memo; others may write its row.
    if (a.y != b.y) copyLineMemoBytes();
    LineMemo* memo = nullptr;
    if (memoLines_ && xMajor) {
        memo = &lineMemo_[a.y == b.y ? 0 : 1];
        bool same = memo->valid && memo->k0 == k0 && memo->k1 == k1 && sameButY(a, memo->a) && sameButY(b, memo->b);
        int32_t shift = 0;
        if (same && a.y == b.y) {
            // Horizontal: every pixel on the row of the first, as the earlier line's.
            const int32_t y = minorAt(k0);
            shift = y - memo->rows[0];
            same = y >= p.clip.top && y < p.clip.bottom;
        }
        for (int64_t k = k0; same && a.y != b.y && k <= k1; ++k) {
            const int32_t y = minorAt(k);
            if (k == k0) shift = y - memo->rows[0];
            same = y - memo->rows[size_t(k - k0)] == shift && y >= p.clip.top && y < p.clip.bottom;
        }
        if (same) {
            Surface& target = *p.colour[0];
            if (a.y == b.y && memo->bytesKept) {
                // Horizontal: its pixels' bytes are one row.
                const int32_t y = memo->rows[0] + shift;
                KeptLines* kept = keptLines(y);
                const uint64_t owner = kept ? keptOwner(*kept) : 0;
                // Only the pixels that do not still hold what the line wrote there are copied
                // (none when the bytes are in this row already).
                const Rect line{int32_t(k0), y, int32_t(k1) + 1, y + 1};
                const Rect rest = keptStands ? target.unowned(line, owner) : line;
                if (rest.left < rest.right && memo->bytesRow != y) {
                    uint8_t* bits = lineBits(target, rest.left, rest.right - 1, y, owner);
                    // The bytes still in their own row, or kept.
                    const uint8_t* bytes = memo->bytesRow < 0 ? memo->bytes.data()
                                                              : bits + size_t(memo->bytesRow) * target.pitch() +
                                                                    size_t(k0) * memoBytes_;
                    std::memcpy(bits + size_t(y) * target.pitch() + size_t(rest.left) * memoBytes_,
                                bytes + size_t(rest.left - k0) * memoBytes_, size_t(rest.right - rest.left) * memoBytes_);
                }
                if (kept) keepLine(*kept, target, y, kept->memoWhole);
                passed_ += uint32_t(k1 - k0 + 1);
                return;
            }
            // A horizontal line's pixels are all on the row of its first.
            const bool horizontal = a.y == b.y;
            for (int64_t s = k0, e; s <= k1; s = e) {
                const int32_t row = memo->rows[horizontal ? 0 : size_t(s - k0)];
                for (e = s + 1; e <= k1 && e - s < int64_t(kMaxSpan) && (horizontal || memo->rows[size_t(e - k0)] == row);)
                    ++e;
                const uint32_t count = uint32_t(e - s);
                if (memo->bytesKept) {
                    std::memcpy(target.bits() + size_t(row + shift) * target.pitch() + size_t(s) * memoBytes_,
                                memo->bytes.data() + size_t(s - k0) * memoBytes_, size_t(count) * memoBytes_);
                    passed_ += count;
                    continue;
                }
                std::memcpy(colours_.data(), memo->colours.data() + size_t(s - k0) * 4, sizeof(float) * 4 * count);
                std::memcpy(killed_.data(), memo->killed.data() + size_t(s - k0), count);
                writeShaded(row + shift, int32_t(s), count, false);
            }
            return;
        }
        memo->start(a, b, k0, k1, memoBytes_);
        if (memo == &lineMemo_[0]) sampledRows_->kept.memoWhole = false;
    }
    // Derivatives of each varying per pixel along the major axis.
    for (uint32_t m = varyingMask_, var; m; m &= m - 1) {
        var = uint32_t(__builtin_ctz(m));
        for (int c = 0; c < 4; ++c) {
            const float d = float((double(b.varying[var][c]) - a.varying[var][c]) / len);
            span_.ddx[var][c] = xMajor ? d : 0.0f;
            span_.ddy[var][c] = xMajor ? 0.0f : d;
        }
    }

    // The interpolated components, with the terms that do not change along the line.
    struct Component {
        float* out;
        double start, step;  // start + t * step; of v * q with perspective
    };
    Component comps[kVaryingCount * 4];
    uint32_t compCount = 0;
    for (uint32_t m = varyingMask_, var; m; m &= m - 1) {
        var = uint32_t(__builtin_ctz(m));
        for (int c = 0; c < 4; ++c) {
            const double va = a.varying[var][c], vb = b.varying[var][c];
            comps[compCount++] = perspective ? Component{nullptr, va * a.q, vb * b.q - va * a.q}
                                             : Component{nullptr, va, vb - va};
            comps[compCount - 1].out = values_.data() + size_t(var) * kMaxSpan * 4 + size_t(c);
        }
    }
    // The line is kept only when all of it is drawn (no pixel outside the clip rectangle).
    bool complete = memo != nullptr;

    uint32_t n = 0;
    int32_t spanX = 0, spanY = 0;
    // The bytes of a span of `count` pixels of which `written` were written, for the memo.
    auto keepBytes = [&](int32_t x, int32_t y, uint32_t count, uint32_t written) {
        if (!complete || !memo->bytesKept) return;
        const Surface& target = *p.colour[0];
        if (written != count)
            memo->bytesKept = false;
        else if (memo == &lineMemo_[0])
            memo->bytesRow = y;  // all of the line's pixels are on row y
        else
            std::memcpy(memo->bytes.data() + size_t(x - k0) * memoBytes_,
                        target.bits() + size_t(y) * target.pitch() + size_t(x) * memoBytes_,
                        size_t(count) * memoBytes_);
    };
    auto flush = [&] {
        if (!n) return;
        shadeSpan(spanY, spanX, n);
        if (complete) {
            std::memcpy(memo->colours.data() + size_t(spanX - k0) * 4, colours_.data(), sizeof(float) * 4 * n);
            std::memcpy(memo->killed.data() + size_t(spanX - k0), killed_.data(), n);
        }
        keepBytes(spanX, spanY, n, writeShaded(spanY, spanX, n, false));
        n = 0;
    };
    // Terms that t does not change: a minor coordinate of zero step is (na - sample) + 0.5 at
    // every pixel (t is finite), and a component of zero step and non-zero start is its start
    // (start + t * 0 adds a zero, whose sign matters only for a zero start).
    const bool shortcuts = exactShortcuts();
    const bool flat = shortcuts && minorStep == 0.0;
    const int32_t flatMinor = flat ? minorAt(k0) : 0;
    auto constant = [](const Component& c) { return c.step == 0.0 && c.start != 0.0; };
    uint32_t varied = compCount;
    if (!perspective && shortcuts) {
        // The components that vary first, then those that keep their start (each writes its own
        // output, so their order is free).
        varied = uint32_t(std::partition(comps, comps + compCount, [&](const Component& c) { return !constant(c); }) - comps);
    }
    LineSteps& steps = lineSteps_;
    if (steps.ma != ma || steps.len != len || steps.k0 != k0 || steps.k1 != k1) {
        steps.ma = ma;
        steps.len = len;
        steps.k0 = k0;
        steps.k1 = k1;
        steps.t.resize(size_t(k1 - k0 + 1));
        for (int64_t k = k0; k <= k1; ++k) steps.t[size_t(k - k0)] = (double(k) + sample - ma) / len;
        steps.uValid = false;
    }
    // A horizontal line whose COLOR0 and v do not change along it takes the sampled-rows path,
    // span by span as the loop below cuts it; a span whose samples do not is shaded as there.
    // Not for components that start at -0, to which the loop gives zeros of either sign.
    if (sampledRowsOn_ && xMajor && flat && !perspective && flatMinor >= p.clip.top && flatMinor < p.clip.bottom &&
        sampledLine) {
        // A component at t, as the loop below takes it.
        auto value = [](float from, float to, double t) {
            const double start = from, step = double(to) - start;
            return step == 0.0 && start != 0.0 ? float(start) : float(start + t * step);
        };
        const double uStart = va[VaryingTexCoord0][0], uStep = double(vb[VaryingTexCoord0][0]) - uStart;
        const bool uConstant = uStep == 0.0 && uStart != 0.0;
        const uint64_t uStartBits = std::bit_cast<uint64_t>(uStart), uStepBits = std::bit_cast<uint64_t>(uStep);
        if (!steps.uValid || steps.uStart != uStartBits || steps.uStep != uStepBits) {
            const size_t length = size_t(k1 - k0 + 1);
            steps.u.resize(length);
            for (size_t i = 0; i < length; ++i)
                steps.u[i] = uConstant ? float(uStart) : float(uStart + steps.t[i] * uStep);
            steps.even.assign((length + kMaxSpan - 1) / kMaxSpan, 0);
            steps.uStart = uStartBits;
            steps.uStep = uStepBits;
            steps.uValid = true;
        }
        const bool direct = sampledRows_->direct != SampledRows::Direct::None && (!complete || memoBytes_);
        Surface& target = *p.colour[0];
        KeptLines* kept = direct ? keptLines(flatMinor) : nullptr;
        const uint64_t owner = kept ? keptOwner(*kept) : 0;
        // The pixels that do not still hold what the line wrote there: the spans they meet are
        // drawn (whole: the path's rows serve one draw's columns).
        const Rect line{int32_t(k0), flatMinor, int32_t(k1) + 1, flatMinor + 1};
        Rect rest = keptStands ? target.unowned(line, owner) : line;
        if (keptStands) restoreTail(*kept, target, owner, rest);
        const int64_t first = k0 + (rest.left - k0) / int64_t(kMaxSpan) * int64_t(kMaxSpan);
        uint8_t* row = direct && rest.left < rest.right
                           ? lineBits(target, first, k1, flatMinor, owner) + size_t(flatMinor) * target.pitch()
                           : nullptr;
        // Whether every pixel was stored by the path (each span drawn whole, or standing).
        bool whole = true;
        for (int64_t s = k0; s <= k1; s += int64_t(kMaxSpan)) {
            const uint32_t count = uint32_t(std::min<int64_t>(int64_t(kMaxSpan), k1 + 1 - s));
            const double* t = steps.t.data() + (s - k0);
            if (complete && s == k0) memo->rows[0] = flatMinor;
            if (std::max<int64_t>(s, rest.left) >= std::min<int64_t>(s + count, rest.right)) {
                passed_ += count;
                keepBytes(int32_t(s), flatMinor, count, count);
                continue;
            }
            const float* u = steps.u.data() + (s - k0);
            uint8_t& even = steps.even[size_t(s - k0) / kMaxSpan];
            float colour[4];
            for (int c = 0; c < 4; ++c) colour[c] = value(va[VaryingColor0][c], vb[VaryingColor0][c], t[0]);
            const float v = value(va[VaryingTexCoord0][1], vb[VaryingTexCoord0][1], t[0]);
            // Written straight to the target unless the memo needs the colours (a span not
            // written whole leaves the line out of it).
            uint32_t passed = 0;
            // Records whether the span's u stepped evenly, for the lines after.
            auto sampled = [&](uint8_t* to) {
                const bool drawn = sampledColours(count, u, v, colour, to, &passed, even == 1);
                if (count >= 2) even = sampledRows_->lastEven ? 1 : 2;
                return drawn;
            };
            if (direct && sampled(row + size_t(s) * 4)) {
                passed_ += passed;
                keepBytes(int32_t(s), flatMinor, count, passed);
                if (passed != count) complete = whole = false;
                continue;
            }
            whole = false;
            if (!direct && sampled(nullptr)) {
                if (needDepth_)
                    for (uint32_t i = 0; i < count; ++i) depth_[i] = float(a.z + t[i] * zStep) + p.depthBias;
                if (complete) {
                    std::memcpy(memo->colours.data() + size_t(s - k0) * 4, colours_.data(), sizeof(float) * 4 * count);
                    std::memset(memo->killed.data() + size_t(s - k0), 0, count);
                }
                keepBytes(int32_t(s), flatMinor, count, writeLive(flatMinor, int32_t(s), count, false));
                continue;
            }
            for (uint32_t i = 0; i < count; ++i) {
                for (uint32_t c = 0; c < varied; ++c) comps[c].out[i * 4] = float(comps[c].start + t[i] * comps[c].step);
                for (uint32_t c = varied; c < compCount; ++c) comps[c].out[i * 4] = float(comps[c].start);
                if (needDepth_) depth_[i] = float(a.z + t[i] * zStep) + p.depthBias;
            }
            n = count;
            spanX = int32_t(s);
            spanY = flatMinor;
            flush();
            // The memo has no colours of the spans written straight.
            if (direct && complete && !memo->bytesKept) complete = false;
        }
        if (complete) memo->valid = true;
        if (complete && memo == &lineMemo_[0]) sampledRows_->kept.memoWhole = whole && kept;
        if (kept) keepLine(*kept, target, flatMinor, whole);
        return;
    }
    for (int64_t k = k0; k <= k1; ++k) {
        const double t = steps.t[size_t(k - k0)];
        const int32_t minor = flat ? flatMinor : minorAt(k);
        const int32_t x = xMajor ? int32_t(k) : minor, y = xMajor ? minor : int32_t(k);
        if (x < p.clip.left || x >= p.clip.right || y < p.clip.top || y >= p.clip.bottom) {
            flush();
            complete = false;
            continue;
        }
        if (complete) memo->rows[size_t(k - k0)] = y;
        if (n && (y != spanY || x != spanX + int32_t(n) || n == kMaxSpan)) flush();
        if (!n) {
            spanX = x;
            spanY = y;
        }
        const size_t at = size_t(n) * 4;
        if (perspective) {
            const double q = a.q + t * qStep;
            for (uint32_t i = 0; i < compCount; ++i)
                comps[i].out[at] = float((comps[i].start + t * comps[i].step) / q);
        } else {
            for (uint32_t i = 0; i < varied; ++i) comps[i].out[at] = float(comps[i].start + t * comps[i].step);
            for (uint32_t i = varied; i < compCount; ++i) comps[i].out[at] = float(comps[i].start);
        }
        if (needDepth_) depth_[n] = float(a.z + t * zStep) + p.depthBias;
        ++n;
    }
    flush();
    if (complete) memo->valid = true;
}

void Rasterizer::point(const RasterVertex& a) {
    settleSampler0();
    const PixelPipeline& p = *pipe_;
    const int32_t x = int32_t(std::floor(double(a.x) - kSample + 0.5));
    const int32_t y = int32_t(std::floor(double(a.y) - kSample + 0.5));
    if (x < p.clip.left || x >= p.clip.right || y < p.clip.top || y >= p.clip.bottom) return;
    for (uint32_t m = varyingMask_, var; m; m &= m - 1) {
        var = uint32_t(__builtin_ctz(m));
        std::memcpy(values_.data() + size_t(var) * kMaxSpan * 4, a.varying[var], sizeof(float) * 4);
        for (int c = 0; c < 4; ++c) span_.ddx[var][c] = span_.ddy[var][c] = 0.0f;
    }
    if (needDepth_) depth_[0] = a.z + p.depthBias;
    finishSpan(y, x, 1, false);
}

}  // namespace gpu::raster
