#include "os/gpu/gpu_occlusion_lanes.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "os/gpu/gpu_filter6_programs.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define JX_AO_LANES 1
#endif

namespace gpu {

namespace {
std::atomic<bool> gOcclusionLanes{true};
}  // namespace

bool setOcclusionLanes(bool on) {
    return gOcclusionLanes.exchange(on);
}

namespace occlusion_lanes {

#if JX_AO_LANES

bool available() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 && gOcclusionLanes.load(std::memory_order_relaxed);
}

namespace {

#define AO_AVX2 __attribute__((target("avx2")))
#define AO_LANE __attribute__((target("avx2"), always_inline)) inline

AO_LANE __m256 aoSet(float x) {
    return _mm256_set1_ps(x);
}

// Whether each lane is a finite number (std::isfinite).
AO_LANE __m256 aoFinite(__m256 x) {
    const __m256 abs = _mm256_and_ps(x, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)));
    return _mm256_cmp_ps(abs, aoSet(INFINITY), _CMP_LT_OQ);
}

AO_LANE __m256 aoSelect(__m256 mask, __m256 yes, __m256 no) {
    return _mm256_blendv_ps(no, yes, mask);
}

// sampler_detail::splitTexel's index: x limited to +-2^30 (not a number: 0), truncated, one
// less where that lies above x; frac (when asked) x less the index.
AO_LANE __m256i aoSplit(__m256 x, __m256* frac = nullptr) {
    const __m256 limit = aoSet(1073741824.0f), low = aoSet(-1073741824.0f), zero = _mm256_setzero_ps();
    const __m256 below = aoSelect(_mm256_cmp_ps(x, zero, _CMP_LT_OQ), low, zero);
    x = aoSelect(_mm256_cmp_ps(x, low, _CMP_GT_OQ), x, below);
    x = aoSelect(_mm256_cmp_ps(x, limit, _CMP_GT_OQ), limit, x);
    __m256i i = _mm256_cvttps_epi32(x);
    const __m256 over = _mm256_cmp_ps(_mm256_cvtepi32_ps(i), x, _CMP_GT_OQ);
    i = _mm256_add_epi32(i, _mm256_castps_si256(over));
    if (frac) *frac = _mm256_sub_ps(x, _mm256_cvtepi32_ps(i));
    return i;
}

// sampler_detail::splitTexel's index of one coordinate.
int32_t aoSplitOne(float x) {
    constexpr float kLimit = 1073741824.0f;
    if (!(x > -kLimit)) x = x < 0.0f ? -kLimit : 0.0f;
    if (x > kLimit) x = kLimit;
    int32_t i = int32_t(x);
    if (float(i) > x) --i;
    return i;
}

// The least and greatest of the lanes' columns, columns rising or falling with the lane.
AO_LANE void aoEnds(__m256i x, int32_t* lo, int32_t* hi) {
    const int32_t a = _mm256_extract_epi32(x, 0), b = _mm256_extract_epi32(x, 7);
    *lo = std::min(a, b);
    *hi = std::max(a, b);
}

// Clamped addressing: the index kept to 0 .. n - 1.
AO_LANE __m256i aoClampIndex(__m256i i, int32_t n) {
    return _mm256_min_epi32(_mm256_max_epi32(i, _mm256_setzero_si256()), _mm256_set1_epi32(n - 1));
}

// The words (R32F bits or ARGB texels) of texels (x, y), both already clamped. Lanes on one texel
// row within sixteen columns (neighbouring pixels read neighbouring texels) take them from two
// loads of that row; others are gathered.
AO_LANE __m256i aoTexels(const Plane& p, __m256i x, __m256i y) {
    const __m256i y0 = _mm256_permutevar8x32_epi32(y, _mm256_setzero_si256());
    if (p.w >= 16 && _mm256_movemask_epi8(_mm256_cmpeq_epi32(y, y0)) == -1) {
        __m256i lo = _mm256_min_epi32(x, _mm256_permute2x128_si256(x, x, 1));
        lo = _mm256_min_epi32(lo, _mm256_shuffle_epi32(lo, _MM_SHUFFLE(1, 0, 3, 2)));
        lo = _mm256_min_epi32(lo, _mm256_shuffle_epi32(lo, _MM_SHUFFLE(2, 3, 0, 1)));
        __m256i hi = _mm256_max_epi32(x, _mm256_permute2x128_si256(x, x, 1));
        hi = _mm256_max_epi32(hi, _mm256_shuffle_epi32(hi, _MM_SHUFFLE(1, 0, 3, 2)));
        hi = _mm256_max_epi32(hi, _mm256_shuffle_epi32(hi, _MM_SHUFFLE(2, 3, 0, 1)));
        const int32_t first = std::min(_mm_cvtsi128_si32(_mm256_castsi256_si128(lo)), p.w - 16);
        if (_mm_cvtsi128_si32(_mm256_castsi256_si128(hi)) - first <= 15) {
            const uint8_t* row = p.bits + size_t(uint32_t(_mm_cvtsi128_si32(_mm256_castsi256_si128(y0)))) * size_t(p.pitch) +
                                 size_t(uint32_t(first)) * 4;
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 32));
            const __m256i at = _mm256_sub_epi32(x, _mm256_set1_epi32(first));
            return _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(a, at), _mm256_permutevar8x32_epi32(b, at),
                                      _mm256_cmpgt_epi32(at, _mm256_set1_epi32(7)));
        }
    }
    const __m256i offset = _mm256_add_epi32(_mm256_mullo_epi32(y, _mm256_set1_epi32(p.pitch)), _mm256_slli_epi32(x, 2));
    return _mm256_i32gather_epi32(reinterpret_cast<const int*>(p.bits), offset, 1);
}

AO_LANE __m256 aoFloats(const Plane& p, __m256i x, __m256i y) {
    return _mm256_castsi256_ps(aoTexels(p, x, y));
}

// The texels a point read at (u, v) takes.
AO_LANE __m256i aoPointTexels(const Plane& p, __m256 u, __m256 v) {
    const __m256i x = aoClampIndex(aoSplit(_mm256_mul_ps(u, aoSet(p.size[0]))), p.w);
    const __m256i y = aoClampIndex(aoSplit(_mm256_mul_ps(v, aoSet(p.size[1]))), p.h);
    return aoTexels(p, x, y);
}

// Byte k of each word as a float (unscaled).
AO_LANE __m256 aoByte(__m256i words, int k) {
    return _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(words, 8 * k), _mm256_set1_epi32(0xFF)));
}

// TexelReads::red of an R32F plane: 0 where a coordinate is not finite.
AO_LANE __m256 aoRed(const Plane& p, __m256 u, __m256 v) {
    const __m256 finite = _mm256_and_ps(aoFinite(u), aoFinite(v));
    return _mm256_and_ps(finite, _mm256_castsi256_ps(aoPointTexels(p, u, v)));
}

// TexelReads::rgba of an ARGB plane: (r, g, b, a) as byte / 255, alpha 1 for XRGB; (0, 0, 0, 1)
// where a coordinate is not finite.
AO_LANE void aoRgba(const Plane& p, __m256 u, __m256 v, __m256 out[4]) {
    const __m256 finite = _mm256_and_ps(aoFinite(u), aoFinite(v));
    const __m256i words = aoPointTexels(p, u, v);
    const __m256 unit = aoSet(255.0f), one = aoSet(1.0f);
    for (int k = 0; k < 3; ++k) out[k] = _mm256_and_ps(finite, _mm256_div_ps(aoByte(words, 2 - k), unit));
    out[3] = p.xrgb ? one : aoSelect(finite, _mm256_div_ps(aoByte(words, 3), unit), one);
}

// The pixel coordinates of lanes first + 0 .. 7 of a row.
AO_LANE void aoCoords(const Row& r, uint32_t first, __m256* u, __m256* v) {
    const __m256 i = _mm256_add_ps(aoSet(float(first)), _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7));
    *u = _mm256_add_ps(aoSet(r.u0), _mm256_mul_ps(aoSet(r.du), i));
    *v = _mm256_add_ps(aoSet(r.v0), _mm256_mul_ps(aoSet(r.dv), i));
}

