#include "os/gpu/gpu_filter2_programs.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "os/gpu/gpu_filter_rows.h"
#include "os/gpu/gpu_program.h"
#include "os/gpu/gpu_sampler.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#include <xmmintrin.h>
#endif

namespace gpu {
namespace {

constexpr float kNoConstants[4] = {0.0f, 0.0f, 0.0f, 0.0f};
constexpr float kGodRaysEpsilon = 1.1920929e-7f;

#if defined(__x86_64__) || defined(__i386__)
#define JX_CA_AVX2 1
// The plain aberration reads eight pixels at a time with AVX2: each lane's arithmetic that of the
// SSE2 and scalar steps (floor, clamps, the bilinear blend of byte / 255 values), the texel words
// and their channel's table values gathered. Pixels first .. first + 8n - 1 of the span; false,
// writing nothing past what it finished, at a coordinate the blocks would not take (the caller
// then shades the span its other way). `done` is the count shaded.
__attribute__((target("avx2"))) bool aberrationPlainAvx2(const uint8_t* bits, size_t pitch, int32_t levelW,
                                                          int32_t levelH, bool xrgb, const float (*uv)[4],
                                                          uint32_t count, const float* c0, const float* c1,
                                                          const float* unitTable, float (*colours)[4],
                                                          uint32_t* done) {
    static constexpr int kByte[4] = {2, 1, 0, 3};
    const __m256 vc00 = _mm256_set1_ps(c0[0]), vc01 = _mm256_set1_ps(c0[1]);
    const __m256 vc02 = _mm256_set1_ps(c0[2]), vc03 = _mm256_set1_ps(c0[3]);
    const __m256 fw = _mm256_set1_ps(float(levelW)), fh = _mm256_set1_ps(float(levelH)), half = _mm256_set1_ps(0.5f);
    const __m256i lastX = _mm256_set1_epi32(levelW - 1), lastY = _mm256_set1_epi32(levelH - 1);
    const __m256 lowClamp = _mm256_set1_ps(-2.0f), highX = _mm256_set1_ps(float(levelW) + 1.0f),
                 highY = _mm256_set1_ps(float(levelH) + 1.0f);
    const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi32(1), byteMask = _mm256_set1_epi32(0xFF);
    const __m256i rowBytes = _mm256_set1_epi32(int32_t(pitch));
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)), limit = _mm256_set1_ps(1e6f);
    const int* words = reinterpret_cast<const int*>(bits);
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256 u = _mm256_setr_ps(uv[i][0], uv[i + 1][0], uv[i + 2][0], uv[i + 3][0], uv[i + 4][0], uv[i + 5][0],
                                        uv[i + 6][0], uv[i + 7][0]);
        const __m256 v = _mm256_setr_ps(uv[i][1], uv[i + 1][1], uv[i + 2][1], uv[i + 3][1], uv[i + 4][1], uv[i + 5][1],
                                        uv[i + 6][1], uv[i + 7][1]);
        const __m256 px = _mm256_sub_ps(_mm256_mul_ps(u, vc00), vc02), py = _mm256_sub_ps(_mm256_mul_ps(v, vc01), vc03);
        const __m256 r2 = _mm256_add_ps(_mm256_mul_ps(px, px), _mm256_mul_ps(py, py));
        __m256 us[4], vs[4];
        us[3] = u, vs[3] = v;
        for (int k = 0; k < 3; ++k) {
            const __m256 shift = c0[0] != 0.0f
                                     ? _mm256_div_ps(_mm256_mul_ps(_mm256_set1_ps(kCaShift * c1[k]), r2), vc00)
                                     : _mm256_setzero_ps();
            us[k] = _mm256_add_ps(u, _mm256_mul_ps(px, shift));
            vs[k] = _mm256_add_ps(v, _mm256_mul_ps(py, shift));
        }
        __m256 inside = _mm256_set1_ps(-1.0f);
        for (int k = 0; k < 4; ++k) {
            inside = _mm256_and_ps(inside, _mm256_cmp_ps(_mm256_and_ps(us[k], absMask), limit, _CMP_LT_OQ));
            inside = _mm256_and_ps(inside, _mm256_cmp_ps(_mm256_and_ps(vs[k], absMask), limit, _CMP_LT_OQ));
        }
        if (_mm256_movemask_ps(inside) != 0xFF) {
            *done = i;
            return false;
        }
        __m256 out[4];
        for (int k = 0; k < 4; ++k) {
            if (k == 3 && xrgb) {
                out[3] = _mm256_set1_ps(1.0f);
                continue;
            }
            const __m256 x = _mm256_sub_ps(_mm256_mul_ps(us[k], fw), half);
            const __m256 y = _mm256_sub_ps(_mm256_mul_ps(vs[k], fh), half);
            const __m256 fx0 = _mm256_floor_ps(x), fy0 = _mm256_floor_ps(y);
            const __m256 fx = _mm256_sub_ps(x, fx0), fy = _mm256_sub_ps(y, fy0);
            const __m256i ix = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(fx0, lowClamp), highX));
            const __m256i iy = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(fy0, lowClamp), highY));
            const __m256i xa = _mm256_min_epi32(_mm256_max_epi32(ix, zero), lastX);
            const __m256i xb = _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(ix, one), zero), lastX);
            const __m256i ya = _mm256_mullo_epi32(_mm256_min_epi32(_mm256_max_epi32(iy, zero), lastY), rowBytes);
            const __m256i yb =
                _mm256_mullo_epi32(_mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(iy, one), zero), lastY), rowBytes);
            const __m128i shiftBy = _mm_cvtsi32_si128(8 * kByte[k]);
            __m256 a0, b0, a1, b1;
            // The lanes' reads within one pair of texel rows and 16 columns (the reads of
            // neighbouring pixels move little): both rows' 16 texels read once and each lane's
            // taken from them; otherwise each texel gathered.
            const __m256i rowA0 = _mm256_permutevar8x32_epi32(ya, zero), rowB0 = _mm256_permutevar8x32_epi32(yb, zero);
            const bool sameRows =
                _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi32(ya, rowA0), _mm256_cmpeq_epi32(yb, rowB0))) == -1;
            // The lanes' first and last columns.
            __m256i lo8 = _mm256_min_epi32(xa, _mm256_permute2x128_si256(xa, xa, 1));
            lo8 = _mm256_min_epi32(lo8, _mm256_shuffle_epi32(lo8, _MM_SHUFFLE(1, 0, 3, 2)));
            lo8 = _mm256_min_epi32(lo8, _mm256_shuffle_epi32(lo8, _MM_SHUFFLE(2, 3, 0, 1)));
            __m256i hi8 = _mm256_max_epi32(xb, _mm256_permute2x128_si256(xb, xb, 1));
            hi8 = _mm256_max_epi32(hi8, _mm256_shuffle_epi32(hi8, _MM_SHUFFLE(1, 0, 3, 2)));
            hi8 = _mm256_max_epi32(hi8, _mm256_shuffle_epi32(hi8, _MM_SHUFFLE(2, 3, 0, 1)));
            const int32_t lo = _mm_cvtsi128_si32(_mm256_castsi256_si128(lo8));
            const int32_t hi = _mm_cvtsi128_si32(_mm256_castsi256_si128(hi8));
            const int32_t start = std::min(lo, levelW - 16);
            const bool window = sameRows && levelW >= 16 && hi - start <= 15;
            if (window) {
                auto unitsOf = [&](const uint8_t* p) __attribute__((always_inline, target("avx2"))) {
                    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
                    return _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srl_epi32(w, shiftBy), byteMask)),
                                         _mm256_set1_ps(255.0f));
                };
                const uint8_t* r0 = bits + size_t(uint32_t(_mm_cvtsi128_si32(_mm256_castsi256_si128(ya)))) + size_t(start) * 4;
                const uint8_t* r1 = bits + size_t(uint32_t(_mm_cvtsi128_si32(_mm256_castsi256_si128(yb)))) + size_t(start) * 4;
                if (k == 3) {
                    // Alpha 255 at every texel of the window: each lane's blend of four 1s is 1.
                    const __m256i full = _mm256_set1_epi32(int32_t(0xFF000000u));
                    auto opaque = [&](const uint8_t* p) __attribute__((always_inline, target("avx2"))) {
                        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
                        return _mm256_cmpeq_epi32(_mm256_and_si256(w, full), full);
                    };
                    const __m256i all = _mm256_and_si256(_mm256_and_si256(opaque(r0), opaque(r0 + 32)),
                                                         _mm256_and_si256(opaque(r1), opaque(r1 + 32)));
                    if (_mm256_movemask_epi8(all) == -1) {
                        out[3] = _mm256_set1_ps(1.0f);
                        continue;
                    }
                }
                const __m256 lo0 = unitsOf(r0), hi0 = unitsOf(r0 + 32), lo1 = unitsOf(r1), hi1 = unitsOf(r1 + 32);
                const __m256i base = _mm256_set1_epi32(start), seven = _mm256_set1_epi32(7);
                auto pick = [&](__m256 low, __m256 high, __m256i column) __attribute__((always_inline, target("avx2"))) {
                    const __m256i at = _mm256_sub_epi32(column, base);
                    return _mm256_blendv_ps(_mm256_permutevar8x32_ps(low, at), _mm256_permutevar8x32_ps(high, at),
                                            _mm256_castsi256_ps(_mm256_cmpgt_epi32(at, seven)));
                };
                a0 = pick(lo0, hi0, xa), b0 = pick(lo0, hi0, xb), a1 = pick(lo1, hi1, xa), b1 = pick(lo1, hi1, xb);
            } else {
                auto corner = [&](__m256i row, __m256i column) __attribute__((always_inline, target("avx2"))) {
                    const __m256i word =
                        _mm256_i32gather_epi32(words, _mm256_add_epi32(row, _mm256_slli_epi32(column, 2)), 1);
                    return _mm256_i32gather_ps(unitTable, _mm256_and_si256(_mm256_srl_epi32(word, shiftBy), byteMask), 4);
                };
                a0 = corner(ya, xa), b0 = corner(ya, xb), a1 = corner(yb, xa), b1 = corner(yb, xb);
            }
            const __m256 top = _mm256_add_ps(a0, _mm256_mul_ps(fx, _mm256_sub_ps(b0, a0)));
            const __m256 bottom = _mm256_add_ps(a1, _mm256_mul_ps(fx, _mm256_sub_ps(b1, a1)));
            out[k] = _mm256_add_ps(top, _mm256_mul_ps(fy, _mm256_sub_ps(bottom, top)));
        }
        // Eight pixels of r, g, b, a.
        const __m256 t0 = _mm256_unpacklo_ps(out[0], out[1]), t1 = _mm256_unpackhi_ps(out[0], out[1]);
        const __m256 t2 = _mm256_unpacklo_ps(out[2], out[3]), t3 = _mm256_unpackhi_ps(out[2], out[3]);
        const __m256 q0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
        const __m256 q1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
        const __m256 q2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
        const __m256 q3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
        _mm_storeu_ps(colours[i], _mm256_castps256_ps128(q0));
        _mm_storeu_ps(colours[i + 1], _mm256_castps256_ps128(q1));
        _mm_storeu_ps(colours[i + 2], _mm256_castps256_ps128(q2));
        _mm_storeu_ps(colours[i + 3], _mm256_castps256_ps128(q3));
        _mm_storeu_ps(colours[i + 4], _mm256_extractf128_ps(q0, 1));
        _mm_storeu_ps(colours[i + 5], _mm256_extractf128_ps(q1, 1));
        _mm_storeu_ps(colours[i + 6], _mm256_extractf128_ps(q2, 1));
        _mm_storeu_ps(colours[i + 7], _mm256_extractf128_ps(q3, 1));
    }
    *done = i;
    return true;
}

