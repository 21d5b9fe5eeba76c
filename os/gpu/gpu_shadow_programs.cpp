#include "os/gpu/gpu_shadow_programs.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <type_traits>

#include <immintrin.h>

#include "os/gpu/gpu_light_programs.h"
#include "os/gpu/gpu_packed_depth.h"
#include "os/gpu/gpu_program.h"
#include "os/gpu/gpu_sampler.h"
#include "os/gpu/gpu_tone_operators.h"

namespace gpu {
namespace {

constexpr float kTinyShadow = 1.1920929e-7f;
// The most pixels of a span the device hands a program (raster::kMaxSpan).
constexpr uint32_t kMaxSpanPixels = 256;
constexpr uint32_t kShadowTexCoord1 = VaryingTexCoord0 + 1;
constexpr uint32_t kShadowTexCoord2 = VaryingTexCoord0 + 2;
// Depth a receiver may lie behind its own caster's texel and still count as lit.
constexpr float kReceiverEpsilon = 1.0e-4f;
// Strength of a shadow's light added over the ambient pass.
constexpr float kReceiverLight = 0.5f;

std::atomic<bool> gReceiverLanes{true};
std::atomic<bool> gReceiverWideLanes{true};
std::atomic<bool> gProjectionLanes{true};
std::atomic<bool> gProjectionWideLanes{true};
std::atomic<uint64_t> gProjectionWideReads{0};
std::atomic<bool> gBlurLanes{true};
std::atomic<uint64_t> gBlurLaneSpans{0};

float clamp01(float x) { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }
float dot3s(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline void unit3(const float* v, float* out) {
    const float len = std::sqrt(dot3s(v, v));
    const float inv = len >= kTinyShadow ? 1.0f / len : 0.0f;
    for (int k = 0; k < 3; ++k) out[k] = v[k] * inv;
}

inline __m128 selectLanes(__m128 mask, __m128 a, __m128 b) {
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

// The caster colours (d, d x d, 0, 1) of four pixels.
inline void storeCasterColours(__m128 d, float (*colours)[4]) {
    __m128 r0 = d, r1 = _mm_mul_ps(d, d), r2 = _mm_setzero_ps(), r3 = _mm_set1_ps(1.0f);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    _mm_storeu_ps(colours[0], r0);
    _mm_storeu_ps(colours[1], r1);
    _mm_storeu_ps(colours[2], r2);
    _mm_storeu_ps(colours[3], r3);
}

// Whether every pixel of a span has w equal to w0 and a finite z (values (x, y, z, w)), four
// pixels at a time: each pixel's w compared and its z's size against infinity (a NaN failing).
inline bool flatSpan(const float (*values)[4], uint32_t count, float w0) {
    const __m128 expected = _mm_set1_ps(w0), sign = _mm_set1_ps(-0.0f),
                 infinity = _mm_set1_ps(std::numeric_limits<float>::infinity());
    // Lane 3 (w) from the equality, lane 2 (z) from the finiteness, lanes 0 and 1 set.
    const __m128 wLane = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
    const __m128 zLane = _mm_castsi128_ps(_mm_setr_epi32(0, 0, -1, 0));
    const __m128 others = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, 0, 0));
    const auto check = [&](const float* v) {
        const __m128 p = _mm_loadu_ps(v);
        return _mm_or_ps(_mm_or_ps(_mm_and_ps(wLane, _mm_cmpeq_ps(p, expected)),
                                   _mm_and_ps(zLane, _mm_cmplt_ps(_mm_andnot_ps(sign, p), infinity))),
                         others);
    };
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128 all = _mm_and_ps(_mm_and_ps(check(values[i]), check(values[i + 1])),
                                      _mm_and_ps(check(values[i + 2]), check(values[i + 3])));
        if (_mm_movemask_ps(all) != 0xf) return false;
    }
    for (; i < count; ++i)
        if (_mm_movemask_ps(check(values[i])) != 0xf) return false;
    return true;
}

// The slope bias of a span of one w, w0 (an orthographic light camera; |w0| at least
// kTinyShadow): z's derivatives over w (the products with w's zero derivatives adding nothing),
// the larger of the two times the bias's slope factor.
inline float flatSlopeOf(const float* dx, const float* dy, float w0, float slopeFactor) {
    const float sx = std::fabs((dx[2] * w0) / (w0 * w0));
    const float sy = std::fabs((dy[2] * w0) / (w0 * w0));
    return slopeFactor * std::max(sx, sy);
}

#if defined(__x86_64__)
bool wideLanesAvailable();
inline bool fmaAvailable();
void momentsOfEightWide(const uint16_t q[8], float out[8]);
uint32_t boundPowersOfEightWide(const float x[8], float power, float out[8]);
void boundPowersNearWide(const float x[8], float power, double out[8]);

// The last pixels' four registers of pixel pairs (pixels 0 1, 2 3, 4 5, 6 7 of their (x, y, z, w)),
// of eight from values[0] on of which the first `left` (1 .. 7) are the span's: those read
// alone, the others zeros.
__attribute__((target("avx2"), always_inline)) inline void casterPartWide(const float (*values)[4], uint32_t left,
                                                                          __m256 r[4]) {
    const __m256i n = _mm256_set1_epi32(int32_t(left));
    const float* p = values[0];
    r[0] = _mm256_maskload_ps(p, _mm256_cmpgt_epi32(n, _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1)));
    r[1] = _mm256_maskload_ps(p + 8, _mm256_cmpgt_epi32(n, _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3)));
    r[2] = _mm256_maskload_ps(p + 16, _mm256_cmpgt_epi32(n, _mm256_setr_epi32(4, 4, 4, 4, 5, 5, 5, 5)));
    r[3] = _mm256_maskload_ps(p + 24, _mm256_cmpgt_epi32(n, _mm256_setr_epi32(6, 6, 6, 6, 7, 7, 7, 7)));
}

// The z and w of eight pixels from their four registers of pixel pairs, pixels i .. i + 7 in the
// order (i, i + 2, i + 4, i + 6 | i + 1, i + 3, i + 5, i + 7).
__attribute__((target("avx2"), always_inline)) inline void casterDepthsOf(const __m256 r[4], __m256& z, __m256& w) {
    const __m256 ab = _mm256_unpackhi_ps(r[0], r[1]), cd = _mm256_unpackhi_ps(r[2], r[3]);
    z = _mm256_shuffle_ps(ab, cd, _MM_SHUFFLE(1, 0, 1, 0));
    w = _mm256_shuffle_ps(ab, cd, _MM_SHUFFLE(3, 2, 3, 2));
}

// The lanes (in casterDepthsOf's order) of the pixels at `left` and past it.
__attribute__((target("avx2"), always_inline)) inline __m256 casterLanesPast(uint32_t left) {
    return _mm256_castsi256_ps(
        _mm256_cmpgt_epi32(_mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7), _mm256_set1_epi32(int32_t(left) - 1)));
}

// The caster colours (d, d x d, 0, 1) of eight pixels whose depths lie in casterDepthsOf's
// order, the first `left` (1 .. 8) of them written from colours[0] on.
__attribute__((target("avx2"), always_inline)) inline void storeCasterColoursWide(__m256 d, float (*colours)[4],
                                                                                  uint32_t left) {
    const __m256 dd = _mm256_mul_ps(d, d), zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256 t0 = _mm256_unpacklo_ps(d, dd), t1 = _mm256_unpackhi_ps(d, dd);
    const __m256 t2 = _mm256_unpacklo_ps(zero, one), t3 = _mm256_unpackhi_ps(zero, one);
    // Register k holds pixels 2k and 2k + 1, side by side in memory.
    const __m256 rows[4] = {_mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0)),
                            _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2)),
                            _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0)),
                            _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2))};
    packed_depth_detail::storePixelRowsAvx2(rows, colours, left);
}

// The one-w caster form of a whole span eight pixels at a time (z / w0 + bias + slope, each lane
// the scalar operations), the last pixels through the same lanes (read and written alone), each
// group first checked as flatSpan checks it (w equal to w0, z finite): true when every pixel
// passed, false where a group failed the check (the span is not flat; the colours written so
// far are to be written again).
__attribute__((target("avx2"), always_inline)) inline bool casterFlatWide(const float (*values)[4], uint32_t count,
                                                                          float w0, float bias, float slope,
                                                                          float (*colours)[4]) {
    const __m256 w = _mm256_set1_ps(w0), b0 = _mm256_set1_ps(bias), sl = _mm256_set1_ps(slope);
    const __m256 sign = _mm256_set1_ps(-0.0f), infinity = _mm256_set1_ps(std::numeric_limits<float>::infinity());
    // Eight pixels' registers, the lanes past the span passing the check.
    const auto group = [&](const __m256 r[4], __m256 past, float (*to)[4], uint32_t left)
                           __attribute__((always_inline, target("avx2"))) {
        __m256 z, q;
        casterDepthsOf(r, z, q);
        const __m256 ok = _mm256_or_ps(_mm256_and_ps(_mm256_cmp_ps(q, w, _CMP_EQ_OQ),
                                                     _mm256_cmp_ps(_mm256_andnot_ps(sign, z), infinity, _CMP_LT_OQ)),
                                       past);
        if (_mm256_movemask_ps(ok) != 0xff) return false;
        storeCasterColoursWide(_mm256_add_ps(_mm256_add_ps(_mm256_div_ps(z, w), b0), sl), to, left);
        return true;
    };
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256 r[4] = {_mm256_loadu_ps(values[i]), _mm256_loadu_ps(values[i + 2]), _mm256_loadu_ps(values[i + 4]),
                             _mm256_loadu_ps(values[i + 6])};
        if (!group(r, _mm256_setzero_ps(), colours + i, 8)) return false;
    }
    if (i == count) return true;
    __m256 r[4];
    casterPartWide(values + i, count - i, r);
    return group(r, casterLanesPast(count - i), colours + i, count - i);
}

// The general caster form of a whole span eight pixels at a time, each lane the four-pixel
// form's operations, the last pixels through the same lanes (read and written alone).
__attribute__((target("avx2"))) void casterSlopesWide(const float (*values)[4], uint32_t count, const float* dx,
                                                      const float* dy, const float* bias, float (*colours)[4]) {
    const __m256 tiny = _mm256_set1_ps(kTinyShadow), sign = _mm256_set1_ps(-0.0f);
    const __m256 dz = _mm256_set1_ps(dx[2]), dw = _mm256_set1_ps(dx[3]), ez = _mm256_set1_ps(dy[2]),
                 ew = _mm256_set1_ps(dy[3]);
    const __m256 b0 = _mm256_set1_ps(bias[0]), b1 = _mm256_set1_ps(bias[1]);
    const auto group = [&](const __m256 r[4], float (*to)[4], uint32_t left) __attribute__((always_inline, target("avx2"))) {
        __m256 z, q;
        casterDepthsOf(r, z, q);
        const __m256 big = _mm256_cmp_ps(_mm256_andnot_ps(sign, q), tiny, _CMP_GE_OQ);
        const __m256 w = _mm256_or_ps(_mm256_and_ps(big, q), _mm256_andnot_ps(big, tiny));
        const __m256 ww = _mm256_mul_ps(w, w);
        const __m256 d = _mm256_div_ps(z, w);
        const __m256 sx =
            _mm256_andnot_ps(sign, _mm256_div_ps(_mm256_sub_ps(_mm256_mul_ps(dz, w), _mm256_mul_ps(z, dw)), ww));
        const __m256 sy =
            _mm256_andnot_ps(sign, _mm256_div_ps(_mm256_sub_ps(_mm256_mul_ps(ez, w), _mm256_mul_ps(z, ew)), ww));
        storeCasterColoursWide(_mm256_add_ps(_mm256_add_ps(d, b0), _mm256_mul_ps(b1, _mm256_max_ps(sy, sx))), to, left);
    };
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256 r[4] = {_mm256_loadu_ps(values[i]), _mm256_loadu_ps(values[i + 2]), _mm256_loadu_ps(values[i + 4]),
                             _mm256_loadu_ps(values[i + 6])};
        group(r, colours + i, 8);
    }
    if (i == count) return;
    __m256 r[4];
    casterPartWide(values + i, count - i, r);
    group(r, colours + i, count - i);
}

// The caster colours of a span of `count` (1 or more) pixels with AVX2: the one-w form where the
// span's w derivatives are zero and its first w counts, the general form where they are not or
// a group fails the one-w form's check.
__attribute__((target("avx2"))) void casterSpanWide(const float (*values)[4], uint32_t count, const float* dx,
                                                    const float* dy, const float* bias, float (*colours)[4]) {
    if (dx[3] == 0.0f && dy[3] == 0.0f) {
        const float w0 = values[0][3];
        if (std::fabs(w0) >= kTinyShadow &&
            casterFlatWide(values, count, w0, bias[0], flatSlopeOf(dx, dy, w0, bias[1]), colours))
            return;
    }
    casterSlopesWide(values, count, dx, dy, bias, colours);
}
#endif

class ShadowCasterProgram final : public PixelProgram {
public:
    uint32_t inputMask() const override { return varyingBit(kShadowTexCoord2); }
    // Reads no texture, but the device computes the span derivatives (which the slope bias
    // takes) only for programs that declare a sampler.
    uint32_t samplersRead() const override { return 1u; }
    uint32_t floatConstantsRead() const override { return 1; }
    bool mayDiscard() const override { return false; }
    bool readsPosition() const override { return false; }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4], uint8_t*) const override {
        static const float kNoBias[4] = {0, 0, 0, 0};
        const float* bias = ctx.floatConstants ? ctx.floatConstants[0] : kNoBias;
        const float* dx = span.ddx[kShadowTexCoord2];
        const float* dy = span.ddy[kShadowTexCoord2];
#if defined(__x86_64__)
        // Eight pixels at a time, the last ones too.
        if (wideLanesAvailable()) {
            if (span.count) casterSpanWide(span.values[kShadowTexCoord2], span.count, dx, dy, bias, colours);
            return;
        }
#endif
        // A span of one w (an orthographic light camera) has one slope.
        bool flat = span.count > 0 && dx[3] == 0.0f && dy[3] == 0.0f;
        const float w0 = flat ? span.values[kShadowTexCoord2][0][3] : 0.0f;
        const float(*values)[4] = span.values[kShadowTexCoord2];
        flat = flat && std::fabs(w0) >= kTinyShadow;
        const float slope = flat ? flatSlopeOf(dx, dy, w0, bias[1]) : 0.0f;
        flat = flat && flatSpan(values, span.count, w0);
        if (flat) {
            uint32_t i = 0;
            // Four at a time: z / w0 + bias + slope, each lane the scalar operations.
            const __m128 w = _mm_set1_ps(w0), b0 = _mm_set1_ps(bias[0]), sl = _mm_set1_ps(slope);
            for (; i + 4 <= span.count; i += 4) {
                const __m128 z = _mm_setr_ps(values[i][2], values[i + 1][2], values[i + 2][2], values[i + 3][2]);
                storeCasterColours(_mm_add_ps(_mm_add_ps(_mm_div_ps(z, w), b0), sl), colours + i);
            }
            for (; i < span.count; ++i) {
                const float out = span.values[kShadowTexCoord2][i][2] / w0 + bias[0] + slope;
                colours[i][0] = out;
                colours[i][1] = out * out;
                colours[i][2] = 0.0f;
                colours[i][3] = 1.0f;
            }
            return;
        }
        uint32_t i = 0;
        {
            // Four at a time, each lane the scalar operations below (std::max(a, b) is b where
            // a < b, else a: the maximum of (b, a) as the lanes take it).
            const __m128 tiny = _mm_set1_ps(kTinyShadow), sign = _mm_set1_ps(-0.0f);
            const __m128 dz = _mm_set1_ps(dx[2]), dw = _mm_set1_ps(dx[3]), ez = _mm_set1_ps(dy[2]), ew = _mm_set1_ps(dy[3]);
            const __m128 b0 = _mm_set1_ps(bias[0]), b1 = _mm_set1_ps(bias[1]);
            for (; i + 4 <= span.count; i += 4) {
                const __m128 z = _mm_setr_ps(values[i][2], values[i + 1][2], values[i + 2][2], values[i + 3][2]);
                const __m128 q = _mm_setr_ps(values[i][3], values[i + 1][3], values[i + 2][3], values[i + 3][3]);
                const __m128 w = selectLanes(_mm_cmpge_ps(_mm_andnot_ps(sign, q), tiny), q, tiny);
                const __m128 ww = _mm_mul_ps(w, w);
                const __m128 d = _mm_div_ps(z, w);
                const __m128 sx = _mm_andnot_ps(sign, _mm_div_ps(_mm_sub_ps(_mm_mul_ps(dz, w), _mm_mul_ps(z, dw)), ww));
                const __m128 sy = _mm_andnot_ps(sign, _mm_div_ps(_mm_sub_ps(_mm_mul_ps(ez, w), _mm_mul_ps(z, ew)), ww));
                storeCasterColours(_mm_add_ps(_mm_add_ps(d, b0), _mm_mul_ps(b1, _mm_max_ps(sy, sx))), colours + i);
            }
        }
        for (; i < span.count; ++i) {
            const float* c = span.values[kShadowTexCoord2][i];
            const float w = std::fabs(c[3]) >= kTinyShadow ? c[3] : kTinyShadow;
            const float d = c[2] / w;
            // d(z / w) = (dz w - z dw) / w^2 along each screen axis.
            const float sx = std::fabs((dx[2] * w - c[2] * dx[3]) / (w * w));
            const float sy = std::fabs((dy[2] * w - c[2] * dy[3]) / (w * w));
            const float out = d + bias[0] + bias[1] * std::max(sx, sy);
            colours[i][0] = out;
            colours[i][1] = out * out;
            colours[i][2] = 0.0f;
            colours[i][3] = 1.0f;
        }
    }
};

// Level 0 of a shadow map read texel by texel: the rows' bytes straight from the sampler
// (a depth map's R32F texels, a VSM map's G16R16 ones), each row looked up once and kept in a
// small table; the sampler's own reads where it cannot hand rows out.
class MapTexels {
public:
    MapTexels(const Sampler* s, bool moments) : s_(s), moments_(moments) {
        const float* size = s ? s->levelSize() : nullptr;
        w_ = size ? int32_t(size[0]) : 0;
        h_ = size ? int32_t(size[1]) : 0;
        // Rows one pitch apart from row 0 to the last: each row is found from the first without
        // asking the sampler again. A point-sampled level 0 hands them out at once (the rows its
        // row sources would name); otherwise the first, second and last rows are asked for.
        size_t levelPitch = 0, rowBytes = 0;
        const uint8_t* level0 = s && w_ > 0 && h_ > 1 ? s->pointLevel0(&levelPitch, &rowBytes) : nullptr;
        if (level0 && rowBytes == size_t(w_) * 4 && levelPitch > 0) {
            base_ = level0;
            pitch_ = levelPitch;
            return;
        }
        // (The row keys are read only where rows are asked for one at a time.)
        for (int32_t& y : keys_) y = -1;
        if (w_ > 0 && h_ > 1) {
            const uint8_t* first = rowOf(0);
            const uint8_t* second = rowOf(1);
            const uint8_t* last = rowOf(h_ - 1);
            if (first && second && second > first) {
                const size_t pitch = size_t(second - first);
                if (last == first + pitch * size_t(h_ - 1)) {
                    base_ = first;
                    pitch_ = pitch;
                }
            }
        }
    }
    // Red (and green) of texel (x, y), clamped to the map.
    void read(int32_t x, int32_t y, float out[2]) {
        x = std::clamp(x, 0, w_ - 1);
        y = std::clamp(y, 0, h_ - 1);
        const uint8_t* row = rowOf(y);
        if (!row) {
            float t[4];
            s_->sample2D((float(x) + 0.5f) / float(w_), (float(y) + 0.5f) / float(h_), 0.0f, t);
            out[0] = t[0];
            out[1] = t[1];
            return;
        }
        if (moments_) {
            uint16_t g[2];
            std::memcpy(g, row + size_t(x) * 4, 4);
            // G16R16: red in the low half.
            out[0] = float(g[0]) / 65535.0f;
            out[1] = float(g[1]) / 65535.0f;
        } else {
            std::memcpy(out, row + size_t(x) * 4, 4);
            out[1] = out[0] * out[0];
        }
    }
    float depth(int32_t x, int32_t y) {
        float t[2];
        read(x, y, t);
        return t[0];
    }
    // The R32F texels of row y (clamped), or null where the sampler reads them itself.
    const float* depthRow(int32_t y) {
        if (moments_) return nullptr;
        return reinterpret_cast<const float*>(rowOf(std::clamp(y, 0, h_ - 1)));
    }
    // Asks for the cache lines of the texels about (u, v) (the three texel rows round v from the
    // column before u's), when the rows are found from the first. A prefetch past the map's
    // last row reads nothing and cannot fault.
    void prefetch(float u, float v) const {
        if (!base_) return;
        const int32_t x = std::clamp(int32_t(u * float(w_)) - 1, 0, w_ - 1);
        const int32_t y = std::clamp(int32_t(v * float(h_)) - 1, 0, h_ - 2);
        const uint8_t* at = base_ + pitch_ * size_t(y) + size_t(x) * 4;
        __builtin_prefetch(at);
        __builtin_prefetch(at + pitch_);
        __builtin_prefetch(at + 2 * pitch_);
    }
    int32_t columns() const { return w_; }
    int32_t rows() const { return h_; }
    // The first row's bytes and the pitch when every row lies one pitch from the one before
    // (null otherwise), for the four-pixel reads.
    const uint8_t* base() const { return base_; }
    size_t pitch() const { return pitch_; }
    bool moments() const { return moments_; }
    float width() const { return float(w_); }
    float height() const { return float(h_); }

private:
    const uint8_t* rowOf(int32_t y) {
        if (base_) return base_ + pitch_ * size_t(y);
        const uint32_t slot = uint32_t(y) & 7u;
        if (keys_[slot] == y) return rows_[slot];
        Sampler::RowSource source{};
        const uint8_t* row = nullptr;
        if (s_->rowSource((float(y) + 0.5f) / float(h_), 0.0f, source) && source.bytes == size_t(w_) * 4)
            row = source.rows[0];
        keys_[slot] = y;
        rows_[slot] = row;
        return row;
    }
    const Sampler* s_;
    bool moments_;
    int32_t w_ = 0, h_ = 0;
    const uint8_t* base_ = nullptr;
    size_t pitch_ = 0;
    int32_t keys_[8];
    const uint8_t* rows_[8] = {};
};

// The average of the bilinear shares of the (2r + 1)^2 points one texel apart about (u, v): the
// comparisons of a (2r + 2)-texel square window, weighted by column and row (1 - a, 1, ..., 1, a)
// / (2r + 1).
float windowCompare(MapTexels& m, float u, float v, float z, int32_t r) {
    const float fx = u * m.width() - 0.5f, fy = v * m.height() - 0.5f;
    const float x0 = std::floor(fx), y0 = std::floor(fy);
    const float ax = fx - x0, ay = fy - y0;
    const int32_t ix = int32_t(x0) - r, iy = int32_t(y0) - r, n = 2 * r + 2;
    const float limit = z - kReceiverEpsilon;
    int32_t xs[6];
    for (int32_t i = 0; i < n; ++i) xs[i] = std::clamp(ix + i, 0, m.columns() - 1);
    float sum = 0.0f;
    for (int32_t j = 0; j < n; ++j) {
        const float wy = j == 0 ? 1 - ay : j == n - 1 ? ay : 1.0f;
        const float* texels = m.depthRow(iy + j);
        float row = 0.0f;
        for (int32_t i = 0; i < n; ++i) {
            const float wx = i == 0 ? 1 - ax : i == n - 1 ? ax : 1.0f;
            const float d = texels ? texels[xs[i]] : m.depth(ix + i, iy + j);
            if (limit <= d) row += wx;
        }
        sum += row * wy;
    }
    const float k = float(2 * r + 1);
    return sum / (k * k);
}

// Bilinear share of the four texels round (u, v) that do not lie nearer than depth z.
float bilinearCompare(MapTexels& m, float u, float v, float z) {
    const float fx = u * m.width() - 0.5f, fy = v * m.height() - 0.5f;
    const float x0 = std::floor(fx), y0 = std::floor(fy);
    const float ax = fx - x0, ay = fy - y0;
    const int32_t ix = int32_t(x0), iy = int32_t(y0), last = m.columns() - 1;
    const int32_t xa = std::clamp(ix, 0, last), xb = std::clamp(ix + 1, 0, last);
    const float* r0 = m.depthRow(iy);
    const float* r1 = m.depthRow(iy + 1);
    if (!r0 || !r1) return windowCompare(m, u, v, z, 0);
    const float limit = z - kReceiverEpsilon;
    const float l0 = limit <= r0[xa] ? 1.0f : 0.0f, l1 = limit <= r0[xb] ? 1.0f : 0.0f;
    const float l2 = limit <= r1[xa] ? 1.0f : 0.0f, l3 = limit <= r1[xb] ? 1.0f : 0.0f;
    return (l0 + (l1 - l0) * ax) * (1 - ay) + (l2 + (l3 - l2) * ax) * ay;
}

}  // namespace

namespace {

// Map coordinates (u, v, depth) of a world point through the receiver matrix at b[at..at+15];
// false behind the light camera.
inline bool mapCoordinates(const float* b, uint32_t at, const float p[3], float uvz[4]) {
    // The four products of each column summed in the same order as a scalar loop would.
    float q[4];
    const __m128 sum = _mm_add_ps(
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(p[0]), _mm_loadu_ps(b + at)),
                              _mm_mul_ps(_mm_set1_ps(p[1]), _mm_loadu_ps(b + at + 4))),
                   _mm_mul_ps(_mm_set1_ps(p[2]), _mm_loadu_ps(b + at + 8))),
        _mm_loadu_ps(b + at + 12));
    _mm_storeu_ps(q, sum);
    if (!(q[3] > kTinyShadow)) return false;
    // u, v and depth: the three divisions by w in one.
    _mm_storeu_ps(uvz, _mm_div_ps(sum, _mm_shuffle_ps(sum, sum, _MM_SHUFFLE(3, 3, 3, 3))));
    return true;
}

// Atlas coordinates of a world point for a point light's cube (3 x 2 cells, faces +X -X +Y / -Y +Z
// -Z, each drawn inside a margin of its cell by a left-handed 90-degree camera): the face the
// direction from the light leaves through, its projected position and perspective depth.
struct CubeAxes {
    float x[3], y[3], z[3];
};
// Each face's camera axes: z the look direction, x = up x z, y = z x x.
constexpr CubeAxes cubeAxesOf(const float (&look)[3], const float (&up)[3]) {
    CubeAxes f{};
    for (int k = 0; k < 3; ++k) f.z[k] = look[k];
    f.x[0] = up[1] * look[2] - up[2] * look[1];
    f.x[1] = up[2] * look[0] - up[0] * look[2];
    f.x[2] = up[0] * look[1] - up[1] * look[0];
    f.y[0] = look[1] * f.x[2] - look[2] * f.x[1];
    f.y[1] = look[2] * f.x[0] - look[0] * f.x[2];
    f.y[2] = look[0] * f.x[1] - look[1] * f.x[0];
    return f;
}
constexpr float kCubeLook[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
constexpr float kCubeUp[6][3] = {{0, 1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}, {0, 1, 0}, {0, 1, 0}};
constexpr CubeAxes kCubeFaces[6] = {cubeAxesOf(kCubeLook[0], kCubeUp[0]), cubeAxesOf(kCubeLook[1], kCubeUp[1]),
                                    cubeAxesOf(kCubeLook[2], kCubeUp[2]), cubeAxesOf(kCubeLook[3], kCubeUp[3]),
                                    cubeAxesOf(kCubeLook[4], kCubeUp[4]), cubeAxesOf(kCubeLook[5], kCubeUp[5])};
// The faces' axes as the four-pixel cube lookup takes them (cubeLanes): +X (-z, y, x), -X (z, y,
// -x), +Y (x, -z, y), -Y (x, z, -y), +Z (x, y, z), -Z (-x, y, -z).
constexpr bool cubeAxesAre(const CubeAxes& f, int xAxis, float xSign, int yAxis, float ySign, int zAxis, float zSign) {
    for (int k = 0; k < 3; ++k) {
        if (f.x[k] != (k == xAxis ? xSign : 0.0f) || f.y[k] != (k == yAxis ? ySign : 0.0f) ||
            f.z[k] != (k == zAxis ? zSign : 0.0f))
            return false;
    }
    return true;
}
static_assert(cubeAxesAre(kCubeFaces[0], 2, -1, 1, 1, 0, 1) && cubeAxesAre(kCubeFaces[1], 2, 1, 1, 1, 0, -1) &&
              cubeAxesAre(kCubeFaces[2], 0, 1, 2, -1, 1, 1) && cubeAxesAre(kCubeFaces[3], 0, 1, 2, 1, 1, -1) &&
              cubeAxesAre(kCubeFaces[4], 0, 1, 1, 1, 2, 1) && cubeAxesAre(kCubeFaces[5], 0, -1, 1, 1, 2, -1));
static_assert(float(1 % 3) / 3.0f == 1.0f / 3.0f && float(2 % 3) / 3.0f == 2.0f / 3.0f && float(1) / 2.0f == 0.5f);


inline bool cubeCoordinates(const float* b, const float p[3], float uvz[4]) {
    const float v[3] = {p[0] - b[0], p[1] - b[1], p[2] - b[2]};
    const float ax = std::fabs(v[0]), ay = std::fabs(v[1]), az = std::fabs(v[2]);
    uint32_t face = ax >= ay && ax >= az ? (v[0] >= 0 ? 0u : 1u) : ay >= az ? (v[1] >= 0 ? 2u : 3u) : (v[2] >= 0 ? 4u : 5u);
    const CubeAxes& axes = kCubeFaces[face];
    const float vx = dot3s(v, axes.x), vy = dot3s(v, axes.y), vz = dot3s(v, axes.z);
    const float far = b[8], near = b[91];
    if (!(vz > kTinyShadow) || !(far > near)) return false;
    const float uf = 0.5f * (vx / vz) + 0.5f, vf = 0.5f - 0.5f * (vy / vz);
    uvz[0] = float(face % 3) / 3.0f + b[64] + uf * b[66];
    uvz[1] = float(face / 3) / 2.0f + b[65] + vf * b[67];
    uvz[2] = far / (far - near) * (1.0f - near / vz);
    uvz[3] = 1.0f;
    return true;
}

// Where a receiver's map coordinates come from: one map, stacked cascades, a cube atlas.
enum class MapMode : uint8_t { Single, Cascades, Cube };

// The map coordinates (u, v, depth) of a world point; false where the map does not hold it (the
// point is lit).
template <MapMode mode>
inline bool receiverCoordinates(const float* b, const float p[3], uint32_t cascades, float uvz[4]) {
    if (mode == MapMode::Cube) {
        if (!cubeCoordinates(b, p, uvz)) return false;
    } else if (mode == MapMode::Single) {
        if (!mapCoordinates(b, 12, p, uvz)) return false;
    } else {
        // Stacked cascades: the first (finest) whose band of the map holds the point.
        bool found = false;
        for (uint32_t k = 0; k < cascades && !found; ++k) {
            if (!mapCoordinates(b, 12 + 16 * k, p, uvz)) continue;
            const float top = float(k) / float(cascades), bottom = float(k + 1) / float(cascades);
            found = uvz[0] >= 0.0f && uvz[0] <= 1.0f && uvz[1] >= top && uvz[1] <= bottom && uvz[2] <= 1.0f;
        }
        if (!found) return false;
    }
    const float u = uvz[0], v = uvz[1], z = uvz[2];
    return u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f && z <= 1.0f;
}

// The filter's share of unshadowed samples at map coordinates the map holds.
template <ShadowFilter filter>
inline float compareAt(const float* b, MapTexels& m, const float uvz[4]) {
    const float u = uvz[0], v = uvz[1], z = uvz[2];
    switch (filter) {
        case ShadowFilter::Hard:
            return z <= m.depth(int32_t(std::floor(u * m.width())), int32_t(std::floor(v * m.height()))) +
                                kReceiverEpsilon
                       ? 1.0f
                       : 0.0f;
        case ShadowFilter::Pcf1: return bilinearCompare(m, u, v, z);
        case ShadowFilter::Pcf2: return windowCompare(m, u, v, z, 1);
        case ShadowFilter::Wide: return windowCompare(m, u, v, z, 2);
        case ShadowFilter::Vsm: {
            // The moments filtered bilinearly.
            const float fx = u * m.width() - 0.5f, fy = v * m.height() - 0.5f;
            const float x0 = std::floor(fx), y0 = std::floor(fy);
            const float ax = fx - x0, ay = fy - y0;
            float mo[2] = {0.0f, 0.0f};
            for (int k = 0; k < 4; ++k) {
                float t[2];
                m.read(int32_t(x0) + (k & 1), int32_t(y0) + (k >> 1), t);
                const float w = ((k & 1) ? ax : 1 - ax) * ((k >> 1) ? ay : 1 - ay);
                mo[0] += t[0] * w;
                mo[1] += t[1] * w;
            }
            if (z <= mo[0] + kReceiverEpsilon) return 1.0f;
            const float variance = std::max(mo[1] - mo[0] * mo[0], std::max(b[87], 1.0e-7f));
            const float d = z - mo[0];
            const float pmax = variance / (variance + d * d);
            const float power = b[88] > 0.0f ? b[88] : 1.0f;
            return clamp01(std::pow(clamp01(pmax), power));
        }
    }
    return 1.0f;
}

template <ShadowFilter filter, MapMode mode>
inline float litFactorOf(const float* b, MapTexels& m, const float p[3], uint32_t cascades) {
    float uvz[4];
    if (!receiverCoordinates<mode>(b, p, cascades, uvz)) return 1.0f;
    return compareAt<filter>(b, m, uvz);
}

float litFactor(ShadowFilter filter, const float* b, MapTexels& m, const float p[3]) {
    switch (filter) {
        case ShadowFilter::Hard: return litFactorOf<ShadowFilter::Hard, MapMode::Single>(b, m, p, 1);
        case ShadowFilter::Pcf1: return litFactorOf<ShadowFilter::Pcf1, MapMode::Single>(b, m, p, 1);
        case ShadowFilter::Pcf2: return litFactorOf<ShadowFilter::Pcf2, MapMode::Single>(b, m, p, 1);
        case ShadowFilter::Wide: return litFactorOf<ShadowFilter::Wide, MapMode::Single>(b, m, p, 1);
        case ShadowFilter::Vsm: return litFactorOf<ShadowFilter::Vsm, MapMode::Single>(b, m, p, 1);
    }
    return 1.0f;
}

}  // namespace

