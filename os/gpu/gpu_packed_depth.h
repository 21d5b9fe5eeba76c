// Packed-depth forms of surface programs: what a surface writes into a readable depth texture
// (an 8-bit colour target that stores depth in its red, green and blue bytes, gpu_light_programs.h
// packDepth). PackedDepthOf<S> shades as S does, then replaces the colour's red, green and blue
// with the packed depth z / w of the pixel's clip position (VaryingClipPosition, which the device
// fills whatever the vertex program); alpha and the pixels S discards stay S's, so the device's
// alpha test keeps or drops the same pixels in the depth texture as in the surface's colour pass.
#pragma once

#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "os/gpu/gpu_light_programs.h"
#include "os/gpu/gpu_program.h"
#include "os/gpu/gpu_raster_store.h"
#include "os/gpu/gpu_unit_lanes.h"

namespace gpu {

// The depth of a clip position, z / w clamped to 0..1; 1 (the far plane) for w near 0.
inline float clipDepth(const float clip[4]) {
    if (!(std::fabs(clip[3]) >= 1.1920929e-7f)) return 1.0f;
    const float d = clip[2] / clip[3];
    return d > 0.0f ? (d < 1.0f ? d : 1.0f) : 0.0f;
}

namespace packed_depth_detail {

// The third and fourth floats of eight runs of four from p on, in lanes 0..7: loads and
// shuffles (gathers are slow on some processors).
__attribute__((target("avx2"), always_inline)) inline void lastTwoOfEight(const float* p, __m256& third,
                                                                        __m256& fourth) {
    const __m256 l0 = _mm256_loadu_ps(p), l1 = _mm256_loadu_ps(p + 8);
    const __m256 l2 = _mm256_loadu_ps(p + 16), l3 = _mm256_loadu_ps(p + 24);
    // Runs 0|4, 1|5, 2|6, 3|7 in the two halves.
    const __m256 a = _mm256_permute2f128_ps(l0, l2, 0x20), b = _mm256_permute2f128_ps(l0, l2, 0x31);
    const __m256 c = _mm256_permute2f128_ps(l1, l3, 0x20), d = _mm256_permute2f128_ps(l1, l3, 0x31);
    const __m256 ab = _mm256_unpackhi_ps(a, b), cd = _mm256_unpackhi_ps(c, d);
    third = _mm256_shuffle_ps(ab, cd, _MM_SHUFFLE(1, 0, 1, 0));
    fourth = _mm256_shuffle_ps(ab, cd, _MM_SHUFFLE(3, 2, 3, 2));
}

// packDepth(clipDepth(z / w)) of eight pixels, their clip z and w in lanes 0..7, as channels
// r, g and b: the 24-bit word lround(depth * 16777215) and its bytes b as float(b) / 255 (that
// quotient without a division, gpu_unit_lanes.h). Every other step is one correctly rounded IEEE
// operation (division, multiplication, truncation, an exact subtraction, conversion), so each
// lane equals the scalar form bit for bit; lround of a value
// x >= 0 is trunc(x) plus one when x - trunc(x) >= 0.5 (halves away from zero). The clamp to
// 0..1 is min(max(d, 0), 1): max gives its second operand, +0, for a NaN and for either zero, as
// clipDepth's comparisons give 0 for both.
__attribute__((target("avx2"), always_inline)) inline void packEightChannelsAvx2(__m256 z, __m256 w, __m256& r,
                                                                                 __m256& g, __m256& b) {
    const __m256 sign = _mm256_set1_ps(-0.0f), tiny = _mm256_set1_ps(1.1920929e-7f);
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), steps = _mm256_set1_ps(16777215.0f);
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 wOk = _mm256_cmp_ps(_mm256_andnot_ps(sign, w), tiny, _CMP_GE_OQ);
    const __m256 d = _mm256_div_ps(z, w);
    const __m256 clamped = _mm256_min_ps(_mm256_max_ps(d, zero), one);
    const __m256 depth = _mm256_blendv_ps(one, clamped, wOk);
    const __m256 x = _mm256_mul_ps(depth, steps);
    const __m256 t = _mm256_round_ps(x, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    // up is all ones (-1) where the value rounds up.
    const __m256i up = _mm256_castps_si256(_mm256_cmp_ps(_mm256_sub_ps(x, t), half, _CMP_GE_OQ));
    const __m256i e = _mm256_sub_epi32(_mm256_cvttps_epi32(t), up);
    r = byteOverMaxAvx2<16>(e);
    g = byteOverMaxAvx2<8>(e);
    b = byteOverMaxAvx2<0>(e);
}

// Four channels of eight pixels held in pair order (lanes 0..3 pixels 0, 2, 4, 6 and lanes 4..7
// pixels 1, 3, 5, 7) as four registers of (r, g, b, a) rows, pixel pairs 0 1, 2 3, 4 5, 6 7:
// each half's four by four turned over, nothing crossing halves.
__attribute__((target("avx2"), always_inline)) inline void pairOrderRowsAvx2(__m256 r, __m256 g, __m256 b, __m256 a,
                                                                             __m256 rows[4]) {
    const __m256 rg0 = _mm256_unpacklo_ps(r, g), rg1 = _mm256_unpackhi_ps(r, g);
    const __m256 ba0 = _mm256_unpacklo_ps(b, a), ba1 = _mm256_unpackhi_ps(b, a);
    rows[0] = _mm256_shuffle_ps(rg0, ba0, _MM_SHUFFLE(1, 0, 1, 0));
    rows[1] = _mm256_shuffle_ps(rg0, ba0, _MM_SHUFFLE(3, 2, 3, 2));
    rows[2] = _mm256_shuffle_ps(rg1, ba1, _MM_SHUFFLE(1, 0, 1, 0));
    rows[3] = _mm256_shuffle_ps(rg1, ba1, _MM_SHUFFLE(3, 2, 3, 2));
}

// Four channels of eight pixels held in pixel order (lane k pixel k) as the same four registers
// of (r, g, b, a) rows: pairOrderRowsAvx2's turn within the halves leaves pixels 0 and 4, 1 and
// 5, 2 and 6, 3 and 7 together, which the halves' exchange puts in pairs.
__attribute__((target("avx2"), always_inline)) inline void pixelOrderRowsAvx2(__m256 r, __m256 g, __m256 b, __m256 a,
                                                                              __m256 rows[4]) {
    __m256 p[4];  // pixels 0 4, 1 5, 2 6, 3 7
    pairOrderRowsAvx2(r, g, b, a, p);
    rows[0] = _mm256_permute2f128_ps(p[0], p[1], 0x20);
    rows[1] = _mm256_permute2f128_ps(p[2], p[3], 0x20);
    rows[2] = _mm256_permute2f128_ps(p[0], p[1], 0x31);
    rows[3] = _mm256_permute2f128_ps(p[2], p[3], 0x31);
}

// The lane of each pixel 0..7 in pair order: pixels 0, 2, 4, 6, 1, 3, 5, 7 (the permutation
// that puts eight values loaded in pixel order into pair order, _mm256_permutevar8x32_ps).
__attribute__((target("avx2"), always_inline)) inline __m256i pairOrderAvx2() {
    return _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
}

// packDepth(clipDepth(z / w)) of eight pixels, their clip z and w and alpha in lanes 0..7, as
// four registers of (r, g, b, a) rows (pixel pairs 0 1, 2 3, 4 5, 6 7): packEightChannelsAvx2.
__attribute__((target("avx2"), always_inline)) inline void packEightRowsAvx2(__m256 z, __m256 w, __m256 a,
                                                                             __m256 rows[4]) {
    __m256 r, g, b;
    packEightChannelsAvx2(z, w, r, g, b);
    pixelOrderRowsAvx2(r, g, b, a, rows);
}

// packEightRowsAvx2 written as eight (r, g, b, a) from `out` on.
__attribute__((target("avx2"), always_inline)) inline void packEightAvx2(__m256 z, __m256 w, __m256 a, float* out) {
    __m256 rows[4];
    packEightRowsAvx2(z, w, a, rows);
    _mm256_storeu_ps(out, rows[0]);
    _mm256_storeu_ps(out + 8, rows[1]);
    _mm256_storeu_ps(out + 16, rows[2]);
    _mm256_storeu_ps(out + 24, rows[3]);
}

// Stores four registers of pixel-pair rows (pixels 0 1, 2 3, 4 5, 6 7) at out[0], of which the
// first `left` (1 .. 8) pixels alone: the whole pairs, then the odd pixel's half of the next row.
__attribute__((target("avx2"), always_inline)) inline void storePixelRowsAvx2(const __m256 rows[4], float (*out)[4],
                                                                              uint32_t left) {
    if (left >= 8) {
        _mm256_storeu_ps(out[0], rows[0]);
        _mm256_storeu_ps(out[2], rows[1]);
        _mm256_storeu_ps(out[4], rows[2]);
        _mm256_storeu_ps(out[6], rows[3]);
        return;
    }
    __m256 odd = rows[0];
    if (left >= 2) _mm256_storeu_ps(out[0], rows[0]), odd = rows[1];
    if (left >= 4) _mm256_storeu_ps(out[2], rows[1]), odd = rows[2];
    if (left >= 6) _mm256_storeu_ps(out[4], rows[2]), odd = rows[3];
    if (left & 1) _mm_storeu_ps(out[left - 1], _mm256_castps256_ps128(odd));
}

// packDepth(clipDepth(clip[i])) of n pixels, eight lanes at a time (packEightAvx2). The pixels
// past the last whole eight go through the same lanes from copies. Alpha: alphaFrom[i]'s fourth
// float where alphaFrom is given (read in the same pass, not copied in first), else the colour's
// own with keepAlpha, else 1.
__attribute__((target("avx2"))) inline void packRunAvx2(const float (*clip)[4], uint32_t n, float (*colours)[4],
                                                        bool keepAlpha, const float (*alphaFrom)[4] = nullptr) {
    const __m256 one = _mm256_set1_ps(1.0f);
    // Eight pixels: their clip positions, the colours their alphas come from (none: alpha 1)
    // and the colours written.
    const auto group = [&](const float (*c)[4], const float (*alphas)[4], float (*to)[4])
                           __attribute__((always_inline, target("avx2"))) {
        __m256 z, w;
        lastTwoOfEight(c[0], z, w);
        __m256 a = one;
        if (alphas) {
            __m256 blue;
            lastTwoOfEight(alphas[0], blue, a);
        }
        packEightAvx2(z, w, a, to[0]);
    };
    const float (*alphas)[4] = alphaFrom ? alphaFrom : keepAlpha ? colours : nullptr;
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) group(clip + i, alphas ? alphas + i : nullptr, colours + i);
    if (i == n) return;
    // The last pixels through the same lanes from copies (nothing past the n pixels read or
    // written), the lanes past them given clip (0, 0, 0, 1).
    const uint32_t rest = n - i;
    alignas(32) float c[8][4] = {}, from[8][4] = {}, to[8][4];
    for (uint32_t k = 0; k < 8; ++k) c[k][3] = 1.0f;
    std::memcpy(c, clip + i, size_t(rest) * sizeof(float[4]));
    if (alphas) std::memcpy(from, alphas + i, size_t(rest) * sizeof(float[4]));
    group(c, alphas ? from : nullptr, to);
    std::memcpy(colours + i, to, size_t(rest) * sizeof(float[4]));
}

// packClipDepthsTakingAlpha of a run given by its varyings' steps (PixelRun): the clip z and w
// and COLOR0's alpha of pixel i stepped as the device steps a span's varyings, (at + step x
// float(first + i)) x w[i] (Perspective; without x w[i] when the run is affine), each operation
// rounded once, eight pixels at a time in pair order (pairOrderRowsAvx2: each lane works out its
// own pixel as in pixel order, and the rows come out with no move across halves); the pixels
// past the last whole eight through the same lanes with their w[i] loaded alone (the lanes
// beyond them weighted 0 and dropped: nothing past the run read or written).
template <bool Perspective>
__attribute__((target("avx2"))) inline void packRunStepsAvx2(const PixelRun& run, float (*colours)[4]) {
    const float* clipAt = run.at[VaryingClipPosition];
    const float* clipStep = run.step[VaryingClipPosition];
    const __m256 zAt = _mm256_set1_ps(clipAt[2]), zStep = _mm256_set1_ps(clipStep[2]);
    const __m256 wAt = _mm256_set1_ps(clipAt[3]), wStep = _mm256_set1_ps(clipStep[3]);
    const __m256 aAt = _mm256_set1_ps(run.at[VaryingColor0][3]), aStep = _mm256_set1_ps(run.step[VaryingColor0][3]);
    const __m256 eight = _mm256_set1_ps(8.0f);
    const __m256i order = pairOrderAvx2();
    // (Pixel indices stay far below 2^24: each float(first + i) is exact, so stepping them by
    // eight is.)
    __m256 k = _mm256_add_ps(_mm256_set1_ps(float(run.first)), _mm256_setr_ps(0, 2, 4, 6, 1, 3, 5, 7));
    // Eight pixels' weights loaded in pixel order.
    const auto group = [&](__m256 weights, __m256 rows[4]) __attribute__((always_inline, target("avx2"))) {
        __m256 z = _mm256_add_ps(zAt, _mm256_mul_ps(zStep, k));
        __m256 w = _mm256_add_ps(wAt, _mm256_mul_ps(wStep, k));
        __m256 a = _mm256_add_ps(aAt, _mm256_mul_ps(aStep, k));
        if constexpr (Perspective) {
            weights = _mm256_permutevar8x32_ps(weights, order);
            z = _mm256_mul_ps(z, weights);
            w = _mm256_mul_ps(w, weights);
            a = _mm256_mul_ps(a, weights);
        }
        __m256 r, g, b;
        packEightChannelsAvx2(z, w, r, g, b);
        pairOrderRowsAvx2(r, g, b, a, rows);
    };
    uint32_t left = run.count;
    const float* weight = run.w;
    __m256 rows[4];
    for (; left >= 8; left -= 8, weight += 8, colours += 8, k = _mm256_add_ps(k, eight)) {
        group(Perspective ? _mm256_loadu_ps(weight) : _mm256_setzero_ps(), rows);
        storePixelRowsAvx2(rows, colours, 8);
    }
    if (!left) return;
    group(Perspective ? _mm256_maskload_ps(weight, raster::store::firstLanes8(int32_t(left))) : _mm256_setzero_ps(), rows);
    storePixelRowsAvx2(rows, colours, left);
}

inline bool haveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

}  // namespace packed_depth_detail