bool aberrationHasAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#endif

// Texels x0 .. x0 + n - 1 of row y of level 0, clamped to the level, through the row reader
// (at texel centres the clamped bilinear read is the texel itself); (0, 0, 0, 1) without s.
void readTexelRow(const Sampler* s, int32_t x0, int32_t y, uint32_t n, float (*out)[4]) {
    if (!s) {
        for (uint32_t i = 0; i < n; ++i) out[i][0] = out[i][1] = out[i][2] = 0.0f, out[i][3] = 1.0f;
        return;
    }
    const float* size = s->levelSize();
    const int32_t w = std::max(1, int32_t(size[0])), h = std::max(1, int32_t(size[1]));
    y = std::clamp(y, 0, h - 1);
    // The part inside the level through the row reader, the clamped ends copied; a row wholly
    // off one side of the level is its edge texel throughout.
    const int32_t a = std::clamp(x0, 0, w - 1), b = std::clamp(x0 + int32_t(n) - 1, 0, w - 1);
    if (int64_t(x0) + n - 1 < 0 || x0 > w - 1) {
        s->sampleRow2D((float(a) + 0.5f) / float(w), (float(y) + 0.5f) / float(h), 1.0f / float(w), 0.0f, 1, out);
        for (uint32_t i = 1; i < n; ++i) std::copy(out[0], out[0] + 4, out[i]);
        return;
    }
    const uint32_t inside = uint32_t(b - a + 1);
    const uint32_t lead = uint32_t(a - x0);
    s->sampleRow2D((float(a) + 0.5f) / float(w), (float(y) + 0.5f) / float(h), 1.0f / float(w), 0.0f,
                   std::min(inside, n - std::min(lead, n)), out + std::min(lead, n));
    for (uint32_t i = 0; i < n; ++i) {
        const int32_t x = x0 + int32_t(i);
        if (x < a) std::copy(out[lead], out[lead] + 4, out[i]);
        if (x > b) std::copy(out[lead + inside - 1], out[lead + inside - 1] + 4, out[i]);
    }
}

// The texel rows one row of edge-smoothed pixels reads: the colours of texel rows y - 1, y, y + 1
// (c), their luminances (l) and the depths (red) of the three depth rows (d, null without
// depths).
struct EdgeRows {
    const float (*c[3])[4];
    const float* l[3];
    const float* d[3];
};

// The luminance of each of n colours, as edgeAntiAliasTexel computes it.
void edgeLuminances(const float (*c)[4], uint32_t n, float* l) {
    for (uint32_t i = 0; i < n; ++i) l[i] = 0.2126f * c[i][0] + 0.7152f * c[i][1] + 0.0722f * c[i][2];
}

// Test switch for the AVX2 lanes of the edge-smoothing steps (on by default).
std::atomic<bool> edgeLanesOff{false};
[[maybe_unused]] bool edgeLanesOn() { return !edgeLanesOff.load(std::memory_order_relaxed); }

#if defined(JX_CA_AVX2)
// The edge steps of eight pixels at a time whose colour (and depth) columns are eight
// neighbouring ones: the edge strengths side by side, each lane's max and min taken as std::max
// and std::min take them (the first operand unless the second is greater, NaNs and signed zeros
// alike), then the colours two pixels a register, each lane's sums in shadeOne's order. Answers
// the count of pixels shaded (whole groups from the first; stops at a group whose columns are
// not neighbours).
// std::max(a, b) and std::min(a, b) lane by lane.
__attribute__((target("avx2"), always_inline)) inline __m256 edgeMaxAvx2(__m256 a, __m256 b) {
    return _mm256_blendv_ps(a, b, _mm256_cmp_ps(a, b, _CMP_LT_OQ));
}
__attribute__((target("avx2"), always_inline)) inline __m256 edgeMinAvx2(__m256 a, __m256 b) {
    return _mm256_blendv_ps(a, b, _mm256_cmp_ps(b, a, _CMP_LT_OQ));
}

template <int Kind>
__attribute__((target("avx2"))) uint32_t edgeStepsAvx2(const EdgeRows& rows, const float* c0, uint32_t n,
                                                        const int32_t* cx, const int32_t* dx, float (*colours)[4]) {
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256 c00 = _mm256_set1_ps(c0[0]), c01 = _mm256_set1_ps(c0[1]);
    const __m256 depthTerm = _mm256_set1_ps(std::max(0.0f, std::fabs(0.0f - 0.0f) * c0[0] - c0[1]));
    const __m256 spread = _mm256_set1_ps(2.0f * c0[2]);
    const __m256i iota = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const float* const* l = rows.l;
    const bool depths = rows.d[1] != nullptr;
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i cols = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cx + i));
        bool neighbours = _mm256_movemask_epi8(_mm256_cmpeq_epi32(cols, _mm256_add_epi32(_mm256_set1_epi32(cx[i]), iota))) == -1;
        if (depths) {
            const __m256i dcols = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dx + i));
            neighbours = neighbours &&
                         _mm256_movemask_epi8(_mm256_cmpeq_epi32(dcols, _mm256_add_epi32(_mm256_set1_epi32(dx[i]), iota))) == -1;
        }
        if (!neighbours) break;
        const int32_t x = cx[i];
        const __m256 yp = _mm256_loadu_ps(l[1] + x);
        auto lumStep = [&](const float* at) __attribute__((always_inline, target("avx2"))) {
            return _mm256_and_ps(_mm256_sub_ps(_mm256_loadu_ps(at), yp), absMask);
        };
        __m256 e = zero;
        if (depths) {
            const int32_t z = dx[i];
            const __m256 zp = _mm256_loadu_ps(rows.d[1] + z);
            auto term = [&](const float* at) __attribute__((always_inline, target("avx2"))) {
                const __m256 d = _mm256_and_ps(_mm256_sub_ps(_mm256_loadu_ps(at), zp), absMask);
                return edgeMaxAvx2(zero, _mm256_sub_ps(_mm256_mul_ps(d, c00), c01));
            };
            e = edgeMaxAvx2(e, lumStep(l[1] + x - 1));
            e = edgeMaxAvx2(e, term(rows.d[1] + z - 1));
            e = edgeMaxAvx2(e, lumStep(l[1] + x + 1));
            e = edgeMaxAvx2(e, term(rows.d[1] + z + 1));
            e = edgeMaxAvx2(e, lumStep(l[0] + x));
            e = edgeMaxAvx2(e, term(rows.d[0] + z));
            e = edgeMaxAvx2(e, lumStep(l[2] + x));
            e = edgeMaxAvx2(e, term(rows.d[2] + z));
        } else {
            e = edgeMaxAvx2(e, lumStep(l[1] + x - 1));
            e = edgeMaxAvx2(e, depthTerm);
            e = edgeMaxAvx2(e, lumStep(l[1] + x + 1));
            e = edgeMaxAvx2(e, depthTerm);
            e = edgeMaxAvx2(e, lumStep(l[0] + x));
            e = edgeMaxAvx2(e, depthTerm);
            e = edgeMaxAvx2(e, lumStep(l[2] + x));
            e = edgeMaxAvx2(e, depthTerm);
        }
        e = edgeMinAvx2(one, e);
        alignas(32) float strengths[8];
        if (Kind == 2) {
            _mm256_store_ps(strengths, e);
            for (int k = 0; k < 8; ++k) {
                float* out = colours[i + k];
                out[0] = out[1] = out[2] = strengths[k];
                out[3] = 1.0f;
            }
            continue;
        }
        _mm256_store_ps(strengths, edgeMinAvx2(one, _mm256_mul_ps(spread, e)));
        const __m256 nine = _mm256_set1_ps(9.0f), five = _mm256_set1_ps(5.0f);
        for (int k = 0; k < 8; k += 2) {
            const int32_t at = x + k;
            auto texels = [&](int r, int ox) __attribute__((always_inline, target("avx2"))) {
                return _mm256_loadu_ps(rows.c[r][at + ox]);
            };
            const __m256 p = texels(1, 0);
            __m256 m;
            if (Kind == 1) {
                __m256 box = zero;
                for (int r = 0; r < 3; ++r)
                    for (int ox = -1; ox <= 1; ++ox) box = _mm256_add_ps(box, texels(r, ox));
                m = _mm256_div_ps(box, nine);
            } else {
                __m256 sum = _mm256_add_ps(p, texels(1, -1));
                sum = _mm256_add_ps(sum, texels(1, 1));
                sum = _mm256_add_ps(sum, texels(0, 0));
                sum = _mm256_add_ps(sum, texels(2, 0));
                m = _mm256_div_ps(sum, five);
            }
            const __m256 w = _mm256_set_m128(_mm_set1_ps(strengths[k + 1]), _mm_set1_ps(strengths[k]));
            const __m256 o = _mm256_add_ps(p, _mm256_mul_ps(w, _mm256_sub_ps(m, p)));
            _mm256_storeu_ps(colours[i + k], _mm256_blend_ps(o, p, 0x88));
        }
    }
    return i;
}
#endif