bool setShadowReceiverLanes(bool on) { return gReceiverLanes.exchange(on); }
bool setShadowReceiverWideLanes(bool on) { return gReceiverWideLanes.exchange(on); }
bool setProjectionTextureLanes(bool on) { return gProjectionLanes.exchange(on); }
bool setProjectionTextureWideLanes(bool on) { return gProjectionWideLanes.exchange(on); }
uint64_t projectionTextureWideReads() { return gProjectionWideReads.load(std::memory_order_relaxed); }
void shadowMomentsOfEight(const uint16_t q[8], float out[8]) {
#if defined(__x86_64__)
    if (wideLanesAvailable() && fmaAvailable()) {
        momentsOfEightWide(q, out);
        return;
    }
#endif
    for (int k = 0; k < 8; ++k) out[k] = float(q[k]) / 65535.0f;
}
uint32_t shadowBoundPowersOfEight(const float x[8], float power, float out[8]) {
#if defined(__x86_64__)
    if (wideLanesAvailable() && fmaAvailable()) return boundPowersOfEightWide(x, power, out);
#endif
    for (int k = 0; k < 8; ++k) out[k] = clamp01(std::pow(x[k], power));
    return 0;
}
bool shadowBoundPowersNear(const float x[8], float power, double out[8]) {
#if defined(__x86_64__)
    if (wideLanesAvailable() && fmaAvailable()) {
        boundPowersNearWide(x, power, out);
        return true;
    }
#endif
    return false;
}
bool setShadowBlurLanes(bool on) {
    return gBlurLanes.exchange(on);
}
uint64_t shadowBlurLaneSpans() {
    return gBlurLaneSpans.load(std::memory_order_relaxed);
}

float shadowLitFactor(ShadowFilter filter, const float* b, const Sampler* s, const float p[3]) {
    if (!s || !s->levelSize() || !(s->levelSize()[0] >= 1.0f) || !(s->levelSize()[1] >= 1.0f)) return 1.0f;
    MapTexels m(s, filter == ShadowFilter::Vsm);
    return litFactor(filter, b, m, p);
}

namespace {

// Lanes of four: x y z w as four rows of pixels' values.
struct Lanes3 {
    __m128 x, y, z;
};

inline Lanes3 loadLanes(const float (*values)[4], uint32_t first, uint32_t count) {
    __m128 r[4];
    for (uint32_t k = 0; k < 4; ++k) r[k] = k < count ? _mm_loadu_ps(values[first + k]) : _mm_setzero_ps();
    _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]);
    return {r[0], r[1], r[2]};
}

inline __m128 dotLanes(const Lanes3& a, const Lanes3& b) {
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(a.x, b.x), _mm_mul_ps(a.y, b.y)), _mm_mul_ps(a.z, b.z));
}

// unit3 on four vectors.
inline Lanes3 unitLanes(const Lanes3& v) {
    const __m128 len = _mm_sqrt_ps(dotLanes(v, v));
    const __m128 ok = _mm_cmpge_ps(len, _mm_set1_ps(kTinyShadow));
    const __m128 inv = _mm_and_ps(ok, _mm_div_ps(_mm_set1_ps(1.0f), len));
    return {_mm_mul_ps(v.x, inv), _mm_mul_ps(v.y, inv), _mm_mul_ps(v.z, inv)};
}

// clamp01 on four values (a NaN gives 0, as the scalar form).
inline __m128 clampLanes(__m128 x) { return _mm_min_ps(_mm_max_ps(x, _mm_setzero_ps()), _mm_set1_ps(1.0f)); }

// The receiver light of pixels first..first+3 of the span before the map: kReceiverLight times
// the spot's cone and fade, times Lambert's max(0, n . towards).
// The same from the four pixels' normals and (for a spot) world positions.
inline void lightTermsOf(const float* b, bool spot, const Lanes3& normals, const Lanes3& p, float out[4],
                         const float* sunTowards) {
    const Lanes3 n = unitLanes(normals);
    __m128 light = _mm_set1_ps(kReceiverLight);
    Lanes3 towards;
    if (spot) {
        const Lanes3 v = {_mm_sub_ps(_mm_set1_ps(b[0]), p.x), _mm_sub_ps(_mm_set1_ps(b[1]), p.y),
                          _mm_sub_ps(_mm_set1_ps(b[2]), p.z)};
        towards = unitLanes(v);
        const __m128 d = _mm_sqrt_ps(dotLanes(v, v));
        const Lanes3 axis = {_mm_set1_ps(b[5]), _mm_set1_ps(b[6]), _mm_set1_ps(b[7])};
        const __m128 k = _mm_xor_ps(dotLanes(towards, axis), _mm_set1_ps(-0.0f));
        const float edge = b[62] - b[63];
        __m128 cone;
        if (edge > kTinyShadow)
            cone = clampLanes(_mm_div_ps(_mm_sub_ps(k, _mm_set1_ps(b[63])), _mm_set1_ps(edge)));
        else
            cone = _mm_and_ps(_mm_cmpge_ps(k, _mm_set1_ps(b[63])), _mm_set1_ps(1.0f));
        const float fadeLength = b[61] - b[60];
        const __m128 fade = fadeLength > kTinyShadow
                                ? clampLanes(_mm_div_ps(_mm_sub_ps(_mm_set1_ps(b[61]), d), _mm_set1_ps(fadeLength)))
                                : _mm_set1_ps(1.0f);
        light = _mm_mul_ps(light, _mm_mul_ps(cone, fade));
    } else if (sunTowards) {
        towards = {_mm_set1_ps(sunTowards[0]), _mm_set1_ps(sunTowards[1]), _mm_set1_ps(sunTowards[2])};
    } else {
        const float against[3] = {-b[5], -b[6], -b[7]};
        float t[3];
        unit3(against, t);
        towards = {_mm_set1_ps(t[0]), _mm_set1_ps(t[1]), _mm_set1_ps(t[2])};
    }
    light = _mm_mul_ps(light, _mm_max_ps(dotLanes(n, towards), _mm_setzero_ps()));
    _mm_storeu_ps(out, light);
}

inline void lightTerms(const float* b, bool spot, const PixelSpan& span, uint32_t first, float out[4],
                       const float* sunTowards = nullptr) {
    const uint32_t count = std::min(4u, span.count - first);
    const Lanes3 n = loadLanes(span.values[kShadowTexCoord1], first, count);
    const Lanes3 p = spot ? loadLanes(span.values[VaryingTexCoord0], first, count) : Lanes3{};
    lightTermsOf(b, spot, n, p, out, sunTowards);
}

// Where the four-pixel groups of a receiver take their varyings from, pixel i counted from the
// part's first: a span's values.
struct SpanValues {
    const PixelSpan& span;
    uint32_t first;
    Lanes3 normals(uint32_t i, uint32_t count) const { return loadLanes(span.values[kShadowTexCoord1], first + i, count); }
    Lanes3 positions(uint32_t i, uint32_t count) const {
        return loadLanes(span.values[VaryingTexCoord0], first + i, count);
    }
    __m128 albedo(uint32_t i) const { return _mm_loadu_ps(span.values[VaryingColor0][first + i]); }
};

// Or a run's steps: the values worked out as the device's span interpolation does, lane by lane.
struct RunValues {
    const PixelRun& run;
    uint32_t first;
    // float(k + j) for j = 0..3: k is far below 2^24, where float(k) + j is that exactly.
    static __m128 indexLanes(uint32_t k) { return _mm_add_ps(_mm_set1_ps(float(k)), _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f)); }
    Lanes3 lanes(uint32_t var, uint32_t i) const {
        const uint32_t k = run.first + first + i;
        const __m128 kf = indexLanes(k);
        const float* at = run.at[var];
        const float* step = run.step[var];
        const __m128 w = run.perspective ? _mm_loadu_ps(run.w + first + i) : _mm_setzero_ps();
        const auto component = [&](int c) {
            const __m128 v = _mm_add_ps(_mm_set1_ps(at[c]), _mm_mul_ps(_mm_set1_ps(step[c]), kf));
            return run.perspective ? _mm_mul_ps(v, w) : v;
        };
        return {component(0), component(1), component(2)};
    }
    Lanes3 normals(uint32_t i, uint32_t) const { return lanes(kShadowTexCoord1, i); }
    Lanes3 positions(uint32_t i, uint32_t) const { return lanes(VaryingTexCoord0, i); }
    __m128 albedo(uint32_t i) const {
        const float kf = float(run.first + first + i);
        __m128 v = _mm_add_ps(_mm_loadu_ps(run.at[VaryingColor0]), _mm_mul_ps(_mm_loadu_ps(run.step[VaryingColor0]), _mm_set1_ps(kf)));
        if (run.perspective) v = _mm_mul_ps(v, _mm_set1_ps(run.w[first + i]));
        if (run.colourScale) v = _mm_mul_ps(v, _mm_loadu_ps(run.colourScale));
        return v;
    }
    // The colours (albedo x lit, the albedo's alpha) of pixels i .. i + count - 1 (count at most
    // 4), their albedos taken a channel at a time for the four: each value the operations of
    // albedo(i + k) times lit's lane k, in that order.
    void storeLit(uint32_t i, uint32_t count, __m128 lit, float (*colours)[4]) const {
        const __m128 kf = indexLanes(run.first + first + i);
        const __m128 w = run.perspective ? _mm_loadu_ps(run.w + first + i) : _mm_setzero_ps();
        __m128 c[4];
        for (int ch = 0; ch < 4; ++ch) {
            __m128 v = _mm_add_ps(_mm_set1_ps(run.at[VaryingColor0][ch]), _mm_mul_ps(_mm_set1_ps(run.step[VaryingColor0][ch]), kf));
            if (run.perspective) v = _mm_mul_ps(v, w);
            if (run.colourScale) v = _mm_mul_ps(v, _mm_set1_ps(run.colourScale[ch]));
            c[ch] = ch < 3 ? _mm_mul_ps(v, lit) : v;
        }
        _MM_TRANSPOSE4_PS(c[0], c[1], c[2], c[3]);
        for (uint32_t k = 0; k < count; ++k) _mm_storeu_ps(colours[i + k], c[k]);
    }
};

// ---- four pixels at a time: the operations of the one-pixel functions above, lane by lane ----

// u, v and depth inside the map (0..1, depth at most 1), NaN failing as in receiverCoordinates.
inline __m128 heldLanes(__m128 u, __m128 v, __m128 z) {
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    return _mm_and_ps(_mm_and_ps(_mm_and_ps(_mm_cmpge_ps(u, zero), _mm_cmple_ps(u, one)),
                                 _mm_and_ps(_mm_cmpge_ps(v, zero), _mm_cmple_ps(v, one))),
                      _mm_cmple_ps(z, one));
}

// mapCoordinates on four points; ok the lanes in front of the light camera.
inline void mapLanes(const float* b, uint32_t at, const Lanes3& p, __m128& ok, __m128& u, __m128& v, __m128& z) {
    const float* m = b + at;
    const auto column = [&](int c) {
        return _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(p.x, _mm_set1_ps(m[c])), _mm_mul_ps(p.y, _mm_set1_ps(m[4 + c]))),
                                     _mm_mul_ps(p.z, _mm_set1_ps(m[8 + c]))),
                          _mm_set1_ps(m[12 + c]));
    };
    const __m128 w = column(3);
    ok = _mm_cmpgt_ps(w, _mm_set1_ps(kTinyShadow));
    u = _mm_div_ps(column(0), w);
    v = _mm_div_ps(column(1), w);
    z = _mm_div_ps(column(2), w);
}

// cubeCoordinates on four points.
inline void cubeLanes(const float* b, const Lanes3& p, __m128& ok, __m128& u, __m128& v, __m128& z) {
    const Lanes3 d = {_mm_sub_ps(p.x, _mm_set1_ps(b[0])), _mm_sub_ps(p.y, _mm_set1_ps(b[1])),
                      _mm_sub_ps(p.z, _mm_set1_ps(b[2]))};
    // The face of each lane as cubeCoordinates chooses it (a NaN failing each comparison there).
    const __m128 sign = _mm_set1_ps(-0.0f), zero = _mm_setzero_ps();
    const __m128 ax = _mm_andnot_ps(sign, d.x), ay = _mm_andnot_ps(sign, d.y), az = _mm_andnot_ps(sign, d.z);
    const __m128 onX = _mm_and_ps(_mm_cmpge_ps(ax, ay), _mm_cmpge_ps(ax, az));
    const __m128 onY = _mm_andnot_ps(onX, _mm_cmpge_ps(ay, az));
    const __m128 onZ = _mm_andnot_ps(_mm_or_ps(onX, onY), _mm_castsi128_ps(_mm_set1_epi32(-1)));
    const __m128 px = _mm_cmpge_ps(d.x, zero), py = _mm_cmpge_ps(d.y, zero), pz = _mm_cmpge_ps(d.z, zero);
    const __m128 faces[6] = {_mm_and_ps(onX, px), _mm_andnot_ps(px, onX), _mm_and_ps(onY, py),
                             _mm_andnot_ps(py, onY), _mm_and_ps(onZ, pz), _mm_andnot_ps(pz, onZ)};
    // Each lane's value of a per-face constant.
    const auto perFace = [&](const auto& valueOf) {
        __m128 out = _mm_and_ps(faces[0], _mm_set1_ps(valueOf(0u)));
        for (uint32_t f = 1; f < 6; ++f) out = _mm_or_ps(out, _mm_and_ps(faces[f], _mm_set1_ps(valueOf(f))));
        return out;
    };
    const auto dotAxis = [&](float (CubeAxes::*axis)[3]) {
        return _mm_add_ps(
            _mm_add_ps(_mm_mul_ps(d.x, perFace([&](uint32_t f) { return (kCubeFaces[f].*axis)[0]; })),
                       _mm_mul_ps(d.y, perFace([&](uint32_t f) { return (kCubeFaces[f].*axis)[1]; }))),
            _mm_mul_ps(d.z, perFace([&](uint32_t f) { return (kCubeFaces[f].*axis)[2]; })));
    };
    __m128 vx, vy, vz, cellU, cellV;
    const __m128 biggest = _mm_max_ps(_mm_max_ps(ax, ay), az);
    if (_mm_movemask_ps(_mm_cmplt_ps(biggest, _mm_set1_ps(std::numeric_limits<float>::infinity()))) == 0xf) {
        // Finite directions: each face's axes are +-1 on one axis and zero on the others, so the
        // dot products are the direction's components, signed (a zero product's sign changing
        // nothing that follows: a zero vx or vy gives the centre 0.5 either way, and vz is the
        // largest component).
        const __m128 nx = _mm_xor_ps(d.x, sign), ny = _mm_xor_ps(d.y, sign), nz = _mm_xor_ps(d.z, sign);
        const auto pick = [](__m128 mask, __m128 value) { return _mm_and_ps(mask, value); };
        vx = _mm_or_ps(_mm_or_ps(pick(faces[0], nz), pick(faces[1], d.z)),
                       _mm_or_ps(pick(_mm_or_ps(_mm_or_ps(faces[2], faces[3]), faces[4]), d.x), pick(faces[5], nx)));
        vy = _mm_or_ps(pick(_mm_or_ps(_mm_or_ps(faces[0], faces[1]), _mm_or_ps(faces[4], faces[5])), d.y),
                       _mm_or_ps(pick(faces[2], nz), pick(faces[3], d.z)));
        vz = _mm_or_ps(_mm_or_ps(_mm_or_ps(pick(faces[0], d.x), pick(faces[1], nx)),
                                 _mm_or_ps(pick(faces[2], d.y), pick(faces[3], ny))),
                       _mm_or_ps(pick(faces[4], d.z), pick(faces[5], nz)));
        cellU = _mm_or_ps(pick(_mm_or_ps(faces[1], faces[4]), _mm_set1_ps(1.0f / 3.0f)),
                          pick(_mm_or_ps(faces[2], faces[5]), _mm_set1_ps(2.0f / 3.0f)));
        cellV = pick(_mm_or_ps(_mm_or_ps(faces[3], faces[4]), faces[5]), _mm_set1_ps(0.5f));
    } else {
        vx = dotAxis(&CubeAxes::x);
        vy = dotAxis(&CubeAxes::y);
        vz = dotAxis(&CubeAxes::z);
        cellU = perFace([](uint32_t f) { return float(f % 3) / 3.0f; });
        cellV = perFace([](uint32_t f) { return float(f / 3) / 2.0f; });
    }
    const float far = b[8], near = b[91];
    ok = far > near ? _mm_cmpgt_ps(vz, _mm_set1_ps(kTinyShadow)) : _mm_setzero_ps();
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 uf = _mm_add_ps(_mm_mul_ps(half, _mm_div_ps(vx, vz)), half);
    const __m128 vf = _mm_sub_ps(half, _mm_mul_ps(half, _mm_div_ps(vy, vz)));
    u = _mm_add_ps(_mm_add_ps(cellU, _mm_set1_ps(b[64])), _mm_mul_ps(uf, _mm_set1_ps(b[66])));
    v = _mm_add_ps(_mm_add_ps(cellV, _mm_set1_ps(b[65])), _mm_mul_ps(vf, _mm_set1_ps(b[67])));
    z = _mm_mul_ps(_mm_set1_ps(far / (far - near)), _mm_sub_ps(_mm_set1_ps(1.0f), _mm_div_ps(_mm_set1_ps(near), vz)));
}

// receiverCoordinates on four points: the lanes the map holds, and their u, v and depth.
template <MapMode mode>
inline __m128 receiverLanes(const float* b, const Lanes3& p, uint32_t cascades, __m128& u, __m128& v, __m128& z) {
    __m128 ok;
    if (mode == MapMode::Cube) {
        cubeLanes(b, p, ok, u, v, z);
    } else if (mode == MapMode::Single) {
        mapLanes(b, 12, p, ok, u, v, z);
    } else {
        // The first cascade whose band holds the point, lane by lane.
        __m128 found = _mm_setzero_ps();
        u = v = z = _mm_setzero_ps();
        for (uint32_t k = 0; k < cascades; ++k) {
            __m128 ck, uk, vk, zk;
            mapLanes(b, 12 + 16 * k, p, ck, uk, vk, zk);
            const float top = float(k) / float(cascades), bottom = float(k + 1) / float(cascades);
            const __m128 band = _mm_and_ps(
                _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(uk, _mm_setzero_ps()), _mm_cmple_ps(uk, _mm_set1_ps(1.0f))),
                           _mm_and_ps(_mm_cmpge_ps(vk, _mm_set1_ps(top)), _mm_cmple_ps(vk, _mm_set1_ps(bottom)))),
                _mm_cmple_ps(zk, _mm_set1_ps(1.0f)));
            const __m128 take = _mm_andnot_ps(found, _mm_and_ps(ck, band));
            u = selectLanes(take, uk, u);
            v = selectLanes(take, vk, v);
            z = selectLanes(take, zk, z);
            found = _mm_or_ps(found, take);
            if (_mm_movemask_ps(found) == 0xf) break;
        }
        ok = found;
    }
    return _mm_and_ps(ok, heldLanes(u, v, z));
}

// floor of four values of at most 2^31 in size.
inline __m128 floorLanes(__m128 x) {
    const __m128 t = _mm_cvtepi32_ps(_mm_cvttps_epi32(x));
    return _mm_sub_ps(t, _mm_and_ps(_mm_cmpgt_ps(t, x), _mm_set1_ps(1.0f)));
}

// The hard (Bilinear false) or bilinear comparison of compareAt on four points of a depth map
// whose rows lie one pitch apart; lanes outside `held` read texel (0, 0) and give what they give.
template <bool Bilinear>
inline __m128 compareLanes(const MapTexels& m, __m128 held, __m128 u, __m128 v, __m128 z) {
    u = _mm_and_ps(held, u);
    v = _mm_and_ps(held, v);
    const __m128 w = _mm_set1_ps(m.width()), h = _mm_set1_ps(m.height());
    const int32_t lastX = m.columns() - 1, lastY = m.rows() - 1;
    const uint8_t* base = m.base();
    const size_t pitch = m.pitch();
    const auto at = [&](int32_t x, int32_t y) {
        return *reinterpret_cast<const float*>(base + pitch * size_t(std::clamp(y, 0, lastY)) +
                                               size_t(std::clamp(x, 0, lastX)) * 4);
    };
    const __m128 one = _mm_set1_ps(1.0f);
    alignas(16) int32_t ix[4], iy[4];
    if (!Bilinear) {
        _mm_store_si128(reinterpret_cast<__m128i*>(ix), _mm_cvttps_epi32(floorLanes(_mm_mul_ps(u, w))));
        _mm_store_si128(reinterpret_cast<__m128i*>(iy), _mm_cvttps_epi32(floorLanes(_mm_mul_ps(v, h))));
        const __m128 d = _mm_setr_ps(at(ix[0], iy[0]), at(ix[1], iy[1]), at(ix[2], iy[2]), at(ix[3], iy[3]));
        return _mm_and_ps(_mm_cmple_ps(z, _mm_add_ps(d, _mm_set1_ps(kReceiverEpsilon))), one);
    }
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 fx = _mm_sub_ps(_mm_mul_ps(u, w), half), fy = _mm_sub_ps(_mm_mul_ps(v, h), half);
    const __m128 x0 = floorLanes(fx), y0 = floorLanes(fy);
    const __m128 ax = _mm_sub_ps(fx, x0), ay = _mm_sub_ps(fy, y0);
    _mm_store_si128(reinterpret_cast<__m128i*>(ix), _mm_cvttps_epi32(x0));
    _mm_store_si128(reinterpret_cast<__m128i*>(iy), _mm_cvttps_epi32(y0));
    // The four texels of each lane gathered in registers (not through memory, whose four small
    // stores could not be read back as one).
    const float* r0[4];
    const float* r1[4];
    int32_t xa[4], xb[4];
    for (int k = 0; k < 4; ++k) {
        xa[k] = std::clamp(ix[k], 0, lastX);
        xb[k] = std::clamp(ix[k] + 1, 0, lastX);
        r0[k] = reinterpret_cast<const float*>(base + pitch * size_t(std::clamp(iy[k], 0, lastY)));
        r1[k] = reinterpret_cast<const float*>(base + pitch * size_t(std::clamp(iy[k] + 1, 0, lastY)));
    }
    const __m128 t0 = _mm_setr_ps(r0[0][xa[0]], r0[1][xa[1]], r0[2][xa[2]], r0[3][xa[3]]);
    const __m128 t1 = _mm_setr_ps(r0[0][xb[0]], r0[1][xb[1]], r0[2][xb[2]], r0[3][xb[3]]);
    const __m128 t2 = _mm_setr_ps(r1[0][xa[0]], r1[1][xa[1]], r1[2][xa[2]], r1[3][xa[3]]);
    const __m128 t3 = _mm_setr_ps(r1[0][xb[0]], r1[1][xb[1]], r1[2][xb[2]], r1[3][xb[3]]);
    const __m128 limit = _mm_sub_ps(z, _mm_set1_ps(kReceiverEpsilon));
    const __m128 l0 = _mm_and_ps(_mm_cmple_ps(limit, t0), one);
    const __m128 l1 = _mm_and_ps(_mm_cmple_ps(limit, t1), one);
    const __m128 l2 = _mm_and_ps(_mm_cmple_ps(limit, t2), one);
    const __m128 l3 = _mm_and_ps(_mm_cmple_ps(limit, t3), one);
    return _mm_add_ps(_mm_mul_ps(_mm_add_ps(l0, _mm_mul_ps(_mm_sub_ps(l1, l0), ax)), _mm_sub_ps(one, ay)),
                      _mm_mul_ps(_mm_add_ps(l2, _mm_mul_ps(_mm_sub_ps(l3, l2), ax)), ay));
}

// windowCompare (a window of (2R + 2)^2 texels) on four points of a depth map whose rows lie one
// pitch apart, lane by lane: each row of a lane's window read as consecutive texels (copied with
// its columns clamped where the window crosses a side of the map) and turned so that a register
// holds one column of the four lanes; the comparisons, weights and sums in windowCompare's order
// (a refused comparison adds +0 to a row sum that is never below +0, which leaves it as it is).
// Lanes outside `held` read the window at texel (0, 0) and give what they give.
template <int32_t R>
inline __m128 windowLanes(const MapTexels& m, __m128 held, __m128 u, __m128 v, __m128 z) {
    constexpr int32_t n = 2 * R + 2;
    static_assert(n == 4 || n == 6, "a window of four or six columns");
    u = _mm_and_ps(held, u);
    v = _mm_and_ps(held, v);
    const __m128 half = _mm_set1_ps(0.5f), one = _mm_set1_ps(1.0f);
    const __m128 fx = _mm_sub_ps(_mm_mul_ps(u, _mm_set1_ps(m.width())), half);
    const __m128 fy = _mm_sub_ps(_mm_mul_ps(v, _mm_set1_ps(m.height())), half);
    const __m128 x0 = floorLanes(fx), y0 = floorLanes(fy);
    const __m128 ax = _mm_sub_ps(fx, x0), ay = _mm_sub_ps(fy, y0);
    alignas(16) int32_t ix[4], iy[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(ix), _mm_cvttps_epi32(x0));
    _mm_store_si128(reinterpret_cast<__m128i*>(iy), _mm_cvttps_epi32(y0));
    const int32_t lastX = m.columns() - 1, lastY = m.rows() - 1;
    const uint8_t* base = m.base();
    const size_t pitch = m.pitch();
    const int heldBits = _mm_movemask_ps(held);
    int32_t left[4], top[4];
    bool straight[4];
    for (int k = 0; k < 4; ++k) {
        const bool in = heldBits >> k & 1;
        left[k] = in ? ix[k] - R : 0;
        top[k] = in ? iy[k] - R : 0;
        straight[k] = left[k] >= 0 && left[k] + n - 1 <= lastX;
    }
    const __m128 limit = _mm_sub_ps(z, _mm_set1_ps(kReceiverEpsilon));
    const __m128 firstX = _mm_sub_ps(one, ax), firstY = _mm_sub_ps(one, ay);
    // A refused comparison's share: +0.
    const auto share = [&](__m128 texels, __m128 weight) { return _mm_and_ps(_mm_cmple_ps(limit, texels), weight); };
    alignas(16) float sideCopy[4][8] = {};
    __m128 sum = _mm_setzero_ps();
    for (int32_t j = 0; j < n; ++j) {
        const float* rows[4];
        for (int k = 0; k < 4; ++k) {
            const float* row = reinterpret_cast<const float*>(base + pitch * size_t(std::clamp(top[k] + j, 0, lastY)));
            if (straight[k]) {
                rows[k] = row + left[k];
            } else {
                for (int32_t i = 0; i < n; ++i) sideCopy[k][i] = row[std::clamp(left[k] + i, 0, lastX)];
                rows[k] = sideCopy[k];
            }
        }
        __m128 c0 = _mm_loadu_ps(rows[0]), c1 = _mm_loadu_ps(rows[1]), c2 = _mm_loadu_ps(rows[2]),
               c3 = _mm_loadu_ps(rows[3]);
        _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
        __m128 row = _mm_add_ps(_mm_setzero_ps(), share(c0, firstX));
        row = _mm_add_ps(row, share(c1, one));
        row = _mm_add_ps(row, share(c2, one));
        if constexpr (n == 4) {
            row = _mm_add_ps(row, share(c3, ax));
        } else {
            row = _mm_add_ps(row, share(c3, one));
            // Columns 4 and 5: the last two of the four from column 2.
            __m128 d0 = _mm_loadu_ps(rows[0] + 2), d1 = _mm_loadu_ps(rows[1] + 2), d2 = _mm_loadu_ps(rows[2] + 2),
                   d3 = _mm_loadu_ps(rows[3] + 2);
            _MM_TRANSPOSE4_PS(d0, d1, d2, d3);
            row = _mm_add_ps(row, share(d2, one));
            row = _mm_add_ps(row, share(d3, ax));
        }
        const __m128 wy = j == 0 ? firstY : j == n - 1 ? ay : one;
        sum = _mm_add_ps(sum, _mm_mul_ps(row, wy));
    }
    const float k = float(2 * R + 1);
    return _mm_div_ps(sum, _mm_set1_ps(k * k));
}