// Writes packDepth(clipDepth(clip[i])) into colours[i] for each of n pixels: red, green and
// blue always, alpha 1 unless keepAlpha leaves it as it was. Equal bit for bit to the
// per-pixel form, eight pixels at a time where the processor has AVX2.
inline void packClipDepths(const float (*clip)[4], uint32_t n, float (*colours)[4], bool keepAlpha) {
    if (packed_depth_detail::haveAvx2()) {
        packed_depth_detail::packRunAvx2(clip, n, colours, keepAlpha);
        return;
    }
    for (uint32_t i = 0; i < n; ++i) {
        const float alpha = colours[i][3];
        packDepth(clipDepth(clip[i]), colours[i]);
        if (keepAlpha) colours[i][3] = alpha;
    }
}

// packClipDepths with each pixel's alpha taken from alphaFrom[i][3] (which must not be the
// colours): what copying those alphas into the colours and packing with keepAlpha writes, in
// one pass.
inline void packClipDepthsTakingAlpha(const float (*clip)[4], uint32_t n, float (*colours)[4],
                                      const float (*alphaFrom)[4]) {
    if (packed_depth_detail::haveAvx2()) {
        packed_depth_detail::packRunAvx2(clip, n, colours, true, alphaFrom);
        return;
    }
    for (uint32_t i = 0; i < n; ++i) {
        packDepth(clipDepth(clip[i]), colours[i]);
        colours[i][3] = alphaFrom[i][3];
    }
}