template <int Kind>
class EdgeAntiAliasProgram final : public PixelProgram {
public:
    uint32_t inputMask() const override { return varyingBit(VaryingTexCoord0); }
    bool mayDiscard() const override { return false; }
    uint32_t samplersRead() const override { return 3u; }
    uint32_t floatConstantsRead() const override { return 1; }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4],
               uint8_t*) const override {
        const Sampler* colour = ctx.samplers ? ctx.samplers[0] : nullptr;
        const float* c0 = ctx.floatConstants ? ctx.floatConstants[0] : kNoConstants;
        // With a depth factor of 0 the depth term is 0 whatever the depths: none are read.
        const Sampler* depth = ctx.samplers && c0[0] != 0.0f ? ctx.samplers[1] : nullptr;
        const float* size = colour ? colour->levelSize() : nullptr;
        const float* dsize = depth ? depth->levelSize() : nullptr;
        if (span.count == 0) return;
        const float(*uv)[4] = span.values[VaryingTexCoord0];
        // A texel index held to -1 .. size: every read about it (one texel either side) lies off
        // the level there and reads the edge texel, as for any index past it. A coordinate not a
        // number reads as one off the low edge.
        auto held = [](float texel, float size) { return int32_t(std::fmin(std::fmax(std::floor(texel), -1.0f), size)); };
        auto texelX = [&](const float* sz, uint32_t i) { return sz ? held(uv[i][0] * sz[0], sz[0]) : 0; };
        auto texelY = [&](const float* sz) { return sz ? held(uv[0][1] * sz[1], sz[1]) : 0; };
        // Rows y - 1, y, y + 1 over the span's texels and one more on each side (the texels of
        // every pixel: those of the first and last hold the others' only where the coordinate
        // runs one way).
        int32_t cx0 = INT32_MAX, cx1 = INT32_MIN, dx0 = INT32_MAX, dx1 = INT32_MIN;
        for (uint32_t i = 0; i < span.count; ++i) {
            const int32_t cx = texelX(size, i), dx = texelX(dsize, i);
            cx0 = std::min(cx0, cx - 1), cx1 = std::max(cx1, cx + 1);
            dx0 = std::min(dx0, dx - 1), dx1 = std::max(dx1, dx + 1);
        }
        const uint32_t cn = uint32_t(cx1 - cx0 + 1), dn = uint32_t(dx1 - dx0 + 1);
        const int32_t cy = texelY(size), dy = texelY(dsize);
        thread_local std::vector<float> buffer;
        buffer.resize(size_t(3) * 4 * (cn + dn) + size_t(3) * (cn + dn));
        float(*all)[4] = reinterpret_cast<float(*)[4]>(buffer.data());
        float* lums = buffer.data() + size_t(3) * 4 * (cn + dn);
        float* reds = lums + size_t(3) * cn;
        EdgeRows rows{};
        for (int32_t r = 0; r < 3; ++r) {
            readTexelRow(colour, cx0, cy + r - 1, cn, all + r * cn);
            rows.c[r] = all + r * cn;
            edgeLuminances(rows.c[r], cn, lums + size_t(r) * cn);
            rows.l[r] = lums + size_t(r) * cn;
            if (depth) {
                const float(*d)[4] = all + 3 * cn + r * dn;
                readTexelRow(depth, dx0, dy + r - 1, dn, all + 3 * cn + r * dn);
                for (uint32_t i = 0; i < dn; ++i) reds[size_t(r) * dn + i] = d[i][0];
                rows.d[r] = reds + size_t(r) * dn;
            }
        }
        thread_local std::vector<int32_t> columns;
        columns.resize(size_t(2) * span.count);
        for (uint32_t i = 0; i < span.count; ++i) {
            columns[i] = texelX(size, i) - cx0;
            columns[span.count + i] = texelX(dsize, i) - dx0;
        }
        shadeSteps(rows, c0, span.count, columns.data(), columns.data() + span.count, colours);
    }

    // Whole rectangles whose TEXCOORD0.x follows the columns alone and .y the rows alone: the
    // texel columns of every pixel found once, each texel row read once (with the span's first
    // texel and count, so its values are the span's) and its luminances found once, then each row
    // shaded as shade shades it. Where a coordinate lies within 1/100 of a texel's edge (where the
    // rectangle's and a span's rounding of it might pick different texels) it answers false.
    bool shadesRects() const override { return true; }
    bool shadeRect(const ProgramContext& ctx, const PixelRect& rect, float (*out)[4]) const override {
        const Sampler* colour = ctx.samplers ? ctx.samplers[0] : nullptr;
        const float* c0 = ctx.floatConstants ? ctx.floatConstants[0] : kNoConstants;
        const Sampler* depth = ctx.samplers && c0[0] != 0.0f ? ctx.samplers[1] : nullptr;
        const uint32_t t = VaryingTexCoord0;
        if (!colour || rect.x1 <= rect.x0 || rect.y1 <= rect.y0) return colour != nullptr;
        if (rect.ddx[t][1] != 0.0f || rect.ddy[t][0] != 0.0f) return false;
        const uint32_t w = uint32_t(rect.x1 - rect.x0), h = uint32_t(rect.y1 - rect.y0);
        const float* size = colour->levelSize();
        const float* dsize = depth ? depth->levelSize() : nullptr;
        // A texel index well inside its texel, so that any rounding of the coordinate keeps it.
        auto texelOf = [](float position, int32_t* index) {
            const float f = std::floor(position);
            const float frac = position - f;
            if (!(frac >= 0.01f && frac <= 0.99f) || !(std::fabs(f) < 1048576.0f)) return false;
            *index = int32_t(f);
            return true;
        };
        thread_local std::vector<int32_t> columns;
        columns.resize(size_t(2) * w + 2 * size_t(h));
        int32_t* cxs = columns.data();
        int32_t* dxs = cxs + w;
        int32_t* cys = dxs + w;
        int32_t* dys = cys + h;
        for (uint32_t i = 0; i < w; ++i) {
            const float u = rect.at[t][0] + rect.ddx[t][0] * float(i);
            if (!texelOf(u * size[0], &cxs[i])) return false;
            dxs[i] = 0;
            if (dsize && !texelOf(u * dsize[0], &dxs[i])) return false;
        }
        int32_t cyLo = INT32_MAX, cyHi = INT32_MIN, dyLo = INT32_MAX, dyHi = INT32_MIN;
        for (uint32_t j = 0; j < h; ++j) {
            const float v = rect.at[t][1] + rect.ddy[t][1] * float(j);
            if (!texelOf(v * size[1], &cys[j])) return false;
            dys[j] = 0;
            if (dsize && !texelOf(v * dsize[1], &dys[j])) return false;
            cyLo = std::min(cyLo, cys[j]), cyHi = std::max(cyHi, cys[j]);
            dyLo = std::min(dyLo, dys[j]), dyHi = std::max(dyHi, dys[j]);
        }
        // The span's texel ranges (its first and last pixel's columns, one more each side).
        const int32_t cx0 = std::min(cxs[0], cxs[w - 1]) - 1, cx1 = std::max(cxs[0], cxs[w - 1]) + 1;
        const int32_t dx0 = std::min(dxs[0], dxs[w - 1]) - 1, dx1 = std::max(dxs[0], dxs[w - 1]) + 1;
        const uint32_t cn = uint32_t(cx1 - cx0 + 1), dn = uint32_t(dx1 - dx0 + 1);
        const uint32_t cRows = uint32_t(cyHi - cyLo + 3), dRows = depth ? uint32_t(dyHi - dyLo + 3) : 0u;
        if (cRows > 4096 || dRows > 4096 || cn > 16384 || dn > 16384) return false;
        for (uint32_t i = 0; i < w; ++i) cxs[i] -= cx0, dxs[i] -= dx0;
        // Texel rows read when first needed: slot -1 not yet read.
        thread_local std::vector<int32_t> slots;
        thread_local std::vector<float> colourStore, lumStore, depthStore;
        slots.assign(size_t(cRows) + dRows, -1);
        colourStore.resize(size_t(cRows) * cn * 4);
        lumStore.resize(size_t(cRows) * cn);
        depthStore.resize(size_t(dRows) * dn + size_t(dn) * 4);
        int32_t* cSlot = slots.data();
        int32_t* dSlot = cSlot + cRows;
        uint32_t cUsed = 0, dUsed = 0;
        auto colourRow = [&](int32_t y, const float(**c)[4], const float** l) {
            int32_t& slot = cSlot[y - (cyLo - 1)];
            if (slot < 0) {
                slot = int32_t(cUsed++);
                float(*row)[4] = reinterpret_cast<float(*)[4]>(colourStore.data()) + size_t(slot) * cn;
                readTexelRow(colour, cx0, y, cn, row);
                edgeLuminances(row, cn, lumStore.data() + size_t(slot) * cn);
            }
            *c = reinterpret_cast<const float(*)[4]>(colourStore.data()) + size_t(slot) * cn;
            *l = lumStore.data() + size_t(slot) * cn;
        };
        auto depthRow = [&](int32_t y) {
            int32_t& slot = dSlot[y - (dyLo - 1)];
            if (slot < 0) {
                slot = int32_t(dUsed++);
                float(*texels)[4] = reinterpret_cast<float(*)[4]>(depthStore.data() + size_t(dRows) * dn);
                readTexelRow(depth, dx0, y, dn, texels);
                float* red = depthStore.data() + size_t(slot) * dn;
                for (uint32_t i = 0; i < dn; ++i) red[i] = texels[i][0];
            }
            return static_cast<const float*>(depthStore.data() + size_t(slot) * dn);
        };
        for (uint32_t j = 0; j < h; ++j) {
            EdgeRows rows{};
            for (int32_t r = 0; r < 3; ++r) {
                colourRow(cys[j] + r - 1, &rows.c[r], &rows.l[r]);
                if (depth) rows.d[r] = depthRow(dys[j] + r - 1);
            }
            shadeSteps(rows, c0, w, cxs, dxs, out + size_t(j) * w);
        }
        return true;
    }