// The VSM comparison of compareAt on four points of a moments map whose rows lie one pitch
// apart: the moments of the four texels round each point blended bilinearly (the products and
// sums in compareAt's order), Chebyshev's bound where the point lies behind their mean (the power
// taken lane by lane by std::pow, as there); lanes outside `held` read texel (0, 0) and give what
// they give.
inline __m128 vsmCompareLanes(const float* b, const MapTexels& m, __m128 held, __m128 u, __m128 v,
                              __m128 z) {
    u = _mm_and_ps(held, u);
    v = _mm_and_ps(held, v);
    const __m128 w = _mm_set1_ps(m.width()), h = _mm_set1_ps(m.height()), half = _mm_set1_ps(0.5f);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 fx = _mm_sub_ps(_mm_mul_ps(u, w), half), fy = _mm_sub_ps(_mm_mul_ps(v, h), half);
    const __m128 x0 = floorLanes(fx), y0 = floorLanes(fy);
    const __m128 ax = _mm_sub_ps(fx, x0), ay = _mm_sub_ps(fy, y0);
    const __m128 bx = _mm_sub_ps(one, ax), by = _mm_sub_ps(one, ay);
    alignas(16) int32_t ix[4], iy[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(ix), _mm_cvttps_epi32(x0));
    _mm_store_si128(reinterpret_cast<__m128i*>(iy), _mm_cvttps_epi32(y0));
    const int32_t lastX = m.columns() - 1, lastY = m.rows() - 1;
    const uint8_t* base = m.base();
    const size_t pitch = m.pitch();
    // Texel k (x + (k & 1), y + (k >> 1)) of each lane: its two 16-bit moments as one word.
    __m128i words[4];
    for (int k = 0; k < 4; ++k) {
        alignas(16) uint32_t t[4];
        for (int l = 0; l < 4; ++l) {
            const int32_t x = std::clamp(ix[l] + (k & 1), 0, lastX),
                          y = std::clamp(iy[l] + (k >> 1), 0, lastY);
            std::memcpy(&t[l], base + pitch * size_t(y) + size_t(x) * 4, 4);
        }
        words[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(t));
    }
    const __m128 weights[4] = {_mm_mul_ps(bx, by), _mm_mul_ps(ax, by), _mm_mul_ps(bx, ay),
                               _mm_mul_ps(ax, ay)};
    const __m128 scale = _mm_set1_ps(65535.0f);
    __m128 mean = _mm_setzero_ps(), square = _mm_setzero_ps();
    for (int k = 0; k < 4; ++k) {
        const __m128 red =
            _mm_div_ps(_mm_cvtepi32_ps(_mm_and_si128(words[k], _mm_set1_epi32(0xffff))), scale);
        const __m128 green = _mm_div_ps(_mm_cvtepi32_ps(_mm_srli_epi32(words[k], 16)), scale);
        mean = _mm_add_ps(mean, _mm_mul_ps(red, weights[k]));
        square = _mm_add_ps(square, _mm_mul_ps(green, weights[k]));
    }
    const __m128 near = _mm_cmple_ps(z, _mm_add_ps(mean, _mm_set1_ps(kReceiverEpsilon)));
    if (_mm_movemask_ps(near) == 0xf) return one;
    // std::max(a, b) is b where a < b, else a.
    const float floorValue = std::max(b[87], 1.0e-7f);
    const __m128 spread = _mm_sub_ps(square, _mm_mul_ps(mean, mean)),
                 least = _mm_set1_ps(floorValue);
    const __m128 variance = selectLanes(_mm_cmplt_ps(spread, least), least, spread);
    const __m128 d = _mm_sub_ps(z, mean);
    const __m128 pmax = clampLanes(_mm_div_ps(variance, _mm_add_ps(variance, _mm_mul_ps(d, d))));
    const float power = b[88] > 0.0f ? b[88] : 1.0f;
    alignas(16) float bound[4], out[4];
    _mm_store_ps(bound, pmax);
    const uint32_t nearMask = uint32_t(_mm_movemask_ps(near)),
                   heldMask = uint32_t(_mm_movemask_ps(held));
    for (int l = 0; l < 4; ++l)
        out[l] = nearMask >> l & 1u   ? 1.0f
                 : heldMask >> l & 1u ? clamp01(std::pow(bound[l], power))
                                      : 1.0f;
    return _mm_load_ps(out);
}

#if defined(__x86_64__)
// ---- eight pixels at a time (AVX2, where the processor has it): the first part of a run's
// groups, the light terms and map coordinates, each lane the four-lane operations above ----

#define JX_WIDE __attribute__((target("avx2"), always_inline)) inline

struct Lanes3w {
    __m256 x, y, z;
};

JX_WIDE __m256 dotWide(const Lanes3w& a, const Lanes3w& b) {
    return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(a.x, b.x), _mm256_mul_ps(a.y, b.y)), _mm256_mul_ps(a.z, b.z));
}

JX_WIDE Lanes3w unitWide(const Lanes3w& v) {
    const __m256 len = _mm256_sqrt_ps(dotWide(v, v));
    const __m256 ok = _mm256_cmp_ps(len, _mm256_set1_ps(kTinyShadow), _CMP_GE_OQ);
    const __m256 inv = _mm256_and_ps(ok, _mm256_div_ps(_mm256_set1_ps(1.0f), len));
    return {_mm256_mul_ps(v.x, inv), _mm256_mul_ps(v.y, inv), _mm256_mul_ps(v.z, inv)};
}

JX_WIDE __m256 clampWide(__m256 x) {
    return _mm256_min_ps(_mm256_max_ps(x, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
}

JX_WIDE __m256 selectWide(__m256 mask, __m256 a, __m256 b) {
    return _mm256_or_ps(_mm256_and_ps(mask, a), _mm256_andnot_ps(mask, b));
}

// lightTermsOf on eight pixels.
// A spot's or point light's vectors from eight points to the light and their lengths.
// (The squared lengths come first in `squares`, the lengths from them.)
JX_WIDE Lanes3w toSpotWide(const __m256* bw, const Lanes3w& p, __m256& squares) {
    const Lanes3w v = {_mm256_sub_ps(bw[0], p.x), _mm256_sub_ps(bw[1], p.y), _mm256_sub_ps(bw[2], p.z)};
    squares = dotWide(v, v);
    return v;
}

// A spot's or point light's unit vectors from eight points towards it (v the vectors, as
// toSpotWide gives them) and the cone factor of lightTermsOf: 0 outside the cone, 1 inside
// its inner cosine, the blend between.
// (edge is the cone's b[62] - b[63] and edgeWide it spread, worked out once a block.)
JX_WIDE __m256 spotConeWide(const __m256* bw, float edge, __m256 edgeWide, const Lanes3w& v, Lanes3w& towards) {
    towards = unitWide(v);
    const Lanes3w axis = {bw[5], bw[6], bw[7]};
    const __m256 k = _mm256_xor_ps(dotWide(towards, axis), _mm256_set1_ps(-0.0f));
    if (edge > kTinyShadow) return clampWide(_mm256_div_ps(_mm256_sub_ps(k, bw[63]), edgeWide));
    return _mm256_and_ps(_mm256_cmp_ps(k, bw[63], _CMP_GE_OQ), _mm256_set1_ps(1.0f));
}

// The light terms of eight points: a spot's or point light's with the unit vectors towards it,
// its cone factor (spotConeWide) and the distances to it given, a directional light's with its
// unit direction towards it (sunTowards). (fadeLength is the fade's b[61] - b[60] and
// fadeLengthWide it spread, worked out once a block.)
JX_WIDE __m256 lightTermsWide(const __m256* bw, bool spot, float fadeLength, __m256 fadeLengthWide,
                              const Lanes3w& normals, const Lanes3w& toward, __m256 cone, __m256 d,
                              const __m256* sunTowards) {
    const Lanes3w n = unitWide(normals);
    __m256 light = _mm256_set1_ps(kReceiverLight);
    Lanes3w towards;
    if (spot) {
        towards = toward;
        const __m256 fade = fadeLength > kTinyShadow
                                ? clampWide(_mm256_div_ps(_mm256_sub_ps(bw[61], d), fadeLengthWide))
                                : _mm256_set1_ps(1.0f);
        light = _mm256_mul_ps(light, _mm256_mul_ps(cone, fade));
    } else {
        towards = {sunTowards[0], sunTowards[1], sunTowards[2]};
    }
    return _mm256_mul_ps(light, _mm256_max_ps(dotWide(n, towards), _mm256_setzero_ps()));
}

JX_WIDE __m256 heldWide(__m256 u, __m256 v, __m256 z) {
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    return _mm256_and_ps(_mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(u, zero, _CMP_GE_OQ), _mm256_cmp_ps(u, one, _CMP_LE_OQ)),
                                       _mm256_and_ps(_mm256_cmp_ps(v, zero, _CMP_GE_OQ), _mm256_cmp_ps(v, one, _CMP_LE_OQ))),
                         _mm256_cmp_ps(z, one, _CMP_LE_OQ));
}

JX_WIDE __m256 columnWide(const Lanes3w& p, const __m256* m, int c) {
    return _mm256_add_ps(
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(p.x, m[c]), _mm256_mul_ps(p.y, m[4 + c])), _mm256_mul_ps(p.z, m[8 + c])),
        m[12 + c]);
}

// mapLanes on eight points.
JX_WIDE void mapWide(const __m256* bw, uint32_t at, const Lanes3w& p, __m256& ok, __m256& u, __m256& v, __m256& z) {
    const __m256* m = bw + at;
    const __m256 w = columnWide(p, m, 3);
    ok = _mm256_cmp_ps(w, _mm256_set1_ps(kTinyShadow), _CMP_GT_OQ);
    // An orthographic light camera's w is exactly 1 (its column (0, 0, 0, 1)), and a value
    // divided by 1 is that value: where all eight are 1 the divisions are left out.
    if (_mm256_movemask_ps(_mm256_cmp_ps(w, _mm256_set1_ps(1.0f), _CMP_EQ_OQ)) == 0xff) {
        u = columnWide(p, m, 0);
        v = columnWide(p, m, 1);
        z = columnWide(p, m, 2);
        return;
    }
    u = _mm256_div_ps(columnWide(p, m, 0), w);
    v = _mm256_div_ps(columnWide(p, m, 1), w);
    z = _mm256_div_ps(columnWide(p, m, 2), w);
}

JX_WIDE __m256 joinHalves(__m128 low, __m128 high) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1);
}

// The cube faces' depth terms, worked out once a block: whether the far clip b[8] lies past the
// near one b[91], far / (far - near) and near, each spread.
struct CubeDepth {
    bool ahead;
    __m256 scale, near;
};

JX_WIDE void cubeDepthOf(const float* b, CubeDepth& c) {
    const float far = b[8], near = b[91];
    c.ahead = far > near;
    c.scale = _mm256_set1_ps(far / (far - near));
    c.near = _mm256_set1_ps(near);
}

// cubeLanes' finite-direction form on eight points whose components are all finite (the form
// cubeLanes takes for each four of them): each lane the same operations.
JX_WIDE void cubeFiniteWide(const CubeDepth& depth, const __m256* bw, const Lanes3w& p, __m256& ok, __m256& u,
                            __m256& v, __m256& z) {
    const Lanes3w d = {_mm256_sub_ps(p.x, bw[0]), _mm256_sub_ps(p.y, bw[1]), _mm256_sub_ps(p.z, bw[2])};
    const __m256 sign = _mm256_set1_ps(-0.0f), zero = _mm256_setzero_ps();
    const __m256 ax = _mm256_andnot_ps(sign, d.x), ay = _mm256_andnot_ps(sign, d.y), az = _mm256_andnot_ps(sign, d.z);
    const __m256 onX = _mm256_and_ps(_mm256_cmp_ps(ax, ay, _CMP_GE_OQ), _mm256_cmp_ps(ax, az, _CMP_GE_OQ));
    const __m256 onY = _mm256_andnot_ps(onX, _mm256_cmp_ps(ay, az, _CMP_GE_OQ));
    const __m256 onZ = _mm256_andnot_ps(_mm256_or_ps(onX, onY), _mm256_castsi256_ps(_mm256_set1_epi32(-1)));
    const __m256 px = _mm256_cmp_ps(d.x, zero, _CMP_GE_OQ), py = _mm256_cmp_ps(d.y, zero, _CMP_GE_OQ),
                 pz = _mm256_cmp_ps(d.z, zero, _CMP_GE_OQ);
    const __m256 f0 = _mm256_and_ps(onX, px), f1 = _mm256_andnot_ps(px, onX), f2 = _mm256_and_ps(onY, py),
                 f3 = _mm256_andnot_ps(py, onY), f4 = _mm256_and_ps(onZ, pz), f5 = _mm256_andnot_ps(pz, onZ);
    const __m256 nx = _mm256_xor_ps(d.x, sign), ny = _mm256_xor_ps(d.y, sign), nz = _mm256_xor_ps(d.z, sign);
    const __m256 vx = _mm256_or_ps(_mm256_or_ps(_mm256_and_ps(f0, nz), _mm256_and_ps(f1, d.z)),
                                   _mm256_or_ps(_mm256_and_ps(_mm256_or_ps(_mm256_or_ps(f2, f3), f4), d.x), _mm256_and_ps(f5, nx)));
    const __m256 vy = _mm256_or_ps(_mm256_and_ps(_mm256_or_ps(_mm256_or_ps(f0, f1), _mm256_or_ps(f4, f5)), d.y),
                                   _mm256_or_ps(_mm256_and_ps(f2, nz), _mm256_and_ps(f3, d.z)));
    const __m256 vz = _mm256_or_ps(_mm256_or_ps(_mm256_or_ps(_mm256_and_ps(f0, d.x), _mm256_and_ps(f1, nx)),
                                                _mm256_or_ps(_mm256_and_ps(f2, d.y), _mm256_and_ps(f3, ny))),
                                   _mm256_or_ps(_mm256_and_ps(f4, d.z), _mm256_and_ps(f5, nz)));
    const __m256 cellU = _mm256_or_ps(_mm256_and_ps(_mm256_or_ps(f1, f4), _mm256_set1_ps(1.0f / 3.0f)),
                                      _mm256_and_ps(_mm256_or_ps(f2, f5), _mm256_set1_ps(2.0f / 3.0f)));
    const __m256 cellV = _mm256_and_ps(_mm256_or_ps(_mm256_or_ps(f3, f4), f5), _mm256_set1_ps(0.5f));
    ok = depth.ahead ? _mm256_cmp_ps(vz, _mm256_set1_ps(kTinyShadow), _CMP_GT_OQ) : _mm256_setzero_ps();
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 uf = _mm256_add_ps(_mm256_mul_ps(half, _mm256_div_ps(vx, vz)), half);
    const __m256 vf = _mm256_sub_ps(half, _mm256_mul_ps(half, _mm256_div_ps(vy, vz)));
    u = _mm256_add_ps(_mm256_add_ps(cellU, bw[64]), _mm256_mul_ps(uf, bw[66]));
    v = _mm256_add_ps(_mm256_add_ps(cellV, bw[65]), _mm256_mul_ps(vf, bw[67]));
    z = _mm256_mul_ps(depth.scale, _mm256_sub_ps(_mm256_set1_ps(1.0f), _mm256_div_ps(depth.near, vz)));
}

// The bands of the map's stacked cascades: cascade k's v from k / cascades to (k + 1) / cascades.
struct CascadeBands {
    __m256 top[3], bottom[3];
};

// Each count's band edges k / cascades (row cascades - 1, edges 0 .. 3), the quotients the
// four-pixel groups work out.
struct BandEdges {
    float at[3][4];
};
constexpr BandEdges bandEdgesMade() {
    BandEdges e{};
    for (uint32_t c = 1; c <= 3; ++c)
        for (uint32_t k = 0; k < 4; ++k) e.at[c - 1][k] = float(k) / float(c);
    return e;
}
constexpr BandEdges kBandEdges = bandEdgesMade();

JX_WIDE void cascadeBandsOf(uint32_t cascades, CascadeBands& bands) {
    const float* edges = kBandEdges.at[std::clamp(cascades, 1u, 3u) - 1];
    for (uint32_t k = 0; k < 3; ++k) {
        bands.top[k] = _mm256_broadcast_ss(edges + k);
        bands.bottom[k] = _mm256_broadcast_ss(edges + k + 1);
    }
}

// receiverLanes on eight points (the cube's faces chosen four lanes at a time, as there).
template <MapMode mode>
JX_WIDE __m256 receiverWide(const float* b, const __m256* bw, const Lanes3w& p, uint32_t cascades,
                            const CascadeBands& bands, const CubeDepth& depth, __m256& u, __m256& v, __m256& z) {
    __m256 ok;
    // Directions from the light with every component finite (as cubeLanes tests them): the
    // finite form on all eight at once.
    bool finite = false;
    if (mode == MapMode::Cube) {
        const __m256 sign = _mm256_set1_ps(-0.0f);
        const __m256 dx = _mm256_andnot_ps(sign, _mm256_sub_ps(p.x, bw[0]));
        const __m256 dy = _mm256_andnot_ps(sign, _mm256_sub_ps(p.y, bw[1]));
        const __m256 dz = _mm256_andnot_ps(sign, _mm256_sub_ps(p.z, bw[2]));
        const __m256 biggest = _mm256_max_ps(_mm256_max_ps(dx, dy), dz);
        finite = _mm256_movemask_ps(_mm256_cmp_ps(biggest, _mm256_set1_ps(std::numeric_limits<float>::infinity()),
                                                  _CMP_LT_OQ)) == 0xff;
    }
    if (mode == MapMode::Cube && finite) {
        cubeFiniteWide(depth, bw, p, ok, u, v, z);
    } else if (mode == MapMode::Cube) {
        const Lanes3 low = {_mm256_castps256_ps128(p.x), _mm256_castps256_ps128(p.y), _mm256_castps256_ps128(p.z)};
        const Lanes3 high = {_mm256_extractf128_ps(p.x, 1), _mm256_extractf128_ps(p.y, 1), _mm256_extractf128_ps(p.z, 1)};
        __m128 ok0, u0, v0, z0, ok1, u1, v1, z1;
        cubeLanes(b, low, ok0, u0, v0, z0);
        cubeLanes(b, high, ok1, u1, v1, z1);
        ok = joinHalves(ok0, ok1);
        u = joinHalves(u0, u1);
        v = joinHalves(v0, v1);
        z = joinHalves(z0, z1);
    } else if (mode == MapMode::Single) {
        mapWide(bw, 12, p, ok, u, v, z);
    } else {
        __m256 found = _mm256_setzero_ps();
        u = v = z = _mm256_setzero_ps();
        for (uint32_t k = 0; k < cascades; ++k) {
            __m256 ck, uk, vk, zk;
            mapWide(bw, 12 + 16 * k, p, ck, uk, vk, zk);
            const __m256 band = _mm256_and_ps(
                _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(uk, _mm256_setzero_ps(), _CMP_GE_OQ),
                                            _mm256_cmp_ps(uk, _mm256_set1_ps(1.0f), _CMP_LE_OQ)),
                              _mm256_and_ps(_mm256_cmp_ps(vk, bands.top[k], _CMP_GE_OQ),
                                            _mm256_cmp_ps(vk, bands.bottom[k], _CMP_LE_OQ))),
                _mm256_cmp_ps(zk, _mm256_set1_ps(1.0f), _CMP_LE_OQ));
            const __m256 take = _mm256_andnot_ps(found, _mm256_and_ps(ck, band));
            u = selectWide(take, uk, u);
            v = selectWide(take, vk, v);
            z = selectWide(take, zk, z);
            found = _mm256_or_ps(found, take);
            if (_mm256_movemask_ps(found) == 0xff) break;
        }
        // A lane found in a band lies in the map: u in 0..1, v in its band (within 0..1: k /
        // cascades is at least 0, (k + 1) / cascades at most 1) and z at most 1, the tests
        // heldWide makes, so that the found lanes are those held.
        return found;
    }
    return _mm256_and_ps(ok, heldWide(u, v, z));
}

// The first three components of a run's varying at its first pixel and their steps, each
// spread over eight lanes (taken once a part: the groups' stores cannot change them).
struct RunVaryingWide {
    __m256 at[3], step[3];
};

// (Written in place: a copy of the registers goes through the stack and general registers.)
JX_WIDE void runVaryingWide(const PixelRun& run, uint32_t var, RunVaryingWide& r) {
    for (int k = 0; k < 3; ++k) {
        r.at[k] = _mm256_set1_ps(run.at[var][k]);
        r.step[k] = _mm256_set1_ps(run.step[var][k]);
    }
}

// The varying of a run's pixels k .. k + 7 (kf their indices, w their 1 / q where perspective):
// at + step x k, times w where perspective.
JX_WIDE Lanes3w runLanesWide(const RunVaryingWide& r, bool perspective, __m256 kf, __m256 w) {
    Lanes3w out = {_mm256_add_ps(r.at[0], _mm256_mul_ps(r.step[0], kf)), _mm256_add_ps(r.at[1], _mm256_mul_ps(r.step[1], kf)),
                   _mm256_add_ps(r.at[2], _mm256_mul_ps(r.step[2], kf))};
    if (perspective) {
        out.x = _mm256_mul_ps(out.x, w);
        out.y = _mm256_mul_ps(out.y, w);
        out.z = _mm256_mul_ps(out.z, w);
    }
    return out;
}

#undef JX_WIDE

// The least float s whose rounded root sqrtf(s) is at least `end` (exact: true), found from
// end x end by stepping over neighbouring floats: the rounded root never falls as s grows, so
// for every s other than a NaN, sqrtf(s) >= end exactly when s >= square. Not exact for an end
// that is not a positive finite float whose square is finite and normal.
struct SquareReach {
    bool exact = false;
    float square = 0.0f;
};
SquareReach squareReachOf(float end) {
    SquareReach r;
    if (!(end > 1.0e-18f) || !(end < 1.0e18f)) return r;
    float s = end * end;
    const float infinity = std::numeric_limits<float>::infinity();
    for (int k = 0; k < 64 && std::sqrt(s) < end; ++k) s = std::nextafter(s, infinity);
    for (int k = 0; k < 64; ++k) {
        const float below = std::nextafter(s, 0.0f);
        if (!(std::sqrt(below) >= end)) break;
        s = below;
    }
    if (!(std::sqrt(s) >= end) || std::sqrt(std::nextafter(s, 0.0f)) >= end) return r;
    r.exact = true;
    r.square = s;
    return r;
}

// The receiver block's first floats (kSpreadFloats of them from b[0]: the light's position and
// direction, the map matrices, the fade's end, the cone's outer cosine and the cube's cells,
// all the eight-pixel groups take spread) each spread over eight lanes, a directional light's
// unit direction towards it (unit3 of -b[5..7], as the four-pixel groups take it) spread, and
// squareReachOf the fade's end b[61] (its search over neighbouring floats is as dear as a run's
// groups), the fade's length and the cone's edge and the cube's depth terms, kept per thread for
// the last block it was asked about: a draw's runs all take one block, whose constants the
// groups' products then read as they are instead of spreading them again. The block is told by
// the bits of those floats and of the cube's near clip b[91], so a draw whose constants differ in
// any bit of them (in the same program object or another) spreads its own.
constexpr uint32_t kSpreadFloats = 68;
constexpr uint32_t kCubeNear = 91;

struct SpreadBlock {
    __m256 at[kSpreadFloats];
    __m256 sunTowards[3];
    SquareReach fadeReach;
    float fadeLength, edge;           // the fade's b[61] - b[60], the cone's b[62] - b[63]
    __m256 fadeLengthWide, edgeWide;  // those spread
    CubeDepth cubeDepth;
    uint32_t bits[kSpreadFloats];
    uint32_t nearBits;
    bool valid;  // (false at first: the thread's block starts zeroed)
};

__attribute__((target("avx2"))) const SpreadBlock& spreadBlockOf(const float* b) {
    static thread_local SpreadBlock kept;
    static_assert(kSpreadFloats % 4 == 0);
    __m256i differ = _mm256_setzero_si256();
    uint32_t k = 0;
#pragma GCC unroll 16
    for (; k + 8 <= kSpreadFloats; k += 8)
        differ = _mm256_or_si256(differ, _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(kept.bits + k)),
                                                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + k))));
    __m128i rest = _mm_or_si128(_mm256_castsi256_si128(differ), _mm256_extracti128_si256(differ, 1));
#pragma GCC unroll 4
    for (; k < kSpreadFloats; k += 4)
        rest = _mm_or_si128(rest, _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kept.bits + k)),
                                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k))));
    uint32_t nearBits;
    std::memcpy(&nearBits, b + kCubeNear, 4);
    if (kept.valid && _mm_testz_si128(rest, rest) && nearBits == kept.nearBits) return kept;
    std::memcpy(kept.bits, b, sizeof kept.bits);
    kept.nearBits = nearBits;
    for (uint32_t j = 0; j < kSpreadFloats; ++j) kept.at[j] = _mm256_set1_ps(b[j]);
    const float against[3] = {-b[5], -b[6], -b[7]};
    float towards[3];
    unit3(against, towards);
    for (int j = 0; j < 3; ++j) kept.sunTowards[j] = _mm256_set1_ps(towards[j]);
    kept.fadeReach = squareReachOf(b[61]);
    kept.fadeLength = b[61] - b[60];
    kept.edge = b[62] - b[63];
    kept.fadeLengthWide = _mm256_set1_ps(kept.fadeLength);
    kept.edgeWide = _mm256_set1_ps(kept.edge);
    cubeDepthOf(b, kept.cubeDepth);
    kept.valid = true;
    return kept;
}

// ---- a run's part eight pixels at a time, each step over the whole part before the next (the
// groups' reads then overlap): the light terms and map coordinates (the first part of
// shadeLanes), the shares, and the light, refusals and colours (its second part), each from
// helpers taking one group of eight; each lane the four-pixel groups' operations in their order ----

#define JX_GROUP __attribute__((target("avx2"), always_inline)) inline

// Where a run's groups take their pixel indices and perspective w from.
struct RunIndexSetup {
    const float* runW;
    uint32_t runFirst;
    bool perspective;
};

// What the light terms of a run's groups take, once a part (the groups' stores cannot change it).
struct RunLightSetup : RunIndexSetup {
    const float* b;
    const __m256* bw;          // the block spread (spreadBlockOf)
    const __m256* sunTowards;  // a directional light's unit direction towards it, spread
    uint32_t cascades;
    bool readMap;
    float fadeLength, edge;    // the fade's b[61] - b[60], the cone's b[62] - b[63]
    const SpreadBlock* block;  // its fade length and cone edge spread, the cube's depth terms
    SquareReach fadeReach;
    RunVaryingWide positionSteps, normalSteps;
    CascadeBands bands;
};

// (Written in place, as runVaryingWide.)
JX_GROUP void runLightSetupOf(const float* b, const PixelRun& run, bool spot, MapMode mode, uint32_t cascades, bool readMap,
                              RunLightSetup& s) {
    const SpreadBlock& spread = spreadBlockOf(b);
    s.b = b;
    s.bw = spread.at;
    s.sunTowards = spread.sunTowards;
    s.runW = run.w;
    s.runFirst = run.first;
    s.cascades = cascades;
    s.perspective = run.perspective;
    s.readMap = readMap;
    s.block = &spread;
    s.fadeLength = spread.fadeLength;
    s.edge = spread.edge;
    s.fadeReach = spot ? spread.fadeReach : SquareReach{};
    runVaryingWide(run, VaryingTexCoord0, s.positionSteps);
    runVaryingWide(run, kShadowTexCoord1, s.normalSteps);
    // (Only the cascades' bands are read.)
    if (mode == MapMode::Cascades) cascadeBandsOf(cascades, s.bands);
}

// The killed bytes of the group of eight at i (those past the part counted refused) as one word,
// and whether each four of them is all refused.
struct GroupBytes {
    uint64_t word;
    bool lowRefused, highRefused;
};

// The bytes of a group of eight at `killed` lying in the part.
inline GroupBytes wholeGroupBytesOf(const uint8_t* killed) {
    GroupBytes g;
    std::memcpy(&g.word, killed, 8);
    g.lowRefused = uint32_t(g.word) == 0x01010101u;
    g.highRefused = uint32_t(g.word >> 32) == 0x01010101u;
    return g;
}

inline GroupBytes groupBytesOf(const uint8_t* killed, uint32_t i, uint32_t n) {
    GroupBytes g;
    if (i + 8 <= n) {
        std::memcpy(&g.word, killed + i, 8);
    } else if (n >= 8) {
        // A last group of fewer than eight with eight bytes or more before its end: the eight
        // bytes ending at its end shifted down to its first, the lanes past it refused.
        const uint32_t back = i + 8 - n;
        std::memcpy(&g.word, killed + n - 8, 8);
        g.word = g.word >> (8 * back) | uint64_t(0x0101010101010101u) << (8 * (8 - back));
    } else {
        uint8_t bytes[8];
        for (uint32_t k = 0; k < 8; ++k) bytes[k] = i + k < n ? killed[i + k] : 1;
        std::memcpy(&g.word, bytes, 8);
    }
    g.lowRefused = uint32_t(g.word) == 0x01010101u;
    g.highRefused = uint32_t(g.word >> 32) == 0x01010101u;
    return g;
}