// Eight colours (r, g, b, a a register each) written out[0 .. 7].
AO_LANE void aoStore(float (*out)[4], __m256 r, __m256 g, __m256 b, __m256 a) {
    const __m256 rgLo = _mm256_unpacklo_ps(r, g), rgHi = _mm256_unpackhi_ps(r, g);
    const __m256 baLo = _mm256_unpacklo_ps(b, a), baHi = _mm256_unpackhi_ps(b, a);
    const __m256 p0 = _mm256_shuffle_ps(rgLo, baLo, _MM_SHUFFLE(1, 0, 1, 0));  // pixels 0 | 4
    const __m256 p1 = _mm256_shuffle_ps(rgLo, baLo, _MM_SHUFFLE(3, 2, 3, 2));  // 1 | 5
    const __m256 p2 = _mm256_shuffle_ps(rgHi, baHi, _MM_SHUFFLE(1, 0, 1, 0));  // 2 | 6
    const __m256 p3 = _mm256_shuffle_ps(rgHi, baHi, _MM_SHUFFLE(3, 2, 3, 2));  // 3 | 7
    float* o = out[0];
    _mm256_storeu_ps(o, _mm256_permute2f128_ps(p0, p1, 0x20));
    _mm256_storeu_ps(o + 8, _mm256_permute2f128_ps(p2, p3, 0x20));
    _mm256_storeu_ps(o + 16, _mm256_permute2f128_ps(p0, p1, 0x31));
    _mm256_storeu_ps(o + 24, _mm256_permute2f128_ps(p2, p3, 0x31));
}

AO_LANE void aoSplat(float (*out)[4], __m256 x) {
    aoStore(out, x, x, x, aoSet(1.0f));
}

// filter6Saturate: clamped to 0 .. 1 (std::clamp), not finite: 1 above 0, else 0.
AO_LANE __m256 aoSaturate(__m256 x) {
    const __m256 zero = _mm256_setzero_ps(), one = aoSet(1.0f);
    __m256 c = aoSelect(_mm256_cmp_ps(one, x, _CMP_LT_OQ), one, x);
    c = aoSelect(_mm256_cmp_ps(x, zero, _CMP_LT_OQ), zero, c);
    const __m256 other = _mm256_and_ps(_mm256_cmp_ps(x, zero, _CMP_GT_OQ), one);
    return aoSelect(aoFinite(x), c, other);
}

// occlusionLinearDepth: (P32 - z P33) / (z P23 - P22), z where that is not finite, negated for
// P23 < 0.
AO_LANE __m256 aoLinear(const float (*p)[4], __m256 z) {
    const __m256 d = _mm256_div_ps(_mm256_sub_ps(aoSet(p[3][2]), _mm256_mul_ps(z, aoSet(p[3][3]))),
                                   _mm256_sub_ps(_mm256_mul_ps(z, aoSet(p[2][3])), aoSet(p[2][2])));
    const __m256 signed_ = p[2][3] < 0.0f ? _mm256_xor_ps(d, aoSet(-0.0f)) : d;
    return aoSelect(aoFinite(d), signed_, z);
}

// The packed device depth of a point read (TexelReads::packedAt): 0 where a coordinate is not
// finite.
AO_LANE __m256 aoPacked(const Plane& p, __m256 u, __m256 v) {
    const __m256 finite = _mm256_and_ps(aoFinite(u), aoFinite(v));
    const __m256i words = _mm256_and_si256(aoPointTexels(p, u, v), _mm256_set1_epi32(0xFFFFFF));
    return _mm256_and_ps(finite, _mm256_div_ps(_mm256_cvtepi32_ps(words), aoSet(16777215.0f)));
}

// The four reads of the reduced depths at (tu[j], tv[j]) (finite; the row's v one value, so each
// read's row is the same at every lane): where the reads' texels lie within sixteen columns,
// each texel row's sixteen texels converted once (packed device depths to linear ones) and the
// reads taken from them. False, writing nothing, otherwise.
AO_LANE bool reducedWindow(const DepthArgs& a, const __m256 tu[4], const __m256 tv[4], __m256 d[4]) {
    const Plane& s = a.source;
    __m256i xs[4];
    int32_t ys[4];
    int32_t lo = INT32_MAX, hi = INT32_MIN;
    for (int j = 0; j < 4; ++j) {
        xs[j] = aoClampIndex(aoSplit(_mm256_mul_ps(tu[j], aoSet(s.size[0]))), s.w);
        ys[j] = std::clamp(aoSplitOne(_mm256_cvtss_f32(tv[j]) * s.size[1]), 0, s.h - 1);
        int32_t a0, a1;
        aoEnds(xs[j], &a0, &a1);
        lo = std::min(lo, a0);
        hi = std::max(hi, a1);
    }
    // Reads 0 and 1 lie on one texel row, 2 and 3 on another (or the same one).
    if (hi - lo > 15 || ys[1] != ys[0] || ys[3] != ys[2]) return false;
    const int32_t first = std::min(lo, s.w - 16);
    // Each texel row's sixteen values, converted once.
    auto rowValues = [&](int32_t y, __m256 out[2]) __attribute__((always_inline, target("avx2"))) {
        const uint8_t* row = s.bits + size_t(uint32_t(y)) * size_t(s.pitch) + size_t(uint32_t(first)) * 4;
        for (int h = 0; h < 2; ++h) {
            const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 32 * h));
            // A source of linear depths read as device depths goes through the linear depth too
            // (each value alone, so before the reads pick them as after).
            const __m256 z = a.packed ? _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_and_si256(words, _mm256_set1_epi32(0xFFFFFF))),
                                                      aoSet(16777215.0f))
                                      : _mm256_castsi256_ps(words);
            out[h] = a.kind == 1 ? aoLinear(a.proj, z) : z;
        }
    };
    __m256 top[2], bottom[2];
    rowValues(ys[0], top);
    if (ys[2] == ys[0]) {
        bottom[0] = top[0];
        bottom[1] = top[1];
    } else {
        rowValues(ys[2], bottom);
    }
    const __m256i shift = _mm256_set1_epi32(first), seven = _mm256_set1_epi32(7);
    for (int j = 0; j < 4; ++j) {
        const __m256* values = j < 2 ? top : bottom;
        const __m256i at = _mm256_sub_epi32(xs[j], shift);
        d[j] = _mm256_blendv_ps(_mm256_permutevar8x32_ps(values[0], at), _mm256_permutevar8x32_ps(values[1], at),
                                _mm256_castsi256_ps(_mm256_cmpgt_epi32(at, seven)));
    }
    return true;
}

AO_AVX2 uint32_t depthLanes(const DepthArgs& a, const Row& r) {
    const Plane& s = a.source;
    auto device = [&](__m256 u, __m256 v) __attribute__((always_inline, target("avx2"))) {
        return a.packed ? aoPacked(s, u, v) : aoRed(s, u, v);
    };
    float su[4], sv[4];
    for (int j = 0; j < 4; ++j) {
        su[j] = ((j & 1) ? 0.5f : -0.5f) * a.texel[0];
        sv[j] = ((j & 2) ? 0.5f : -0.5f) * a.texel[1];
    }
    uint32_t i = r.first;
    for (; i + 8 <= r.count; i += 8) {
        __m256 u, v;
        aoCoords(r, i, &u, &v);
        if (a.kind == 0) {
            aoSplat(r.out + i, aoLinear(a.proj, device(u, v)));
            continue;
        }
        __m256 tu[4], tv[4], d[4];
        __m256 finite = aoFinite(u);
        for (int j = 0; j < 4; ++j) {
            tu[j] = _mm256_add_ps(u, aoSet(su[j]));
            tv[j] = _mm256_add_ps(v, aoSet(sv[j]));
            finite = _mm256_and_ps(finite, _mm256_and_ps(aoFinite(tu[j]), aoFinite(tv[j])));
        }
        if (!(r.dv == 0.0f && s.w >= 16 && _mm256_movemask_ps(finite) == 0xFF && reducedWindow(a, tu, tv, d)))
            for (int j = 0; j < 4; ++j) d[j] = a.kind == 1 ? aoLinear(a.proj, device(tu[j], tv[j])) : aoRed(s, tu[j], tv[j]);
        __m256 nearest = aoSet(INFINITY);
        for (int j = 0; j < 4; ++j) nearest = _mm256_min_ps(d[j], nearest);  // d < nearest ? d : nearest
        aoSplat(r.out + i, _mm256_and_ps(aoFinite(nearest), nearest));
    }
    return i - r.first;
}