private:
    typedef float F4 __attribute__((vector_size(16)));
    static F4 load(const float* p) {
        F4 v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    // edgeAntiAliasTexel's arithmetic in the same order, four channels at a time, with the
    // luminances of the rows' texels found before: pixel i reads colour column cx[i] and depth
    // column dx[i] of the rows. Without depths their term is max(0, -c0[1]) at every pixel.
    // Eight pixels on eight neighbouring columns at a time through AVX2 where the machine has it.
    static void shadeSteps(const EdgeRows& rows, const float* c0, uint32_t n, const int32_t* cx, const int32_t* dx,
                           float (*colours)[4]) {
        uint32_t i = 0;
#if defined(JX_CA_AVX2)
        if (aberrationHasAvx2() && edgeLanesOn()) i = edgeStepsAvx2<Kind>(rows, c0, n, cx, dx, colours);
#endif
        for (; i < n; ++i) shadeOne(rows, c0, cx[i], dx[i], colours[i]);
    }

public:
    static void shadeOne(const EdgeRows& rows, const float* c0, int32_t x, int32_t z, float* out) {
        const float depthTerm = std::max(0.0f, std::fabs(0.0f - 0.0f) * c0[0] - c0[1]);
        const float spread = 2.0f * c0[2];
        const F4 zero = {0.0f, 0.0f, 0.0f, 0.0f};
        const float* const* l = rows.l;
        const float yp = l[1][x];
        float e = 0.0f;
        if (rows.d[1]) {
            const float zp = rows.d[1][z];
            auto term = [&](float zn) { return std::max(0.0f, std::fabs(zn - zp) * c0[0] - c0[1]); };
            e = std::max(e, std::fabs(l[1][x - 1] - yp));
            e = std::max(e, term(rows.d[1][z - 1]));
            e = std::max(e, std::fabs(l[1][x + 1] - yp));
            e = std::max(e, term(rows.d[1][z + 1]));
            e = std::max(e, std::fabs(l[0][x] - yp));
            e = std::max(e, term(rows.d[0][z]));
            e = std::max(e, std::fabs(l[2][x] - yp));
            e = std::max(e, term(rows.d[2][z]));
        } else {
            e = std::max(e, std::fabs(l[1][x - 1] - yp));
            e = std::max(e, depthTerm);
            e = std::max(e, std::fabs(l[1][x + 1] - yp));
            e = std::max(e, depthTerm);
            e = std::max(e, std::fabs(l[0][x] - yp));
            e = std::max(e, depthTerm);
            e = std::max(e, std::fabs(l[2][x] - yp));
            e = std::max(e, depthTerm);
        }
        e = std::min(1.0f, e);
        if (Kind == 2) {
            out[0] = out[1] = out[2] = e;
            out[3] = 1.0f;
            return;
        }
        const F4 p = load(rows.c[1][x]);
        F4 m;
        if (Kind == 1) {
            F4 box = zero;
            for (int dy = 0; dy < 3; ++dy)
                for (int ox = -1; ox <= 1; ++ox) box += load(rows.c[dy][x + ox]);
            m = box / F4{9.0f, 9.0f, 9.0f, 9.0f};
        } else {
            const F4 sum = p + load(rows.c[1][x - 1]) + load(rows.c[1][x + 1]) + load(rows.c[0][x]) + load(rows.c[2][x]);
            m = sum / F4{5.0f, 5.0f, 5.0f, 5.0f};
        }
        const float w = std::min(1.0f, spread * e);
        const F4 o = p + F4{w, w, w, w} * (m - p);
        std::memcpy(out, &o, sizeof o);
        out[3] = p[3];
    }
};

const float* registerOf(const ProgramContext& ctx, uint32_t r) {
    return ctx.floatConstants ? ctx.floatConstants[r] : kNoConstants;
}

void sampleAt(const Sampler* s, float u, float v, float out[4]) {
    if (!s) {
        out[0] = out[1] = out[2] = 0.0f;
        out[3] = 1.0f;
        return;
    }
    s->sample2D(u, v, 0.0f, out);
}

// The occlusion factor a variant reads: the red channel of the 1 x 1 factor texture (s2), 1
// without it.
float occlusionFactorOf(const ProgramContext& ctx) {
    const Sampler* f = ctx.samplers ? ctx.samplers[2] : nullptr;
    if (!f) return 1.0f;
    float c[4];
    f->sample2D(0.5f, 0.5f, 0.0f, c);
    return c[0];
}

// The grey variant's bright part: every channel max(Y - threshold, 0) of the luminance Y.
void greyBright(float c[3], float threshold) {
    const float y = std::max(0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2] - threshold, 0.0f);
    c[0] = c[1] = c[2] = y;
}