// The run indices of the group at i of the part from `first` and their 1 / q where perspective
// (a whole group's eight read at once).
JX_GROUP void groupIndices(const RunIndexSetup& s, uint32_t first, uint32_t i, uint32_t n, __m256& kf, __m256& w,
                           bool whole = false) {
    kf = _mm256_add_ps(_mm256_set1_ps(float(s.runFirst + first + i)), _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7));
    w = _mm256_setzero_ps();
    if (s.perspective && whole) {
        w = _mm256_loadu_ps(s.runW + first + i);
    } else if (s.perspective) {
        const __m128 low = _mm_loadu_ps(s.runW + first + i);
        const __m128 high = i + 4 < n ? _mm_loadu_ps(s.runW + first + i + 4) : _mm_setzero_ps();
        w = _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1);
    }
}

// What a group's light terms leave: all eight dark (light 0 and no map read: past a spot's or
// point light's fade, or outside a spot's cone), lit with no lane the map holds, or lit with the
// lanes the map holds and their coordinates.
enum class GroupLight : uint8_t { Dark, Lit, Mapped };

// The light terms of the group (bytes g; indices kf and w from groupIndices), the lanes the map
// holds and their map coordinates.
template <MapMode mode, bool spot>
JX_GROUP GroupLight groupLightWide(const RunLightSetup& s, const GroupBytes& g, __m256 kf, __m256 w, __m256& lit,
                                   __m256& held, __m256& u, __m256& v, __m256& z) {
    const float* b = s.b;
    const Lanes3w positions = runLanesWide(s.positionSteps, s.perspective, kf, w);
    __m256 d = _mm256_setzero_ps(), squares = _mm256_setzero_ps();
    Lanes3w toLight = positions;
    if constexpr (spot) {
        toLight = toSpotWide(s.bw, positions, squares);
        // Eight pixels all at or past the end of the light's fade take a fade of exactly 0
        // and so a light term that is not above 0: none is lit, each is refused and no map
        // is read, so the light terms are not worked out (a refused pixel's light and colour
        // are never read). The test on the squared lengths (at least fadeReach) is the
        // test on their roots (at least the fade's end) without the roots.
        if (s.fadeLength > kTinyShadow &&
            _mm256_movemask_ps(s.fadeReach.exact
                                   ? _mm256_cmp_ps(squares, _mm256_set1_ps(s.fadeReach.square), _CMP_GE_OQ)
                                   : _mm256_cmp_ps(_mm256_sqrt_ps(squares), s.bw[61], _CMP_GE_OQ)) == 0xff)
            return GroupLight::Dark;
    }
    Lanes3w towards = toLight;
    __m256 cone = _mm256_setzero_ps();
    if constexpr (spot) {
        d = _mm256_sqrt_ps(squares);
        cone = spotConeWide(s.bw, s.edge, s.block->edgeWide, toLight, towards);
        // Eight pixels all outside a spot's cone take a cone factor of +0 (the clamp's lower
        // bound, or the step's refusal) and so, the fade and Lambert's term being finite,
        // a light term of +0: as above, none is lit and nothing more is worked out. (A
        // point light's cube lights every direction: its groups are not tested.)
        if (mode != MapMode::Cube && _mm256_movemask_ps(_mm256_cmp_ps(cone, _mm256_setzero_ps(), _CMP_NEQ_UQ)) == 0)
            return GroupLight::Dark;
    }
    lit = lightTermsWide(s.bw, spot, s.fadeLength, s.block->fadeLengthWide,
                         runLanesWide(s.normalSteps, s.perspective, kf, w), towards, cone, d,
                         s.sunTowards);
    // A group of four all refused keeps no light term.
    const __m256 keep = _mm256_castsi256_ps(
        _mm256_setr_epi32(g.lowRefused ? 0 : -1, g.lowRefused ? 0 : -1, g.lowRefused ? 0 : -1, g.lowRefused ? 0 : -1,
                          g.highRefused ? 0 : -1, g.highRefused ? 0 : -1, g.highRefused ? 0 : -1, g.highRefused ? 0 : -1));
    lit = _mm256_and_ps(keep, lit);
    const __m256i open =
        _mm256_cmpeq_epi32(_mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(g.word))), _mm256_setzero_si256());
    const __m256 live = _mm256_and_ps(_mm256_castsi256_ps(open), _mm256_cmp_ps(lit, _mm256_setzero_ps(), _CMP_GT_OQ));
    held = _mm256_setzero_ps();
    if (!s.readMap || !_mm256_movemask_ps(live)) return GroupLight::Lit;
    held = _mm256_and_ps(live, receiverWide<mode>(b, s.bw, positions, s.cascades, s.bands,
                                                  s.block->cubeDepth, u, v, z));
    return GroupLight::Mapped;
}

// The first part of shadeLanes for pixels first .. first + n - 1 of a run, eight at a time: the
// light terms (0 for a group of four all refused), the lanes the map holds and their map
// coordinates, exactly as the four-pixel groups give them.
template <MapMode mode, bool spot>
__attribute__((target("avx2"))) void runLightsWide(const float* b, const PixelRun& run, uint32_t first, uint32_t n,
                                                   const uint8_t* killed, bool readMap, uint32_t cascades, float* light,
                                                   float* us, float* vs, float* zs, uint32_t* inMap) {
    RunLightSetup s;
    runLightSetupOf(b, run, spot, mode, cascades, readMap, s);
    const auto group = [&](uint32_t i, const GroupBytes& g, bool whole) __attribute__((always_inline, target("avx2"))) {
        __m256 kf, w, lit, held, u, v, z;
        if (!(g.lowRefused && g.highRefused)) groupIndices(s, first, i, n, kf, w, whole);
        const GroupLight r = g.lowRefused && g.highRefused ? GroupLight::Dark
                                                           : groupLightWide<mode, spot>(s, g, kf, w, lit, held, u, v, z);
        if (r == GroupLight::Dark) {
            std::memset(light + i, 0, 32);
            std::memset(inMap + i, 0, 32);
            return;
        }
        _mm256_storeu_ps(light + i, lit);
        if (r == GroupLight::Lit) {
            std::memset(inMap + i, 0, 32);
            return;
        }
        _mm256_storeu_ps(us + i, u);
        _mm256_storeu_ps(vs + i, v);
        _mm256_storeu_ps(zs + i, z);
        _mm256_storeu_ps(reinterpret_cast<float*>(inMap + i), held);
    };
    // The whole groups, then the last group of fewer than eight (its bytes as groupBytesOf
    // takes them).
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) group(i, wholeGroupBytesOf(killed + i), true);
    if (i < n) group(i, groupBytesOf(killed, i, n), false);
}

// The eight-byte words at base + at[k] (byte offsets) as eight-lane registers: left[k] the word's
// first four bytes, right[k] its last four (a load a lane, two lanes' words to a half: the halves
// (0 1 | 4 5) and (2 3 | 6 7) then split into left and right words in lane order).
__attribute__((target("avx2"), always_inline)) inline void pairWordsAt(const uint8_t* base, const uint32_t (&at)[8],
                                                                       __m256& left, __m256& right) {
    const auto pair = [&](int k) __attribute__((always_inline, target("avx2"))) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(base + at[k]));
    };
    const __m256 low = _mm256_castsi256_ps(_mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_unpacklo_epi64(pair(0), pair(1))), _mm_unpacklo_epi64(pair(4), pair(5)), 1));
    const __m256 high = _mm256_castsi256_ps(_mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_unpacklo_epi64(pair(2), pair(3))), _mm_unpacklo_epi64(pair(6), pair(7)), 1));
    left = _mm256_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0));
    right = _mm256_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1));
}

// The texels at eight indices (of four-byte texels from `texels`, each at least 0) and the
// texels after them: left[k] the texel at index[k], right[k] the next one.
__attribute__((target("avx2"), always_inline)) inline void pairColumnsLoaded(const float* texels, __m256i index,
                                                                             __m256& left, __m256& right) {
    alignas(32) uint32_t at[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), _mm256_slli_epi32(index, 2));
    pairWordsAt(reinterpret_cast<const uint8_t*>(texels), at, left, right);
}

// The texels at eight indices (as pairColumnsLoaded) of one row and of the row one pitch below:
// each index taken out of its register once for both rows' reads.
__attribute__((target("avx2"), always_inline)) inline void pairRowsLoaded(const float* texels,
                                                                          size_t pitch,
                                                                          __m256i index, __m256& t0,
                                                                          __m256& t1, __m256& t2,
                                                                          __m256& t3) {
    alignas(32) uint32_t at[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), _mm256_slli_epi32(index, 2));
    const uint8_t* top = reinterpret_cast<const uint8_t*>(texels);
    pairWordsAt(top, at, t0, t1);
    pairWordsAt(top + pitch, at, t2, t3);
}

// A map's level 0 as the eight-pixel shares read it (rows one pitch apart, the pitch whole
// texels), and the VSM terms.
struct MapGatherSetup {
    const float* texels;
    size_t pitch;  // bytes from a row to the next
    __m256i stride, lastX, lastY;
    bool pairs;
    bool rowPairs;  // two rows at least
    __m256 width, height;
    __m256 least;  // the VSM variance's floor
    float power;   // the VSM bound's power
};

JX_GROUP MapGatherSetup mapGatherSetupOf(const MapTexels& m, const float* b) {
    MapGatherSetup s;
    s.texels = reinterpret_cast<const float*>(m.base());
    s.pitch = m.pitch();
    s.stride = _mm256_set1_epi32(int32_t(m.pitch() / 4));
    s.lastX = _mm256_set1_epi32(m.columns() - 1);
    s.lastY = _mm256_set1_epi32(m.rows() - 1);
    s.pairs = m.columns() >= 2;
    s.rowPairs = m.rows() >= 2;
    s.width = _mm256_set1_ps(m.width());
    s.height = _mm256_set1_ps(m.height());
    // std::max(a, b) is b where a < b, else a.
    s.least = _mm256_set1_ps(std::max(b[87], 1.0e-7f));
    s.power = b[88] > 0.0f ? b[88] : 1.0f;
    return s;
}

JX_GROUP __m256 floorWide(__m256 x) {
    const __m256 t = _mm256_cvtepi32_ps(_mm256_cvttps_epi32(x));
    return _mm256_sub_ps(t, _mm256_and_ps(_mm256_cmp_ps(t, x, _CMP_GT_OQ), _mm256_set1_ps(1.0f)));
}

JX_GROUP __m256i clampIndexWide(__m256i x, __m256i last) {
    return _mm256_min_epi32(_mm256_max_epi32(x, _mm256_setzero_si256()), last);
}

// A bilinear read's texel positions of eight lanes: the two columns (clamped) of each, the
// offsets of its two rows (clamped, times the stride) and its fractions.
struct BilinearTaps {
    __m256i xa, xb, r0, r1;
    __m256 ax, ay;
};

JX_GROUP BilinearTaps bilinearTapsWide(const MapGatherSetup& m, __m256 u, __m256 v) {
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 fx = _mm256_sub_ps(_mm256_mul_ps(u, m.width), half), fy = _mm256_sub_ps(_mm256_mul_ps(v, m.height), half);
    const __m256 x0 = floorWide(fx), y0 = floorWide(fy);
    BilinearTaps t;
    t.ax = _mm256_sub_ps(fx, x0);
    t.ay = _mm256_sub_ps(fy, y0);
    const __m256i ix = _mm256_cvttps_epi32(x0), iy = _mm256_cvttps_epi32(y0), oneI = _mm256_set1_epi32(1);
    t.xa = clampIndexWide(ix, m.lastX);
    t.xb = clampIndexWide(_mm256_add_epi32(ix, oneI), m.lastX);
    t.r0 = _mm256_mullo_epi32(clampIndexWide(iy, m.lastY), m.stride);
    t.r1 = _mm256_mullo_epi32(clampIndexWide(_mm256_add_epi32(iy, oneI), m.lastY), m.stride);
    return t;
}

// The four texels of eight bilinear reads (t0 t1 the first row's columns, t2 t3 the second's).
// Where each held lane's two columns lie side by side (neither clamped to the other), each
// lane's two texels of a row read as one pair; the lanes outside `held` read the pairs at texel
// (0, 0) (a map of two columns at least). Where besides each held lane's second row lies one
// pitch below its first (neither clamped), the second row's pairs are read at the first's
// offsets one pitch on (the lanes outside `held` reading texels (0, 1) and (1, 1): a map of two
// rows at least).
JX_GROUP void bilinearTexelsWide(const MapGatherSetup& m, const BilinearTaps& t, __m256 held, __m256& t0, __m256& t1,
                                 __m256& t2, __m256& t3) {
    const __m256i heldI = _mm256_castps_si256(held);
    const __m256i outside = _mm256_xor_si256(heldI, _mm256_set1_epi32(-1));
    const __m256i side = _mm256_cmpeq_epi32(_mm256_sub_epi32(t.xb, t.xa), _mm256_set1_epi32(1));
    if (m.pairs &&
        _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_or_si256(side, outside))) == 0xff) {
        const __m256i below = _mm256_cmpeq_epi32(_mm256_sub_epi32(t.r1, t.r0), m.stride);
        if (m.rowPairs &&
            _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_or_si256(below, outside))) == 0xff) {
            pairRowsLoaded(m.texels, m.pitch, _mm256_and_si256(heldI, _mm256_add_epi32(t.r0, t.xa)),
                           t0, t1, t2, t3);
            return;
        }
        pairColumnsLoaded(m.texels, _mm256_and_si256(heldI, _mm256_add_epi32(t.r0, t.xa)), t0, t1);
        pairColumnsLoaded(m.texels, _mm256_and_si256(heldI, _mm256_add_epi32(t.r1, t.xa)), t2, t3);
    } else {
        t0 = _mm256_i32gather_ps(m.texels, _mm256_add_epi32(t.r0, t.xa), 4);
        t1 = _mm256_i32gather_ps(m.texels, _mm256_add_epi32(t.r0, t.xb), 4);
        t2 = _mm256_i32gather_ps(m.texels, _mm256_add_epi32(t.r1, t.xa), 4);
        t3 = _mm256_i32gather_ps(m.texels, _mm256_add_epi32(t.r1, t.xb), 4);
    }
}

// compareLanes on a group of eight whose lanes in `held` the map holds: each lane the texels
// compareLanes reads (gathered) and its operations (the lanes outside `held` read texel (0, 0)
// and are not taken).
template <bool Bilinear>
JX_GROUP __m256 compareShareWide(const MapGatherSetup& m, __m256 held, __m256 us, __m256 vs, __m256 z) {
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 u = _mm256_and_ps(held, us), v = _mm256_and_ps(held, vs);
    if (!Bilinear) {
        const __m256i ix = clampIndexWide(_mm256_cvttps_epi32(floorWide(_mm256_mul_ps(u, m.width))), m.lastX);
        const __m256i iy = clampIndexWide(_mm256_cvttps_epi32(floorWide(_mm256_mul_ps(v, m.height))), m.lastY);
        const __m256 d = _mm256_i32gather_ps(m.texels, _mm256_add_epi32(_mm256_mullo_epi32(iy, m.stride), ix), 4);
        return _mm256_and_ps(_mm256_cmp_ps(z, _mm256_add_ps(d, _mm256_set1_ps(kReceiverEpsilon)), _CMP_LE_OQ), one);
    }
    const BilinearTaps t = bilinearTapsWide(m, u, v);
    __m256 t0, t1, t2, t3;
    bilinearTexelsWide(m, t, held, t0, t1, t2, t3);
    const __m256 limit = _mm256_sub_ps(z, _mm256_set1_ps(kReceiverEpsilon));
    const __m256 l0 = _mm256_and_ps(_mm256_cmp_ps(limit, t0, _CMP_LE_OQ), one);
    const __m256 l1 = _mm256_and_ps(_mm256_cmp_ps(limit, t1, _CMP_LE_OQ), one);
    const __m256 l2 = _mm256_and_ps(_mm256_cmp_ps(limit, t2, _CMP_LE_OQ), one);
    const __m256 l3 = _mm256_and_ps(_mm256_cmp_ps(limit, t3, _CMP_LE_OQ), one);
    return _mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(l0, _mm256_mul_ps(_mm256_sub_ps(l1, l0), t.ax)), _mm256_sub_ps(one, t.ay)),
                         _mm256_mul_ps(_mm256_add_ps(l2, _mm256_mul_ps(_mm256_sub_ps(l3, l2), t.ax)), t.ay));
}

// The shadow over a deferred light's pixels 0 .. n - 1 with one map (a depth map whose rows lie
// one pitch apart), eight at a time: the pixels with a surface and some light (colours above 0
// in a channel) whose map coordinates the map holds take the hard or bilinear share
// (compareShareWide, each lane litFactorOf's operations, so the same share) and are darkened by
// 1 - strength (1 - share) as the pixel-by-pixel form darkens them; the others keep their light
// (their share 1 leaves it as it is).
template <bool Bilinear>
__attribute__((target("avx2"))) void deferredShadowWide(const float* b, const MapTexels& texels, float strength,
                                                        uint32_t n, float (*colours)[4], const float (*positions)[3],
                                                        const uint8_t* surfaceless) {
    const SpreadBlock& spread = spreadBlockOf(b);
    const MapGatherSetup m = mapGatherSetupOf(texels, b);
    CascadeBands bands;
    cascadeBandsOf(1, bands);
    for (uint32_t i = 0; i < n; i += 8) {
        const uint32_t left = std::min(8u, n - i);
        // (Each lane set here: the lanes past the pixels and those not taken at the origin.)
        alignas(32) float p[3][8];
        alignas(32) int32_t take[8];
        bool any = false;
        for (uint32_t j = 0; j < 8; ++j) {
            const float* c = j < left ? colours[i + j] : nullptr;
            take[j] = c && !surfaceless[i + j] && (c[0] > 0.0f || c[1] > 0.0f || c[2] > 0.0f) ? -1 : 0;
            any = any || take[j];
            for (int k = 0; k < 3; ++k) p[k][j] = take[j] ? positions[i + j][k] : 0.0f;
        }
        if (!any) continue;
        const Lanes3w at = {_mm256_load_ps(p[0]), _mm256_load_ps(p[1]), _mm256_load_ps(p[2])};
        __m256 u, v, z;
        const __m256 held =
            _mm256_and_ps(_mm256_castsi256_ps(_mm256_load_si256(reinterpret_cast<const __m256i*>(take))),
                          receiverWide<MapMode::Single>(b, spread.at, at, 1, bands, spread.cubeDepth, u, v, z));
        const int mask = _mm256_movemask_ps(held);
        if (!mask) continue;
        alignas(32) float share[8];
        _mm256_store_ps(share, compareShareWide<Bilinear>(m, held, u, v, z));
        for (uint32_t j = 0; j < left; ++j) {
            if (!((mask >> j) & 1)) continue;
            const float lit = 1.0f - strength * (1.0f - share[j]);
            for (int k = 0; k < 3; ++k) colours[i + j][k] *= lit;
        }
    }
}

// deferredShadowWide over a stretch's lanes (DeferredStretch): the `channels` colours of pixels
// 0 .. n - 1, each its own array, darkened in place. The pixels taken, and each one's share and
// light kept, are deferredShadowWide's: those with a surface and a channel above 0.
template <bool Bilinear>
__attribute__((target("avx2"))) void deferredShadowLanes(const float* b, const MapTexels& texels, float strength,
                                                         uint32_t n, const DeferredStretch& stretch,
                                                         float* const* colour, int channels) {
    const SpreadBlock& spread = spreadBlockOf(b);
    const MapGatherSetup m = mapGatherSetupOf(texels, b);
    CascadeBands bands;
    cascadeBandsOf(1, bands);
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), kept = _mm256_set1_ps(strength);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (uint32_t i = 0; i < n; i += 8) {
        // The lanes past the pixels are not taken.
        const __m256 inside = _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(int32_t(n - i)), lane));
        __m256 c[3], some = zero;
        for (int k = 0; k < channels; ++k) {
            c[k] = _mm256_load_ps(colour[k] + i);
            some = _mm256_or_ps(some, _mm256_cmp_ps(c[k], zero, _CMP_GT_OQ));
        }
        const __m256 take = _mm256_and_ps(
            _mm256_and_ps(inside, some),
            _mm256_castsi256_ps(_mm256_load_si256(reinterpret_cast<const __m256i*>(stretch.surface + i))));
        if (!_mm256_movemask_ps(take)) continue;
        // The pixels not taken at the origin.
        const Lanes3w at = {_mm256_and_ps(take, _mm256_load_ps(stretch.position[0] + i)),
                            _mm256_and_ps(take, _mm256_load_ps(stretch.position[1] + i)),
                            _mm256_and_ps(take, _mm256_load_ps(stretch.position[2] + i))};
        __m256 u, v, z;
        const __m256 held =
            _mm256_and_ps(take, receiverWide<MapMode::Single>(b, spread.at, at, 1, bands, spread.cubeDepth, u, v, z));
        if (!_mm256_movemask_ps(held)) continue;
        const __m256 share = compareShareWide<Bilinear>(m, held, u, v, z);
        const __m256 lit = _mm256_sub_ps(one, _mm256_mul_ps(kept, _mm256_sub_ps(one, share)));
        for (int k = 0; k < channels; ++k)
            _mm256_store_ps(colour[k] + i, _mm256_blendv_ps(c[k], _mm256_mul_ps(c[k], lit), held));
    }
}

// q / 65535 of eight 16-bit values q (as floats) without a division: the product with the
// reciprocal, then one correction by its exact residue (q - 65535 x, an FMA). For each of the
// 65536 values this is the correctly rounded quotient (a test checks every one against the
// division).
__attribute__((target("avx2,fma"), always_inline)) inline __m256 momentsOf(__m256 q) {
    const __m256 scale = _mm256_set1_ps(65535.0f), inverse = _mm256_set1_ps(1.0f / 65535.0f);
    const __m256 x = _mm256_mul_ps(q, inverse);
    return _mm256_fmadd_ps(_mm256_fnmadd_ps(x, scale, q), inverse, x);
}

inline bool fmaAvailable() {
    static const bool have = __builtin_cpu_supports("fma");
    return have;
}

// ---- std::pow(x, p) of eight VSM bounds x in [0, 1] without a library call per lane ----
// x^p in double precision (by multiplications for the whole powers 2 .. 16, else log2 and exp2
// from small tables and short series), rounded to float where that float is sure to be
// std::pow's; std::pow itself for the other lanes.

// The tables: log2 over 64 cells of the reduced mantissa m in [sqrt(1/2), sqrt(2)) (cell i the
// 2^17 floats from the bits of kReducedFirst + i 2^17), and 2^(j / 64).
struct BoundPowerTables {
    double inverse[64];   // a double near 1 / the cell's middle (|m inverse - 1| < 2^-7 in it)
    double log2Of[64];    // -log2(inverse), to the nearest double
    double exp2Of[64];    // 2^(j / 64), to the nearest double
    double log2Terms[8];  // (-1)^(k + 1) / (k ln 2): log2(1 + r) the sum of them times r^k (k >= 1)
    double exp2Terms[6];  // (ln 2)^k / k!: 2^f the sum of them times f^k
};

constexpr uint32_t kReducedFirst = 0x3f3504f3u;  // the bits of the float just below sqrt(1/2)

BoundPowerTables boundPowerTablesMade() {
    BoundPowerTables t{};
    const long double ln2 = std::log(2.0L);
    for (uint32_t i = 0; i < 64; ++i) {
        const uint32_t first = kReducedFirst + (i << 17), last = first + (1u << 17) - 1;
        float lo, hi;
        std::memcpy(&lo, &first, 4);
        std::memcpy(&hi, &last, 4);
        t.inverse[i] = double(2.0L / ((long double)lo + (long double)hi));
        t.log2Of[i] = double(-std::log2((long double)t.inverse[i]));
        t.exp2Of[i] = double(std::exp2((long double)i / 64.0L));
    }
    for (int k = 1; k < 8; ++k) t.log2Terms[k] = double((k % 2 ? 1.0L : -1.0L) / ((long double)k * ln2));
    long double term = 1.0L;
    for (int k = 0; k < 6; ++k) {
        if (k > 0) term = term * ln2 / (long double)k;
        t.exp2Terms[k] = double(term);
    }
    return t;
}

const BoundPowerTables kBoundPowerTables = boundPowerTablesMade();

// What the eight-lane power takes of one power p. A lane's double v (within 2^-40 v of x^p,
// below) is rounded itself where it lies farther than a margin from every float's rounding
// midpoint: the evaluation's 2^-40 and the library's own error, as std::pow(float, float) is not
// correctly rounded: where it rounds the other way than x^p, the exact power measures within
// 1.2e-10 (1 + p / 10) x^p of the midpoint (powers 0.01 .. 100, against long double), and
// 2^-31 (1 + p / 8) is taken, several times that. Counted in the last places 2^(e - 52) of v's
// binade [2^e, 2^(e + 1)), margin v is below margin 2^53 (`window`, rounded up); the float
// midpoints there lie 2^28 last places into each float step of 2^29. Used for
// 2^-32 <= p <= 1024 (a NaN fails), else every lane takes std::pow.
struct BoundPowerSetup {
    const BoundPowerTables* tables;
    float power;
    uint32_t whole;  // p where it is a whole number 2 .. 16, else 0
    int64_t window;
    bool usable;
};

// Once a part: no library calls (the window the margin's whole part and one more).
inline BoundPowerSetup boundPowerSetupOf(float p) {
    BoundPowerSetup s;
    s.tables = &kBoundPowerTables;
    s.power = p;
    s.whole = p >= 2.0f && p <= 16.0f && float(int32_t(p)) == p ? uint32_t(p) : 0u;
    s.usable = p >= 0x1p-32f && p <= 1024.0f;
    s.window = s.usable ? int64_t((0x1p-40 + 0x1p-31 * (1.0 + double(p) / 8.0)) * 0x1p53) + 1 : 0;
    return s;
}

#define JX_POWER __attribute__((target("avx2,fma"), always_inline)) inline

// Four doubles of a table at four indices (loaded one by one: quicker here than a gather).
JX_POWER __m256d tableLanes(const double* table, __m128i index) {
    const __m128d a = _mm_loadh_pd(_mm_load_sd(table + _mm_cvtsi128_si32(index)), table + _mm_extract_epi32(index, 1));
    const __m128d b = _mm_loadh_pd(_mm_load_sd(table + _mm_extract_epi32(index, 2)), table + _mm_extract_epi32(index, 3));
    return _mm256_set_m128d(b, a);
}

// x^n of four doubles x (floats in [2^-126, 1)) for a whole n in 2 .. 16, by squarings. Each
// product rounds by 2^-53 relative while x^n >= 2^-1022 (every product then a normal double, as
// x^k >= x^n), so a product of x^i and x^j within (i - 1) 2^-53 and (j - 1) 2^-53 of theirs lies
// within (i + j - 1) 2^-53 of x^(i + j): the result within (n - 1) 2^-53 < 2^-49 x^n of x^n.
JX_POWER __m256d wholePowerHalf(__m256d x, uint32_t n) {
    __m256d result = n & 1u ? x : _mm256_set1_pd(1.0);
    for (n >>= 1; n; n >>= 1) {
        x = _mm256_mul_pd(x, x);
        if (n & 1u) result = _mm256_mul_pd(result, x);
    }
    return result;
}