// OcclusionView::position: ((2u - 1) kx d, (1 - 2v) ky d, d).
AO_LANE void aoPosition(const View& view, __m256 u, __m256 v, __m256 d, __m256 p[3]) {
    const __m256 two = aoSet(2.0f), one = aoSet(1.0f);
    p[0] = _mm256_mul_ps(_mm256_mul_ps(_mm256_sub_ps(_mm256_mul_ps(two, u), one), aoSet(view.kx)), d);
    p[1] = _mm256_mul_ps(_mm256_mul_ps(_mm256_sub_ps(one, _mm256_mul_ps(two, v)), aoSet(view.ky)), d);
    p[2] = d;
}

AO_LANE void aoCross(const __m256 a[3], const __m256 b[3], __m256 out[3]) {
    out[0] = _mm256_sub_ps(_mm256_mul_ps(a[1], b[2]), _mm256_mul_ps(a[2], b[1]));
    out[1] = _mm256_sub_ps(_mm256_mul_ps(a[2], b[0]), _mm256_mul_ps(a[0], b[2]));
    out[2] = _mm256_sub_ps(_mm256_mul_ps(a[0], b[1]), _mm256_mul_ps(a[1], b[0]));
}

AO_LANE __m256 aoLength(const __m256 v[3]) {
    return _mm256_sqrt_ps(
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(v[0], v[0]), _mm256_mul_ps(v[1], v[1])), _mm256_mul_ps(v[2], v[2])));
}

// normalize3: divided by the length where it is above 1e-20.
AO_LANE void aoNormalize(__m256 v[3]) {
    const __m256 l = aoLength(v);
    const __m256 big = _mm256_cmp_ps(l, aoSet(1e-20f), _CMP_GT_OQ);
    for (int k = 0; k < 3; ++k) v[k] = aoSelect(big, _mm256_div_ps(v[k], l), v[k]);
}

AO_AVX2 uint32_t normalLanes(const NormalArgs& a, const Row& r) {
    const Plane& s = a.depth;
    const View& view = a.view;
    const __m256 zero = _mm256_setzero_ps(), one = aoSet(1.0f), half = aoSet(0.5f);
    uint32_t i = r.first;
    for (; i + 8 <= r.count; i += 8) {
        __m256 u, v;
        aoCoords(r, i, &u, &v);
        const __m256 d = aoRed(s, u, v);
        const __m256 valid = _mm256_and_ps(_mm256_cmp_ps(d, zero, _CMP_GT_OQ), aoFinite(d));
        __m256 p[3];
        aoPosition(view, u, v, d, p);
        // The neighbour on each axis whose depth differs least.
        auto side = [&](float su, float sv, __m256 delta[3]) __attribute__((always_inline, target("avx2"))) {
            const __m256 uf = _mm256_add_ps(u, aoSet(su)), vf = _mm256_add_ps(v, aoSet(sv));
            const __m256 ub = _mm256_sub_ps(u, aoSet(su)), vb = _mm256_sub_ps(v, aoSet(sv));
            const __m256 fa = aoRed(s, uf, vf), fb = aoRed(s, ub, vb);
            const __m256 abs = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
            const __m256 forward =
                _mm256_or_ps(_mm256_cmp_ps(_mm256_and_ps(_mm256_sub_ps(fa, d), abs),
                                           _mm256_and_ps(_mm256_sub_ps(fb, d), abs), _CMP_LE_OQ),
                             _mm256_cmp_ps(fb, zero, _CMP_NGT_UQ));
            __m256 q[3];
            aoPosition(view, aoSelect(forward, uf, ub), aoSelect(forward, vf, vb), aoSelect(forward, fa, fb), q);
            const __m256 sign = aoSelect(forward, one, aoSet(-1.0f));
            for (int k = 0; k < 3; ++k) delta[k] = _mm256_mul_ps(sign, _mm256_sub_ps(q[k], p[k]));
        };
        __m256 dx[3], dy[3], n[3];
        side(a.texel[0], 0.0f, dx);
        side(0.0f, a.texel[1], dy);
        aoCross(dy, dx, n);
        aoNormalize(n);
        // Towards the camera at the origin: N . P <= 0.
        const __m256 dot =
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(n[0], p[0]), _mm256_mul_ps(n[1], p[1])), _mm256_mul_ps(n[2], p[2]));
        const __m256 away = _mm256_cmp_ps(dot, zero, _CMP_GT_OQ);
        for (int k = 0; k < 3; ++k) n[k] = aoSelect(away, _mm256_xor_ps(n[k], aoSet(-0.0f)), n[k]);
        const __m256 sum = _mm256_add_ps(_mm256_add_ps(n[0], n[1]), n[2]);
        const __m256 flat = _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(n[0], zero, _CMP_EQ_OQ),
                                                        _mm256_cmp_ps(n[1], zero, _CMP_EQ_OQ)),
                                          _mm256_cmp_ps(n[2], zero, _CMP_EQ_OQ));
        const __m256 allOnes = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
        const __m256 facing = _mm256_or_ps(_mm256_xor_ps(aoFinite(sum), allOnes), flat);
        n[0] = aoSelect(facing, zero, n[0]);
        n[1] = aoSelect(facing, zero, n[1]);
        n[2] = aoSelect(facing, aoSet(-1.0f), n[2]);
        __m256 c[3];
        for (int k = 0; k < 3; ++k) c[k] = _mm256_add_ps(half, _mm256_mul_ps(half, n[k]));
        aoStore(r.out + i, aoSelect(valid, c[0], half), aoSelect(valid, c[1], half), aoSelect(valid, c[2], zero), one);
    }
    return i - r.first;
}

// decodeNormal: 2c - 1, divided by its length where that is above 1e-6, else (0, 0, -1).
AO_LANE void aoDecodeNormal(const __m256 c[3], __m256 n[3]) {
    const __m256 two = aoSet(2.0f), one = aoSet(1.0f);
    for (int k = 0; k < 3; ++k) n[k] = _mm256_sub_ps(_mm256_mul_ps(two, c[k]), one);
    const __m256 l = aoLength(n);
    const __m256 big = _mm256_cmp_ps(l, aoSet(1e-6f), _CMP_GT_OQ);
    const __m256 zero = _mm256_setzero_ps();
    n[0] = aoSelect(big, _mm256_div_ps(n[0], l), zero);
    n[1] = aoSelect(big, _mm256_div_ps(n[1], l), zero);
    n[2] = aoSelect(big, _mm256_div_ps(n[2], l), aoSet(-1.0f));
}

// Whether every lane of x is a or b.
AO_LANE bool aoAllEqualOr(__m256i x, __m256i a, __m256i b) {
    return _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi32(x, a), _mm256_cmpeq_epi32(x, b))) == -1;
}