template <typename Surface>
class PackedDepthOf final : public PixelProgram {
public:
    uint32_t inputMask() const override {
        return surface_.inputMask() | varyingBit(VaryingClipPosition);
    }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4],
               uint8_t* killed) const override {
        if constexpr (requires { Surface::kColourIsColor0; }) {
            // The surface's colour is COLOR0 as it comes and it discards nothing: of it only
            // the alpha stays.
            static_assert(Surface::kColourIsColor0);
            packClipDepthsTakingAlpha(span.values[VaryingClipPosition], span.count, colours,
                                      span.values[VaryingColor0]);
        } else {
            surface_.shade(ctx, span, colours, killed);
            packClipDepths(span.values[VaryingClipPosition], span.count, colours, true);
        }
    }
    // The COLOR0 form reads neither the derivatives nor the position, nor the values of pixels
    // that start killed, and shades a run from its varyings' steps: only clip z, w and COLOR0's
    // alpha, as a span would step them.
    bool readsPassedPixelsOnly() const override { return requires { Surface::kColourIsColor0; }; }
    bool shadeRun(const ProgramContext& ctx, const PixelRun& run, float (*colours)[4], uint8_t* killed) const override {
        if constexpr (requires { Surface::kColourIsColor0; }) {
            // (A run whose COLOR0 is scaled is left to shade.)
            if (!packed_depth_detail::haveAvx2() || run.colourScale) return false;
            if (run.perspective)
                packed_depth_detail::packRunStepsAvx2<true>(run, colours);
            else
                packed_depth_detail::packRunStepsAvx2<false>(run, colours);
            return true;
        }
        (void)ctx, (void)run, (void)colours, (void)killed;
        return false;
    }
    bool mayDiscard() const override { return surface_.mayDiscard(); }
    uint32_t samplersRead() const override { return surface_.samplersRead(); }
    uint32_t floatConstantsRead() const override { return surface_.floatConstantsRead(); }
    uint32_t floatConstantsFirst() const override { return surface_.floatConstantsFirst(); }
    bool readsPosition() const override { return surface_.readsPosition(); }