// x^p of four floats x (their bits) in [2^-126, 1) in double precision, for 0 < p <= 1024:
// x = 2^e m with m in [sqrt(1/2), sqrt(2)), log2 x = e + log2(1 / c) + log2(1 + r) with c the
// cell's inverse and r = m c - 1 (one rounding, |r| < 2^-7, the series to r^7 within 2^-58);
// t = p log2 x (kept in [-127, 0]); 2^t = 2^(n >> 6) 2^((n & 63) / 64) 2^f with n the integer
// nearest 64 t and f = t - n / 64 exact (|f| <= 2^-7, the series to f^5 within 2^-54 relative).
// Bound: each sum and product rounds by 2^-53 relative, so log2 x is within 2^-52 (|log2 x| + 1),
// t within 2^-51 (|t| + p) <= 2^-40.8 for |t| <= 127 and p <= 1024, which is ln 2 that relative
// in 2^t, and 2^t's own steps add below 2^-51: the result lies within 2^-40 x^p of x^p (a test
// checks it against long double). Other lanes give some finite double.
JX_POWER __m256d boundPowerHalf(const BoundPowerTables& tb, __m128i bits, __m256d power) {
    const __m128i low = _mm_sub_epi32(bits, _mm_set1_epi32(int32_t(kReducedFirst)));
    const __m128i e = _mm_srai_epi32(low, 23);
    const __m128i cell = _mm_srli_epi32(_mm_and_si128(low, _mm_set1_epi32(0x7fffff)), 17);
    const __m256d m = _mm256_cvtps_pd(_mm_castsi128_ps(_mm_sub_epi32(bits, _mm_slli_epi32(e, 23))));
    const __m256d r = _mm256_fmadd_pd(m, tableLanes(tb.inverse, cell), _mm256_set1_pd(-1.0));
    // The series in pairs of terms (r^2 apart), then the pairs (c the terms).
    const __m256d r2 = _mm256_mul_pd(r, r);
    const double* c = tb.log2Terms;
    const __m256d c12 = _mm256_fmadd_pd(_mm256_set1_pd(c[2]), r, _mm256_set1_pd(c[1]));
    const __m256d c34 = _mm256_fmadd_pd(_mm256_set1_pd(c[4]), r, _mm256_set1_pd(c[3]));
    const __m256d c56 = _mm256_fmadd_pd(_mm256_set1_pd(c[6]), r, _mm256_set1_pd(c[5]));
    const __m256d q =
        _mm256_fmadd_pd(_mm256_fmadd_pd(_mm256_fmadd_pd(_mm256_set1_pd(c[7]), r2, c56), r2, c34), r2, c12);
    const __m256d lg =
        _mm256_add_pd(_mm256_add_pd(_mm256_cvtepi32_pd(e), tableLanes(tb.log2Of, cell)), _mm256_mul_pd(q, r));
    const __m256d t =
        _mm256_min_pd(_mm256_max_pd(_mm256_mul_pd(power, lg), _mm256_set1_pd(-127.0)), _mm256_setzero_pd());
    const __m256d n =
        _mm256_round_pd(_mm256_mul_pd(t, _mm256_set1_pd(64.0)), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    // t - n / 64 exactly: both are whole multiples of t's last place and the difference is no
    // larger than t.
    const __m256d f = _mm256_fmadd_pd(n, _mm256_set1_pd(-1.0 / 64.0), t);
    const __m128i ni = _mm256_cvtpd_epi32(n);
    const __m256d f2 = _mm256_mul_pd(f, f);
    const double* d = tb.exp2Terms;
    const __m256d d01 = _mm256_fmadd_pd(_mm256_set1_pd(d[1]), f, _mm256_set1_pd(d[0]));
    const __m256d d23 = _mm256_fmadd_pd(_mm256_set1_pd(d[3]), f, _mm256_set1_pd(d[2]));
    const __m256d d45 = _mm256_fmadd_pd(_mm256_set1_pd(d[5]), f, _mm256_set1_pd(d[4]));
    const __m256d s = _mm256_fmadd_pd(_mm256_fmadd_pd(d45, f2, d23), f2, d01);
    // 2^(n >> 6) from its exponent bits (n >> 6 in [-127, 0]).
    const __m256d whole = _mm256_castsi256_pd(
        _mm256_slli_epi64(_mm256_cvtepi32_epi64(_mm_add_epi32(_mm_srai_epi32(ni, 6), _mm_set1_epi32(1023))), 52));
    return _mm256_mul_pd(_mm256_mul_pd(tableLanes(tb.exp2Of, _mm_and_si128(ni, _mm_set1_epi32(63))), s), whole);
}

// The double-precision x^p of four bounds x (xs, their bits) by the setup's form.
JX_POWER __m256d powerHalf(const BoundPowerSetup& s, __m128 xs, __m256d power) {
    if (s.whole) return wholePowerHalf(_mm256_cvtps_pd(xs), s.whole);
    return boundPowerHalf(*s.tables, _mm_castps_si128(xs), power);
}

// The lanes of four doubles v whose nearest floats y (into y) are sure to be std::pow's: v at
// least 2^-125 (y a normal float), and the last 29 bits of v's mantissa (where v lies in its
// float step, in its binade's last places) farther than the window from 2^28 (the midpoint).
// Nearer a power of two the midpoint below lies farther still.
JX_POWER __m256d surePowerHalf(__m256d v, __m256i below, __m256i above, __m128& y) {
    y = _mm256_cvtpd_ps(v);
    const __m256i step = _mm256_and_si256(_mm256_castpd_si256(v), _mm256_set1_epi64x((int64_t(1) << 29) - 1));
    const __m256i far = _mm256_or_si256(_mm256_cmpgt_epi64(step, above), _mm256_cmpgt_epi64(below, step));
    return _mm256_and_pd(_mm256_castsi256_pd(far), _mm256_cmp_pd(v, _mm256_set1_pd(0x1p-125), _CMP_GE_OQ));
}

// clamp01(std::pow(x, p)) of the lanes of eight bounds x in `open` (the others 1): the lanes of
// x in [2^-126, 1) whose float the double evaluation is sure of from it (their mask into
// `sure`), the rest (0, 1, subnormals, NaN, results below 2^-125, the lanes near a midpoint,
// every lane where p is outside the setup's range) from std::pow.
JX_POWER __m256 boundPowerLanes(const BoundPowerSetup& s, __m256 x, uint32_t open, uint32_t& sure) {
    const __m256d power = _mm256_set1_pd(s.power);
    const __m256i middle = _mm256_set1_epi64x(int64_t(1) << 28), window = _mm256_set1_epi64x(s.window);
    const __m256i below = _mm256_sub_epi64(middle, window), above = _mm256_add_epi64(middle, window);
    // A half of four lanes none of which is open is not evaluated.
    __m128 lo = _mm_set1_ps(1.0f), hi = lo;
    __m256d sureLo = _mm256_setzero_pd(), sureHi = sureLo;
    if (open & 0x0fu) sureLo = surePowerHalf(powerHalf(s, _mm256_castps256_ps128(x), power), below, above, lo);
    if (open & 0xf0u) sureHi = surePowerHalf(powerHalf(s, _mm256_extractf128_ps(x, 1), power), below, above, hi);
    const __m256 inRange = _mm256_and_ps(_mm256_cmp_ps(x, _mm256_set1_ps(0x1p-126f), _CMP_GE_OQ),
                                         _mm256_cmp_ps(x, _mm256_set1_ps(1.0f), _CMP_LT_OQ));
    sure = s.usable ? open & uint32_t(_mm256_movemask_ps(inRange)) &
                          (uint32_t(_mm256_movemask_pd(sureLo)) | uint32_t(_mm256_movemask_pd(sureHi)) << 4)
                    : 0u;
    const __m256i laneBits = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    const __m256 taken =
        _mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(int32_t(sure)), laneBits), laneBits));
    const __m256 fast = _mm256_blendv_ps(_mm256_set1_ps(1.0f), _mm256_set_m128(hi, lo), taken);
    const uint32_t rest = open & ~sure;
    if (!rest) return fast;
    alignas(32) float out[8], in[8];
    _mm256_store_ps(out, fast);
    _mm256_store_ps(in, x);
    for (uint32_t left = rest; left; left &= left - 1) {
        const int l = __builtin_ctz(left);
        out[l] = clamp01(std::pow(in[l], s.power));
    }
    return _mm256_load_ps(out);
}

#undef JX_POWER

// vsmCompareLanes on a group of eight whose lanes in `held` the map holds: each lane the texels
// vsmCompareLanes reads (gathered) and its operations (the moments' divisions by 65535 as
// momentsOf takes them: it needs FMA too; the bound's power as boundPowerLanes takes it, the
// same floats); the lanes outside `held` read texel (0, 0) and take 1.
__attribute__((target("avx2,fma"), always_inline)) inline __m256 vsmShareWide(const MapGatherSetup& m,
                                                                                const BoundPowerSetup& bp, __m256 held,
                                                                                __m256 us, __m256 vs, __m256 z) {
    const __m256 one = _mm256_set1_ps(1.0f);
    const BilinearTaps t = bilinearTapsWide(m, _mm256_and_ps(held, us), _mm256_and_ps(held, vs));
    const __m256 bx = _mm256_sub_ps(one, t.ax), by = _mm256_sub_ps(one, t.ay);
    __m256 texel[4];
    bilinearTexelsWide(m, t, held, texel[0], texel[1], texel[2], texel[3]);
    const __m256 weights[4] = {_mm256_mul_ps(bx, by), _mm256_mul_ps(t.ax, by), _mm256_mul_ps(bx, t.ay),
                               _mm256_mul_ps(t.ax, t.ay)};
    const __m256i low = _mm256_set1_epi32(0xffff);
    __m256 mean = _mm256_setzero_ps();
    for (int k = 0; k < 4; ++k) {
        const __m256 red = momentsOf(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_castps_si256(texel[k]), low)));
        mean = _mm256_add_ps(mean, _mm256_mul_ps(red, weights[k]));
    }
    const __m256 near = _mm256_cmp_ps(z, _mm256_add_ps(mean, _mm256_set1_ps(kReceiverEpsilon)), _CMP_LE_OQ);
    const uint32_t open = uint32_t(_mm256_movemask_ps(_mm256_andnot_ps(near, held)));
    if (!open) return one;
    // The second moments only where a lane lies past the mean (their sum in the same order).
    __m256 square = _mm256_setzero_ps();
    for (int k = 0; k < 4; ++k) {
        const __m256 green = momentsOf(_mm256_cvtepi32_ps(_mm256_srli_epi32(_mm256_castps_si256(texel[k]), 16)));
        square = _mm256_add_ps(square, _mm256_mul_ps(green, weights[k]));
    }
    const __m256 spread = _mm256_sub_ps(square, _mm256_mul_ps(mean, mean));
    const __m256 variance = _mm256_blendv_ps(spread, m.least, _mm256_cmp_ps(spread, m.least, _CMP_LT_OQ));
    const __m256 d = _mm256_sub_ps(z, mean);
    const __m256 bound = _mm256_div_ps(variance, _mm256_add_ps(variance, _mm256_mul_ps(d, d)));
    const __m256 pmax = _mm256_min_ps(_mm256_max_ps(bound, _mm256_setzero_ps()), one);
    // A power of one gives the bound itself (pow(x, 1) is x).
    if (m.power == 1.0f) {
        alignas(32) float lanes[8], out[8];
        _mm256_store_ps(lanes, pmax);
        for (int l = 0; l < 8; ++l) out[l] = open >> l & 1u ? clamp01(lanes[l]) : 1.0f;
        return _mm256_load_ps(out);
    }
    uint32_t sure;
    return boundPowerLanes(bp, pmax, open, sure);
}

// What the second part takes: the colour's steps and the run's scale, once a part.
struct RunColourSetup {
    __m256 at[4], step[4], scale[4];
    __m256 strength;
    bool scaled;
};

JX_GROUP RunColourSetup runColourSetupOf(const PixelRun& run, float strength) {
    RunColourSetup s;
    for (int ch = 0; ch < 4; ++ch) {
        s.at[ch] = _mm256_set1_ps(run.at[VaryingColor0][ch]);
        s.step[ch] = _mm256_set1_ps(run.step[VaryingColor0][ch]);
    }
    // (The scale is read only where the run has one.)
    s.scaled = run.colourScale != nullptr;
    if (s.scaled)
        for (int ch = 0; ch < 4; ++ch) s.scale[ch] = _mm256_set1_ps(run.colourScale[ch]);
    s.strength = _mm256_set1_ps(strength);
    return s;
}

// A group's light times its share where the map holds it (a shadow of no strength leaving the
// light as it is), and its pixels adding nothing refused; answers the bright lanes.
JX_GROUP uint32_t groupRefusalsWide(const RunColourSetup& s, __m256& lit, __m256 held, __m256 share, uint32_t count,
                                    bool bytesBefore, uint8_t* killed) {
    const __m256 one = _mm256_set1_ps(1.0f);
    if (_mm256_movemask_ps(held)) {
        const __m256 shaded = _mm256_mul_ps(lit, _mm256_sub_ps(one, _mm256_mul_ps(s.strength, _mm256_sub_ps(one, share))));
        lit = _mm256_or_ps(_mm256_and_ps(held, shaded), _mm256_andnot_ps(held, lit));
    }
    const __m256 brightMask = _mm256_cmp_ps(lit, _mm256_setzero_ps(), _CMP_GT_OQ);
    const uint32_t bright = uint32_t(_mm256_movemask_ps(brightMask));
    if (count == 8 || bytesBefore) {
        // The eight refusals as bytes of one word: the lanes' masks narrowed to bytes in
        // order (saturating packs keep 0 and -1), a byte 1 where a lane is not bright.
        const __m256i mask = _mm256_castps_si256(brightMask);
        const __m128i halves = _mm_packs_epi32(_mm256_castsi256_si128(mask), _mm256_extracti128_si256(mask, 1));
        const uint64_t dark =
            uint64_t(_mm_cvtsi128_si64(_mm_andnot_si128(_mm_packs_epi16(halves, halves), _mm_set1_epi8(1))));
        uint64_t word;
        if (count == 8) {
            std::memcpy(&word, killed, 8);
            word |= dark;
            std::memcpy(killed, &word, 8);
        } else {
            // A last group of fewer than eight with eight bytes or more before its end: the
            // eight bytes ending at its end, its count refusals in the last of them (the lanes
            // past it shifted out, the bytes before it, of the groups before, or-ed with 0 and
            // so left as they are).
            const uint32_t back = 8 - count;
            std::memcpy(&word, killed - back, 8);
            word |= dark << (8 * back);
            std::memcpy(killed - back, &word, 8);
        }
    } else {
        for (uint32_t k = 0; k < count; ++k) killed[k] = uint8_t(killed[k] | (~bright >> k & 1u));
    }
    return bright & ((1u << count) - 1u);
}

// The colours (albedo x lit, the albedo's alpha) of a group's first count pixels from the run's
// steps (kf and w as groupIndices gives them), written to dst.
JX_GROUP void groupColoursWide(const RunColourSetup& s, bool perspective, __m256 kf, __m256 w, __m256 lit,
                               uint32_t count, float (*dst)[4]) {
    // Each channel at + step x k, times w where perspective, times the scale where the run
    // has one, the colour channels times lit.
    __m256 c0 = _mm256_add_ps(s.at[0], _mm256_mul_ps(s.step[0], kf)), c1 = _mm256_add_ps(s.at[1], _mm256_mul_ps(s.step[1], kf)),
           c2 = _mm256_add_ps(s.at[2], _mm256_mul_ps(s.step[2], kf)), c3 = _mm256_add_ps(s.at[3], _mm256_mul_ps(s.step[3], kf));
    if (perspective) {
        c0 = _mm256_mul_ps(c0, w);
        c1 = _mm256_mul_ps(c1, w);
        c2 = _mm256_mul_ps(c2, w);
        c3 = _mm256_mul_ps(c3, w);
    }
    if (s.scaled) {
        c0 = _mm256_mul_ps(c0, s.scale[0]);
        c1 = _mm256_mul_ps(c1, s.scale[1]);
        c2 = _mm256_mul_ps(c2, s.scale[2]);
        c3 = _mm256_mul_ps(c3, s.scale[3]);
    }
    c0 = _mm256_mul_ps(c0, lit);
    c1 = _mm256_mul_ps(c1, lit);
    c2 = _mm256_mul_ps(c2, lit);
    // Channels to pixels: each half of the four registers turned as _MM_TRANSPOSE4_PS turns four.
    const __m256 t0 = _mm256_unpacklo_ps(c0, c1), t1 = _mm256_unpackhi_ps(c0, c1);
    const __m256 t2 = _mm256_unpacklo_ps(c2, c3), t3 = _mm256_unpackhi_ps(c2, c3);
    const __m256 p0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 p1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 p2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 p3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    if (count == 8) {
        // Pixels k and k + 4 lie in the halves of register k.
        _mm256_storeu2_m128(dst[4], dst[0], p0);
        _mm256_storeu2_m128(dst[5], dst[1], p1);
        _mm256_storeu2_m128(dst[6], dst[2], p2);
        _mm256_storeu2_m128(dst[7], dst[3], p3);
        return;
    }
    // A part's last group: its first count pixels.
    const __m256 pairs[4] = {p0, p1, p2, p3};
    for (uint32_t k = 0; k < count && k < 4; ++k) _mm_storeu_ps(dst[k], _mm256_castps256_ps128(pairs[k]));
    for (uint32_t k = 4; k < count; ++k) _mm_storeu_ps(dst[k], _mm256_extractf128_ps(pairs[k - 4], 1));
}

// The second part of shadeLanes for pixels first .. first + n - 1 of a run, eight at a time: each
// lane's light times its share where the map holds it, the pixels adding nothing refused, and the
// colours (albedo x lit, the albedo's alpha) worked out from the run's steps; each lane the
// operations of the four-pixel groups (RunValues::storeLit) in their order.
__attribute__((target("avx2"))) void finishRunWide(const PixelRun& run, uint32_t first, uint32_t n, float strength,
                                                   const float* light, const uint32_t* inMap, const float* shares,
                                                   float (*colours)[4], uint8_t* killed) {
    const RunColourSetup s = runColourSetupOf(run, strength);
    const RunIndexSetup indices{run.w, run.first, run.perspective};
    const auto group = [&](uint32_t i, uint32_t count) __attribute__((always_inline, target("avx2"))) {
        const __m256 held = _mm256_loadu_ps(reinterpret_cast<const float*>(inMap + i));
        __m256 lit = _mm256_loadu_ps(light + i);
        const __m256 share = _mm256_movemask_ps(held) ? _mm256_loadu_ps(shares + i) : _mm256_set1_ps(1.0f);
        // Pixels all refused: their colours are never read, so they are not worked out.
        if (!groupRefusalsWide(s, lit, held, share, count, n >= 8, killed + i)) return;
        __m256 kf, w;
        groupIndices(indices, first, i, n, kf, w, count == 8);
        groupColoursWide(s, indices.perspective, kf, w, lit, count, colours + i);
    };
    // The whole groups, then the last group of fewer than eight.
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) group(i, 8);
    if (i < n) group(i, n - i);
}

// The shares of the groups of eight of a part whose lanes the map holds (inMap), into shares:
// compareShareWide for the hard and bilinear filters, vsmShareWide (which takes FMA too) for
// VSM; groups the map holds nowhere are left as they are (their shares are not read).
template <bool Bilinear>
__attribute__((target("avx2"))) void compareSharesWide(const MapTexels& texels, const float* b, uint32_t n,
                                                       const uint32_t* inMap, const float* us, const float* vs,
                                                       const float* zs, float* shares) {
    const MapGatherSetup ms = mapGatherSetupOf(texels, b);
    for (uint32_t i = 0; i < n; i += 8) {
        const __m256 held = _mm256_loadu_ps(reinterpret_cast<const float*>(inMap + i));
        if (!_mm256_movemask_ps(held)) continue;
        _mm256_storeu_ps(shares + i, compareShareWide<Bilinear>(ms, held, _mm256_loadu_ps(us + i), _mm256_loadu_ps(vs + i),
                                                                _mm256_loadu_ps(zs + i)));
    }
}

__attribute__((target("avx2,fma"))) void vsmSharesWide(const MapTexels& texels, const float* b, uint32_t n,
                                                   const uint32_t* inMap, const float* us, const float* vs,
                                                   const float* zs, float* shares) {
    const MapGatherSetup ms = mapGatherSetupOf(texels, b);
    const BoundPowerSetup bp = boundPowerSetupOf(ms.power);
    for (uint32_t i = 0; i < n; i += 8) {
        const __m256 held = _mm256_loadu_ps(reinterpret_cast<const float*>(inMap + i));
        if (!_mm256_movemask_ps(held)) continue;
        _mm256_storeu_ps(shares + i, vsmShareWide(ms, bp, held, _mm256_loadu_ps(us + i), _mm256_loadu_ps(vs + i),
                                                  _mm256_loadu_ps(zs + i)));
    }
}

#undef JX_GROUP

bool wideLanesAvailable() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

__attribute__((target("avx2,fma"))) uint32_t boundPowersOfEightWide(const float x[8], float power, float out[8]) {
    uint32_t sure;
    _mm256_storeu_ps(out, boundPowerLanes(boundPowerSetupOf(power), _mm256_loadu_ps(x), 0xffu, sure));
    return sure;
}

__attribute__((target("avx2,fma"))) void boundPowersNearWide(const float x[8], float power, double out[8]) {
    const BoundPowerSetup s = boundPowerSetupOf(power);
    const __m256 xs = _mm256_loadu_ps(x);
    const __m256d p = _mm256_set1_pd(power);
    _mm256_storeu_pd(out, powerHalf(s, _mm256_castps256_ps128(xs), p));
    _mm256_storeu_pd(out + 4, powerHalf(s, _mm256_extractf128_ps(xs, 1), p));
}

__attribute__((target("avx2,fma"))) void momentsOfEightWide(const uint16_t q[8], float out[8]) {
    const __m256i words = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)));
    _mm256_storeu_ps(out, momentsOf(_mm256_cvtepi32_ps(words)));
}

#endif

template <ShadowFilter F>
class ShadowReceiveProgram final : public PixelProgram {
public:
    uint32_t inputMask() const override {
        return varyingBit(VaryingColor0) | varyingBit(VaryingTexCoord0) | varyingBit(kShadowTexCoord1);
    }
    uint32_t samplersRead() const override { return 1u; }
    uint32_t floatConstantsRead() const override { return kShadowTermTakenRegister + 1; }
    bool mayDiscard() const override { return true; }
    bool readsPosition() const override { return false; }
    // The light terms of groups of four read a refused pixel's values but keep nothing of them.
    bool readsPassedPixelsOnly() const override { return true; }
    // A receiver whose shadow a screen term has taken draws nothing.
    bool killsEveryPixel(const ProgramContext& ctx) const override { return termTaken(ctx); }
    // The values of a run worked out four pixels at a time as the groups need them, when the
    // four-pixel lanes are on.
    bool shadeRun(const ProgramContext& ctx, const PixelRun& run, float (*colours)[4], uint8_t* killed) const override {
        if (termTaken(ctx)) {
            std::memset(killed, 1, run.count);
            return true;
        }
        if (!gReceiverLanes.load(std::memory_order_relaxed)) return false;
        static const float kNone[24][4] = {};
        const float(*r)[4] = ctx.floatConstants ? ctx.floatConstants : kNone;
        const float kind = r[0][0];
        const float* b = r[kShadowReceiverFirst];
        const Sampler* map = ctx.samplers ? ctx.samplers[0] : nullptr;
        const bool mapped = map && map->levelSize() && map->levelSize()[0] >= 1.0f && map->levelSize()[1] >= 1.0f;
        MapTexels texels(mapped ? map : nullptr, F == ShadowFilter::Vsm);
        const bool spot = kind > 2.5f;
        const float strength = spot ? clamp01(b[90]) : 1.0f;
        const float maps = r[0][1];
        const uint32_t cascades = kind < 1.5f && maps > 1.5f ? (maps > 2.5f ? 3u : 2u) : 1u;
        const bool cube = kind > 3.5f;
        const MapMode mode = cube ? MapMode::Cube : cascades > 1 ? MapMode::Cascades : MapMode::Single;
        const bool readMap = mapped && strength > 0.0f;
        for (uint32_t first = 0; first < run.count; first += kMaxSpanPixels) {
            const uint32_t n = std::min(run.count - first, kMaxSpanPixels);
            const RunValues values{run, first};
            float(*c)[4] = colours + first;
            uint8_t* k = killed + first;
            switch (mode) {
                case MapMode::Single:
                    if (spot) shadeLanes<MapMode::Single, true>(b, values, n, texels, readMap, strength, cascades, c, k);
                    else shadeLanes<MapMode::Single, false>(b, values, n, texels, readMap, strength, cascades, c, k);
                    break;
                case MapMode::Cascades:
                    if (spot) shadeLanes<MapMode::Cascades, true>(b, values, n, texels, readMap, strength, cascades, c, k);
                    else shadeLanes<MapMode::Cascades, false>(b, values, n, texels, readMap, strength, cascades, c, k);
                    break;
                case MapMode::Cube:
                    if (spot) shadeLanes<MapMode::Cube, true>(b, values, n, texels, readMap, strength, cascades, c, k);
                    else shadeLanes<MapMode::Cube, false>(b, values, n, texels, readMap, strength, cascades, c, k);
                    break;
            }
        }
        exposeAdded(ctx, colours, run.count);
        return true;
    }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4],
               uint8_t* killed) const override {
        if (termTaken(ctx)) {
            std::memset(killed, 1, span.count);
            return;
        }
        static const float kNone[24][4] = {};
        const float(*r)[4] = ctx.floatConstants ? ctx.floatConstants : kNone;
        const float kind = r[0][0];
        const float* b = r[kShadowReceiverFirst];
        const Sampler* map = ctx.samplers ? ctx.samplers[0] : nullptr;
        const bool mapped = map && map->levelSize() && map->levelSize()[0] >= 1.0f && map->levelSize()[1] >= 1.0f;
        MapTexels texels(mapped ? map : nullptr, F == ShadowFilter::Vsm);
        const bool spot = kind > 2.5f;
        const float strength = spot ? clamp01(b[90]) : 1.0f;
        // Light-space and stable kinds stack up to three cascades in the map.
        const float maps = r[0][1];
        const uint32_t cascades = kind < 1.5f && maps > 1.5f ? (maps > 2.5f ? 3u : 2u) : 1u;
        const bool cube = kind > 3.5f;
        const MapMode mode = cube ? MapMode::Cube : cascades > 1 ? MapMode::Cascades : MapMode::Single;
        // One loop per kind of map and light, chosen once for the span.
        switch (mode) {
            case MapMode::Single:
                if (spot) shadeAll<MapMode::Single, true>(b, span, texels, mapped, strength, cascades, colours, killed);
                else shadeAll<MapMode::Single, false>(b, span, texels, mapped, strength, cascades, colours, killed);
                break;
            case MapMode::Cascades:
                if (spot) shadeAll<MapMode::Cascades, true>(b, span, texels, mapped, strength, cascades, colours, killed);
                else shadeAll<MapMode::Cascades, false>(b, span, texels, mapped, strength, cascades, colours, killed);
                break;
            case MapMode::Cube:
                if (spot) shadeAll<MapMode::Cube, true>(b, span, texels, mapped, strength, cascades, colours, killed);
                else shadeAll<MapMode::Cube, false>(b, span, texels, mapped, strength, cascades, colours, killed);
                break;
        }
        exposeAdded(ctx, colours, span.count);
    }

private:
    // The light added over the lit pass takes its exposure (the operator stays the lit pass's).
    // Whether the shadow's deferred term was drawn for these receivers.
    static bool termTaken(const ProgramContext& ctx) {
        return ctx.floatConstants && ctx.floatConstants[kShadowTermTakenRegister][0] != 0.0f;
    }
    static void exposeAdded(const ProgramContext& ctx, float (*colours)[4], uint32_t count) {
        if (ctx.floatConstants) applyToneMap(ToneOperator::Exposure, ctx.floatConstants[kShadowToneMapRegister], colours, count);
    }

    template <MapMode mode, bool spot>
    static void shadeAll(const float* b, const PixelSpan& span, MapTexels& texels, bool mapped, float strength,
                         uint32_t cascades, float (*colours)[4], uint8_t* killed) {
        // First the light term before the map (Lambert, and the spot's cone and fade) four pixels
        // at a time, the same operations in the same order as one pixel at a time, and the map
        // coordinates of the pixels it lights; then the map reads, the texels of the pixels a
        // few ahead asked for first (the reads of a row of pixels cross the map's rows).
        const bool lanes = gReceiverLanes.load(std::memory_order_relaxed);
        for (uint32_t first = 0; first < span.count; first += kMaxSpanPixels) {
            const uint32_t n = std::min(span.count - first, kMaxSpanPixels);
            if (lanes)
                shadeLanes<mode, spot>(b, SpanValues{span, first}, n, texels, mapped && strength > 0.0f, strength,
                                       cascades, colours + first, killed + first);
            else
                shadePart<mode, spot>(b, span, first, n, texels, mapped && strength > 0.0f, strength, cascades,
                                      colours + first, killed + first);
        }
    }

    // shadePart four pixels at a time: the light terms, the map coordinates and (hard and
    // bilinear filters on a map of evenly spaced rows) the comparisons of four pixels together.
    template <MapMode mode, bool spot, typename Values>
    static void shadeLanes(const float* b, const Values& values, uint32_t n, MapTexels& texels, bool readMap,
                           float strength, uint32_t cascades, float (*colours)[4], uint8_t* killed) {
        alignas(16) float light[kMaxSpanPixels];
        alignas(16) float us[kMaxSpanPixels], vs[kMaxSpanPixels], zs[kMaxSpanPixels];
        alignas(16) uint32_t inMap[kMaxSpanPixels];
        bool wide = false;
#if defined(__x86_64__)
        if constexpr (std::is_same_v<Values, RunValues>) {
            wide = gReceiverWideLanes.load(std::memory_order_relaxed) && wideLanesAvailable();
            if (wide)
                runLightsWide<mode, spot>(b, values.run, values.first, n, killed, readMap, cascades, light, us, vs, zs,
                                          inMap);
        }
#endif
        // A directional light's unit direction towards it, once for the span (a spot's and a
        // point light's terms do not read it; the eight-pixel groups take theirs spread).
        float sunTowards[3] = {0.0f, 0.0f, 0.0f};
        if constexpr (!spot)
            if (!wide) {
                const float against[3] = {-b[5], -b[6], -b[7]};
                unit3(against, sunTowards);
            }
        for (uint32_t i = 0; i < n && !wide; i += 4) {
            const uint32_t count = std::min(4u, n - i);
            // The four killed bytes as one word (lanes past the span refused).
            uint32_t refused;
            if (count == 4) {
                std::memcpy(&refused, killed + i, 4);
            } else {
                refused = 0x01010101u;
                for (uint32_t k = 0; k < count; ++k)
                    refused = (refused & ~(0xffu << (8 * k))) | uint32_t(killed[i + k]) << (8 * k);
            }
            // Four pixels all refused by the depth test need no light term.
            if (refused == 0x01010101u) {
                std::memset(light + i, 0, 16);
                std::memset(inMap + i, 0, 16);
                continue;
            }
            const Lanes3 positions = values.positions(i, count);
            lightTermsOf(b, spot, values.normals(i, count), positions, light + i, sunTowards);
            // The lanes to look up: pixels of the span that passed, lit before the map.
            const __m128i open = _mm_cmpeq_epi8(_mm_cvtsi32_si128(int32_t(refused)), _mm_setzero_si128());
            const __m128 live = _mm_and_ps(_mm_castsi128_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(open, open),
                                                                               _mm_unpacklo_epi8(open, open))),
                                           _mm_cmpgt_ps(_mm_load_ps(light + i), _mm_setzero_ps()));
            if (!readMap || !_mm_movemask_ps(live)) {
                std::memset(inMap + i, 0, 16);
                continue;
            }
            __m128 u, v, z;
            const __m128 held = _mm_and_ps(live, receiverLanes<mode>(b, positions, cascades, u, v, z));
            _mm_store_ps(us + i, u);
            _mm_store_ps(vs + i, v);
            _mm_store_ps(zs + i, z);
            _mm_store_ps(reinterpret_cast<float*>(inMap + i), held);
        }
        constexpr uint32_t kAhead = 8;
        const bool rowsEven = texels.base() && !texels.moments();
        // With the eight-pixel lanes, the hard, bilinear and VSM shares of the whole part eight
        // pixels at a time where sharesWide allows, else four at a time below.
        alignas(16) float shares[kMaxSpanPixels];
        bool wideShares = false;
#if defined(__x86_64__)
        if constexpr (F == ShadowFilter::Hard || F == ShadowFilter::Pcf1) wideShares = wide && sharesWide(texels);
        if constexpr (F == ShadowFilter::Vsm) wideShares = wide && sharesWide(texels) && fmaAvailable();
#endif
        // The four-pixel shares read a few pixels behind their prefetches, the first ones asked
        // for here; the eight-pixel shares read their first texels at once and ask for none.
        if (!wideShares)
            for (uint32_t i = 0; i < n && i < kAhead; ++i)
                if (inMap[i]) texels.prefetch(us[i], vs[i]);
#if defined(__x86_64__)
        if constexpr (F == ShadowFilter::Hard || F == ShadowFilter::Pcf1)
            if (wideShares) compareSharesWide<F == ShadowFilter::Pcf1>(texels, b, n, inMap, us, vs, zs, shares);
        if constexpr (F == ShadowFilter::Vsm)
            if (wideShares) vsmSharesWide(texels, b, n, inMap, us, vs, zs, shares);