// The four R32F texels (xs[0], ys[0]), (xs[1], ys[0]), (xs[0], ys[1]), (xs[1], ys[1]) of each lane
// (all clamped; xs[1] and ys[1] at most one past xs[0] and ys[0]). Lanes whose rows lie on one
// row pair and whose columns within sixteen take them from row loads; others are gathered.
AO_LANE void aoQuad(const Plane& p, const __m256i xs[2], const __m256i ys[2], __m256 out[4]) {
    const __m256i y0 = _mm256_permutevar8x32_epi32(ys[0], _mm256_setzero_si256());
    if (p.w >= 16 && _mm256_movemask_epi8(_mm256_cmpeq_epi32(ys[0], y0)) == -1) {
        __m256i lo = _mm256_min_epi32(xs[0], _mm256_permute2x128_si256(xs[0], xs[0], 1));
        lo = _mm256_min_epi32(lo, _mm256_shuffle_epi32(lo, _MM_SHUFFLE(1, 0, 3, 2)));
        lo = _mm256_min_epi32(lo, _mm256_shuffle_epi32(lo, _MM_SHUFFLE(2, 3, 0, 1)));
        __m256i hi = _mm256_max_epi32(xs[1], _mm256_permute2x128_si256(xs[1], xs[1], 1));
        hi = _mm256_max_epi32(hi, _mm256_shuffle_epi32(hi, _MM_SHUFFLE(1, 0, 3, 2)));
        hi = _mm256_max_epi32(hi, _mm256_shuffle_epi32(hi, _MM_SHUFFLE(2, 3, 0, 1)));
        const int32_t first = std::min(_mm_cvtsi128_si32(_mm256_castsi256_si128(lo)), p.w - 16);
        if (_mm_cvtsi128_si32(_mm256_castsi256_si128(hi)) - first <= 15) {
            // Every lane's rows are y0 and the row after it (or y0 again at the last row).
            const int32_t ya = _mm_cvtsi128_si32(_mm256_castsi256_si128(y0));
            const int32_t yb = _mm256_extract_epi32(ys[1], 0);
            const __m256i shift = _mm256_set1_epi32(first), seven = _mm256_set1_epi32(7);
            const __m256i at[2] = {_mm256_sub_epi32(xs[0], shift), _mm256_sub_epi32(xs[1], shift)};
            const __m256 high[2] = {_mm256_castsi256_ps(_mm256_cmpgt_epi32(at[0], seven)),
                                    _mm256_castsi256_ps(_mm256_cmpgt_epi32(at[1], seven))};
            const int32_t rows[2] = {ya, yb};
            for (int r = 0; r < 2; ++r) {
                const float* row = reinterpret_cast<const float*>(p.bits + size_t(uint32_t(rows[r])) * size_t(p.pitch)) + first;
                const __m256 a = _mm256_loadu_ps(row), b = _mm256_loadu_ps(row + 8);
                for (int c = 0; c < 2; ++c)
                    out[2 * r + c] =
                        _mm256_blendv_ps(_mm256_permutevar8x32_ps(a, at[c]), _mm256_permutevar8x32_ps(b, at[c]), high[c]);
            }
            return;
        }
    } else if (p.w >= 16 && p.h >= 2) {
        // The lanes' first rows two neighbouring rows: their texels lie on those and the row after
        // (kept to the last row), each lane picking its own.
        __m256i ylo = _mm256_min_epi32(ys[0], _mm256_permute2x128_si256(ys[0], ys[0], 1));
        ylo = _mm256_min_epi32(ylo, _mm256_shuffle_epi32(ylo, _MM_SHUFFLE(1, 0, 3, 2)));
        ylo = _mm256_min_epi32(ylo, _mm256_shuffle_epi32(ylo, _MM_SHUFFLE(2, 3, 0, 1)));
        const __m256i rowNext = _mm256_add_epi32(ylo, _mm256_set1_epi32(1));
        const bool pair = aoAllEqualOr(ys[0], ylo, rowNext);
        __m256i lo = _mm256_min_epi32(xs[0], _mm256_permute2x128_si256(xs[0], xs[0], 1));
        lo = _mm256_min_epi32(lo, _mm256_shuffle_epi32(lo, _MM_SHUFFLE(1, 0, 3, 2)));
        lo = _mm256_min_epi32(lo, _mm256_shuffle_epi32(lo, _MM_SHUFFLE(2, 3, 0, 1)));
        __m256i hi = _mm256_max_epi32(xs[1], _mm256_permute2x128_si256(xs[1], xs[1], 1));
        hi = _mm256_max_epi32(hi, _mm256_shuffle_epi32(hi, _MM_SHUFFLE(1, 0, 3, 2)));
        hi = _mm256_max_epi32(hi, _mm256_shuffle_epi32(hi, _MM_SHUFFLE(2, 3, 0, 1)));
        const int32_t first = std::min(_mm_cvtsi128_si32(_mm256_castsi256_si128(lo)), p.w - 16);
        if (pair && _mm_cvtsi128_si32(_mm256_castsi256_si128(hi)) - first <= 15) {
            const int32_t y0 = _mm_cvtsi128_si32(_mm256_castsi256_si128(ylo));
            const int32_t rows[3] = {y0, std::min(y0 + 1, p.h - 1), std::min(y0 + 2, p.h - 1)};
            __m256 window[3][2];
            for (int r = 0; r < 3; ++r) {
                const float* row = reinterpret_cast<const float*>(p.bits + size_t(uint32_t(rows[r])) * size_t(p.pitch)) + first;
                window[r][0] = _mm256_loadu_ps(row);
                window[r][1] = _mm256_loadu_ps(row + 8);
            }
            const __m256i shift = _mm256_set1_epi32(first), seven = _mm256_set1_epi32(7);
            const __m256i at[2] = {_mm256_sub_epi32(xs[0], shift), _mm256_sub_epi32(xs[1], shift)};
            const __m256 high[2] = {_mm256_castsi256_ps(_mm256_cmpgt_epi32(at[0], seven)),
                                    _mm256_castsi256_ps(_mm256_cmpgt_epi32(at[1], seven))};
            for (int rr = 0; rr < 2; ++rr) {
                // Which of the three rows each lane's texel row is (the rows are y0, y0 + 1 and
                // y0 + 2, the last two possibly the same clamped row).
                const __m256 second = _mm256_castsi256_ps(_mm256_cmpeq_epi32(ys[rr], rowNext));
                const __m256 third =
                    _mm256_castsi256_ps(_mm256_cmpeq_epi32(ys[rr], _mm256_add_epi32(rowNext, _mm256_set1_epi32(1))));
                for (int c = 0; c < 2; ++c) {
                    __m256 pick[3];
                    for (int r = 0; r < 3; ++r)
                        pick[r] = _mm256_blendv_ps(_mm256_permutevar8x32_ps(window[r][0], at[c]),
                                                   _mm256_permutevar8x32_ps(window[r][1], at[c]), high[c]);
                    out[2 * rr + c] = _mm256_blendv_ps(_mm256_blendv_ps(pick[0], pick[1], second), pick[2], third);
                }
            }
            return;
        }
    }
    for (int j = 0; j < 4; ++j) out[j] = aoFloats(p, xs[j & 1], ys[j >> 1]);
}

// The largest texel coordinate TexelReads::depthAt reads by index (beyond it the one-pixel form
// reads through its other path).
constexpr float kAoIndexLimit = 4194304.0f;