// The mask variants' weight of a bright-pass texel at (u, v) (mask 0 none, 1 the depth cut-off,
// 2 the point cut-off, 3 the weighted point cut-off; the formulas are given in the header): the
// scene depth s1 read with a point read at (u, v) against the light's depth c0.z (at most 1),
// the distance from the light c0.xy in pixels of the depth texture against the mask radius
// c1.w, faded by (1 - r / radius) ^ c0.w.
float godRaysMaskWeight(int mask, const ProgramContext& ctx, float u, float v) {
    if (mask == 0) return 1.0f;
    const float* c0 = registerOf(ctx, 0);
    const Sampler* depth = ctx.samplers ? ctx.samplers[1] : nullptr;
    float d[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    if (depth) depth->sample2D(u, v, 0.0f, d);
    if (!(d[0] >= std::min(c0[2], 1.0f))) return 0.0f;
    if (mask == 1) return 1.0f;
    const float* size = depth ? depth->levelSize() : nullptr;
    const float dx = (u - c0[0]) * (size ? size[0] : 1.0f), dy = (v - c0[1]) * (size ? size[1] : 1.0f);
    const float radius = registerOf(ctx, 1)[3];
    const float r = std::sqrt(dx * dx + dy * dy);
    if (!(r <= radius)) return 0.0f;
    if (mask == 2 || !(radius > 0.0f)) return 1.0f;
    return std::pow(std::max(1.0f - r / radius, 0.0f), c0[3]);
}

// The composites' shadow term c3.w (1 - min(1, Y / c4.x)) of the rays `o` (see the header).
float godRaysShadowTerm(const float* o, const float* c3, const float* c4) {
    if (c3[3] == 0.0f) return 0.0f;
    const float y = 0.2126f * o[0] + 0.7152f * o[1] + 0.0722f * o[2];
    const float ratio = c4[0] > kGodRaysEpsilon ? std::min(1.0f, y / c4[0]) : (y > 0.0f ? 1.0f : 0.0f);
    return c3[3] * (1.0f - ratio);
}

// 0 bright pass, 1 smear, 2 composite, 3 gamma composite. Variant: the composites' occlusion
// variant (the rays scaled by the occlusion factor), the smear's (its offsets scaled by the
// width c4.z + c4.y x factor), the bright pass's grey variant. Mask: the bright pass's mask
// variant (godRaysMaskWeight).
template <int Kind, bool Variant = false, int Mask = 0>
class GodRaysProgram final : public PixelProgram {
public:
    uint32_t inputMask() const override { return varyingBit(VaryingTexCoord0); }
    bool mayDiscard() const override { return false; }
    uint32_t samplersRead() const override { return Variant && Kind != 0 ? 7u : 3u; }
    uint32_t floatConstantsRead() const override { return 13; }
    // The bright pass and the composites read one sample a pixel: whole rectangles through the
    // row sampler (texel rows read once, a magnified read's weights kept per period), the same
    // arithmetic after the read. The smear's reads converge on the light: spans.
    bool shadesRects() const override { return Kind >= 2; }
    bool shadeRect(const ProgramContext& ctx, const PixelRect& rect, float (*out)[4]) const override {
        const Sampler* source = ctx.samplers ? ctx.samplers[0] : nullptr;
        if (Kind == 1 || !source || (Kind == 0 && (Variant || Mask != 0))) return false;
        const float* c2 = registerOf(ctx, 2);
        float scaled[4];
        const float* c3 = coloursOf(ctx, scaled);
        const float* c4 = registerOf(ctx, 4);
        const size_t count = size_t(rect.x1 - rect.x0) * size_t(rect.y1 - rect.y0);
        if (Kind == 0) {
            // Each sample's part above the threshold added to zero: max(c - t, 0) a channel.
            for (size_t i = 0; i < count; ++i) out[i][0] = out[i][1] = out[i][2] = out[i][3] = 0.0f;
            const filter_rows::Tap one{0.0f, 0.0f, 1.0f};
            if (!filter_rows::sampleRect(source, rect, VaryingTexCoord0, std::span<const filter_rows::Tap>(&one, 1),
                                         filter_rows::Range{}, filter_rows::Range{}, out, nullptr, &c2[1]))
                return false;
            for (size_t i = 0; i < count; ++i) out[i][3] = 1.0f;
            return true;
        }
        if (!filter_rows::sampleRect(source, rect, VaryingTexCoord0, out)) return false;
#if defined(__SSE2__)
        if (Kind == 2 && c3[3] == 0.0f) {
            // Each colour channel times its factor, alpha 1, four channels at a time.
            const __m128 factor = _mm_setr_ps(c3[0], c3[1], c3[2], 0.0f);
            const __m128 colourLanes = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
            const __m128 alphaOne = _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f);
            for (size_t i = 0; i < count; ++i)
                _mm_storeu_ps(out[i], _mm_or_ps(_mm_and_ps(_mm_mul_ps(_mm_loadu_ps(out[i]), factor), colourLanes), alphaOne));
            return true;
        }
#endif
        for (size_t i = 0; i < count; ++i) compositeTexel(out[i], c2, c3, c4);
        return true;
    }
    // The composite of the rays `o` in place: raised to the gamma (3), times the colour, plus the
    // shadow term; alpha 1.
    static void compositeTexel(float* o, const float* c2, const float* c3, const float* c4) {
        for (int k = 0; k < 3; ++k)
            if (Kind == 3) o[k] = std::pow(std::max(o[k], 0.0f), c2[3]);
        const float shadow = godRaysShadowTerm(o, c3, c4);
        for (int k = 0; k < 3; ++k) o[k] = o[k] * c3[k] + shadow;
        o[3] = 1.0f;
    }
    // The smear a sample at a time over the span: each of the eight marches' coordinates for
    // every pixel, read with one sampleSpan2D (sample2D's reads at lod 0, the level chosen once)
    // and added in the pixel-by-pixel order, so the sums are the same.
    static void smearSpan(const Sampler& source, const PixelSpan& span, const float* c0, float width,
                          const ProgramContext& ctx, float (*colours)[4]) {
        const uint32_t n = span.count;
        const float(*uv)[4] = span.values[VaryingTexCoord0];
        thread_local std::vector<float> scratch;
        scratch.resize(size_t(8) * n);
        float(*tc)[4] = reinterpret_cast<float(*)[4]>(scratch.data());
        float(*c)[4] = tc + n;
        for (uint32_t i = 0; i < n; ++i) colours[i][0] = colours[i][1] = colours[i][2] = 0.0f, colours[i][3] = 1.0f;
        for (uint32_t k = 0; k < 8; ++k) {
            const float* pair = registerOf(ctx, 5 + k / 2) + 2 * (k % 2);
            const float t = std::min(1.0f, width * pair[0] / 16.0f);
            for (uint32_t i = 0; i < n; ++i) {
                tc[i][0] = uv[i][0] + (c0[0] - uv[i][0]) * t;
                tc[i][1] = uv[i][1] + (c0[1] - uv[i][1]) * t;
            }
            source.sampleSpan2D(tc, n, 0.0f, c);
            const float weight = pair[1];
            for (uint32_t i = 0; i < n; ++i)
                for (int j = 0; j < 3; ++j) colours[i][j] += weight * c[i][j];
        }
    }
    // c3, or with the occluded composite c3 times the occlusion factor.
    static const float* coloursOf(const ProgramContext& ctx, float scaled[4]) {
        const float* c3 = registerOf(ctx, 3);
        if (!Variant || Kind < 2) return c3;
        const float f = occlusionFactorOf(ctx);
        for (int k = 0; k < 4; ++k) scaled[k] = c3[k] * f;
        return scaled;
    }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4],
               uint8_t*) const override {
        const Sampler* source = ctx.samplers ? ctx.samplers[0] : nullptr;
        const float* c0 = registerOf(ctx, 0);
        const float* c2 = registerOf(ctx, 2);
        float scaled[4];
        const float* c3 = coloursOf(ctx, scaled);
        const float* c4 = registerOf(ctx, 4);
        const float width = Variant && Kind == 1 ? c4[2] + c4[1] * occlusionFactorOf(ctx) : 1.0f;
        if (Kind != 1 && span.count > 0 && source) {
            // Affine along the span: one row read.
            const float(*uv)[4] = span.values[VaryingTexCoord0];
            const uint32_t last = span.count - 1;
            const float du = last ? (uv[last][0] - uv[0][0]) / float(last) : 0.0f;
            const float dv = last ? (uv[last][1] - uv[0][1]) / float(last) : 0.0f;
            source->sampleRow2D(uv[0][0], uv[0][1], du, dv, span.count, colours);
            for (uint32_t i = 0; i < span.count; ++i) {
                float* out = colours[i];
                if (Kind != 0) {
                    compositeTexel(out, c2, c3, c4);
                    continue;
                }
                if (Variant) greyBright(out, c2[1]);
                else
                    for (int k = 0; k < 3; ++k) out[k] = std::max(out[k] - c2[1], 0.0f);
                if (Mask != 0) {
                    const float w = godRaysMaskWeight(Mask, ctx, uv[i][0], uv[i][1]);
                    for (int k = 0; k < 3; ++k) out[k] *= w;
                }
                out[3] = 1.0f;
            }
            return;
        }
        if (Kind == 1 && source) {
            smearSpan(*source, span, c0, width, ctx, colours);
            return;
        }
        for (uint32_t i = 0; i < span.count; ++i) {
            const float* uv = span.values[VaryingTexCoord0][i];
            float* out = colours[i];
            if (Kind == 0) {
                float c[4];
                sampleAt(source, uv[0], uv[1], c);
                for (int k = 0; k < 3; ++k) out[k] = std::max(c[k] - c2[1], 0.0f);
                if (Variant) {
                    for (int k = 0; k < 3; ++k) out[k] = c[k];
                    greyBright(out, c2[1]);
                }
                const float w = godRaysMaskWeight(Mask, ctx, uv[0], uv[1]);
                for (int k = 0; k < 3; ++k) out[k] *= w;
                out[3] = 1.0f;
            } else if (Kind == 1) {
                out[0] = out[1] = out[2] = 0.0f;
                out[3] = 1.0f;
                for (uint32_t k = 0; k < 8; ++k) {
                    const float* pair = registerOf(ctx, 5 + k / 2) + 2 * (k % 2);
                    const float t = std::min(1.0f, width * pair[0] / 16.0f);
                    float c[4];
                    sampleAt(source, uv[0] + (c0[0] - uv[0]) * t, uv[1] + (c0[1] - uv[1]) * t, c);
                    for (int j = 0; j < 3; ++j) out[j] += pair[1] * c[j];
                }
            } else {
                sampleAt(source, uv[0], uv[1], out);
                compositeTexel(out, c2, c3, c4);
            }
        }
    }
};

// The light-shaft programs of the first two smearing methods, a pixel at a time (4 the polar
// layout, 5 the radius reduction, 6 the inverse layout, 7 the accumulation); the arithmetic is
// given in the header, and godRaysPolarTexel / godRaysCartesianTexel hold the coordinate maps.
// Variant: the accumulation's occlusion variant (its offsets scaled by the width c4.z + c4.y x
// factor), the layout's grey variant.
template <int Kind, bool Variant = false, int Mask = 0>
class GodRaysSmearProgram final : public PixelProgram {
public:
    uint32_t inputMask() const override { return varyingBit(VaryingTexCoord0); }
    bool mayDiscard() const override { return false; }
    uint32_t samplersRead() const override { return Variant && Kind == 7 ? 5u : Mask != 0 ? 3u : 1u; }
    uint32_t floatConstantsRead() const override { return 13; }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4],
               uint8_t*) const override {
        const Sampler* source = ctx.samplers ? ctx.samplers[0] : nullptr;
        const float* c0 = registerOf(ctx, 0);
        const float* c2 = registerOf(ctx, 2);
        const float* c4 = registerOf(ctx, 4);
        const float width = Variant && Kind == 7 ? c4[2] + c4[1] * occlusionFactorOf(ctx) : 1.0f;
        for (uint32_t i = 0; i < span.count; ++i) {
            const float* uv = span.values[VaryingTexCoord0][i];
            float* out = colours[i];
            out[0] = out[1] = out[2] = 0.0f;
            out[3] = 1.0f;
            float c[4];
            if (Kind == 4) {
                float x = 0.0f, y = 0.0f;
                godRaysPolarTexel(c0[0], c0[1], uv[0], uv[1], &x, &y);
                if (!(x >= 0.0f && x <= 1.0f && y >= 0.0f && y <= 1.0f)) continue;
                sampleAt(source, x, y, c);
                if (Variant) greyBright(c, c2[1]);
                const float w = godRaysMaskWeight(Mask, ctx, x, y);
                for (int k = 0; k < 3; ++k) out[k] = 0.25f * (Variant ? c[k] : std::max(c[k] - c2[1], 0.0f)) * w;
            } else if (Kind == 5) {
                sampleAt(source, uv[0], uv[1], c);
                for (int k = 0; k < 3; ++k) out[k] = c2[0] * c[k];
            } else if (Kind == 6) {
                float s = 0.0f, t = 0.0f;
                godRaysCartesianTexel(c0[0], c0[1], uv[0], uv[1], &s, &t);
                if (!(t <= 1.0f)) continue;
                sampleAt(source, s, t, c);
                for (int k = 0; k < 3; ++k) out[k] = c[k];
            } else {
                const float count = c2[2] > 0.0f ? c2[2] : 1.0f;
                for (uint32_t k = 0; k < 16; ++k) {
                    const float* pair = registerOf(ctx, 5 + k / 2) + 2 * (k % 2);
                    const float t = std::min(1.0f, width * pair[0] / count);
                    sampleAt(source, uv[0] + (c0[0] - uv[0]) * t, uv[1] + (c0[1] - uv[1]) * t, c);
                    for (int j = 0; j < 3; ++j) out[j] += pair[1] * c[j];
                }
            }
        }
    }
};