#endif
#if defined(__x86_64__)
        if constexpr (std::is_same_v<Values, RunValues>) {
            if (wide) {
                // The shares of the groups of four first where the eight-pixel form gave none,
                // then the light, the refusals and the colours eight at a time.
                for (uint32_t i = 0; i < n && !wideShares; i += 4) {
                    const uint32_t count = std::min(4u, n - i);
                    for (uint32_t k = i + kAhead; k < std::min(i + kAhead + 4, n); ++k)
                        if (inMap[k]) texels.prefetch(us[k], vs[k]);
                    const __m128 held = _mm_load_ps(reinterpret_cast<const float*>(inMap + i));
                    _mm_store_ps(shares + i, _mm_set1_ps(1.0f));
                    if (_mm_movemask_ps(held))
                        _mm_store_ps(shares + i, shareOf(b, texels, rowsEven, held, i, count, inMap, us, vs, zs));
                }
                finishRunWide(values.run, values.first, n, strength, light, inMap, shares, colours, killed);
                return;
            }
        }
#endif
        for (uint32_t i = 0; i < n; i += 4) {
            const uint32_t count = std::min(4u, n - i);
            for (uint32_t k = i + kAhead; k < std::min(i + kAhead + 4, n); ++k)
                if (inMap[k]) texels.prefetch(us[k], vs[k]);
            const __m128 held = _mm_load_ps(reinterpret_cast<const float*>(inMap + i));
            __m128 lit = _mm_load_ps(light + i);
            if (_mm_movemask_ps(held)) {
                const __m128 share = shareOf(b, texels, rowsEven, held, i, count, inMap, us, vs, zs);
                // A shadow of no strength leaves the light as it is: its map is not read.
                const __m128 one = _mm_set1_ps(1.0f);
                const __m128 shaded =
                    _mm_mul_ps(lit, _mm_sub_ps(one, _mm_mul_ps(_mm_set1_ps(strength), _mm_sub_ps(one, share))));
                lit = selectLanes(held, shaded, lit);
            }
            // Adding nothing leaves the target as it is: such pixels are not written. The
            // colours of the four are written whether refused or not (a refused pixel's colour
            // is never read).
            const uint32_t bright = uint32_t(_mm_movemask_ps(_mm_cmpgt_ps(lit, _mm_setzero_ps())));
            for (uint32_t k = 0; k < count; ++k) killed[i + k] = uint8_t(killed[i + k] | (~bright >> k & 1u));
            if constexpr (std::is_same_v<Values, RunValues>) {
                values.storeLit(i, count, lit, colours);
            } else {
                const __m128 lits[4] = {_mm_shuffle_ps(lit, lit, 0x00), _mm_shuffle_ps(lit, lit, 0x55),
                                        _mm_shuffle_ps(lit, lit, 0xaa), _mm_shuffle_ps(lit, lit, 0xff)};
                // The alpha is the albedo's own.
                const __m128 alphaLane = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
                for (uint32_t k = 0; k < count; ++k) {
                    const uint32_t at = i + k;
                    const __m128 albedo = values.albedo(at);
                    const __m128 c = _mm_mul_ps(albedo, lits[k]);
                    _mm_storeu_ps(colours[at], _mm_or_ps(_mm_andnot_ps(alphaLane, c), _mm_and_ps(alphaLane, albedo)));
                }
            }
        }
    }

#if defined(__x86_64__)
    // Whether the eight-pixel shares read the map: its rows evenly spaced (depths or moments as
    // the filter reads them), its pitch whole texels and its texels within reach of an index.
    static bool sharesWide(const MapTexels& texels) {
        const bool reach = texels.base() && texels.pitch() % 4 == 0 &&
                           double(texels.pitch() / 4) * double(texels.rows()) < 2147483647.0;
        return reach && texels.moments() == (F == ShadowFilter::Vsm);
    }
#endif

    // The filter's shares of the group of four at i (count of them in the part) whose lanes in
    // `held` the map holds: four together for the hard and bilinear compares and the windows on
    // a map of evenly spaced rows, else one pixel at a time.
    static __m128 shareOf(const float* b, MapTexels& texels, bool rowsEven, __m128 held, uint32_t i, uint32_t count,
                          const uint32_t* inMap, const float* us, const float* vs, const float* zs) {
        const __m128 u = _mm_load_ps(us + i), v = _mm_load_ps(vs + i), z = _mm_load_ps(zs + i);
        if (F == ShadowFilter::Pcf1 && rowsEven) return compareLanes<true>(texels, held, u, v, z);
        if (F == ShadowFilter::Hard && rowsEven) return compareLanes<false>(texels, held, u, v, z);
        if (F == ShadowFilter::Pcf2 && rowsEven) return windowLanes<1>(texels, held, u, v, z);
        if (F == ShadowFilter::Wide && rowsEven) return windowLanes<2>(texels, held, u, v, z);
        if (F == ShadowFilter::Vsm && texels.base() && texels.moments()) return vsmCompareLanes(b, texels, held, u, v, z);
        alignas(16) float s[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        for (uint32_t k = 0; k < count; ++k)
            if (inMap[i + k]) {
                const float uvz[4] = {us[i + k], vs[i + k], zs[i + k], 1.0f};
                s[k] = compareAt<F>(b, texels, uvz);
            }
        return _mm_load_ps(s);
    }

    // Pixels first .. first + n - 1 (n at most kMaxSpanPixels) of the span; colours and killed
    // from the first of them.
    template <MapMode mode, bool spot>
    static void shadePart(const float* b, const PixelSpan& span, uint32_t first, uint32_t n, MapTexels& texels,
                          bool readMap, float strength, uint32_t cascades, float (*colours)[4], uint8_t* killed) {
        alignas(16) float light[kMaxSpanPixels];
        alignas(16) float uvz[kMaxSpanPixels][4];
        uint8_t inMap[kMaxSpanPixels];
        for (uint32_t i = 0; i < n; i += 4) {
            if (i + 4 <= n) {
                uint32_t refused;
                std::memcpy(&refused, killed + i, 4);
                // Four pixels all refused by the depth test need no light term.
                if (refused == 0x01010101u) {
                    std::memset(light + i, 0, 16);
                    std::memset(inMap + i, 0, 4);
                    continue;
                }
            }
            lightTerms(b, spot, span, first + i, light + i);
            for (uint32_t k = i; k < std::min(i + 4, n); ++k)
                inMap[k] = !killed[k] && light[k] > 0.0f && readMap &&
                           receiverCoordinates<mode>(b, span.values[VaryingTexCoord0][first + k], cascades, uvz[k]);
        }
        constexpr uint32_t kAhead = 8;
        for (uint32_t i = 0; i < n && i < kAhead; ++i)
            if (inMap[i]) texels.prefetch(uvz[i][0], uvz[i][1]);
        for (uint32_t i = 0; i < n; ++i) {
            if (i + kAhead < n && inMap[i + kAhead]) texels.prefetch(uvz[i + kAhead][0], uvz[i + kAhead][1]);
            // A pixel the depth test already refused is not shaded.
            if (killed[i]) continue;
            const float* albedo = span.values[VaryingColor0][first + i];
            float lit = light[i];
            // A shadow of no strength leaves the light as it is: its map is not read.
            if (inMap[i]) lit *= 1.0f - strength * (1.0f - compareAt<F>(b, texels, uvz[i]));
            // Adding nothing leaves the target as it is: such pixels are not written.
            if (!(lit > 0.0f)) {
                killed[i] = 1;
                continue;
            }
            for (int c = 0; c < 3; ++c) colours[i][c] = albedo[c] * lit;
            colours[i][3] = albedo[3];
        }
    }
};

#if defined(__x86_64__)
// ---- the blur of a moments map, eight pixels at a time (AVX2, where the processor has it) ----
//
// What sample2D gives at lod 0 for a linearly filtered G16R16 level read through rowSource: the
// two texel rows and their weight fy as rowSource splits v, the columns as linear2D splits u
// (splitTexel, then the sampler's addressing), each texel's channels (q / 65535, q / 65535, 1, 1),
// and the blends a (1 - f) + b f across the columns, then across the rows, in that order.
// Each lane computes exactly those operations, so the sums equal the one-pixel form's bit for bit.

#define JX_BLUR_WIDE __attribute__((target("avx2"), always_inline)) inline

// Texels a blur span reads along u: the addressed columns from `first` on (at most this many).
constexpr int32_t kBlurColumns = 1024;

// The split of x into floor and fraction as splitTexel makes it (NaN reads as 0, limited to 2^30).
JX_BLUR_WIDE void splitWide(__m256 x, __m256i& index, __m256& frac) {
    const __m256 limit = _mm256_set1_ps(1073741824.0f), low = _mm256_set1_ps(-1073741824.0f);
    const __m256 above = _mm256_cmp_ps(x, low, _CMP_GT_OQ);
    const __m256 negative = _mm256_cmp_ps(x, _mm256_setzero_ps(), _CMP_LT_OQ);
    x = _mm256_blendv_ps(_mm256_and_ps(negative, low), x, above);
    x = _mm256_blendv_ps(x, limit, _mm256_cmp_ps(x, limit, _CMP_GT_OQ));
    __m256i i = _mm256_cvttps_epi32(x);
    const __m256 over = _mm256_cmp_ps(_mm256_cvtepi32_ps(i), x, _CMP_GT_OQ);
    i = _mm256_add_epi32(i, _mm256_castps_si256(over));  // -1 where float(i) > x
    index = i;
    frac = _mm256_sub_ps(x, _mm256_cvtepi32_ps(i));
}

// std::clamp(v, lo, hi) lane by lane: lo where v < lo, else hi where hi < v, else v.
JX_BLUR_WIDE __m256 clampBlurWide(__m256 v, __m256 lo, __m256 hi) {
    const __m256 high = _mm256_blendv_ps(v, hi, _mm256_cmp_ps(hi, v, _CMP_LT_OQ));
    return _mm256_blendv_ps(high, lo, _mm256_cmp_ps(v, lo, _CMP_LT_OQ));
}

// The red and green channels of one texel row at the addressed columns first .. first + count - 1;
// false where a column is the border.
__attribute__((target("avx2"))) bool blurRowChannels(const uint8_t* row, int32_t width,
                                                     TextureAddress mode, int32_t first,
                                                     int32_t count, float* red, float* green) {
    const auto one = [&](int32_t j) {
        const int32_t x = sampler_detail::addressIndex(first + j, width, mode);
        if (x < 0) return false;
        uint16_t q[2];
        std::memcpy(q, row + size_t(x) * 4, 4);
        red[j] = float(q[0]) / 65535.0f;
        green[j] = float(q[1]) / 65535.0f;
        return true;
    };
    int32_t j = 0;
    // Columns before the level's first, addressed one by one; then the columns inside the level,
    // their own addresses, eight at a time (q / 65535 each); then the rest one by one.
    for (; j < count && first + j < 0; ++j)
        if (!one(j)) return false;
    const __m256 scale = _mm256_set1_ps(65535.0f);
    const __m256i low = _mm256_set1_epi32(0xffff);
    for (; j + 8 <= count && int64_t(first) + j + 8 <= width; j += 8) {
        const __m256i words =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + size_t(first + j) * 4));
        _mm256_storeu_ps(red + j,
                         _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_and_si256(words, low)), scale));
        _mm256_storeu_ps(green + j,
                         _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(words, 16)), scale));
    }
    for (; j < count; ++j)
        if (!one(j)) return false;
    return true;
}

// Values of a table at eight column indices: one load where they follow each other.
JX_BLUR_WIDE __m256 columnsWide(const float* table, __m256i index, int32_t firstIndex,
                                bool consecutive) {
    return consecutive ? _mm256_loadu_ps(table + firstIndex) : _mm256_i32gather_ps(table, index, 4);
}

JX_BLUR_WIDE bool consecutiveWide(__m256i index, int32_t& first) {
    first = _mm256_cvtsi256_si32(index);
    const __m256i expected =
        _mm256_add_epi32(_mm256_set1_epi32(first), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    return _mm256_movemask_epi8(_mm256_cmpeq_epi32(index, expected)) == -1;
}

// a (1 - f) + b f.
JX_BLUR_WIDE __m256 blendWide(__m256 a, __m256 b, __m256 f) {
    return _mm256_add_ps(_mm256_mul_ps(a, _mm256_sub_ps(_mm256_set1_ps(1.0f), f)),
                         _mm256_mul_ps(b, f));
}
// The same with 1 - f given.
JX_BLUR_WIDE __m256 blendKeeping(__m256 a, __m256 b, __m256 keep, __m256 f) {
    return _mm256_add_ps(_mm256_mul_ps(a, keep), _mm256_mul_ps(b, f));
}
// The blend of two texels' constant channels (1 and 1): 1 (1 - f) + 1 f, the products exact.
JX_BLUR_WIDE __m256 onesWide(__m256 f) {
    return _mm256_add_ps(_mm256_sub_ps(_mm256_set1_ps(1.0f), f), f);
}

// Writes the four sums of pixels at .. at + count - 1.
JX_BLUR_WIDE void storeBlurWide(__m256 r, __m256 g, __m256 b, __m256 a, float (*colours)[4],
                                uint32_t count) {
    alignas(32) float c[4][8];
    _mm256_store_ps(c[0], r);
    _mm256_store_ps(c[1], g);
    _mm256_store_ps(c[2], b);
    _mm256_store_ps(c[3], a);
    for (uint32_t k = 0; k < count; ++k)
        for (int q = 0; q < 4; ++q) colours[k][q] = c[q][k];
}

struct BlurTap {
    float offset, weight;
};

// The blur along u of a span whose pixels share one v: the rows and their weight once, each
// pixel's taps split along u. False (nothing written) where the reads are not of that form.
__attribute__((target("avx2"))) bool blurAlongU(const Sampler& s, const PixelSpan& span,
                                                const BlurTap* taps, uint32_t tapCount, float lo,
                                                float hi, float (*colours)[4]) {
    const uint32_t n = span.count;
    const float(*uv)[4] = span.values[VaryingTexCoord0];
    const float v = uv[0][1];
    for (uint32_t i = 1; i < n; ++i)
        if (std::memcmp(&uv[i][1], &v, 4) != 0) return false;
    Sampler::RowSource rows{};
    const int32_t width = int32_t(s.levelSize()[0]);
    if (!s.rowSource(v, 0.0f, rows) || !rows.rows[0] || !rows.rows[1] ||
        rows.bytes != size_t(width) * 4)
        return false;
    const float fw = float(width);
    alignas(32) int32_t x0[kShadowBlurMaxTaps][kMaxSpanPixels];
    alignas(32) float fx[kShadowBlurMaxTaps][kMaxSpanPixels];
    const __m256 vlo = _mm256_set1_ps(lo), vhi = _mm256_set1_ps(hi), half = _mm256_set1_ps(0.5f),
                 vfw = _mm256_set1_ps(fw);
    __m256i least = _mm256_set1_epi32(INT32_MAX), most = _mm256_set1_epi32(INT32_MIN);
    for (uint32_t i = 0; i < n; i += 8) {
        alignas(32) float us[8];
        for (uint32_t k = 0; k < 8; ++k) us[k] = uv[std::min(i + k, n - 1)][0];
        const __m256 u = _mm256_load_ps(us);
        for (uint32_t t = 0; t < tapCount; ++t) {
            const __m256 at =
                clampBlurWide(_mm256_add_ps(u, _mm256_set1_ps(taps[t].offset)), vlo, vhi);
            __m256i index;
            __m256 frac;
            splitWide(_mm256_sub_ps(_mm256_mul_ps(at, vfw), half), index, frac);
            _mm256_store_si256(reinterpret_cast<__m256i*>(&x0[t][i]), index);
            _mm256_store_ps(&fx[t][i], frac);
            least = _mm256_min_epi32(least, index);
            most = _mm256_max_epi32(most, index);
        }
    }
    alignas(32) int32_t bounds[2][8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(bounds[0]), least);
    _mm256_store_si256(reinterpret_cast<__m256i*>(bounds[1]), most);
    const int32_t first = *std::min_element(bounds[0], bounds[0] + 8);
    const int32_t last = *std::max_element(bounds[1], bounds[1] + 8);
    // The columns first .. last + 1 of the two rows (the second of each pair too).
    if (int64_t(last) + 1 - first + 1 > kBlurColumns) return false;
    const int32_t count = last + 1 - first + 1;
    alignas(32) float channels[4][kBlurColumns + 8];
    const TextureAddress mode = s.state().addressU;
    if (!blurRowChannels(rows.rows[0], width, mode, first, count, channels[0], channels[1]) ||
        !blurRowChannels(rows.rows[1], width, mode, first, count, channels[2], channels[3]))
        return false;
    const __m256 fy = _mm256_set1_ps(rows.weight), one = _mm256_set1_ps(1.0f);
    const __m256 keepY = _mm256_sub_ps(one, fy);
    const __m256i base = _mm256_set1_epi32(first);
    for (uint32_t i = 0; i < n; i += 8) {
        __m256 sr = _mm256_setzero_ps(), sg = sr, sb = sr;
        for (uint32_t t = 0; t < tapCount; ++t) {
            const __m256i index = _mm256_sub_epi32(
                _mm256_load_si256(reinterpret_cast<const __m256i*>(&x0[t][i])), base);
            const __m256i next = _mm256_add_epi32(index, _mm256_set1_epi32(1));
            const __m256 f = _mm256_load_ps(&fx[t][i]), keep = _mm256_sub_ps(one, f);
            int32_t at = 0;
            const bool run = consecutiveWide(index, at);
            auto across = [&](const float* table) __attribute__((always_inline, target("avx2"))) {
                return blendKeeping(columnsWide(table, index, at, run),
                                    columnsWide(table, next, at + 1, run), keep, f);
            };
            const __m256 topR = across(channels[0]), topG = across(channels[1]);
            const __m256 lowR = across(channels[2]), lowG = across(channels[3]);
            const __m256 ones = onesWide(f);
            const __m256 w = _mm256_set1_ps(taps[t].weight);
            sr = _mm256_add_ps(sr, _mm256_mul_ps(w, blendKeeping(topR, lowR, keepY, fy)));
            sg = _mm256_add_ps(sg, _mm256_mul_ps(w, blendKeeping(topG, lowG, keepY, fy)));
            sb = _mm256_add_ps(sb, _mm256_mul_ps(w, blendKeeping(ones, ones, keepY, fy)));
        }
        // Blue and alpha: the same sums (both channels read 1).
        storeBlurWide(sr, sg, sb, sb, colours + i, std::min(8u, n - i));
    }
    return true;
}

// The blur along v of a span whose pixels share one v: each tap's rows and weight once, each
// pixel's columns split once and every row read blended across them once.
__attribute__((target("avx2"))) bool blurAlongV(const Sampler& s, const PixelSpan& span,
                                                const BlurTap* taps, uint32_t tapCount, float lo,
                                                float hi, float (*colours)[4]) {
    const uint32_t n = span.count;
    const float(*uv)[4] = span.values[VaryingTexCoord0];
    const float v = uv[0][1];
    for (uint32_t i = 1; i < n; ++i)
        if (std::memcmp(&uv[i][1], &v, 4) != 0) return false;
    const int32_t width = int32_t(s.levelSize()[0]);
    // Each tap's two rows (as indices into the rows read) and their weight.
    const uint8_t* distinct[2 * kShadowBlurMaxTaps];
    uint32_t rowCount = 0, rowOf[kShadowBlurMaxTaps][2];
    float fy[kShadowBlurMaxTaps];
    for (uint32_t t = 0; t < tapCount; ++t) {
        Sampler::RowSource rows{};
        if (!s.rowSource(std::clamp(v + taps[t].offset, lo, hi), 0.0f, rows) || !rows.rows[0] ||
            !rows.rows[1] || rows.bytes != size_t(width) * 4)
            return false;
        fy[t] = rows.weight;
        for (uint32_t k = 0; k < 2; ++k) {
            uint32_t j = 0;
            while (j < rowCount && distinct[j] != rows.rows[k]) ++j;
            if (j == rowCount) distinct[rowCount++] = rows.rows[k];
            rowOf[t][k] = j;
        }
    }
    const float fw = float(width);
    alignas(32) int32_t x0[kMaxSpanPixels];
    alignas(32) float fx[kMaxSpanPixels];
    const __m256 half = _mm256_set1_ps(0.5f), vfw = _mm256_set1_ps(fw);
    __m256i least = _mm256_set1_epi32(INT32_MAX), most = _mm256_set1_epi32(INT32_MIN);
    for (uint32_t i = 0; i < n; i += 8) {
        alignas(32) float us[8];
        for (uint32_t k = 0; k < 8; ++k) us[k] = uv[std::min(i + k, n - 1)][0];
        __m256i index;
        __m256 frac;
        splitWide(_mm256_sub_ps(_mm256_mul_ps(_mm256_load_ps(us), vfw), half), index, frac);
        _mm256_store_si256(reinterpret_cast<__m256i*>(&x0[i]), index);
        _mm256_store_ps(&fx[i], frac);
        least = _mm256_min_epi32(least, index);
        most = _mm256_max_epi32(most, index);
    }
    alignas(32) int32_t bounds[2][8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(bounds[0]), least);
    _mm256_store_si256(reinterpret_cast<__m256i*>(bounds[1]), most);
    const int32_t first = *std::min_element(bounds[0], bounds[0] + 8);
    const int32_t last = *std::max_element(bounds[1], bounds[1] + 8);
    if (int64_t(last) + 1 - first + 1 > kBlurColumns) return false;
    const int32_t count = last + 1 - first + 1;
    const TextureAddress mode = s.state().addressU;
    // Every row read blended across each pixel's two columns: red and green, per row.
    const uint32_t padded = (n + 7) & ~7u;
    alignas(32) float blended[2 * kShadowBlurMaxTaps][2][kMaxSpanPixels];
    alignas(32) float red[kBlurColumns + 8], green[kBlurColumns + 8];
    const __m256i base = _mm256_set1_epi32(first);
    for (uint32_t r = 0; r < rowCount; ++r) {
        if (!blurRowChannels(distinct[r], width, mode, first, count, red, green)) return false;
        for (uint32_t i = 0; i < padded; i += 8) {
            const __m256i index =
                _mm256_sub_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(&x0[i])), base);
            const __m256i next = _mm256_add_epi32(index, _mm256_set1_epi32(1));
            const __m256 f = _mm256_load_ps(&fx[i]);
            int32_t at = 0;
            const bool run = consecutiveWide(index, at);
            _mm256_store_ps(&blended[r][0][i], blendWide(columnsWide(red, index, at, run),
                                                         columnsWide(red, next, at + 1, run), f));
            _mm256_store_ps(&blended[r][1][i], blendWide(columnsWide(green, index, at, run),
                                                         columnsWide(green, next, at + 1, run), f));
        }
    }
    const __m256 one = _mm256_set1_ps(1.0f);
    for (uint32_t i = 0; i < n; i += 8) {
        const __m256 ones = onesWide(_mm256_load_ps(&fx[i]));
        __m256 sr = _mm256_setzero_ps(), sg = sr, sb = sr;
        for (uint32_t t = 0; t < tapCount; ++t) {
            const __m256 f = _mm256_set1_ps(fy[t]), keep = _mm256_sub_ps(one, f),
                         w = _mm256_set1_ps(taps[t].weight);
            const uint32_t top = rowOf[t][0], low = rowOf[t][1];
            sr = _mm256_add_ps(
                sr, _mm256_mul_ps(w, blendKeeping(_mm256_load_ps(&blended[top][0][i]),
                                                  _mm256_load_ps(&blended[low][0][i]), keep, f)));
            sg = _mm256_add_ps(
                sg, _mm256_mul_ps(w, blendKeeping(_mm256_load_ps(&blended[top][1][i]),
                                                  _mm256_load_ps(&blended[low][1][i]), keep, f)));
            sb = _mm256_add_ps(sb, _mm256_mul_ps(w, blendKeeping(ones, ones, keep, f)));
        }
        // Blue and alpha: the same sums (both channels read 1).
        storeBlurWide(sr, sg, sb, sb, colours + i, std::min(8u, n - i));
    }
    return true;
}

// Whether the blur's eight-pixel form may read the source: a 2D level of four-byte texels read
// linearly without sRGB decoding nor border addressing along u, which is not one of the
// four-byte formats the sampler hands out whole (8-bit colour, 10-bit colour, R32F): the moments
// maps' G16R16, the only texels the shadow kinds blur.
bool blurReadsMoments(const Sampler& s) {
    const SamplerState& state = s.state();
    if (state.srgbTexture || state.addressU == TextureAddress::Border) return false;
    const float* size = s.levelSize();
    if (!size || !(size[0] >= 1.0f) || !(size[1] >= 1.0f) || size[0] > 65536.0f) return false;
    size_t pitch = 0;
    bool xrgb = false;
    if (s.plainArgbLevel0(&pitch, &xrgb) || s.plainA2B10G10R10Level0(&pitch) ||
        s.plainR32FLevel0(&pitch))
        return false;
    const Sampler::Levels levels = s.levelsAt(0.0f);
    return levels.linear && levels.nextWeight == 0.0f;
}

#undef JX_BLUR_WIDE
#endif

// The separable blur of a shadow map: up to eleven taps along one axis (offsets in x of c1-c11,
// weights in x of c12-c22: the registers the blur-tap block of the shader data holds), each read
// clamped to the rectangle c0 (uL, vT, uR, vB) so that no tap
// crosses into another cell of the map.
template <bool Horizontal>
class ShadowBlurProgram final : public PixelProgram {
public:
    uint32_t inputMask() const override { return varyingBit(VaryingTexCoord0); }
    uint32_t samplersRead() const override { return 1u; }
    uint32_t floatConstantsRead() const override { return kShadowBlurRegisters; }
    bool mayDiscard() const override { return false; }
    bool readsPosition() const override { return false; }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4], uint8_t*) const override {
        static const float kZero[kShadowBlurRegisters][4] = {};
        const float(*c)[4] = ctx.floatConstants ? ctx.floatConstants : kZero;
        const Sampler* source = ctx.samplers ? ctx.samplers[0] : nullptr;
        const int axis = Horizontal ? 0 : 1;
        const float lo = std::min(c[0][axis], c[0][axis + 2]), hi = std::max(c[0][axis], c[0][axis + 2]);
#if defined(__x86_64__)
        if (span.count > 0 && source && gBlurLanes.load(std::memory_order_relaxed) &&
            wideLanesAvailable() && blurReadsMoments(*source)) {
            // The taps that weigh something, in order.
            BlurTap taps[kShadowBlurMaxTaps];
            uint32_t tapCount = 0;
            for (uint32_t k = 0; k < kShadowBlurMaxTaps; ++k)
                if (c[1 + kShadowBlurMaxTaps + k][0] != 0.0f)
                    taps[tapCount++] = {c[1 + k][0], c[1 + kShadowBlurMaxTaps + k][0]};
            if (tapCount > 0 &&
                (Horizontal ? blurAlongU(*source, span, taps, tapCount, lo, hi, colours)
                            : blurAlongV(*source, span, taps, tapCount, lo, hi, colours))) {
                gBlurLaneSpans.fetch_add(1, std::memory_order_relaxed);
                return;
            }
        }
#endif
        for (uint32_t i = 0; i < span.count; ++i) {
            const float* uv = span.values[VaryingTexCoord0][i];
            float sum[4] = {0, 0, 0, 0};
            for (uint32_t k = 0; k < kShadowBlurMaxTaps; ++k) {
                const float w = c[1 + kShadowBlurMaxTaps + k][0];
                if (w == 0.0f) continue;
                float u = uv[0], v = uv[1];
                (Horizontal ? u : v) = std::clamp((Horizontal ? u : v) + c[1 + k][0], lo, hi);
                float t[4] = {0, 0, 0, 1};
                if (source) source->sample2D(u, v, 0.0f, t);
                for (int q = 0; q < 4; ++q) sum[q] += w * t[q];
            }
            for (int q = 0; q < 4; ++q) colours[i][q] = sum[q];
        }
    }
};

// The projection texture's coordinates of n pixels (n a multiple of 4) from their x and scene
// depth z: W.w = w3 + x * wx + z * wz, G = base + x * gx + z * gz, and of them G.w / W.w (the
// projector's w of the world point), the depth G.z / G.w and the slide's s and t (G.x / G.w and
// G.y / G.w plus their offsets). Each lane computes what the scalar expression in that order
// gives, so the two forms agree bit for bit.
void projectRun(const float* xs, const float* zs, uint32_t n, float w3, float wx, float wz, const float* base,
                const float* gx, const float* gz, float sOffset, float tOffset, float* w3s, float* ahead,
                float* ds, float* ss, float* ts) {
#if defined(__SSE2__)
    const __m128 vw3 = _mm_set1_ps(w3), vwx = _mm_set1_ps(wx), vwz = _mm_set1_ps(wz);
    const __m128 one = _mm_set1_ps(1.0f), so = _mm_set1_ps(sOffset), to = _mm_set1_ps(tOffset);
    __m128 b[4], px[4], pz[4];
    for (int k = 0; k < 4; ++k) {
        b[k] = _mm_set1_ps(base[k]);
        px[k] = _mm_set1_ps(gx[k]);
        pz[k] = _mm_set1_ps(gz[k]);
    }
    for (uint32_t j = 0; j < n; j += 4) {
        const __m128 x = _mm_load_ps(xs + j), z = _mm_load_ps(zs + j);
        const __m128 w = _mm_add_ps(_mm_add_ps(vw3, _mm_mul_ps(x, vwx)), _mm_mul_ps(z, vwz));
        __m128 g[4];
        for (int k = 0; k < 4; ++k) g[k] = _mm_add_ps(_mm_add_ps(b[k], _mm_mul_ps(x, px[k])), _mm_mul_ps(z, pz[k]));
        const __m128 r = _mm_div_ps(one, g[3]);
        _mm_store_ps(w3s + j, w);
        _mm_store_ps(ahead + j, _mm_div_ps(g[3], w));
        _mm_store_ps(ds + j, _mm_mul_ps(g[2], r));
        _mm_store_ps(ss + j, _mm_add_ps(_mm_mul_ps(g[0], r), so));
        _mm_store_ps(ts + j, _mm_add_ps(_mm_mul_ps(g[1], r), to));
    }
#else
    for (uint32_t j = 0; j < n; ++j) {
        const float x = xs[j], z = zs[j];
        const float w = w3 + x * wx + z * wz;
        float g[4];
        for (int k = 0; k < 4; ++k) g[k] = base[k] + x * gx[k] + z * gz[k];
        const float r = 1.0f / g[3];
        w3s[j] = w;
        ahead[j] = g[3] / w;
        ds[j] = g[2] * r;
        ss[j] = g[0] * r + sOffset;
        ts[j] = g[1] * r + tOffset;
    }
#endif
}