AO_AVX2 uint32_t occlusionLanes(const OcclusionArgs& a, const Row& r) {
    const View& view = a.view;
    const Plane& depth = a.depth;
    const __m256 zero = _mm256_setzero_ps(), one = aoSet(1.0f), half = aoSet(0.5f);
    const __m256 abs = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const float reachScale = view.radius * view.pixel;
    const bool capped = view.maxRadius > 0.0f;
    const float twoKx = 2.0f * view.kx, twoKy = 2.0f * view.ky;
    const bool projects = view.kx != 0.0f && view.ky != 0.0f;
    const bool rectU = view.rect[2] > view.rect[0], rectV = view.rect[3] > view.rect[1];
    // A rectangle with finite bounds on an axis holds only finite coordinates there.
    const bool boundU = rectU && std::isfinite(view.rect[0]) && std::isfinite(view.rect[2]);
    const bool boundV = rectV && std::isfinite(view.rect[1]) && std::isfinite(view.rect[3]);
    // Samples kept to a rectangle within -1 .. 2 of a map below 2^20 texels a side read texels
    // by index (depthAt's limit is 2^22): the check is left out.
    const bool indexed = rectU && rectV && view.rect[0] >= -1.0f && view.rect[2] <= 2.0f && view.rect[1] >= -1.0f &&
                         view.rect[3] <= 2.0f && depth.size[0] < 1048576.0f && depth.size[1] < 1048576.0f;
    const float inv = 1.0f / float(view.count);
    // A sample's position and radius at each lane (at most 32 samples, as the view holds).
    struct alignas(32) AoSample {
        __m256 at[3], rad;
    };
    AoSample sampleStore[32];
    if (view.count > 32) return 0;
    uint32_t i = r.first;
    for (; i + 8 <= r.count; i += 8) {
        __m256 u, v;
        aoCoords(r, i, &u, &v);
        const __m256 d = aoRed(depth, u, v);
        const __m256 valid = _mm256_and_ps(_mm256_cmp_ps(d, zero, _CMP_GT_OQ), aoFinite(d));
        if (!_mm256_movemask_ps(valid)) {
            // No depth at any lane: every pixel open.
            aoSplat(r.out + i, one);
            continue;
        }
        __m256 p[3], nc[4], n[3];
        aoPosition(view, u, v, d, p);
        aoRgba(a.normal, u, v, nc);
        aoDecodeNormal(nc, n);
        // A frame around the normal: T and B across it.
        const __m256 level = _mm256_cmp_ps(_mm256_and_ps(n[1], abs), aoSet(0.9f), _CMP_LT_OQ);
        const __m256 up[3] = {aoSelect(level, zero, one), aoSelect(level, one, zero), zero};
        __m256 t[3], b[3];
        aoCross(up, n, t);
        aoNormalize(t);
        aoCross(n, t, b);
        const __m256 spread = _mm256_mul_ps(aoSet(reachScale), d);
        const __m256 cap = capped ? _mm256_mul_ps(aoSet(view.maxRadius), d) : aoSet(INFINITY);
        const __m256 reach = aoSelect(_mm256_cmp_ps(cap, spread, _CMP_LT_OQ), cap, spread);
        __m256 occluded = zero;
        bool bad = false;
        // First every sample's position and radius (the frame's nine registers live only here),
        // then the samples one by one.
        AoSample* const samples = sampleStore;
        const uint32_t sampleCount = projects ? view.count : 0;
        for (uint32_t s = 0; s < sampleCount; ++s) {
            const float* k = view.kernel[s];
            AoSample& q = samples[s];
            __m256 dir[3];
            for (int j = 0; j < 3; ++j)
                dir[j] = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(t[j], aoSet(k[0])), _mm256_mul_ps(n[j], aoSet(k[1]))),
                                       _mm256_mul_ps(b[j], aoSet(k[2])));
            q.rad = _mm256_mul_ps(reach, aoSet(view.factor[s]));
            for (int j = 0; j < 3; ++j) q.at[j] = _mm256_add_ps(p[j], _mm256_mul_ps(q.rad, dir[j]));
        }
        for (uint32_t s = 0; s < sampleCount; ++s) {
            const __m256 rad = samples[s].rad;
            const __m256* at = samples[s].at;
            __m256 live = _mm256_and_ps(valid, _mm256_and_ps(_mm256_cmp_ps(rad, zero, _CMP_GT_OQ), aoFinite(rad)));
            live = _mm256_and_ps(live, _mm256_cmp_ps(at[2], zero, _CMP_GT_OQ));
            // No lane left: the projection's divisions are not needed.
            if (!_mm256_movemask_ps(live)) continue;
            const __m256 su = _mm256_add_ps(half, _mm256_div_ps(at[0], _mm256_mul_ps(aoSet(twoKx), at[2])));
            const __m256 sv = _mm256_sub_ps(half, _mm256_div_ps(at[1], _mm256_mul_ps(aoSet(twoKy), at[2])));
            // Off the map nothing is known: such a sample occludes nothing. Ordered comparisons
            // with finite bounds fail for a coordinate that is not a number and leave an infinite
            // one outside, so the finiteness test is needed only where a bound is not finite.
            if (!boundU) live = _mm256_and_ps(live, aoFinite(su));
            if (rectU)
                live = _mm256_and_ps(live, _mm256_and_ps(_mm256_cmp_ps(su, aoSet(view.rect[0]), _CMP_GE_OQ),
                                                         _mm256_cmp_ps(su, aoSet(view.rect[2]), _CMP_LE_OQ)));
            if (!boundV) live = _mm256_and_ps(live, aoFinite(sv));
            if (rectV)
                live = _mm256_and_ps(live, _mm256_and_ps(_mm256_cmp_ps(sv, aoSet(view.rect[1]), _CMP_GE_OQ),
                                                         _mm256_cmp_ps(sv, aoSet(view.rect[3]), _CMP_LE_OQ)));
            const int liveBits = _mm256_movemask_ps(live);
            if (!liveBits) continue;
            // The scene depth there: the blend of the four nearest texels holding a depth.
            const __m256 x = _mm256_sub_ps(_mm256_mul_ps(su, aoSet(depth.size[0])), half);
            const __m256 y = _mm256_sub_ps(_mm256_mul_ps(sv, aoSet(depth.size[1])), half);
            const __m256 x0 = _mm256_floor_ps(x), y0 = _mm256_floor_ps(y);
            const __m256 inRange = _mm256_and_ps(_mm256_cmp_ps(_mm256_and_ps(x0, abs), aoSet(kAoIndexLimit), _CMP_LT_OQ),
                                                 _mm256_cmp_ps(_mm256_and_ps(y0, abs), aoSet(kAoIndexLimit), _CMP_LT_OQ));
            if (!indexed && (_mm256_movemask_ps(inRange) & liveBits) != liveBits) {
                bad = true;
                break;
            }
            const __m256 fx = _mm256_sub_ps(x, x0), fy = _mm256_sub_ps(y, y0);
            // Lanes not live may hold any coordinate: they read where the first live lane reads.
            const __m256i firstLive = _mm256_set1_epi32(__builtin_ctz(uint32_t(liveBits)));
            const __m256i ix = _mm256_cvttps_epi32(aoSelect(live, x0, _mm256_permutevar8x32_ps(x0, firstLive)));
            const __m256i iy = _mm256_cvttps_epi32(aoSelect(live, y0, _mm256_permutevar8x32_ps(y0, firstLive)));
            const __m256i one32 = _mm256_set1_epi32(1);
            const __m256i xs[2] = {aoClampIndex(ix, depth.w), aoClampIndex(_mm256_add_epi32(ix, one32), depth.w)};
            const __m256i ys[2] = {aoClampIndex(iy, depth.h), aoClampIndex(_mm256_add_epi32(iy, one32), depth.h)};
            const __m256 wx[2] = {_mm256_sub_ps(one, fx), fx}, wy[2] = {_mm256_sub_ps(one, fy), fy};
            __m256 texels[4];
            aoQuad(depth, xs, ys, texels);
            __m256 sum = zero, weight = zero;
            for (int j = 0; j < 4; ++j) {
                const __m256 w = _mm256_mul_ps(wx[j & 1], wy[j >> 1]);
                const __m256 texel = texels[j];
                // A depth above 0 and finite (not a number fails both), at a weight above 0. The
                // weights are products of 1 - f and f with 0 <= f < 1, so never below +0; a
                // weight of +0 adds +0 to both sums, leaving them as they were, so the weight's
                // own test is left out.
                const __m256 take =
                    _mm256_and_ps(_mm256_cmp_ps(texel, zero, _CMP_GT_OQ), _mm256_cmp_ps(texel, aoSet(INFINITY), _CMP_LT_OQ));
                // Lanes not taken add +0, which leaves a sum of positive terms (or +0) as it was.
                sum = _mm256_add_ps(sum, _mm256_and_ps(take, _mm256_mul_ps(w, texel)));
                weight = _mm256_add_ps(weight, _mm256_and_ps(take, w));
            }
            const __m256 scene =
                aoSelect(_mm256_cmp_ps(weight, zero, _CMP_GT_OQ), _mm256_div_ps(sum, weight), zero);
            live = _mm256_and_ps(live, _mm256_cmp_ps(scene, zero, _CMP_GT_OQ));
            live = _mm256_and_ps(
                live, _mm256_cmp_ps(scene, _mm256_sub_ps(at[2], _mm256_mul_ps(aoSet(0.001f), at[2])), _CMP_LT_OQ));
            if (a.backFace) {
                // An occluder whose back face lies nearer than the sample is passed behind.
                const __m256 back = aoRed(a.back, su, sv);
                live = _mm256_andnot_ps(
                    _mm256_and_ps(_mm256_cmp_ps(back, zero, _CMP_GT_OQ), _mm256_cmp_ps(back, at[2], _CMP_LT_OQ)), live);
            }
            const __m256 gap = _mm256_sub_ps(at[2], scene);
            __m256 o = one;
            const __m256 near = _mm256_cmp_ps(gap, rad, _CMP_LE_OQ);
            // The fall-off only where a live lane's gap is beyond the radius.
            if (view.invFallOff > 0.0f && _mm256_movemask_ps(_mm256_andnot_ps(near, live))) {
                const __m256 fall = aoSaturate(_mm256_sub_ps(
                    one, _mm256_div_ps(_mm256_mul_ps(_mm256_sub_ps(gap, rad), aoSet(view.invFallOff)), rad)));
                o = aoSelect(near, one, fall);
            }
            occluded = aoSelect(live, _mm256_add_ps(occluded, o), occluded);
        }
        if (bad) break;
        const __m256 open = aoSaturate(_mm256_sub_ps(one, _mm256_mul_ps(occluded, aoSet(inv))));
        aoSplat(r.out + i, aoSelect(valid, open, one));
    }
    return i - r.first;
}