// The occlusion factor of the light (one texel): the share of a 4 x 4 grid over the square
// about the light's sphere on the screen where the scene's depth (s0, point reads) lies at or
// behind the light, or off the screen; the light from "OcclusionLight" c0 (point, radius),
// projected by "CameraViewProj" c1-c4, the sphere's screen size from "CameraProj" c5-c8.
class GodRaysOcclusionProgram final : public PixelProgram {
public:
    uint32_t inputMask() const override { return varyingBit(VaryingTexCoord0); }
    bool mayDiscard() const override { return false; }
    uint32_t samplersRead() const override { return 1u; }
    uint32_t floatConstantsRead() const override { return 9; }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4],
               uint8_t*) const override {
        const Sampler* depth = ctx.samplers ? ctx.samplers[0] : nullptr;
        const float* light = registerOf(ctx, 0);
        float clip[4];
        for (int k = 0; k < 4; ++k)
            clip[k] = light[0] * registerOf(ctx, 1)[k] + light[1] * registerOf(ctx, 2)[k] +
                      light[2] * registerOf(ctx, 3)[k] + registerOf(ctx, 4)[k];
        float visible = 16.0f;
        if (depth && clip[3] >= kGodRaysEpsilon) {
            const float u = (clip[0] / clip[3] + 1.0f) * 0.5f, v = 0.5f - clip[1] / clip[3] * 0.5f;
            const float z = clip[2] / clip[3];
            const float rx = light[3] * registerOf(ctx, 5)[0] * 0.5f / clip[3];
            const float ry = light[3] * registerOf(ctx, 6)[1] * 0.5f / clip[3];
            visible = 0.0f;
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i) {
                    const float su = u + ((float(i) + 0.5f) * 0.5f - 1.0f) * rx;
                    const float sv = v + ((float(j) + 0.5f) * 0.5f - 1.0f) * ry;
                    if (!(su >= 0.0f && su < 1.0f && sv >= 0.0f && sv < 1.0f)) {
                        visible += 1.0f;
                        continue;
                    }
                    float d[4];
                    depth->sample2D(su, sv, 0.0f, d);
                    if (d[0] >= z) visible += 1.0f;
                }
        }
        for (uint32_t i = 0; i < span.count; ++i) {
            colours[i][0] = colours[i][1] = colours[i][2] = visible / 16.0f;
            colours[i][3] = 1.0f;
        }
    }
};

// A texel column or row index for a floored coordinate, kept to -2 .. size + 1 (the reads clamp
// further); a coordinate that is no number (from a block of NaNs) reads at -2.
inline int32_t texelIndex(float floored, int32_t size) {
    const float hi = float(size) + 1.0f;
    return floored >= -2.0f ? int32_t(floored <= hi ? floored : hi) : -2;
}

// The texels of a rectangle of s0's level 0 (columns x0 .. x0 + w - 1, rows y0 .. y0 + h - 1,
// clamped to the level), read through the row reader, and the clamped bilinear read between
// them that the sampler's linear filter makes: the reads of a span kept in one block.
struct TexelBlock {
    int32_t x0 = 0, y0 = 0, w = 0, h = 0, levelW = 1, levelH = 1;
    std::vector<float> texels;
    // Whether the rectangle fits the block's budget; false leaves it unread.
    bool read(const Sampler* s, int32_t bx0, int32_t by0, int32_t bx1, int32_t by1) {
        const float* size = s->levelSize();
        levelW = std::max(1, int32_t(size[0]));
        levelH = std::max(1, int32_t(size[1]));
        bx0 = std::clamp(bx0, 0, levelW - 1);
        bx1 = std::clamp(bx1, 0, levelW - 1);
        by0 = std::clamp(by0, 0, levelH - 1);
        by1 = std::clamp(by1, 0, levelH - 1);
        x0 = bx0, y0 = by0, w = bx1 - bx0 + 1, h = by1 - by0 + 1;
        if (size_t(w) * size_t(h) > size_t(1) << 20) return false;
        texels.resize(size_t(w) * size_t(h) * 4);
        for (int32_t r = 0; r < h; ++r)
            readTexelRow(s, x0, y0 + r, uint32_t(w), reinterpret_cast<float(*)[4]>(&texels[size_t(r) * size_t(w) * 4]));
        return true;
    }
    // Channel k alone (0-3), or all four with k = -1.
    void bilinear(float u, float v, float out[4], int k = -1) const {
        const float x = u * float(levelW) - 0.5f, y = v * float(levelH) - 0.5f;
        const float fx0 = std::floor(x), fy0 = std::floor(y);
        const float fx = x - fx0, fy = y - fy0;
        const int32_t ix = texelIndex(fx0, levelW), iy = texelIndex(fy0, levelH);
        // The level's edge texels repeat outside it (clamped addressing); the block holds every
        // texel the piece reads.
        auto column = [&](int32_t c) { return std::clamp(std::clamp(c, 0, levelW - 1) - x0, 0, w - 1); };
        auto row = [&](int32_t r) { return std::clamp(std::clamp(r, 0, levelH - 1) - y0, 0, h - 1); };
        const size_t xa = size_t(column(ix)) * 4, xb = size_t(column(ix + 1)) * 4;
        const float* r0 = &texels[size_t(row(iy)) * size_t(w) * 4];
        const float* r1 = &texels[size_t(row(iy + 1)) * size_t(w) * 4];
        const int first = k < 0 ? 0 : k, last = k < 0 ? 3 : k;
        for (int j = first; j <= last; ++j) {
            const float top = r0[xa + j] + fx * (r0[xb + j] - r0[xa + j]);
            const float bottom = r1[xa + j] + fx * (r1[xb + j] - r1[xa + j]);
            out[j] = top + fy * (bottom - top);
        }
    }
};

// 0 final, 1 final through the tone map, 2 the mip chain's blur.
template <int Kind>
class ChromaticProgram final : public PixelProgram {
public:
    uint32_t inputMask() const override { return varyingBit(VaryingTexCoord0); }
    bool mayDiscard() const override { return false; }
    uint32_t samplersRead() const override { return Kind == 1 ? 3u : 1u; }
    uint32_t floatConstantsRead() const override { return 3; }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4],
               uint8_t*) const override {
        const Sampler* source = ctx.samplers ? ctx.samplers[0] : nullptr;
        const float* size = source ? source->levelSize() : nullptr;
        const float tw = size ? size[0] : 1.0f, th = size ? size[1] : 1.0f;
        if (span.count == 0) return;
        const float(*uv)[4] = span.values[VaryingTexCoord0];
        const float* c0 = registerOf(ctx, 0);
        const float* c1 = registerOf(ctx, 1);
        const float* c2 = registerOf(ctx, 2);
        // The span in pieces of at most kPiece pixels: every read of a piece lies in the
        // rectangle round the piece's reads, one block of texels read by rows, and the bilinear
        // reads are made from it (a short piece spans few rows however far its reads move).
        if (Kind != 2 && source && plainSpan(ctx, source, tw, th, uv, span.count, c0, c1, c2, colours)) return;
        constexpr uint32_t kPiece = 32;
        thread_local TexelBlock block;
        for (uint32_t first = 0; first < span.count; first += kPiece) {
            const uint32_t end = std::min(span.count, first + kPiece);
            shadePiece(ctx, source, tw, th, uv, first, end, c0, c1, c2, block, colours);
        }
    }