#if defined(__x86_64__)
// projectRun eight pixels at a time where the processor has AVX2 (n a multiple of 4; a last four
// through projectRun): each lane the same operations in the same order.
__attribute__((target("avx2"))) void projectRunWide(const float* xs, const float* zs, uint32_t n, float w3, float wx,
                                                    float wz, const float* base, const float* gx, const float* gz,
                                                    float sOffset, float tOffset, float* w3s, float* ahead, float* ds,
                                                    float* ss, float* ts) {
    const __m256 vw3 = _mm256_set1_ps(w3), vwx = _mm256_set1_ps(wx), vwz = _mm256_set1_ps(wz);
    const __m256 one = _mm256_set1_ps(1.0f), so = _mm256_set1_ps(sOffset), to = _mm256_set1_ps(tOffset);
    __m256 b[4], px[4], pz[4];
    for (int k = 0; k < 4; ++k) {
        b[k] = _mm256_set1_ps(base[k]);
        px[k] = _mm256_set1_ps(gx[k]);
        pz[k] = _mm256_set1_ps(gz[k]);
    }
    uint32_t j = 0;
    for (; j + 8 <= n; j += 8) {
        const __m256 x = _mm256_loadu_ps(xs + j), z = _mm256_loadu_ps(zs + j);
        const __m256 w = _mm256_add_ps(_mm256_add_ps(vw3, _mm256_mul_ps(x, vwx)), _mm256_mul_ps(z, vwz));
        __m256 g[4];
        for (int k = 0; k < 4; ++k)
            g[k] = _mm256_add_ps(_mm256_add_ps(b[k], _mm256_mul_ps(x, px[k])), _mm256_mul_ps(z, pz[k]));
        const __m256 r = _mm256_div_ps(one, g[3]);
        _mm256_storeu_ps(w3s + j, w);
        _mm256_storeu_ps(ahead + j, _mm256_div_ps(g[3], w));
        _mm256_storeu_ps(ds + j, _mm256_mul_ps(g[2], r));
        _mm256_storeu_ps(ss + j, _mm256_add_ps(_mm256_mul_ps(g[0], r), so));
        _mm256_storeu_ps(ts + j, _mm256_add_ps(_mm256_mul_ps(g[1], r), to));
    }
    if (j < n)
        projectRun(xs + j, zs + j, n - j, w3, wx, wz, base, gx, gz, sOffset, tOffset, w3s + j, ahead + j, ds + j,
                   ss + j, ts + j);
}
#endif

#if defined(__x86_64__)
// What the projection texture program reads and tests, worked out once a span.
struct ProjectionSetup {
    const float (*c)[4];
    const Sampler* picture;
    const Sampler* depth;
    const uint8_t* packedRow;  // null: the depth read through sampleRow2D
    const uint8_t* nextPackedRow;  // the row below (null at the last)
    int32_t lastX;
    float v, inverseWidth, depthStep, fadeIn, fadeOut, fadeInScale, fadeOutScale;
    bool wrap;
    float wBase[4], gBase[4], gX[4], gZ[4], wx, wz;
    // G.w of the same constants as W.w (gBase[3], gX[3], gZ[3] equal to wBase[3], wx, wz), as an
    // orthographic projector's rows give it. The same operations on equal operands then give
    // G.w equal to W.w at every pixel: bit for bit where W.w is neither 0 nor NaN (zeros may
    // differ in sign, NaNs in payload), and a pixel whose W.w is 0 or NaN is killed either way.
    bool orthographic;
    // The picture's level 0 when a read at level of detail 0 blends it linearly alone and its
    // texels are A8R8G8B8 or X8R8G8B8 without sRGB (else null): read here eight at a time.
    const uint8_t* pictureBits;
    size_t picturePitch;
    bool pictureXrgb;
    float pictureWidth, pictureHeight;
    int32_t pictureLastX, pictureLastY;  // width - 2, height - 2
};

__attribute__((target("avx2"))) inline __m256 clampLanes8(__m256 x) {
    return _mm256_min_ps(_mm256_max_ps(x, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
}

// Eight lane bits as eight bytes (byte k is bit k).
struct LaneBytes {
    uint64_t bytes[256];
    constexpr LaneBytes() : bytes{} {
        for (uint32_t m = 0; m < 256; ++m)
            for (uint32_t k = 0; k < 8; ++k)
                if (m >> k & 1u) bytes[m] |= uint64_t(1) << (8 * k);
    }
};
constexpr LaneBytes kLaneBytes{};

// The eight texel words' byte Shift / 8 as floats: the low byte alone and the top byte by one
// operation each, the two between picked out by one byte shuffle.
template <int Shift>
__attribute__((target("avx2"), always_inline)) inline __m256 texelBytes8(__m256i words) {
    if constexpr (Shift == 0) {
        return _mm256_cvtepi32_ps(_mm256_and_si256(words, _mm256_set1_epi32(0xff)));
    } else if constexpr (Shift == 24) {
        return _mm256_cvtepi32_ps(_mm256_srli_epi32(words, 24));
    } else {
        constexpr char k = char(Shift / 8), z = char(0x80);
        const __m256i pick = _mm256_setr_epi8(k, z, z, z, char(k + 4), z, z, z, char(k + 8), z, z, z, char(k + 12), z,
                                              z, z, k, z, z, z, char(k + 4), z, z, z, char(k + 8), z, z, z,
                                              char(k + 12), z, z, z);
        return _mm256_cvtepi32_ps(_mm256_shuffle_epi8(words, pick));
    }
}

// One channel (byte Shift / 8 of each texel word) of eight bilinear reads, blended as the
// sampler blends a texel's channels: top = a0 (1 - fx) + b0 fx, bottom likewise of the second
// row, then top (1 - fy) + bottom fy.
template <int Shift>
__attribute__((target("avx2"), always_inline)) inline __m256 blendByte8(__m256i a0, __m256i b0, __m256i a1, __m256i b1,
                                                                       __m256 rf, __m256 fx, __m256 rg, __m256 fy) {
    const __m256 top = _mm256_add_ps(_mm256_mul_ps(texelBytes8<Shift>(a0), rf), _mm256_mul_ps(texelBytes8<Shift>(b0), fx));
    const __m256 bottom =
        _mm256_add_ps(_mm256_mul_ps(texelBytes8<Shift>(a1), rf), _mm256_mul_ps(texelBytes8<Shift>(b1), fx));
    return _mm256_add_ps(_mm256_mul_ps(top, rg), _mm256_mul_ps(bottom, fy));
}

// The alpha of eight reads of X8R8G8B8 texels (each texel's alpha 255), blended the same way.
__attribute__((target("avx2"), always_inline)) inline __m256 blendOpaque8(__m256 rf, __m256 fx, __m256 rg, __m256 fy) {
    const __m256 opaque = _mm256_set1_ps(255.0f);
    const __m256 top = _mm256_add_ps(_mm256_mul_ps(opaque, rf), _mm256_mul_ps(opaque, fx));
    return _mm256_add_ps(_mm256_mul_ps(top, rg), _mm256_mul_ps(top, fy));
}

// floor of eight values in the plain range (as the sampler's split rounds them).
__attribute__((target("avx2"))) inline __m256i floorLanes8(__m256 x) {
    const __m256i t = _mm256_cvttps_epi32(x);
    return _mm256_add_epi32(t, _mm256_castps_si256(_mm256_cmp_ps(_mm256_cvtepi32_ps(t), x, _CMP_GT_OQ)));
}

// The projection texture of a span eight pixels at a time: the depth, the world and projector
// coordinates, the tests and fades of each group in registers, each lane the one-pixel
// expressions in their order; pixels failing a test are killed before any texture read. The
// picture's bilinear reads (level 0 of 8-bit texels, both columns and rows inside the level)
// are read for the group's live pixels at once, eight bytes (the left and right texel) a row
// and pixel, and blended channel by channel as the sampler blends them; the other live pixels
// are read through sampleSpan2D, a run at a time. Orthographic: the projector's w is the
// camera's W.w itself (ProjectionSetup::orthographic), so that G.w / W.w is 1 wherever W.w is
// finite and not 0 (NaN elsewhere), and 1 / G.w is 1 / W.w. Answers how many pixels took the
// eight-pixel reads.
template <bool Orthographic>
__attribute__((target("avx2"))) uint64_t projectSpanWide(const ProjectionSetup& q, const PixelSpan& span,
                                                         float (*colours)[4], uint8_t* killed) {
    const float(*c)[4] = q.c;
    constexpr uint32_t kRun = 64;
    alignas(32) float texels[kRun][4];
    float coords[kRun][4], fades[kRun], tex[kRun][4];
    uint32_t live[kRun];
    uint64_t gathered = 0;
    // The setup held in locals (the writes through killed and colours would have it read again).
    const uint8_t* const packedRow = q.packedRow;
    const int32_t lastX = q.lastX;
    const bool wrap = q.wrap, fadeIn = q.fadeIn > 0.0f, fadeOut = q.fadeOut < 1.0f;
    const uint8_t* const pictureBits = q.pictureBits;
    const size_t picturePitch = q.picturePitch;
    const bool pictureXrgb = q.pictureXrgb;
    const __m256 lane = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i laneI = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256 half = _mm256_set1_ps(0.5f), iw = _mm256_set1_ps(q.inverseWidth), two = _mm256_set1_ps(2.0f),
                 one = _mm256_set1_ps(1.0f), zero = _mm256_setzero_ps(), step = _mm256_set1_ps(q.depthStep);
    const __m256i depthBits = _mm256_set1_epi32(0xffffff);
    const __m256 vw3 = _mm256_set1_ps(q.wBase[3]), vwx = _mm256_set1_ps(q.wx), vwz = _mm256_set1_ps(q.wz);
    const __m256 so = _mm256_set1_ps(c[5][0]), to = _mm256_set1_ps(c[5][1]);
    const __m256 b0 = _mm256_set1_ps(q.gBase[0]), b1 = _mm256_set1_ps(q.gBase[1]), b2 = _mm256_set1_ps(q.gBase[2]),
                 b3 = _mm256_set1_ps(q.gBase[3]);
    const __m256 px0 = _mm256_set1_ps(q.gX[0]), px1 = _mm256_set1_ps(q.gX[1]), px2 = _mm256_set1_ps(q.gX[2]),
                 px3 = _mm256_set1_ps(q.gX[3]);
    const __m256 pz0 = _mm256_set1_ps(q.gZ[0]), pz1 = _mm256_set1_ps(q.gZ[1]), pz2 = _mm256_set1_ps(q.gZ[2]),
                 pz3 = _mm256_set1_ps(q.gZ[3]);
    const __m256 tiny = _mm256_set1_ps(kTinyShadow), sign = _mm256_set1_ps(-0.0f);
    const __m256 largest = _mm256_set1_ps(std::numeric_limits<float>::max());
    const __m256 nearest = _mm256_set1_ps(c[6][0]), farthest = _mm256_set1_ps(c[6][1]);
    const __m256 inScale = _mm256_set1_ps(q.fadeInScale), outScale = _mm256_set1_ps(q.fadeOutScale);
    const __m256 tint0 = _mm256_set1_ps(c[0][0]), tint1 = _mm256_set1_ps(c[0][1]), tint2 = _mm256_set1_ps(c[0][2]),
                 tint3 = _mm256_set1_ps(c[0][3]);
    const __m256 pw = _mm256_set1_ps(q.pictureWidth), ph = _mm256_set1_ps(q.pictureHeight);
    constexpr float kPlain = 1073741824.0f;  // the sampler's split limit
    const __m256 plainLo = _mm256_set1_ps(-kPlain), plainHi = _mm256_set1_ps(kPlain);
    const __m256i lastPX = _mm256_set1_epi32(q.pictureLastX), lastPY = _mm256_set1_epi32(q.pictureLastY);
    const __m256i vPitch = _mm256_set1_epi32(int32_t(picturePitch));
    const __m256 scale = _mm256_set1_ps(255.0f);
    if (packedRow && q.nextPackedRow && span.x >= 0 && span.x + int32_t(span.count) - 1 <= lastX) {
        // The next row's depth words on their way while this row is shaded.
        const uint8_t* first = q.nextPackedRow + 4 * size_t(span.x);
        for (size_t at = 0; at < 4 * size_t(span.count); at += 64) _mm_prefetch(reinterpret_cast<const char*>(first + at), _MM_HINT_T0);
    }
    for (uint32_t base = 0; base < span.count; base += kRun) {
        const uint32_t n = std::min(kRun, span.count - base);
        const int32_t x0 = span.x + int32_t(base);
        if (!packedRow) q.depth->sampleRow2D((float(x0) + 0.5f) * q.inverseWidth, q.v, q.inverseWidth, 0.0f, n, texels);
        uint32_t count = 0;
        // A group of m pixels from j (m 8 but for a run's last group).
        const auto group = [&](uint32_t j, uint32_t m) __attribute__((always_inline, target("avx2"))) {
            // Lanes of the span not killed before.
            uint32_t open = 0;
            if (m == 8) {
                const __m128i flags = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(killed + base + j));
                open = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(flags, _mm_setzero_si128()))) & 0xffu;
            } else {
                for (uint32_t k = 0; k < m; ++k) open |= uint32_t(!killed[base + j + k]) << k;
            }
            if (!open) return;
            const int32_t xj = x0 + int32_t(j);
            const __m256 xf = _mm256_add_ps(_mm256_set1_ps(float(xj)), lane);
            const __m256 x = _mm256_sub_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_add_ps(xf, half), iw), two), one);
            __m256 z;
            if (packedRow) {
                // The packed words of the eight columns (the row's edges clamped).
                __m256i words;
                if (xj >= 0 && xj + 7 <= lastX) {
                    words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(packedRow + 4 * size_t(xj)));
                } else {
                    alignas(32) int32_t held[8];
                    for (int32_t k = 0; k < 8; ++k)
                        std::memcpy(&held[k], packedRow + 4 * size_t(std::clamp(xj + k, 0, lastX)), 4);
                    words = _mm256_load_si256(reinterpret_cast<const __m256i*>(held));
                }
                z = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(words, depthBits)), step);
            } else {
                const __m256i row = _mm256_min_epi32(laneI, _mm256_set1_epi32(int32_t(m) - 1));
                z = _mm256_i32gather_ps(&texels[j][0], _mm256_slli_epi32(row, 2), 4);
            }
            const __m256 w = _mm256_add_ps(_mm256_add_ps(vw3, _mm256_mul_ps(x, vwx)), _mm256_mul_ps(z, vwz));
            const __m256 g0 = _mm256_add_ps(_mm256_add_ps(b0, _mm256_mul_ps(x, px0)), _mm256_mul_ps(z, pz0));
            const __m256 g1 = _mm256_add_ps(_mm256_add_ps(b1, _mm256_mul_ps(x, px1)), _mm256_mul_ps(z, pz1));
            const __m256 g2 = _mm256_add_ps(_mm256_add_ps(b2, _mm256_mul_ps(x, px2)), _mm256_mul_ps(z, pz2));
            __m256 r, ok;
            if constexpr (Orthographic) {
                // G.w / W.w > tiny exactly where W.w is finite (and |W.w| >= tiny, not 0).
                const __m256 size = _mm256_andnot_ps(sign, w);
                r = _mm256_div_ps(one, w);
                ok = _mm256_and_ps(_mm256_cmp_ps(size, tiny, _CMP_GE_OQ), _mm256_cmp_ps(size, largest, _CMP_LE_OQ));
            } else {
                const __m256 g3 = _mm256_add_ps(_mm256_add_ps(b3, _mm256_mul_ps(x, px3)), _mm256_mul_ps(z, pz3));
                r = _mm256_div_ps(one, g3);
                const __m256 ahead = _mm256_div_ps(g3, w);
                ok = _mm256_and_ps(_mm256_cmp_ps(_mm256_andnot_ps(sign, w), tiny, _CMP_GE_OQ),
                                   _mm256_cmp_ps(ahead, tiny, _CMP_GT_OQ));
            }
            const __m256 d = _mm256_mul_ps(g2, r);
            __m256 s = _mm256_add_ps(_mm256_mul_ps(g0, r), so);
            __m256 t = _mm256_add_ps(_mm256_mul_ps(g1, r), to);
            ok = _mm256_and_ps(ok, _mm256_and_ps(_mm256_cmp_ps(d, nearest, _CMP_GE_OQ), _mm256_cmp_ps(d, farthest, _CMP_LE_OQ)));
            if (wrap) {
                s = _mm256_sub_ps(s, _mm256_floor_ps(s));
                t = _mm256_sub_ps(t, _mm256_floor_ps(t));
            } else {
                ok = _mm256_and_ps(ok, _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(s, zero, _CMP_GE_OQ),
                                                                   _mm256_cmp_ps(s, one, _CMP_LE_OQ)),
                                                     _mm256_and_ps(_mm256_cmp_ps(t, zero, _CMP_GE_OQ),
                                                                   _mm256_cmp_ps(t, one, _CMP_LE_OQ))));
            }
            const uint32_t passed = uint32_t(_mm256_movemask_ps(ok)) & open;
            if (const uint32_t dead = open & ~passed) {
                if (m == 8) {
                    // One byte a lane: 1 where the lane is killed now.
                    const uint64_t spread = kLaneBytes.bytes[dead];
                    uint64_t flags;
                    std::memcpy(&flags, killed + base + j, 8);
                    flags |= spread;
                    std::memcpy(killed + base + j, &flags, 8);
                } else {
                    for (uint32_t k = dead; k; k &= k - 1) killed[base + j + __builtin_ctz(k)] = 1;
                }
            }
            if (!passed) return;
            const __m256 in = fadeIn ? clampLanes8(_mm256_mul_ps(d, inScale)) : one;
            const __m256 out = fadeOut ? clampLanes8(_mm256_mul_ps(_mm256_sub_ps(one, d), outScale)) : one;
            const __m256 fade = _mm256_mul_ps(in, out);
            uint32_t slow = passed;
            if (pictureBits) {
                // The sampler's texel positions, their floors and fractions; lanes whose two
                // columns and rows lie inside the level (0 <= floor <= last, as unsigned
                // floor <= last) take the eight-pixel reads.
                const __m256 tx = _mm256_sub_ps(_mm256_mul_ps(s, pw), half), ty = _mm256_sub_ps(_mm256_mul_ps(t, ph), half);
                const __m256 plain = _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(tx, plainLo, _CMP_GT_OQ), _mm256_cmp_ps(tx, plainHi, _CMP_LE_OQ)),
                                                   _mm256_and_ps(_mm256_cmp_ps(ty, plainLo, _CMP_GT_OQ), _mm256_cmp_ps(ty, plainHi, _CMP_LE_OQ)));
                const __m256i ix = floorLanes8(tx), iy = floorLanes8(ty);
                const __m256i within = _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_min_epu32(ix, lastPX), ix),
                                                        _mm256_cmpeq_epi32(_mm256_min_epu32(iy, lastPY), iy));
                const __m256 use = _mm256_and_ps(plain, _mm256_castsi256_ps(within));
                const uint32_t inside = passed & uint32_t(_mm256_movemask_ps(use));
                if (inside) {
                    slow = passed & ~inside;
                    // Each lane's byte offset of its top left texel (0 for lanes not read).
                    const __m256i offset = _mm256_and_si256(
                        _mm256_castps_si256(use), _mm256_add_epi32(_mm256_mullo_epi32(iy, vPitch), _mm256_slli_epi32(ix, 2)));
                    alignas(32) uint32_t at[8];
                    _mm256_store_si256(reinterpret_cast<__m256i*>(at), offset);
                    // Each lane's two texels of its two rows: one eight-byte read a row (left and
                    // right texel).
                    __m256 top0, top1, bottom0, bottom1;
                    pairWordsAt(pictureBits, at, top0, top1);
                    pairWordsAt(pictureBits + picturePitch, at, bottom0, bottom1);
                    const __m256i a0 = _mm256_castps_si256(top0), bb0 = _mm256_castps_si256(top1);
                    const __m256i a1 = _mm256_castps_si256(bottom0), bb1 = _mm256_castps_si256(bottom1);
                    const __m256 fx = _mm256_sub_ps(tx, _mm256_cvtepi32_ps(ix)), fy = _mm256_sub_ps(ty, _mm256_cvtepi32_ps(iy));
                    const __m256 rf = _mm256_sub_ps(one, fx), rg = _mm256_sub_ps(one, fy);
                    // r, g, b from bytes 2, 1, 0, alpha from byte 3 (255 for X8R8G8B8).
                    const __m256 alpha = pictureXrgb ? blendOpaque8(rf, fx, rg, fy)
                                                     : blendByte8<24>(a0, bb0, a1, bb1, rf, fx, rg, fy);
                    const __m256 red = _mm256_mul_ps(
                        _mm256_mul_ps(_mm256_div_ps(blendByte8<16>(a0, bb0, a1, bb1, rf, fx, rg, fy), scale), tint0), fade);
                    const __m256 green = _mm256_mul_ps(
                        _mm256_mul_ps(_mm256_div_ps(blendByte8<8>(a0, bb0, a1, bb1, rf, fx, rg, fy), scale), tint1), fade);
                    const __m256 blue = _mm256_mul_ps(
                        _mm256_mul_ps(_mm256_div_ps(blendByte8<0>(a0, bb0, a1, bb1, rf, fx, rg, fy), scale), tint2), fade);
                    const __m256 opacity = _mm256_mul_ps(_mm256_mul_ps(_mm256_div_ps(alpha, scale), tint3), fade);
                    // Four channels of eight pixels to eight colours: pix[k] holds pixels k and k + 4.
                    const __m256 rg0 = _mm256_unpacklo_ps(red, green), rg1 = _mm256_unpackhi_ps(red, green);
                    const __m256 ba0 = _mm256_unpacklo_ps(blue, opacity), ba1 = _mm256_unpackhi_ps(blue, opacity);
                    const __m256 pix[4] = {_mm256_shuffle_ps(rg0, ba0, 0x44), _mm256_shuffle_ps(rg0, ba0, 0xEE),
                                           _mm256_shuffle_ps(rg1, ba1, 0x44), _mm256_shuffle_ps(rg1, ba1, 0xEE)};
                    float(*dst)[4] = colours + base + j;
                    if (inside == 0xffu) {
                        // All eight: two colours a store.
                        _mm256_storeu_ps(dst[0], _mm256_permute2f128_ps(pix[0], pix[1], 0x20));
                        _mm256_storeu_ps(dst[2], _mm256_permute2f128_ps(pix[2], pix[3], 0x20));
                        _mm256_storeu_ps(dst[4], _mm256_permute2f128_ps(pix[0], pix[1], 0x31));
                        _mm256_storeu_ps(dst[6], _mm256_permute2f128_ps(pix[2], pix[3], 0x31));
                    } else {
                        for (uint32_t k = 0; k < 4; ++k) {
                            if (inside >> k & 1u) _mm_storeu_ps(dst[k], _mm256_castps256_ps128(pix[k]));
                            if (inside >> (k + 4) & 1u) _mm_storeu_ps(dst[k + 4], _mm256_extractf128_ps(pix[k], 1));
                        }
                    }
                    gathered += uint32_t(__builtin_popcount(inside));
                }
            }
            if (slow) {
                alignas(32) float sl[8], tl[8], fl[8];
                _mm256_store_ps(sl, s);
                _mm256_store_ps(tl, t);
                _mm256_store_ps(fl, fade);
                for (; slow; slow &= slow - 1) {
                    const uint32_t k = uint32_t(__builtin_ctz(slow));
                    fades[count] = fl[k];
                    coords[count][0] = sl[k];
                    coords[count][1] = tl[k];
                    live[count++] = base + j + k;
                }
            }
        };
        uint32_t j = 0;
        for (; j + 8 <= n; j += 8) group(j, 8);
        if (j < n) group(j, n - j);
        if (count == 0) continue;
        q.picture->sampleSpan2D(coords, count, 0.0f, tex);
        const __m128 tint4 = _mm_loadu_ps(c[0]);
        for (uint32_t j = 0; j < count; ++j)
            _mm_storeu_ps(colours[live[j]], _mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(tex[j]), tint4), _mm_set1_ps(fades[j])));
    }
    return gathered;
}
#endif

// The projection texture (see the header).
class ProjectionTextureProgram final : public PixelProgram {
public:
    uint32_t inputMask() const override { return 0; }
    uint32_t samplersRead() const override { return 3u; }
    uint32_t floatConstantsRead() const override { return kProjectionInvViewProjFirst + 4; }
    bool mayDiscard() const override { return true; }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4], uint8_t* killed) const override {
        static const float kNone[kProjectionInvViewProjFirst + 4][4] = {};
        const float(*c)[4] = ctx.floatConstants ? ctx.floatConstants : kNone;
        const Sampler* picture = ctx.samplers ? ctx.samplers[0] : nullptr;
        const Sampler* depth = ctx.samplers ? ctx.samplers[1] : nullptr;
        const float* size = depth ? depth->levelSize() : nullptr;
        if (!picture || !size || !(size[0] >= 1.0f) || !(size[1] >= 1.0f)) {
            std::memset(killed, 1, span.count);
            return;
        }
        const float(*inv)[4] = c + kProjectionInvViewProjFirst;
        const float fadeIn = c[6][2], fadeOut = c[6][3];
        const bool wrap = c[5][2] >= 0.5f;
        const float v = (float(span.y) + 0.5f) / size[1];
        // The depth: the first channel of a depth or float texture (a depth format reads as
        // (d, d, d, 1)); an 8-bit colour texture holds it packed (packDepth).
        // The packed bytes are read straight from level 0 (the pixel's texel, the texture's
        // edges clamped), which is what a point read at the texel's centre gives.
        size_t pitch = 0;
        bool xrgb = false;
        const uint8_t* packedBits = depth->plainArgbLevel0(&pitch, &xrgb);
        const bool packed = packedBits != nullptr;
        const int32_t lastX = int32_t(size[0]) - 1, lastY = int32_t(size[1]) - 1;
        const uint8_t* packedRow = packed ? packedBits + size_t(std::clamp(span.y, 0, lastY)) * pitch : nullptr;
        // One step of the packed depth (the depth of the word 1), the same for every span.
        static const float kPackedStep = [] {
            const float oneStep[4] = {0.0f, 0.0f, 1.0f / 255.0f, 1.0f};
            return unpackDepth(oneStep);
        }();
        const float depthStep = packed ? kPackedStep : 0.0f;
        // The world point is W / W.w with W = (x, y, z, 1) x inverse view-projection, and the
        // projector's (s, t, q, w) is the world point times the rows c1-c4: G / W.w with
        // G = W x rows. Along the span only x and z vary: W and G are the span's constant part
        // plus x and z times their rows.
        const float ny = 1.0f - v * 2.0f;
        float wBase[4], gBase[4], gX[4], gZ[4];
        // Four components at a time, each lane the one-component expressions in their order:
        // wBase[k] = ny inv[1][k] + inv[3][k], out[k] = w0 c1[k] + w1 c2[k] + w2 c3[k] + w3 c4[k].
        _mm_storeu_ps(wBase, _mm_add_ps(_mm_mul_ps(_mm_set1_ps(ny), _mm_loadu_ps(inv[1])), _mm_loadu_ps(inv[3])));
        auto times = [&](const float* w, float* out) {
            __m128 sum = _mm_mul_ps(_mm_set1_ps(w[0]), _mm_loadu_ps(c[1]));
            for (int k = 1; k < 4; ++k) sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(w[k]), _mm_loadu_ps(c[1 + k])));
            _mm_storeu_ps(out, sum);
        };
        times(wBase, gBase);
        times(inv[0], gX);
        times(inv[2], gZ);
        const float inverseWidth = 1.0f / size[0];
        const float fadeInScale = fadeIn > 0.0f ? 1.0f / fadeIn : 0.0f;
        const float fadeOutScale = fadeOut < 1.0f ? 1.0f / (1.0f - fadeOut) : 0.0f;
        const bool lanes = gProjectionLanes.load(std::memory_order_relaxed);
#if defined(__x86_64__)
        if (lanes && gProjectionWideLanes.load(std::memory_order_relaxed) && wideLanesAvailable()) {
            ProjectionSetup q{};
            q.c = c;
            q.picture = picture;
            q.depth = depth;
            q.packedRow = packedRow;
            q.nextPackedRow = packed && span.y >= 0 && span.y < lastY ? packedRow + pitch : nullptr;
            q.lastX = lastX;
            q.v = v;
            q.inverseWidth = inverseWidth;
            q.depthStep = depthStep;
            q.fadeIn = fadeIn;
            q.fadeOut = fadeOut;
            q.fadeInScale = fadeInScale;
            q.fadeOutScale = fadeOutScale;
            q.wrap = wrap;
            for (int k = 0; k < 4; ++k) {
                q.wBase[k] = wBase[k];
                q.gBase[k] = gBase[k];
                q.gX[k] = gX[k];
                q.gZ[k] = gZ[k];
            }
            q.wx = inv[0][3];
            q.wz = inv[2][3];
            q.orthographic = gBase[3] == wBase[3] && gX[3] == q.wx && gZ[3] == q.wz;
            size_t picturePitch = 0;
            bool pictureXrgb = false;
            const uint8_t* pictureBits = picture->plainArgbLevel0(&picturePitch, &pictureXrgb);
            const Sampler::Levels levels = picture->levelsAt(0.0f);
            const float* pictureSize = picture->levelSize();
            if (pictureBits && levels.linear && levels.level == 0 && levels.nextWeight == 0.0f &&
                pictureSize[0] >= 2.0f && pictureSize[1] >= 2.0f && picturePitch <= size_t(INT32_MAX / 4) &&
                double(picturePitch) * double(pictureSize[1]) < double(INT32_MAX)) {
                q.pictureBits = pictureBits;
                q.picturePitch = picturePitch;
                q.pictureXrgb = pictureXrgb;
                q.pictureWidth = pictureSize[0];
                q.pictureHeight = pictureSize[1];
                q.pictureLastX = int32_t(pictureSize[0]) - 2;
                q.pictureLastY = int32_t(pictureSize[1]) - 2;
            }
            const uint64_t gathered = q.orthographic ? projectSpanWide<true>(q, span, colours, killed)
                                                     : projectSpanWide<false>(q, span, colours, killed);
            if (gathered) gProjectionWideReads.fetch_add(gathered, std::memory_order_relaxed);
            return;
        }