// table[index] (index 0 .. 255): from the table's first sixteen values held in registers when
// every lane's index is below 16 (differences between neighbours are mostly small), else gathered.
AO_LANE __m256 aoTable(const float* table, const __m256 low[2], __m256i index) {
    const __m256i high = _mm256_cmpgt_epi32(index, _mm256_set1_epi32(7));
    if (_mm256_movemask_epi8(_mm256_cmpgt_epi32(index, _mm256_set1_epi32(15))) == 0)
        return _mm256_blendv_ps(_mm256_permutevar8x32_ps(low[0], index), _mm256_permutevar8x32_ps(low[1], index),
                                _mm256_castsi256_ps(high));
    return _mm256_i32gather_ps(table, index, 4);
}

// The four channels of an ARGB texel's read (r, g, b, a as byte / 255; alpha 1 for XRGB).
AO_LANE void aoChannels(const Plane& p, __m256i words, __m256 out[4]) {
    const __m256 unit = aoSet(255.0f);
    for (int k = 0; k < 3; ++k) out[k] = _mm256_div_ps(aoByte(words, 2 - k), unit);
    out[3] = p.xrgb ? aoSet(1.0f) : _mm256_div_ps(aoByte(words, 3), unit);
}

// Sixteen texels of one row, columns first .. first + 15, as channels (two registers each).
struct AoWindow {
    int32_t first;
    __m256 c[4][2];
};

AO_LANE void aoLoadWindow(const Plane& p, int32_t y, int32_t first, AoWindow* w) {
    const uint8_t* row = p.bits + size_t(uint32_t(y)) * size_t(p.pitch) + size_t(uint32_t(first)) * 4;
    __m256 lo[4], hi[4];
    aoChannels(p, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row)), lo);
    aoChannels(p, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 32)), hi);
    w->first = first;
    for (int k = 0; k < 4; ++k) w->c[k][0] = lo[k], w->c[k][1] = hi[k];
}

// The channels of texels x of a window (each within it).
AO_LANE void aoPick(const AoWindow& w, __m256i x, __m256 out[4]) {
    const __m256i at = _mm256_sub_epi32(x, _mm256_set1_epi32(w.first));
    const __m256 high = _mm256_castsi256_ps(_mm256_cmpgt_epi32(at, _mm256_set1_epi32(7)));
    for (int k = 0; k < 4; ++k)
        out[k] = _mm256_blendv_ps(_mm256_permutevar8x32_ps(w.c[k][0], at), _mm256_permutevar8x32_ps(w.c[k][1], at), high);
}

// Whether each word is a grey texel read as opaque: blue, green and red one byte, alpha 255 (or
// an XRGB texel, whose alpha reads as 1). Its read is then (c, c, c, 1) with c = byte / 255.
AO_LANE __m256i aoGrey(const Plane& p, __m256i w) {
    const __m256i b = _mm256_and_si256(w, _mm256_set1_epi32(0xFF));
    const __m256i grey = _mm256_or_si256(_mm256_or_si256(b, _mm256_slli_epi32(b, 8)), _mm256_slli_epi32(b, 16));
    if (p.xrgb) return _mm256_cmpeq_epi32(_mm256_and_si256(w, _mm256_set1_epi32(0xFFFFFF)), grey);
    return _mm256_cmpeq_epi32(w, _mm256_or_si256(grey, _mm256_set1_epi32(int32_t(0xFF000000u))));
}

AO_LANE bool aoAll(__m256i mask) {
    return _mm256_movemask_epi8(mask) == -1;
}

// The reads of a blur group: the centre and each tap, as aoRgba gives them. Where the row's v
// is one value (dv 0) and every read lies in sixteen columns of one texel row (along u) or the
// taps' rows each hold the lanes' columns within sixteen (along v), the texels come from row
// loads, each converted once; otherwise each read through aoRgba. Answers true when every read
// is grey and opaque (aoGrey): then only channel 0 of each is written, the others being channel
// 0, 0 and 1.
AO_LANE bool aoBlurReads(const BlurArgs& a, const Row& r, __m256 u, __m256 v, bool clamps, __m256 lo, __m256 hi,
                         __m256 centre[4], __m256 (*tap)[4]) {
    const Plane& s = a.source;
    const uint32_t n = a.taps;
    const __m256 unit = aoSet(255.0f);
    __m256 at[11];
    for (uint32_t j = 0; j < n; ++j) {
        at[j] = _mm256_add_ps(a.vertical ? v : u, aoSet(a.offset[j]));
        if (clamps) {
            // std::clamp(at, lo, hi).
            const __m256 high = aoSelect(_mm256_cmp_ps(hi, at[j], _CMP_LT_OQ), hi, at[j]);
            at[j] = aoSelect(_mm256_cmp_ps(at[j], lo, _CMP_LT_OQ), lo, high);
        }
    }
    bool fast = r.dv == 0.0f && s.w >= 16;
    if (fast) {
        __m256 finite = _mm256_and_ps(aoFinite(u), aoFinite(v));
        for (uint32_t j = 0; j < n; ++j) finite = _mm256_and_ps(finite, aoFinite(at[j]));
        fast = _mm256_movemask_ps(finite) == 0xFF;
    }
    if (fast && !a.vertical) {
        const int32_t y = std::clamp(aoSplitOne(r.v0 * s.size[1]), 0, s.h - 1);
        const __m256 fw = aoSet(s.size[0]);
        const __m256i xc = aoClampIndex(aoSplit(_mm256_mul_ps(u, fw)), s.w);
        __m256i xs[11], low = xc, high = xc;
        for (uint32_t j = 0; j < n; ++j) {
            xs[j] = aoClampIndex(aoSplit(_mm256_mul_ps(at[j], fw)), s.w);
            low = _mm256_min_epi32(low, xs[j]);
            high = _mm256_max_epi32(high, xs[j]);
        }
        int32_t first, last, unused;
        aoEnds(low, &first, &unused);
        aoEnds(high, &unused, &last);
        if (last - first <= 15) {
            first = std::min(first, s.w - 16);
            const uint8_t* row = s.bits + size_t(uint32_t(y)) * size_t(s.pitch) + size_t(uint32_t(first)) * 4;
            const __m256i w0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row));
            const __m256i w1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 32));
            if (aoAll(_mm256_and_si256(aoGrey(s, w0), aoGrey(s, w1)))) {
                // Grey texels: their first channel alone.
                const __m256 c0 = _mm256_div_ps(aoByte(w0, 2), unit), c1 = _mm256_div_ps(aoByte(w1, 2), unit);
                auto pick = [&](__m256i x) __attribute__((always_inline, target("avx2"))) {
                    const __m256i at = _mm256_sub_epi32(x, _mm256_set1_epi32(first));
                    return _mm256_blendv_ps(_mm256_permutevar8x32_ps(c0, at), _mm256_permutevar8x32_ps(c1, at),
                                            _mm256_castsi256_ps(_mm256_cmpgt_epi32(at, _mm256_set1_epi32(7))));
                };
                centre[0] = pick(xc);
                for (uint32_t j = 0; j < n; ++j) tap[j][0] = pick(xs[j]);
                return true;
            }
            AoWindow w;
            aoChannels(s, w0, centre);
            for (int k = 0; k < 4; ++k) w.c[k][0] = centre[k];
            aoChannels(s, w1, centre);
            for (int k = 0; k < 4; ++k) w.c[k][1] = centre[k];
            w.first = first;
            aoPick(w, xc, centre);
            for (uint32_t j = 0; j < n; ++j) aoPick(w, xs[j], tap[j]);
            return false;
        }
    } else if (fast) {
        const __m256i x = aoClampIndex(aoSplit(_mm256_mul_ps(u, aoSet(s.size[0]))), s.w);
        int32_t first, last;
        aoEnds(x, &first, &last);
        if (last - first <= 15) {
            first = std::min(first, s.w - 16);
            const __m256i idx = _mm256_sub_epi32(x, _mm256_set1_epi32(first));
            const __m256i high = _mm256_cmpgt_epi32(idx, _mm256_set1_epi32(7));
            auto rowWords = [&](float tv) __attribute__((always_inline, target("avx2"))) {
                const int32_t y = std::clamp(aoSplitOne(tv * s.size[1]), 0, s.h - 1);
                const uint8_t* row = s.bits + size_t(uint32_t(y)) * size_t(s.pitch) + size_t(uint32_t(first)) * 4;
                const __m256i w0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row));
                const __m256i w1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 32));
                return _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(w0, idx), _mm256_permutevar8x32_epi32(w1, idx), high);
            };
            __m256i words[12];
            words[0] = rowWords(_mm256_cvtss_f32(v));
            __m256i grey = aoGrey(s, words[0]);
            for (uint32_t j = 0; j < n; ++j) {
                words[1 + j] = rowWords(_mm256_cvtss_f32(at[j]));
                grey = _mm256_and_si256(grey, aoGrey(s, words[1 + j]));
            }
            if (aoAll(grey)) {
                centre[0] = _mm256_div_ps(aoByte(words[0], 2), unit);
                for (uint32_t j = 0; j < n; ++j) tap[j][0] = _mm256_div_ps(aoByte(words[1 + j], 2), unit);
                return true;
            }
            aoChannels(s, words[0], centre);
            for (uint32_t j = 0; j < n; ++j) aoChannels(s, words[1 + j], tap[j]);
            return false;
        }
    }
    aoRgba(s, u, v, centre);
    for (uint32_t j = 0; j < n; ++j) aoRgba(s, a.vertical ? u : at[j], a.vertical ? at[j] : v, tap[j]);
    return false;
}