private:
    // Without softness, from a level 0 of 8-bit ARGB texels: each of the four reads a pixel takes
    // (alpha at its coordinate, each colour channel at its shifted one) made straight from the
    // texel bytes, each byte's value byte / 255 from a table, with TexelBlock::bilinear's
    // arithmetic (the same values as the reads from a block). False, writing nothing, for other
    // sources, softness, or coordinates the blocks would not take.
    bool plainSpan(const ProgramContext& ctx, const Sampler* source, float tw, float th, const float (*uv)[4],
                   uint32_t count, const float* c0, const float* c1, const float* c2, float (*colours)[4]) const {
        if (c2[0] > 0.0f || c2[1] > 0.0f || c2[2] > 0.0f) return false;
        if (!std::isfinite(tw) || !std::isfinite(th)) return false;
        const Sampler::Levels levels = source->levelsAt(0.0f);
        // (The blocks filter linearly and repeat the edge texels whatever the sampler's filter
        // and addressing: their texels are level 0's, read at the texel centres.)
        if (!source->isBound() || levels.level != 0 || levels.nextWeight != 0.0f) return false;
        size_t pitch = 0;
        bool xrgb = false;
        const uint8_t* bits = source->plainArgbLevel0(&pitch, &xrgb);
        if (!bits) return false;
        const int32_t levelW = std::max(1, int32_t(tw)), levelH = std::max(1, int32_t(th));
        if (float(levelW) != tw || float(levelH) != th) return false;
        if (pitch * size_t(levelH) >= (size_t(1) << 24) || pitch < size_t(levelW) * 4) return false;
        // The reads' coordinates as the blocks take them: finite and within 1e6 (checked here
        // for the pixels after the last four, with the reads for the others).
#if defined(__SSE2__)
        const uint32_t scalarFrom = count & ~3u;
#else
        const uint32_t scalarFrom = 0;
#endif
        for (uint32_t i = scalarFrom; i < count; ++i) {
            const float u = uv[i][0], v = uv[i][1];
            const float px = u * c0[0] - c0[2], py = v * c0[1] - c0[3];
            const float r2 = px * px + py * py;
            for (int k = 0; k < 3; ++k) {
                const float shift = c0[0] != 0.0f ? kCaShift * c1[k] * r2 / c0[0] : 0.0f;
                const float uk = u + px * shift, vk = v + py * shift;
                if (!(std::fabs(uk) < 1e6f && std::fabs(vk) < 1e6f)) return false;
            }
            if (!(std::fabs(u) < 1e6f && std::fabs(v) < 1e6f)) return false;
        }
        static const auto kUnit = [] {
            std::array<float, 256> t{};
            for (int b = 0; b < 256; ++b) t[size_t(b)] = float(b) / 255.0f;
            return t;
        }();
        // Byte of each channel within a texel (B, G, R, A in memory).
        static constexpr int kByte[4] = {2, 1, 0, 3};
        auto read = [&](float u, float v, float* out, int k) {
            const float x = u * float(levelW) - 0.5f, y = v * float(levelH) - 0.5f;
            const float fx0 = std::floor(x), fy0 = std::floor(y);
            const float fx = x - fx0, fy = y - fy0;
            const int32_t ix = texelIndex(fx0, levelW), iy = texelIndex(fy0, levelH);
            if (k == 3 && xrgb) {
                out[3] = 1.0f;
                return;
            }
            const size_t xa = size_t(std::clamp(ix, 0, levelW - 1)) * 4 + size_t(kByte[k]);
            const size_t xb = size_t(std::clamp(ix + 1, 0, levelW - 1)) * 4 + size_t(kByte[k]);
            const uint8_t* r0 = bits + size_t(std::clamp(iy, 0, levelH - 1)) * pitch;
            const uint8_t* r1 = bits + size_t(std::clamp(iy + 1, 0, levelH - 1)) * pitch;
            const float a0 = kUnit[r0[xa]], b0 = kUnit[r0[xb]], a1 = kUnit[r1[xa]], b1 = kUnit[r1[xb]];
            const float top = a0 + fx * (b0 - a0);
            const float bottom = a1 + fx * (b1 - a1);
            out[k] = top + fy * (bottom - top);
        };
        uint32_t i = 0;
#if defined(__SSE2__)
        // Four pixels side by side, each lane with the scalar steps' arithmetic (chromaticTexel
        // and the read above, softness 0).
        const __m128 vc00 = _mm_set1_ps(c0[0]), vc01 = _mm_set1_ps(c0[1]);
        const __m128 vc02 = _mm_set1_ps(c0[2]), vc03 = _mm_set1_ps(c0[3]);
        const __m128 fw = _mm_set1_ps(float(levelW)), fh = _mm_set1_ps(float(levelH)), half = _mm_set1_ps(0.5f);
        const __m128i lastX = _mm_set1_epi32(levelW - 1), lastY = _mm_set1_epi32(levelH - 1);
        const __m128 lowClamp = _mm_set1_ps(-2.0f), highX = _mm_set1_ps(float(levelW) + 1.0f),
                     highY = _mm_set1_ps(float(levelH) + 1.0f);
        // Row offsets in float are exact while the level's bytes stay below 2^24.
        const __m128 rowBytes = _mm_set1_ps(float(pitch));
        const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)), limit = _mm_set1_ps(1e6f);
        // Whether every lane is finite and within 1e6.
        auto inside = [&](__m128 a) { return _mm_movemask_ps(_mm_cmplt_ps(_mm_and_ps(a, absMask), limit)) == 0xF; };
        // floor of each lane (|x| below 2^31).
        auto floor4 = [](__m128 x) {
            const __m128 t = _mm_cvtepi32_ps(_mm_cvttps_epi32(x));
            return _mm_sub_ps(t, _mm_and_ps(_mm_cmpgt_ps(t, x), _mm_set1_ps(1.0f)));
        };
        auto clampI = [](__m128i v, __m128i hi) {
            const __m128i zero = _mm_setzero_si128();
            v = _mm_and_si128(v, _mm_cmpgt_epi32(v, zero));                                  // max(v, 0)
            const __m128i over = _mm_cmpgt_epi32(v, hi);
            return _mm_or_si128(_mm_and_si128(over, hi), _mm_andnot_si128(over, v));        // min(v, hi)
        };
        auto read4 = [&](__m128 u, __m128 v, int k) {
            const __m128 x = _mm_sub_ps(_mm_mul_ps(u, fw), half), y = _mm_sub_ps(_mm_mul_ps(v, fh), half);
            const __m128 fx0 = floor4(x), fy0 = floor4(y);
            const __m128 fx = _mm_sub_ps(x, fx0), fy = _mm_sub_ps(y, fy0);
            const __m128i ix = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(fx0, lowClamp), highX));
            const __m128i iy = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(fy0, lowClamp), highY));
            const __m128i one = _mm_set1_epi32(1);
            // Each corner's byte offset: row x pitch (exact in float) + column x 4.
            const __m128i xa = clampI(ix, lastX), xb = clampI(_mm_add_epi32(ix, one), lastX);
            const __m128i ya = clampI(iy, lastY), yb = clampI(_mm_add_epi32(iy, one), lastY);
            auto offsets = [&](__m128i row, __m128i column) {
                return _mm_add_epi32(_mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(row), rowBytes)),
                                     _mm_slli_epi32(column, 2));
            };
            const __m128i oa0 = offsets(ya, xa), ob0 = offsets(ya, xb), oa1 = offsets(yb, xa), ob1 = offsets(yb, xb);
            const uint8_t* base = bits + kByte[k];
            // Lanes gathered in registers (a vector store read back lane by lane stalls).
            auto gather = [&](__m128i o) {
                const int32_t o0 = _mm_cvtsi128_si32(o), o1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(o, 0x55));
                const int32_t o2 = _mm_cvtsi128_si32(_mm_shuffle_epi32(o, 0xAA)), o3 = _mm_cvtsi128_si32(_mm_shuffle_epi32(o, 0xFF));
                return _mm_setr_ps(kUnit[base[o0]], kUnit[base[o1]], kUnit[base[o2]], kUnit[base[o3]]);
            };
            const __m128 a0 = gather(oa0), b0 = gather(ob0), a1 = gather(oa1), b1 = gather(ob1);
            const __m128 top = _mm_add_ps(a0, _mm_mul_ps(fx, _mm_sub_ps(b0, a0)));
            const __m128 bottom = _mm_add_ps(a1, _mm_mul_ps(fx, _mm_sub_ps(b1, a1)));
            return _mm_add_ps(top, _mm_mul_ps(fy, _mm_sub_ps(bottom, top)));
        };
#if defined(JX_CA_AVX2)
        if (aberrationHasAvx2() && count >= 8 && levelW < (1 << 20)) {
            uint32_t done = 0;
            if (!aberrationPlainAvx2(bits, pitch, levelW, levelH, xrgb, uv, count, c0, c1, kUnit.data(), colours, &done))
                return false;
            i = done;
        }
#endif
        for (; i + 4 <= count; i += 4) {
            const __m128 u = _mm_setr_ps(uv[i][0], uv[i + 1][0], uv[i + 2][0], uv[i + 3][0]);
            const __m128 v = _mm_setr_ps(uv[i][1], uv[i + 1][1], uv[i + 2][1], uv[i + 3][1]);
            const __m128 px = _mm_sub_ps(_mm_mul_ps(u, vc00), vc02), py = _mm_sub_ps(_mm_mul_ps(v, vc01), vc03);
            const __m128 r2 = _mm_add_ps(_mm_mul_ps(px, px), _mm_mul_ps(py, py));
            if (!inside(u) || !inside(v)) return false;
            __m128 uk[3], vk[3];
            for (int k = 0; k < 3; ++k) {
                const __m128 shift = c0[0] != 0.0f ? _mm_div_ps(_mm_mul_ps(_mm_set1_ps(kCaShift * c1[k]), r2), vc00)
                                                   : _mm_setzero_ps();
                uk[k] = _mm_add_ps(u, _mm_mul_ps(px, shift));
                vk[k] = _mm_add_ps(v, _mm_mul_ps(py, shift));
                if (!inside(uk[k]) || !inside(vk[k])) return false;
            }
            __m128 r = read4(uk[0], vk[0], 0), g = read4(uk[1], vk[1], 1), b = read4(uk[2], vk[2], 2);
            __m128 a = xrgb ? _mm_set1_ps(1.0f) : read4(u, v, 3);
            _MM_TRANSPOSE4_PS(r, g, b, a);
            _mm_storeu_ps(colours[i], r);
            _mm_storeu_ps(colours[i + 1], g);
            _mm_storeu_ps(colours[i + 2], b);
            _mm_storeu_ps(colours[i + 3], a);
        }