#endif
        constexpr uint32_t kRun = 64;
        float texels[kRun][4], coords[kRun][4], fades[kRun], tex[kRun][4];
        uint32_t live[kRun];
        // Per run: the scene depth of each pixel, then the world and projector coordinates of
        // all of them at once (four lanes at a time, the divisions among them), then the tests.
        alignas(16) float nxs[kRun], zs[kRun], w3s[kRun], ahead[kRun], ds[kRun], ss[kRun], ts[kRun];
        for (uint32_t base = 0; base < span.count; base += kRun) {
            const uint32_t n = std::min(kRun, span.count - base);
            const float u0 = (float(span.x + int32_t(base)) + 0.5f) * inverseWidth;
            if (!packed) depth->sampleRow2D(u0, v, inverseWidth, 0.0f, n, texels);
            uint32_t first = 0;
            if (lanes) {
                // Four at a time: each lane the expressions below (x far below 2^24, where float(x)
                // plus 0..3 is float(x + k) exactly; the packed bytes the low three of each word).
                const int32_t x0 = span.x + int32_t(base);
                const bool inside = packed && x0 >= 0 && x0 + int32_t(n) - 1 <= lastX;
                const __m128 half = _mm_set1_ps(0.5f), iw = _mm_set1_ps(inverseWidth), two = _mm_set1_ps(2.0f),
                             one = _mm_set1_ps(1.0f), step = _mm_set1_ps(depthStep);
                for (; first + 4 <= n; first += 4) {
                    const __m128 xf =
                        _mm_add_ps(_mm_set1_ps(float(x0 + int32_t(first))), _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f));
                    _mm_store_ps(nxs + first, _mm_sub_ps(_mm_mul_ps(_mm_mul_ps(_mm_add_ps(xf, half), iw), two), one));
                    if (inside) {
                        const __m128i words =
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(packedRow + 4 * size_t(x0 + int32_t(first))));
                        _mm_store_ps(zs + first,
                                     _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(words, _mm_set1_epi32(0xffffff))), step));
                    } else {
                        for (uint32_t k = first; k < first + 4; ++k) {
                            if (packed) {
                                const uint8_t* b = packedRow + 4 * size_t(std::clamp(x0 + int32_t(k), 0, lastX));
                                zs[k] = float(uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0]) * depthStep;
                            } else {
                                zs[k] = texels[k][0];
                            }
                        }
                    }
                }
            }
            for (uint32_t j = first; j < n; ++j) {
                const int32_t x = span.x + int32_t(base + j);
                nxs[j] = (float(x) + 0.5f) * inverseWidth * 2.0f - 1.0f;
                if (packed) {
                    const uint8_t* b = packedRow + 4 * size_t(std::clamp(x, 0, lastX));
                    zs[j] = float(uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0]) * depthStep;
                } else {
                    zs[j] = texels[j][0];
                }
            }
            const uint32_t padded = (n + 3) & ~3u;
            for (uint32_t j = n; j < padded; ++j) nxs[j] = zs[j] = 0.0f;
#if defined(__x86_64__)
            if (lanes && wideLanesAvailable())
                projectRunWide(nxs, zs, padded, wBase[3], inv[0][3], inv[2][3], gBase, gX, gZ, c[5][0], c[5][1], w3s,
                               ahead, ds, ss, ts);
            else
#endif
                projectRun(nxs, zs, padded, wBase[3], inv[0][3], inv[2][3], gBase, gX, gZ, c[5][0], c[5][1], w3s,
                           ahead, ds, ss, ts);
            uint32_t count = 0;
            uint32_t tested = 0;
            if (lanes && !wrap) {
                // The tests and fades of four pixels at a time, each lane the expressions below;
                // the pixels kept one by one in order.
                const __m128 tiny = _mm_set1_ps(kTinyShadow), sign = _mm_set1_ps(-0.0f), zero = _mm_setzero_ps();
                const __m128 one = _mm_set1_ps(1.0f), nearest = _mm_set1_ps(c[6][0]), farthest = _mm_set1_ps(c[6][1]);
                for (; tested + 4 <= n; tested += 4) {
                    const uint32_t j = tested;
                    const __m128 d = _mm_load_ps(ds + j), su = _mm_load_ps(ss + j), tv = _mm_load_ps(ts + j);
                    __m128 ok = _mm_and_ps(_mm_cmpge_ps(_mm_andnot_ps(sign, _mm_load_ps(w3s + j)), tiny),
                                           _mm_cmpgt_ps(_mm_load_ps(ahead + j), tiny));
                    ok = _mm_and_ps(ok, _mm_and_ps(_mm_cmpge_ps(d, nearest), _mm_cmple_ps(d, farthest)));
                    ok = _mm_and_ps(ok, _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(su, zero), _mm_cmple_ps(su, one)),
                                                   _mm_and_ps(_mm_cmpge_ps(tv, zero), _mm_cmple_ps(tv, one))));
                    const __m128 in = fadeIn > 0.0f ? clampLanes(_mm_mul_ps(d, _mm_set1_ps(fadeInScale))) : one;
                    const __m128 out = fadeOut < 1.0f ? clampLanes(_mm_mul_ps(_mm_sub_ps(one, d), _mm_set1_ps(fadeOutScale)))
                                                      : one;
                    alignas(16) float fade[4];
                    _mm_store_ps(fade, _mm_mul_ps(in, out));
                    const uint32_t passed = uint32_t(_mm_movemask_ps(ok));
                    for (uint32_t k = 0; k < 4; ++k) {
                        const uint32_t i = base + j + k;
                        if (killed[i]) continue;
                        if (!(passed >> k & 1u)) {
                            killed[i] = 1;
                            continue;
                        }
                        fades[count] = fade[k];
                        coords[count][0] = ss[j + k];
                        coords[count][1] = ts[j + k];
                        live[count++] = i;
                    }
                }
            }
            for (uint32_t j = tested; j < n; ++j) {
                const uint32_t i = base + j;
                if (killed[i]) continue;
                // The projector's w of the world point: behind it or on its plane, nothing.
                if (!(std::fabs(w3s[j]) >= kTinyShadow) || !(ahead[j] > kTinyShadow)) {
                    killed[i] = 1;
                    continue;
                }
                const float d = ds[j];
                float s = ss[j], t = ts[j];
                if (!(d >= c[6][0] && d <= c[6][1])) {
                    killed[i] = 1;
                    continue;
                }
                if (wrap) {
                    s -= std::floor(s);
                    t -= std::floor(t);
                } else if (!(s >= 0.0f && s <= 1.0f && t >= 0.0f && t <= 1.0f)) {
                    killed[i] = 1;
                    continue;
                }
                fades[count] = (fadeIn > 0.0f ? clamp01(d * fadeInScale) : 1.0f) *
                               (fadeOut < 1.0f ? clamp01((1.0f - d) * fadeOutScale) : 1.0f);
                coords[count][0] = s;
                coords[count][1] = t;
                live[count++] = i;
            }
            if (count == 0) continue;
            picture->sampleSpan2D(coords, count, 0.0f, tex);
            if (lanes) {
                const __m128 tint = _mm_loadu_ps(c[0]);
                for (uint32_t j = 0; j < count; ++j)
                    _mm_storeu_ps(colours[live[j]], _mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(tex[j]), tint), _mm_set1_ps(fades[j])));
            } else {
                for (uint32_t j = 0; j < count; ++j)
                    for (int k = 0; k < 4; ++k) colours[live[j]][k] = tex[j][k] * c[0][k] * fades[j];
            }
        }
    }
};

// A light drawn through its volume in the deferred passes, darkened by the main shadow bound for
// it: the deferred light at the pixel (gpu_light_programs.h) times 1 - strength (1 - share), the
// share the receivers' filter gives at the pixel's world position.
template <LightShape Shape, ShadowFilter F>
class DeferredShadowedProgram final : public PixelProgram {
public:
    uint32_t inputMask() const override { return 0; }
    uint32_t samplersRead() const override { return 7u; }
    uint32_t floatConstantsRead() const override { return kDeferredShadowReceiverFirst + kShadowReceiverRegisters; }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4], uint8_t* killed) const override {
        static const float kNone[kDeferredShadowReceiverFirst + kShadowReceiverRegisters][4] = {};
        const float(*r)[4] = ctx.floatConstants ? ctx.floatConstants : kNone;
        const Sampler* gbuffer = ctx.samplers ? ctx.samplers[0] : nullptr;
        const Sampler* depth = ctx.samplers ? ctx.samplers[1] : nullptr;
        const Sampler* map = ctx.samplers ? ctx.samplers[2] : nullptr;
        const float kind = r[kDeferredShadowKindRegister][0], maps = r[kDeferredShadowKindRegister][1];
        const float* b = r[kDeferredShadowReceiverFirst];
        const bool mapped = map && map->levelSize() && map->levelSize()[0] >= 1.0f && map->levelSize()[1] >= 1.0f;
        MapTexels texels(mapped ? map : nullptr, F == ShadowFilter::Vsm);
        const float strength = kind > 2.5f ? clamp01(b[90]) : 1.0f;
        const uint32_t cascades = kind < 1.5f && maps > 1.5f ? (maps > 2.5f ? 3u : 2u) : 1u;
        const MapMode mode = kind > 3.5f ? MapMode::Cube : cascades > 1 ? MapMode::Cascades : MapMode::Single;
        const bool readMap = mapped && strength > 0.0f;
        const DeferredSurface surface(gbuffer, depth);
        // The light a stretch of pixels at a time, then the shadow over the stretch's lit pixels.
        constexpr uint32_t kStretch = 64;
        float positions[kStretch][3];
        uint8_t surfaceless[kStretch];
        // One map read by the hard or bilinear filter: the shadow eight pixels at a time too.
        const bool wideShadow = (F == ShadowFilter::Pcf1 || F == ShadowFilter::Hard) && mode == MapMode::Single &&
                                readMap && texels.base() && !texels.moments() && texels.pitch() % 4 == 0 &&
                                gReceiverWideLanes.load(std::memory_order_relaxed) && wideLanesAvailable();
        static_assert(kStretch == DeferredStretch::kPixels);
        DeferredStretch stretch;
        for (uint32_t i = 0; i < span.count; ++i) {
            if (i % kStretch == 0) {
                const uint32_t n = std::min(kStretch, span.count - i);
                // The light's lanes straight into the shadow's.
                if (wideShadow && surface.lightStretch(Shape, r, r + kDeferredInvViewProjFirst, span.x + int32_t(i),
                                                       span.y, n, stretch)) {
                    float* const channels[3] = {stretch.colour[0], stretch.colour[1], stretch.colour[2]};
                    deferredShadowLanes<F == ShadowFilter::Pcf1>(b, texels, strength, n, stretch, channels, 3);
                    stretch.store(n, colours + i, killed + i);
                    i += n - 1;
                    continue;
                }
                std::memset(surfaceless, 0, n);
                surface.light(Shape, r, r + kDeferredInvViewProjFirst, span.x + int32_t(i), span.y, n, colours + i,
                              positions, surfaceless);
                for (uint32_t j = 0; j < n; ++j)
                    if (surfaceless[j]) killed[i + j] = 1;
                if (wideShadow) {
                    deferredShadowWide<F == ShadowFilter::Pcf1>(b, texels, strength, n, colours + i, positions,
                                                                surfaceless);
                    i += n - 1;
                    continue;
                }
            }
            if (surfaceless[i % kStretch]) continue;
            const float* p = positions[i % kStretch];
            float* c = colours[i];
            if (!readMap || !(c[0] > 0.0f || c[1] > 0.0f || c[2] > 0.0f)) continue;
            float share = 1.0f;
            switch (mode) {
                case MapMode::Single:
                    share = litFactorOf<F, MapMode::Single>(b, texels, p, 1);
                    break;
                case MapMode::Cascades:
                    share = litFactorOf<F, MapMode::Cascades>(b, texels, p, cascades);
                    break;
                case MapMode::Cube:
                    share = litFactorOf<F, MapMode::Cube>(b, texels, p, 1);
                    break;
            }
            const float lit = 1.0f - strength * (1.0f - share);
            for (int k = 0; k < 3; ++k) c[k] *= lit;
        }
    }
};

// The shadow term's world positions of pixels x .. x + n - 1 of one row from their packed depths
// (the row's texels, blue, green, red, alpha), eight pixels at a time: each lane the one-pixel
// loop's operations in its order (no fused multiply-add), so the same floats; the pixels without
// a surface (the far depth, or w too near 0) marked and placed at the origin, every lit share 1.
// Answers the pixels done, a multiple of eight; the caller does the rest.
__attribute__((target("avx2"))) uint32_t termPositionsWide(const uint8_t* row, int32_t x, uint32_t n, float width,
                                                           float ny, const float (*inv)[4], float (*positions)[3],
                                                           float (*lit)[4], uint8_t* surfaceless) {
    const __m256 one = _mm256_set1_ps(1.0f), tiny = _mm256_set1_ps(kTinyShadow);
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const PackedDepthUnproject8 k = packedDepthUnproject8(inv, ny, width);
    uint32_t j = 0;
    for (; j + 8 <= n; j += 8) {
        __m256 z, q[4];
        unprojectPackedDepth8(k, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + size_t(j) * 4)),
                              x + int32_t(j), z, q);
        // Surfaceless: not z < 1, or not |w| >= the smallest w.
        const __m256 surface = _mm256_and_ps(_mm256_cmp_ps(z, one, _CMP_LT_OQ),
                                             _mm256_cmp_ps(_mm256_and_ps(q[3], absMask), tiny, _CMP_GE_OQ));
        alignas(32) float p[3][8];
        for (int k = 0; k < 3; ++k) _mm256_store_ps(p[k], _mm256_and_ps(surface, _mm256_div_ps(q[k], q[3])));
        const int held = _mm256_movemask_ps(surface);
        for (uint32_t l = 0; l < 8; ++l) {
            surfaceless[j + l] = !((held >> l) & 1);
            for (int k = 0; k < 3; ++k) positions[j + l][k] = p[k][l];
            for (int k = 0; k < 4; ++k) lit[j + l][k] = 1.0f;
        }
    }
    return j;
}

// termPositionsWide's positions and surfaces of a whole number of groups of eight into a
// stretch's lanes, and the term's darkness of them (1 - the light the receivers keep, as the
// shadow lanes darken a light of 1) into rows, the pixels without a surface or darkness killed.
template <bool Bilinear>
__attribute__((target("avx2"))) void termStretchWide(const uint8_t* row, int32_t x, uint32_t n, float width, float ny,
                                                     const float (*inv)[4], const float* b, const MapTexels& texels,
                                                     float strength, DeferredStretch& stretch, float (*colours)[4],
                                                     uint8_t* killed) {
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), tiny = _mm256_set1_ps(kTinyShadow);
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const PackedDepthUnproject8 k = packedDepthUnproject8(inv, ny, width);
    // (The row's pixels lie inside the texture, `width` wide.)
    const float* columns = packedDepthColumnsNdc(width, uint32_t(width));
    float* lit = stretch.colour[0];
    for (uint32_t j = 0; j < n; j += 8) {
        __m256 z, q[4];
        unprojectPackedDepth8At(k, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + size_t(j) * 4)),
                                _mm256_loadu_ps(columns + x + j), z, q);
        const __m256 surface = _mm256_and_ps(_mm256_cmp_ps(z, one, _CMP_LT_OQ),
                                             _mm256_cmp_ps(_mm256_and_ps(q[3], absMask), tiny, _CMP_GE_OQ));
        for (int c = 0; c < 3; ++c)
            _mm256_store_ps(stretch.position[c] + j, _mm256_and_ps(surface, _mm256_div_ps(q[c], q[3])));
        _mm256_store_si256(reinterpret_cast<__m256i*>(stretch.surface + j), _mm256_castps_si256(surface));
        _mm256_store_ps(lit + j, one);
    }
    float* const channels[1] = {lit};
    deferredShadowLanes<Bilinear>(b, texels, strength, n, stretch, channels, 1);
    for (uint32_t j = 0; j < n; j += 8) {
        const __m256 dark = _mm256_sub_ps(one, _mm256_load_ps(lit + j));
        const __m256 drawn =
            _mm256_and_ps(_mm256_castsi256_ps(_mm256_load_si256(reinterpret_cast<const __m256i*>(stretch.surface + j))),
                          _mm256_cmp_ps(dark, zero, _CMP_GT_OQ));
        const int mask = _mm256_movemask_ps(drawn);
        alignas(32) float d[8];
        _mm256_store_ps(d, dark);
        for (uint32_t l = 0; l < 8; ++l) {
            if (!((mask >> l) & 1)) {
                killed[j + l] = 1;
                continue;
            }
            _mm_storeu_ps(colours[j + l], _mm_set1_ps(d[l]));
        }
    }
}

// The screen-space term of a light-space or stable shadow, drawn over the screen into the light
// mask before its receivers: at each pixel the world position from the scene's depth and the
// camera's inverse view-projection, the share of unshadowed samples the receivers' filter gives
// there, and the darkness strength (1 - share) in every channel (the blend state chooses the
// mask's channels and keeps the darker of what it holds). Pixels without a surface (the far
// plane's depth), outside the map or fully lit are not written.
template <ShadowFilter F>
class ShadowTermProgram final : public PixelProgram {
public:
    uint32_t inputMask() const override { return 0; }
    uint32_t samplersRead() const override { return 3u; }
    uint32_t floatConstantsRead() const override { return kShadowTermInvViewProjFirst + 4; }
    bool mayDiscard() const override { return true; }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4], uint8_t* killed) const override {
        static const float kNone[kShadowTermInvViewProjFirst + 4][4] = {};
        const float(*r)[4] = ctx.floatConstants ? ctx.floatConstants : kNone;
        const Sampler* map = ctx.samplers ? ctx.samplers[0] : nullptr;
        const Sampler* depth = ctx.samplers ? ctx.samplers[1] : nullptr;
        const float kind = r[0][0], maps = r[0][1];
        const float* b = r[kShadowReceiverFirst];
        const float(*inv)[4] = r + kShadowTermInvViewProjFirst;
        const bool mapped = map && map->levelSize() && map->levelSize()[0] >= 1.0f && map->levelSize()[1] >= 1.0f;
        // The strength as the receivers take it: the spot and point kinds' own, full for the others.
        const float strength = kind > 2.5f ? clamp01(b[90]) : 1.0f;
        const PixelTexels depths(depth);
        const int32_t w = depths.width(), h = depths.height();
        if (!mapped || !(strength > 0.0f) || w <= 0 || h <= 0) {
            std::memset(killed, 1, span.count);
            return;
        }
        MapTexels texels(map, F == ShadowFilter::Vsm);
        const uint32_t cascades = kind < 1.5f && maps > 1.5f ? (maps > 2.5f ? 3u : 2u) : 1u;
        const MapMode mode = kind > 3.5f ? MapMode::Cube : cascades > 1 ? MapMode::Cascades : MapMode::Single;
        // One map read by the hard or bilinear filter: eight pixels at a time, as the shadowed
        // deferred lights read it.
        const bool wide = (F == ShadowFilter::Pcf1 || F == ShadowFilter::Hard) && mode == MapMode::Single &&
                          texels.base() && !texels.moments() && texels.pitch() % 4 == 0 &&
                          gReceiverWideLanes.load(std::memory_order_relaxed) && wideLanesAvailable();
        const float ny = 1.0f - float(span.y) / float(h) * 2.0f;
        constexpr uint32_t kStretch = 64;
        float positions[kStretch][3];
        float lit[kStretch][4];
        uint8_t surfaceless[kStretch];
        static_assert(kStretch == DeferredStretch::kPixels);
        DeferredStretch stretch;
        for (uint32_t i = 0; i < span.count; i += kStretch) {
            const uint32_t n = std::min(kStretch, span.count - i);
            uint32_t j = 0;
            // A stretch of packed depths inside the texture: eight pixels at a time.
            const uint8_t* row = gReceiverWideLanes.load(std::memory_order_relaxed) && wideLanesAvailable()
                                     ? depths.rowBytes(span.x + int32_t(i), span.y, n)
                                     : nullptr;
            // Whole groups read by the wide shadow: the positions straight into its lanes.
            if (row && wide && n % 8 == 0) {
                termStretchWide<F == ShadowFilter::Pcf1>(row, span.x + int32_t(i), n, float(w), ny, inv, b, texels,
                                                         strength, stretch, colours + i, killed + i);
                continue;
            }
            if (row) j = termPositionsWide(row, span.x + int32_t(i), n, float(w), ny, inv, positions, lit, surfaceless);
            for (; j < n; ++j) {
                const int32_t x = span.x + int32_t(i + j);
                // The packed depth's bytes (blue, green, red, alpha) as unpackDepth reads their
                // texel; a depth or float texture's first channel.
                float z;
                if (const uint8_t* p = depths.bytes(x, span.y)) {
                    z = packedDepthOfBytes(p);
                } else {
                    float t[4];
                    depths.read(x, span.y, t);
                    z = t[0];
                }
                // The pixel at the integer screen point (x, y), as the deferred lights place it.
                const float ndc[3] = {float(x) / float(w) * 2.0f - 1.0f, ny, z};
                float q[4];
                for (int c = 0; c < 4; ++c)
                    q[c] = ndc[0] * inv[0][c] + ndc[1] * inv[1][c] + ndc[2] * inv[2][c] + inv[3][c];
                surfaceless[j] = !(z < 1.0f) || !(std::fabs(q[3]) >= kTinyShadow);
                for (int k = 0; k < 3; ++k) positions[j][k] = surfaceless[j] ? 0.0f : q[k] / q[3];
                for (int k = 0; k < 4; ++k) lit[j][k] = 1.0f;
            }
            if (wide) {
                deferredShadowWide<F == ShadowFilter::Pcf1>(b, texels, strength, n, lit, positions, surfaceless);
            } else {
                for (uint32_t j = 0; j < n; ++j) {
                    if (surfaceless[j]) continue;
                    float share = 1.0f;
                    switch (mode) {
                        case MapMode::Single:
                            share = litFactorOf<F, MapMode::Single>(b, texels, positions[j], 1);
                            break;
                        case MapMode::Cascades:
                            share = litFactorOf<F, MapMode::Cascades>(b, texels, positions[j], cascades);
                            break;
                        case MapMode::Cube:
                            share = litFactorOf<F, MapMode::Cube>(b, texels, positions[j], 1);
                            break;
                    }
                    lit[j][0] *= 1.0f - strength * (1.0f - share);
                }
            }
            for (uint32_t j = 0; j < n; ++j) {
                // The darkness as 1 - the light the receivers would keep (the same value both forms).
                const float dark = 1.0f - lit[j][0];
                if (surfaceless[j] || !(dark > 0.0f)) {
                    killed[i + j] = 1;
                    continue;
                }
                for (int k = 0; k < 4; ++k) colours[i + j][k] = dark;
            }
        }
    }
};

template <LightShape S, ShadowFilter F>
constexpr BuiltinProgram deferredShadowed(std::string_view name) {
    return {name, ShaderStage::Pixel, nullptr, &pixelSingleton<DeferredShadowedProgram<S, F>>};
}

#define JX_DEFERRED_SHADOWED(KIND, SHAPE)                                                             \
    deferredShadowed<LightShape::SHAPE, ShadowFilter::Hard>("LightDeferred" KIND "ShadowHardPS"),     \
        deferredShadowed<LightShape::SHAPE, ShadowFilter::Pcf1>("LightDeferred" KIND "ShadowPcf1PS"), \
        deferredShadowed<LightShape::SHAPE, ShadowFilter::Pcf2>("LightDeferred" KIND "ShadowPcf2PS"), \
        deferredShadowed<LightShape::SHAPE, ShadowFilter::Wide>("LightDeferred" KIND "ShadowWidePS"), \
        deferredShadowed<LightShape::SHAPE, ShadowFilter::Vsm>("LightDeferred" KIND "ShadowVsmPS")

constexpr BuiltinProgram kDeferredShadowedPrograms[] = {
    JX_DEFERRED_SHADOWED("Point", Point),       JX_DEFERRED_SHADOWED("PointRange", PointRange),
    JX_DEFERRED_SHADOWED("Spot", Spot),         JX_DEFERRED_SHADOWED("SpotRange", SpotRange),
    JX_DEFERRED_SHADOWED("Infinite", Infinite), JX_DEFERRED_SHADOWED("Capsule", Capsule),
    JX_DEFERRED_SHADOWED("Cuboid", Cuboid),
};
#undef JX_DEFERRED_SHADOWED

template <ShadowFilter F>
constexpr BuiltinProgram receiver(std::string_view name) {
    return {name, ShaderStage::Pixel, nullptr, &pixelSingleton<ShadowReceiveProgram<F>>};
}

constexpr BuiltinProgram kShadowPrograms[] = {
    {kShadowCasterPS, ShaderStage::Pixel, nullptr, &pixelSingleton<ShadowCasterProgram>},
    receiver<ShadowFilter::Hard>(kShadowReceiveHardPS),
    receiver<ShadowFilter::Pcf1>(kShadowReceivePcf1PS),
    receiver<ShadowFilter::Pcf2>(kShadowReceivePcf2PS),
    receiver<ShadowFilter::Wide>(kShadowReceiveWidePS),
    receiver<ShadowFilter::Vsm>(kShadowReceiveVsmPS),
    {kShadowBlurHorizontalPS, ShaderStage::Pixel, nullptr, &pixelSingleton<ShadowBlurProgram<true>>},
    {kShadowBlurVerticalPS, ShaderStage::Pixel, nullptr, &pixelSingleton<ShadowBlurProgram<false>>},
    {kProjectionTexturePS, ShaderStage::Pixel, nullptr, &pixelSingleton<ProjectionTextureProgram>},
};

template <ShadowFilter F>
constexpr BuiltinProgram shadowTerm(std::string_view name) {
    return {name, ShaderStage::Pixel, nullptr, &pixelSingleton<ShadowTermProgram<F>>};
}

constexpr BuiltinProgram kShadowTermPrograms[] = {
    shadowTerm<ShadowFilter::Hard>("ShadowTermHardPS"), shadowTerm<ShadowFilter::Pcf1>("ShadowTermPcf1PS"),
    shadowTerm<ShadowFilter::Pcf2>("ShadowTermPcf2PS"), shadowTerm<ShadowFilter::Wide>("ShadowTermWidePS"),
    shadowTerm<ShadowFilter::Vsm>("ShadowTermVsmPS")};

// The shadow programs, then the shadowed deferred lights and the screen-space terms.
constexpr auto kAllShadowPrograms = [] {
    std::array<BuiltinProgram,
               std::size(kShadowPrograms) + std::size(kDeferredShadowedPrograms) + std::size(kShadowTermPrograms)>
        all{};
    size_t k = 0;
    for (const BuiltinProgram& p : kShadowPrograms) all[k++] = p;
    for (const BuiltinProgram& p : kDeferredShadowedPrograms) all[k++] = p;
    for (const BuiltinProgram& p : kShadowTermPrograms) all[k++] = p;
    return all;
}();

}  // namespace

std::span<const BuiltinProgram> shadowPrograms() { return kAllShadowPrograms; }

std::string lightDeferredShadowedProgram(LightShape shape, ShadowFilter filter) {
    static constexpr const char* kShapes[kLightShapeCount] = {"Ambient", "Infinite",  "Point",   "PointRange",
                                                              "Spot",    "SpotRange", "Capsule", "Cuboid"};
    static constexpr const char* kFilters[5] = {"Hard", "Pcf1", "Pcf2", "Wide", "Vsm"};
    return std::string("LightDeferred") + kShapes[uint32_t(shape) % kLightShapeCount] + "Shadow" +
           kFilters[uint32_t(filter) % 5] + "PS";
}

std::string shadowTermProgram(ShadowFilter filter) {
    static constexpr const char* kFilters[5] = {"Hard", "Pcf1", "Pcf2", "Wide", "Vsm"};
    return std::string("ShadowTerm") + kFilters[uint32_t(filter) % 5] + "PS";
}

bool addShadowProgramConstants(std::string_view name, ShaderBlobWriter& w) {
    for (const BuiltinProgram& p : kShadowTermPrograms)
        if (p.name == name) {
            w.addConstant(samplerConstant("ShadowMap", 0));
            w.addConstant(samplerConstant("DepthMap", 1));
            w.addConstant(floatConstant("ShadowKind", 0, 1, 4));
            w.addConstant(floatConstant("ShadowReceiver", kShadowReceiverFirst, 1, 4, kShadowReceiverRegisters));
            w.addConstant(floatConstant("CameraInvViewProj", kShadowTermInvViewProjFirst, 4, 4));
            return true;
        }
    if (name == kShadowCasterPS) {
        w.addConstant(floatConstant("ShadowCasterBias", 0, 1, 4));
        return true;
    }
    if (name == kShadowBlurHorizontalPS || name == kShadowBlurVerticalPS) {
        w.addConstant(samplerConstant("Source", 0));
        w.addConstant(floatConstant("BlurTaps", 0, 1, 4, kShadowBlurRegisters));
        return true;
    }
    if (name == kProjectionTexturePS) {
        w.addConstant(samplerConstant("ProjectedTexture", 0));
        w.addConstant(samplerConstant("SceneDepth", 1));
        w.addConstant(floatConstant("Projection", 0, 1, 4, 7));
        w.addConstant(floatConstant("CameraInvViewProj", kProjectionInvViewProjFirst, 4, 4));
        return true;
    }
    for (const BuiltinProgram& p : kDeferredShadowedPrograms)
        if (p.name == name) {
            w.addConstant(samplerConstant("GBuffer", 0));
            w.addConstant(samplerConstant("DepthMap", 1));
            w.addConstant(samplerConstant("ShadowMap", 2));
            w.addConstant(floatConstant("LightBlock", 0, 1, 4, 12));
            w.addConstant(floatConstant("CameraInvViewProj", kDeferredInvViewProjFirst, 4, 4));
            w.addConstant(floatConstant("ShadowKind", kDeferredShadowKindRegister, 1, 4));
            w.addConstant(
                floatConstant("ShadowReceiver", kDeferredShadowReceiverFirst, 1, 4, kShadowReceiverRegisters));
            return true;
        }
    for (const BuiltinProgram& p : kShadowPrograms)
        if (p.name == name) {
            w.addConstant(floatConstant("ShadowKind", 0, 1, 4));
            w.addConstant(floatConstant("ShadowReceiver", kShadowReceiverFirst, 1, 4, kShadowReceiverRegisters));
            w.addConstant(floatConstant("ToneMap", kShadowToneMapRegister, 1, 4));
            w.addConstant(floatConstant("ShadowDeferred", kShadowTermTakenRegister, 1, 4));
            w.addConstant(samplerConstant("ShadowMap", 0));
            return true;
        }
    return false;
}

}  // namespace gpu