// The weighted sums of a blur group's first Channels channels over its taps, and their total
// weight (Channels a constant, so the sums stay in registers).
template <int Channels>
AO_LANE void aoBlurSums(const BlurArgs& a, const __m256 tableLow[2], const __m256 centre[4], const __m256 (*tap)[4],
                        __m256 sum[4], __m256* total) {
    const __m256 zero = _mm256_setzero_ps(), unit = aoSet(255.0f), half = aoSet(0.5f);
    const __m256 abs = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    __m256 s[Channels], t = zero;
    for (int k = 0; k < Channels; ++k) s[k] = zero;
    for (uint32_t j = 0; j < a.taps; ++j) {
        __m256 range = aoSet(1.0f);
        if (a.table) {
            __m256 diff = _mm256_floor_ps(
                _mm256_add_ps(_mm256_mul_ps(_mm256_and_ps(_mm256_sub_ps(tap[j][0], centre[0]), abs), unit), half));
            diff = aoSelect(_mm256_cmp_ps(diff, unit, _CMP_LT_OQ), diff, unit);
            // A difference that is not a number reads 0.
            const __m256 number = _mm256_cmp_ps(diff, zero, _CMP_GE_OQ);
            const __m256i index = _mm256_cvttps_epi32(_mm256_and_ps(number, diff));
            range = _mm256_and_ps(number, aoTable(a.table, tableLow, index));
        }
        const __m256 weight = _mm256_mul_ps(aoSet(a.weight[j]), range);
        for (int k = 0; k < Channels; ++k) s[k] = _mm256_add_ps(s[k], _mm256_mul_ps(weight, tap[j][k]));
        t = _mm256_add_ps(t, weight);
    }
    for (int k = 0; k < Channels; ++k) sum[k] = s[k];
    *total = t;
}

AO_AVX2 uint32_t blurLanes(const BlurArgs& a, const Row& r) {
    const __m256 zero = _mm256_setzero_ps();
    const bool clampU = a.rect[2] > a.rect[0], clampV = a.rect[3] > a.rect[1];
    const __m256 lo = aoSet(a.vertical ? a.rect[1] : a.rect[0]), hi = aoSet(a.vertical ? a.rect[3] : a.rect[2]);
    const bool clamps = a.vertical ? clampV : clampU;
    const __m256 tableLow[2] = {a.table ? _mm256_loadu_ps(a.table) : zero, a.table ? _mm256_loadu_ps(a.table + 8) : zero};
    if (a.taps > 11) return 0;
    uint32_t i = r.first;
    for (; i + 8 <= r.count; i += 8) {
        __m256 u, v;
        aoCoords(r, i, &u, &v);
        __m256 centre[4], tap[11][4];
        // Grey reads give three equal channels and alpha 1: their sums are the first channel's
        // and the weights' own (weight x 1 added as the total adds weight), so the colour is
        // (c, c, c, total / total) where the weights sum above 0, the centre (c, c, c, 1) where not.
        const bool grey = aoBlurReads(a, r, u, v, clamps, lo, hi, centre, tap);
        const int channels = grey ? 1 : 4;
        __m256 sum[4], total;
        if (grey)
            aoBlurSums<1>(a, tableLow, centre, tap, sum, &total);
        else
            aoBlurSums<4>(a, tableLow, centre, tap, sum, &total);
        const __m256 any = _mm256_cmp_ps(total, zero, _CMP_GT_OQ);
        __m256 c[4];
        for (int k = 0; k < channels; ++k) c[k] = aoSelect(any, _mm256_div_ps(sum[k], total), centre[k]);
        if (grey) c[1] = c[2] = c[0], c[3] = aoSelect(any, _mm256_div_ps(total, total), aoSet(1.0f));
        aoStore(r.out + i, c[0], c[1], c[2], c[3]);
    }
    return i - r.first;
}

// The words of texels x (clamped, and rising or falling with the lane, as the columns of a row's
// reads do) on texel row y: from one load of the row where they lie within eight columns, else
// as aoTexels takes them.
AO_LANE __m256i aoRowTexels(const Plane& p, __m256i x, int32_t y) {
    int32_t lo, hi;
    aoEnds(x, &lo, &hi);
    if (p.w >= 8 && hi - lo <= 7) {
        const int32_t first = std::min(lo, p.w - 8);
        const uint8_t* row = p.bits + size_t(uint32_t(y)) * size_t(p.pitch) + size_t(uint32_t(first)) * 4;
        return _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row)),
                                           _mm256_sub_epi32(x, _mm256_set1_epi32(first)));
    }
    return aoTexels(p, x, _mm256_set1_epi32(y));
}

// The reads of one map along a row: its texel rows and their weights (linear: fy and 1 - fy),
// or its one row (point).
struct AoMapRow {
    const MapPlane* map;
    int32_t ya, yb;
    float fy, gy;
};

AO_LANE AoMapRow aoMapRow(const MapPlane& m, float v) {
    const Plane& p = m.plane;
    AoMapRow r{&m, 0, 0, 0.0f, 1.0f};
    if (!m.linear) {
        r.ya = r.yb = std::clamp(aoSplitOne(v * p.size[1]), 0, p.h - 1);
        return r;
    }
    const float yv = v * p.size[1] - 0.5f;
    const int32_t y0 = aoSplitOne(yv);
    r.fy = yv - float(y0);
    r.gy = 1.0f - r.fy;
    r.ya = std::clamp(y0, 0, p.h - 1);
    r.yb = std::clamp(y0 + 1, 0, p.h - 1);
    return r;
}

// The columns of a map's reads at u: the first and second texel (clamped) and their weights
// (linear; point reads take xa alone).
struct AoColumns {
    __m256i xa, xb;
    __m256 fx, gx;
};

AO_LANE AoColumns aoColumns(const MapPlane& m, __m256 u) {
    const Plane& p = m.plane;
    AoColumns c;
    if (!m.linear) {
        c.xa = c.xb = aoClampIndex(aoSplit(_mm256_mul_ps(u, aoSet(p.size[0]))), p.w);
        c.fx = _mm256_setzero_ps();
        c.gx = aoSet(1.0f);
        return c;
    }
    const __m256i x0 = aoSplit(_mm256_sub_ps(_mm256_mul_ps(u, aoSet(p.size[0])), aoSet(0.5f)), &c.fx);
    c.xa = aoClampIndex(x0, p.w);
    c.xb = aoClampIndex(_mm256_add_epi32(x0, _mm256_set1_epi32(1)), p.w);
    c.gx = _mm256_sub_ps(aoSet(1.0f), c.fx);
    return c;
}