private:
    Surface surface_;
};

// The depth a packed-depth texel holds, its bytes (blue, green, red, alpha) as they lie: the 24
// bits over 2^24 - 1, what unpackDepth makes of the texel's reads.
inline float packedDepthOfBytes(const uint8_t* texel) {
    return float(uint32_t(texel[2]) << 16 | uint32_t(texel[1]) << 8 | uint32_t(texel[0])) / 16777215.0f;
}

// The world points of one row's pixels from their packed depths, eight at a time: pixel x at the
// integer screen point x of a target `width` wide, the row's ndc y given, through the inverse
// view-projection rows: q = x_ndc inv0 + y_ndc inv1 + z inv2 + inv3, in that order, each lane the
// one-pixel form's operations (no fused multiply-add), so the same floats.
struct PackedDepthUnproject8 {
    __m256 inv0[4], ndcYRow[4], inv2[4], inv3[4], width;
};
// (Set up in place: a caller holding it in a larger block need not copy it there.)
__attribute__((target("avx2"), always_inline)) inline void setPackedDepthUnproject8(PackedDepthUnproject8& k,
                                                                                    const float (*inv)[4], float ndcY,
                                                                                    float width) {
    for (int c = 0; c < 4; ++c) {
        k.inv0[c] = _mm256_set1_ps(inv[0][c]);
        k.ndcYRow[c] = _mm256_set1_ps(ndcY * inv[1][c]);
        k.inv2[c] = _mm256_set1_ps(inv[2][c]);
        k.inv3[c] = _mm256_set1_ps(inv[3][c]);
    }
    k.width = _mm256_set1_ps(width);
}
__attribute__((target("avx2"))) inline PackedDepthUnproject8 packedDepthUnproject8(const float (*inv)[4], float ndcY,
                                                                                   float width) {
    PackedDepthUnproject8 k;
    setPackedDepthUnproject8(k, inv, ndcY, width);
    return k;
}
// Pixels x .. x + 7 of texel words `words`: their depths z (packedDepthOfBytes, its quotient
// without a division: gpu_unit_lanes.h) and q (before the divide by q[3]).
// The ndc x of pixels x .. x + 7 of a row `width` wide: x / width x 2 - 1.
__attribute__((target("avx2"), always_inline)) inline __m256 packedDepthNdcX8(__m256 width, int32_t x) {
    const __m256 one = _mm256_set1_ps(1.0f), two = _mm256_set1_ps(2.0f);
    const __m256 xs =
        _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
    return _mm256_sub_ps(_mm256_mul_ps(_mm256_div_ps(xs, width), two), one);
}
// The ndc x of every column 0 .. columns - 1 of a row `width` wide as packedDepthNdcX8 gives it,
// and of a group of eight past them: this thread's table, made again when asked for another
// width or more columns (a frame's passes ask for one width over and over).
__attribute__((target("avx2"))) inline const float* packedDepthColumnsNdc(float width, uint32_t columns) {
    thread_local std::vector<float> table;
    thread_local float tableWidth = 0.0f;
    thread_local uint32_t tableColumns = 0;
    if (!(tableWidth == width) || tableColumns < columns) {
        const uint32_t groups = (columns + 7) / 8 + 1;
        table.resize(size_t(groups) * 8);
        const __m256 w = _mm256_set1_ps(width);
        for (uint32_t g = 0; g < groups; ++g)
            _mm256_storeu_ps(table.data() + 8 * g, packedDepthNdcX8(w, int32_t(8 * g)));
        tableWidth = width;
        tableColumns = columns;
    }
    return table.data();
}
// unprojectPackedDepth8 of pixels whose ndc x are given (packedDepthColumnsNdc's, the same floats).
__attribute__((target("avx2"), always_inline)) inline void unprojectPackedDepth8At(const PackedDepthUnproject8& k,
                                                                                   __m256i words, __m256 nx, __m256& z,
                                                                                   __m256 q[4]) {
    z = overMax24Avx2(_mm256_and_si256(words, _mm256_set1_epi32(0xffffff)));
    for (int c = 0; c < 4; ++c)
        q[c] = _mm256_add_ps(
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(nx, k.inv0[c]), k.ndcYRow[c]), _mm256_mul_ps(z, k.inv2[c])),
            k.inv3[c]);
}
__attribute__((target("avx2"), always_inline)) inline void unprojectPackedDepth8(const PackedDepthUnproject8& k,
                                                                                 __m256i words, int32_t x, __m256& z,
                                                                                 __m256 q[4]) {
    z = overMax24Avx2(_mm256_and_si256(words, _mm256_set1_epi32(0xffffff)));
    const __m256 nx = packedDepthNdcX8(k.width, x);
    for (int c = 0; c < 4; ++c)
        q[c] = _mm256_add_ps(
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(nx, k.inv0[c]), k.ndcYRow[c]), _mm256_mul_ps(z, k.inv2[c])),
            k.inv3[c]);
}

}  // namespace gpu