#endif
        for (; i < count; ++i) {
            float* out = colours[i];
            chromaticTexel(read, uv[i][0], uv[i][1], tw, th, c0, c1, c2, out);
        }
        for (i = 0; i < count; ++i) {
            float* out = colours[i];
            if (Kind == 1) {
                const Sampler* tone = ctx.samplers ? ctx.samplers[1] : nullptr;
                if (!tone) continue;
                for (int k = 0; k < 3; ++k) {
                    float t[4];
                    tone->sample2D(std::clamp(out[k], 0.0f, 1.0f), 0.5f, 0.0f, t);
                    out[k] = t[k];
                }
            }
        }
        return true;
    }

    void shadePiece(const ProgramContext& ctx, const Sampler* source, float tw, float th,
                    const float (*uv)[4], uint32_t first, uint32_t end, const float* c0,
                    const float* c1, const float* c2, TexelBlock& block, float (*colours)[4]) const {
        bool blocked = false;
        if (source && std::isfinite(tw) && std::isfinite(th)) {
            float u0 = 3.4e38f, u1 = -3.4e38f, v0 = 3.4e38f, v1 = -3.4e38f;
            // Reads reach one texel past their coordinates for the softness, half a texel for
            // the blur, none otherwise.
            const bool soft = Kind != 2 && (c2[0] > 0.0f || c2[1] > 0.0f || c2[2] > 0.0f);
            const float ex = Kind == 2 ? 0.5f : soft ? 1.0f : 0.0f;
            for (uint32_t i = first; i < end; ++i) {
                float us[4] = {uv[i][0], uv[i][0], uv[i][0], uv[i][0]};
                float vs[4] = {uv[i][1], uv[i][1], uv[i][1], uv[i][1]};
                if (Kind != 2) {
                    const float px = uv[i][0] * c0[0] - c0[2], py = uv[i][1] * c0[1] - c0[3];
                    const float r2 = px * px + py * py;
                    for (int k = 0; k < 3; ++k) {
                        const float shift = c0[0] != 0.0f ? kCaShift * c1[k] * r2 / c0[0] : 0.0f;
                        us[k + 1] += px * shift;
                        vs[k + 1] += py * shift;
                    }
                }
                for (int k = 0; k < 4; ++k) {
                    u0 = std::min(u0, us[k]), u1 = std::max(u1, us[k]);
                    v0 = std::min(v0, vs[k]), v1 = std::max(v1, vs[k]);
                }
            }
            if (std::isfinite(u0 + u1 + v0 + v1) && std::fabs(u0) < 1e6f && std::fabs(u1) < 1e6f &&
                std::fabs(v0) < 1e6f && std::fabs(v1) < 1e6f)
                blocked = block.read(source, int32_t(std::floor(u0 * tw - 0.5f - ex)),
                                     int32_t(std::floor(v0 * th - 0.5f - ex)),
                                     int32_t(std::floor(u1 * tw - 0.5f + ex)) + 1,
                                     int32_t(std::floor(v1 * th - 0.5f + ex)) + 1);
        }
        auto read = [&](float u, float v, float* out, int k) {
            if (blocked)
                block.bilinear(u, v, out, k);
            else
                sampleAt(source, u, v, out);
        };
        for (uint32_t i = first; i < end; ++i) {
            float* out = colours[i];
            if (Kind == 2) {
                const float dx = 0.5f / std::max(tw, 1.0f), dy = 0.5f / std::max(th, 1.0f);
                float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
                for (int j = 0; j < 4; ++j) {
                    float c[4];
                    read(uv[i][0] + ((j & 1) ? dx : -dx), uv[i][1] + ((j & 2) ? dy : -dy), c, -1);
                    for (int k = 0; k < 4; ++k) sum[k] += c[k];
                }
                for (int k = 0; k < 4; ++k) out[k] = 0.25f * sum[k];
                continue;
            }
            chromaticTexel(read, uv[i][0], uv[i][1], tw, th, c0, c1, c2, out);
            if (Kind == 1) {
                const Sampler* tone = ctx.samplers ? ctx.samplers[1] : nullptr;
                if (!tone) continue;
                for (int k = 0; k < 3; ++k) {
                    float t[4];
                    tone->sample2D(std::clamp(out[k], 0.0f, 1.0f), 0.5f, 0.0f, t);
                    out[k] = t[k];
                }
            }
        }
    }
};

constexpr BuiltinProgram kFilter2ProgramTable[] = {
    {kCaFinalPS, ShaderStage::Pixel, nullptr, &pixelSingleton<ChromaticProgram<0>>},
    {kCaFinalTonePS, ShaderStage::Pixel, nullptr, &pixelSingleton<ChromaticProgram<1>>},
    {kCaBlurPS, ShaderStage::Pixel, nullptr, &pixelSingleton<ChromaticProgram<2>>},
    {kGodRaysBrightPS, ShaderStage::Pixel, nullptr, &pixelSingleton<GodRaysProgram<0>>},
    {kGodRaysSmearPS, ShaderStage::Pixel, nullptr, &pixelSingleton<GodRaysProgram<1>>},
    {kGodRaysCompositePS, ShaderStage::Pixel, nullptr, &pixelSingleton<GodRaysProgram<2>>},
    {kGodRaysCompositeGammaPS, ShaderStage::Pixel, nullptr, &pixelSingleton<GodRaysProgram<3>>},
    {kGodRaysLayoutPS, ShaderStage::Pixel, nullptr, &pixelSingleton<GodRaysSmearProgram<4>>},
    {kGodRaysReducePS, ShaderStage::Pixel, nullptr, &pixelSingleton<GodRaysSmearProgram<5>>},
    {kGodRaysLayoutInversePS, ShaderStage::Pixel, nullptr, &pixelSingleton<GodRaysSmearProgram<6>>},
    {kGodRaysAccumulatePS, ShaderStage::Pixel, nullptr, &pixelSingleton<GodRaysSmearProgram<7>>},
    {kGodRaysBrightGreyPS, ShaderStage::Pixel, nullptr, &pixelSingleton<GodRaysProgram<0, true>>},
    {kGodRaysLayoutGreyPS, ShaderStage::Pixel, nullptr, &pixelSingleton<GodRaysSmearProgram<4, true>>},
    {kGodRaysSmearWidePS, ShaderStage::Pixel, nullptr, &pixelSingleton<GodRaysProgram<1, true>>},
    {kGodRaysAccumulateWidePS, ShaderStage::Pixel, nullptr, &pixelSingleton<GodRaysSmearProgram<7, true>>},
    {kGodRaysCompositeOccludedPS, ShaderStage::Pixel, nullptr, &pixelSingleton<GodRaysProgram<2, true>>},
    {kGodRaysCompositeGammaOccludedPS, ShaderStage::Pixel, nullptr, &pixelSingleton<GodRaysProgram<3, true>>},
    {kGodRaysOcclusionPS, ShaderStage::Pixel, nullptr, &pixelSingleton<GodRaysOcclusionProgram>},
    {kGodRaysMaskedPS[0][0][0], ShaderStage::Pixel, nullptr, &pixelSingleton<GodRaysProgram<0, false, 1>>},
    {kGodRaysMaskedPS[0][0][1], ShaderStage::Pixel, nullptr, &pixelSingleton<GodRaysProgram<0, false, 2>>},
    {kGodRaysMaskedPS[0][0][2], ShaderStage::Pixel, nullptr, &pixelSingleton<GodRaysProgram<0, false, 3>>},
    {kGodRaysMaskedPS[0][1][0], ShaderStage::Pixel, nullptr, &pixelSingleton<GodRaysProgram<0, true, 1>>},
    {kGodRaysMaskedPS[0][1][1], ShaderStage::Pixel, nullptr, &pixelSingleton<GodRaysProgram<0, true, 2>>},
    {kGodRaysMaskedPS[0][1][2], ShaderStage::Pixel, nullptr, &pixelSingleton<GodRaysProgram<0, true, 3>>},
    {kGodRaysMaskedPS[1][0][0], ShaderStage::Pixel, nullptr, &pixelSingleton<GodRaysSmearProgram<4, false, 1>>},
    {kGodRaysMaskedPS[1][0][1], ShaderStage::Pixel, nullptr, &pixelSingleton<GodRaysSmearProgram<4, false, 2>>},
    {kGodRaysMaskedPS[1][0][2], ShaderStage::Pixel, nullptr, &pixelSingleton<GodRaysSmearProgram<4, false, 3>>},
    {kGodRaysMaskedPS[1][1][0], ShaderStage::Pixel, nullptr, &pixelSingleton<GodRaysSmearProgram<4, true, 1>>},
    {kGodRaysMaskedPS[1][1][1], ShaderStage::Pixel, nullptr, &pixelSingleton<GodRaysSmearProgram<4, true, 2>>},
    {kGodRaysMaskedPS[1][1][2], ShaderStage::Pixel, nullptr, &pixelSingleton<GodRaysSmearProgram<4, true, 3>>},
    {kEdgeAntiAliasCrossPS, ShaderStage::Pixel, nullptr, &pixelSingleton<EdgeAntiAliasProgram<0>>},
    {kEdgeAntiAliasBoxPS, ShaderStage::Pixel, nullptr, &pixelSingleton<EdgeAntiAliasProgram<1>>},
    {kEdgeWeightPS, ShaderStage::Pixel, nullptr, &pixelSingleton<EdgeAntiAliasProgram<2>>},
};

}  // namespace

bool setEdgeSmoothingLanes(bool on) {
    return !edgeLanesOff.exchange(!on);
}

std::span<const BuiltinProgram> filter2Programs() {
    return kFilter2ProgramTable;
}

bool addFilter2ProgramConstants(std::string_view name, ShaderBlobWriter& w) {
    for (const BuiltinProgram& p : kFilter2ProgramTable) {
        if (p.name != name) continue;
        if (name == kGodRaysOcclusionPS) {
            w.addConstant(samplerConstant("DepthMap", 0));
            w.addConstant(floatConstant("OcclusionLight", 0, 1, 4));
            w.addConstant(floatConstant("CameraViewProj", 1, 4, 4));
            w.addConstant(floatConstant("CameraProj", 5, 4, 4));
            return true;
        }
        w.addConstant(samplerConstant("Source", 0));
        if (!name.starts_with("Ca")) w.addConstant(samplerConstant("DepthMap", 1));
        if (name.starts_with("Ca")) {
            w.addConstant(samplerConstant("ToneMap", 1));
            w.addConstant(floatConstant("ChromaticBlock", 0, 1, 4, 3));
        } else if (name.starts_with("GodRays")) {
            w.addConstant(floatConstant("GodRays", 0, 1, 4, 5));
            w.addConstant(floatConstant("GodRaysSamples", 5, 1, 4, 8));
            if (name.ends_with("WidePS") || name.ends_with("OccludedPS"))
                w.addConstant(samplerConstant("OcclusionFactor", 2));
        } else {
            w.addConstant(floatConstant("EdgeAntiAlias", 0, 1, 4));
        }
        return true;
    }
    return false;
}

}  // namespace gpu