// The red channel of a map's reads over columns c of row r: a (1 - fx) + b fx per texel row, the
// rows blended by fy, over 255 last, as the sampler finishes 8-bit reads.
AO_LANE __m256 aoMapRed(const AoMapRow& r, const AoColumns& c) {
    const Plane& p = r.map->plane;
    const __m256 unit = aoSet(255.0f);
    __m256i a, b, d, e;  // (xa, ya), (xb, ya), (xa, yb), (xb, yb)
    int32_t lo, hi, unused;
    aoEnds(c.xa, &lo, &unused);
    aoEnds(c.xb, &unused, &hi);
    if (p.w >= 8 && hi - lo <= 7) {
        // Every lane's texels within eight columns: one load of each texel row.
        const int32_t first = std::min(lo, p.w - 8);
        const __m256i shift = _mm256_set1_epi32(first);
        const __m256i ia = _mm256_sub_epi32(c.xa, shift), ib = _mm256_sub_epi32(c.xb, shift);
        const size_t column = size_t(uint32_t(first)) * 4;
        const __m256i rowA = _mm256_loadu_si256(
            reinterpret_cast<const __m256i*>(p.bits + size_t(uint32_t(r.ya)) * size_t(p.pitch) + column));
        a = _mm256_permutevar8x32_epi32(rowA, ia);
        if (!r.map->linear) return _mm256_div_ps(aoByte(a, 2), unit);
        const __m256i rowB = _mm256_loadu_si256(
            reinterpret_cast<const __m256i*>(p.bits + size_t(uint32_t(r.yb)) * size_t(p.pitch) + column));
        b = _mm256_permutevar8x32_epi32(rowA, ib);
        d = _mm256_permutevar8x32_epi32(rowB, ia);
        e = _mm256_permutevar8x32_epi32(rowB, ib);
    } else {
        a = aoRowTexels(p, c.xa, r.ya);
        if (!r.map->linear) return _mm256_div_ps(aoByte(a, 2), unit);
        b = aoRowTexels(p, c.xb, r.ya);
        d = aoRowTexels(p, c.xa, r.yb);
        e = aoRowTexels(p, c.xb, r.yb);
    }
    const __m256 top = _mm256_add_ps(_mm256_mul_ps(aoByte(a, 2), c.gx), _mm256_mul_ps(aoByte(b, 2), c.fx));
    const __m256 bottom = _mm256_add_ps(_mm256_mul_ps(aoByte(d, 2), c.gx), _mm256_mul_ps(aoByte(e, 2), c.fx));
    return _mm256_div_ps(_mm256_add_ps(_mm256_mul_ps(top, aoSet(r.gy)), _mm256_mul_ps(bottom, aoSet(r.fy))), unit);
}

// The columns of a composite row's groups (the depth's and both maps'), the same for every row of
// a rectangle whose u follows the columns alone: kept per thread while the row's u0, du, pixels
// and texture sizes repeat.
struct AoCompositeGroup {
    __m256i dx;
    AoColumns local, global;
};
struct AoCompositeColumns {
    float u0 = 0.0f, du = 0.0f;
    uint32_t first = 0, count = 0;
    float sizes[3] = {0.0f, 0.0f, 0.0f};
    int32_t widths[3] = {0, 0, 0};
    bool linear[2] = {false, false};
    bool valid = false;
    // The groups, from the first 32-byte boundary of the bytes on (the allocator need not align
    // them as their registers want).
    std::vector<uint8_t> bytes;
    AoCompositeGroup* groups() {
        const uintptr_t at = (reinterpret_cast<uintptr_t>(bytes.data()) + 31) & ~uintptr_t(31);
        return reinterpret_cast<AoCompositeGroup*>(at);
    }
};

AO_AVX2 const AoCompositeGroup* aoCompositeColumns(const CompositeArgs& a, const Row& r) {
    thread_local AoCompositeColumns kept;
    const float sizes[3] = {a.depth.size[0], a.local.plane.size[0], a.global.plane.size[0]};
    const int32_t widths[3] = {a.depth.w, a.local.plane.w, a.global.plane.w};
    const bool same = kept.valid && std::memcmp(&kept.u0, &r.u0, 4) == 0 && std::memcmp(&kept.du, &r.du, 4) == 0 &&
                      kept.first == r.first && kept.count == r.count && std::memcmp(kept.sizes, sizes, sizeof sizes) == 0 &&
                      std::memcmp(kept.widths, widths, sizeof widths) == 0 && kept.linear[0] == a.local.linear &&
                      kept.linear[1] == a.global.linear;
    if (same) return kept.groups();
    kept.valid = false;
    kept.u0 = r.u0;
    kept.du = r.du;
    kept.first = r.first;
    kept.count = r.count;
    std::memcpy(kept.sizes, sizes, sizeof sizes);
    std::memcpy(kept.widths, widths, sizeof widths);
    kept.linear[0] = a.local.linear;
    kept.linear[1] = a.global.linear;
    const uint32_t count = r.count > r.first ? (r.count - r.first) / 8 : 0;
    kept.bytes.resize(size_t(count) * sizeof(AoCompositeGroup) + 32);
    AoCompositeGroup* groups = kept.groups();
    // Maps of one size read alike take the same columns.
    const bool shared = a.local.linear == a.global.linear && a.local.plane.size[0] == a.global.plane.size[0] &&
                        a.local.plane.w == a.global.plane.w;
    for (uint32_t k = 0; k < count; ++k) {
        __m256 u, v;
        aoCoords(r, r.first + 8 * k, &u, &v);
        AoCompositeGroup& g = groups[k];
        g.dx = aoClampIndex(aoSplit(_mm256_mul_ps(u, aoSet(a.depth.size[0]))), a.depth.w);
        g.local = aoColumns(a.local, u);
        g.global = shared ? g.local : aoColumns(a.global, u);
    }
    kept.valid = true;
    return groups;
}

AO_AVX2 uint32_t compositeLanes(const CompositeArgs& a, const Row& r) {
    const Plane& depth = a.depth;
    const __m256 one = aoSet(1.0f);
    const int32_t dy = std::clamp(aoSplitOne(r.v0 * depth.size[1]), 0, depth.h - 1);
    const AoMapRow localRow = aoMapRow(a.local, r.v0), globalRow = aoMapRow(a.global, r.v0);
    const AoCompositeGroup* group = aoCompositeColumns(a, r);
    uint32_t i = r.first;
    for (; i + 8 <= r.count; i += 8, ++group) {
        // z = red / 255 lies below 1 exactly where the red byte is below 255.
        const __m256i red =
            _mm256_and_si256(_mm256_srli_epi32(aoRowTexels(depth, group->dx, dy), 16), _mm256_set1_epi32(0xFF));
        const __m256 drawn = _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(255), red));
        __m256 m = one;
        if (_mm256_movemask_ps(drawn)) {
            // The maps are read only where something was drawn.
            const __m256 lg = _mm256_mul_ps(aoMapRed(localRow, group->local), aoMapRed(globalRow, group->global));
            const __m256 value =
                aoSaturate(_mm256_sub_ps(one, _mm256_mul_ps(aoSet(a.intensity), _mm256_sub_ps(one, lg))));
            m = aoSelect(drawn, value, one);
        }
        float(*o)[4] = r.out + i;
        for (int k = 0; k < 4; ++k) {
            const __m256i pick = _mm256_setr_epi32(2 * k, 2 * k, 2 * k, 2 * k, 2 * k + 1, 2 * k + 1, 2 * k + 1, 2 * k + 1);
            _mm256_storeu_ps(o[2 * k], _mm256_permutevar8x32_ps(m, pick));
        }
    }
    return i - r.first;
}

}  // namespace

uint32_t compositeRow(const CompositeArgs& a, const Row& r) {
    // The row's v is the same at every pixel.
    return r.dv == 0.0f ? compositeLanes(a, r) : 0;
}

uint32_t depthRow(const DepthArgs& a, const Row& r) {
    return depthLanes(a, r);
}
uint32_t normalRow(const NormalArgs& a, const Row& r) {
    return normalLanes(a, r);
}
uint32_t occlusionRow(const OcclusionArgs& a, const Row& r) {
    return a.view.count ? occlusionLanes(a, r) : 0;
}
uint32_t blurRow(const BlurArgs& a, const Row& r) {
    return blurLanes(a, r);
}

#else

bool available() {
    return false;
}
uint32_t depthRow(const DepthArgs&, const Row&) {
    return 0;
}
uint32_t normalRow(const NormalArgs&, const Row&) {
    return 0;
}
uint32_t occlusionRow(const OcclusionArgs&, const Row&) {
    return 0;
}
uint32_t blurRow(const BlurArgs&, const Row&) {
    return 0;
}
uint32_t compositeRow(const CompositeArgs&, const Row&) {
    return 0;
}

#endif

}  // namespace occlusion_lanes
}  // namespace gpu
